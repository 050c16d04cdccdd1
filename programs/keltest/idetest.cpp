/*
 * Identifies drive 0 by polling and prints the main fields of its answer. IDEtest first proves
 * that a register holds a written value, then sends the command, waits through win_waitIRQ and
 * checks win_status for offered data before filling wbuf. wident_of copies those words into a
 * record, keeping PC byte order, and sfield swaps the characters into reading order for printing.
 */
#include "programs/keltest/idetest.h"

#include <algorithm>

#include "board/regs.h"

namespace kel2 {

namespace {

constexpr std::uint16_t kIdeError = IDE_FIRST + 1, kIdeCylLo = IDE_FIRST + 4, kIdeDriveHead = IDE_FIRST + 6,
                        kIdeCommand = IDE_LAST;
constexpr int kBusy = 0x80, kDrq = 0x08;
constexpr int kIdentifyDevice = 0xEC;

void put_chars(char* to, const std::array<std::uint16_t, kIdeIdentWords>& w, int first, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    std::uint16_t word = w[static_cast<std::size_t>(first + i / 2)];
    // Low byte first: the word 0x4142 is stored as "BA", which sfield turns back into "AB".
    to[i] = static_cast<char>(i % 2 ? word >> 8 : word & 0xFF);
  }
}

}  // namespace

std::array<std::uint16_t, kIdeIdentWords> wbuf;
int win_status = 0;

wident wident_of(const std::array<std::uint16_t, kIdeIdentWords>& w) {
  auto n = [&w](int i) { return static_cast<std::int16_t>(w[static_cast<std::size_t>(i)]); };
  wident r{};
  r.id = n(0), r.fixcyl = n(1), r.remcyl = n(2), r.heads = n(3), r.unfbytes_trk = n(4), r.unfbytes_sect = n(5);
  r.physsect_trk = n(6), r.gap = n(7), r.sync = n(8), r.nc1 = n(9);
  put_chars(r.serialn, w, 10, 20);
  r.type = n(20), r.bufsize = n(21), r.ECCbytes = n(22);
  put_chars(r.firmware, w, 23, 8);
  put_chars(r.model, w, 27, 40);
  r.sect_int = n(47), r.dword = n(48), r.altern = n(49);
  return r;
}

int testIDEif() {
  std::uint8_t kept = port_in(kIdeCylLo);
  port_out(kIdeCylLo, 0x55);
  if (port_in(kIdeCylLo) != 0x55) return 1;
  // Puts back the value found, as the probe overwrote a live register.
  port_out(kIdeCylLo, kept);
  return 0;
}

int win_waitIRQ(int n) {
  while (true) {
    delay_ms(4);
    // The count is tested before the status is read, so n=100 gives up after 400 ms and 99 polls.
    // With n=1 no poll happens and win_status keeps its earlier value.
    if (--n <= 0) return -1;
    win_status = port_in(IDE_LAST);
    if (!(win_status & kBusy)) return port_in(kIdeError);
  }
}

int win_command(int cmd) {
  port_out(kIdeCommand, static_cast<std::uint8_t>(cmd));
  return win_waitIRQ(100);
}

std::array<char, kSfieldMax + 1> sfield(const char* text, int len) {
  std::array<char, kSfieldMax + 1> out{};
  // Clamps first, then drops an odd last byte: 7 becomes 6, and a negative length gives an empty
  // string.
  len = std::clamp(len, 0, kSfieldMax) & ~1;
  for (int i = 0; i < len; i += 2) {
    out[static_cast<std::size_t>(i)] = text[i + 1];
    out[static_cast<std::size_t>(i + 1)] = text[i];
  }
  out[static_cast<std::size_t>(len)] = 0;
  return out;
}

void printbuf(int disk, const wident& w) {
  con_printf("Disk %d  id=%04x   type=%d\n", disk, static_cast<unsigned>(static_cast<std::uint16_t>(w.id)),
             w.type);
  con_printf(" Serial=%s", sfield(w.serialn, 20).data());
  con_printf("   Firmware=%s\n", sfield(w.firmware, 8).data());
  con_printf(" Model= %s\n", sfield(w.model, 40).data());
  con_printf(" Fixed cyls=%d  Rem.cyls=%d  Heads=%d\n", w.fixcyl, w.remcyl, w.heads);
  con_printf(" Unf.bytes/trk=%d  Unf.bytes/sect=%d  Phys.sect/trk=%d\n", w.unfbytes_trk, w.unfbytes_sect,
             w.physsect_trk);
  con_printf("\n");
}

int IDEtest() {
  if (testIDEif()) return 1;
  // Setting bit 1 of the device control register turns the drive's interrupt off, since completion
  // is polled here; the final 0 turns it on again.
  port_out(IDE_ALTSTATUS, 2);
  port_out(kIdeDriveHead, 0);
  if (win_command(kIdentifyDevice) < 0) return 1;
  // A drive that is ready but offers no data refused the command.
  if (!(win_status & kDrq)) return 1;
  // The whole 256-word block is read, though few fields are printed, so that the drive can finish
  // its transfer.
  for (auto& word : wbuf) word = port_inw(IDE_DATA);
  con_printf("\n--------------------------------------------------------\n");
  printbuf(0, wident_of(wbuf));
  con_printf("--------------------------------------------------------\n");
  port_out(IDE_ALTSTATUS, 0);
  return 0;
}

}  // namespace kel2
