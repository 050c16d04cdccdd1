/*
 * Holds the preboot program's words and a model that acts them out as a DSP program. The model
 * loops through command, count, data and answer: a command word names a memory space and address,
 * a count follows, the data words are stored and summed, and the sum goes back to the host. A
 * command can instead start a loaded program or stop the preboot. All progress is kept in the
 * DSP's preboot state, which start clears, step advances by at most one received word at a time
 * and status reports.
 */
#include "sim/programs/preboot.h"

#include <cstdio>
#include <string>

#include "sim/models/dsp_host.h"

namespace kel2::sim {

// Kept apart from HOSTBOOT's own copy on purpose: the simulator checks the
// words the program really sends.
const std::array<std::uint32_t, kPrebootWordCount> kPrebootProgram = {
    0x0AF080, 0x000056, 0x0BF080, 0x00004C, 0x0BF080, 0x00004C, 0x0BF080, 0x00004C,  // 0-7
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 8-15
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 16-23
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 24-31
    0x0BF080, 0x00004C, 0x0BF080, 0x00004C, 0x000000, 0x000000, 0x000000, 0x000000,  // 32-39
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 40-47
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,  // 48-55
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x0BF080, 0x00004C,  // 56-63
    0x200013, 0x06CC20, 0x000000, 0x00000C, 0x0AA980, 0x000044, 0x084C2B, 0x00000C,  // 64-71
    0x0AA981, 0x000048, 0x08C42B, 0x00000C, 0x0AA823, 0x0AA824, 0x44F400, 0x455252,  // 72-79
    0x08C42B, 0x08C42B, 0x0003F8, 0x000000, 0x000087, 0x0C0054, 0x000084, 0x0003F8,  // 80-87
    0x0500BB, 0x000000, 0x44F400, 0x1F000B, 0x08C43D, 0x000000, 0x000000, 0x0003B8,  // 88-95
    0x05F420, 0x00FFFF, 0x08F4A8, 0x000000, 0x08F4A4, 0x000000, 0x0AA021, 0x0A8C48,  // 96-103
    0x000000, 0x08F4A3, 0x000000, 0x08F4B0, 0x000026, 0x08F4B2, 0x00C002, 0x08F4AC,  // 104-111
    0x004100, 0x08F4AD, 0x000200, 0x08F4A1, 0x000007, 0x08F4BF, 0x000824, 0x08F4BE,  // 112-119
    0x001114, 0x000000, 0x0D0044, 0x219000, 0x0BCE73, 0x0AF0A2, 0x00009C, 0x0BCE72,  // 120-127
    0x0AF0A2, 0x00009B, 0x0BCE70, 0x0AF0A2, 0x000090, 0x0D0044, 0x21911B, 0x200013,  // 128-135
    0x06D100, 0x00008B, 0x0D0044, 0x545818, 0x000000, 0x21A400, 0x0D0048, 0x0C007A,  // 136-143
    0x0D0044, 0x21911B, 0x200013, 0x06D100, 0x000096, 0x0D0044, 0x5C5818, 0x000000,  // 144-151
    0x21A400, 0x0D0048, 0x0C007A, 0x0AE080, 0x000086, 0x0C009C,                      // 152-157
};

namespace {

constexpr std::uint32_t kErrorWord = 0x455252;
// The initialisation before the first command, in word times.
constexpr std::int64_t kInitWordTimes = 4;

class PrebootProgram final : public DspProgramModel {
 public:
  DspProgramId id() const override { return DspProgramId::preboot; }

  // All 158 words must match at P:0000. A single changed word, even in the zero filling, means
  // that the program is not taken for the preboot.
  bool recognise(const DspHost& dsp, std::uint16_t start) const override {
    if (start != 0) return false;
    for (std::size_t i = 0; i < kPrebootWordCount; ++i)
      if (dsp.peek(DspSpace::P, static_cast<std::uint16_t>(i)) != kPrebootProgram[i]) return false;
    return true;
  }

  void start(DspHost& dsp, std::uint16_t) override {
    PrebootState& p = dsp.st().live.preboot;
    p = {};
    dsp.set_host_flags(false, false);
    // The initialisation delays the first step by moving the DSP's next event time, since start
    // has no time to return.
    dsp.st().live.next_ns += static_cast<std::uint64_t>(kInitWordTimes) * dsp.word_ns();
  }

