// PROBE: follows the time counter a DSP program keeps in the shared RAM
// (window at segment 0xCC00; no board check, no port) and exchanges values
// with it through a flag handshake:
//   0x348  32 bits  board's counter, shown divided by 10000
//   0x354  16 bits  output value for the board (PC)
//   0x356  16 bits  input value for the PC (board)
//   0x358   8 bits  flags: bit 0 input waiting (board sets, PC clears),
//                   bit 1 output waiting (PC sets, board clears)
// About once a second it prints "%12lf\t%04x\n" with the counter and the
// last input; when the counter has not moved it prints "\a\a\n" and ends.
//
// Exit code (the original leaves it open): 1 when the counter stood still,
// 0 when a key ended the program.
#pragma once

namespace kel2::probe {

int probe_main(int argc, char** argv);

}  // namespace kel2::probe
