// The board check with the choice of the QRAM window.
#include <cctype>

#include "board/board.h"

namespace kel2 {

// The mode line's level with FPGA_MODE at 0, as the last presence check sampled it; it is set even
// when the line does not follow.
int HWxmode = 0;

// Drives FPGA_MODE to 0, 1 and 0 again and compares bit 0 of FPGA_MODELINE with the first sample;
// one differing reading is enough. Readings 0, 1, 0 give true, 1, 1, 1 give false. The output is
// left at 0.
bool mode_line_follows(int& mode) {
  bool follows = false;
  port_out(FPGA_MODE, 0);
  mode = port_in(FPGA_MODELINE) & 1;
  port_out(FPGA_MODE, 1);
  if ((port_in(FPGA_MODELINE) & 1) != mode) follows = true;
  port_out(FPGA_MODE, 0);
  if ((port_in(FPGA_MODELINE) & 1) != mode) follows = true;
  return follows;
}

// Reads hex much as strtoul does: text after the last digit is ignored, so "cc00h" selects
// QRAM_SEG_CC00. `segment` is written only when the result is KelqramResult::window.
KelqramResult kelqram_window_from(std::string_view s, std::uint16_t& segment) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The prefix counts only with a hex digit behind it; "0x" alone is read as the digit 0.
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(s[i + 2])))
    i += 2;
  if (i >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i]))) return KelqramResult::not_hex;
  std::uint64_t v = 0;
  bool overflow = false;
  for (; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    // The flag has to stick, because v itself can wrap: a 1 followed by sixteen zeros brings it
    // back to 0.
    if (v > 0xFFFFFFFFu) overflow = true;
  }
  if (overflow) return KelqramResult::unknown_value;
  std::uint32_t n = static_cast<std::uint32_t>(v);
  // Negation is modulo 2^32, so "-FFFF3800" becomes 0xC800.
  if (negative) n = 0u - n;
  switch (n) {
    case 0x0:
    case 0xC8:
    case 0xC800: segment = QRAM_SEG_C800; return KelqramResult::window;
    case 0x1:
    case 0xCC:
    case 0xCC00: segment = QRAM_SEG_CC00; return KelqramResult::window;
    case 0x2:
    case 0xD0:
    case 0xD000: segment = QRAM_SEG_D000; return KelqramResult::window;
    default: return KelqramResult::unknown_value;
  }
}

KelqramResult kelqram_window(std::uint16_t& segment) {
  auto v = env_lookup("KELQRAM");
  if (!v) return KelqramResult::unset;
  return kelqram_window_from(*v, segment);
}

namespace {

// The full form; `store` records the chosen segment in the caller's format.
template <class Chosen, class Store>
int present_full(Chosen window_chosen, Store store) {
  int mode = 0;
  bool follows = mode_line_follows(mode);
  HWxmode = mode;
  if (!follows) return 1;  // window left for the memory test's search
  // Cleared first, so that window_chosen() below sees only a choice made in this call.
  store(0);
  std::uint16_t seg = 0;
  int err = 0;
  switch (kelqram_window(seg)) {
    case KelqramResult::unset: err = 1; break;
    case KelqramResult::not_hex: break;
    case KelqramResult::unknown_value: err = 1; break;
    case KelqramResult::window: store(seg); break;
  }
  if (!window_chosen()) con_eprintf("%s", kInvalidKelqram);
  return err == 0 ? 1 : 0;
}

}  // namespace

int KEL2present(FarPtr* window) {
  return present_full([&] { return !window->null(); }, [&](std::uint16_t seg) { *window = FarPtr{seg, 0}; });
}

int KEL2present(std::uint32_t* window) {
  // Widened before the shift to keep the top bits: segment 0xCC00 is stored as 0xCC000.
  return present_full([&] { return *window != 0; }, [&](std::uint16_t seg) { *window = std::uint32_t{seg} << 4; });
}

}  // namespace kel2
