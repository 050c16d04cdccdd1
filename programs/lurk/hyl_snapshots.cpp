// The analyser's object snapshots: tasks (T), semaphores (S), resources (R),
// memory partitions (M) and queues (Q).
//
// Control blocks are read whole, word by word with tpeek.  A wait chain is
// walked from the first waiting task block while the pointer is plausible:
// at most four tasks in R, M and Q, at most kMaxWalk in T's LOCK and MEMORY
// parts and in M's free blocks, which end with the cut line.  Of a task
// block in a wait chain only the two words used are read (its id and the
// chain's link): the lines are the same, and a long chain costs 2 reads a
// task instead of 32.
#include "board/platform.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"

namespace kel2::lurk {

namespace {

unsigned long ul(std::uint32_t v) { return static_cast<unsigned long>(v); }
long sl(std::uint32_t v) { return static_cast<long>(static_cast<std::int32_t>(v)); }

template <std::size_t N>
std::array<std::uint32_t, N> readblock(std::uint32_t addr) {
  std::array<std::uint32_t, N> b{};
  for (std::size_t k = 0; k < N; ++k) b[k] = hpeek(addr + 4 * static_cast<std::uint32_t>(k));
  return b;
}

using TaskBlock = std::array<std::uint32_t, 32>;
constexpr std::size_t kTaskLink = 0, kTaskId = 4, kTaskState = 7, kTaskFlag = 8, kTaskWptr = 17, kTaskIptr = 18,
                      kTaskError = 22, kTaskMemLink = 30;

std::uint16_t low16(std::uint32_t v) { return static_cast<std::uint16_t>(v); }
std::uint16_t local_id(const ObjNode& n) { return static_cast<std::uint16_t>(nodeflags | (n.id & 0xFF)); }
bool shown(const ObjNode& n, std::uint32_t kind) { return (n.kindword & 0x8FF) == kind; }
bool of_kind(const ObjNode& n, std::uint32_t kind) { return (n.kindword & 0xFF) == kind; }

// A task block in a wait chain: its id and its link at word `link`.
struct Waiter {
  std::uint16_t id;
  std::uint32_t next;
};
Waiter read_waiter(std::uint32_t w, std::size_t link) {
  const std::uint16_t id = low16(hpeek(w + 4 * kTaskId));
  return {id, hpeek(w + 4 * static_cast<std::uint32_t>(link))};
}

// The waiters of a resource, queue or partition chain: " %8s" for each of
// at most four task blocks, following the link at word `link`.
void waiters(std::uint32_t w, std::size_t link) {
  for (int k = 0; k < 4 && plausible(w); ++k) {
    const Waiter t = read_waiter(w, link);
    mprintf(" %8s", objname(2, t.id));
    w = t.next;
  }
}

// Sums the relative times of the timer list; calls f(entry, time so far)
// for each entry.  The list ends at a link of 0 (no plausibility test), or
// after kMaxWalk entries with the cut line.
template <typename F>
void walk_timers(F f) {
  std::uint32_t at = timerhead;
  std::int32_t sum = 0;
  for (int k = 0; at != 0 && !hyl_step(); ++k) {
    if (k == kMaxWalk) {
      walk_cut();
      return;
    }
    const auto e = readblock<4>(at);  // the fields used: link, task, semaphore, time
    sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) + e[3]);
    f(e, static_cast<long>(sum));
    at = e[0];
  }
}

void task_wait(std::uint16_t t) {
  mprintf("WAIT ");
  std::uint32_t n = 0;
  for (const ObjNode& sem : objdir) {
    if (hyl_step()) return;
    if (!of_kind(sem, 4)) continue;
    ++n;
    if (!plausible(sem.cb) || low16(hpeek(sem.cb)) != t) continue;
    bool matched = false;
    walk_timers([&](const auto& e, long time) {
      if ((e[2] & 0xFF) != n) return;
      matched = true;
      mprintf("%8s<%8ld us>", objname(4, low16(e[2])), time);
    });
    if (!matched) mprintf("%8s ", objname(4, local_id(sem)));
  }
}

void task_timer(std::uint16_t t) {
  mprintf("TIMER ");
  walk_timers([&](const auto& e, long time) {
    if (low16(e[1]) != t) return;
    if (e[2] != 0) mprintf("%8s<%8ld us> ", objname(4, low16(e[2])), time);
    else mprintf("<%8ld us> ", time);
  });
}

// T's LOCK and MEMORY parts: the objects of `kind` whose chain (from word
// `first` of a block of N words, next at task word `link`) holds task t.
template <std::size_t N>
void task_chains(std::uint16_t t, std::uint32_t kind, std::size_t first, std::size_t link) {
  for (const ObjNode& o : objdir) {
    if (hyl_step()) return;
    if (!of_kind(o, kind)) continue;
    if (!plausible(o.cb)) return;
    std::uint32_t w = readblock<N>(o.cb)[first];
    for (int k = 0; plausible(w) && !hyl_spent(); ++k) {
      if (k == kMaxWalk) {
        walk_cut();
        break;
      }
      const Waiter tb = read_waiter(w, link);
      if (tb.id == t) mprintf(" %8s", objname(static_cast<int>(kind), local_id(o)));
      w = tb.next;
    }
  }
}

}  // namespace

