// The analyser's system information display (I) and object listing (OB).
#include "board/platform.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"

namespace kel2::lurk {

namespace {

// Prints two reports, the system information and the object list. showsysinfo fetches each value
// from the target with hpeek as it goes, while showobjects only formats the objdir entries already
// held. showsysinfo is more than a display: on the way through the sysinfo table it also sets
// hyl_linkbufs and hyl_mon, and hyl_mon is the address from which the monitor snapshot reads its
// ring.
unsigned long ul(std::uint32_t v) { return static_cast<unsigned long>(v); }

bool digit_or_letter(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void show_state(std::uint32_t state) {
  mprintf("System state=");
  // The lowest byte alone decides whether the word is shown as text. The bytes are then taken
  // lowest first, with a dot for an unprintable one: 0x00004B4F prints as "OK..".
  if (digit_or_letter(static_cast<std::uint8_t>(state))) {
    char text[5];
    for (int b = 0; b < 4; ++b) {
      auto c = static_cast<std::uint8_t>(state >> (8 * b));
      text[b] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
    }
    text[4] = 0;
    mprintf("%4s", text);
  } else {
    mprintf("%s", state == 0xFFFFFFFFu ? "HALTED" : state == 0 ? "BOOTED" : state == 1 ? "WAIT FOR STOP" : "????");
  }
}

void show_channel(const char* label, std::uint32_t addr) {
  std::uint32_t v = hpeek(addr);
  mprintf("%s%08lx  ", label, ul(v));
  // 0x80000000 is the transputer's mark for an empty channel, so there is no process to show.
  // Otherwise the words at v-12, v-8, v-4 and v are printed, in that order.
  if (plausible(v) && v != 0x80000000u) {
    mprintf("[");
    for (std::uint32_t k = 12; k > 0; k -= 4) mprintf(" %08lx", ul(hpeek(v - k)));
    mprintf(" %08lx", ul(hpeek(v)));
    mprintf("]");
  }
  mprintf("\n");
}

}  // namespace

void showsysinfo() {
  const std::uint32_t state = hpeek(kHylState);
  mprintf("%s", hyl_error() ? "<ERROR SET> " : "\n");
  show_state(state);
  // The signed test leaves out both 0 and the halted state 0xFFFFFFFF, which gets its own lines
  // below.
  if (static_cast<std::int32_t>(state) > 0)
    mprintf(" Errcode=%08lx Iptr=%08lx\n", ul(hpeek(kHylError)), ul(hpeek(kHylIptr)));
  mprintf("\n");
  if (state == 0xFFFFFFFFu) {
    const std::uint32_t w = hpeek(kHylError) & ~3u;
    mprintf("*** Halt Wptr=%08lx Iptr=%08lx\n", ul(w), ul(hpeek(kHylIptr)));
    mprintf("*** Stack: I=%08lx", ul(hpeek(w)));
    mprintf(" A=%08lx", ul(hpeek(w + 4)));
    mprintf(" B=%08lx", ul(hpeek(w + 8)));
    mprintf(" C=%08lx\n", ul(hpeek(w + 12)));
  }
  for (std::size_t e = 0; e < sysinfo.size(); ++e) {
    const SysInfoEntry& s = sysinfo[e];
    // The first implausible pointer ends the table; if that comes before entry 13 or 14, the
    // matching global keeps its earlier value.
    if (!plausible(s.ptr)) break;
    const std::uint32_t v = hpeek(s.ptr);
    // A name without its zero byte is printed within its 24 bytes.
    mprintf("%-20.24s: %08lx [%08lx]\n", s.name.data(), ul(s.ptr), ul(v));
    if (e == 13) hyl_linkbufs = v;
    if (e == 14) hyl_mon = v;
  }
  mprintf("ObjList             : %08lx [%08lx]\n", ul(hyl_objlist), ul(hpeek(hyl_objlist)));
  std::array<std::uint32_t, 7> save{};
  for (std::uint32_t k = 0; k < save.size(); ++k) save[k] = hpeek(kHylSaveArea + 4 * k);
  mprintf("Save area:\n");
  mprintf(" W=%08lx I=%08lx A=%08lx B=%08lx", ul(save[0]), ul(save[1]), ul(save[2]), ul(save[3]));
  mprintf(" C=%08lx S=%08lx E=%08lx\n", ul(save[4]), ul(save[5]), ul(save[6]));
  show_channel("hylchan ->", kHylChan);
  show_channel("rnetchan->", kHylRnetChan);
  show_channel("movrchan->", kHylMovrChan);
}

void showobjects() {
  pager_start();
  int number = 0;
  for (const ObjNode& n : objdir) {
    if (pager()) return;
    mprintf("%3d %6s %-9s %04lx %08lx", ++number, typename_of(n.kindword & 0xFF), n.name.data(), ul(n.id),
            ul(n.cb));
    if (n.kindword & 0x100) mprintf(" PUBLIC");
    if (n.kindword & 0x800) mprintf(" FAR");
    mprintf("\n");
  }
}

}  // namespace kel2::lurk
