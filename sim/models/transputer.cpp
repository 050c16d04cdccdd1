/*
 * Simulates a network of up to nine transputers by acting out the link protocol of the programs
 * they are known to run, not by executing instructions. A host byte enters through host_in, which
 * queues it and pumps the nodes until none can move; answers reach the link adapters through send
 * before host_in returns. Each node's phase says what its next byte means, and recognise_boot
 * names the program whose behaviour start then selects. Reset and analyse act on whole wired
 * networks. All state is in the board's t425 state, so a NodeRunner lasts for one call.
 */
#include "sim/models/transputer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/board_state.h"
#include "sim/models/link_adapter.h"
#include "sim/models/second_adapter.h"
#include "sim/options.h"
#include "sim/programs/tprograms.h"
#include "sim/sim_board.h"

namespace kel2::sim {
namespace {

// Where a node stands between two bytes. It is kept in NodeLive because a message may arrive over
// many host_in calls, each with its own NodeRunner.
enum Phase : std::uint32_t {
  kWaitBoot = 0,  // boot from link: a control byte on any link
  kPokeAddr,
  kPokeValue,
  kPeekAddr,
  kBootCode,
  kRunning,  // a program that takes no link bytes (loops, unknown code)
  kMute,     // takes every byte, answers nothing
  kMonCtl,   // ROM monitor: a message or route byte
  kMonAddr,
  kMonValue,
  kIskipSecond,  // iskip loader: its 96-byte second stage
  kIskipLink,    // iskip loader: the link number
  kIskipRelay,   // iskip loader: passes bytes both ways
  kStageLen,     // boot-file stage 1 or 2: the next stage's length
  kStageCode,    // ... and its bytes
  kBlockLen,     // boot-file stage 3: a block's length (0 ends)
  kBlockData,
  kNetLoader,  // takes every byte until reset
  kHeld,       // reset asserted
};

constexpr std::uint32_t kMostNeg = 0x80000000u;
// Bounds the bytes taken in one pump, so relays that pass bytes round a ring can't keep host_in
// from returning.
constexpr int kPumpLimit = 1 << 20;

// A link end is one number, node times links per node plus link: with four links, 2.1 is end 9.
// Negative values stand for no end and must not be passed here.
int node_of(std::int32_t end) { return end / kTnetLinks; }
int link_of(std::int32_t end) { return end % kTnetLinks; }

bool parse_end(std::string_view t, std::int32_t& end) {
  // Accepts exactly a node digit 0 to 8, a dot and a link digit 0 to 3; end is left unchanged on
  // failure.
  if (t.size() != 3 || t[1] != '.' || t[0] < '0' || t[0] > '8' || t[2] < '0' || t[2] > '3') return false;
  end = (t[0] - '0') * kTnetLinks + (t[2] - '0');
  return true;
}
std::string end_text(std::int32_t end) {
  return std::to_string(node_of(end)) + "." + std::to_string(link_of(end));
}

}  // namespace

// The node engine: takes waiting link bytes as each node's program would.
struct NodeRunner {
  NodeRunner(Transputer& tp, SimBoard& b, TransputerState& st) : t(tp), board(b), s(st) {}
  Transputer& t;
  SimBoard& board;
  TransputerState& s;
  // Counts bytes taken over the runner's whole life, not per node.
  int steps = 0;
  bool pushed = false;  // a byte went into another node's link: pump again

  NodeLive& L(int n) { return s.live.node[static_cast<std::size_t>(n)]; }
  bool t2(int n) const { return s.opt.kind[static_cast<std::size_t>(n)] == NodeKind::t2; }
  std::uint32_t width(int n) const { return t2(n) ? 2 : 4; }
  std::uint32_t memstart(int n) const { return t2(n) ? kT2MemStart : kT425MemStart; }
  std::uint32_t mostneg(int n) const { return t2(n) ? 0x8000u : kMostNeg; }

  bool cut(std::int32_t end) const { return s.opt.cut == end; }

  // A byte goes out on a link of node n at time `at`.
  void send(int n, int link, std::uint8_t b, std::uint64_t at) {
    std::int32_t end = n * kTnetLinks + link;
    // The sender tests its own end here and the far end below, so a cut named at either end stops
    // both directions.
    if (cut(end)) {
      ++L(n).bytes_lost;
      return;
    }
    // The host link belongs to node 0, where the end number equals the link number. It and the
    // second adapter are tested before the peer table, as they lead out of the network.
    if (n == 0 && link == static_cast<int>(s.opt.hostlink)) {
      if (t.link_) t.link_->link_in(b, at);
      return;
    }
    if (s.opt.a2_base && end == s.opt.a2_at) {
      if (t.link2_) t.link2_->link_in(b, at);
      return;
    }
    std::int32_t p = s.opt.peer[static_cast<std::size_t>(n)][static_cast<std::size_t>(link)];
    // A byte towards an unwired link, a cut far end or a node that is not fitted is gone, and it
    // counts as lost at the sender.
    if (p < 0 || cut(p) || !t.node_present(node_of(p))) {
      ++L(n).bytes_lost;
      return;
    }
    auto& q = L(node_of(p)).in[static_cast<std::size_t>(link_of(p))];
    // A full queue drops the new byte and keeps those already waiting; the sender does not stall.
    if (q.count >= kTnetQueue) {
      ++L(n).bytes_lost;
      return;
    }
    // The queue is a ring: the new byte goes count places after the oldest, wrapping at
    // kTnetQueue.
    std::uint32_t slot = (q.first + q.count) % kTnetQueue;
    q.byte[slot] = b;
    // The byte can be taken one byte time after it was sent, at the same link speed as the C012.
    q.at[slot] = at + board.state().c012.opt.byte_ns;
    ++q.count;
    pushed = true;
  }

  void send_word(int n, int link, std::uint32_t w, std::uint64_t at) {
    // Low byte first: 0x12345678 leaves as 78 56 34 12, and a T2 sends just 78 56.
    for (std::uint32_t i = 0; i < width(n); ++i) send(n, link, static_cast<std::uint8_t>(w >> (8 * i)), at);
  }

