/*
 * Saves a halted transputer's memory over the link into a raw file, or runs LURK's analyser on
 * such a file. Saving collects the whole range through tpeek before it opens the output. Analysing
 * loads the file into one shared vector and points LURK's read hook at image_peek, then loops:
 * hyl_enter runs the analyser until it hands back a command line, which is run, refused or taken
 * as the end. Both modes work through LURK's global state, so they set it up before the first
 * read.
 */
#include "programs/hylpm/hylpm.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "board/console.h"
#include "board/dosfile.h"
#include "board/outfile.h"
#include "board/platform.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"

namespace kel2::hylpm {

namespace {

std::vector<std::uint8_t> image;

constexpr char kUsage[] = "usage: hylpm save FILE [-l BASE] [-x ROUTE] [LENGTH] | hylpm FILE [-y SYMBOLS]\n";

int usage() {
  con_eprintf("%s", kUsage);
  return 1;
}

// Takes bare hex digits with no prefix or sign, and leaves out unchanged on failure. The limit is
// tested after each digit, so the 64-bit sum cannot overflow however long the text is.
bool parse_hex(const char* text, std::uint32_t& out) {
  if (!*text) return false;
  std::uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                                                                                    : std::tolower(*p) - 'a' + 10);
    if (v > 0xFFFFFFFFu) return false;
  }
  out = static_cast<std::uint32_t>(v);
  return true;
}

// These two stand in for LURK's reset and error hooks during analysis, so that neither reaches for
// the link.
void no_reset() { con_printf("(hylpm: no reset, the target is an image)\n"); }
int no_error() { return 0; }

int save(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string file = argv[2];
  std::uint32_t length = kDefaultLength, base = 0x250;
  // A leading # selects hex: #150 and 336 give the same base. The options are parsed afterwards,
  // so -l wins.
  if (auto t = env_lookup("TRANSPUTER")) {
    unsigned hex = 0;
    int dec = 0;
    if (std::sscanf(t->c_str(), "#%x", &hex) == 1) base = hex;
    else if (std::sscanf(t->c_str(), "%d", &dec) == 1) base = static_cast<std::uint32_t>(dec);
  }
  std::string route;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-l" && i + 1 < argc) {
      if (!parse_hex(argv[++i], base) || base > 0x3FC) return usage();
    } else if (a == "-x" && i + 1 < argc) {
      route = argv[++i];
      if (route.empty() || route.size() > static_cast<std::size_t>(lurk::kMaxRouteHops) ||
          route.find_first_not_of("0123") != std::string::npos) {
        con_eprintf("hylpm: a route is one to five link numbers 0-3\n");
        return 1;
      }
    } else if (parse_hex(a.c_str(), length) && length > 0 && length <= kMaxLength) {
    } else {
      return usage();
    }
  }
  using namespace lurk;
  linkbase = static_cast<std::uint16_t>(base);
  compute_ports();
  if (!route.empty()) {
    // The hops are pushed in reverse, which leaves the first one in the lowest hex digit and F in
    // the unused ones. Route 12 goes from FFFFFFFF to FFFFFFF2 and then FFFFFF21.
    routepath = 0xFFFFFFFFu;
    for (auto it = route.rbegin(); it != route.rend(); ++it)
      routepath = routepath * 16 + static_cast<std::uint32_t>(*it - '0');
    makeroute(routepath);
    routeon = true;
  }
  std::vector<std::uint8_t> bytes(length);
  for (std::uint32_t off = 0; off < length; off += 4) {
    const std::uint32_t w = tpeek(kImageBase + off);
    // tpeek returns only the word, so a time-out shows in cmdstat alone and has to be tested
    // before the bytes are kept.
    if (cmdstat == 2) {
      con_eprintf("hylpm: the link timed out reading %08x\n", static_cast<unsigned>(kImageBase + off));
      return 1;
    }
    // Unpacks the word low byte first and cuts the last one short: a length of 6 takes two peeks
    // and keeps two bytes of the second.
    for (std::uint32_t b = 0; b < 4 && off + b < length; ++b)
      bytes[off + b] = static_cast<std::uint8_t>(w >> (8 * b));
  }
  // Ports with no adapter behind them read ff, status bits included, so every
  // peek "succeeds" with ffffffff; a transputer's memory from mostneg on,
  // with its kernel words, never reads so.
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; })) {
    con_eprintf("hylpm: every byte read is ff: no link adapter answers at %x (-l BASE)\n",
                static_cast<unsigned>(base));
    return 1;
  }
  // Opened only now, so a failed read never gets as far as the output file.
  OutputFile out;
  if (!out.open(file)) {
    con_eprintf("hylpm: cannot write %s: %s\n", file.c_str(), out.error().c_str());
    return 1;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), out.get());
  if (!out.commit()) {
    con_eprintf("hylpm: cannot write %s: %s\n", file.c_str(), out.error().c_str());
    return 1;
  }
  con_printf("hylpm: %u bytes from %08x in %s\n", static_cast<unsigned>(length), static_cast<unsigned>(kImageBase),
             file.c_str());
  return 0;
}

