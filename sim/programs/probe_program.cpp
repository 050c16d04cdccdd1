/*
 * Stands in for the probe counter program, whose work is all in the shared RAM. ProbeDsp only
 * recognises the program on the DSP and reports its start; ProbeProgram does the work. It has no
 * steps of its own in time: when the PC reads the counter or the flags, act works out from the
 * board's clock what the program would have done by then and writes it to the RAM before the PC
 * gets its byte. A PC write to the flags only notes when the output value falls due.
 */
#include "sim/programs/probe_program.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/board_state.h"
#include "sim/models/dsp_host.h"
#include "sim/models/qram.h"
#include "sim/options.h"
#include "sim/programs/captest.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {

constexpr std::uint32_t kCounter = 0x348, kOutput = 0x354, kInput = 0x356, kFlags = 0x358;
constexpr std::uint8_t kInputWaiting = 1, kOutputWaiting = 2;
constexpr std::uint64_t kStepNs = 100000;  // one counter step: 100 us
// The value of stop_after for a counter that never stops. The option accepts at most 4000000
// seconds, so no setting can collide with it.
constexpr std::uint32_t kRuns = 0xFFFFFFFFu;

class ProbeDsp final : public DspProgramModel {
 public:
  explicit ProbeDsp(SimBoard& board) : board_(board) {}
  DspProgramId id() const override { return DspProgramId::probe; }
  bool recognise(const DspHost& dsp, std::uint16_t start) const override {
    auto at = [&](unsigned i) { return dsp.peek(DspSpace::P, static_cast<std::uint16_t>(start + i)); };
    return at(0) == 0x46F400 && at(1) == kShippedMarker && at(2) == 0x47F400 && at(3) == kProbeCodeId;
  }
  void start(DspHost&, std::uint16_t) override { board_.probe().started(); }
  std::int64_t step(DspHost&) override { return kWait; }  // it works in the shared RAM only
  void status(const DspHost&, std::string& out) const override {
    out += "dsp: probe counter program keeping the shared-RAM counter\n";
  }

 private:
  SimBoard& board_;
};

}  // namespace

std::unique_ptr<DspProgramModel> make_probe_program(SimBoard& board) { return std::make_unique<ProbeDsp>(board); }

ProbeProgram::ProbeProgram(SimBoard& board) : ChipModel(board) {}

void ProbeProgram::power_on() { board_.state().runtools.probe.live = {}; }

// The active mark outlives a DSP reset or the start of another program, so the DSP's own state has
// to be checked too.
bool ProbeProgram::running() const {
  const auto& d = board_.state().dsp.live;
  return board_.state().runtools.probe.live.active && !d.in_reset && d.program == DspProgramId::probe;
}

// Clearing everything makes the input values begin at 1 again after a restart and drops an output
// value that was still waiting.
void ProbeProgram::started() {
  auto& l = board_.state().runtools.probe.live;
  l = {};
  l.active = 1;
  l.start_ns = board_.now_ns();
}

void ProbeProgram::act() {
  auto& s = board_.state().runtools.probe;
  auto& l = s.live;
  Qram& q = board_.qram();
  const std::uint64_t now = board_.now_ns();
  std::uint64_t until = now;
  // The counter follows the board's clock, not the time since the start. A program started at 2 s
  // with stop_after:3 stands still at 5 s, which is 50000 steps.
  if (s.opt.stop_after != kRuns) until = std::min(now, l.start_ns + std::uint64_t{s.opt.stop_after} * 1000000000u);
  const auto counter = static_cast<std::uint32_t>(until / kStepNs);
  for (std::uint32_t i = 0; i < 4; ++i) q.local_write(kCounter + i, static_cast<std::uint8_t>(counter >> (8 * i)));

  std::uint8_t flags = q.local_read(kFlags);
  // The number of whole periods since the start is the number of the latest post. With 250 ms and
  // a read after 1100 ms it is 4; if the last read saw 2, value 3 is never shown. The option's
  // minimum of 1 ms keeps the divisor above zero.
  const std::uint64_t due = (now - l.start_ns) / (std::uint64_t{s.opt.post_ms} * 1000000u);
  if (due > l.posted) {
    l.posted = due;
    q.local_write(kInput, static_cast<std::uint8_t>(due));
    q.local_write(kInput + 1, static_cast<std::uint8_t>(due >> 8));
    flags |= kInputWaiting;
  }
  // With probe_take=never the value is taken once and bit 1 stays set, so
  // the PC never hands over another.
  const bool takes = s.opt.take == ProbeTake::ok || l.taken == 0;
  if ((flags & kOutputWaiting) && takes) {
    // Normally window_written has set the time already. This covers a flag bit found set without
    // one, and the delay then counts from this read.
    if (l.take_at == 0) l.take_at = now + std::uint64_t{s.opt.take_us} * 1000u;
    if (now >= l.take_at) {
      // The value is read when the delay is over, not when the flag was set, so the PC must leave
      // it alone until bit 1 is cleared.
      l.last_taken = static_cast<std::uint16_t>(q.local_read(kOutput) | q.local_read(kOutput + 1) << 8);
      ++l.taken;
      l.take_at = 0;
      if (s.opt.take == ProbeTake::ok) flags &= static_cast<std::uint8_t>(~kOutputWaiting);
    }
  }
  // The flags are written last, after the input value and the taking of the output, so a set or
  // cleared bit matches what has been done.
  q.local_write(kFlags, flags);
}

