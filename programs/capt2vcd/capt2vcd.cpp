/*
 * Converts a capture file to a Value Change Dump and handles the command line for it.
 * capt2vcd_main checks the arguments, opens the input, refuses an output that is the same file and
 * commits the output only after both reading and writing went well. In between, capt_to_vcd
 * declares the wires of four channels before it begins the body, then passes on the elements block
 * by block with times that never fall.
 */
#include "programs/capt2vcd/capt2vcd.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "board/dosfile.h"
#include "board/outfile.h"
#include "board/platform.h"
#include "capture/captbin.h"
#include "capture/vcd_writer.h"

namespace kel2 {

const char kCapt2vcdUsage[] = "usage: capt2vcd [-b] CAPT.BIN [OUT.vcd]\n";

namespace {

constexpr std::uint64_t kUsPerUnit = 64;

// The ids add_wire returned for one channel's signals.
struct Channel {
  int data, ab, rw, err;
};

}  // namespace

bool capt_to_vcd(std::FILE* in, std::FILE* out, std::uint64_t& elements, bool split) {
  VcdWriter w(out, VcdOptions{.timescale = "1 us",
                              .version = "kel2 capt2vcd",
                              .comment = {},
                              .scope = "capture",
                              .split_vectors = split});
  std::array<Channel, 4> ch{};
  for (int c = 0; c < 4; ++c) {
    const std::string n = "ch" + std::to_string(c) + ".";
    ch[static_cast<std::size_t>(c)] = {w.add_wire(n + "data", 8), w.add_wire(n + "ab", 3), w.add_wire(n + "rw", 1),
                                       w.add_wire(n + "err", 1)};
  }
  w.begin();
  CaptBinReader reader(in);
  CaptBlock block;
  std::uint64_t last = 0;
  elements = 0;
  while (reader.read_block(block)) {
    const std::uint64_t base = std::uint64_t{block.time} * kUsPerUnit;
    for (std::size_t i = 0; i < block.count; ++i) {
      // After a block at 10 units ends at 767 us, a block at 1 unit would start at 64 us; its
      // elements are placed at 767 instead.
      const std::uint64_t t = std::max(base + i, last);
      const CaptElem& e = block.elem[i];
      const std::uint8_t eb = e.eb.a;
      // Bits 0-2 are ab, 3-4 the channel, 6 rw and 7 err: 0xC9 is channel 1, ab 1, rw 1, err 1.
      const Channel& c = ch[(eb >> 3) & 3];
      w.change(t, c.data, e.db);
      w.change(t, c.ab, eb & 7);
      w.change(t, c.rw, (eb >> 6) & 1);
      w.change(t, c.err, (eb >> 7) & 1);
      last = t;
      ++elements;
    }
  }
  w.finish(last + 1);
  // The flush makes a late write error part of the result.
  return w.ok() && std::fflush(out) == 0;
}

int capt2vcd_main(int argc, char** argv) {
  bool split = false;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "-b") split = true, first = 2;
  if (argc - first < 1 || argc - first > 2) {
    con_eprintf("%s", kCapt2vcdUsage);
    return 1;
  }
  for (int i = first; i < argc; ++i) {
    const std::string_view a(argv[i]);
    // A lone "-" passes as a file name; -b is accepted only as the first argument.
    if (a.size() > 1 && a[0] == '-') {
      con_eprintf("capt2vcd: unknown option %s\n%s", argv[i], kCapt2vcdUsage);
      return 1;
    }
  }
  const std::string in_name = argv[first];
  // The default name drops the directory: dir/capt.bin gives capt.vcd in the current directory.
  const std::string out_name = argc - first == 2
                                   ? std::string(argv[first + 1])
                                   : std::filesystem::path(in_name).filename().replace_extension(".vcd").string();
  FilePtr in = dos_fopen(in_name, "rb");
  if (!in) {
    // Saved first, since the file system calls below may change errno.
    const int err = errno;
    std::error_code ec;
    const bool other = std::filesystem::exists(in_name, ec) && !std::filesystem::is_regular_file(in_name, ec) &&
                       !std::filesystem::is_directory(in_name, ec);
    con_eprintf("capt2vcd: cannot read %s: %s\n", in_name.c_str(),
                other ? "not a regular file" : std::strerror(err));
    return 1;
  }
  // Writing the waveform over its own capture file would lose the capture.
  std::error_code same_ec;
  // An output that does not exist yet sets same_ec and gives false, so the program goes on.
  if (std::filesystem::equivalent(in_name, out_name, same_ec)) {
    con_eprintf("capt2vcd: %s is the input file; name another output\n", out_name.c_str());
    return 1;
  }
  OutputFile out;
  if (!out.open_host(out_name)) {
    con_eprintf("capt2vcd: cannot create %s: %s\n", out_name.c_str(), out.error().c_str());
    return 1;
  }
  std::uint64_t elements = 0;
  const bool written = capt_to_vcd(in.get(), out.get(), elements, split);
  // capt_to_vcd reports only output errors; without this check a read error would pass for a
  // shorter capture.
  if (std::ferror(in.get())) {
    con_eprintf("capt2vcd: cannot read %s\n", in_name.c_str());
    out.discard();
    return 1;
  }
  if (!written || !out.commit()) {
    con_eprintf("capt2vcd: cannot write %s: %s\n", out_name.c_str(), out.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace kel2
