// fpgadesign: writes the simulated board's FPGA design files.
//
//   fpgadesign DIR    writes DIR/kel2x.bit (bitstream file) and DIR/kel2x.mcs
//                     (PROM file: the same stream bit-reversed, Intel hex)
//
// The build runs it into the board-files directory (C:\KEL2\ on the board).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "board/program_help.h"
#include "sim/design/bit_file.h"
#include "sim/design/fpga_format.h"
#include "sim/design/intel_hex.h"

namespace {

namespace ff = kel2::sim::fpga_format;

bool write_file(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    std::fprintf(stderr, "fpgadesign: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static const kel2::ProgramHelp help{
      .name = "fpgadesign",
      .usage = "usage: fpgadesign DIR   (writes DIR/kel2x.bit and DIR/kel2x.mcs)",
      .summary =
          "Writes the simulated board's FPGA design as the bitstream file kel2x.bit and the PROM "
          "file kel2x.mcs into DIR. The build runs it to make the board files; it is not installed.",
      .manual = false,
  };
  if (kel2::answer_help_or_version(help, argc, argv, stdout)) return 0;
  if (argc != 2) {
    std::fprintf(stderr, "usage: fpgadesign DIR   (writes DIR/kel2x.bit and DIR/kel2x.mcs)\n");
    return 1;
  }
  std::string dir = argv[1];
  ff::Design d = ff::kel2x_design();
  // The board test program's older loader takes the data length at offset
  // 64 without reading the header.
  if (ff::bit_length_offset(d) != 64) {
    std::fprintf(stderr, "fpgadesign: the header text fields put the data length at %zu, not 64\n",
                 ff::bit_length_offset(d));
    return 1;
  }
  std::vector<std::uint8_t> stream = ff::build_stream(d);
  std::vector<std::uint8_t> bit = ff::make_bit_file(d, stream);
  std::string mcs = kel2::sim::make_mcs_file(ff::to_prom_order(stream));
  if (!write_file(dir + "/kel2x.bit", bit.data(), bit.size())) return 1;
  if (!write_file(dir + "/kel2x.mcs", mcs.data(), mcs.size())) return 1;
  return 0;
}
