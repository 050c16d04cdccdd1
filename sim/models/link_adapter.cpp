/*
 * Models the link adapter's four registers on the board's clock, for the card's own adapter and,
 * chosen by index, the second one. A byte written to output data goes to the configured far end at
 * once, and its answer decides whether the output is ready again a byte time later or stays stuck
 * until reset or power-on. Bytes from the far end enter a ring queue through link_in() and become
 * readable one at a time. No timer runs here: readiness is found by comparing stored times with
 * the current time whenever a register or the interrupt output is evaluated.
 */
#include "sim/models/link_adapter.h"

#include <algorithm>
#include <cstdio>

#include "board/regs.h"
#include "sim/board_state.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {

LinkAdapter::LinkAdapter(SimBoard& board, int index) : ChipModel(board), index_(index) {}

LinkAdapterState& LinkAdapter::st() { return index_ ? board_.state().c012b : board_.state().c012; }
const LinkAdapterState& LinkAdapter::st() const { return index_ ? board_.state().c012b : board_.state().c012; }
std::uint16_t LinkAdapter::base() const {
  return index_ ? static_cast<std::uint16_t>(board_.state().t425.opt.a2_base) : LINK_IN_DATA;
}

std::vector<PortRange> LinkAdapter::ports() const {
  if (index_) return {};  // decoded by the SecondAdapter at its configured base
  return {{.first = LINK_IN_DATA, .last = LINK_OUT_STATUS, .read = true, .write = true}};
}

std::uint8_t LinkAdapter::read(std::uint16_t port) {
  auto& s = st();
  if (s.opt.fitted == Fitted::absent) return 0xFF;
  auto& l = s.live;
  std::uint64_t now = board_.now_ns();
  // Both instances take the byte time from c012, because add_options() registers link_byte_ns for
  // the first adapter only.
  const std::uint32_t byte_ns = board_.state().c012.opt.byte_ns;
  bool waiting = l.q_count > 0 && l.head_ready_ns <= now;
  // The offset from base() is mapped onto the first adapter's addresses so that one set of case
  // labels serves both. With a base of 0x300, port 0x302 is handled as 0x152.
  switch (LINK_IN_DATA + (port - base())) {
    case LINK_IN_DATA:
      if (waiting) {
        l.in_data = l.q_byte[l.q_first];
        l.q_first = (l.q_first + 1) % kLinkQueue;
        --l.q_count;
        ++l.bytes_in;
        // The next byte starts its link time only once this one is read, or when it was sent if
        // that is later. With a byte time of 1000 ns, a byte sent at 1200 behind one read at 5000
        // is readable from 6000.
        if (l.q_count > 0) l.head_ready_ns = std::max(l.q_sent_ns[l.q_first], now) + byte_ns;
      }
      return l.in_data;
    case LINK_IN_STATUS: {
      // The full flag was worked out before this call, so a byte the callback queues shows at the
      // earliest on the next status read.
      if (poll_) poll_();
      bool full = waiting || s.opt.fault == C012Fault::bad_reset_status;
      return static_cast<std::uint8_t>((full ? 1 : 0) | (l.in_ie ? 2 : 0));
    }
    case LINK_OUT_STATUS: {
      bool ready = !l.out_stuck && l.out_ready_ns <= now;
      return static_cast<std::uint8_t>((ready ? 1 : 0) | (l.out_ie ? 2 : 0));
    }
    default: return 0xFF;  // output data is write-only
  }
}

void LinkAdapter::write(std::uint16_t port, std::uint8_t value) {
  auto& s = st();
  if (s.opt.fitted == Fitted::absent) return;
  auto& l = s.live;
  std::uint64_t now = board_.now_ns();
  const std::uint32_t byte_ns = board_.state().c012.opt.byte_ns;
  switch (LINK_IN_DATA + (port - base())) {
    case LINK_IN_STATUS: l.in_ie = s.opt.fault == C012Fault::ie_in_stuck ? 0 : (value >> 1) & 1; break;
    case LINK_OUT_STATUS: l.out_ie = s.opt.fault == C012Fault::ie_out_stuck ? 0 : (value >> 1) & 1; break;
    case LINK_OUT_DATA: {
      if (l.out_stuck || l.out_ready_ns > now) {
        ++l.bytes_lost;  // written while busy: the adapter overwrites nothing useful
        return;
      }
      ++l.bytes_out;
      bool acked = false;
      switch (s.opt.far_end) {
        // An unset sink counts as no acknowledge, and so does a loopback into a full queue; either
        // leaves the output stuck.
        case LinkFarEnd::transputer: acked = sink_ && sink_(value, now); break;
        case LinkFarEnd::loopback: acked = link_in(value, now); break;
        case LinkFarEnd::loopback_bad: acked = link_in(value ^ 0x80, now); break;
        case LinkFarEnd::dead: break;
      }
      // With a byte time of 1000 ns, a byte accepted at 2000 keeps the output busy until 3000, and
      // one written at 2500 is only counted as lost.
      if (acked) l.out_ready_ns = now + byte_ns;
      else l.out_stuck = 1;
      break;
    }
    default: break;
  }
}