// A list of what is allowed, not of what is refused: a command added to LURK stays unavailable on
// an image until it is named here.
bool read_only(const char* word) {
  static const char* const ok[] = {"r", "rw", "rb", "d", "dw", "db", "ds", "l", "wks", "u", "sl", "h", "?"};
  for (const char* w : ok)
    if (strcasecmp(word, w) == 0) return true;
  return false;
}

int analyse(int argc, char** argv) {
  const std::string file = argv[1];
  std::string symbols;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "-y") == 0 && i + 1 < argc) symbols = argv[++i];
    else return usage();
  }
  FilePtr f = dos_fopen(file, "rb");
  if (!f) {
    con_eprintf("hylpm: cannot open %s\n", file.c_str());
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> chunk;
  for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0;) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    // Tested per chunk, so reading an oversized file stops at most one chunk past the limit;
    // exactly kMaxLength bytes still pass.
    if (bytes.size() > kMaxLength) {
      con_eprintf("hylpm: %s is larger than %u bytes\n", file.c_str(), static_cast<unsigned>(kMaxLength));
      return 1;
    }
  }
  f.reset();
  set_image(std::move(bytes));
  using namespace lurk;
  // The hooks must be in place before the first hyl_enter, which already reads the target and may
  // ask for resets.
  lurk_reset_state();
  tpeek_source = image_peek;
  hyl_reset = no_reset;
  hyl_error = no_error;
  symfile = symbols;
  for (;;) {
    std::optional<std::string> back = hyl_enter();
    if (!back) {
      // The first entry found no system to analyse: nothing was analysed.
      if (hyl_firstentry) {
        con_eprintf("hylpm: no HYL system the analyser can read in %s\n", file.c_str());
        return 1;
      }
      return line_input_failed() ? 1 : 0;  // the end of input, or a read error
    }
    set_line(back->c_str());
    if (!tokbuf[0]) continue;
    if (strcasecmp(tokbuf.data(), "x") == 0 || strcasecmp(tokbuf.data(), "q") == 0) {
      con_printf("\n");
      return 0;
    }
    // Going round the loop is all TW needs, since the top of it enters the analyser again.
    if (strcasecmp(tokbuf.data(), "tw") == 0) continue;
    if (read_only(tokbuf.data())) {
      run_line();
    } else {
      con_printf("hylpm: %s is not available on an image\n", tokbuf.data());
    }
  }
}

}  // namespace

void set_image(std::vector<std::uint8_t> bytes) { image = std::move(bytes); }

// Rounds the address down to a word and assembles it low byte first, with 0 for each byte past the
// end. With a six-byte image ending in 55 66, address 80000006 reads the word at offset 4 and
// gives 00006655.
std::uint32_t image_peek(std::uint32_t addr) {
  const std::uint64_t off = (addr & ~3u) - kImageBase;  // below the base: far beyond the end
  std::uint32_t w = 0;
  for (std::uint32_t b = 0; b < 4; ++b)
    if (off + b < image.size()) w |= static_cast<std::uint32_t>(image[off + b]) << (8 * b);
  return w;
}

int hylpm_main(int argc, char** argv) {
  if (argc < 2) return usage();
  // The word save is matched exactly and first, so an image with that bare name cannot be
  // analysed.
  if (std::strcmp(argv[1], "save") == 0) return save(argc, argv);
  if (argv[1][0] == '-') return usage();
  return analyse(argc, argv);
}

}  // namespace kel2::hylpm
