// Fuzz target of the load-file reader: any bytes as a load file, through the
// image loader and the writer loader.  Checks that nothing lands outside the
// image, that image words hold 24-bit values, that the writer is never
// handed more words than its buffer or than it was told, and that counting a
// record's words gives what taking them gives.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/platform.h"
#include "dsp/lodfile.h"

namespace {

kel2::DspImage gImage;
std::array<std::uint32_t, kel2::kLodWriterWords> gBuffer;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  kel2::con_redirect(sink, sink);
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.empty()) text = " ";

  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  if (!f) return 0;
  gImage.fill(0xFFFFFFFFu);
  kel2::LodScanner sc(f, "fuzz.lod");
  kel2::load56_records(sc, gImage);
  std::fclose(f);
  for (std::uint32_t w : gImage)
    if (w != 0xFFFFFFFFu && w > 0xFFFFFFu) __builtin_trap();

  f = fmemopen(text.data(), text.size(), "r");
  if (!f) return 0;
  kel2::LodScanner sc2(f, "fuzz.lod");
  int calls = 0;
  kel2::load56_records(sc2, gBuffer, [&](std::uint32_t a, std::uint16_t n, std::span<const std::uint32_t> w) {
    if (a > 0xFFFFu || w.size() != n || n > kel2::kLodWriterWords) __builtin_trap();
    for (std::uint32_t v : w)
      if (v > 0xFFFFFFu) __builtin_trap();
    return ++calls < 1000 ? 1 : 0;
  });
  std::fclose(f);

  // Counting a record's words, and taking them three at a time, agree with
  // taking them one by one, and leave the reader on the same line.
  std::FILE* fa = fmemopen(text.data(), text.size(), "r");
  std::FILE* fb = fmemopen(text.data(), text.size(), "r");
  std::FILE* fc = fmemopen(text.data(), text.size(), "r");
  if (fa && fb && fc) {
    kel2::LodScanner taken(fa, "fuzz.lod"), counted(fb, "fuzz.lod"), parts(fc, "fuzz.lod");
    kel2::LodRecord ra, rb, rc;
    for (;;) {
      const bool ma = taken.next_record(ra), mb = counted.next_record(rb), mc = parts.next_record(rc);
      if (ma != mb || ma != mc || (ma && (ra.line != rb.line || ra.line != rc.line))) __builtin_trap();
      if (!ma) break;
      if (ra.kind != kel2::sData) continue;
      std::vector<std::uint32_t> words;
      for (std::uint32_t w; taken.next_word(w);) words.push_back(w);
      if (counted.count_words() != words.size() || taken.line() != counted.line()) __builtin_trap();
      std::array<std::uint32_t, 3> part{};
      std::size_t at = 0;
      for (std::size_t n = part.size(); n == part.size(); at += n) {
        n = parts.next_words(part);
        for (std::size_t i = 0; i < n; ++i)
          if (at + i >= words.size() || part[i] != words[at + i]) __builtin_trap();
      }
      if (at != words.size() || taken.line() != parts.line()) __builtin_trap();
    }
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  if (fc) std::fclose(fc);
  kel2::con_redirect(nullptr, nullptr);
  return 0;
}
