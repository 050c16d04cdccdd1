// The writer of halted HYL systems and its scenarios.
#include "sim/hyl/hyl_system.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kel2::sim {

namespace {

// What a scenario changes in the main system.
struct Variant {
  std::uint32_t state = 0xFFFFFFFFu;  // the system state word
  bool no_node = false;               // no NODE object
  bool bad_objlist = false, bad_si = false;
  bool cycles = false;      // a cycle in every walked chain of control blocks
  bool obj_cycle = false;   // an object list that loops
  bool bad_ptrs = false;    // a pointer that is not plausible at each place one is tested
  bool no_zero = false;     // names without their zero bytes
  bool big_moncnt = false;  // moncnt at 256 or above
  bool no_mark = false;     // no code mark after the code start
  bool ring_full = false;   // every monitor entry used, the ring wrapped
  bool ring_three = false;  // only entries 10-12 used
  bool error_flag = false;  // the error line set (the kernel halted on an error)
  int extra_tasks = 0;      // tasks added for a large system
};

// A bump allocator over the image, with little-endian word writes.
class Builder {
 public:
  explicit Builder(std::uint32_t seed) : rnd_(seed * 2654435761u + 1) {}

  std::uint32_t alloc(std::uint32_t bytes) {
    const std::uint32_t at = next_;
    next_ += (bytes + 3) & ~3u;
    grow(next_);
    return at;
  }
  void word(std::uint32_t addr, std::uint32_t v) {
    grow(addr + 4);
    for (int b = 0; b < 4; ++b)
      mem_[addr - kHylBase + static_cast<std::uint32_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
  }
  void bytes(std::uint32_t addr, std::string_view text, std::size_t field) {
    grow(addr + static_cast<std::uint32_t>(field));
    for (std::size_t i = 0; i < field; ++i)
      mem_[addr - kHylBase + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
  }
  std::uint32_t random() {
    rnd_ ^= rnd_ << 13;
    rnd_ ^= rnd_ >> 17;
    rnd_ ^= rnd_ << 5;
    return rnd_;
  }
  std::vector<std::uint8_t> take() { return std::move(mem_); }

 private:
  void grow(std::uint32_t end) {
    if (end - kHylBase > mem_.size()) mem_.resize(end - kHylBase);
  }
  std::uint32_t next_ = 0x80000100u;
  std::uint32_t rnd_;
  std::vector<std::uint8_t> mem_;
};

constexpr std::uint16_t kNode = 0x200;  // node number 2 in bits 8-11
constexpr std::uint32_t kNotPlausible = 0x00001234u;

struct Obj {
  std::uint32_t kindword, id;
  std::string name;
  std::uint32_t cb;
};

// The HYL system under construction: objects gathered per list, written at
// the end so that each list is chained and closed by a record with link 0.
struct System {
  Builder& b;
  const Variant& v;
  std::array<std::vector<Obj>, 10> lists{};
  std::uint32_t headers = 0;

  std::uint32_t name_at(const std::string& n) {
    const std::uint32_t at = b.alloc(8);
    b.bytes(at, n, 8);
    return at;
  }
  void add(int list, std::uint32_t kindword, std::uint32_t id, const std::string& name, std::uint32_t cb) {
    lists[static_cast<std::size_t>(list)].push_back({kindword, id, name, cb});
  }
  void write_lists() {
    for (std::size_t i = 0; i < lists.size(); ++i) {
      std::vector<std::uint32_t> recs;
      for (std::size_t k = 0; k <= lists[i].size(); ++k) recs.push_back(b.alloc(24));
      for (std::size_t k = 0; k < lists[i].size(); ++k) {
        const Obj& o = lists[i][k];
        std::uint32_t link = recs[k + 1];
        if (v.obj_cycle && i == 4 && k + 1 == lists[i].size()) link = recs[0];  // the semaphore list loops
        if (v.bad_ptrs && i == 3 && k + 1 == lists[i].size()) link = kNotPlausible;
        b.word(recs[k], link);
        b.word(recs[k] + 8, o.kindword);
        b.word(recs[k] + 12, o.id);
        b.word(recs[k] + 16, name_at(o.name));
        b.word(recs[k] + 20, o.cb);
      }
      b.word(recs.back(), 0);
      b.word(headers + 12 * static_cast<std::uint32_t>(i), recs[0]);
      b.word(headers + 12 * static_cast<std::uint32_t>(i) + 4, recs.back());
    }
  }
};

struct TaskSpec {
  const char* name;
  std::uint32_t state;
  std::int32_t error = 0;
};

// Task ids are the node's number OR the position, as the kernel forms them.
std::uint32_t tid(int k) { return kNode | static_cast<std::uint32_t>(k); }

// Writes one memory-monitor entry.
void mon_entry(Builder& b, std::uint32_t mon, std::uint32_t i, std::uint32_t time, std::uint32_t task,
               std::uint32_t kind, std::uint32_t detail, std::uint32_t param) {
  const std::uint32_t at = mon + 16 * i;
  b.word(at, time);
  b.word(at + 4, task);
  b.word(at + 8, kind | detail << 8);
  b.word(at + 12, param);
}

void symbol(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t kind, std::uint32_t value) {
  std::array<std::uint8_t, 26> r{};
  std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 20));
  r[20] = static_cast<std::uint8_t>(kind);
  r[21] = static_cast<std::uint8_t>(kind >> 8);
  for (int k = 0; k < 4; ++k) r[static_cast<std::size_t>(22 + k)] = static_cast<std::uint8_t>(value >> (8 * k));
  out.insert(out.end(), r.begin(), r.end());
}

HylSystem build(const Variant& v, std::uint32_t seed) {
  Builder b(seed);
  System sys{b, v};
  HylSystem out;

  sys.headers = b.alloc(120);
  const std::uint32_t si = b.alloc(28 * 15);
  // The kernel's static data (B), then its code: the word at B is X, the
  // word at X - 4 the start of the code, whose first routine claims
  // workspace (nfix, ajw) a few words further on.
  const std::uint32_t base = b.alloc(0x400);
  const std::uint32_t code = b.alloc(0x200);
  b.word(base, base + 0x40);
  b.word(base + 0x3C, code);
  const std::uint32_t code_words[] = {0x21F8F224u, 0x4B2FD124u, 0x0000B060u, 0xF2F424F0u, 0x60BD2221u};
  for (std::uint32_t k = 0; k < 5; ++k) b.word(code + 4 * k, code_words[k]);
  if (!v.no_mark) b.word(code + 20, 0x24F2B160u);
  for (std::uint32_t k = 6; k < 128; ++k) b.word(code + 4 * k, v.no_mark ? 0x21F0F224u : 0xF6F42221u);
  const std::uint32_t moncnt_at = base + 0x10, timer_at = base + 0x14;

  // Halted process: its workspace and the stack words above it.
  const std::uint32_t halt_w = b.alloc(64) + 16;
  const std::uint32_t halt_iptr = code + 0x44;
  b.word(halt_w, 0x80000A10u);
  b.word(halt_w + 4, 0x00000007u);
  b.word(halt_w + 8, 0xFFFFFFFEu);
  b.word(halt_w + 12, 0x80004000u | (b.random() & 0xFFC));

  // ---- Tasks.
  std::vector<TaskSpec> tasks = {
      {"tWaitSem", 0x44}, {"tMsgWait", 0x20},   {"tMsgLock", 0x200}, {"tLink", 0x100},      {"tTimer", 0x04},
      {"tDataLk", 0x800}, {"tQueueLk", 0x1000}, {"tLock1", 0x08},    {"tMemory", 0x02},     {"tSusp", 0x80},
      {"tReady2", 0x10},  {"tReady", 0},        {"tFail", 0x4000},   {"tShut", 0x8010, -5}, {"tR3w1", 0x08},
      {"tR3w2", 0x08},    {"tR3w3", 0x08},      {"tR3w4", 0x08},     {"tR4w1", 0x08},       {"tR4w2", 0x08},
      {"tR4w3", 0x08},    {"tR4w4", 0x08},      {"tR4w5", 0x08},     {"tR4w6", 0x08},       {"tQw1", 0x20},
      {"tQw2", 0x20},     {"tQw3", 0x20},       {"tMemory2", 0x02},
  };
  std::vector<std::string> extra_names;
  for (int k = 0; k < v.extra_tasks; ++k) {
    char n[16];
    std::snprintf(n, sizeof n, "x%07d", k % 10000000);
    extra_names.emplace_back(n);
  }
  for (const std::string& n : extra_names) tasks.push_back({n.c_str(), 0x10});
  std::vector<std::uint32_t> tcb;
  for (std::size_t k = 0; k < tasks.size(); ++k) {
    const std::uint32_t t = b.alloc(128);
    tcb.push_back(t);
    const std::uint32_t id = tid(static_cast<int>(k + 1)) & 0xFFFF;
    b.word(t + 16, id);
    // With looping chains only one task of each kind walks them.
    std::uint32_t state = tasks[k].state;
    if (v.cycles && k == 0) state = 0x40;
    if (v.cycles && (state == 0x08 || state == 0x02) && k != 7 && k != 8) state = 0x10;
    b.word(t + 28, state);
    b.word(t + 32, 0x0100u | static_cast<std::uint32_t>(k));
    b.word(t + 68, 0x80008000u + 0x100 * static_cast<std::uint32_t>(k) + (b.random() & 0xF0));
    b.word(t + 72, code + 0x80 + 4 * static_cast<std::uint32_t>(k % 32));
    b.word(t + 88, static_cast<std::uint32_t>(tasks[k].error));
    std::uint32_t cb = t;
    if (v.bad_ptrs && k + 1 == tasks.size()) cb = kNotPlausible;  // ends T at the last task
    sys.add(2, 2, id, tasks[k].name, cb);
  }
  const std::uint32_t far_task = b.alloc(128);
  b.word(far_task + 16, 0x0301);
  sys.add(2, 0x802, 0x0301, "tFar", far_task);
  auto task = [&](const char* name) {
    for (std::size_t k = 0; k < tasks.size(); ++k)
      if (std::string_view(tasks[k].name) == name) return k;
    return std::size_t{0};
  };
  auto chain0 = [&](std::initializer_list<const char*> names) {
    // Task blocks linked at offset 0; the last link is 0.
    std::uint32_t first = 0, prev = 0;
    for (const char* n : names) {
      const std::uint32_t t = tcb[task(n)];
      if (prev) b.word(prev, t);
      else first = t;
      prev = t;
    }
    if (prev) b.word(prev, 0);
    return first;
  };

  // ---- Semaphores: the n-th of the directory's semaphores has id node|n.
  const std::uint32_t sems[4] = {b.alloc(4), b.alloc(4), b.alloc(4), b.alloc(4)};
  b.word(sems[0], 0);
  b.word(sems[1], 0xFFFFFFFFu);
  // With a looping timer list only tTimer walks it (each walk is cut at
  // the analyser's bound, so fewer walks keep the scenario quick).
  b.word(sems[2], v.cycles ? 0 : tid(1));
  b.word(sems[3], v.cycles ? 0 : tid(1));
  sys.add(4, 0x104, tid(1), "sDone", sems[0]);
  sys.add(4, 4, tid(2), "sPend", sems[1]);
  sys.add(4, 4, tid(3), "sWait", sems[2]);
  sys.add(4, 4, tid(4), "sWait2", sems[3]);
  const std::uint32_t far_sem = b.alloc(4);
  sys.add(4, 0x804, 0x0305, "sFar", far_sem);

  // ---- Timer list: tTimer 5000 us without a semaphore, tWaitSem on sWait
  // 10000 us later, tTimer on sPend 2500 us after that.
  const std::uint32_t tm[3] = {b.alloc(20), b.alloc(20), b.alloc(20)};
  const std::uint32_t tmv[3][3] = {{tid(5), 0, 5000}, {tid(1), tid(3), 10000}, {tid(5), tid(2), 2500}};
  for (int k = 0; k < 3; ++k) {
    b.word(tm[k], k < 2 ? tm[k + 1] : (v.cycles ? tm[0] : 0));
    b.word(tm[k] + 4, tmv[k][0]);
    b.word(tm[k] + 8, tmv[k][1]);
    b.word(tm[k] + 12, tmv[k][2]);
  }
  b.word(timer_at, tm[0]);

  // ---- Resources: 0, 1, 4 and 6 waiters.
  struct Res {
    const char* name;
    std::uint32_t owner;
    std::initializer_list<const char*> waiters;
    std::uint32_t level, count, conflicts;
  };
  const Res res[] = {
      {"rFree", 0, {}, 0, 0, 0},
      {"rOne", tid(12), {"tLock1"}, 1, 17, 2},
      {"rFour", tid(12), {"tR3w1", "tR3w2", "tR3w3", "tR3w4"}, 2, 123456, 4},
      {"rSix", tid(11), {"tR4w1", "tR4w2", "tR4w3", "tR4w4", "tR4w5", "tR4w6"}, 3, 9, 61},
  };
  int rk = 0;
  for (const Res& r : res) {
    const std::uint32_t cb = b.alloc(28);
    b.word(cb, r.owner);
    std::uint32_t first = chain0(r.waiters);
    if (v.cycles && rk == 3) b.word(tcb[task("tR4w6")], tcb[task("tR4w1")]);  // rSix's chain loops
    if (v.bad_ptrs && rk == 2) b.word(tcb[task("tR3w2")], kNotPlausible);     // rFour's chain ends at 2
    b.word(cb + 4, first);
    b.word(cb + 16, r.level);
    b.word(cb + 20, r.count);
    b.word(cb + 24, r.conflicts);
    const std::uint32_t kindword = rk == 1 ? 0x105 : 5;  // rOne is PUBLIC
    ++rk;
    sys.add(5, kindword, tid(rk), r.name, cb);
  }
  if (v.bad_ptrs) sys.add(5, 5, tid(9), "rBadCb", kNotPlausible);  // ends R here

  // ---- Partitions: pBig with three free blocks and two waiters, pEmpty.
  {
    const std::uint32_t cb = b.alloc(32);
    const std::uint32_t blk[3] = {b.alloc(64), b.alloc(64), b.alloc(64)};
    b.word(blk[0], blk[1]);
    b.word(blk[1], blk[2]);
    b.word(blk[2], v.cycles ? blk[0] : 0);
    b.word(cb, blk[0]);
    b.word(cb + 4, 64);
    b.word(cb + 8, 8);
    b.word(cb + 12, blk[0] - 5 * 64);
    const std::uint32_t m1 = tcb[task("tMemory")], m2 = tcb[task("tMemory2")];
    b.word(cb + 16, m1);
    b.word(m1 + 120, m2);
    b.word(m2 + 120, v.cycles ? m1 : (v.bad_ptrs ? kNotPlausible : 0));
    b.word(cb + 24, 6);
    b.word(cb + 28, 5);
    sys.add(7, 7, tid(1), "pBig", cb);
    const std::uint32_t cb2 = b.alloc(32);
    b.word(cb2 + 4, 256);
    b.word(cb2 + 8, 2);
    b.word(cb2 + 12, 0x80020000u);
    b.word(cb2 + 24, 2);
    b.word(cb2 + 28, 2);
    sys.add(7, 7, tid(2), "pEmpty", cb2);
    if (v.bad_ptrs) sys.add(7, 7, tid(3), "pBadCb", kNotPlausible);
  }

  // ---- Queues: qBoth with a waiter in the first chain and two in the second.
  {
    const std::uint32_t cb = b.alloc(52);
    b.word(cb + 8, 16);
    b.word(cb + 16, 3);
    b.word(cb + 20, 1234);
    b.word(cb + 24, 12);
    b.word(cb + 28, chain0({"tQw1"}));
    b.word(cb + 40, chain0({"tQw2", "tQw3"}));
    if (v.cycles) b.word(tcb[task("tQw3")], tcb[task("tQw2")]);
    sys.add(6, 6, tid(1), "qBoth", cb);
    const std::uint32_t cb2 = b.alloc(52);
    b.word(cb2 + 8, 4);
    sys.add(6, 6, tid(2), "qNone", cb2);
    if (v.bad_ptrs) sys.add(6, 6, tid(3), "qBadCb", kNotPlausible);
  }

  // ---- The other kinds, the NODE object, one kind above 10.
  if (!v.no_node) sys.add(1, 1, kNode, "node2", b.alloc(16));
  sys.add(1, 0x801, 0x0300, "node3", 0);
  sys.add(3, 3, tid(1), "mbox1", b.alloc(16));
  sys.add(3, 0, tid(2), "errobj", 0);
  sys.add(3, 12, tid(3), "odd12", 0);
  sys.add(8, 8, tid(1), "clock", b.alloc(16));
  sys.add(8, 9, tid(2), "group1", b.alloc(16));
  sys.add(8, 10, tid(3), "var1", b.alloc(16));
  // List 9 has only its closing record.

  // ---- Network buffers: the 20 link input buffers, buffers of their own,
  // and a closing buffer (link 0) for each list.
  const std::uint32_t linkbufs = b.alloc(48 * 20);
  auto buffer_fields = [&](std::uint32_t a, std::uint32_t src, std::uint32_t dn, std::uint32_t cmd,
                           std::uint32_t k) {
    b.word(a + 8, 1000 * k + 17);
    b.word(a + 12, (k % 4) | dn << 8 | src << 16);
    b.word(a + 16, 0x10000u + 64 + 4 * k);
    b.word(a + 20, cmd);
    for (std::uint32_t p = 0; p < 5; ++p) b.word(a + 24 + 4 * p, (b.random() & 0xFFFF) | (p + 1) << 28);
    b.word(a + 44, 0x66600000u + k);
  };
  for (std::uint32_t k = 0; k < 20; ++k) buffer_fields(linkbufs + 48 * k, 0x0100 + k, 2, 11, k);
  auto chain_buffers = [&](std::vector<std::uint32_t> bufs) {
    const std::uint32_t end = b.alloc(48);
    b.word(end, 0);
    for (std::size_t k = 0; k < bufs.size(); ++k) b.word(bufs[k], k + 1 < bufs.size() ? bufs[k + 1] : end);
    return bufs.empty() ? end : bufs[0];
  };
  auto lb = [&](std::uint32_t k) { return linkbufs + 48 * k; };
  const std::uint32_t own[3] = {b.alloc(48), b.alloc(48), b.alloc(48)};
  buffer_fields(own[0], 0x0203, 0xFF, 40, 30);
  buffer_fields(own[1], 0x0204, 3, 99, 31);
  buffer_fields(own[2], 0x0205, 0, 0, 32);
  b.word(own[1] + 8, 0xFFFFFFF0u);              // a negative time
  const std::uint32_t heads = b.alloc(12 * 9);  // Free, Data, Exec, Movr, Out0-3, spare
  auto header = [&](int i, std::uint32_t first, std::uint32_t count) {
    const std::uint32_t h = heads + 12 * static_cast<std::uint32_t>(i);
    b.word(h, first);
    b.word(h + 4, count);
    b.word(h + 8, 0x0000CAFEu + static_cast<std::uint32_t>(i));
    return h;
  };
  header(0, chain_buffers({lb(0), lb(1), lb(2), own[2], lb(3), lb(4)}), 6);
  header(1, chain_buffers({lb(5), own[0], lb(6)}), 3);
  header(2, chain_buffers({lb(7)}), 1);
  header(4, chain_buffers({lb(8), own[1], lb(9)}), 3);
  const std::uint32_t unused_end = chain_buffers({});  // keeps the layout of the lists' first version
  (void)unused_end;
  if (v.cycles) b.word(lb(9), lb(8));  // OutList0 loops
  if (v.bad_ptrs)
    b.word(lb(1), 0x800000B2u);  // FreeList ends after its second buffer (the word there is a pointer)

  // ---- The monitor ring.
  const std::uint32_t mon = b.alloc(16 * 256);
  std::uint32_t count = 20;
  if (v.ring_three) {
    mon_entry(b, mon, 10, 3000000, tid(1), 1, 1, 0x80001000u);
    mon_entry(b, mon, 11, 3000400, tid(2), 2, 5, 0);
    mon_entry(b, mon, 12, 3002000, tid(5), 32, 1, 0x80002000u);
    count = 10;
  } else if (v.ring_full) {
    for (std::uint32_t i = 0; i < 256; ++i)
      mon_entry(b, mon, (i + 100) % 256, 1000000 + 1500 * i, tid(static_cast<int>(1 + i % 28)), 1u << (i % 8),
                i % 64, i % 3 ? 0x80000000u + i : 0);
    count = 100;
  } else {
    struct E {
      std::uint32_t time, task, kind, detail, param;
    };
    const E ring[] = {
        {1000000, tid(1), 1, 1, 0x80001000u},   // IFAC WAIT with a parameter
        {1000250, tid(2), 1, 11, 0},            // IFAC SEND without
        {1002000, tid(4), 2, 1, 0},             // LINK in1
        {1002500, tid(4), 2, 6, 0},             // LINK out2
        {1003000, tid(5), 4, 0, 0},             // CLK
        {1004000, tid(3), 8, 40, 0x1234},       // NETF RPLY
        {1005000, tid(3), 16, 99, 0x5678},      // CMD with an index past the names
        {1006000, tid(6), 32, 1, 0x80003000u},  // BUFS free
        {1007000, tid(6), 32, 0, 0x80003030u},  // BUFS allc
        {1008000, tid(7), 64, 0, 0x00000042u},  // WKLD
        {1009000, tid(8), 128, 0, 0},           // ERR
        {25000000, tid(9), 3, 2, 0},            // IFAC by its lowest bit; a diff above 9999 ms
        {70000000, tid(10), 1, 58, 0},          // 70000 ms: shown as 4464.000
        {70000500, 0, 0, 0, 0},                 // no kind
        {70001000, 0x777, 1, 2, 0},             // an unknown task
    };
    std::uint32_t i = 0;
    for (const E& e : ring) mon_entry(b, mon, i++, e.time, e.task, e.kind, e.detail, e.param);
    count = i;
  }
  b.word(moncnt_at, v.big_moncnt ? 0x100u + count : count);

  // ---- The system information table.
  struct SiEntry {
    const char* name;
    std::uint32_t ptr;
  };
  const std::uint32_t mon_word = b.alloc(4), lb_word = b.alloc(4), misc = b.alloc(16);
  b.word(mon_word, mon);
  b.word(lb_word, linkbufs);
  b.word(misc, 0x00000123u);
  b.word(misc + 4, 0x0000FFFFu);
  const SiEntry entries[15] = {
      {"SysStart", misc},
      {"SysTicks", misc + 4},
      {"TaskTable", tcb[0]},
      {"ClockRate", misc + 8},
      {"StaticBase", base},
      {"HeapStart", misc + 12},
      {"StackLimit", halt_w},
      {"FreeList", heads},
      {"DataList", heads + 12},
      {"OutLists", heads + 48},
      {"ExecList", heads + 24},
      {"MovrList", heads + 36},
      {v.no_zero ? "NetworkStateOfThisNode!!" : "NetState", v.bad_ptrs ? kNotPlausible : misc},
      {"LinkBufs", lb_word},
      {"MonRing", mon_word},
  };
  for (std::uint32_t e = 0; e < 15; ++e) {
    b.bytes(si + 28 * e, entries[e].name, 24);
    b.word(si + 28 * e + 24, entries[e].ptr);
  }
  if (v.no_zero)
    for (auto& l : sys.lists)
      for (Obj& o : l)
        if (o.name.size() < 8) o.name.append(8 - o.name.size(), '_');

  sys.write_lists();

  // ---- The fixed words.
  const std::uint32_t chan_ws = b.alloc(32) + 12;
  for (std::uint32_t k = 0; k < 4; ++k) b.word(chan_ws - 12 + 4 * k, 0xC0DE0000u + k);
  b.word(0x800000B0u, chan_ws);
  b.word(0x800000B4u, v.state);
  b.word(0x800000B8u, v.state == 0xFFFFFFFFu ? (halt_w | 1) : 0x0000002Au);
  b.word(0x800000BCu, halt_iptr);
  b.word(0x800000C0u, 0x80000000u);
  b.word(0x800000C4u, 0);
  b.word(0x800000F0u, v.bad_objlist ? 0x00000200u : sys.headers);
  b.word(0x800000F4u, v.bad_si ? 0x80000402u : si);
  b.word(0x800000F8u, moncnt_at);
  b.word(0x800000FCu, timer_at);

  // The MovrList and OutList1-3 (built last, so the addresses above stay).
  const std::uint32_t own3 = b.alloc(48);
  buffer_fields(own3, 0x0206, 0xFF, 13, 33);
  header(3, chain_buffers({lb(10)}), 1);
  header(5, chain_buffers({own3}), 1);
  header(6, chain_buffers({lb(11)}), 1);
  header(7, chain_buffers({lb(12)}), 1);

  out.regs = {halt_w | 1, halt_iptr, 0x80000A10u, 7, 0xFFFFFFFEu, v.error_flag ? 1u : 0u, 0};

  // ---- The symbol file: kinds 0, 1 and 2, shared prefixes, unsorted.
  const std::uint32_t c = code + 16;  // the code mark's address - 4
  symbol(out.symbols, "start", 0, 0x200);
  symbol(out.symbols, "main", 0, 0x180);
  symbol(out.symbols, "stack", 0, 3);
  symbol(out.symbols, "malloc", 1, c + 0x1C0);
  symbol(out.symbols, "main_loop", 0, 0x1A0);
  symbol(out.symbols, "mark", 2, base + 0x100);
  symbol(out.symbols, "init", 0, 5);
  symbol(out.symbols, "initnet", 1, c + 0x120);
  symbol(out.symbols, "buffers", 0, 0x40);
  symbol(out.symbols, v.no_zero ? "a_name_of_twenty_chr" : "zeta", 2, base + 0x3F0);
  symbol(out.symbols, "Upper", 2, base + 0x20);
  (void)c;

  out.mem = b.take();
  return out;
}

constexpr HylScenario kScenarios[] = {
    {"main", "halted (state -1): every structure the analyser walks, every task state, a symbol file"},
    {"booted", "the main system with the state word 0 (BOOTED)"},
    {"waitstop", "the main system with the state word 1 (WAIT FOR STOP)"},
    {"run", "the main system with the state word 0x204E5552 (\"RUN \", with its error code line)"},
    {"space", "the main system with the state word 0x4E555220 (low byte a space: shown as four question marks)"},
    {"error", "the main system halted on an error: the processor's error flag set (saved status 1)"},
    {"nonode", "no NODE object (\"! No node information !\")"},
    {"badobjlist", "the object list address not plausible (\"! Corrupted information !\")"},
    {"badsi", "the system information address not plausible (\"! Corrupted information !\")"},
    {"cycles",
     "a cycle in every chain the analyser walks: timers, resource, partition, free-block, queue and "
     "buffer chains"},
    {"objcycle", "an object list (the semaphores) whose last record links back to its first"},
    {"badptrs", "a pointer that is not plausible at each place the analyser tests one"},
    {"noname", "names without their zero bytes (objects, system information, a symbol)"},
    {"moncnt", "moncnt at 256 or above"},
    {"ringfull", "a full monitor ring, wrapped (moncnt 100)"},
    {"ringthree", "a monitor ring with only entries 10 to 12 used"},
    {"nomark", "no code mark after the code start: the symbols stay unrelocated"},
    {"big", "the main system with 2000 objects in all (benchmarks)"},
};

}  // namespace

