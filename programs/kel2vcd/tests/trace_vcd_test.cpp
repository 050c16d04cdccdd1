/*
 * Runs short traces through read_trace and trace_to_vcd and checks the text of the dump. One test
 * compares a whole dump, which fixes the order of the declarations, the identifiers and the
 * changes. The other looks for single lines of the split form, where vectors and events must be
 * gone.
 */
#include "programs/kel2vcd/trace_vcd.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kel2 {
namespace {

std::string convert(const char* trace, bool split = false) {
  std::vector<TraceOp> ops;
  TraceError err;
  // EXPECT is used because an ASSERT cannot return from a function that has a result.
  EXPECT_TRUE(read_trace(trace, ops, err)) << err.what;
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  VcdOptions opt;
  opt.split_vectors = split;
  EXPECT_TRUE(trace_to_vcd(ops, f, opt));
  // Closing comes before the copy: open_memstream brings buf and len up to date only on a flush or
  // a close.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST(TraceVcd, LinesPortsWindowInterruptsAndKeys) {
  // Port 0x160 gives two signals, the wire T_RESET when written and the byte FPGA_INIT when read.
  // The delay at 15 writes nothing by itself, but the one at the end moves the last time stamp:
  // 100020 + 2 * 1000 = 102020.
  EXPECT_EQ(convert("0.000010 out 0x160 0x01\n"
                    "0.000011 in 0x160 0x01\n"
                    "0.000012 out 0x178 0x5a\n"
                    "0.000013 in 0x178 0x80\n"
                    "0.000014 cli\n"
                    "0.000015 delay_us 100000\n"
                    "0.100015 out 0x160 0x00\n"
                    "0.100016 sti\n"
                    "0.100017 wr cc00:0306 0x55\n"
                    "0.100018 outw 0x170 0x0008\n"
                    "0.100019 getch 0x6f\n"
                    "0.100020 delay_ms 2\n"),
            "$timescale 1 us $end\n"
            "$scope module kel2 $end\n"
            "$var wire 1 ! T_RESET $end\n"
            "$var wire 1 \" IF $end\n"
            "$var wire 8 # FPGA_INIT [7:0] $end\n"
            "$var wire 1 $ FPGA_INIT_wr $end\n"
            "$var wire 16 % IDE_DATA [15:0] $end\n"
            "$var wire 1 & IDE_DATA_wr $end\n"
            "$var wire 8 ' FPGA_DATA [7:0] $end\n"
            "$var wire 1 ( FPGA_DATA_wr $end\n"
            "$var wire 20 ) QRAM_ADDR [19:0] $end\n"
            "$var wire 8 * QRAM_DATA [7:0] $end\n"
            "$var wire 1 + QRAM_wr $end\n"
            "$var event 1 , KEY $end\n"
            "$var wire 8 - KEY_CODE [7:0] $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#10\n1!\n"
            "#11\nb1 #\n0$\n"
            "#12\nb1011010 '\n1(\n"
            "#13\nb10000000 '\n0(\n"
            "#14\n0\"\n"
            "#100015\n0!\n"
            "#100016\n1\"\n"
            "#100017\nb11001100001100000110 )\nb1010101 *\n1+\n"
            "#100018\nb1000 %\n1&\n"
            "#100019\n1,\nb1101111 -\n"
            "#102020\n");
}

// Identifiers follow the order of declaration: DSP_RUN takes !, the eight bits of HOST_ISR take "
// to ), its direction wire takes *, and so KEY is +.
TEST(TraceVcd, SplitForSingleBitViewers) {
  std::string v = convert("0.000001 out 0x165 0x01\n0.000002 in 0x342 0x03\n0.000003 getch 0x01\n", true);
  EXPECT_NE(v.find("$var wire 1 ! DSP_RUN $end\n"), std::string::npos) << v;
  EXPECT_NE(v.find("$var wire 1 \" HOST_ISR.0 $end\n"), std::string::npos) << v;
  EXPECT_NE(v.find("$var wire 1 ) HOST_ISR.7 $end\n"), std::string::npos) << v;
  EXPECT_NE(v.find("$var wire 1 + KEY $end\n"), std::string::npos) << v;
  EXPECT_EQ(v.find("event"), std::string::npos) << v;
  // A line starting with b would be a vector value, which the split form must not contain.
  EXPECT_EQ(v.find("\nb"), std::string::npos) << v;
  EXPECT_NE(v.find("#3\n1+\n"), std::string::npos) << v;
  EXPECT_NE(v.find("#4\n0+\n"), std::string::npos) << v;  // the key pulse falls after 1 us
}

}  // namespace
}  // namespace kel2
