/*
 * Arms a capture run in a fixed order: the board, argument, buffer, DSP file and link adapter
 * checks come first, then the reset, the clearing of the control window, the transputer boot, the
 * DSP boot and the start writes. A failed step prints its message and returns 1 at once, so the
 * start writes are reached only after both boots have succeeded.
 */
#include "programs/startrec/startrec.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "board/board.h"
#include "dsp/hostport.h"
#include "dsp/lodfile.h"
#include "programs/linkboot/netboot.h"
#include "programs/startrec/startrec_board.h"

namespace kel2::startrec {

namespace {

// The room STARTREC takes for its DSP image, as the program on the card
// allocates DSPBUF; held for the run.
std::unique_ptr<std::uint8_t[]> dspbuf_room;

bool allocate_dspbuf() {
  dspbuf_room.reset(new (std::nothrow) std::uint8_t[kDspbufBytes]);
  return dspbuf_room != nullptr;
}

std::string lod_path(std::string_view arg) {
  DosName n = dos_split(arg);
  if (n.ext.empty()) n.ext = ".lod";
  return n.str();
}

}  // namespace

bool dsp_file_boots(const std::string& path) {
  FilePtr f = dos_fopen(path, "rt");
  if (!f) return true;  // the boot says so
  LodRecord r, far;
  std::uint64_t p_words = 0, far_first = 0;
  bool beyond = false;
  {
    // The shared reader's notes on skipped records come with the boot.
    const QuietConsoleErrors quiet;
    LodScanner sc(f.get(), path);
    while (!beyond && sc.next_record(r)) {
      if (r.space_upper() != 'P') continue;
      // A data record's length has to be counted from its words by the scanner; other kinds carry
      // it in r.count.
      const std::uint64_t n = r.kind == sData ? sc.count_words() : r.count;
      p_words += n;
      // A 32-word record at P:01f0 ends at 0x210, past 0x200, so far_first becomes 0x200; with 16
      // words it ends exactly at 0x200 and passes. The 64-bit n keeps the sum from wrapping.
      if (n > 0 && r.address + n > kBootstrapWords) {
        beyond = true;
        far = r;
        far_first = std::max<std::uint64_t>(r.address, kBootstrapWords);
      }
    }
  }
  if (std::ferror(f.get())) return true;  // the boot says so
  if (beyond) {
    con_eprintf(
        "%s line %u (_%s %c:%04lx): P:%04lx and up lie beyond P:%04x, the last word the host bootstrap "
        "loads\n",
        path.c_str(), far.line, far.keyword(), far.space, static_cast<unsigned long>(far.address),
        static_cast<unsigned long>(far_first), static_cast<unsigned>(kBootstrapWords - 1));
    return false;
  }
  if (p_words == 0) {
    con_eprintf("%s: no P words, nothing for the DSP to run\n", path.c_str());
    return false;
  }
  return true;
}

bool (*dspbuf_alloc)() = allocate_dspbuf;

int startrec_main(int argc, char** argv) {
  HostPort = kStartrecHostPort;
  if (!KEL2present()) {
    con_printf("KEL2 not found\n");
    return 1;
  }
  if (argc < 3) {
    con_eprintf("Use: %s <t-file> <dsp-file>\n", argv[0]);
    return 1;
  }
  if (!dspbuf_alloc()) {
    con_eprintf("Out of memory\n");
    return 1;
  }
  if (!dsp_file_boots(lod_path(argv[2]))) {
    con_eprintf("DSP boot failed\n");
    return 1;
  }
  // Without an adapter the boot bytes would go nowhere and the run would
  // seem armed; the board is not touched before it answers.
  const std::uint8_t in_status = port_in(LINK_IN_STATUS), out_status = port_in(LINK_OUT_STATUS);
  if (!c012_status_valid(in_status) || !c012_status_valid(out_status)) {
    con_eprintf("No link adapter answers at port 0x%03x (status %02x %02x)\n", LINK_IN_DATA, in_status,
                out_status);
    return 1;
  }
  resetall();
  // Covers offsets 0x000 to 0x1FF; the status and run control bytes follow. Clearing them before
  // the boots keeps values of an earlier run from reaching the new code.
  for (unsigned off = 0; off < kCodeStatus; ++off) win_write(kCaptureWindow + off, 0);
  win_write(kCaptureWindow + kCodeStatus, 0);
  win_write(kCaptureWindow + kRunControl, 0);

  std::string btl;
  bool fits = btl_path(argv[1], btl);
  if (!fits) con_eprintf("%s", boot_error_text(1, btl, 0).c_str());
  // A path that does not fit has printed its own message, and the short circuit then skips
  // net_boot.
  if (!fits || !net_boot(btl, LINK_IN_DATA, BootReport::report)) {
    con_eprintf("T5 boot failed\n");
    return 1;
  }
  if (bootDSP(lod_path(argv[2]), BootForm::startrec) != 0) {
    con_eprintf("DSP boot failed\n");
    return 1;
  }
  // Run control was cleared before the boots and is set only here, once both processors have their
  // code.
  win_write(kCaptureWindow + kRunControl, 1);
  port_out(BOARD_CTL2, 1);
  port_out(FPGA_DATA, 0xA0);
  return 0;
}

}  // namespace kel2::startrec
