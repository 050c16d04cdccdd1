// Fuzz target: any address and any two program words. Input bytes: address
// (2, high first), instruction word (3), extension word (3), and whether
// the extension word exists (1, bit 0; missing: it does); missing bytes
// read as 0, extra bytes are ignored.  Checks the length, the fetches, the
// text's bounds and that a cut instruction shows no extension word.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dis56/disasm56.h"

namespace {

struct Words {
  std::uint32_t w[2];
  std::uint16_t addr;
  bool have_ext;
  int asked1;
};

bool FuzzFetch(void* ctx, std::uint16_t a, int n, std::uint32_t& word) {
  auto* in = static_cast<Words*>(ctx);
  if (a != in->addr) __builtin_trap();
  if (n != 0) {
    ++in->asked1;
    if (!in->have_ext) return false;
  }
  word = in->w[n != 0 ? 1 : 0];
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  std::uint8_t in[9] = {};
  std::memcpy(in, data, size < sizeof in ? size : sizeof in);
  Words words{};
  words.addr = static_cast<std::uint16_t>(in[0] << 8 | in[1]);
  words.w[0] = static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 8 | in[4];
  words.w[1] = static_cast<std::uint32_t>(in[5]) << 16 | static_cast<std::uint32_t>(in[6]) << 8 | in[7];
  words.have_ext = size < 9 || (in[8] & 1) == 0;
  kel2::Dis56 d;
  const int len = kel2::disasm56(d, words.addr, FuzzFetch, &words);
  if (len != 1 && len != 2) __builtin_trap();
  if ((words.asked1 > 0) != (len == 2 || d.cut) || (d.cut && (len != 1 || words.have_ext))) __builtin_trap();
  if (d.Dp < 0 || static_cast<std::size_t>(d.Dp) >= d.DABUF.size() ||
      std::strlen(d.DABUF.data()) != static_cast<std::size_t>(d.Dp) ||
      std::memchr(d.DABUF.data(), '\n', static_cast<std::size_t>(d.Dp)) != nullptr)
    __builtin_trap();
  char line[kel2::kDis56LineChars];
  const std::size_t n = kel2::dis56_line(d, line);
  if (n > sizeof line || line[n - 1] != '\n' || (line[12] == ' ') != (len == 2)) __builtin_trap();
  std::fwrite(line, 1, n, sink);
  return 0;
}
