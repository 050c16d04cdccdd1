// The analyser's monitor snapshot (LM): the kernel's ring of 256 event
// entries, from the oldest (the one at moncnt) to the newest.  moncnt is
// taken modulo 256, so a corrupt index never reads outside the ring.
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"

namespace kel2::lurk {

namespace {

// Prints the analyser's event ring as a table, one line for each entry whose time is not zero.
// snap_monitor fetches an entry with four target reads, prints its time, the step since the entry
// printed before it, the task and the event name, and leaves the end of the line to print_action.
// It reads through hyl_mon and moncnt, so both must be set before the call; the pager can end the
// listing early.
struct MonEntry {
  std::uint32_t time, task, action, param;
};

MonEntry read_entry(std::uint32_t i) {
  const std::uint32_t at = hyl_mon + 16 * i;
  return {hpeek(at), hpeek(at + 4), hpeek(at + 8), hpeek(at + 12)};
}

void print_action(const MonEntry& e) {
  // The low byte is the event, the next byte a detail read differently for each event: 0x0502
  // gives kind 2 and d 5, printed as "out1".
  const std::uint32_t kind = e.action & 0xFF, d = (e.action >> 8) & 0xFF;
  switch (kind) {
    case 1:
    case 8:
    case 16:
      mprintf(" %4s", actname(d));
      if (e.param != 0) mprintf(" %08lx", static_cast<unsigned long>(e.param));
      break;
    case 2: mprintf("%s%d", d & 4 ? "out" : "in", static_cast<int>(d & 3)); break;
    case 32: mprintf("%s %08lx", d & 1 ? " free" : " allc", static_cast<unsigned long>(e.param)); break;
    case 64: mprintf("      %08lx", static_cast<unsigned long>(e.param)); break;
    default: break;
  }
}

}  // namespace

void snap_monitor() {
  pager_start();
  mprintf("** Monitor Snapshot **\n\n");
  mprintf("mon=%08lx  moncnt=%d\n", static_cast<unsigned long>(hyl_mon), static_cast<int>(moncnt & 0xFFFF));
  mprintf("   n    Time(ms)    Diff    ->Task   ---Action-----\n");
  const std::uint32_t start = moncnt % kMonRing;
  std::uint32_t i = start;
  MonEntry e = read_entry(i);
  std::uint32_t previous = e.time;
  int n = 1;
  for (int k = 0; k < kMonRing; ++k) {
    if (e.time != 0) {
      if (pager()) return;
      // Unsigned subtraction keeps the step right when the 32-bit time wraps: from 0xFFFFFC18 to
      // 1000 is 2000, shown as 2.
      const std::uint32_t t = e.time, diff = (t - previous) / 1000;
      previous = t;
      mprintf("%4d: %8u.%03u  ", n, static_cast<unsigned>((t / 1000) & 0xFFFF), static_cast<unsigned>(t % 1000));
      if (diff > 9999) mprintf("++++");
      else mprintf("%4d", static_cast<int>(diff));
      mprintf("   %-9s  %4s", objname(2, static_cast<std::uint16_t>(e.task)), eventname(e.action & 0xFF));
      print_action(e);
      mprintf("\n");
      ++n;
    }
    i = (i + 1) % kMonRing;
    if (i == start) break;
    e = read_entry(i);
  }
}

}  // namespace kel2::lurk