bool LinkAdapter::link_in(std::uint8_t byte, std::uint64_t at_ns) {
  auto& l = st().live;
  if (l.q_count >= kLinkQueue) return false;
  // The slot wraps round the ring: with q_first 4095 and two bytes queued, the new byte goes to
  // slot 1.
  std::uint32_t slot = (l.q_first + l.q_count) % kLinkQueue;
  l.q_byte[slot] = byte;
  l.q_sent_ns[slot] = at_ns;
  // Only a byte entering an empty queue sets the head time here; for later bytes read() sets it
  // when they reach the head.
  if (l.q_count == 0) l.head_ready_ns = at_ns + board_.state().c012.opt.byte_ns;
  ++l.q_count;
  return true;
}

void LinkAdapter::set_far_end(std::function<bool(std::uint8_t, std::uint64_t)> sink) { sink_ = std::move(sink); }

// Queued bytes are dropped and a stuck output is freed, ready at once since its ready time is 0.
// The last byte read and the byte counters survive; power_on() clears those too.
void LinkAdapter::reset() {
  auto& l = st().live;
  l.in_ie = l.out_ie = 0;
  l.out_stuck = 0;
  l.out_ready_ns = 0;
  l.q_first = l.q_count = 0;
}

// This is a level worked out afresh from the clock on each call, with nothing latched. It uses the
// real queue state, so the stuck input-full flag of bad_reset_status does not raise it.
int LinkAdapter::interrupt_output() const {
  const auto& s = st();
  if (s.opt.fitted == Fitted::absent) return 0;
  const auto& l = s.live;
  std::uint64_t now = board_.now_ns();
  bool out_ready = !l.out_stuck && l.out_ready_ns <= now;
  bool in_waiting = l.q_count > 0 && l.head_ready_ns <= now;
  return ((out_ready && l.out_ie) || (in_waiting && l.in_ie)) ? 1 : 0;
}

void LinkAdapter::power_on() { st().live = {}; }

void LinkAdapter::add_options(OptionTable& t) {
  if (index_) return;  // the second adapter's options belong to the network (adapter2, adapter2_node)
  t.add_enum(
      "c012", "The link adapter. absent: its four ports read 0xFF.",
      [](auto& s) -> auto& { return s.c012.opt.fitted; }, kFittedNames, Fitted::present);
  t.add_enum(
      "link",
      "What the adapter's link is plugged into. transputer: the root T425; loopback: a plug that "
      "sends every byte back; loopback-bad: such a plug with a broken wire (bit 7 of every byte "
      "comes back inverted); dead: a broken link that never acknowledges a byte.",
      [](auto& s) -> auto& { return s.c012.opt.far_end; }, kLinkFarEndNames, LinkFarEnd::transputer);
  t.add_enum(
      "c012_fault",
      "A fault of the link adapter. ie_in_stuck, ie_out_stuck: that interrupt-enable bit (0x152 or "
      "0x153 bit 1) does not take what is written and reads 0; bad_reset_status: the input-full flag "
      "(0x152 bit 0) is stuck at 1, so the status after a reset is wrong.",
      [](auto& s) -> auto& { return s.c012.opt.fault; }, kC012FaultNames, C012Fault::none);
  t.add_uint(
      "link_byte_ns", "Link time of one byte with its acknowledge, in ns.",
      [](auto& s) -> auto& { return s.c012.opt.byte_ns; }, 1, 1000000, 1000);
}

void LinkAdapter::status(std::string& out) const {
  const auto& s = st();
  if (index_) {
    // A base of 0 means no second adapter is configured, so it reports nothing.
    if (!board_.state().t425.opt.a2_base) return;
    char line[200];
    std::snprintf(
        line, sizeof line, "c012b: second adapter at 0x%x; %u bytes waiting; output %s; %llu bytes out, %llu in\n",
        board_.state().t425.opt.a2_base, s.live.q_count, s.live.out_stuck ? "stuck (no acknowledge)" : "ready",
        static_cast<unsigned long long>(s.live.bytes_out), static_cast<unsigned long long>(s.live.bytes_in));
    out += line;
    return;
  }
  const std::string_view far_end = status_of(kLinkFarEndNames, s.opt.far_end);
  char line[256];
  std::snprintf(
      line, sizeof line,
      "c012: %s, link to %.*s; %u bytes waiting; output %s; ie in=%u out=%u; "
      "%llu bytes out, %llu in, %llu lost%s%s\n",
      name_of(kFittedNames, s.opt.fitted).data(), static_cast<int>(far_end.size()), far_end.data(), s.live.q_count,
      s.live.out_stuck ? "stuck (no acknowledge)" : "ready", s.live.in_ie, s.live.out_ie,
      static_cast<unsigned long long>(s.live.bytes_out), static_cast<unsigned long long>(s.live.bytes_in),
      static_cast<unsigned long long>(s.live.bytes_lost), s.opt.fault == C012Fault::none ? "" : "; fault: ",
      s.opt.fault == C012Fault::none ? "" : status_of(kC012FaultNames, s.opt.fault).data());
  out += line;
}

}  // namespace kel2::sim
