#include "sim/programs/test_programs.h"

#include <cstdio>

#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/models/dsp_ports.h"
#include "sim/options.h"
#include "sim/programs/captest.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {

struct ProgramInfo {
  DspProgramId id;
  ShippedProgram prog;
  std::uint32_t code;
  const char* name;
};

// boot, adtest and m401test run as code on the core.
constexpr ProgramInfo kPrograms[] = {
    {DspProgramId::memtest1, ShippedProgram::memtest1, kMemtest1Code, "memtest1"},
    {DspProgramId::memtest2, ShippedProgram::memtest2, kMemtest2Code, "memtest2"},
};

// The memory test's areas, outside the program's 512 bootstrap words.
struct Area {
  DspSpace space;
  std::uint32_t first, end;
};
constexpr Area kAreas[] = {
    {DspSpace::X, 0x0000, 0x0100},
    {DspSpace::Y, 0x0000, 0x0100},
    {DspSpace::X, 0x0200, 0xFFC0},
    {DspSpace::Y, 0x0100, 0x4000},
};
// Instruction words per tested word in the programs' loops.
constexpr std::uint64_t kMemtestWordCost = 12;
constexpr std::uint32_t kFlashId[] = {kFlashManufacturer, kFlashDevice, 0x00};

constexpr std::uint16_t kPbc = 0xFFE0, kHcr = 0xFFE8, kIpr = 0xFFFF;

class TestProgram final : public DspProgramModel {
 public:
  TestProgram(SimBoard& board, const ProgramInfo& info) : board_(board), info_(info) {}
  DspProgramId id() const override { return info_.id; }

  bool recognise(const DspHost& dsp, std::uint16_t start) const override {
    return start == 0 && dsp.peek(DspSpace::P, 0) == 0x46F400 && dsp.peek(DspSpace::P, 1) == kShippedMarker &&
           dsp.peek(DspSpace::P, 2) == 0x47F400 && dsp.peek(DspSpace::P, 3) == info_.code;
  }

  void start(DspHost&, std::uint16_t) override {
    st().live = {};
    count_prog_start(board_.state().shipped, info_.prog);
  }

  std::int64_t step(DspHost& dsp) override {
    auto& l = st().live;
    const auto& shipped = board_.state().shipped;
    const ProgFault f = active_prog_fault(shipped, info_.prog);
    const std::int64_t t = dsp.word_ns();
    if (l.phase == TestPhase::stopped) return kHalt;
    if (f == ProgFault::stall && dsp.st().live.words_out >= shipped.opt.n) {
      l.phase = TestPhase::stopped;
      return kHalt;
    }
    if (f == ProgFault::debug && dsp.st().live.words_out >= shipped.opt.n) {
      l.phase = TestPhase::stopped;
      dsp.core().enter_debug(static_cast<std::uint16_t>(dsp.st().live.start_address),
                             HaltCause::debug_instruction);
      return kHalt;
    }
    switch (l.phase) {
      case TestPhase::setup:
        if (f == ProgFault::silent) {
          l.phase = TestPhase::stopped;
          return kHalt;
        }
        l.phase = TestPhase::sending;
        return prepare(dsp);
      case TestPhase::sending: {
        if (l.next == l.count) {
          // Host commands interrupt from here on, as the program's IPR and HCR say.
          dsp.poke(DspSpace::X, kIpr, 0x000C00);
          dsp.poke(DspSpace::X, kHcr, dsp.peek(DspSpace::X, kHcr) | 0x04);
          l.phase = TestPhase::serving;
          l.service.phase = RomPhase::idle;
          return t;
        }
        if (!dsp.can_send()) return kWait;
        std::uint32_t w = l.report[l.next];
        if (l.next == 0 && f == ProgFault::wrong) w = (w + 1) & 0xFFFFFF;
        dsp.send_host_word(w);
        ++l.next;
        return t;
      }
      case TestPhase::serving: return memory_service_step(dsp, l.service);
      case TestPhase::stopped: break;
    }
    return kHalt;
  }

