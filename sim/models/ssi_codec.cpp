/*
 * Models the DSP's serial port and the codec's word stream without an event queue: each register
 * read works out from the core's time whether a word has arrived. Turning the receiver on through
 * CRB fixes the start time from which all frame times are derived, and reading RX takes a word and
 * sets when the next is due.
 */
#include "sim/models/ssi_codec.h"

#include <cmath>
#include <cstdio>

#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/sim_board.h"

namespace kel2::sim {

SsiCodec::SsiCodec(SimBoard& board) : ChipModel(board) {}

SsiCodecState& SsiCodec::st() { return board_.state().keltest.ssi; }
const SsiCodecState& SsiCodec::st() const { return board_.state().keltest.ssi; }

void SsiCodec::power_on() { st().live = {}; }
void SsiCodec::reset() { st().live = {}; }

bool SsiCodec::receiving() const { return (st().live.crb & kSsiCrbRe) != 0; }

std::uint64_t SsiCodec::frame_end_ns(std::uint64_t k) const {
  // Worked out from the start each time so that rounding does not add up: frame 1 ends at 20833
  // ns, frame 3 at 62500 ns.
  return st().live.start_ns + k * 1'000'000'000ull / kCodecSampleHz;
}

std::uint64_t SsiCodec::frames_by(std::uint64_t now) const {
  const auto& l = st().live;
  if (!receiving() || now < l.start_ns) return 0;
  // The largest k with frame_end_ns(k) <= now.
  std::uint64_t k = (now - l.start_ns) * kCodecSampleHz / 1'000'000'000ull;
  while (frame_end_ns(k + 1) <= now) ++k;
  while (k > 0 && frame_end_ns(k) > now) --k;
  return k;
}

std::uint32_t SsiCodec::codec_word(std::uint64_t k) const {
  if (board_.state().keltest.programs.opt.codec == PartFit::absent) return 0xFFFF;
  if (k == 0) return kCodecStatusWord;
  // Word 1 has phase 0, word 5 is the peak 0x7FFF and word 13 is -32767, which leaves as 0x8001.
  const double v = std::sin(2 * 3.14159265358979323846 * static_cast<double>((k - 1) % 16) / 16) * 0x7FFF;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v))) & 0xFFFF;
}

DspBusRead SsiCodec::core_read(DspSpace, std::uint16_t a) {
  auto& l = st().live;
  const std::uint64_t now = board_.dsp().core_time_ns();
  switch (a) {
    case kSsiCra: return {l.cra, kStableForever};
    case kSsiCrb: return {l.crb, kStableForever};
    case kSsiSr:
      if (!receiving()) return {0, kStableForever};
      // RDF sets when the next word arrives and holds until RX is read.
      if (now >= l.ready_ns) return {kSsiRdf, kStableForever};
      return {0, l.ready_ns};
    case kSsiRx:
      // A read before the word is due repeats the old one and does not move the tone on.
      if (receiving() && now >= l.ready_ns) {
        l.rx = codec_word(l.words++);
        // A program that reads late, during frame 6, gets its next word at the end of frame 6.
        l.ready_ns = frame_end_ns(frames_by(now) + 1);
      }
      return {l.rx, 0};
    default: return {0, kStableForever};
  }
}

void SsiCodec::core_write(DspSpace, std::uint16_t a, std::uint32_t v) {
  auto& l = st().live;
  switch (a) {
    case kSsiCra: l.cra = v; break;
    case kSsiCrb:
      // Only RE going from 0 to 1 restarts the stream, so the old CRB must be tested before it is
      // overwritten below.
      if ((v & kSsiCrbRe) && !(l.crb & kSsiCrbRe)) {
        l.start_ns = board_.dsp().core_time_ns();
        l.ready_ns = frame_end_ns(1);
        l.words = 0;
      }
      l.crb = v;
      break;
    case kSsiSr: l.tsr = v; break;
    case kSsiRx: l.tx = v; break;
    default: break;
  }
}

void SsiCodec::status(std::string& out) const {
  const auto& l = st().live;
  char line[160];
  if (!receiving()) {
    std::snprintf(line, sizeof line, "ssi: receiver off (CRA=%04x CRB=%04x)\n", l.cra, l.crb);
  } else {
    std::snprintf(line, sizeof line, "ssi: receiving at %u Hz, %llu words read (CRA=%04x CRB=%04x), codec %s\n",
                  kCodecSampleHz, static_cast<unsigned long long>(l.words), l.cra, l.crb,
                  board_.state().keltest.programs.opt.codec == PartFit::absent ? "absent" : "ok");
  }
  out += line;
}

}  // namespace kel2::sim
