/*
 * Models the capture code on the root transputer, driven by writes to window byte 0x201: 1 arms
 * it, 2 delivers, 0 returns it to idle. While armed, element() packs byte pairs into the
 * transputer's memory in time-stamped blocks. Delivery sends a four-byte count and then that
 * memory through the C012, a few bytes per feed_link() call, so feed_link() has to be called again
 * as the queue drains. The phase in the live state decides which of these calls have an effect,
 * and most also need the root to be running this code.
 */
#include "sim/programs/capture_code.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "board/regs.h"
#include "sim/board_state.h"
#include "sim/models/fpga.h"
#include "sim/models/link_adapter.h"
#include "sim/models/qram.h"
#include "sim/models/transputer.h"
#include "sim/options.h"
#include "sim/programs/tprograms.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {

constexpr std::uint32_t kRunControl = 0x201;
constexpr std::uint32_t kStatus = 0x200;
constexpr std::uint8_t kCaptureIntoDsp = 0xA0;
constexpr std::uint64_t kUnitNs = 64000;  // a block time unit: 64 us
// A full block takes 4 + 128 * 2 = 260 bytes.
constexpr std::uint32_t kBlockElems = 128;
constexpr std::uint32_t kFeedAhead = 8;  // bytes on their way to the C012 at once

}  // namespace

bool is_capture_boot(std::span<const std::uint8_t> code) {
  // The size is tested first, which keeps the reads that follow inside `code`.
  return code.size() == 240 && code[0] == 0x0C &&
         std::equal(kTcaptureMarker.begin(), kTcaptureMarker.end(), code.begin() + 1);
}

CaptureCode::CaptureCode(SimBoard& board) : ChipModel(board) {}

CaptureCodeState& CaptureCode::st() { return board_.state().runtools.code; }
const CaptureCodeState& CaptureCode::st() const { return board_.state().runtools.code; }

// Clears the live part only; the options outlast a power cycle.
void CaptureCode::power_on() {
  st().live = {};
  board_.state().runtools.offcard = {};
}

bool CaptureCode::root_runs_code() const {
  const auto& t = board_.state().t425;
  const auto& root = t.live.node[0];
  return t.opt.mode == T425Mode::present && !root.in_reset &&
         static_cast<TProgram>(root.program) == TProgram::capture;
}

// `from_dsp` selects the side of the shared RAM the write comes from. The copy in `l.status` lets
// later calls keep the lost bit.
void CaptureCode::set_status(std::uint8_t bits, bool from_dsp) {
  auto& l = st().live;
  l.status = bits;
  if (from_dsp) board_.qram().local_write(kStatus, bits);
  else board_.qram().board_write(kStatus, bits);
}

// Called for the run byte and for the FPGA control register alike, so either may be written first
// and the later one arms. It reads the run byte from the RAM, so that byte must be stored before
// window_written() is called.
void CaptureCode::check_arm() {
  auto& l = st().live;
  if (l.phase != CaptPhase::idle || !root_runs_code()) return;
  const auto& f = board_.state().fpga.live;
  const bool design = f.phase == FpgaPhase::done && f.kel2_design;
  if (board_.qram().board_read(kRunControl) != 1 || !design || f.control != kCaptureIntoDsp) return;
  // `stall_sent` counts from the transputer's reset and not from the arming, so it is carried over
  // the clearing.
  const std::uint32_t stall = l.stall_sent;
  l = {};
  l.stall_sent = stall;
  l.phase = CaptPhase::armed;
  l.arm_ns = board_.now_ns();
  set_status(kCaptStArmed);
}

void CaptureCode::window_written(std::uint32_t offset, std::uint8_t value) {
  if (offset != kRunControl) return;
  auto& l = st().live;
  if (value == 0) {
    const std::uint32_t stall = l.stall_sent;
    l = {};
    l.stall_sent = stall;
    return;
  }
  if (value == 1) {
    check_arm();
    return;
  }
  // A repeated 2 doesn't restart a delivery. While idle, `used` is 0, so a 2 then sends a count of
  // zero and no data.
  if (value != 2 || l.phase == CaptPhase::delivering || l.phase == CaptPhase::delivered) return;
  if (!root_runs_code() || st().opt.answer == CaptAnswer::never) return;
  l.phase = CaptPhase::delivering;
  // With `used` 10 and `short_by` 3, 7 data bytes follow a count that still says 10, so `to_send`
  // is 11. The min() stops a larger `short_by` from wrapping below zero.
  const std::uint32_t data = l.used - std::min(l.used, st().opt.short_by);
  l.to_send = 4 + data;
  l.sent = 0;
  l.next_ns = board_.now_ns() + board_.state().t425.opt.step_ns;
  set_status(static_cast<std::uint8_t>((l.status & kCaptStLost) | kCaptStDelivering));
  feed_link();
}

void CaptureCode::control_written() { check_arm(); }

std::uint8_t CaptureCode::delivery_byte(std::uint32_t i) const {
  const auto& l = st().live;
  // The count goes out low byte first: 0x0102 is sent as 02 01 00 00.
  if (i < 4) return static_cast<std::uint8_t>(l.used >> (8 * i));
  return board_.t425().mem_byte(kCaptDataAt + (i - 4));
}

