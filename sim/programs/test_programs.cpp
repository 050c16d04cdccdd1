/*
 * Turns the text settings for the DSP test programs' faults into fields of the board state and
 * back, and reports the active faults in the status. The options written out here pair a set
 * function, which leaves the state unchanged when it refuses a text, with a get function that
 * rebuilds the text from the stored fields. The model keeps nothing itself: the values live under
 * dsp.opt and keltest.programs.opt, where status reads them again.
 */
#include "sim/programs/test_programs.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {
TestPrograms::TestPrograms(SimBoard& board) : ChipModel(board) {}

// Nothing to start: the model holds no live state, and its options must outlast a power-on.
void TestPrograms::power_on() {}

void TestPrograms::add_options(OptionTable& t) {
  {
    OptionDef d;
    d.key = "dsp_ivr_stuck";
    d.values = "off|BIT";
    d.help = "A stuck bit of the DSP host interface's vector register (0x343): bit BIT (0..7) always reads 0.";
    d.default_value = "off";
    d.set = [](BoardState& s, std::string_view v, std::string& err) {
      std::uint32_t bit = 0;
      if (v == "off") {
        s.dsp.opt.ivr_stuck = 0;
        return true;
      }
      if (!parse_uint(v, false, bit) || bit > 7) {
        err = "takes off or a bit number 0..7";
        return false;
      }
      // The field holds a mask, not the number, so that bit 0 (stored as 0x01) differs from off
      // (0); bit 3 is stored as 0x08.
      s.dsp.opt.ivr_stuck = 1u << bit;
      return true;
    };
    d.get = [](const BoardState& s) {
      for (int b = 0; b < 8; ++b)
        if (s.dsp.opt.ivr_stuck == (1u << b)) return std::to_string(b);
      return std::string("off");
    };
    t.add(std::move(d));
  }
  {
    OptionDef d;
    d.key = "dsp_ram_stuck";
    d.values = "off|SPACE:ADDR (x, y or p; ADDR hex)";
    d.help =
        "A dead word of the DSP's memories: SPACE:ADDR always reads 0 (P:a and X:a from 0x100 on are one "
        "word).";
    d.default_value = "off";
    d.set = [](BoardState& s, std::string_view v, std::string& err) {
      if (v == "off") {
        s.dsp.opt.ram_stuck = 0;
        return true;
      }
      // Filled before the checks so that every false return below carries it; a true return leaves
      // it filled too, so only the return value tells success.
      err = "takes off or SPACE:ADDR, SPACE x, y or p, ADDR 0..ffff in hex";
      // The letter, the colon and at least one digit make three characters, which keeps v[1] and
      // substr(2) in range; "x:" stops here.
      if (v.size() < 3 || v[1] != ':') return false;
      DspSpace space{};
      switch (v[0]) {
        case 'x':
        case 'X': space = DspSpace::X; break;
        case 'y':
        case 'Y': space = DspSpace::Y; break;
        case 'p':
        case 'P': space = DspSpace::P; break;
        default: return false;
      }
      std::uint32_t a = 0;
      // The bound comes before the cast to 16 bits, which would turn 10000 into address 0.
      if (!parse_uint(v.substr(2), true, a) || a > 0xFFFF) return false;
      s.dsp.opt.ram_stuck = ram_stuck_key(space, static_cast<std::uint16_t>(a));
      return true;
    };
    d.get = [](const BoardState& s) {
      const std::uint32_t k = s.dsp.opt.ram_stuck;
      if (!k) return std::string("off");
      // Bits 16 and 17 of the key choose the letter and the low 16 bits are the address: 1 in
      // those bits with 0x0040 below reads x:0040.
      static const char letters[] = "pxy?";  // ? only in a damaged state file
      char b[16];
      std::snprintf(b, sizeof b, "%c:%04x", letters[(k >> 16) & 0x3], k & 0xFFFF);
      return std::string(b);
    };
    t.add(std::move(d));
  }
  t.add_enum(
      "dsp_codec", "The codec on the DSP's serial port. absent: its words read 0xffff (adtest's first word).",
      [](auto& s) -> auto& { return s.keltest.programs.opt.codec; }, kPartFitNames, PartFit::ok);
  t.add_enum(
      "dsp_opl2", "The OPL2 on the DSP's bus. absent: its status reads 0xff (the floating bus).",
      [](auto& s) -> auto& { return s.keltest.programs.opt.opl2; }, kPartFitNames, PartFit::ok);
  {
    OptionDef d;
    d.key = "m401_fault";
    d.values = "off|J:notake|J:noanswer|J:baddata|J:noack (J 0..3)";
    d.help =
        "A fault of m401test's service of port pair J (0x300 + 2J). notake: it never takes the PC's bytes; "
        "noanswer: it takes them and never answers; baddata: it echoes data unchanged; noack: it answers "
        "commands 0xff instead of 0xfe.";
    d.default_value = "off";
    d.set = [](BoardState& s, std::string_view v, std::string& err) {
      auto& o = s.keltest.programs.opt;
      if (v == "off") {
        o.m401 = M401Fault::off;
        o.m401_pair = 0;
        return true;
      }
      err = "takes off or J:notake, J:noanswer, J:baddata or J:noack with J 0..3";
      std::uint32_t j = 0;
      if (v.size() < 3 || v[1] != ':' || !parse_uint(v.substr(0, 1), false, j) || j > 3) return false;
      for (const auto& n : kM401FaultNames) {
        // The off entry is passed over, so 2:off is refused and plain off stays the one spelling;
        // 2:noack stores noack with pair 2.
        if (n.value != M401Fault::off && n.name == v.substr(2)) {
          o.m401 = n.value;
          o.m401_pair = j;
          return true;
        }
      }
      return false;
    };
    d.get = [](const BoardState& s) {
      const auto& o = s.keltest.programs.opt;
      if (o.m401 == M401Fault::off) return std::string("off");
      return std::to_string(o.m401_pair) + ":" + std::string(name_of(kM401FaultNames, o.m401));
    };
    t.add(std::move(d));
  }
}

void TestPrograms::status(std::string& out) const {
  const auto& s = board_.state();
  const auto& o = s.keltest.programs.opt;
  std::string faults;
  if (s.dsp.opt.ivr_stuck) {
    for (int b = 0; b < 8; ++b)
      if (s.dsp.opt.ivr_stuck == (1u << b)) faults += " IVR bit " + std::to_string(b) + " reads 0;";
  }
  if (s.dsp.opt.ram_stuck) {
    char b[48];
    std::snprintf(b, sizeof b, " %c:%04x reads 0;", "pxy?"[(s.dsp.opt.ram_stuck >> 16) & 0x3],
                  s.dsp.opt.ram_stuck & 0xFFFF);
    faults += b;
  }
  if (o.codec == PartFit::absent) faults += " no codec;";
  if (o.opl2 == PartFit::absent) faults += " no OPL2;";
  if (o.m401 != M401Fault::off)
    faults += " m401test on pair " + std::to_string(o.m401_pair) + " " +
              std::string(status_of(kM401FaultNames, o.m401)) + ";";
  if (faults.empty()) return;
  // Each fragment starts with a space and ends with a semicolon; dropping the last one gives
  // "testprogs: faults: no codec; no OPL2". The return above keeps pop_back off an empty string.
  faults.pop_back();
  out += "testprogs: faults:" + faults + "\n";
}

}  // namespace kel2::sim