  // Accepts link -1, which boot_link holds until a first byte has chosen a link, and answers false
  // for it.
  bool has(int n, int link) { return link >= 0 && L(n).in[static_cast<std::size_t>(link)].count > 0; }

  std::uint8_t take(int n, int link, std::uint64_t& at) {
    // Does not check for an empty queue; callers must have seen has() return true for this link.
    auto& q = L(n).in[static_cast<std::size_t>(link)];
    std::uint8_t b = q.byte[q.first];
    at = q.at[q.first];
    q.first = (q.first + 1) % kTnetQueue;
    --q.count;
    ++L(n).bytes_taken;
    return b;
  }

  std::uint32_t peek_word(int n, std::uint32_t addr) {
    std::uint32_t w = t.mem_word(addr, n);
    // The fault changes the answer and not the memory: a stored 0 is reported as 0x100, and the
    // next poke or boot still works on the true bytes.
    if (n == 0 && s.opt.mode == T425Mode::wrong_data) w ^= 0x100u;
    return w;
  }

  // Puts a node into the behaviour of a recognised program. boot_link is kept, so the program goes
  // on talking to the link it was loaded through.
  void start(int n, TProgram p, std::uint64_t at) {
    NodeLive& l = L(n);
    l.program = static_cast<std::uint32_t>(p);
    l.got = 0;
    switch (p) {
      case TProgram::set_error:
      case TProgram::clear_error:
        // These programs do nothing but set or clear the error flag; the time is kept so that
        // status can show when it changed.
        l.error = p == TProgram::set_error;
        l.error_changed_ns = at;
        l.phase = kRunning;
        break;
      case TProgram::resident: {
        l.error = 0;
        l.error_changed_ns = at;
        // Bytes that were waiting on any link when this program started are thrown away before it
        // sends its message on link 1.
        for (auto& q : l.in) q.first = q.count = 0;
        for (std::uint8_t b : resident_link1_message()) send(n, 1, b, at);
        l.phase = kRunning;
        break;
      }
      case TProgram::iskip: l.phase = kIskipSecond; break;
      case TProgram::t2_monitor:
        // The T2 monitor is 16-bit code, so on a T425 it counts as unknown code that answers
        // nothing.
        if (t2(n)) {
          l.phase = kMonCtl;
          l.fwd_link = -1;
          l.back = {};
        } else {
          l.program = static_cast<std::uint32_t>(TProgram::unknown);
          l.phase = kRunning;
        }
        break;
      case TProgram::btl_stage1:
      // Stages 1 and 2 both wait for a length and then that many bytes, which are recognised in
      // turn; stage 3 takes data blocks instead.
      case TProgram::btl_stage2: l.phase = kStageLen; break;
      case TProgram::btl_stage3: l.phase = kBlockLen; break;
      default: l.phase = kRunning; break;
    }
  }

