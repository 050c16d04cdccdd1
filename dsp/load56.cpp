// The image loader of KELTEST, KELFLASH and STARTREC: the P words of a load
// file into the DSP program image, with progress lines on standard error.
#include <string>

#include "board/dosfile.h"
#include "board/platform.h"
#include "dsp/lodfile.h"

namespace kel2 {

DspImage DSPBUF;

namespace {

void note_dropped(const LodScanner& sc, const LodRecord& r, unsigned long dropped) {
  if (dropped == 0) return;
  std::string what = std::to_string(dropped) + (dropped == 1 ? " word" : " words") + " beyond P:1fff dropped";
  sc.note(r, what.c_str());
}

}  // namespace

void load56_records(LodScanner& sc, DspImage& image) {
  LodRecord r;
  while (sc.next_record(r)) {
    bool p = r.space_upper() == 'P';
    unsigned long stored = 0;
    unsigned long dropped = 0;
    if (r.kind == sData) {
      std::uint32_t index = r.address;
      for (std::uint32_t w; sc.next_word(w); ++index) {
        if (!p) continue;
        if (index < image.size()) {
          image[index] = w;
          ++stored;
        } else {
          ++dropped;
        }
      }
      con_eprintf("\tblk %c:%04lx l=%lx\n", r.space, static_cast<unsigned long>(r.address), stored);
    } else if (p) {
      con_eprintf("\tfill %06lx %c:%04lx l=%x\n", static_cast<unsigned long>(r.value), r.space,
                  static_cast<unsigned long>(r.address), static_cast<unsigned>(r.count));
      for (std::uint32_t i = 0; i < r.count; ++i) {
        std::uint32_t index = r.address + i;
        if (index < image.size()) image[index] = r.value;
        else ++dropped;
      }
    }
    note_dropped(sc, r, dropped);
  }
}

int load56(std::string_view name, DspImage& image, LoadOk ok) {
  std::string n(name);
  FilePtr f = dos_fopen(n, "rt");
  if (!f) return 1;
  con_printf("Loading DSP file %s...", n.c_str());
  image.fill(0xFFFFFFFFu);
  con_eprintf("\n");
  LodScanner sc(f.get(), n);
  load56_records(sc, image);
  // A file that opens but cannot be read (a directory, an I/O error) is not
  // a complete load.
  if (std::ferror(f.get())) {
    con_eprintf("Cannot read %s\n", n.c_str());
    return 1;
  }
  f.reset();
  if (ok == LoadOk::print) con_printf("Ok\n");
  return 0;
}

}  // namespace kel2
