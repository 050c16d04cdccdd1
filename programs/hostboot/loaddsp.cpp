// HOSTBOOT's record-by-record load: each record of the load file goes to
// the preboot program as soon as it is read.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "board/board.h"
#include "dsp/lodfile.h"
#include "programs/hostboot/hostboot.h"

namespace kel2::hostboot {

int xmit56(char space, std::uint16_t address, std::uint16_t count) {
  std::uint32_t code;
  switch (std::toupper(static_cast<unsigned char>(space))) {
    case 'P':
    case 'X': code = 0x000000; break;
    case 'Y': code = 0x010000; break;
    default: return 0;
  }
  if (count == 0) return 0;  // the preboot program would wait for 65536 words
  if (std::toupper(static_cast<unsigned char>(space)) == 'P' && !HasP) {
    HasP = 1;
    AdrP = address;
  }
  if (dspwrite(address | code) != 0) return 1;
  if (dspwrite(count) != 0) return 2;
  std::uint32_t sum = 0;
  const std::size_t n = std::min<std::size_t>(count, DSPBUF->size());
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t w = (*DSPBUF)[i];
    sum += w;
    if (dspwrite(w) != 0) return 3;
  }
  std::int32_t reply = dspread();
  if (reply == -1) return 4;
  if ((static_cast<std::uint32_t>(reply) & 0xFFFFFF) != (sum & 0xFFFFFF)) return 5;
  return 0;
}

namespace {

// Sends DSPBUF's first n words for a part of a record.
int send_part(const LodRecord& r, std::uint32_t address, std::size_t n) {
  return xmit56(r.space, static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(n));
}

// Whether n words from `address` reach X:FFC0-FFFF (an address past FFFF
// wraps to 0, as the preboot program's address register does, so such a
// run passes through them too); the first and last of those words.
bool reaches_peripherals(std::uint32_t address, std::uint64_t n, std::uint32_t& first, std::uint32_t& last) {
  if (n == 0 || address + n - 1 < kPeripheralFirst) return false;
  first = std::max<std::uint32_t>(address, kPeripheralFirst);
  last = static_cast<std::uint32_t>(std::min<std::uint64_t>(address + n - 1, 0xFFFF));
  return true;
}

}  // namespace

int check_peripheral_records(const std::string& name) {
  FilePtr f = dos_fopen(name, "rt");
  if (!f) return 0;  // the load says so
  LodRecord r, bad;
  std::uint32_t first = 0, last = 0;
  bool found = false;
  {
    // The shared reader's notes on skipped records come with the load.
    const QuietConsoleErrors quiet;
    LodScanner sc(f.get(), name);
    while (!found && sc.next_record(r)) {
      const char space = r.space_upper();
      if (space != 'P' && space != 'X') continue;
      std::uint64_t n = r.count;
      if (r.kind == sData) n = sc.count_words();
      found = reaches_peripherals(r.address, n, first, last);
      if (found) bad = r;
    }
  }
  if (!found) return 0;
  con_printf(
      "%s line %u (_%s %c:%04lx): words %c:%04lx-%04lx would go to X:%04lx-%04lx, the DSP's on-chip "
      "peripheral registers; file not loaded\n",
      name.c_str(), bad.line, bad.keyword(), bad.space, static_cast<unsigned long>(bad.address), bad.space,
      static_cast<unsigned long>(first), static_cast<unsigned long>(last), static_cast<unsigned long>(first),
      static_cast<unsigned long>(last));
  return 1;
}

int loadDSP(const std::string& name) {
  FilePtr f = dos_fopen(name, "rt");
  if (!f) return 1;
  HasP = 0;
  RecordBuffer& buf = *DSPBUF;
  LodScanner sc(f.get(), name);
  LodRecord r;
  while (sc.next_record(r)) {
    std::uint32_t address = r.address;
    if (r.kind == sData) {
      // The words in parts of a buffer's size; a part short of it is the last.
      for (std::size_t n = buf.size(); n == buf.size();) {
        n = sc.next_words(buf);
        if (n == 0) break;
        if (int e = send_part(r, address, n)) return e;
        address += static_cast<std::uint32_t>(n);
      }
    } else {
      std::size_t remaining = r.count;
      std::fill_n(buf.begin(), std::min(remaining, buf.size()), r.value);
      while (remaining > 0) {
        std::size_t n = std::min(remaining, buf.size());
        if (int e = send_part(r, address, n)) return e;
        address += static_cast<std::uint32_t>(n);
        remaining -= n;
      }
    }
  }
  // A read error is not the end of the file: the load is incomplete.
  return std::ferror(f.get()) ? kLoadReadError : 0;
}

}  // namespace kel2::hostboot
