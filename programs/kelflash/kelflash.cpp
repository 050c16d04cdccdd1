// KELFLASH's main sequence and its dialogue with the flash loader.
#include "programs/kelflash/kelflash.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "board/board.h"
#include "board/console.h"
#include "board/option_arg.h"
#include "dsp/dspview.h"
#include "dsp/flashimage.h"
#include "dsp/hostport.h"
#include "dsp/lodfile.h"
#include "programs/kelflash/kelflash_board.h"

namespace kel2::kelflash {

std::string dataf;
int erase = 0;
int mon56 = 0;
int dryrun = 0;

namespace {

constexpr std::uint32_t kLoaderHello = 0x29F010;
constexpr std::uint32_t kFlashId = 0x002001;
constexpr std::uint32_t kErased = 0x434C00;

FarPtr QRAM;

// The -s number: decimal after "-s" with an optional sign; nothing when no
// digit follows.  Values beyond int are held at its limits.
bool segment_number(const char* text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text) return false;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  out = static_cast<int>(v);
  return true;
}

// The arguments from the last to the first: the leftmost occurrence of an
// option decides, and the leftmost argument that is not an option is the
// file.
void scan_options(int argc, char** argv, int& go, int& segment) {
  for (int i = argc - 1; i >= 1; --i) {
    const char* a = argv[i];
    if (!is_option_arg(a)) {
      dataf = a;
      continue;
    }
    const bool on = a[1] != 0 && a[2] != '-';
    switch (a[1]) {
      case 's':
      case 'S': segment_number(a + 2, segment); break;
      case 'e':
      case 'E': erase = on; break;
      case 'g':
      case 'G': go = on; break;
      case 'm':
      case 'M': mon56 = on; break;
      case 'n':
      case 'N': dryrun = on; break;
      default: break;
    }
  }
}

// The highest P address the file sets at or beyond `limit` (the end of the
// loader's image), when it sets any.
std::optional<std::uint32_t> highest_p_beyond_image(const std::string& file, std::size_t limit) {
  FilePtr f = dos_fopen(file, "rt");
  if (!f) return std::nullopt;
  std::optional<std::uint32_t> highest;
  auto note = [&](std::uint64_t a) {
    if (a >= limit && (!highest || a > *highest)) highest = static_cast<std::uint32_t>(a);
  };
  LodScanner sc(f.get(), file);
  LodRecord r;
  while (sc.next_record(r)) {
    const bool p = r.space_upper() == 'P';
    if (r.kind == sData) {
      std::uint64_t a = r.address;
      for (std::uint32_t w; sc.next_word(w); ++a)
        if (p) note(a);
    } else if (p && r.count) {
      note(std::uint64_t{r.address} + r.count - 1);
    }
  }
  return highest;
}

// The quiet first reading of the file: whether it opens and reads to its
// end, and what it sets in P memory.
enum class FileCheck { ok, not_loaded, too_big };
FileCheck check_file(const std::string& file, DspImage& image, PWordSpan& span) {
  FilePtr f = dos_fopen(file, "rt");
  if (!f) return FileCheck::not_loaded;
  image.fill(0xFFFFFFFFu);
  std::optional<std::uint32_t> far;
  {
    // The loader's notes go nowhere this time; the load after the erase
    // shows them.
    const QuietConsoleErrors quiet;
    LodScanner sc(f.get(), file);
    load56_records(sc, image);
    // Words beyond the image are dropped by the loader, so the span cannot
    // show them; a segment cannot hold them either.
    far = highest_p_beyond_image(file, image.size());
  }
  if (std::ferror(f.get())) return FileCheck::not_loaded;
  span = p_word_span(image);
  if (far) {
    span.highest = *far;
    return FileCheck::too_big;
  }
  return span.count && span.highest >= kFlashFirstCutWord ? FileCheck::too_big : FileCheck::ok;
}

// The file checked before anything is erased; false after its message.
bool file_fits(const std::string& file, PWordSpan& span, FlashSegmentImage& seg) {
  auto image = std::make_unique<DspImage>();
  switch (check_file(file, *image, span)) {
    case FileCheck::not_loaded: con_printf("File %s not loaded\n", file.c_str()); return false;
    case FileCheck::too_big:
      con_printf("%s: P:%04x does not fit a flash segment\n", file.c_str(), static_cast<unsigned>(span.highest));
      return false;
    case FileCheck::ok: break;
  }
  // An image without a P word is an erased segment: programming it would
  // take the segment's program and put nothing in its place (-e erases).
  if (span.count == 0) {
    con_printf("%s: no P words, nothing to program\n", file.c_str());
    return false;
  }
  flash_segment_image(*image, seg);
  return true;
}

// The erase answer: polled, with a millisecond's wait between looks, up to
// kEraseAnswerMs of board time.
std::uint32_t erase_answer(bool& answered) {
  const std::uint64_t start = platform().now_us();
  for (;;) {
    if (port_in(HOST_ISR) & 0x01) {
      answered = true;
      return dspread();
    }
    if (platform().now_us() - start >= std::uint64_t{kEraseAnswerMs} * 1000u) break;
    delay_ms(1);
  }
  answered = false;
  return kDspTimeout;
}

int dry_run(int segment) {
  if (erase) {
    con_printf("Segment %d would be erased\n", segment);
    return 0;
  }
  std::string file = lod_name(dataf);
  PWordSpan span;
  FlashSegmentImage seg;
  if (!file_fits(file, span, seg)) return 1;
  const unsigned crc = static_cast<unsigned>(crc32(seg));
  con_printf("P:%04x-P:%04x %u words, image crc32 %08x\n", static_cast<unsigned>(span.lowest),
             static_cast<unsigned>(span.highest), static_cast<unsigned>(span.count), crc);
  return 0;
}

// DSP held in reset, host-port boot source.
void dsp_to_reset() {
  port_out(DSP_RUN, 0);
  port_out(DSP_BOOTSRC, 0);
}

}  // namespace

