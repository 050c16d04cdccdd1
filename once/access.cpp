/*
 * Moves registers and memory words between the host and a halted DSP by having the core execute
 * single instructions fed through the debug port. Memory operations wrap their transfers in two
 * saved states, m0 first and then r0 and x0, undone in reverse order. A time-out does not stop a
 * sequence; it sets a flag shared by the helpers, which becomes the result at the end. The loader
 * on top turns scanned file records into block writes and fills, and leaves its outcome in two
 * globals that the next load resets.
 */
#include "once/access.h"

#include <array>
#include <cctype>
#include <string>
#include <type_traits>

#include "board/dosfile.h"
#include "board/platform.h"
#include "dsp/lodfile.h"
#include "once/oncecmd.h"
#include "once/onceport.h"

namespace kel2 {

std::uint16_t lowestP = kNoLowestP;
// Grows by one per failed block write or fill, so a DATA record split into parts can add more than
// one.
int OnCEloadfails = 0;

namespace {

constexpr std::uint32_t kFeedLoadR0 = 0x60F400;
constexpr std::uint32_t kFeedLoadX0 = 0x44F400;
constexpr std::uint32_t kWordMask = 0xFFFFFF;
constexpr std::uint32_t kLinear = 0xFFFF;

// One two-word instruction: the first word without GO, the second with it.
bool feed2(std::uint32_t first, std::uint32_t second) {
  // Two separate statements, because a short-circuiting || would skip the second word after a
  // failed first one.
  const int a = OnCEwdat(ONCE_OPDBR, first, 1);
  const int b = OnCEwdat(ONCE_CMD_EXECUTE, second, 1);
  return a != 0 || b != 0;
}

bool feed1(std::uint32_t word) { return OnCEwdat(ONCE_CMD_EXECUTE, word, 1) != 0; }

// The word the last fed read left in the global data bus register.
std::uint32_t read_gdb(bool& failed) {
  const std::uint32_t w = OnCErdat(ONCE_READ | ONCE_OGDBR);
  // Tested before the mask: cut to 24 bits, a time-out would look like the ordinary word 0xFFFFFF.
  if (w == kOnceTimeout) failed = true;
  return w & kWordMask;
}

// m0 made linear for the time of a memory operation (see the header).
class LinearM0 {
 public:
  explicit LinearM0(bool& failed) : failed_(failed) {
    const std::uint32_t m0 = OnCErreg(REG_M0);
    if (m0 == kOnceTimeout) {
      failed_ = true;
      return;
    }
    // Already linear: restore_ stays false, so restore() makes no transfer.
    if ((m0 & kLinear) == kLinear) return;
    saved_ = m0;
    // Set before the write below, so the old value is put back even when that write reports a
    // time-out.
    restore_ = true;
    if (OnCEwreg(REG_M0, kLinear)) failed_ = true;
  }
  // Written back after everything else the operation restores.
  void restore() {
    // Must be called explicitly, as no destructor does it; clearing restore_ makes a second call
    // harmless.
    if (restore_ && OnCEwreg(REG_M0, saved_)) failed_ = true;
    restore_ = false;
  }

