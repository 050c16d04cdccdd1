// KELINIT.  The window is kept as a linear address (this is the 32-bit
// program); the file name given on the command line is kept whole, so a
// long host path can never overrun a fixed buffer.
#include "programs/kelinit/kelinit.h"

#include <cstdint>
#include <string>

#include "board/board.h"
#include "board/option_arg.h"
#include "board/selftest.h"
#include "dsp/hostport.h"
#include "fpga/fpga.h"
#include "fpga/fpgabits.h"

namespace kel2::kelinit {

namespace {

// Program state, as the program has always kept it.
int resetP = 0;
int resetX = 0;
int resetT = 0;
std::string fn = "kel2x.bit";
std::uint32_t QRAM = 0;
const std::string dline(67, '-');

// Options are examined from the last argument to the first, so the leftmost
// of two conflicting ones wins; the letters are case-sensitive.  A host path
// beginning with '/' is a file name (board/option_arg.h).
void scan_options(int argc, char** argv) {
  const char* file = nullptr;
  for (int i = argc - 1; i >= 1; --i) {
    const char* a = argv[i];
    if (!is_option_arg(a)) {
      file = a;
      continue;
    }
    if (a[1] == 'p') {
      ispause = a[2] != '-';
    } else if (a[1] == 'r') {
      switch (a[2]) {
        case 'p': resetP = a[3] != '-'; break;
        case 'f': resetX = a[3] != '-'; break;
        case 't': resetT = a[3] != '-'; break;
        case '-': resetT = 0; break;
        default: resetT = 1; break;  // -r alone or with anything else: the table
      }
    }
  }
  if (resetX && file) fn = file;
}

// One configuration from file or table, retried once after "Oops...".
template <class Configure>
int with_retry(Configure configure) {
  int err = configure();
  if (err) {
    con_printf("Oops...");
    err = configure();
  }
  return err;
}

}  // namespace

int kelinit_main(int argc, char** argv) {
  resetP = resetX = resetT = 0;
  ispause = 0;
  fn = "kel2x.bit";
  QRAM = 0;
  HostPort = kKelinitHostPort;
  ProgramDelay = DelayUnit::us;
  int retcode = 0;
  int err = 0;
  int terr = 0;
  bool fpga_failed = false;

  con_printf("%s\nKEL2 init [Feb  4 1997 18:37:42]\n", dline.c_str());
  fillINV();
  scan_options(argc, argv);

  if (KEL2present(&QRAM) == 0) {
    con_printf("KEL2 not found\n");
    retcode = 1;
  } else {
    resetall();
    int ierr = port_in(FPGA_INIT) & 1;
    int done = port_in(FPGA_DONE) & 1;
    int mode = port_in(FPGA_MODELINE) & 1;
    con_printf("FPGA mode=%d err=%d done=%d - ", mode, ierr, done);
    con_printf((port_in(FPGA_DONE) & 1) ? "FPGA already configured\n" : "FPGA not configured\n");

    if (resetP) {
      fpgamodePROM();
      err = fpgaconfPROM();
    } else if (resetX) {
      fpgamodePC();
      err = with_retry([] { return fpgaconfPC(fn.c_str()); });
    } else if (resetT) {
      fpgamodePC();
      err = with_retry([] { return fpgaconfTAB(); });
    }
    if (err == 0) {
      delay_us(50000);
      if (fpgaloopback() != 0) err = 1;
    }
    if (err) {
      con_printf("error in FPGA config\n");
      retcode = 1;
      fpga_failed = true;
    } else {
      fpgamodePC();
      std::uint8_t v2 = port_in(FPGA_STATUS);
      std::uint8_t v1 = port_in(FPGA_DATA);
      con_printf("FPGA version is %02x:%02x\n", v1, v2);

      con_printf(memtest(QRAM) ? " Error\n" : " OK\n");
      terr = C012test();
      if (terr) {
        con_printf(" - Error %d in C012 test\n", terr);
      } else {
        con_printf(" - C012 test ok");
        con_printf(T_test() ? " - Error in T425 test\n" : " - T425 test ok\n");
      }
      err = dspstart();
    }
  }

  con_printf("%s\n", dline.c_str());
  if (terr) port_out(T_RESET, 1);
  if (fpga_failed || err) port_out(DSP_RUN, 0);
  port_out(FPGA_DATA, 0);
  return retcode;
}

}  // namespace kel2::kelinit
