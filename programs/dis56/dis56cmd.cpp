// dis56's command line.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board/platform.h"
#include "programs/dis56/dis56cmd.h"
#include "programs/dis56/dissrc.h"

namespace kel2 {

const char kDis56Usage[] =
    "usage: dis56 FILE[.lod]             disassemble the P records of a load file\n"
    "       dis56 -S FILE[.lod]          the whole file as source that a56 assembles again\n"
    "       dis56 [-a ADDR] -w WORD...   disassemble program words (hex) from P:ADDR (default 0)\n";

namespace {

constexpr const char* kUsage = kDis56Usage;

// Returns the exit code, so a caller can report and leave in one statement.
int usage_error(const char* what) {
  con_eprintf("dis56: %s\n%s", what, kUsage);
  return 1;
}

// The listing is the program's product: a standard output that did not
// take all of it (a full disk, a closed pipe) is a failure, not a listing.
int output_written(int code) {
  std::FILE* out = con_out();
  // Cleared so that a reason is printed only if this flush set one; ferror alone can also tell of
  // an earlier failed write.
  errno = 0;
  if (std::fflush(out) == 0 && !std::ferror(out)) return code;
  if (errno) con_eprintf("dis56: cannot write standard output: %s\n", std::strerror(errno));
  else con_eprintf("dis56: cannot write standard output\n");
  return 1;
}

int dis56_run(int argc, char** argv);

}  // namespace

// Every way out of dis56_run passes through the output check, which can turn a success into exit
// code 1.
int dis56_main(int argc, char** argv) { return output_written(dis56_run(argc, argv)); }

// Takes 1 to `digits` hex digits in either case, without sign or prefix: "1F" gives 1, then 1 * 16
// + 15 = 31. On failure `value` keeps what it had. More than 8 digits would not fit the result.
bool parse_hex(std::string_view text, int digits, std::uint32_t& value) {
  if (text.empty() || text.size() > static_cast<std::size_t>(digits)) return false;
  std::uint32_t v = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                ? c - '0'
                                                : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  value = v;
  return true;
}

namespace {

int dis56_run(int argc, char** argv) {
  const char* file = nullptr;
  const char* addr = nullptr;
  int first_word = 0;   // index of the first -w word; 0: no -w
  bool source = false;  // -S: reassemblable source
  // -w ends the loop, so all arguments after it are words, even one that starts with '-'.
  for (int i = 1; i < argc && first_word == 0; ++i) {
    std::string_view a = argv[i];
    if (a.size() < 2 || a[0] != '-') {
      if (file) return usage_error("one load file at a time");
      file = argv[i];
      continue;
    }
    switch (std::tolower(static_cast<unsigned char>(a[1]))) {
      case 'h':
      case '?': con_printf("%s", kUsage); return 0;
      case 'w': first_word = i + 1; break;
      case 's':
        // The switch ignores case, but this option exists only as a capital.
        if (a[1] != 'S') return usage_error(("unknown option " + std::string(a)).c_str());
        source = true;
        break;
      case 'a':
        // The address may be joined on, as in -a100, or be the next argument, which is then
        // skipped.
        if (a.size() > 2) addr = argv[i] + 2;
        else if (i + 1 < argc) addr = argv[++i];
        else return usage_error("-a needs an address");
        break;
      default: return usage_error(("unknown option " + std::string(a)).c_str());
    }
  }

  if (first_word == 0) {
    if (addr) return usage_error("-a goes with -w");
    if (!file) return usage_error("a load file or -w words, please");
    return source ? dissrc(file) : dislod(file);
  }
  if (source) return usage_error("-S goes with a load file");
  if (file) return usage_error("a load file or -w words, not both");
  if (first_word >= argc) return usage_error("-w needs at least one word");

  std::uint32_t start = 0;
  // Four digits are at most 0xFFFF, so the cast to 16 bits below loses nothing.
  if (addr && !parse_hex(addr, 4, start)) {
    con_eprintf("dis56: bad address \"%s\" (1 to 4 hex digits)\n", addr);
    return 1;
  }
  std::vector<std::uint32_t> words;
  for (int i = first_word; i < argc; ++i) {
    std::uint32_t w = 0;
    // Every word is checked before diswords is called, so a bad one leaves no partial listing. Six
    // digits are 24 bits.
    if (!parse_hex(argv[i], 6, w)) {
      con_eprintf("dis56: bad word \"%s\" (1 to 6 hex digits)\n", argv[i]);
      return 1;
    }
    words.push_back(w);
  }
  diswords(static_cast<std::uint16_t>(start), words);
  return 0;
}

}  // namespace

}  // namespace kel2
