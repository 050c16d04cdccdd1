/*
 * Finds the boot stream in a file and feeds it byte by byte to the link adapter. net_boot sets the
 * shared globals and calls load_code, which opens the file, lets seek_stream skip the header, then
 * alternates block reads with boot_message until a short read. Failure travels through `result`,
 * where the first code of a boot stays; load_code's return value is just a count for the error
 * text. load_code never clears `result`, so a direct caller has to zero it first.
 */
#include "programs/linkboot/netboot.h"

#include <array>
#include <cstdio>
#include <new>
#include <string>

#include "board/board.h"

namespace kel2 {

int Bufsize = kBootBlock;
int Link = LINK_IN_DATA;
int result = 0;

namespace {

constexpr char kSpinner[] = "|/-\\|/-\\";

BootBuffer allocate(std::size_t size) { return BootBuffer(new (std::nothrow) std::uint8_t[size]); }
bool close_file(FilePtr& f) { return dos_fclose(f); }

// The size of an open file, or -1.
long file_size(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(f);
  // The rewind is needed because seek_stream reads the first byte straight after this call.
  if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

// Positions the file at the start of its boot stream; false when the file
// holds no stream there (empty, a header past the end, a negative count).
bool seek_stream(std::FILE* f) {
  const long size = file_size(f);
  int first = std::fgetc(f);
  if (size <= 0 || first == EOF) return false;
  if (first == 0xF0) return std::fseek(f, 0, SEEK_SET) == 0;
  // For a 12-byte file with n = 3 and m = 2, the count sits at offsets 4 to 7 and the stream
  // starts at 4 + 4 + 2 = 10.
  const long count_at = static_cast<long>(first) + 1;
  std::array<std::uint8_t, 4> m{};
  if (count_at + 4 > size || std::fseek(f, count_at, SEEK_SET) != 0 || std::fread(m.data(), 1, 4, f) != 4)
    return false;
  const auto skip =
      static_cast<std::int32_t>(m[0] | m[1] << 8 | m[2] << 16 | static_cast<std::uint32_t>(m[3]) << 24);
  // A header ending exactly at the end of the file passes here; load_code's first read then gets
  // nothing and `sent` turns that into code 2.
  if (skip < 0 || count_at + 4 + static_cast<long>(skip) > size) return false;
  return std::fseek(f, skip, SEEK_CUR) == 0;
}

}  // namespace

BootBuffer (*boot_alloc)(std::size_t size) = allocate;
bool (*boot_close)(FilePtr& file) = close_file;

int boot_message(int& count, const std::uint8_t* bytes) {
  const auto status = static_cast<std::uint16_t>(Link + 3);
  const auto data = static_cast<std::uint16_t>(Link + 1);
  // The count must not be negative on entry, as the loop stops only on exactly 0; success leaves
  // it at -1.
  while (count-- != 0) {
    long polls = 0;
    std::uint8_t st = 0;
    while (polls < kBootPolls && !((st = port_in(status)) & 1)) ++polls;
    // Bits 2-7 of a C012's status read 0; all ones is a slot where no
    // adapter answers, which would take every byte into nothing.
    if (polls == kBootPolls || (st & kStatusReserved) != 0) return 0;
    port_out(data, *bytes++);
  }
  return 1;
}

int load_code(std::string_view path, BootReport form) {
  FilePtr f = dos_fopen(path, "rb");
  if (!f) {
    result = 1;
    return 0;
  }
  BootBuffer buf = boot_alloc(static_cast<std::size_t>(Bufsize));
  if (!buf) result = 13;
  if (!seek_stream(f.get()) && result == 0) result = 2;
  int left = 0;
  bool sent = false;
  unsigned spin = 0;
  while (result == 0) {
    const std::size_t got = std::fread(buf.get(), 1, static_cast<std::size_t>(Bufsize), f.get());
    if (got > 0) {
      sent = true;
      left = static_cast<int>(got);
      if (!boot_message(left, buf.get())) {
        result = 3;
        break;
      }
      if (form == BootReport::report) con_eprintf("%c\b", kSpinner[spin++ % 8]);
    }
    // A 64000-byte stream takes two full blocks and a third read of 0 bytes, which `sent` keeps
    // from counting as an empty stream.
    if (got < static_cast<std::size_t>(Bufsize)) {
      // The end of the file completes a transfer that sent a stream.
      if (std::ferror(f.get()) || !sent) result = 2;
      break;
    }
  }
  if (!boot_close(f) && result == 0) result = 4;
  return left;
}

std::string boot_error_text(int code, std::string_view path, int count) {
  const std::string p(path);
  switch (code) {
    case 1: return "\nFailed to open boot file : " + p + "\n";
    case 2: return "\nFailed to read from boot file : " + p + "\n";
    case 3: return "\nFailed to transmit boot file : " + p + ", byte " + std::to_string(count) + "\n";
    case 4: return "\nFailed to close boot file : " + p + "\n";
    // Code 13 has no text of its own and ends up here.
    default: return "\nUnknown error in booting " + p + "\n";
  }
}

int net_boot(std::string_view path, int link, BootReport form) {
  Bufsize = kBootBlock;
  Link = link;
  result = 0;
  const bool report = form == BootReport::report;
  if (report) con_eprintf("Booting transputer network ... ");
  const int left = load_code(path, form);
  if (report) con_eprintf("\r                                   \r");
  if (result == 0) return 1;
  if (report) con_eprintf("%s", boot_error_text(result, path, left).c_str());
  return 0;
}

bool btl_path(std::string_view arg, std::string& path) {
  DosName n = dos_split(arg);
  if (n.ext.empty()) n.ext = ".btl";
  // The path is filled in even when the result is false.
  path = n.str();
  return path.size() < kDosMaxPath;
}

}  // namespace kel2