std::span<const HylScenario> hyl_scenarios() { return kScenarios; }

std::optional<HylSystem> make_hyl_system(std::string_view scenario, std::uint32_t seed) {
  Variant v;
  if (scenario == "main") {
  } else if (scenario == "booted") {
    v.state = 0;
  } else if (scenario == "waitstop") {
    v.state = 1;
  } else if (scenario == "run") {
    v.state = 0x204E5552u;
  } else if (scenario == "space") {
    v.state = 0x4E555220u;
  } else if (scenario == "error") {
    v.error_flag = true;
  } else if (scenario == "nonode") {
    v.no_node = true;
  } else if (scenario == "badobjlist") {
    v.bad_objlist = true;
  } else if (scenario == "badsi") {
    v.bad_si = true;
  } else if (scenario == "cycles") {
    v.cycles = true;
  } else if (scenario == "objcycle") {
    v.obj_cycle = true;
  } else if (scenario == "badptrs") {
    v.bad_ptrs = true;
  } else if (scenario == "noname") {
    v.no_zero = true;
  } else if (scenario == "moncnt") {
    v.big_moncnt = true;
  } else if (scenario == "ringfull") {
    v.ring_full = true;
  } else if (scenario == "ringthree") {
    v.ring_three = true;
  } else if (scenario == "nomark") {
    v.no_mark = true;
  } else if (scenario == "big") {
    v.extra_tasks = 2000 - 50;
  } else {
    return std::nullopt;
  }
  return build(v, seed);
}

}  // namespace kel2::sim