  // Node n takes at most one byte; true when it did.
  bool step(int n) {
    // Acts out one byte of node n's program. Returning false means the node can't move with what
    // is waiting, which lets pump go on to the next node.
    NodeLive& l = L(n);
    std::uint64_t at = 0;
    if (n == 0 && s.opt.mode == T425Mode::mute && l.phase != kHeld)
      l.phase = kMute;  // the fault holds from when it is set
    switch (l.phase) {
      case kWaitBoot: {
        int from = -1;
        // The lowest-numbered link with a byte waiting wins, and the rest of that message is taken
        // from this link alone.
        for (int k = 0; k < kTnetLinks && from < 0; ++k)
          if (has(n, k)) from = k;
        if (from < 0) return false;
        std::uint8_t b = take(n, from, at);
        l.boot_link = from;
        l.got = 0;
        l.addr = l.value = 0;
        // The control byte decides the message: 0 is a poke, 1 is a peek, and 2 to 255 is the
        // length of the boot program that follows.
        if (b == 0) l.phase = kPokeAddr;
        else if (b == 1) l.phase = kPeekAddr;
        else {
          l.boot_len = b;
          l.phase = kBootCode;
        }
        return true;
      }
      case kPokeAddr:
      case kPeekAddr:
      case kPokeValue: {
        if (!has(n, l.boot_link)) return false;
        std::uint8_t b = take(n, l.boot_link, at);
        std::uint32_t& field = l.phase == kPokeValue ? l.value : l.addr;
        // Words arrive low byte first, so 48 00 00 80 builds 0x80000048. The OR relies on addr and
        // value having been zeroed at the control byte.
        field |= static_cast<std::uint32_t>(b) << (8 * l.got);
        if (++l.got < width(n)) return true;
        // Restarts the byte count, as a poke's value word follows its address word.
        l.got = 0;
        if (l.phase == kPokeAddr) {
          l.phase = kPokeValue;
        } else if (l.phase == kPokeValue) {
          ++l.pokes;
          t.set_mem_word(l.addr, l.value, n);
          l.phase = kWaitBoot;
        } else {
          ++l.peeks;
          // The answer is timed from the arrival of the last address byte plus the node's step
          // time.
          send_word(n, l.boot_link, peek_word(n, l.addr), at + s.opt.step_ns);
          l.phase = kWaitBoot;
        }
        return true;
      }
      case kBootCode: {
        if (!has(n, l.boot_link)) return false;
        std::uint8_t b = take(n, l.boot_link, at);
        // The code goes into the node's memory as well as into boot_head, so later peeks can read
        // it back; boot_head is the copy used for recognition.
        t.set_mem_byte(memstart(n) + l.got, b, n);
        if (l.got < kBootRecord) l.boot_head[l.got] = b;
        if (++l.got < l.boot_len) return true;
        ++l.boots;
        // Runs once the last byte is in, and start replaces the phase, so the next byte already
        // belongs to the new program.
        start(n, recognise_boot(std::span<const std::uint8_t>(l.boot_head.data(), l.boot_len)), at);
        return true;
      }
      case kMute:
      case kNetLoader: {
        // A mute node drains every link, while the network loader listens to its boot link alone
        // and leaves other bytes queued.
        for (int k = 0; k < kTnetLinks; ++k)
          if (has(n, k) && (l.phase == kMute || k == l.boot_link)) {
            take(n, k, at);
            return true;
          }
        return false;
      }
      case kMonCtl:
      case kMonAddr:
      case kMonValue: return monitor_step(n);
      case kIskipSecond: {
        if (!has(n, l.boot_link)) return false;
        std::uint8_t b = take(n, l.boot_link, at);
        t.set_mem_byte(kIskipSecondAt + l.got, b, n);
        if (++l.got < iskip_second_stage().size()) return true;
        l.got = 0;
        auto stage = iskip_second_stage();
        // Compares what memory holds, not what came over the link. A wrong byte sent by the host
        // or a stuck byte of the root both end in unknown code, as does running on a T2.
        bool there = true;
        for (std::uint32_t i = 0; i < stage.size() && there; ++i)
          there = t.mem_byte(kIskipSecondAt + i, n) == stage[i] && t.node_present(n) && !t2(n);
        if (there) {
          l.phase = kIskipLink;
        } else {
          l.program = static_cast<std::uint32_t>(TProgram::unknown);
          l.phase = kRunning;
        }
        return true;
      }
      case kIskipLink: {
        if (!has(n, l.boot_link)) return false;
        std::uint8_t b = take(n, l.boot_link, at);
        // Relaying needs a second, existing link; a number out of range or the boot link itself
        // ends the program as unknown code.
        if (b >= kTnetLinks || b == l.boot_link) {
          l.program = static_cast<std::uint32_t>(TProgram::unknown);
          l.phase = kRunning;
        } else {
          l.relay_link = b;
          l.phase = kIskipRelay;
        }
        return true;
      }
      case kIskipRelay: {
        // Bytes from the boot side go first; the other direction moves when nothing is waiting
        // there. The relay adds no step time of its own, just the link's byte time in send.
        if (has(n, l.boot_link)) {
          std::uint8_t b = take(n, l.boot_link, at);
          send(n, l.relay_link, b, at);
          return true;
        }
        if (has(n, l.relay_link)) {
          std::uint8_t b = take(n, l.relay_link, at);
          send(n, l.boot_link, b, at);
          return true;
        }
        return false;
      }
      case kStageLen:
      case kBlockLen: {
        if (!has(n, l.boot_link)) return false;
        std::uint8_t b = take(n, l.boot_link, at);
        if (l.phase == kBlockLen) {
          // A zero length ends the blocks and leaves the node as a network loader, which swallows
          // what follows on its boot link until reset.
          if (b == 0) {
            l.program = static_cast<std::uint32_t>(TProgram::net_loader);
            l.phase = kNetLoader;
          } else {
            l.block_left = b;
            l.phase = kBlockData;
          }
        } else if (b == 0) {
          // A stage of zero bytes leaves nothing to recognise, so the node stops answering as
          // unknown code.
          l.program = static_cast<std::uint32_t>(TProgram::unknown);
          l.phase = kRunning;
        } else {
          l.boot_len = b;
          l.got = 0;
          l.phase = kStageCode;
        }
        return true;
      }
      case kStageCode: {
        if (!has(n, l.boot_link)) return false;
        std::uint8_t b = take(n, l.boot_link, at);
        // Stage bytes are kept for recognition and, unlike the first boot program, are not written
        // to the node's memory.
        l.boot_head[l.got] = b;
        if (++l.got < l.boot_len) return true;
        ++l.boots;
        // This may select stage 2, stage 3 or another known program, so a staged load runs through
        // start once per stage.
        start(n, recognise_boot(std::span<const std::uint8_t>(l.boot_head.data(), l.boot_len)), at);
        return true;
      }
      case kBlockData: {
        if (!has(n, l.boot_link)) return false;
        // Block contents are discarded; just the count matters, as it tells where the next length
        // byte stands.
        take(n, l.boot_link, at);
        if (--l.block_left == 0) l.phase = kBlockLen;
        return true;
      }
      default: return false;
    }
  }

  // One byte's worth of the monitor, shared by the ROM monitor and the booted T2 monitor. Returns
  // true when a byte was taken, like step.
  bool monitor_step(int n) {
    NodeLive& l = L(n);
    std::uint64_t at = 0;
    // Bytes asked back from a link go up the command link first.
    for (int k = 0; k < kTnetLinks; ++k)
      if (l.back[static_cast<std::size_t>(k)] && has(n, k) && l.boot_link >= 0) {
        std::uint8_t b = take(n, k, at);
        --l.back[static_cast<std::size_t>(k)];
        send(n, l.boot_link, b, at);
        return true;
      }
    // The ROM monitor starts without a command link and adopts the lowest-numbered link that has a
    // byte. A booted monitor already has its boot link and skips this.
    if (l.boot_link < 0) {
      for (int k = 0; k < kTnetLinks && l.boot_link < 0; ++k)
        if (has(n, k)) l.boot_link = k;
      if (l.boot_link < 0) return false;
    }
    if (!has(n, l.boot_link)) return false;
    std::uint8_t b = take(n, l.boot_link, at);
    // The byte after a route byte is passed on unread. This must come before the phase is looked
    // at, or the byte would be taken as a command or as part of a word.
    if (l.fwd_link >= 0) {
      send(n, l.fwd_link, b, at);
      l.fwd_link = -1;
      return true;
    }
    switch (l.phase) {
      case kMonCtl:
        l.got = 0;
        l.addr = l.value = 0;
        // 0x12 sends the next byte out on link 2; 0x22 does the same and also lets one byte from
        // link 2 come back up the command link. Reaching a node two hops away takes a route byte
        // for each hop.
        if ((b & 0xF0) == 0x10 || (b & 0xF0) == 0x20) {
          l.fwd_link = b & 3;
          if ((b & 0xF0) == 0x20) ++l.back[b & 3];
        } else if (b <= 5) {
          l.ctl = b;
          l.phase = kMonAddr;
        }
        return true;
      case kMonAddr:
      case kMonValue: {
        std::uint32_t& field = l.phase == kMonValue ? l.value : l.addr;
        field |= static_cast<std::uint32_t>(b) << (8 * l.got);
        if (++l.got < width(n)) return true;
        l.got = 0;
        // Odd codes read and act on the address alone; even codes write and need a value word
        // first.
        bool read = l.ctl == 1 || l.ctl == 3 || l.ctl == 5;
        if (l.phase == kMonAddr && !read) {
          l.phase = kMonValue;
          return true;
        }
        l.phase = kMonCtl;
        // An address of all ones, in the node's own word size, asks who is there: the answer is
        // kMonitorId and no memory is read.
        std::uint32_t all_ones = t2(n) ? 0xFFFFu : 0xFFFFFFFFu;
        std::uint64_t ans = at + s.opt.step_ns;
        switch (l.ctl) {
          case 0:
            ++l.pokes;
            t.set_mem_word(l.addr, l.value, n);
            break;
          case 1:
            ++l.peeks;
            send_word(n, l.boot_link, l.addr == all_ones ? kMonitorId : peek_word(n, l.addr), ans);
            break;
          case 2:
            ++l.pokes;
            t.set_mem_byte(l.addr, static_cast<std::uint8_t>(l.value), n);
            break;
          case 3:
            ++l.peeks;
            // The byte is answered as a full word with its upper bytes zero, and it does not pass
            // through the wrong-data fault in peek_word.
            send_word(n, l.boot_link, t.mem_byte(l.addr, n), ans);
            break;
          // Codes 4 and 5 use a small array apart from the node's memory, indexed modulo its size,
          // and don't count as pokes or peeks.
          case 4: l.aux[l.addr % kAuxWords] = l.value; break;
          case 5: send_word(n, l.boot_link, l.aux[l.addr % kAuxWords], ans); break;
          default: break;
        }
        return true;
      }
      default: return false;
    }
  }

