// The reader of timed traces (KEL2_TRACE with KEL2_TRACE_TIME=1): one
// operation a line, the board time first.
//
//   0.100015 out 0x160 0x00       0.100016 in 0x160 0x01
//   1.000002 outw 0x170 0x0008    1.000003 inw 0x170 0x4a41
//   0.200000 wr cc00:0306 0x55    0.200001 rd cc00:0306 0x55
//   0.000015 delay_us 100000      0.000015 delay_ms 100
//   0.300000 cli                  0.300100 sti
//   2.000000 kbhit 0              2.000001 getch 0x6f
//
// Usage:
//   std::vector<TraceOp> ops;  TraceError err;
//   if (!read_trace(text, ops, err)) printf("%zu: %s\n", err.line, err.what.c_str());
//
// Decisions: the time is whole seconds, '.', exactly six digits
// (microseconds); numbers are 0x-prefixed hex as the tracer writes them, of
// at most the width of the field (port 0x0-0xffff, byte 0x00-0xff, word
// 0x0000-0xffff), any case; fields are separated by one or more spaces or
// tabs; a line end may be LF or CR LF; an empty line is passed over; the
// last line may lack its line end.  A time before the previous line's (the
// board was powered on again between two runs traced to one file) starts a
// new run, whose times are moved on to continue from the previous line's.
// Anything else refuses the trace with the line's number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel2 {

enum class TraceKind : std::uint8_t { out, in, outw, inw, wr, rd, delay_ms, delay_us, cli, sti, kbhit, getch };

struct TraceOp {
  std::uint64_t time_us = 0;
  TraceKind kind = TraceKind::out;
  std::uint32_t where = 0;  // port, or linear window address (segment * 16 + offset)
  std::uint32_t value = 0;  // data, delay, kbhit result, key code
};

struct TraceError {
  std::size_t line = 0;  // 1-based
  std::string what;
};

bool read_trace(std::string_view text, std::vector<TraceOp>& ops, TraceError& err);

}  // namespace kel2
