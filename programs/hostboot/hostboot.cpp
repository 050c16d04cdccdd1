// HOSTBOOT's main sequence.
#include <new>

#include "board/board.h"
#include "programs/hostboot/hostboot.h"

namespace kel2::hostboot {

std::unique_ptr<RecordBuffer> DSPBUF;
std::string filen;
int runP = 0;
int HasP = 0;
std::uint16_t AdrP = 0;

namespace {

// Indexed by loadDSP's result minus 1: a result of 4 picks "Cksum  not received".
constexpr const char* kLoadError[] = {
    "Start  not transmitted\n", "Length not transmitted\n", "Value  not transmitted\n",
    "Cksum  not received\n",    "Bad checksum\n",
};

// Command bits sit above the 16-bit address, so a start at 0x0100 is sent as 0x040100.
constexpr std::uint32_t kRunWord = 0x040000;
constexpr std::uint32_t kStopWord = 0x080000;
constexpr std::uint16_t kLowestStart = 0x100;

}  // namespace

std::string lod_name(std::string_view arg) {
  DosName n = dos_split(arg);
  return n.drive + n.dir + n.base + ".lod";
}

int hostboot_main(int argc, char** argv) {
  // The nothrow form returns null on failure, which the check below needs; the braces zero the
  // buffer.
  DSPBUF.reset(new (std::nothrow) RecordBuffer{});
  if (!DSPBUF) {
    con_printf("Malloc error\n");
    return 1;
  }
  if (argc < 2) {
    con_printf("Use: HOSTBOOT filename[.lod] <-run>\n");
    return 1;
  }
  filen = lod_name(argv[1]);
  if (!dos_fopen(filen, "rb")) {
    con_printf("File not found %s\n", filen.c_str());
    return 1;
  }
  // Only the dash and the first letter count, so -r and -RUN both ask for a start.
  runP = argc > 2 && argv[2][0] == '-' && (argv[2][1] == 'r' || argv[2][1] == 'R');
  // Runs before the first port access, so a refused file leaves the DSP as it was.
  if (check_peripheral_records(filen) != 0) return 1;

  if (!KEL2present()) {
    con_printf("KEL2 not found\n");  // the load still goes to whatever answers
  } else {
    if (bootDSP(kPreboot) != 0) {
      con_printf("Error in DSP preboot\n");
      return 1;
    }
    con_printf("DSP preboot OK - loading %s\n", filen.c_str());
  }

  if (int e = loadDSP(filen); e != 0) {
    // Must be tested before the table: 6 would wrap to index 0 and report a start word failure.
    if (e == kLoadReadError) con_printf("Cannot read %s\n", filen.c_str());
    else con_printf("%s", kLoadError[(e - 1) % 5]);
    con_printf("Load aborted, resetting DSP\n");
    port_out(DSP_RUN, 0);
    return 1;
  }
  // Clearing HasP sends the code below to the stop word, even with -run given.
  if (HasP && AdrP < kLowestStart) {
    con_printf("Address P:%04x too low, cannot run\n", AdrP);
    HasP = 0;
  }
  if (runP && HasP) {
    dspwrite(kRunWord | AdrP);
    con_printf("Load terminated, running from P:%04x\n", AdrP);
  } else {
    dspwrite(kStopWord);
    con_printf("Load terminated, not run\n");
  }
  return 0;
}

}  // namespace kel2::hostboot
