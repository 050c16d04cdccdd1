// The P records of a load file, read with the shared reader and
// disassembled one after the other with one record of look-ahead (for the
// extension word of an instruction at a record's end).
#include <cstdio>
#include <string>
#include <utility>

#include "board/dosfile.h"
#include "board/platform.h"
#include "dsp/lodfile.h"
#include "programs/dis56/dis56cmd.h"

namespace kel2 {

namespace {

// The next P record with at least one word; false at the end of the file.
bool next_p_record(LodScanner& sc, P56Record& rec) {
  LodRecord r;
  while (sc.next_record(r)) {
    rec.words.clear();
    if (r.kind == sData) {
      for (std::uint32_t w; sc.next_word(w);) rec.words.push_back(w);
    } else {
      rec.words.assign(r.count, r.value);
    }
    if (r.space_upper() != 'P' || rec.words.empty()) continue;
    rec.address = static_cast<std::uint16_t>(r.address);
    return true;
  }
  return false;
}

}  // namespace

void dislod_records(LodScanner& sc) {
  Dis56Writer out(con_out());
  P56Record cur, next;
  bool have = false;
  // The lines so far go to the stream before the reader may write a note.
  while ((out.flush(), next_p_record(sc, next))) {
    if (have) {
      bool continues = next.address == static_cast<std::uint16_t>(cur.address + cur.words.size());
      disrecord(cur, continues ? std::optional<std::uint32_t>(next.words.front()) : std::nullopt, out);
    }
    std::swap(cur, next);
    have = true;
  }
  if (have) disrecord(cur, std::nullopt, out);
}

int dislod(std::string_view name) {
  std::string full(name);
  if (dos_split(full).ext.empty()) full += ".lod";
  FilePtr f = dos_fopen(full, "rt");
  if (!f) {
    con_eprintf("dis56: cannot open %s\n", full.c_str());
    return 1;
  }
  LodScanner sc(f.get(), full);
  dislod_records(sc);
  if (std::ferror(f.get())) {
    con_eprintf("dis56: cannot read %s\n", full.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kel2
