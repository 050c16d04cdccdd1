// The analyser's buffer snapshot (N): the kernel's network buffer lists
// (FreeList, DataList, ExecList, MovrList, OutList0-3) and the 20 link input
// buffers that none of the marking lists holds.
//
// A list is followed from its header's first buffer while the link is not 0
// and is plausible, for at most kMaxWalk buffers; the pager cannot end this
// snapshot, so these bounds are what ends a corrupted list.
#include "board/platform.h"
#include "programs/lurk/hyl.h"
#include "programs/lurk/lurk.h"

namespace kel2::lurk {

namespace {

unsigned long ul(std::uint32_t v) { return static_cast<unsigned long>(v); }

struct BufRecord {
  std::uint32_t link, time;
  std::uint8_t pri, dn;
  std::uint16_t src;
  std::uint32_t size;
  std::uint16_t cmd;
  std::array<std::uint32_t, 6> p;
};

BufRecord read_buf(std::uint32_t a) {
  std::array<std::uint32_t, 12> w{};
  for (std::uint32_t k = 0; k < w.size(); ++k) w[k] = hpeek(a + 4 * k);
  BufRecord b{};
  b.link = w[0];
  b.time = w[2];
  b.pri = static_cast<std::uint8_t>(w[3]);
  b.dn = static_cast<std::uint8_t>(w[3] >> 8);
  b.src = static_cast<std::uint16_t>(w[3] >> 16);
  b.size = w[4];
  b.cmd = static_cast<std::uint16_t>(w[5]);
  for (std::size_t k = 0; k < 5; ++k) b.p[k] = w[6 + k];
  b.p[5] = w[11];
  return b;
}

void echo_only(const char* fmt, unsigned long v) {
  if (echoon && echofile) std::fprintf(echofile, fmt, v);
}

void print_buf(const BufRecord& b) {
  mprintf("%04x ", static_cast<unsigned>(b.src));
  if (b.dn == 0xFF) mprintf("BC*");
  else mprintf("%02x ", static_cast<unsigned>(b.dn));
  mprintf("%4ld %3d %4s ", static_cast<long>(b.size & 0xFFFF), static_cast<int>(b.pri), actname(b.cmd));
  mprintf("%7ld %08lx %08lx %08lx %08lx %08lx", static_cast<long>(static_cast<std::int32_t>(b.time)), ul(b.p[0]),
          ul(b.p[1]), ul(b.p[2]), ul(b.p[3]), ul(b.p[4]));
  echo_only(" %08lx", ul(b.p[5]));
  mprintf("\n");
  pager();  // its answer does not end this snapshot
}

std::array<bool, kLinkInBufs> marks{};

void list_buffers(const char* name, std::uint32_t a, bool mark) {
  BufRecord b = read_buf(a);
  if (b.link != 0)
    mprintf("** %s snapshot **\n%s\n", name,
            "src  dn size pri  cmd   TIME       p1       p2       p3       p4       p5");
  for (int k = 0; b.link != 0 && !hyl_spent(); ++k) {
    if (k == kMaxWalk) {
      walk_cut();
      break;
    }
    if (mark)
      for (std::uint32_t i = 0; i < kLinkInBufs; ++i)
        if (hyl_linkbufs + 0x30 * i == a) marks[i] = true;
    echo_only("[%08lx]:\n", ul(a));
    print_buf(b);
    if (!plausible(b.link)) break;
    a = b.link;
    b = read_buf(a);
  }
  mprintf("\n");
}

void list_at(const char* name, std::uint32_t header, bool mark) {
  const std::uint32_t h0 = hpeek(header), h1 = hpeek(header + 4), h2 = hpeek(header + 8);
  mprintf("%s ", name);
  mprintf("Cblock=[%08lx %08lx %08lx] at %08lx\n", ul(h0), ul(h1), ul(h2), ul(header));
  if (plausible(h0)) list_buffers(name, h0, mark);
}

}  // namespace

void snap_buffers() {
  pager_start();
  marks.fill(false);
  mprintf("** buffer Snapshot **\n");
  list_at("FreeList", sysinfo[7].ptr, true);
  list_at("DataList", sysinfo[8].ptr, false);
  list_at("ExecList", sysinfo[10].ptr, true);
  list_at("MovrList", sysinfo[11].ptr, true);
  for (std::uint32_t i = 0; i < 4; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "OutList%u", static_cast<unsigned>(i));
    list_at(name, sysinfo[9].ptr + 12 * i, true);
  }
  mprintf("** LinkIn buffers:\n");
  for (std::uint32_t k = 0; k < kLinkInBufs; ++k) {
    if (!marks[k]) print_buf(read_buf(hyl_linkbufs + 0x30 * k));
    marks[k] = false;
  }
}

}  // namespace kel2::lurk
