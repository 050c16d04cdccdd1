// KELTEST's main: options, start-up checks, the test cycles and the end.
#include "programs/keltest/keltest.h"

#include "board/board.h"
#include "board/console.h"
#include "board/option_arg.h"
#include "board/selftest.h"
#include "dsp/dspview.h"
#include "dsp/hostport.h"
#include "fpga/fpga.h"
#include "once/keltest_once.h"
#include "programs/keltest/dsptest.h"
#include "programs/keltest/fpgacheck.h"
#include "programs/keltest/idetest.h"

namespace kel2::keltest {

// Command-line switches. They are globals that outlive a run, so set_defaults must reset them
// before each scan when keltest_main is called more than once in a process.
int tstboot, tstperi, tst401, tstonce, tstide, lnkLoop, mon56, resetX, resetP, Cloop, tally;

namespace {

int testalot = 0;

// Failures and runs of one test, for -s.
struct Count {
  int failed = 0, run = 0;
  // Counts one run; returns the result unchanged.
  int operator()(int result) {
    // Passing the result through lets a call be counted inside the condition that tests it.
    ++run;
    if (result) ++failed;
    return result;
  }
};

struct Tally {
  Count memory, c012, ide, test1, test2, test3, test4, once, capture;
  int cycles = 0;
  bool any_failed() const {
    return memory.failed || c012.failed || ide.failed || test1.failed || test2.failed || test3.failed ||
           test4.failed || once.failed || capture.failed;
  }
};
Tally counts;

void set_defaults() {
  tstboot = 1;
  tstperi = 1;
  tst401 = 0;
  tstonce = 0;
  tstide = 0;
  iscapt = 0;
  ispause = 0;
  OnCEonerr = 1;
  lnkLoop = 0;
  mon56 = 0;
  resetX = 0;
  resetP = 0;
  Cloop = 0;
  testalot = 0;
  tally = 0;
  // Clears the tally together with the switches, so -s reports only the current run.
  counts = {};
}

// Last to first: the leftmost of two conflicting options decides.  Letters
// not in the table and arguments that are not options are ignored.
void scan_options(int argc, char** argv) {
  for (int i = argc - 1; i >= 1; --i) {
    const char* a = argv[i];
    // A lone dash is skipped here, so a[2] below is at worst the terminating zero.
    if (!is_option_arg(a) || a[1] == '\0') continue;
    // A trailing dash switches an option off: "-a" gives 1 and "-a-" gives 0.
    const int on = a[2] != '-';
    switch (a[1]) {
      case 'a': tst401 = on; break;
      case 'b': tstboot = on; break;
      case 'c': iscapt = on; break;
      case 'C':
        Cloop = on;
        // Looping cancels pausing only if -p stands to its right. With "-C -p" the scan sees -p
        // first and -C then clears it; with "-p -C" the pause is set last and stays.
        if (on) ispause = 0;
        break;
      case 'e': OnCEonerr = on; break;
      case 'i': tstide = on; break;
      case 'l': lnkLoop = on; break;
      case 'm': mon56 = on; break;
      case 'o': tstonce = on; break;
      case 'p': ispause = on; break;
      case 'r':
        // "-rp" has its own switch, so its off mark is one place further on: "-rp-" clears resetP,
        // while "-r-" clears resetX.
        if (a[2] == 'p') resetP = a[3] != '-';
        else resetX = on;
        break;
      case 's': tally = on; break;
      case 'T': testalot = on; break;
      case 'u': tstperi = on; break;
      default: break;
    }
  }
}

char bit0(std::uint16_t port) { return (port_in(port) & 1) ? '1' : '0'; }

// The register loopback of the configured FPGA: 0x178 bit 0 shows at 0x179
// bit 5, at 1 and at 0.  Both halves always run.
int loopback_error() {
  int err = 0;
  port_out(FPGA_DATA, 1);
  if (!(port_in(FPGA_STATUS) & 0x20)) err = 1;
  port_out(FPGA_DATA, 0);
  if (port_in(FPGA_STATUS) & 0x20) err = 1;
  return err;
}

void print_tally() {
  if (!tally) return;
  const Tally& t = counts;
  con_printf(
      "Tally: memory %d/%d, C012 %d/%d, IDE %d/%d, test 1 %d/%d, test 2 %d/%d, test 3 %d/%d, test 4 %d/%d, "
      "OnCE %d/%d, capture %d/%d; %d cycles\n",
      t.memory.failed, t.memory.run, t.c012.failed, t.c012.run, t.ide.failed, t.ide.run, t.test1.failed,
      t.test1.run, t.test2.failed, t.test2.run, t.test3.failed, t.test3.run, t.test4.failed, t.test4.run,
      t.once.failed, t.once.run, t.capture.failed, t.capture.run, t.cycles);
}

// A regular end: the DSP held in reset; with -s a failed test gives 2.
int regular_end() {
  print_tally();
  port_out(DSP_RUN, 0);
  // A failed console input outranks failed tests, giving 1 rather than 2. By then the tally is
  // printed and the DSP stopped.
  if (line_input_failed()) return 1;  // the console's input failed (said on standard error)
  return tally && counts.any_failed() ? 2 : 0;
}

// Runs `test` up to n times with a "*" after each pass; the first failure
// prints `error` and ends the repetitions.  True when all passed.
bool repeat(int n, int (*test)(), Count& count, const char* error) {
  for (int i = 0; i < n; ++i) {
    // Each repetition is counted separately: a failure on the third of several runs adds 1 failed
    // and 3 run.
    if (count(test())) {
      con_printf("%s", error);
      return false;
    }
    con_printf("*");
  }
  return true;
}

bool test2_all(int n) {
  for (int i = 0; i < n; ++i) {
    int r = DSPtest2a();
    if (r) {
      // Halves A and B count as one run. A failure in A is counted here and ends the test; a pass
      // in A is not counted, and B's result then stands for the pair.
      counts.test2(r);
      con_printf("Error in DSP test 2A\n");
      return false;
    }
    con_printf("*");
    r = counts.test2(DSPtest2b());
    if (r) {
      con_printf("Error in DSP test 2B\n");
      return false;
    }
    con_printf("*");
  }
  return true;
}

void one_cycle() {
  // The repeat count applies to tests 1 to 3; test 4 and the OnCE test run at most once per cycle.
  const int n = testalot ? kTestalotRuns : 1;
  ++counts.cycles;
  fpgatest();
  // fpgatest runs the DSP capture test even without -c, so this count rises in every cycle.
  counts.capture(captest_result);
  PAUSE();
  if (tstboot) {
    con_printf("TEST 1 ");
    if (repeat(n, DSPtest1, counts.test1, "\nError in DSP test 1\n")) con_printf("\nDSP test 1 OK\n");
    PAUSE();
  }
  con_printf("TEST 2 ");
  if (test2_all(n)) con_printf("\nDSP test 2 OK\n");
  if (tstperi) {
    con_printf("TEST 3 ");
    if (repeat(n, DSPtest3, counts.test3, "Error in DSP test 3\n")) con_printf("\nDSP test 3 OK\n");
  }
  if (tst401) {
    int e = counts.test4(DSPtest4());
    if (e) {
      con_printf("Error %d in DSP test 4: ", e);
      // The code is that of the first error in test 4, so the text names what went wrong first
      // even if other errors followed.
      con_printf(e == kM401BadData ? "bad data\n" : e == kM401NoAck ? "no ack\n" : "timeout\n");
    } else {
      con_printf("DSP test 4 OK\n");
    }
  }
  if (tstonce) {
    int e = counts.once(testOnCE(0));
    if (e) con_printf("Error %d in DSP OnCE test\n", e);
    else con_printf("DSP OnCE test OK\n");
  }
}

}  // namespace

int keltest_main(int argc, char** argv) {
  con_printf("KEL2 test [Feb 04 1997 21:56:09]\n");
  set_defaults();
  if (!captbuf_alloc()) return 255;  // DSPBUF is the program's static image
  fillINV();
  scan_options(argc, argv);
  HostPort = kKeltestHostPort;
  // Must follow scan_options, because -e decides whether the display is hooked in.
  dsp_debug_display = OnCEonerr ? keltest_once_display : nullptr;

  resetall();
  // Receives the address of QRAM, the window that memtest and DSPtest5 use later, so it has to
  // come before them.
  if (KEL2present(&QRAM) == 0) {
    con_printf("KEL2 not found\n");
    return 1;
  }
  con_printf("FPGA INIT/ERR = %c\n", bit0(FPGA_INIT));
  con_printf("FPGA DONE     = %c\n", bit0(FPGA_DONE));
  const char mode = bit0(FPGA_MODELINE);
  // The mode line's bit is printed on both sides of a fixed 0, so 1 shows as 101 and 0 as 000.
  con_printf("FPGA MODE     = %c0%c\n", mode, mode);
  con_printf("LOCAL MODE    = %c\n", (port_in(LOCAL_MODE) & 1) ? '0' : '1');

  const int done = port_in(FPGA_DONE) & 1;
  con_printf(done ? "FPGA already configured\n" : "FPGA not configured\n");
  if (resetX || resetP) con_printf("reconfiguring FPGA\n");
  int err = 0;
  // An FPGA that is already configured is left alone unless a reset option asks otherwise. If both
  // are given, resetP wins and the PROM is the source.
  if (!done || resetX || resetP) {
    if (resetP) {
      fpgamodePROM();
      err = keltest::fpgaconfPROM();
    } else {
      fpgamodePC();
      err = keltest::fpgaconfPC();
    }
  }
  // The loopback also checks an FPGA that was found configured; it is skipped only when
  // configuring has just failed.
  if (err == 0) err = loopback_error();
  if (err) {
    con_printf("error in FPGA config\n");
    return 1;
  }
  // Selects PC mode on every path, including after a configuration from the PROM.
  fpgamodePC();

  // Failures in the memory and C012 tests are reported and counted, but the run goes on.
  con_printf(counts.memory(memtest(QRAM)) ? "Error in memory test\n" : "Memory test OK\n");
  if (int e = counts.c012(C012test(lnkLoop != 0, true))) con_printf("Error %d in C012 test\n", e);
  else con_printf("C012 test OK\n");
  PAUSE();

  if (tstide) {
    if (counts.ide(IDEtest())) {
      con_printf("Error in IDE test\n");
      // A failed IDE test ends the run before any DSP test, yet still through regular_end, so the
      // tally is printed and -s gives exit code 2.
      return regular_end();
    }
    con_printf("IDE seems ok\n");
  }
  PAUSE();

  for (;;) {
    one_cycle();
    if (!Cloop) break;
    if (key_available()) {
      // In a loop, 'o' opens the OnCE display and then starts the next cycle without the
      // one-second delay; any other key ends the loop.
      if (read_key() == 'o') {
        testOnCE(1);
        continue;
      }
      break;
    }
    delay_ms(1000);
  }

  // The viewer has to run before regular_end, which puts the DSP into reset.
  if (mon56) DSPview();
  return regular_end();
}

}  // namespace kel2::keltest
