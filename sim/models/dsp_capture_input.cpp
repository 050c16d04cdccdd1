/*
 * Carries capture elements both ways between the capture hardware and the DSP core. Elements for
 * the core wait in a ring buffer in the board state: push() brings the core up to date and
 * appends, and the core's own reads take from the head. Elements the core writes for the root are
 * handed on at once, with no queue here.
 */
#include "sim/models/dsp_capture_input.h"

#include <cstdio>

#include "capture/captelem.h"
#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/programs/capture_code.h"
#include "sim/sim_board.h"

namespace kel2::sim {

DspCaptureInput::DspCaptureInput(SimBoard& board) : ChipModel(board) {}

DspCaptureInputState& DspCaptureInput::st() { return board_.state().dspcapt; }
const DspCaptureInputState& DspCaptureInput::st() const { return board_.state().dspcapt; }

void DspCaptureInput::power_on() { st().live = {}; }

bool DspCaptureInput::push(std::uint8_t db, std::uint8_t eb) {
  // The DSP takes what it can by now before the element arrives.
  board_.dsp().sync();
  auto& l = st().live;
  if (l.count == kCaptFifoDepth) {
    ++l.lost;
    l.err_next = 1;
    return false;
  }
  if (l.err_next) eb |= EB_ERR;
  l.err_next = 0;
  // The tail is derived, not stored: head 30 with 5 waiting gives slot 35 % 32 = 3.
  l.fifo[(l.head + l.count) % kCaptFifoDepth] = static_cast<std::uint16_t>(eb << 8 | db);
  ++l.count;
  ++l.in;
  if (l.count > l.most) l.most = l.count;
  return true;
}

void DspCaptureInput::clear() {
  board_.dsp().sync();
  auto& l = st().live;
  // head and last stay, so reading the empty FIFO still repeats the element last taken.
  l.count = 0;
  l.err_next = 0;
}

DspBusRead DspCaptureInput::core_read(DspSpace, std::uint16_t address) {
  auto& l = st().live;
  if (address == kCaptStatusAddress) return {l.count ? 1u : 0u, kStableForever};
  if (address != kCaptElementAddress) return {0, kStableForever};
  if (l.count == 0) return {l.last, kStableForever};
  l.last = l.fifo[l.head];
  l.head = (l.head + 1) % kCaptFifoDepth;
  --l.count;
  ++l.taken;
  // Bound 0, because a repeated read would take another element.
  return {l.last, 0};
}

void DspCaptureInput::core_write(DspSpace, std::uint16_t address, std::uint32_t value) {
  if (address != kCaptToRootAddress) return;
  auto& l = st().live;
  ++l.to_root;
  // Bits 16-23 are dropped: 0x1234AB passes on 0xAB and 0x34.
  if (!board_.capcode().element(static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                board_.dsp().core_time_ns()))
    ++l.root_dropped;
}

void DspCaptureInput::status(std::string& out) const {
  const auto& l = st().live;
  char line[256];
  std::snprintf(line, sizeof line,
                "dspcapt: %u of %u elements waiting (at most %u); %llu in, %llu taken, %llu lost; %llu sent to "
                "the root, %llu of them dropped there\n",
                l.count, kCaptFifoDepth, l.most, static_cast<unsigned long long>(l.in),
                static_cast<unsigned long long>(l.taken), static_cast<unsigned long long>(l.lost),
                static_cast<unsigned long long>(l.to_root), static_cast<unsigned long long>(l.root_dropped));
  out += line;
}

}  // namespace kel2::sim