void CaptureCode::feed_link() {
  auto& l = st().live;
  if (l.phase != CaptPhase::delivering) return;
  if (!root_runs_code()) return;  // reset while it delivered: the rest is gone
  auto& adapter = board_.c012();
  const std::uint64_t byte_ns = board_.state().c012.opt.byte_ns;
  const std::uint64_t now = board_.now_ns();
  while (l.sent < l.to_send && board_.state().c012.live.q_count < kFeedAhead) {
    // A byte is due no earlier than now and at least `byte_ns` after the one before: from 5000
    // with `byte_ns` 1000 they fall at 5000, 6000, 7000.
    const std::uint64_t at = std::max(l.next_ns, now);
    // `sent` hasn't moved yet, so a refused byte is offered again on the next call.
    if (!adapter.link_in(delivery_byte(l.sent), at)) break;
    l.next_ns = at + byte_ns;
    ++l.sent;
  }
  // Delivered means that the adapter has accepted every byte, while some may still be queued
  // there.
  if (l.sent == l.to_send) {
    l.phase = CaptPhase::delivered;
    set_status(static_cast<std::uint8_t>((l.status & kCaptStLost) | kCaptStDelivered));
  }
}

// False means that the code wasn't there to take the element; one dropped for lack of room still
// returns true.
bool CaptureCode::element(std::uint8_t db, std::uint8_t eb, std::uint64_t at_ns) {
  auto& l = st().live;
  if (l.phase != CaptPhase::armed || !root_runs_code()) return false;
  const std::uint32_t capacity = board_.state().t425.opt.ext_kb * 1024u;
  // `in_block` is 0 only between arming and the first stored element. A new block needs 4 bytes of
  // time and 2 for the pair, so with 4 bytes left it is refused, although a pair within a block
  // would fit.
  const bool new_block = l.in_block == 0 || l.in_block == kBlockElems;
  const std::uint32_t need = new_block ? 6 : 2;
  if (capacity - std::min(capacity, l.used) < need) {
    ++l.lost;
    // The status byte is written for the first loss only; later ones just raise the counter.
    if (!(l.status & kCaptStLost)) set_status(static_cast<std::uint8_t>(l.status | kCaptStLost), true);
    return true;  // taken, but there is no room for it
  }
  auto& t = board_.t425();
  if (new_block) {
    // Time since arming in 64 us units: 200000 ns gives 3. An element dated before the arming
    // counts as 0.
    const auto time = static_cast<std::uint32_t>((at_ns > l.arm_ns ? at_ns - l.arm_ns : 0) / kUnitNs);
    for (std::uint32_t i = 0; i < 4; ++i)
      t.set_mem_byte(kCaptDataAt + l.used + i, static_cast<std::uint8_t>(time >> (8 * i)));
    l.used += 4;
    l.in_block = 0;
    ++l.blocks;
  }
  t.set_mem_byte(kCaptDataAt + l.used, db);
  t.set_mem_byte(kCaptDataAt + l.used + 1, eb);
  l.used += 2;
  ++l.in_block;
  ++l.elements;
  return true;
}

bool CaptureCode::c012_may_take() {
  auto& s = st();
  if (s.opt.stall_at == kCaptOff) return true;
  // Each call counts one byte, so call it once per byte. With `stall_at` 3 the first two calls
  // return true, and the third and later ones false.
  return ++s.live.stall_sent < s.opt.stall_at;
}

void CaptureCode::transputer_reset() { st().live.stall_sent = 0; }

void CaptureCode::add_options(OptionTable& t) {
  t.add_enum(
      "capt_answer",
      "The capture code's answer to window byte 0x201 = 2. never: it sends nothing (FETCHREC says \"No "
      "answer from T5\").",
      [](auto& s) -> auto& { return s.runtools.code.opt.answer; }, kCaptAnswerNames, CaptAnswer::ok);
  // The off word is "0" and stores 0, so the default simply means nothing is held back.
  t.add_off_or_count(
      "capt_short", "0",
      "The capture code sends N bytes fewer than the count it gives (at least none), so FETCHREC waits "
      "until a key ends it.",
      [](auto& s) -> auto& { return s.runtools.code.opt.short_by; }, 0);
  t.add_off_or_count(
      "link_stall_at", "off",
      "Fault of the C012's output: after a transputer reset it takes N bytes and is never ready again (the "
      "N-th is never acknowledged).",
      [](auto& s) -> auto& { return s.runtools.code.opt.stall_at; }, kCaptOff);
}

void CaptureCode::status(std::string& out) const {
  const auto& s = st();
  const auto& l = s.live;
  // The last branch covers the one phase left, delivered.
  const char* phase = l.phase == CaptPhase::idle         ? "not armed"
                      : l.phase == CaptPhase::armed      ? "armed"
                      : l.phase == CaptPhase::delivering ? "delivering"
                                                         : "delivered";
  char line[320];
  std::snprintf(line, sizeof line,
                "capcode: %s (status byte %02x); %llu elements in %u blocks, %u bytes of %u KB; %llu lost; "
                "%u of %u delivery bytes sent\n",
                phase, l.status, static_cast<unsigned long long>(l.elements), l.blocks, l.used,
                board_.state().t425.opt.ext_kb, static_cast<unsigned long long>(l.lost), l.sent, l.to_send);
  out += line;
}

}  // namespace kel2::sim