void snap_tasks() {
  pager_start();
  mprintf("** Task Snapshot **\n");
  mprintf(" ID    Name       Wptr     Iptr   Flag     State\n");
  for (const ObjNode& n : objdir) {
    if (hyl_step()) return;
    if (!shown(n, 2)) continue;
    if (pager()) return;
    mprintf("%04lx %-9s ", ul(n.id), n.name.data());
    if (!plausible(n.cb)) return;
    const TaskBlock tb = readblock<32>(n.cb);
    const std::uint16_t t = low16(tb[kTaskId]);
    mprintf("%08lx %08lx ", ul(tb[kTaskWptr]), ul(tb[kTaskIptr]));
    mprintf(" %04x  ", static_cast<unsigned>(low16(tb[kTaskFlag])));
    mprintf("%s", static_cast<std::int32_t>(tb[kTaskError]) < 0 ? "Err " : "    ");
    const std::uint32_t s = tb[kTaskState] & 0x3FFF;
    if (s & 0x40) task_wait(t);
    if (s & 0x20) mprintf("MESGWAIT ");
    if (s & 0x200) mprintf("MESGLOCK ");
    if (s & 0x100) mprintf("LINK ");
    if (s & 0x04) task_timer(t);
    if (s & 0x800) con_printf("DATALOCK ");
    if (s & 0x1000) con_printf("QUEUELOCK ");
    if (s & 0x08) {
      mprintf("LOCK ");
      task_chains<7>(t, 5, 1, kTaskLink);
    }
    if (s & 0x02) {
      mprintf("MEMORY ");
      task_chains<8>(t, 7, 4, kTaskMemLink);
    }
    if (s & 0x80) mprintf("SUSPENDED");
    if (s & 0x10) mprintf("-READY");
    else if (s == 0) mprintf("READY");
    if (tb[kTaskState] & 0x4000) mprintf(" FAIL");
    if (tb[kTaskState] & 0x8000) mprintf(" SHUTDOWN");
    mprintf("\n");
  }
}

void snap_semaphores() {
  pager_start();
  mprintf("** Semaphore Snapshot **\n");
  mprintf(" #    Name   State  Waiter\n");
  int number = 0;
  for (const ObjNode& n : objdir) {
    if (hyl_step()) return;
    if (!shown(n, 4)) continue;
    if (pager()) return;
    const std::uint32_t v = hpeek(n.cb);
    mprintf("%3d %8s ", ++number, n.name.data());
    if (v == 0) mprintf("DONE\n");
    else if (v == 0xFFFFFFFFu) mprintf("PEND\n");
    else mprintf("WAIT %8s\n", objname(2, low16(v)));
  }
}

void snap_resources() {
  pager_start();
  mprintf("** Resource Snapshot **\n");
  mprintf(" #    Name   Level  Count Conflicts    Owner   Waiters\n");
  int number = 0;
  for (const ObjNode& n : objdir) {
    if (hyl_step()) return;
    if (!shown(n, 5)) continue;
    if (pager()) return;
    if (!plausible(n.cb)) return;
    const auto r = readblock<7>(n.cb);
    mprintf("%3d %8s  %3ld  %6ld   %5ld   ", ++number, n.name.data(), sl(r[4]), sl(r[5]), sl(r[6]));
    if (r[0] != 0) mprintf("%8s", objname(2, low16(r[0])));
    else mprintf("        ");
    waiters(r[1], kTaskLink);
    mprintf("\n");
  }
}

void snap_partitions() {
  pager_start();
  con_printf("** Memory Partition Snapshot **\n");
  con_printf(" #     Name     Addr  Blks  Size  Free Worst Usage Waiters\n");
  int number = 0;
  for (const ObjNode& n : objdir) {
    if (hyl_step()) return;
    if (!shown(n, 7)) continue;
    if (pager()) return;
    if (!plausible(n.cb)) return;
    const auto p = readblock<8>(n.cb);
    int free = 0;
    for (std::uint32_t w = p[0]; plausible(w) && !hyl_spent(); ++free) {
      if (free == kMaxWalk) {
        walk_cut();
        break;
      }
      w = readblock<4>(w)[0];
    }
    mprintf("%3d %8s %08lx %4ld %5ld", ++number, n.name.data(), ul(p[3]), sl(p[2]), sl(p[1]));
    mprintf(" %5d %5ld %5ld", free, sl(p[6]), sl(p[7]));
    waiters(p[4], kTaskMemLink);
    mprintf("\n");
  }
}

void snap_queues() {
  pager_start();
  con_printf("** Queue Snapshot **\n");
  con_printf(" #   Name     Current/Depth Worst Count Waiters\n");
  int number = 0;
  for (const ObjNode& n : objdir) {
    if (hyl_step()) return;
    if (!shown(n, 6)) continue;
    if (pager()) return;
    if (!plausible(n.cb)) return;
    const auto q = readblock<13>(n.cb);
    mprintf("%3d %-9s  %5ld/%5ld %5ld %5ld ", ++number, n.name.data(), sl(q[4]), sl(q[2]), sl(q[6]), sl(q[5]));
    waiters(q[7], kTaskLink);
    waiters(q[10], kTaskLink);
    mprintf("\n");
  }
}

}  // namespace kel2::lurk
