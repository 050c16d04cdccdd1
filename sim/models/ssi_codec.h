// The DSP56002's synchronous serial interface (SSI) with the board's codec
// behind it, as the DSP core reaches them at X:$FFEC-$FFEF (a bus device,
// sim/models/dsp_bus.h).
//
// The silicon.  CRA (X:$FFEC) and CRB (X:$FFED) are the SSI's control
// registers; CRB bit 13 (RE) turns the receiver on.  X:$FFEE reads the
// status SSISR (bit 7 RDF: a received word waits in RX) and takes TSR on a
// write; X:$FFEF reads the receive register RX (reading clears RDF) and
// takes the transmit register TX on a write.  The codec clocks the frames
// at its sample rate, 48 kHz on the board: frame k (k = 1, 2, ...) ends k
// frame periods (20833.3 ns) after RE was set.  The codec's words are
// 16 bits, which the board's wiring presents in bits 0-15 of RX (bits
// 16-23 read 0).  Its first word after the receiver starts is its status
// word 0x1848; every word after is the next sample of its test tone, a sine
// at a sixteenth of the sample rate at full scale (0x7FFF), starting at
// phase 0.  The codec's test mode steps its tone by the words the SSI
// takes: the first word arrives at the end of frame 1, each next one at the
// end of the first frame after RX was read, so a program that is held up
// (by a slow PC) gets the tone's samples in order, one frame apart.  RX
// holds the last word read until the next arrives.
// TX, TSR and the rest of CRA/CRB are kept and read back, nothing more.
// The DSP's reset and its RESET instruction clear the SSI (receiver off).
//
// Time: RDF is worked out from the core's time at the read (no event
// queue); a read of SSISR with RDF clear holds until the next frame
// completes, which bounds the idle-loop skipper so that a polling loop sees
// RDF at its frame.
//
// Fault: dsp_codec=absent (declared with the board test's options,
// sim/programs/test_programs.h): no codec drives the receive line, which
// the board pulls up: every word reads 0xffff (the SSI still frames).
#pragma once

#include <cstdint>
#include <string>

#include "sim/chip_model.h"
#include "sim/models/dsp_bus.h"

namespace kel2::sim {

inline constexpr std::uint16_t kSsiCra = 0xFFEC, kSsiCrb = 0xFFED, kSsiSr = 0xFFEE, kSsiRx = 0xFFEF;
inline constexpr std::uint32_t kSsiCrbRe = 1u << 13;
inline constexpr std::uint32_t kSsiRdf = 0x80;
inline constexpr std::uint32_t kCodecSampleHz = 48000;
inline constexpr std::uint32_t kCodecStatusWord = 0x1848;

struct SsiCodecState {
  struct {
    std::uint32_t cra, crb, tsr, tx;
    std::uint32_t rx;        // the last word received
    std::uint64_t start_ns;  // when RE was set
    std::uint64_t ready_ns;  // when the next word is in RX
    std::uint64_t words;     // words the program has read since RE was set
  } live;
};

class SsiCodec final : public ChipModel, public DspBusDevice {
 public:
  explicit SsiCodec(SimBoard& board);
  const char* name() const override { return "ssi"; }
  void power_on() override;
  void status(std::string& out) const override;
  // The DSP's reset or RESET instruction: the SSI's registers cleared, the
  // receiver off.
  void reset();

  DspBusRead core_read(DspSpace space, std::uint16_t address) override;
  void core_write(DspSpace space, std::uint16_t address, std::uint32_t value) override;

  // The codec's k-th word after the receiver started (0: the status word).
  std::uint32_t codec_word(std::uint64_t k) const;
  // Board time at which frame k completes.
  std::uint64_t frame_end_ns(std::uint64_t k) const;

 private:
  SsiCodecState& st();
  const SsiCodecState& st() const;
  // Frames completed by board time `now`.
  std::uint64_t frames_by(std::uint64_t now) const;
  bool receiving() const;
};

}  // namespace kel2::sim
