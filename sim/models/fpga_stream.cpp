/*
 * Checks a serial configuration stream one bit at a time with a state machine. stream_reset gives
 * the starting state, each stream_clock call moves it on by one bit, and the first mismatch goes
 * through stream_fail into the error stage, where further bits are ignored. All progress is held
 * in StreamState, so the stream may pause after any bit and go on later.
 */
#include "sim/models/fpga_stream.h"

namespace kel2::sim {

namespace ff = fpga_format;

StreamState stream_reset() {
  StreamState s{};
  s.stage = StreamStage::sync;
  s.error = StreamError::none;
  return s;
}

void stream_fail(StreamState& s, StreamError why) {
  // Keeps the first error and its clock; a later failure does not overwrite them.
  if (s.stage == StreamStage::error) return;
  s.stage = StreamStage::error;
  s.error = why;
  s.error_clock = s.clocks;
}

namespace {

// Moves to the next stage, clearing the per-stage collectors.
void next(StreamState& s, StreamStage stage) {
  // The frame number, crc4 and the byte being built are left alone, since they must outlast a
  // change of stage or are refilled anyway.
  s.stage = stage;
  s.bits = 0;
  s.acc = 0;
}

// Collects `n` bits; true when the stage's value is complete.
bool collect(StreamState& s, unsigned bit, unsigned n) {
  // The first bit received ends up highest: 0, 1, 0 gives 2. It needs bits and acc at zero on
  // entry, which next() provides.
  s.acc = (s.acc << 1) | bit;
  return ++s.bits == n;
}

}  // namespace

void stream_clock(StreamState& s, unsigned bit) {
  bit &= 1u;
  switch (s.stage) {
    case StreamStage::done:
    case StreamStage::error: return;
    case StreamStage::sync:
      // Leading ones are skipped uncounted, however many there are. The first 0 already belongs to
      // the preamble, hence clocks starts at 1.
      if (bit) return;
      next(s, StreamStage::preamble);
      s.clocks = 1;
      return;
    default: break;
  }
  ++s.clocks;
  switch (s.stage) {
    case StreamStage::preamble:
      if (collect(s, bit, 3)) {
        // The preamble's first 0 was used up in sync, so only its low three bits are compared: for
        // 0010 that is 010.
        if (s.acc != (ff::kPreamble & 0x7u)) return stream_fail(s, StreamError::preamble);
        next(s, StreamStage::length);
      }
      return;
    case StreamStage::length:
      if (collect(s, bit, ff::kLengthBits)) {
        s.length_count = s.acc;
        // The length count is only checked, not used to find the end; the fixed stage lengths and
        // the frame total decide that.
        if (s.length_count != ff::kLengthCount) return stream_fail(s, StreamError::length_count);
        next(s, StreamStage::dummy);
      }
      return;
    case StreamStage::dummy:
      if (collect(s, bit, 4)) {
        if (s.acc != ff::kDummy) return stream_fail(s, StreamError::dummy);
        next(s, StreamStage::frame_start);
      }
      return;
    case StreamStage::frame_start:
      if (bit) return stream_fail(s, StreamError::frame_start);
      next(s, StreamStage::frame_data);
      // Cleared after the start bit, so the frame check covers the data bits alone.
      s.crc4 = 0;
      return;
    case StreamStage::frame_data: {
      s.crc4 = ff::crc4_step(s.crc4, bit);
      s.byte = static_cast<std::uint8_t>((s.byte << 1) | bit);
      ++s.bits;
      if (s.bits % 8 == 0) {
        // Numbers the data bytes across all frames. bits is already incremented, hence the minus
        // 1: bit 8 of frame 0 completes byte 0. Bytes past the end of head go into the CRC only.
        std::uint32_t index = s.frame * ff::kFrameDataBytes + (s.bits / 8 - 1);
        if (index < s.head.size()) s.head[index] = s.byte;
        s.data_crc32 = ff::crc32_byte(s.data_crc32, s.byte);
      }
      if (s.bits == ff::kFrameDataBits) next(s, StreamStage::frame_check);
      return;
    }
    case StreamStage::frame_check:
      if (collect(s, bit, 4)) {
        if (s.acc != s.crc4) return stream_fail(s, StreamError::frame_check);
        next(s, StreamStage::frame_stop);
      }
      return;
    case StreamStage::frame_stop:
      if (collect(s, bit, 3)) {
        if (s.acc != ff::kFrameStop) return stream_fail(s, StreamError::frame_stop);
        // Counted only once the stop bits are right, so during a frame's data this is still that
        // frame's index from 0.
        ++s.frame;
        next(s, s.frame == ff::kFrames ? StreamStage::postamble : StreamStage::frame_start);
      }
      return;
    case StreamStage::postamble:
      if (collect(s, bit, 8)) {
        if (s.acc != ff::kPostamble) return stream_fail(s, StreamError::postamble);
        next(s, StreamStage::startup);
      }
      return;
    case StreamStage::startup:
      // Here bits counts clocks, and the value on the data line does not matter.
      if (++s.bits == ff::kStartupClocks) next(s, StreamStage::done);
      return;
    default: return;
  }
}

const char* stream_stage_name(StreamStage s) {
  switch (s) {
    case StreamStage::sync: return "waiting for the preamble";
    case StreamStage::preamble: return "in the preamble";
    case StreamStage::length: return "in the length count";
    case StreamStage::dummy: return "in the dummy bits";
    case StreamStage::frame_start:
    case StreamStage::frame_data:
    case StreamStage::frame_check:
    case StreamStage::frame_stop: return "in the frames";
    case StreamStage::postamble: return "in the postamble";
    case StreamStage::startup: return "length count reached, in start-up";
    case StreamStage::done: return "start-up complete";
    case StreamStage::error: return "stopped by an error";
  }
  // Reached only by a value outside the enumeration, which a stored state could hold.
  return "?";
}

const char* stream_error_name(StreamError e) {
  switch (e) {
    case StreamError::none: return "none";
    case StreamError::preamble: return "no preamble 0010 after the leading ones";
    case StreamError::length_count: return "length count not that of this part";
    case StreamError::dummy: return "dummy bits after the length count not 1111";
    case StreamError::frame_start: return "frame start bit not 0";
    case StreamError::frame_check: return "frame check (CRC) wrong";
    case StreamError::frame_stop: return "frame stop bits not 111";
    case StreamError::postamble: return "postamble not 01111111";
    case StreamError::overrun: return "configuration byte written while another waited (overrun)";
    case StreamError::injected: return "INIT/ERR dropped by an injected fault";
  }
  return "?";
}

}  // namespace kel2::sim
