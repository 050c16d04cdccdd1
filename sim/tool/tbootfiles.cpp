// tbootfiles DIR: writes the transputer boot files of the board files into
// DIR: capture.btl, the capture code of a capture run, in the 0xF0 layout
// (the byte 0xF0 is the length of the 240-byte boot program that follows).
//
// The boot program: j 12 over the 12-byte marker "KEL2 capture" (offsets
// 1-12), then nfix 0; j -2, a loop onto itself, and zero padding.  On a
// card it boots and idles; the simulator recognises the marker and runs
// the capture code by behaviour (sim/programs/capture_code.h).
#include <array>
#include <cstdio>
#include <string>

#include "sim/programs/capture_code.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tbootfiles DIR\n");
    return 1;
  }
  std::array<std::uint8_t, 241> file{};
  file[0] = 0xF0;
  file[1] = 0x0C;  // j 12
  for (std::size_t i = 0; i < kel2::sim::kTcaptureMarker.size(); ++i) file[2 + i] = kel2::sim::kTcaptureMarker[i];
  file[14] = 0x60;  // nfix 0
  file[15] = 0x0E;  // j -2: onto the nfix
  const std::string path = std::string(argv[1]) + "/capture.btl";
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    std::perror(temp.c_str());
    return 1;
  }
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
