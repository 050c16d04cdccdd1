// The writer loader of TABGEN: every DATA and BLOCKDATA record, of any
// memory space, handed to a writer routine through a word buffer.
#include <string>

#include "board/dosfile.h"
#include "board/platform.h"
#include "dsp/lodfile.h"

namespace kel2 {

int load56_records(LodScanner& sc, std::span<std::uint32_t, kLodWriterWords> buffer, const LodWriter& writer) {
  LodRecord r;
  while (sc.next_record(r)) {
    std::size_t n = 0;
    unsigned long dropped = 0;
    if (r.kind == sData) {
      for (std::uint32_t w; sc.next_word(w);) {
        if (n < buffer.size()) buffer[n++] = w;
        else ++dropped;
      }
    } else {
      n = r.count < buffer.size() ? r.count : buffer.size();
      dropped = r.count - n;
      for (std::size_t i = 0; i < n; ++i) buffer[i] = r.value;
    }
    if (dropped) {
      std::string what = std::to_string(dropped) + (dropped == 1 ? " word" : " words") +
                         " beyond the 8192-word buffer dropped";
      sc.note(r, what.c_str());
    }
    if (writer(r.address, static_cast<std::uint16_t>(n), std::span<const std::uint32_t>(buffer.data(), n)) == 0)
      return 0;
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
