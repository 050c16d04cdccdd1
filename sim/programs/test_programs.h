// KELTEST's DSP test programs: boot, memtest1, memtest2, adtest and
// m401test (dsp/asm/<name>.asm, installed as C:\KEL2\LOD\<NAME>.LOD).
// Each begins with the shipped programs' marker (sim/programs/captest.h):
// P:0000-0003 load Y0 with "KEL" and Y1 with the program's code ("BOT",
// "MT1", "MT2", "ADT", "M41").
//
// All five run as code on the DSP core, on the memories and the devices
// of the core's bus: the flash window (sim/models/flash.h, the memory
// tests' flash identification), the SSI and codec
// (sim/models/ssi_codec.h), the OPL2 (sim/models/opl2.h) and the port
// pairs' DSP side (sim/models/dsp_ports.h); dspprog_fault hits them where
// their words leave the core (sim/programs/shipped_fault.h).
//
// Options and faults (kel2sim set):
//   dsp_ivr_stuck=off|BIT     bit BIT (0-7) of the host interface's IVR
//                             (0x343) reads 0
//   dsp_ram_stuck=off|S:ADDR  the word S:ADDR (S x, y or p; ADDR hex) of the
//                             DSP's memories always reads 0
//   dsp_codec=ok|absent       no codec: its words read 0xffff (ssi_codec.h)
//   dsp_opl2=ok|absent        no OPL2: its status reads 0xff (opl2.h)
//   m401_fault=off|J:KIND     on pair J (0-3), at the port pairs' DSP side
//                             (dsp_ports.h): notake (the program never
//                             sees the PC's bytes), noanswer (its answers
//                             vanish), baddata (data echoed unchanged),
//                             noack (commands answered 0xff)
// and dspprog_fault (captest.h) for each of the five programs.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chip_model.h"
#include "sim/models/dsp_ports.h"
#include "sim/models/opl2.h"
#include "sim/models/ssi_codec.h"
#include "sim/named_values.h"

namespace kel2::sim {

enum class PartFit : std::uint32_t { ok = 0, absent = 1 };
inline constexpr auto kPartFitNames = std::to_array<NamedValue<PartFit>>({
    {PartFit::ok, "ok", "ok"},
    {PartFit::absent, "absent", "absent"},
});

enum class M401Fault : std::uint32_t { off = 0, notake = 1, noanswer = 2, baddata = 3, noack = 4 };
inline constexpr auto kM401FaultNames = std::to_array<NamedValue<M401Fault>>({
    {M401Fault::off, "off", "none"},
    {M401Fault::notake, "notake", "never takes the PC's bytes"},
    {M401Fault::noanswer, "noanswer", "takes the PC's bytes, never answers"},
    {M401Fault::baddata, "baddata", "echoes data unchanged"},
    {M401Fault::noack, "noack", "answers commands 0xff"},
});

inline constexpr std::uint32_t kBootProgCode = 0x424F54;  // "BOT"
inline constexpr std::uint32_t kMemtest1Code = 0x4D5431;  // "MT1"
inline constexpr std::uint32_t kMemtest2Code = 0x4D5432;  // "MT2"
inline constexpr std::uint32_t kAdtestCode = 0x414454;    // "ADT"
inline constexpr std::uint32_t kM401testCode = 0x4D3431;  // "M41"
inline constexpr std::uint32_t kCodecStatus = 0x001848;
inline constexpr std::uint32_t kOpl2Status = 0x00C000;
inline constexpr std::uint32_t kM401Version = 0x000401;

// The board test's options (the programs themselves run as code).
struct TestProgramsState {
  struct {
    PartFit codec, opl2;
    M401Fault m401;
    std::uint32_t m401_pair;
  } opt;
};

// The board test's part of the board state: the port interface, the
// test programs, the SSI with its codec and the OPL2.
struct KeltestSimState {
  DspPortsState ports;
  TestProgramsState programs;
  SsiCodecState ssi;
  Opl2State opl2;
};

// Holds the options; no ports.
class TestPrograms final : public ChipModel {
 public:
  explicit TestPrograms(SimBoard& board);
  const char* name() const override { return "testprogs"; }
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;
};

}  // namespace kel2::sim