  std::int64_t step(DspHost& dsp) override {
    PrebootState& p = dsp.st().live.preboot;
    const std::int64_t t = dsp.word_ns();
    switch (p.phase) {
      case PrebootPhase::command: {
        if (!dsp.host_word_ready()) return kWait;
        std::uint32_t w = dsp.take_host_word();
        p.last_command = w;
        // The fault is checked before the command is decoded, so the first command of any kind
        // leads to the error routine, even an end word.
        if (dsp.fault() == DspFault::preboot_error) {
          p.phase = PrebootPhase::error;
          return t;
        }
        // Bit 19 is tested first and wins over the start bit below; the other bits of an end word
        // are ignored.
        if (w & 0x080000) {
          p.phase = PrebootPhase::stopped;
          return kHalt;
        }
        if (w & 0x040000) {
          // The time of this word is added here, before the new program starts, and 0 is returned
          // so that it is not charged twice. The low 16 bits are the start address: 0x040100
          // starts P:0100.
          dsp.st().live.next_ns += static_cast<std::uint64_t>(t);
          dsp.start_program(static_cast<std::uint16_t>(w));
          return 0;
        }
        // Without bits 18 and 19 the word opens a block. Bit 16 picks Y over X: 0x010200 stores
        // from Y:0200 on, 0x000200 from X:0200 on.
        p.space = (w & 0x010000) ? 1 : 0;
        p.address = w & 0xFFFF;
        p.phase = PrebootPhase::count;
        return t;
      }
      case PrebootPhase::count: {
        if (!dsp.host_word_ready()) return kWait;
        std::uint32_t n = dsp.take_host_word() & 0xFFFF;
        // A count of 0 stands for 65536 words, a full 16-bit address range. It also keeps the
        // decrement in the data phase from starting at zero and wrapping round.
        p.remaining = n ? n : 0x10000;
        p.sum = 0;
        p.phase = PrebootPhase::data;
        return t;
      }
      case PrebootPhase::data: {
        if (!dsp.host_word_ready()) return kWait;
        std::uint32_t w = dsp.take_host_word();
        dsp.poke(p.space ? DspSpace::Y : DspSpace::X, static_cast<std::uint16_t>(p.address), w);
        // The address wraps within 16 bits, so the word after FFFF goes to 0000 of the same space.
        p.address = (p.address + 1) & 0xFFFF;
        // The sum keeps 24 bits, the width of a DSP word: 0xFFFFFF plus 0x000002 gives 0x000001.
        // It covers the data words only, not the command or the count.
        p.sum = (p.sum + w) & 0xFFFFFF;
        if (--p.remaining == 0) p.phase = PrebootPhase::answer;
        return t;
      }
      case PrebootPhase::answer: {
        // With no_cksum the block is still stored and counted, and the next command is accepted,
        // but the host gets no answer. With bad_cksum the answer is one more than the true sum.
        if (dsp.fault() != DspFault::no_cksum) {
          if (!dsp.can_send()) return kWait;  // its write routine waits for HTDE
          dsp.send_host_word(dsp.fault() == DspFault::bad_cksum ? (p.sum + 1) & 0xFFFFFF : p.sum);
        }
        ++p.blocks;
        p.phase = PrebootPhase::command;
        return t;
      }
      case PrebootPhase::error:
        // The phase stays at error after the halt, which lets status tell this end from the one by
        // an end word.
        dsp.set_host_flags(true, true);
        dsp.send_host_word(kErrorWord);
        dsp.send_host_word(kErrorWord);
        return kHalt;
      case PrebootPhase::stopped: return kHalt;
    }
    return kHalt;
  }

  void status(const DspHost& dsp, std::string& out) const override {
    const PrebootState& p = dsp.st().live.preboot;
    char line[160];
    switch (p.phase) {
      case PrebootPhase::command:
        std::snprintf(line, sizeof line, "dsp: preboot waits for a command; %u blocks answered\n", p.blocks);
        break;
      case PrebootPhase::count:
      case PrebootPhase::data:
      case PrebootPhase::answer:
        // The address shown is where the next word will go, not where the block began. In the
        // count phase the length is not known yet, so 0 is printed.
        std::snprintf(line, sizeof line,
                      "dsp: preboot in a block for %c:%04x, %u words to come; %u blocks answered\n",
                      p.space ? 'Y' : 'X', p.address, p.phase == PrebootPhase::count ? 0u : p.remaining, p.blocks);
        break;
      case PrebootPhase::stopped:
        std::snprintf(line, sizeof line, "dsp: preboot stopped by the end word; %u blocks answered\n", p.blocks);
        break;
      case PrebootPhase::error:
        std::snprintf(line, sizeof line,
                      "dsp: preboot ran its error routine (HF2, HF3, 455252 twice) and stopped\n");
        break;
    }
    out += line;
  }
};

}  // namespace

std::unique_ptr<DspProgramModel> make_preboot_program() { return std::make_unique<PrebootProgram>(); }

}  // namespace kel2::sim
