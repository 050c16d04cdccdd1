// The writer loader of TABGEN: every DATA and BLOCKDATA record, of any
// memory space, handed to a writer routine through a word buffer.

#include "board/dosfile.h"
#include "board/platform.h"
#include "dsp/lodfile.h"

namespace kel2 {

int load56_records(LodScanner& sc, std::span<std::uint32_t, kLodWriterWords> buffer, const LodWriter& writer) {
  // A record longer than the buffer goes to the writer in buffer-sized
  // parts at consecutive addresses, so no word of it is lost.
  auto hand_on = [&](std::uint32_t address, std::size_t n) {
    return writer(address, static_cast<std::uint16_t>(n), std::span<const std::uint32_t>(buffer.data(), n)) != 0;
  };
  LodRecord r;
  while (sc.next_record(r)) {
    std::uint32_t address = r.address;
    std::size_t n = 0;
    if (r.kind == sData) {
      bool any = false;
      for (std::uint32_t w; sc.next_word(w);) {
        any = true;
        buffer[n++] = w;
        if (n == buffer.size()) {
          if (!hand_on(address, n)) return 0;
          address = (address + static_cast<std::uint32_t>(n)) & 0xFFFF;
          n = 0;
        }
      }
      if ((n > 0 || !any) && !hand_on(address, n)) return 0;
    } else {
      std::size_t left = r.count;
      do {
        n = left < buffer.size() ? left : buffer.size();
        for (std::size_t i = 0; i < n; ++i) buffer[i] = r.value;
        if (!hand_on(address, n)) return 0;
        address = (address + static_cast<std::uint32_t>(n)) & 0xFFFF;
        left -= n;
      } while (left > 0);
    }
  }
  return 1;
}

int load56(std::string_view name, std::span<std::uint32_t, kLodWriterWords> buffer, const LodWriter& writer) {
  std::string n(name);
  FilePtr f = dos_fopen(n, "rt");
  if (!f) return 0;
  con_printf("Loading DSP file %s...", n.c_str());
  LodScanner sc(f.get(), n);
  if (load56_records(sc, buffer, writer) == 0) return 0;
  if (std::ferror(f.get())) {
    con_eprintf("Cannot read %s\n", n.c_str());
    return 0;
  }
  f.reset();
  con_printf("Ok\n");
  return 1;
}

}  // namespace kel2
