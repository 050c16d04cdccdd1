// dsp56dbg's data commands: registers and P, X and Y memory of the halted
// DSP, read and written by feeding instructions through OnCE
// (once/access.h, once/views.h).
//
//   regs                   the whole core (coreview.h): the OnCE record,
//                          every register, SR bit by bit, the stack's top,
//                          the stopped instruction
//   reg NAME [VALUE]       show one register (or a, b, x, y), or set it
//   mem p|x|y ADDR [N]     N words (default 8), eight a line: "0100: 000001 ..."
//   write p|x|y ADDR V...  store the words from ADDR on
//   fill p|x|y ADDR N V    store N copies of V
//   load FILE              load FILE.lod (any extension replaced) and show
//                          its lowest P address
//   dis [ADDR [N]]         disassemble N instructions (default 8) from P
//                          memory at ADDR; alone, the stopped instruction
//
// Addresses (1 to 4 digits) and values (1 to 6 digits) are hex without a
// prefix, as dis56 takes them; counts are decimal, 1 to 65536.  Every
// command needs the DSP halted by this run ("DSP not halted: use halt").
// A time-out in any transfer is "OnCE transfer failed" and shows nothing
// of what was read.  Addresses wrap at 0xFFFF, as r0 does.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kel2::dsp56dbg {

// Runs the data command in `args` (args[0] is its name) from script line
// `lineno`: true done, false failed (the message printed), nothing when
// args[0] is not a data command.
std::optional<bool> run_data_command(const std::vector<std::string>& args, int lineno);

}  // namespace kel2::dsp56dbg
