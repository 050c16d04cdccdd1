// The configuration logic of the simulated FPGA: takes the serial stream one
// bit per configuration clock and checks it against the part's format
// (sim/design/fpga_format.h).
//
// The state is plain values so that it lives in the board's state file; a
// configuration may be spread over many program runs' accesses.  After an
// error the logic takes no more bits (the part holds INIT/ERR low until the
// next PROGRAM pulse).
#pragma once

#include <array>
#include <cstdint>

#include "sim/design/fpga_format.h"

namespace kel2::sim {

enum class StreamStage : std::uint32_t {
  sync,         // skipping leading ones
  preamble,     // the three bits after the first 0
  length,       // the 24-bit length count
  dummy,        // 1111
  frame_start,  // start bit 0
  frame_data,
  frame_check,  // 4-bit CRC
  frame_stop,   // 111
  postamble,    // 01111111
  startup,      // length count reached, start-up clocks
  done,         // start-up complete
  error,
};

enum class StreamError : std::uint32_t {
  none,
  preamble,
  length_count,
  dummy,
  frame_start,
  frame_check,
  frame_stop,
  postamble,
  overrun,   // the board's holding register was overwritten: bits lost
  injected,  // a fault of the simulated board
};

struct StreamState {
  StreamStage stage;
  StreamError error;
  std::uint32_t bits;          // bits taken in the current stage
  std::uint32_t acc;           // value collected in the current stage
  std::uint32_t length_count;  // as read from the stream
  std::uint32_t clocks;        // clocks since the first preamble bit
  std::uint32_t frame;         // frames complete
  std::uint32_t error_clock;   // `clocks` when the error was found
  std::uint8_t crc4;
  std::uint8_t byte;                 // data bits of the current byte
  std::uint32_t data_crc32;          // over all frame data
  std::array<std::uint8_t, 8> head;  // first frame data bytes (marker, version)
};

// A fresh configuration logic (after clearing).
StreamState stream_reset();

// Takes one configuration clock with DIN = bit.
void stream_clock(StreamState& s, unsigned bit);

// Stops the logic with an error found outside the stream itself.
void stream_fail(StreamState& s, StreamError why);

const char* stream_stage_name(StreamStage s);
const char* stream_error_name(StreamError e);

}  // namespace kel2::sim
