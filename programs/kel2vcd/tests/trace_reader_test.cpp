/*
 * Checks read_trace on text held in the tests: what it accepts, what it refuses and with which
 * message, and how it joins two runs. The accepted trace is compared operation by operation, while
 * each refused one is compared by line number and full message. No test needs a file or a board.
 */
#include "programs/kel2vcd/trace_reader.h"

#include <gtest/gtest.h>

namespace kel2 {
namespace {

// Besides the twelve operations, the text mixes in the layouts the reader must accept: a CR LF
// line end, an empty line, a tab and a double space between fields, mixed-case hex, and a last
// line without its line end.
TEST(TraceReader, ReadsEveryOperationTheTracerWrites) {
  std::vector<TraceOp> ops;
  TraceError err;
  ASSERT_TRUE(
      read_trace("0.000000 out 0x164 0x01\n"
                 "0.000001 in 0x168 0xFe\r\n"
                 "\n"
                 "1.000002\toutw 0x170 0x0008\n"
                 "1.000003 inw  0x170 0x4a41\n"
                 "12.000000 wr cc00:0306 0x55\n"
                 "12.000001 rd d000:3fff 0xaa\n"
                 "12.000002 delay_ms 100\n"
                 "12.100002 delay_us 10\n"
                 "12.100012 cli\n"
                 "12.100013 sti\n"
                 "12.100014 kbhit 1\n"
                 "12.100015 getch 0x6f",
                 ops, err))
      << err.line << ": " << err.what;
  struct Want {
    std::uint64_t t;
    TraceKind k;
    std::uint32_t where, value;
  };
  // Times are in microseconds, so 1.000002 is 1000002. Window addresses are linear: cc00:0306 is
  // 0xCC000 + 0x0306 = 0xCC306. Operations without an address or a value keep 0 there.
  const Want want[] = {
      {0, TraceKind::out, 0x164, 0x01},          {1, TraceKind::in, 0x168, 0xFE},
      {1000002, TraceKind::outw, 0x170, 0x0008}, {1000003, TraceKind::inw, 0x170, 0x4A41},
      {12000000, TraceKind::wr, 0xCC306, 0x55},  {12000001, TraceKind::rd, 0xD3FFF, 0xAA},
      {12000002, TraceKind::delay_ms, 0, 100},   {12100002, TraceKind::delay_us, 0, 10},
      {12100012, TraceKind::cli, 0, 0},          {12100013, TraceKind::sti, 0, 0},
      {12100014, TraceKind::kbhit, 0, 1},        {12100015, TraceKind::getch, 0, 0x6F},
  };
  // This must stop the test on a mismatch, because the loop below indexes want by the size of ops.
  ASSERT_EQ(ops.size(), std::size(want));
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ops[i].time_us, want[i].t);
    EXPECT_EQ(ops[i].kind, want[i].k);
    EXPECT_EQ(ops[i].where, want[i].where);
    EXPECT_EQ(ops[i].value, want[i].value);
  }
}

TEST(TraceReader, RefusesWithTheLineNumber) {
  struct Case {
    const char* text;
    std::size_t line;
    const char* what;
  };
  // Messages are compared whole, so rewording one in the reader means changing it here. Many of
  // the bad values are just past a limit: 0x10000 has five digits where a port may have four,
  // 0x100 has three where a byte may have two, and 1234567890 has ten where a delay may have nine.
  const Case cases[] = {
      {"out 0x164 0x01\n", 1, "no time at the start of the line (trace with KEL2_TRACE_TIME=1)"},
      {"0.000000 out 0x164 0x01\nin 0x168 0x00\n", 2,
       "no time at the start of the line (trace with KEL2_TRACE_TIME=1)"},
      {"hello world\n", 1, "malformed line: no time at its start"},
      {"0.00000 out 0x164 0x01\n", 1, "malformed line: no time at its start"},    // five decimals
      {"0.0000001 out 0x164 0x01\n", 1, "malformed line: no time at its start"},  // seven
      {".000001 out 0x164 0x01\n", 1, "malformed line: no time at its start"},
      {"0.000001\n", 1, "malformed line: no operation"},
      {"0.000001 jump 0x164\n", 1, "malformed line: unknown operation"},
      {"0.000001 out 0x164\n", 1, "malformed line: wrong number of fields"},
      {"0.000001 out 0x164 0x01 0x02\n", 1, "malformed line: wrong number of fields"},
      {"0.000001 out 0x10000 0x01\n", 1, "malformed line: bad port"},
      {"0.000001 out 164 0x01\n", 1, "malformed line: bad port"},
      {"0.000001 out 0x164 0x100\n", 1, "malformed line: bad byte"},
      {"0.000001 outw 0x170 0x10000\n", 1, "malformed line: bad word"},
      {"0.000001 wr cc000306 0x55\n", 1, "malformed line: bad window address"},
      {"0.000001 wr cc00:10000 0x55\n", 1, "malformed line: bad window address"},
      {"0.000001 delay_ms -1\n", 1, "malformed line: bad delay"},
      {"0.000001 delay_us 1234567890\n", 1, "malformed line: bad delay"},
      {"0.000001 kbhit 2\n", 1, "malformed line: bad key test result"},
      {"0.000001 getch 6f\n", 1, "malformed line: bad key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<TraceOp> ops;
    TraceError err;
    EXPECT_FALSE(read_trace(c.text, ops, err));
    EXPECT_EQ(err.line, c.line);
    EXPECT_EQ(err.what, c.what);
  }
}

// The third line falls from 5.000010 back to 0, so the reader adds 5000010 to it and to what
// follows: 0 becomes 5000010 and 4 becomes 5000014. The second run therefore starts at the very
// time the first one ended.
TEST(TraceReader, ARunAfterAPowerOnContinuesTheTime) {
  std::vector<TraceOp> ops;
  TraceError err;
  ASSERT_TRUE(
      read_trace("5.000000 out 0x160 0x01\n5.000010 out 0x160 0x00\n"
                 "0.000000 out 0x160 0x01\n0.000004 out 0x160 0x00\n",
                 ops, err));
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[2].time_us, 5000010u);
  EXPECT_EQ(ops[3].time_us, 5000014u);
}

}  // namespace
}  // namespace kel2
