// Every bounded wait of the programs gives up after exactly its number of
// polls: the counts are part of the behaviour.  Each case runs one routine
// against a chip that never answers and counts, on the trace, the reads of
// the port it polls.  The numbers are written out here, not taken from the
// code's constants, so a changed limit fails.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/link.h"
#include "dsp/hostport.h"
#include "fpga/fpga.h"
#include "programs/hostboot/hostboot.h"
#include "sim/sim_platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

struct PollCase {
  const char* wait;
  std::vector<std::string> options;
  std::function<void()> before;  // brings the board to where the wait starts (untraced)
  std::function<void()> call;
  const char* polled;  // the trace line's start for one poll, e.g. "in 0x342 "
  long polls;
};

long count_lines(const std::string& trace, const std::string& start) {
  long n = 0;
  for (std::size_t at = 0; at < trace.size();) {
    std::size_t end = trace.find('\n', at);
    if (trace.compare(at, start.size(), start) == 0) ++n;
    at = end == std::string::npos ? trace.size() : end + 1;
  }
  return n;
}

// The DSP out of reset, booted from flash (silent or not ready with the
// cases' faults).
void start_rom() {
  port_out(DSP_BOOTSRC, 1);
  port_out(DSP_RUN, 1);
  delay_ms(300);
}

void write_lod() { std::ofstream("p.lod") << "_DATA P 0000\n0AF080 000040\n_END 0000\n"; }

const std::vector<std::uint8_t> kOneByte = {0xFF};

std::vector<PollCase> cases() {
  using hostboot::kPreboot;
  return {
      {"dspstart: the ROM program's hello",
       {"dsp_fault=silent"},
       [] { HostPort = kKelinitHostPort; },
       [] { EXPECT_EQ(dspstart(), 1); },
       "in 0x342 ",
       1 + 1000000},  // the 0xFF check, then the polls
      {"bootDSP, KELTEST: a bootstrap word",
       {"dsp_fault=never_ready"},
       write_lod,
       [] { EXPECT_EQ(bootDSP("p.lod", BootForm::keltest), 1); },
       "in 0x342 ",
       10000},
      {"bootDSP, KELFLASH: a bootstrap word",
       {"dsp_fault=never_ready"},
       write_lod,
       [] { EXPECT_EQ(bootDSP("p.lod", BootForm::kelflash), 1); },
       "in 0x342 ",
       10000},
      {"bootDSP, STARTREC: a bootstrap word",
       {"dsp_fault=never_ready"},
       [] {
         write_lod();
         port_out(DSP_RUN, 1);  // STARTREC's reset leaves the DSP running from the host port
       },
       [] { EXPECT_EQ(bootDSP("p.lod", BootForm::startrec), 1); },
       "in 0x342 ",
       10000},
      {"dspwrite_t: the caller's count",
       {"dsp_fault=never_ready"},
       [] {
         start_rom();
         HostPort = kKeltestHostPort;
       },
       [] { EXPECT_EQ(dspwrite_t(0x123456, 1234), 1); },
       "in 0x342 ",
       1234},
      {"dspread_t: the caller's count",
       {"dsp_fault=silent"},
       [] {
         start_rom();
         HostPort = kKelflashHostPort;
       },
       [] { EXPECT_EQ(dspread_t(777), kDspTimeout); },
       "in 0x342 ",
       777},
      {"dspIsread: the caller's count",
       {"dsp_fault=silent"},
       [] {
         start_rom();
         HostPort = kKelinitHostPort;
       },
       [] { EXPECT_EQ(dspIsread(321), 1); },
       "in 0x342 ",
       321},
      {"wr1link: a link byte out",
       {"link=dead"},
       [] { wr1link(0); },  // never acknowledged
       [] { wr1link(1); },
       "in 0x153 ",
       20000},
      {"rd1link: a link byte in", {}, [] {}, [] { EXPECT_EQ(rd1link(), -1); }, "in 0x152 ", 20000},
      {"HOSTBOOT dspwrite",
       {"dsp_fault=never_ready"},
       start_rom,
       [] { EXPECT_EQ(hostboot::dspwrite(1), -1); },
       "in 0x342 ",
       10000},
      {"HOSTBOOT dspread",
       {"dsp_fault=silent"},
       start_rom,
       [] { EXPECT_EQ(hostboot::dspread(), -1); },
       "in 0x342 ",
       10000},
      {"HOSTBOOT bootDSP: a bootstrap word",
       {"dsp_fault=never_ready"},
       [] {},
       [] { EXPECT_EQ(hostboot::bootDSP(kPreboot), 1); },
       "in 0x342 ",
       10000},
      {"FPGA: INIT/ERR after the PROGRAM pulse",
       {"fpga_init=stuck_low"},
       [] {},
       [] { EXPECT_EQ(fpgaconfTAB(kOneByte), 1); },
       "in 0x160 ",
       0xFFFF},
      {"FPGA: the shifter's ready bit per byte",
       {"fpga_ready=never"},
       [] {},
       [] { EXPECT_EQ(fpgaconfTAB(kOneByte), 1); },
       "in 0x178 ",
       10000},
      {"FPGA from the PROM, KELINIT: DONE",
       {"fpga_done=never"},
       [] {},
       [] { EXPECT_EQ(fpgaconfPROM(), 1); },
       "in 0x164 ",
       10000},
      {"FPGA from the PROM, KELTEST: DONE",
       {"fpga_done=never"},
       [] {},
       [] { EXPECT_EQ(keltest::fpgaconfPROM(), 1); },
       "in 0x164 ",
       100},
  };
}

TEST(PollLimits, EveryBoundedWaitPollsExactlyItsCount) {
  for (const PollCase& c : cases()) {
    test::ScopedWorkDir wd;
    sim::ScopedTestBoard tb;
    test::set_options(tb, c.options);
    test::CapturedConsole con;
    c.before();
    long polls = 0;
    {
      test::CapturedTrace trace;
      c.call();
      polls = count_lines(trace.text(), c.polled);
    }
    EXPECT_EQ(polls, c.polls) << c.wait;
    HostPort.reset();
  }
}

}  // namespace
}  // namespace kel2