 private:
  bool& failed_;
  std::uint32_t saved_ = 0;
  bool restore_ = false;
};

std::uint32_t read_instruction(char space) {
  switch (space) {
    case 'p': return kFeedReadP;
    case 'x': return kFeedReadX;
    case 'y': return kFeedReadY;
    // Zero marks an unknown space; callers test for it before touching the DSP.
    default: return 0;
  }
}

std::uint32_t store_instruction(char space) {
  switch (space) {
    case 'p': return kFeedStoreP;
    case 'x': return kFeedStoreX;
    case 'y': return kFeedStoreY;
    default: return 0;
  }
}

int result(bool failed) { return failed ? kOnceAccessFailed : 0; }

// Saves r0 (and x0 for stores), points r0 at a; undone by restore().
struct Scratch {
  bool& failed;
  bool with_x0;
  std::uint32_t r0 = 0, x0 = 0;
  Scratch(bool& f, bool x0_too, std::uint32_t a) : failed(f), with_x0(x0_too) {
    r0 = OnCErreg(REG_R0);
    if (r0 == kOnceTimeout) failed = true;
    if (with_x0) {
      x0 = OnCErreg(REG_X0);
      if (x0 == kOnceTimeout) failed = true;
    }
    // Comes after the saves, since it overwrites r0.
    if (feed2(kFeedLoadR0, a)) failed = true;
  }
  void restore() {
    if (with_x0 && OnCEwreg(REG_X0, x0)) failed = true;
    if (OnCEwreg(REG_R0, r0)) failed = true;
  }
};

}  // namespace

std::uint32_t immediate_move_word(int code) {
  int d = code & 0x3F;
  // The tests form one else-if chain, so a code is shifted once. Code 16 becomes 32, and 0x40 |
  // 0x20 gives 0x60F400, the load of r0.
  if (d >= 8 && d < 16) d += 8;
  else if (d >= 16 && d < 24) d += 16;
  else if (d >= 24 && d < 32) d += 24;
  return (static_cast<std::uint32_t>(0x40 | d) << 16) | 0xF400;
}

std::uint32_t OnCErreg(int r) {
  // The shift binds tighter than the |, so code 16 gives 0x08C03C | 0x1000 = 0x08D03C.
  const bool fed = feed1(kFeedRegToGdb | static_cast<std::uint32_t>(r & 0x3F) << 8);
  // Read even after a failed feed, to keep the transfer order fixed; the value is then discarded.
  const std::uint32_t v = OnCErdat(ONCE_READ | ONCE_OGDBR);
  return fed ? kOnceTimeout : v;
}

int OnCEwreg(int r, std::uint32_t v) {
  const int code = r & 0x3F;
  const std::uint32_t first =
      code >= 32 ? kFeedMovec | static_cast<std::uint32_t>(code) : immediate_move_word(code);
  return feed2(first, v) ? 1 : 0;
}

int OnCEgetallreg(DSPregs& r, std::uint32_t mask) {
  bool failed = false;
  // Reads `code` into `field` (cut to its width) when mask bit `bit` asks for it.
  auto get = [&](int bit, int code, auto& field) {
    if (!(mask >> bit & 1)) return;
    const std::uint32_t v = OnCErreg(code);
    if (v == kOnceTimeout) failed = true;
    // A failed read is stored too, cut to the field's width, so the fields can be relied on only
    // when the result is 0.
    field = static_cast<std::remove_reference_t<decltype(field)>>(v);
  };
  get(1, REG_X0, r.X0);
  get(0, REG_X1, r.X1);
  get(3, REG_Y0, r.Y0);
  get(2, REG_Y1, r.Y1);
  get(4, REG_A2, r.A2);
  get(5, REG_A1, r.A1);
  get(6, REG_A0, r.A0);
  get(7, REG_B2, r.B2);
  get(8, REG_B1, r.B1);
  get(9, REG_B0, r.B0);
  for (int i = 0; i < 8; ++i) {
    const auto k = static_cast<std::size_t>(i);
    get(10 + i, REG_R0 + i, r.R[k]);
    get(10 + i, REG_N0 + i, r.N[k]);
    get(10 + i, REG_M0 + i, r.M[k]);
  }
  get(18, REG_SR, r.SR);
  get(19, REG_OMR, r.OMR);
  get(23, REG_LA, r.LA);
  get(24, REG_LC, r.LC);
  get(20, REG_SP, r.SP);
  return result(failed);
}

int OnCErmem(char space, std::uint32_t a, int n, std::span<std::uint32_t> buf) {
  if (n == 0) return 0;
  const std::uint32_t instruction = read_instruction(space);
  if (!instruction || n < 0 || static_cast<std::size_t>(n) > buf.size()) return 1;
  bool failed = false;
  LinearM0 m0(failed);
  Scratch s(failed, false, a);
  if (feed1(instruction)) failed = true;
  buf[0] = read_gdb(failed);
  // The fed read steps r0 by itself, so a repeat fetches the next address. Three words take one
  // feed and two repeats, with the data register read after each.
  for (std::size_t k = 1; k < static_cast<std::size_t>(n); ++k) {
    if (send_command(ONCE_CMD_REPEAT)) failed = true;
    buf[k] = read_gdb(failed);
  }
  s.restore();
  m0.restore();
  return result(failed);
}

int OnCEwmem(char space, std::uint32_t a, int n, std::span<const std::uint32_t> buf) {
  if (n == 0) return 0;
  const std::uint32_t instruction = store_instruction(space);
  if (!instruction || n < 0 || static_cast<std::size_t>(n) > buf.size()) return 1;
  bool failed = false;
  LinearM0 m0(failed);
  Scratch s(failed, true, a);
  // x0 changes for each word, so the store cannot simply be repeated as in a fill; a word costs
  // three fed instruction words.
  for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
    if (feed2(kFeedLoadX0, buf[k])) failed = true;
    if (feed1(instruction)) failed = true;
  }
  s.restore();
  m0.restore();
  return result(failed);
}

