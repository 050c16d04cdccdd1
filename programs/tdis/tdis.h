// tdis: transputer code listed offline, line for line as LURK's U lists it.
//
//   tdis FILE [-a ADDR] [-n LINES] [-w2]
//
// A .btl boot file is split into its boot stages (a length byte and that
// many bytes, up to a length below 2 or the end of the file); each stage is
// listed from MemStart (0x80000070, 0x8048 with -w2) under a header line.
// Any other file is raw code listed from ADDR (hex; MemStart by default).
// -n limits the lines of each listing (decimal).  Unlike U, tdis does not
// stop at zero words: it lists every byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel2::tdis {

// Lists `bytes` as code from `at`, at most `max_lines` lines (0: all).
void list_code(const std::uint8_t* bytes, std::size_t size, std::uint32_t at, std::uint32_t max_lines,
               std::string& out);
// Lists a boot file stage by stage.
void list_btl(const std::vector<std::uint8_t>& file, std::uint32_t at, std::uint32_t max_lines, std::string& out);

int tdis_main(int argc, char** argv);

}  // namespace kel2::tdis
