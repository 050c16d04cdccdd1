/*
 * Plays the DSP side of the flash loader's dialogue as a state machine that moves at most one
 * host-port word per step. Once recognise has matched the marker words, start clears the state;
 * step then checks for an injected fault before it does the work of the current phase. It returns
 * the time the work costs, kWait while the host port cannot go on, or kHalt at the end. Phase,
 * segment and counts are kept in the board state, where status reads them as well.
 */
#include "sim/programs/flashload.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/models/flash.h"
#include "sim/programs/captest.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {

class FlashLoader final : public DspProgramModel {
 public:
  explicit FlashLoader(SimBoard& board) : board_(board) {}
  DspProgramId id() const override { return DspProgramId::flash_loader; }

  bool recognise(const DspHost& dsp, std::uint16_t start) const override {
    return start == 0 && dsp.peek(DspSpace::P, 0) == 0x46F400 && dsp.peek(DspSpace::P, 1) == kShippedMarker &&
           dsp.peek(DspSpace::P, 2) == 0x47F400 && dsp.peek(DspSpace::P, 3) == kFlashLoaderCode;
  }

  // A start is counted only while the fault option names this program. step compares the count
  // with o.from, so a debug fault strikes from that start on.
  void start(DspHost&, std::uint16_t) override {
    loader() = {};
    auto& o = board_.state().shipped.opt;
    if (o.prog == ShippedProgram::flash) ++o.starts;
  }

  std::int64_t step(DspHost& dsp) override {
    FlashLoaderState& l = loader();
    const auto& o = board_.state().shipped.opt;
    const ProgFault f = o.prog == ShippedProgram::flash ? o.fault : ProgFault::off;
    const std::uint64_t out = dsp.st().live.words_out;
    // This test comes before the fault checks: otherwise a debug fault would enter debug mode
    // again at every further step.
    if (l.phase == FlashLoaderPhase::done) return kHalt;
    // N is compared with the words already sent. With stall:2 the hello word and the
    // identification go out, and the loader stops before it takes a segment number.
    if (f == ProgFault::silent || (f == ProgFault::stall && out >= o.n)) {
      l.phase = FlashLoaderPhase::done;
      return kHalt;
    }
    if (f == ProgFault::debug && o.starts >= o.from && out >= o.n) {
      l.phase = FlashLoaderPhase::done;
      dsp.core().enter_debug(static_cast<std::uint16_t>(dsp.st().live.start_address),
                             HaltCause::debug_instruction);
      return kHalt;
    }
    Flash& flash = board_.flash();
    const std::int64_t t = dsp.word_ns();
    switch (l.phase) {
      case FlashLoaderPhase::hello:
        if (!dsp.can_send()) return kWait;
        dsp.send_host_word(f == ProgFault::wrong ? kFlashLoaderHello + 1 : kFlashLoaderHello);
        l.phase = FlashLoaderPhase::ident;
        return t;
      case FlashLoaderPhase::ident:
        if (!dsp.can_send()) return kWait;
        dsp.send_host_word(flash.identification());
        l.phase = FlashLoaderPhase::segment;
        return t;
      case FlashLoaderPhase::segment: {
        if (!dsp.host_word_ready()) return kWait;
        l.segment = dsp.take_host_word() & 0xFFFFFF;
        if (l.segment >= kFlashSegCount) {
          // Nothing is erased for a number out of range. Segment word 0x000109 gives the answer
          // 0x455209, which sends the dialogue to its end in the answer phase.
          l.answer = kFlashEraseFailed + (l.segment & 0xFF);
          l.phase = FlashLoaderPhase::answer;
          return t;
        }
        const bool ok = flash.erase(l.segment);
        l.answer = (ok ? kFlashErased : kFlashEraseFailed) + l.segment;
        l.phase = FlashLoaderPhase::answer;
        // The erase time is charged here, whether the erase worked or not, so the answer leaves
        // only after it has passed.
        return t + static_cast<std::int64_t>(flash.erase_ns());
      }
      case FlashLoaderPhase::answer:
        if (!dsp.can_send()) return kWait;
        dsp.send_host_word(l.answer);
        // The upper 16 bits tell success from failure, as the low byte holds the segment: 0x434C03
        // goes on to the bytes of segment 3, 0x455203 ends the run.
        l.phase = (l.answer & 0xFFFF00) == kFlashErased ? FlashLoaderPhase::bytes : FlashLoaderPhase::done;
        return t;
      case FlashLoaderPhase::bytes: {
        if (!dsp.host_word_ready()) return kWait;
        const auto b = static_cast<std::uint8_t>(dsp.take_host_word());
        // The count of bytes received so far is also the offset in the segment. A byte that reads
        // back differently is only counted; programming goes on, because the host still sends the
        // full segment.
        if (flash.program(l.segment, l.received, b) != b) ++l.failed;
        if (++l.received == kFlashSegBytes) l.phase = FlashLoaderPhase::result;
        return t + static_cast<std::int64_t>(kFlashByteNs);
      }
      case FlashLoaderPhase::result:
        if (!dsp.can_send()) return kWait;
        dsp.send_host_word(l.failed);
        l.phase = FlashLoaderPhase::done;
        return t;
      case FlashLoaderPhase::erase:
      case FlashLoaderPhase::done: break;
    }
    return kHalt;
  }

  void status(const DspHost&, std::string& out) const override {
    const FlashLoaderState& l = board_.state().flash.live.loader;
    char line[200];
    switch (l.phase) {
      case FlashLoaderPhase::hello:
      case FlashLoaderPhase::ident: std::snprintf(line, sizeof line, "dsp: flash loader starting\n"); break;
      case FlashLoaderPhase::segment:
        std::snprintf(line, sizeof line, "dsp: flash loader waiting for the segment number\n");
        break;
      case FlashLoaderPhase::erase:
      // The answer phase counts as erasing because the loader stands in it while the erase time
      // runs.
      case FlashLoaderPhase::answer:
        std::snprintf(line, sizeof line, "dsp: flash loader erasing segment %u\n", l.segment);
        break;
      case FlashLoaderPhase::bytes:
        std::snprintf(line, sizeof line, "dsp: flash loader programming segment %u: %u of 16384 bytes taken\n",
                      l.segment, l.received);
        break;
      case FlashLoaderPhase::result:
      case FlashLoaderPhase::done:
        std::snprintf(line, sizeof line,
                      "dsp: flash loader done with segment %u: %u bytes taken, %u did not verify\n", l.segment,
                      l.received, l.failed);
        break;
    }
    out += line;
  }

 private:
  FlashLoaderState& loader() { return board_.state().flash.live.loader; }
  SimBoard& board_;
};

}  // namespace

std::unique_ptr<DspProgramModel> make_flash_loader(SimBoard& board) {
  return std::make_unique<FlashLoader>(board);
}

}  // namespace kel2::sim