  bool waiting(int n) {
    for (const auto& q : L(n).in)
      if (q.count) return true;
    return false;
  }

  // Every node takes what it can until nothing moves; only nodes with bytes
  // waiting can act.
  void pump() {
    // Which nodes are fitted is an option: no step changes it.
    std::array<int, kTnetNodes> present;
    int count = 0;
    for (int n = 0; n < kTnetNodes; ++n)
      if (t.node_present(n)) present[static_cast<std::size_t>(count++)] = n;
    // One pass is not enough, since a node may send to a lower-numbered one that has had its turn:
    // node 2 answering through node 1 needs a second round. A round in which no byte entered a
    // node's queue ends the loop.
    do {
      pushed = false;
      for (int i = 0; i < count; ++i) {
        const int n = present[static_cast<std::size_t>(i)];
        // Spares idle nodes the call to step; the inner loop then runs this node until it is stuck
        // or the limit is reached.
        if (waiting(n))
          while (steps < kPumpLimit && step(n)) ++steps;
      }
    } while (pushed && steps < kPumpLimit);
  }
};

Transputer::Transputer(SimBoard& board) : ChipModel(board) {}

bool Transputer::node_present(int n) const {
  const auto& s = board_.state().t425;
  if (n < 0 || n >= kTnetNodes) return false;
  // The root's presence comes from the transputer option, while the other nodes' comes from their
  // kind.
  if (n == 0) return s.opt.mode != T425Mode::absent;
  return s.opt.kind[static_cast<std::size_t>(n)] != NodeKind::absent;
}

bool Transputer::is_t2(int n) const {
  return n > 0 && n < kTnetNodes && board_.state().t425.opt.kind[static_cast<std::size_t>(n)] == NodeKind::t2;
}

bool Transputer::error_flag(int n) const {
  return board_.state().t425.live.node[static_cast<std::size_t>(n)].error;
}

// Puts a node's protocol state back to its start. Memory, the error flag, the counters and the
// boot record are left alone, so they can still be examined after a reset.
static void start_after_reset(TransputerState& s, int n) {
  NodeLive& l = s.live.node[static_cast<std::size_t>(n)];
  l.got = 0;
  l.boot_link = -1;
  l.fwd_link = -1;
  l.relay_link = -1;
  l.back = {};
  // Bytes still under way when reset ended are dropped.
  for (auto& q : l.in) q.first = q.count = 0;
  // Mute is tested first, so a mute root does not start its ROM monitor even with rom boot
  // selected.
  if (n == 0 && s.opt.mode == T425Mode::mute) {
    l.phase = kMute;
    l.program = static_cast<std::uint32_t>(TProgram::none);
  } else if (s.opt.boot[static_cast<std::size_t>(n)] == NodeBoot::rom) {
    l.phase = kMonCtl;
    l.program = static_cast<std::uint32_t>(TProgram::monitor);
  } else {
    l.phase = kWaitBoot;
    l.program = static_cast<std::uint32_t>(TProgram::none);
  }
}

// Megabytes of memory cleared a page at a time with memcmp and memset
// (which the sanitizer and coverage builds do not turn into a checked loop
// over every byte); a page that is zero already is left untouched, so a new
// board's memory stays the holes of its new file instead of megabytes of
// dirty pages.
static void clear_memory(std::uint8_t* p, std::size_t n) {
  static constexpr std::array<std::uint8_t, 4096> kZero{};
  for (std::size_t at = 0; at < n; at += kZero.size()) {
    // The last piece may be shorter than a page; the length is cut so that neither call runs past
    // the end.
    const std::size_t k = std::min(kZero.size(), n - at);
    if (std::memcmp(p + at, kZero.data(), k) != 0) std::memset(p + at, 0, k);
  }
}

void Transputer::power_on() {
  auto& s = board_.state().t425;
  // Also drops the reset and analyse levels, error flags and counters. It has to come before
  // start_after_reset, which gives the link fields their -1.
  s.live.node = {};
  // A new state's memories are zero: reading its megabytes would only make
  // pages (every test board is a new state).
  if (!board_.state_is_new()) {
    clear_memory(s.live.onchip.data(), sizeof s.live.onchip);
    clear_memory(s.live.ext.data(), sizeof s.live.ext);
    for (auto& m : s.live.mem) clear_memory(m.data(), sizeof m);
  }
  for (int n = 0; n < kTnetNodes; ++n) start_after_reset(s, n);
}

// The nodes a reset or analyse line reaches: every node wired to `from`.
static std::array<bool, kTnetNodes> network_of(const TransputerState& s, int from) {
  // Walks the wires from one node outwards. A node is marked when it is put on the list and so
  // gets there once, which is why a list of kTnetNodes entries is enough even when the wiring has
  // loops.
  std::array<bool, kTnetNodes> in{};
  std::array<int, kTnetNodes> todo{};
  int count = 0;
  in[static_cast<std::size_t>(from)] = true;
  todo[static_cast<std::size_t>(count++)] = from;
  while (count > 0) {
    int n = todo[static_cast<std::size_t>(--count)];
    for (int k = 0; k < kTnetLinks; ++k) {
      // Only the wiring counts: a cut link or a node that is not fitted still passes the line on
      // to what lies behind it.
      std::int32_t p = s.opt.peer[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
      if (p < 0) continue;
      int m = node_of(p);
      if (!in[static_cast<std::size_t>(m)]) {
        in[static_cast<std::size_t>(m)] = true;
        todo[static_cast<std::size_t>(count++)] = m;
      }
    }
  }
  return in;
}

// Works on the edges of the line: a rising level holds the nodes, a falling one starts them again,
// and repeating the same level changes nothing. The level is expected to be 0 or 1.
void Transputer::set_reset(int level, int node) {
  auto& s = board_.state().t425;
  auto net = network_of(s, node);
  NodeRunner r{*this, board_, s};
  for (int n = 0; n < kTnetNodes; ++n) {
    if (!net[static_cast<std::size_t>(n)]) continue;
    NodeLive& l = s.live.node[static_cast<std::size_t>(n)];
    bool was = l.in_reset;
    l.in_reset = static_cast<std::uint32_t>(level);
    if (level && !was) {
      // Registers are stored only if analyse was already up when reset rose, so a caller must
      // raise analyse first. The words survive the release of reset, since start_after_reset
      // leaves memory alone, and can then be peeked.
      if (l.analyse && node_present(n)) {
        // The processor halts and stores its registers in reserved memory.
        TProgram p = static_cast<TProgram>(l.program);
        std::uint32_t ms = r.memstart(n), w = r.width(n);
        // Workspace is placed above the booted code: the end of the code rounded up to a word,
        // plus 0x40, with bit 0 set for low priority. If ms is 0x80000070 and the program has 23
        // bytes, 0x80000087 rounds to 0x80000088 and the result is 0x800000C9.
        std::uint32_t wdesc = (((ms + l.boot_len + w - 1) & ~(w - 1)) + 0x40) | 1;
        std::uint32_t iptr = ms + tprogram_loop_offset(p);
        std::array<std::uint32_t, 7> regs = {wdesc, iptr, 0, 0, 0, l.error ? 1u : 0u, 0};
        if (analyse_regs_) analyse_regs_(n, regs);
        // The seven words go to word offsets 11 to 17 from the bottom of memory: 0x8000002C to
        // 0x80000044 on a T425, and 0x8016 to 0x8022 on a T2.
        for (std::uint32_t i = 0; i < 7; ++i) set_mem_word(r.mostneg(n) + (11 + i) * w, regs[i], n);
      }
      // A held node takes no bytes, because step has no case for this phase.
      l.phase = kHeld;
    } else if (!level && was) {
      start_after_reset(s, n);
    }
  }
}

// Just records the level on each node of the network; it is looked at when reset next rises.
void Transputer::set_analyse(int level, int node) {
  auto& s = board_.state().t425;
  auto net = network_of(s, node);
  for (int n = 0; n < kTnetNodes; ++n)
    if (net[static_cast<std::size_t>(n)])
      s.live.node[static_cast<std::size_t>(n)].analyse = static_cast<std::uint32_t>(level);
}

// Offers one byte from a link adapter to the network, 0 being the card's own and any other number
// the second one. Returns true when the byte was taken, which stands for the link's acknowledge;
// on false the byte is not kept and the caller still has it.
bool Transputer::host_in(int adapter, std::uint8_t byte, std::uint64_t at_ns) {
  auto& s = board_.state().t425;
  std::int32_t end = adapter == 0 ? static_cast<std::int32_t>(s.opt.hostlink) : s.opt.a2_at;
  int n = node_of(end), k = link_of(end);
  if (!node_present(n) || s.opt.cut == end) return false;
  NodeLive& l = s.live.node[static_cast<std::size_t>(n)];
  // Refused before queueing, so nothing sent during reset is left over for the program that starts
  // afterwards.
  if (l.in_reset) return false;
  auto& q = l.in[static_cast<std::size_t>(k)];
  if (q.count >= kTnetQueue) return false;
  std::uint32_t slot = (q.first + q.count) % kTnetQueue;
  q.byte[slot] = byte;
  q.at[slot] = at_ns;
  ++q.count;
  NodeRunner r{*this, board_, s};
  // Everything the byte sets off happens inside this call, including answers handed to the
  // adapters, each stamped with its own time.
  r.pump();
  if (q.count > 0) {
    // Not taken: the byte is never acknowledged.
    --q.count;
    return false;
  }
  return true;
}

// Forgets a route byte whose following byte has not come by the time of the call; the next byte is
// then read as a new control byte or word byte and not passed on. Nodes outside the monitor phases
// are not touched.
void Transputer::host_polls() {
  auto& s = board_.state().t425;
  for (auto& l : s.live.node)
    if (l.fwd_link >= 0 && (l.phase == kMonCtl || l.phase == kMonAddr || l.phase == kMonValue)) l.fwd_link = -1;
}

std::uint8_t Transputer::mem_byte(std::uint32_t addr, int n) const {
  const auto& t = board_.state().t425;
  if (n == 0) {
    // Tested before the address range, and on every read of the root, so words, peeks and the
    // loader's check all see the stuck byte.
    if (t.opt.stuck_on && addr == t.opt.stuck_addr) return static_cast<std::uint8_t>(t.opt.stuck_value);
    // Unsigned subtraction lets one comparison cover both ends: address 0x1000 wraps to
    // 0x80001000, far above any memory size, and reads 0.
    std::uint32_t off = addr - kMostNeg;
    if (off < kT425OnChip) return t.live.onchip[off];
    if (off < kT425OnChip + t.opt.ext_kb * 1024u) return t.live.ext[off - kT425OnChip];
    return 0;
  }
  if (n < 0 || n >= kTnetNodes) return 0;
  // The root has its own arrays, so node 1 uses entry 0 here.
  const auto& m = t.live.mem[static_cast<std::size_t>(n - 1)];
  // A T2 fills its whole 16-bit space, so addresses wrap and none is out of range: 0x8000 is byte
  // 0 and 0x0000 is byte 0x8000.
  if (is_t2(n)) return m[(addr - 0x8000u) & 0xFFFFu];
  std::uint32_t off = addr - kMostNeg;
  if (off < kT425OnChip + t.opt.kb[static_cast<std::size_t>(n)] * 1024u) return m[off];
  return 0;
}

void Transputer::set_mem_byte(std::uint32_t addr, std::uint8_t v, int n) {
  auto& t = board_.state().t425;
  if (n == 0) {
    std::uint32_t off = addr - kMostNeg;
    // Writes outside the fitted memory vanish without a sign, and later reads there give 0.
    if (off < kT425OnChip) t.live.onchip[off] = v;
    else if (off < kT425OnChip + t.opt.ext_kb * 1024u) t.live.ext[off - kT425OnChip] = v;
    return;
  }
  if (n < 0 || n >= kTnetNodes) return;
  auto& m = t.live.mem[static_cast<std::size_t>(n - 1)];
  if (is_t2(n)) {
    m[(addr - 0x8000u) & 0xFFFFu] = v;
    return;
  }
  std::uint32_t off = addr - kMostNeg;
  if (off < kT425OnChip + t.opt.kb[static_cast<std::size_t>(n)] * 1024u) m[off] = v;
}

std::uint32_t Transputer::mem_word(std::uint32_t addr, int n) const {
  if (is_t2(n)) {
    addr &= ~1u;
    return mem_byte(addr, n) | static_cast<std::uint32_t>(mem_byte(addr + 1, n)) << 8;
  }
  // The low address bits are dropped as on a word access, so 0x80000072 reads the word at
  // 0x80000070.
  addr &= ~3u;
  return mem_byte(addr, n) | (mem_byte(addr + 1, n) << 8) | (mem_byte(addr + 2, n) << 16) |
         (static_cast<std::uint32_t>(mem_byte(addr + 3, n)) << 24);
}

void Transputer::set_mem_word(std::uint32_t addr, std::uint32_t v, int n) {
  std::uint32_t w = is_t2(n) ? 2 : 4;
  addr &= ~(w - 1);
  // Stores low byte first, matching mem_word; a T2 keeps just the low 16 bits of v.
  for (std::uint32_t i = 0; i < w; ++i) set_mem_byte(addr + i, static_cast<std::uint8_t>(v >> (8 * i)), n);
}

void Transputer::add_options(OptionTable& t) {
  t.add_enum(
      "transputer",
      "The root T425 (node 0). absent: nothing takes or answers link bytes; wrong-data: every peek "
      "answers the word with bit 8 inverted; mute: it takes every byte and never answers.",
      [](auto& s) -> auto& { return s.t425.opt.mode; }, kT425ModeNames, T425Mode::present);
  t.add_uint(
      "t_ext_kb", "External memory of the root transputer above its 4 KB on-chip RAM, in KB.",
      [](auto& s) -> auto& { return s.t425.opt.ext_kb; }, 0, kT425MaxExtKb, 1024);
  t.add_uint(
      "t_step_ns", "Time a transputer takes to act on a complete link message, in ns.",
      [](auto& s) -> auto& { return s.t425.opt.step_ns; }, 0, 1000000, 2000);

  // Tells whether a link end is used by a wire, seen from either side. The setters that use it
  // check against the settings made so far, so a link has to be freed before another option can
  // take it. They hold a copy of it, since they outlive this function.
  auto wired = [](const TransputerState& s, std::int32_t end) {
    for (auto& node : s.opt.peer)
      for (std::int32_t p : node)
        if (p == end) return true;
    return s.opt.peer[static_cast<std::size_t>(node_of(end))][static_cast<std::size_t>(link_of(end))] >= 0;
  };

  OptionDef host;
  host.key = "t_hostlink";
  host.values = "0..3";
  host.help = "The link of the root transputer (node 0) that goes to the card's C012.";
  host.default_value = "0";
  host.set = [wired](BoardState& s, std::string_view v, std::string& err) {
    std::int32_t end = 0;
    // The node part is put in front so that parse_end can be used: "3" becomes "0.3", end 3.
    if (v.size() != 1 || !parse_end(std::string("0.") + std::string(v), end)) {
      err = "takes 0..3";
      return false;
    }
    if (wired(s.t425, end) || (s.t425.opt.a2_base && s.t425.opt.a2_at == end)) {
      err = "link 0." + std::string(v) + " is wired elsewhere";
      return false;
    }
    s.t425.opt.hostlink = static_cast<std::uint32_t>(end);
    return true;
  };
  host.get = [](const BoardState& s) { return std::to_string(s.t425.opt.hostlink); };
  t.add(std::move(host));

  // Starts at 1 because the root is described by its own options above.
  for (int n = 1; n < kTnetNodes; ++n) {
    OptionDef d;
    d.key = "tnet_node_" + std::to_string(n);
    d.values = "t425:KB|t2|absent";
    d.help = "Transputer node " + std::to_string(n) +
             ": a T425 with KB (0..1020) of external memory above its 4 KB, a T2 (16-bit, 64 KB), or none.";
    d.default_value = "absent";
    d.set = [n](BoardState& s, std::string_view v, std::string& err) {
      auto& o = s.t425.opt;
      std::uint32_t kb = 0;
      if (v == "absent") o.kind[static_cast<std::size_t>(n)] = NodeKind::absent;
      else if (v == "t2") o.kind[static_cast<std::size_t>(n)] = NodeKind::t2;
      else if (v.substr(0, 5) == "t425:" && parse_uint(v.substr(5), false, kb) && kb <= kNodeMaxExtKb) {
        o.kind[static_cast<std::size_t>(n)] = NodeKind::t425;
        // KB is read as decimal and sets how far reads and writes may reach; the node's memory is
        // not cleared here.
        o.kb[static_cast<std::size_t>(n)] = kb;
      } else {
        err = "takes t425:KB (KB 0..1020), t2 or absent";
        return false;
      }
      return true;
    };
    d.get = [n](const BoardState& s) {
      const auto& o = s.t425.opt;
      switch (o.kind[static_cast<std::size_t>(n)]) {
        case NodeKind::t425: return "t425:" + std::to_string(o.kb[static_cast<std::size_t>(n)]);
        case NodeKind::t2: return std::string("t2");
        default: return std::string("absent");
      }
    };
    t.add(std::move(d));
  }
  for (int n = 0; n < kTnetNodes; ++n)
    t.add_enum(
        "tnet_boot_" + std::to_string(n),
        "How node " + std::to_string(n) +
            " starts after reset (from the next reset or power-on): link waits for a boot on a link, "
            "rom starts its ROM monitor.",
        [n](auto& s) -> auto& { return s.t425.opt.boot[static_cast<std::size_t>(n)]; }, kNodeBootNames,
        NodeBoot::link);

  OptionDef wire;
  wire.key = "tnet_wire";
  wire.values = "none|A.L-B.M,...";
  wire.help = "Link wires between nodes: A.L-B.M joins link L of node A to link M of node B.";
  wire.default_value = "none";
  wire.set = [](BoardState& s, std::string_view v, std::string& err) {
    // The new wiring is built on the side and stored at the end, so a mistake in the third wire
    // leaves the old wiring whole.
    std::array<std::array<std::int32_t, kTnetLinks>, kTnetNodes> peer;
    for (auto& p : peer) p.fill(-1);
    const std::int32_t host = static_cast<std::int32_t>(s.t425.opt.hostlink);
    while (v != "none" && !v.empty()) {
      std::size_t comma = v.find(',');
      std::string_view one = v.substr(0, comma);
      v = comma == std::string_view::npos ? std::string_view{} : v.substr(comma + 1);
      std::int32_t a = 0, b = 0;
      // One wire is seven characters, as in 0.1-1.0, with the dash at index 3.
      if (one.size() != 7 || one[3] != '-' || !parse_end(one.substr(0, 3), a) || !parse_end(one.substr(4), b)) {
        err = "takes none or wires A.L-B.M separated by commas (nodes 0-8, links 0-3)";
        return false;
      }
      auto& pa = peer[static_cast<std::size_t>(node_of(a))][static_cast<std::size_t>(link_of(a))];
      auto& pb = peer[static_cast<std::size_t>(node_of(b))][static_cast<std::size_t>(link_of(b))];
      // The table being built also shows double use: in 0.1-1.0,0.1-2.0 the second wire finds 0.1
      // taken and is refused.
      if (node_of(a) == node_of(b) || pa >= 0 || pb >= 0 || a == host || b == host ||
          (s.t425.opt.a2_base && (a == s.t425.opt.a2_at || b == s.t425.opt.a2_at))) {
        err = "wire " + std::string(one) + " joins a node to itself or a link already in use";
        return false;
      }
      // Both ends are recorded, as send looks up just the sender's side: 0.1-1.0 stores end 4 at
      // 0.1 and end 1 at 1.0.
      pa = b;
      pb = a;
      // After a trailing comma the rest is empty and the loop would end quietly; this refuses such
      // a text instead.
      if (v.empty() && comma != std::string_view::npos) {
        err = "takes none or wires A.L-B.M separated by commas (nodes 0-8, links 0-3)";
        return false;
      }
    }
    s.t425.opt.peer = peer;
    return true;
  };
  wire.get = [](const BoardState& s) {
    std::string out;
    for (int n = 0; n < kTnetNodes; ++n)
      for (int k = 0; k < kTnetLinks; ++k) {
        std::int32_t p = s.t425.opt.peer[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
        // Each wire is stored twice but printed from its lower end alone; an unwired link holds -1
        // and fails the same test.
        if (p > n * kTnetLinks + k)
          out += (out.empty() ? "" : ",") + end_text(n * kTnetLinks + k) + "-" + end_text(p);
      }
    return out.empty() ? std::string("none") : out;
  };
  t.add(std::move(wire));

  OptionDef cut;
  cut.key = "tnet_cut";
  cut.values = "none|A.L";
  cut.help = "Fault: link L of node A is cut and carries nothing either way.";
  cut.default_value = "none";
  cut.set = [](BoardState& s, std::string_view v, std::string& err) {
    // -1 stands for no cut and equals no real link end, so cut() needs no separate switch.
    std::int32_t end = -1;
    if (v != "none" && !parse_end(v, end)) {
      err = "takes none or A.L (node 0-8, link 0-3)";
      return false;
    }
    s.t425.opt.cut = end;
    return true;
  };
  cut.get = [](const BoardState& s) {
    return s.t425.opt.cut < 0 ? std::string("none") : end_text(s.t425.opt.cut);
  };
  t.add(std::move(cut));

  OptionDef stuck;
  stuck.key = "t_stuck";
  stuck.values = "none|ADDR:VALUE";
  stuck.help =
      "Fault: the byte of the root transputer at ADDR (hex) always reads VALUE (hex); writes there are lost.";
  stuck.default_value = "none";
  stuck.set = [](BoardState& s, std::string_view v, std::string& err) {
    auto& o = s.t425.opt;
    if (v == "none") {
      // Clearing the switch is enough; the old address and value stay but are not read while it is
      // 0.
      o.stuck_on = 0;
      return true;
    }
    std::size_t colon = v.find(':');
    std::uint32_t a = 0, val = 0;
    if (colon == std::string_view::npos || !parse_uint(v.substr(0, colon), true, a) ||
        !parse_uint(v.substr(colon + 1), true, val) || val > 0xFF) {
      err = "takes none or ADDR:VALUE in hex, VALUE 0..ff";
      return false;
    }
    o.stuck_on = 1;
    o.stuck_addr = a;
    o.stuck_value = val;
    return true;
  };
  stuck.get = [](const BoardState& s) {
    const auto& o = s.t425.opt;
    if (!o.stuck_on) return std::string("none");
    char b[32];
    std::snprintf(b, sizeof b, "%x:%x", o.stuck_addr, o.stuck_value);
    return std::string(b);
  };
  t.add(std::move(stuck));

  OptionDef a2;
  a2.key = "adapter2";
  a2.values = "off|BASE";
  a2.help =
      "A second link adapter at I/O base BASE (hex) with reset at BASE+0x10 (0x260 for base 0x240), "
      "analyse +1, control +3; its link goes to adapter2_node. Bases whose ports the card uses are refused.";
  a2.default_value = "off";
  // The setter runs after this function has returned, so it keeps a pointer to the board, which
  // must outlive the option table.
  SimBoard* board = &board_;
  a2.set = [board](BoardState& s, std::string_view v, std::string& err) {
    std::uint32_t base = 0;
    if (v == "off") {
      s.t425.opt.a2_base = 0;
      return true;
    }
    // 0 can't be a base because a stored 0 means off.
    if (!parse_uint(v, true, base) || base == 0 || base > 0x3E0) {
      err = "takes off or a hex base 1..3e0";
      return false;
    }
    const std::uint16_t sys = second_adapter_sysbase(base);
    // The same seven ports that claims() answers for: base 0x240 checks 0x240 to 0x243, 0x260,
    // 0x261 and 0x263. SYS+2 is left out, as the adapter does not decode it.
    const std::uint16_t used[] = {static_cast<std::uint16_t>(base),
                                  static_cast<std::uint16_t>(base + 1),
                                  static_cast<std::uint16_t>(base + 2),
                                  static_cast<std::uint16_t>(base + 3),
                                  sys,
                                  static_cast<std::uint16_t>(sys + 1),
                                  static_cast<std::uint16_t>(sys + 3)};
    for (std::uint16_t p : used)
      if (board->port_claimed(p)) {
        char b[64];
        std::snprintf(b, sizeof b, "port 0x%x belongs to the card", p);
        err = b;
        return false;
      }
    s.t425.opt.a2_base = base;
    return true;
  };
  a2.get = [](const BoardState& s) {
    if (!s.t425.opt.a2_base) return std::string("off");
    char b[16];
    std::snprintf(b, sizeof b, "%x", s.t425.opt.a2_base);
    return std::string(b);
  };
  t.add(std::move(a2));

  OptionDef a2n;
  a2n.key = "adapter2_node";
  a2n.values = "N.L";
  a2n.help = "The node and link the second adapter's link is plugged into.";
  a2n.default_value = "1.0";
  a2n.set = [wired](BoardState& s, std::string_view v, std::string& err) {
    std::int32_t end = 0;
    if (!parse_end(v, end)) {
      err = "takes N.L (node 0-8, link 0-3)";
      return false;
    }
    // Checked even while the second adapter is off, so the stored end is free at the time it is
    // chosen.
    if (end == static_cast<std::int32_t>(s.t425.opt.hostlink) || wired(s.t425, end)) {
      err = "link " + std::string(v) + " is in use";
      return false;
    }
    s.t425.opt.a2_at = end;
    return true;
  };
  a2n.get = [](const BoardState& s) { return end_text(s.t425.opt.a2_at); };
  t.add(std::move(a2n));
}

void Transputer::status(std::string& out) const {
  const auto& t = board_.state().t425;
  const auto& l0 = t.live.node[0];
  const std::string_view mode = status_of(kT425ModeNames, t.opt.mode);
  char line[400];
  std::snprintf(
      line, sizeof line,
      "t425: %.*s, %u KB external; reset=%u analyse=%u error=%u; %s; %llu pokes, %llu peeks, %llu boots\n",
      static_cast<int>(mode.size()), mode.data(), t.opt.ext_kb, l0.in_reset, l0.analyse, l0.error,
      l0.in_reset ? "held in reset" : tprogram_name(static_cast<TProgram>(l0.program)),
      static_cast<unsigned long long>(l0.pokes), static_cast<unsigned long long>(l0.peeks),
      static_cast<unsigned long long>(l0.boots));
  out += line;
  // The boot record means something only once a program has begun to arrive. After a staged load
  // it shows the latest stage, since each stage overwrites the length and the bytes.
  if (l0.boots > 0 || l0.phase == kBootCode) {
    std::snprintf(line, sizeof line, "t425: boot program of %u bytes, first bytes", l0.boot_len);
    out += line;
    for (std::uint32_t i = 0; i < 8 && i < l0.boot_len; ++i) {
      std::snprintf(line, sizeof line, " %02x", l0.boot_head[i]);
      out += line;
    }
    out += "\n";
  }
  for (int n = 0; n < kTnetNodes; ++n) {
    if (!node_present(n)) continue;
    const auto& l = t.live.node[static_cast<std::size_t>(n)];
    std::string kind = n == 0     ? "t425 " + std::to_string(t.opt.ext_kb) + " KB"
                       : is_t2(n) ? std::string("t2")
                                  : "t425 " + std::to_string(t.opt.kb[static_cast<std::size_t>(n)]) + " KB";
    std::string links;
    for (int k = 0; k < kTnetLinks; ++k) {
      std::int32_t end = n * kTnetLinks + k;
      std::string what;
      // Uses the same order as send, so the name shown is where a byte on this link would go.
      if (n == 0 && k == static_cast<int>(t.opt.hostlink)) what = "c012";
      else if (t.opt.a2_base && end == t.opt.a2_at) what = "adapter2";
      else if (t.opt.peer[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)] >= 0)
        what = end_text(t.opt.peer[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)]);
      if (what.empty()) continue;
      // The mark appears at the end named by the option; the peer's line shows the wire without
      // it.
      if (t.opt.cut == end) what += "(cut)";
      links += " " + std::to_string(k) + "=" + what;
    }
    std::snprintf(
        line, sizeof line,
        "tnet %d: %s, %s boot; %s; error flag %s (changed at %llu ns); links%s; %llu bytes taken, %llu lost\n", n,
        kind.c_str(), name_of(kNodeBootNames, t.opt.boot[static_cast<std::size_t>(n)]).data(),
        l.in_reset ? "held in reset" : tprogram_name(static_cast<TProgram>(l.program)), l.error ? "set" : "clear",
        static_cast<unsigned long long>(l.error_changed_ns), links.empty() ? " none" : links.c_str(),
        static_cast<unsigned long long>(l.bytes_taken), static_cast<unsigned long long>(l.bytes_lost));
    out += line;
  }
}

}  // namespace kel2::sim