// Reads of the input or output value do not act. An input value announced by the flags therefore
// stays as it is while the PC fetches its two bytes.
void ProbeProgram::window_read(std::uint32_t offset) {
  if (running() && ((offset >= kCounter && offset < kCounter + 4) || offset == kFlags)) act();
}

void ProbeProgram::window_written(std::uint32_t offset, std::uint8_t value) {
  auto& l = board_.state().runtools.probe.live;
  // A delay already running is kept, so writing the flags again with bit 1 still set does not put
  // off the taking.
  if (offset == kFlags && (value & kOutputWaiting) && running() && l.take_at == 0)
    l.take_at = board_.now_ns() + std::uint64_t{board_.state().runtools.probe.opt.take_us} * 1000u;
}

void ProbeProgram::add_options(OptionTable& t) {
  t.add_uint(
      "probe_post_ms", "The probe program posts a new input value (with flag bit 0) every N ms.",
      [](auto& s) -> auto& { return s.runtools.probe.opt.post_ms; }, 1, 600000, 250);
  t.add_uint(
      "probe_take_us", "The probe program takes an output value N us after the PC set flag bit 1.",
      [](auto& s) -> auto& { return s.runtools.probe.opt.take_us; }, 0, 10000000, 500);
  OptionDef d;
  d.key = "probe_counter";
  d.values = "run|stop_after:S";
  d.help = "The probe program's counter. stop_after:S: it stands still from S seconds after the start on.";
  d.default_value = "run";
  d.set = [](BoardState& s, std::string_view v, std::string& err) {
    std::uint32_t n = 0;
    if (v == "run") {
      s.runtools.probe.opt.stop_after = kRuns;
      return true;
    }
    if (v.substr(0, 11) != "stop_after:" || !parse_uint(v.substr(11), false, n) || n > 4000000) {
      err = "takes run or stop_after:S (seconds, 0..4000000)";
      return false;
    }
    s.runtools.probe.opt.stop_after = n;
    return true;
  };
  d.get = [](const BoardState& s) {
    const std::uint32_t n = s.runtools.probe.opt.stop_after;
    return n == kRuns ? std::string("run") : "stop_after:" + std::to_string(n);
  };
  t.add(std::move(d));
  t.add_enum(
      "probe_take",
      "The probe program's output side. never: it takes the first value and never clears flag bit 1.",
      [](auto& s) -> auto& { return s.runtools.probe.opt.take; }, kProbeTakeNames, ProbeTake::ok);
}

// The posted figure is the number of the latest post, including values that were passed over
// between two reads.
void ProbeProgram::status(std::string& out) const {
  const auto& l = board_.state().runtools.probe.live;
  if (!l.active) return;
  char line[200];
  std::snprintf(line, sizeof line,
                "probe: %s; %llu input values posted; %llu output values taken, the last %04x\n",
                running() ? "running" : "stopped", static_cast<unsigned long long>(l.posted),
                static_cast<unsigned long long>(l.taken), l.last_taken);
  out += line;
}

}  // namespace kel2::sim