int OnCEfillmem(char space, std::uint32_t a, int n, std::uint32_t v) {
  if (n == 0) return 0;
  const std::uint32_t instruction = store_instruction(space);
  if (!instruction || n < 0) return 1;
  bool failed = false;
  LinearM0 m0(failed);
  Scratch s(failed, true, a);
  if (feed2(kFeedLoadX0, v)) failed = true;
  if (feed1(instruction)) failed = true;
  // x0 keeps the value while r0 steps on: a count of 4 is one fed store and three repeats.
  for (int k = 1; k < n; ++k)
    if (send_command(ONCE_CMD_REPEAT)) failed = true;
  s.restore();
  m0.restore();
  return result(failed);
}

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

void report(int r, char space, std::uint32_t a) {
  // Result 1, a refused request such as an unknown space, passes silently and is not counted.
  if (r != kOnceAccessFailed) return;
  ++OnCEloadfails;
  con_eprintf("OnCE transfer failed in %c:%04lx\n", space, static_cast<unsigned long>(a));
}

// A DATA record's words in parts of at most buf.size() words.
void load_data(LodScanner& sc, const LodRecord& r, std::span<std::uint32_t> buf) {
  // Lowered because the memory operations accept lower-case space letters only.
  const char space = lower(r.space);
  std::uint32_t at = r.address & 0xFFFF;
  std::uint32_t w = 0;
  // Reads one word ahead, so the loop knows whether another part is needed. With a buffer of 4,
  // ten words go out as 4, 4 and 2, and eight as 4 and 4 with no empty part after them.
  bool have = sc.next_word(w);
  do {
    std::size_t n = 0;
    while (have && n < buf.size()) {
      buf[n++] = w;
      have = sc.next_word(w);
    }
    con_eprintf("\tblk %c:%04lx l=%x\n", space, static_cast<unsigned long>(at), static_cast<unsigned>(n));
    report(OnCEwmem(space, at, static_cast<int>(n), buf.first(n)), space, at);
    // Updated whether or not the write succeeded.
    if (space == 'p' && at < lowestP) lowestP = static_cast<std::uint16_t>(at);
    // Wraps at 16 bits: a part of 4 words at 0xFFFE is followed by one at 0x0002.
    at = (at + static_cast<std::uint32_t>(n)) & 0xFFFF;
  } while (have);
}

}  // namespace

int OnCEloadDSP(std::string_view fname, std::span<std::uint32_t> dspbuf) {
  lowestP = kNoLowestP;
  OnCEloadfails = 0;
  const DosName dn = dos_split(fname);
  const std::string path = dn.drive + dn.dir + dn.base + ".lod";
  FilePtr f = dos_fopen(path, "rt");
  if (!f) {
    con_eprintf("No file %s\n", path.c_str());
    return 1;
  }
  // A caller without a buffer still gets every word, one at a time.
  std::array<std::uint32_t, 1> one{};
  // The buffer must not be empty: load_data would take no words from the scanner and never finish.
  const std::span<std::uint32_t> buf = dspbuf.empty() ? std::span<std::uint32_t>(one) : dspbuf;
  LodScanner sc(f.get(), path);
  LodRecord r;
  while (sc.next_record(r)) {
    if (r.kind == sData) {
      load_data(sc, r, buf);
    } else {
      const char space = lower(r.space);
      con_eprintf("\tfill %06lx %c:%04lx l=%x\n", static_cast<unsigned long>(r.value), space,
                  static_cast<unsigned long>(r.address), static_cast<unsigned>(r.count));
      // Fills leave lowestP alone, even in P space.
      report(OnCEfillmem(space, r.address, r.count, r.value), space, r.address);
    }
  }
  // Asked while the file is still open, as the record loop does not say why it ended. The message
  // does not change the return value.
  if (std::ferror(f.get())) con_eprintf("Cannot read %s\n", path.c_str());
  f.reset();
  // The precision bounds the print, because a string_view need not end in a null character.
  con_eprintf("Loaded %.*s at P:%04x\n", static_cast<int>(fname.size()), fname.data(),
              static_cast<unsigned>(lowestP));
  return lowestP;
}

}  // namespace kel2