std::string lod_name(const std::string& arg) {
  DosName n = dos_split(arg);
  return n.drive + n.dir + n.base + ".lod";
}

int putflash(const std::string& file, int segment) {
  if (!erase) {
    PWordSpan span;
    FlashSegmentImage seg;
    if (!file_fits(file, span, seg)) return 1;
  }
  if (bootDSP(kLoader, BootForm::kelflash) != 0) {
    con_printf("Error loading %s\n", kLoader);
    return 1;
  }
  std::uint32_t w = dspread();
  if (w != kLoaderHello) {
    con_printf("Wrong DSP code, returned %06lx\n", static_cast<unsigned long>(w));
    return 1;
  }
  w = dspread();
  if (w != kFlashId) {
    con_printf("Wrong Flash code, returned %06lx\n", static_cast<unsigned long>(w));
    return 1;
  }
  con_printf("Erasing block %d...", segment);
  dspwrite(static_cast<std::uint32_t>(static_cast<std::int16_t>(segment)) & 0xFFFFFF);
  bool answered = false;
  w = erase_answer(answered);
  if (!answered) {
    con_printf("no answer from %s\n", kLoader);
    return 1;
  }
  if (w != kErased + static_cast<std::uint32_t>(segment)) {
    con_printf("Erase returns %06lx\n", static_cast<unsigned long>(w));
    return 1;
  }
  con_printf("done %06lx\n", static_cast<unsigned long>(w));
  if (erase) return 0;
  if (load56(file, DSPBUF) != 0) {
    con_printf("File %s not loaded\n", file.c_str());
    return 1;
  }
  con_printf("Transferring %s...", file.c_str());
  // A loader that stops taking bytes ends the transfer at the first byte it
  // left: waiting out the rest one by one would take hours.
  for (std::size_t i = 0; i < kFlashSegmentBytes; ++i) {
    if (!dspwrite8(flash_image_byte(DSPBUF, i))) {
      con_printf("stopped at byte %zu of %zu\n", i, kFlashSegmentBytes);
      return 1;
    }
  }
  w = dspread();
  con_printf("result=%06lx\n", static_cast<unsigned long>(w));
  return 0;
}

int kelflash_main(int argc, char** argv) {
  HostPort = kKelflashHostPort;
  con_printf("%s", kBanner);
  mon56 = erase = dryrun = 0;
  int go = 0;
  int segment = -1;
  dataf.clear();
  scan_options(argc, argv, go, segment);
  if (segment < 0 || segment > 7) {
    con_printf("Segment must be 0-7, not %d\n", segment);
    con_printf("%s", kUsage);
    return 1;
  }
  if (dataf.empty() && !erase) {
    con_printf("%s", kUsage);
    return 1;
  }
  if (dryrun) return dry_run(segment);
  kelflash::resetall();
  if (!kelflash::KEL2present(&QRAM)) {
    con_printf("KEL2 not found\n");
    return 1;
  }
  if (!(port_in(FPGA_DONE) & 1)) {
    con_printf("FPGA not configured\n");
    return 1;
  }
  if (!erase) dataf = lod_name(dataf);
  if (putflash(dataf, segment) != 0) {
    dsp_to_reset();
    return 1;
  }
  if (go) {
    port_out(DSP_RUN, 0);
    port_out(DSP_BOOTSRC, 1);
    con_printf("Restarting DSP from Flash says ");
    port_out(DSP_RUN, 1);
    delay_ms(500);
    std::uint32_t w = dspread_t(200000);
    con_printf("%06lx\n", static_cast<unsigned long>(w));
    if (w != kRomHello) {
      dsp_to_reset();
      return 1;
    }
    if (mon56) DSPview();
    return line_input_failed() ? 1 : 0;
  }
  dsp_to_reset();
  return 0;
}

}  // namespace kel2::kelflash
