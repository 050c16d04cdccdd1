// Build tool: the flash segment image of a load file as a C++ initialiser
// list ("0x46, 0xf4, ..."), for the simulated board's factory flash.
//
//   flashimage_gen KEL2MON.LOD kel2mon_flash.inc
#include <cstdio>
#include <string>

#include "board/dosfile.h"
#include "board/platform.h"
#include "dsp/flashimage.h"
#include "dsp/lodfile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: flashimage_gen FILE.LOD OUT.inc\n");
    return 1;
  }
  std::FILE* quiet = std::fopen("/dev/null", "w");
  kel2::con_redirect(quiet, quiet);
  static kel2::DspImage image;
  int r = kel2::load56(argv[1], image, kel2::LoadOk::omit);
  kel2::con_redirect(nullptr, nullptr);
  if (quiet) std::fclose(quiet);
  if (r != 0) {
    std::fprintf(stderr, "flashimage_gen: cannot load %s\n", argv[1]);
    return 1;
  }
  kel2::FlashSegmentImage seg;
  kel2::flash_segment_image(image, seg);
  std::string tmp = std::string(argv[2]) + ".tmp";
  std::FILE* out = std::fopen(tmp.c_str(), "w");
  if (!out) return 1;
  std::fprintf(out, "// Made by flashimage_gen from %s.\n", argv[1]);
  for (std::size_t i = 0; i < seg.size(); ++i) std::fprintf(out, "0x%02x,%s", seg[i], (i % 16 == 15) ? "\n" : " ");
  if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[2]) != 0) return 1;
  return 0;
}
