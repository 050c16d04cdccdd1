// Fuzz target: the simulated FPGA's check of the configuration stream, fed
// through the ports as the PC loader feeds it.  The first byte picks the
// start (0..127: the fuzz data alone; else the board design's stream with
// the fuzz data written over it from that offset); INIT/ERR and DONE must
// stay consistent with the part's state.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/board.h"
#include "sim/design/fpga_format.h"
#include "sim/models/fpga.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ff = kel2::sim::fpga_format;
  using kel2::sim::FpgaPhase;
  if (size == 0) return 0;
  std::vector<std::uint8_t> stream;
  if (data[0] < 128) {
    stream.assign(data + 1, data + size);
  } else {
    static const std::vector<std::uint8_t> design = ff::to_prom_order(ff::build_stream(ff::kel2x_design()));
    stream = design;
    std::size_t at = (std::size_t{data[0]} - 128) * (design.size() / 128);
    for (std::size_t i = 1; i < size && at < stream.size(); ++i, ++at) stream[at] = data[i];
    stream.push_back(0xFF);
  }
  // One board for all inputs: the PROGRAM pulse starts each one afresh.
  static kel2::sim::ScopedTestBoard tb;
  kel2::port_out(kel2::FPGA_MODE, 0);  // from the PC on the card as built
  kel2::port_out(kel2::FPGA_PROGRAM, 1);
  kel2::port_out(kel2::FPGA_PROGRAM, 0);
  kel2::delay_ms(1);
  for (std::uint8_t b : stream) {
    kel2::delay_us(10);
    kel2::port_out(kel2::FPGA_DATA, b);
    int init = kel2::port_in(kel2::FPGA_INIT) & 1;
    int done = kel2::port_in(kel2::FPGA_DONE) & 1;
    FpgaPhase p = tb.state().fpga.live.phase;
    if (init != (p == FpgaPhase::config || p == FpgaPhase::done)) __builtin_trap();
    if (done != (p == FpgaPhase::done)) __builtin_trap();
    if (done) break;
  }
  std::string status = tb.board().status();
  if (status.empty()) __builtin_trap();
  return 0;
}