  void status(const DspHost&, std::string& out) const override {
    const auto& l = st().live;
    char line[200];
    const char* what = l.phase == TestPhase::setup     ? "starting"
                       : l.phase == TestPhase::sending ? "sending its report"
                       : l.phase == TestPhase::serving ? "serving"
                                                       : "stopped";
    std::snprintf(line, sizeof line, "dsp: %s %s; %u of %u report words sent; %u host commands served", info_.name,
                  what, l.next, l.count, l.service.commands);
    out += line;
    out += "\n";
  }

 private:
  TestProgramsState& st() const { return board_.state().keltest.programs; }

  void put(std::uint32_t w) {
    auto& l = st().live;
    if (l.count < l.report.size()) l.report[l.count++] = w & 0xFFFFFF;
  }

  // Runs what the program does before its first word; returns the time it took.
  std::int64_t prepare(DspHost& dsp) {
    const std::int64_t t = dsp.word_ns();
    dsp.poke(DspSpace::X, kPbc, 1);  // port B: host interface
    std::uint64_t words = 0;
    for (const Area& a : kAreas) {
      std::uint32_t failed = 0, first = 0;
      for (std::uint32_t i = a.first; i < a.end; ++i) {
        if (!(info_.id == DspProgramId::memtest1 ? test_word1(dsp, a.space, i) : test_word2(dsp, a.space, i, a))) {
          if (failed++ == 0) first = i;
        }
      }
      put(failed);
      put(first);
      words += a.end - a.first;
    }
    // The identification as the board's flash gives it (ff ff ff without one).
    const bool flash = board_.state().flash.opt.fitted == Fitted::present;
    for (std::uint32_t id : kFlashId) put(flash ? id : 0xFF);
    return t + static_cast<std::int64_t>(words * kMemtestWordCost * dsp.icycle_ns());
  }

  // memtest1: 0x555555 and 0xAAAAAA written and read back.
  static bool test_word1(DspHost& dsp, DspSpace s, std::uint32_t a) {
    const auto at = static_cast<std::uint16_t>(a);
    bool ok = true;
    for (std::uint32_t p : {0x555555u, 0xAAAAAAu}) {
      dsp.poke(s, at, p);
      if (dsp.peek(s, at) != p) ok = false;
    }
    return ok;
  }

  // memtest2: the area filled with addresses (on its first word), then per
  // word the address read, the complement written and read.
  static bool test_word2(DspHost& dsp, DspSpace s, std::uint32_t a, const Area& area) {
    if (a == area.first)
      for (std::uint32_t i = area.first; i < area.end; ++i) dsp.poke(s, static_cast<std::uint16_t>(i), i);
    const auto at = static_cast<std::uint16_t>(a);
    bool ok = dsp.peek(s, at) == a;
    dsp.poke(s, at, ~a & 0xFFFFFF);
    return dsp.peek(s, at) == (~a & 0xFFFFFF) && ok;
  }

  SimBoard& board_;
  const ProgramInfo& info_;
};

}  // namespace

std::vector<std::unique_ptr<DspProgramModel>> make_test_programs(SimBoard& board) {
  std::vector<std::unique_ptr<DspProgramModel>> v;
  for (const ProgramInfo& p : kPrograms) v.push_back(std::make_unique<TestProgram>(board, p));
  return v;
}

TestPrograms::TestPrograms(SimBoard& board) : ChipModel(board) {}

void TestPrograms::power_on() { board_.state().keltest.programs.live = {}; }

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
      err = "takes off or SPACE:ADDR, SPACE x, y or p, ADDR 0..ffff in hex";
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
      if (!parse_uint(v.substr(2), true, a) || a > 0xFFFF) return false;
      s.dsp.opt.ram_stuck = ram_stuck_key(space, static_cast<std::uint16_t>(a));
      return true;
    };
    d.get = [](const BoardState& s) {
      const std::uint32_t k = s.dsp.opt.ram_stuck;
      if (!k) return std::string("off");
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
  faults.pop_back();
  out += "testprogs: faults:" + faults + "\n";
}

}  // namespace kel2::sim
