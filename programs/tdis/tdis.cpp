/*
 * Reads a whole file into memory, builds its listing in one string and writes that string out at
 * the end. tdis_main parses the arguments and chooses by file name between list_btl, which walks
 * length-prefixed stages and hands each to list_code, and list_code on the whole file. Both append
 * to the caller's string without clearing it, so headers and listings build up in order.
 */
#include "programs/tdis/tdis.h"

#include <strings.h>
#include <array>
#include <cstdio>
#include <cstring>

#include "board/dosfile.h"
#include "board/platform.h"
#include "programs/lurk/tdisasm.h"

namespace kel2::tdis {

void list_code(const std::uint8_t* bytes, std::size_t size, std::uint32_t at, std::uint32_t max_lines,
               std::string& out) {
  ListState st;
  const std::uint32_t start = at;
  // The unsigned difference lets a listing run past the top of the address space: with start
  // 0xFFFFFFF0, address 0 is offset 16. Beyond the last byte the answer is -1, which no byte value
  // can be.
  const Fetch fetch = [&](std::uint32_t a) { return a - start < size ? static_cast<int>(bytes[a - start]) : -1; };
  for (std::uint32_t n = 0; at - start < size && (max_lines == 0 || n < max_lines); ++n) {
    std::uint32_t here = at;
    Decoded d = decode(at, fetch);
    format_line(here, d, at, st, out);
    if (at == here) break;  // nothing taken: the end
  }
}

void list_btl(const std::vector<std::uint8_t>& file, std::uint32_t at, std::uint32_t max_lines, std::string& out) {
  std::size_t p = 0;
  for (int stage = 1; p < file.size(); ++stage) {
    std::size_t n = file[p];
    if (n < 2) break;
    // p is below file.size() here, so the subtraction cannot wrap. A length byte of 10 with 4
    // bytes after it gives 4.
    std::size_t have = std::min(n, file.size() - p - 1);
    char head[160];
    std::snprintf(head, sizeof head, "%sstage %d: %zu bytes at file offset 0x%zx%s\n", stage > 1 ? "\n" : "",
                  stage, have, p + 1, have < n ? " (cut short by the end of the file)" : "");
    out += head;
    list_code(file.data() + p + 1, have, at, max_lines, out);
    // Steps by the declared length, not by have, so a stage cut short puts p past the end and
    // stops the loop.
    p += 1 + n;
  }
}

namespace {

const char kUsage[] = "usage: tdis FILE [-a ADDR] [-n LINES] [-w2]\n";

bool parse_number(const char* s, int base, std::uint32_t& v) {
  if (!*s) return false;
  char* end = nullptr;
  unsigned long long x = std::strtoull(s, &end, base);
  // strtoull itself takes a sign or leading space, so the first character is checked as well. A
  // value too big for it comes back as the maximum and fails the 32-bit limit.
  if (*end || x > 0xFFFFFFFFull || *s == '-' || *s == '+' || *s == ' ') return false;
  v = static_cast<std::uint32_t>(x);
  return true;
}

}  // namespace

int tdis_main(int argc, char** argv) {
  const char* name = nullptr;
  std::uint32_t at = 0x80000070u, lines = 0;
  bool at_given = false, w2 = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // An -a or -n that is the last argument fails this test and ends in the usage branch below.
    if ((std::strcmp(a, "-a") == 0 || std::strcmp(a, "-n") == 0) && i + 1 < argc) {
      std::uint32_t v = 0;
      if (!parse_number(argv[i + 1], a[1] == 'a' ? 16 : 10, v)) {
        con_eprintf("tdis: bad %s value \"%s\"\n%s", a, argv[i + 1], kUsage);
        return 1;
      }
      if (a[1] == 'a') at = v, at_given = true;
      else lines = v;
      ++i;
    } else if (std::strcmp(a, "-w2") == 0) {
      w2 = true;
    } else if (a[0] == '-' || name) {
      con_eprintf("%s", kUsage);
      return 1;
    } else {
      name = a;
    }
  }
  if (!name) {
    con_eprintf("%s", kUsage);
    return 1;
  }
  // Done after the loop so that -a wins whether it stands before or after -w2.
  if (w2 && !at_given) at = 0x8048;
  FilePtr f = dos_fopen(name, "rb");
  if (!f) {
    con_eprintf("tdis: cannot open %s\n", name);
    return 1;
  }
  std::vector<std::uint8_t> data;
  std::array<std::uint8_t, 65536> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0;)
    data.insert(data.end(), buf.begin(), buf.begin() + static_cast<long>(n));
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(f.get())) {
    con_eprintf("tdis: cannot read %s\n", name);
    return 1;
  }
  std::string out;
  std::size_t len = std::strlen(name);
  if (len >= 4 && strcasecmp(name + len - 4, ".btl") == 0) list_btl(data, at, lines, out);
  else list_code(data.data(), data.size(), at, lines, out);
  std::fwrite(out.data(), 1, out.size(), con_out());
  return 0;
}

}  // namespace kel2::tdis
