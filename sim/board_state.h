// Everything the simulated board and the PC around it keep between program
// runs.  It lives in the state file, mapped shared by every process that uses
// the board, so it holds plain values only: no pointers, no owning types.
//
// Adding a model: put its state block here and bump kLayoutVersion.  A state
// file of another version is refused (kel2sim power-on makes a new one).
#pragma once

#include <cstdint>
#include <type_traits>

#include "sim/hyl/hyl_halted.h"
#include "sim/models/bus.h"
#include "sim/models/control_lines.h"
#include "sim/models/dsp_capture_input.h"
#include "sim/models/dsp_host.h"
#include "sim/models/flash.h"
#include "sim/models/fpga.h"
#include "sim/models/fpga_capture.h"
#include "sim/models/ide.h"
#include "sim/models/link_adapter.h"
#include "sim/models/once_port.h"
#include "sim/models/pc.h"
#include "sim/models/qram.h"
#include "sim/models/second_adapter.h"
#include "sim/models/transputer.h"
#include "sim/programs/captest.h"
#include "sim/programs/run_tools_state.h"
#include "sim/programs/test_programs.h"

namespace kel2::sim {

inline constexpr std::uint32_t kLayoutVersion = 24;  // 24: KELTEST's memory tests run as code, the OPL2's
                                                     // timers go on; 23: dspprog_fault at the host interface,
                                                     // the SSI and the OPL2; 22: idle DO loops, passes in
                                                     // clocks; 21: captest, capture.lod and probe.lod run as
                                                     // code (the capture input's FIFO, no probe model); 20: the
                                                     // flash chip's command state; 19: the DSP core's board bus

struct BoardState {
  BusState bus;
  ControlState control;
  QramState qram;
  LinkAdapterState c012;
  TransputerState t425;
  LinkAdapterState c012b;
  SecondAdapterState a2sys;
  DspHostState dsp;
  OncePortState once;
  FpgaState fpga;
  FpgaCaptureState capture;
  PcState pc;
  ShippedProgramsState shipped;
  IdeState ide;
  HylHaltedState hyl;
  FlashState flash;
  RunToolsState runtools;
  KeltestSimState keltest;
  DspCaptureInputState dspcapt;
};

static_assert(std::is_trivially_copyable_v<BoardState>);

}  // namespace kel2::sim
