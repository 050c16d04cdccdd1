// LURK's own link access: byte transfers with a poll limit, route prefixes,
// the six control-byte messages, reset and analyse, and the two transputer
// programs LURK sends.
#include <algorithm>

#include "board/platform.h"
#include "programs/lurk/lurk.h"

namespace kel2::lurk {

std::uint16_t linkbase = 0x250, sysbase = 0x260;
// All zero until compute_ports() runs, which must follow a change of linkbase and precede the
// first transfer.
std::uint16_t p_indata, p_outdata, p_instat, p_outstat, p_reset, p_error, p_analyse, p_control;
std::int16_t proctype = 4, wordsize = 4;
std::uint32_t mostneg = 0x80000000u;
std::int32_t linkwidth = 4;
std::uint8_t cmdstat = 0;
std::array<std::uint8_t, 64> routeout{0xFF}, routein{0xFF};
bool routeon = false;
std::uint32_t routepath = 0xFFFFFFFFu;
std::uint16_t iskiplist = 0;
std::uint32_t (*tpeek_source)(std::uint32_t addr) = nullptr;

const std::array<std::uint8_t, 65> kResidentBoot = {
    0x24, 0xF2, 0x21, 0xF8, 0x24, 0xF2, 0x21, 0xFC, 0xBA, 0x40, 0xD1, 0x4B, 0xD2, 0x24, 0xF2, 0x71, 0x24,
    0xF2, 0xFA, 0xE0, 0x11, 0x4B, 0x22, 0xF1, 0x40, 0x25, 0xF4, 0x22, 0xF9, 0x25, 0xF7, 0x24, 0xF2, 0x84,
    0xD1, 0x4F, 0xD2, 0x71, 0x72, 0xFE, 0x24, 0xF2, 0x2A, 0x82, 0x71, 0x72, 0xFB, 0x40, 0x60, 0xAD, 0x40,
    0x2C, 0x40, 0x23, 0xFB, 0x40, 0x28, 0x44, 0x23, 0xFB, 0x27, 0x2F, 0x2F, 0x4E, 0xF6};

const std::array<std::uint8_t, 132> kIskipLoader = {
    0x23, 0xB4, 0xD0, 0xD0, 0xD0, 0x24, 0xF2, 0x21, 0xF8, 0x24, 0xF2, 0x21, 0xFC, 0x24, 0xF2, 0x2F, 0x20,
    0x20, 0x20, 0x80, 0xD1, 0x71, 0x70, 0x26, 0x40, 0xF7, 0x70, 0x71, 0x71, 0x21, 0x20, 0x80, 0x23, 0xFC,
    0xF0, 0xF6, 0x24, 0xFB, 0xF0, 0x24, 0xF2, 0x21, 0xEC, 0x22, 0xF9, 0x25, 0xF7, 0x40, 0xD1, 0x11, 0x24,
    0xF2, 0x21, 0x3C, 0x41, 0xF7, 0x71, 0x24, 0xF2, 0xFA, 0x24, 0xF2, 0x21, 0xED, 0x40, 0xD1, 0x4B, 0xD2,
    0x24, 0xF2, 0x71, 0x24, 0xF2, 0xFA, 0xE0, 0x11, 0x4B, 0x22, 0xF1, 0x40, 0x25, 0xF4, 0x21, 0x4B, 0x21,
    0xFB, 0x60, 0xDF, 0x10, 0x21, 0xFE, 0x24, 0xFB, 0x24, 0xB0, 0x23, 0xF9, 0x11, 0x24, 0xF2, 0x21, 0x3C,
    0x41, 0xF7, 0x11, 0x24, 0xF2, 0x21, 0x3D, 0x41, 0xFB, 0x60, 0x00, 0x11, 0x24, 0xF2, 0x21, 0x3D, 0x54,
    0x41, 0xF7, 0x11, 0x24, 0xF2, 0x21, 0x3C, 0x60, 0x5C, 0x41, 0xFB, 0x61, 0x0D};

void compute_ports() {
  sysbase = static_cast<std::uint16_t>(linkbase == 0x240 ? linkbase + 0x20 : linkbase + 0x10);
  p_indata = linkbase;
  p_outdata = static_cast<std::uint16_t>(linkbase + 1);
  p_instat = static_cast<std::uint16_t>(linkbase + 2);
  p_outstat = static_cast<std::uint16_t>(linkbase + 3);
  // One address serves both: writes drive reset, reads return the error bit.
  p_reset = p_error = sysbase;
  p_analyse = static_cast<std::uint16_t>(sysbase + 1);
  p_control = static_cast<std::uint16_t>(sysbase + 3);
}

// Polls at most kPollLimit times, so a dead link ends with cmdstat 2 instead of a hang; success
// leaves cmdstat as it was.
int sendraw(std::uint8_t b) {
  for (int i = 0; i < kPollLimit; ++i)
    if (port_in(p_outstat) & 1) {
      port_out(p_outdata, b);
      return 0;
    }
  cmdstat = 2;
  return 2;
}

int recvraw() {
  for (int i = 0; i < kPollLimit; ++i)
    if (port_in(p_instat) & 1) return port_in(p_indata);
  cmdstat = 2;
  // 2 is also a possible data byte, so only cmdstat tells a timeout from a received 2.
  return 2;
}

int sendprefix(const std::array<std::uint8_t, 64>& prefix) {
  for (std::uint8_t c : prefix) {
    // Hop bytes lie in 0x10-0x13 and 0x20-0x23, so the closing 0xFF stops the loop; a string that
    // starts with it sends nothing.
    if (c >= 0x30) break;
    if (sendraw(c) == 2) return 2;
  }
  return 0;
}

int lputbyte(std::uint8_t b) {
  if (routeon && sendprefix(routeout) == 2) return 2;
  return sendraw(b);
}

int lgetbyte() {
  if (routeon && sendprefix(routein) == 2) return 2;
  return recvraw();
}

// Low byte first, each behind its own prefix, since a prefix carries a single byte. With linkwidth
// 2, 0x12345678 goes out as 78 56 and the upper half is dropped.
int lputword(std::uint32_t v) {
  for (int i = 0; i < linkwidth; ++i) {
    if (routeon && sendprefix(routeout) == 2) return 2;
    if (sendraw(static_cast<std::uint8_t>(v)) == 2) return 2;
    v >>= 8;
  }
  return 0;
}

std::uint32_t lgetword() {
  std::uint32_t r = 0;
  for (int i = 0; i < linkwidth; ++i) {
    if (routeon && sendprefix(routein) == 2) return 2;
    int b = recvraw();
    if (cmdstat == 2) return 2;
    r |= static_cast<std::uint32_t>(b) << (8 * i);
  }
  return r;
}

// Every part of a message is attempted whatever happened to the one before.
static void message(std::uint8_t ctl, std::uint32_t addr) {
  lputbyte(ctl);
  lputword(addr);
}

void tpoke(std::uint32_t addr, std::uint32_t value) {
  message(0, addr);
  lputword(value);
}
std::uint32_t tpeek(std::uint32_t addr) {
  if (tpeek_source) return tpeek_source(addr);
  message(1, addr);
  return lgetword();
}
void tpokebyte(std::uint32_t addr, std::uint32_t value) {
  message(2, addr);
  lputword(value);
}
std::uint32_t tpeekbyte(std::uint32_t addr) {
  // The source is read by aligned word: for 0x80000006 it is asked for 0x80000004, and bits 16-23
  // are the byte.
  if (tpeek_source) return (tpeek_source(addr & ~3u) >> (8 * (addr & 3))) & 0xFF;
  message(3, addr);
  return lgetword() & 0xFF;
}
void auxpoke(std::uint32_t addr, std::uint32_t value) {
  message(4, addr);
  lputword(value);
}
std::uint32_t auxpeek(std::uint32_t addr) {
  message(5, addr);
  return lgetword();
}

// The pause holds each level for 100 ms before the next write, so the order of calls below shapes
// the pulses.
static void sysout(std::uint16_t port, std::uint8_t v) {
  port_out(port, v);
  delay_ms(100);
}

void sysreset() {
  sysout(p_control, 0x80);
  sysout(p_control, 0x00);
  sysout(p_analyse, 0);
  sysout(p_reset, 0);
  sysout(p_reset, 1);
  sysout(p_reset, 0);
}

// Analyse stays high across the whole reset pulse and falls last, which lets a transputer keep its
// state for inspection; sysreset() lowers analyse before the pulse.
void sysanalyse() {
  sysout(p_analyse, 1);
  sysout(p_reset, 0);
  sysout(p_reset, 1);
  sysout(p_reset, 0);
  sysout(p_analyse, 0);
}

void setreset() { port_out(p_reset, 1); }
void clrreset() { port_out(p_reset, 0); }
void setanalyse() { port_out(p_analyse, 1); }
void clranalyse() { port_out(p_analyse, 0); }

// The bit is active low: 0 at the port gives 1 here.
int errorflag() { return (port_in(p_error) & 1) == 0 ? 1 : 0; }

int bootresident() {
  sysreset();
  // The count of the bytes that follow: 0x41 is 65, the size of kResidentBoot, and a transputer
  // booting from a link reads it first. It has to change with the table.
  sendraw(0x41);
  for (std::uint8_t b : kResidentBoot)
    if (sendraw(b) == 2) return 2;
  delay_ms(3000);
  return 0;
}

void bootiskip() {
  // Each nibble holds link + 1, so that link 0 differs from the zero that ends the list: 0x0042
  // sends the loader with 1, then again with 3.
  for (std::uint16_t a = iskiplist; a != 0; a = static_cast<std::uint16_t>(a >> 4)) {
    for (std::uint8_t b : kIskipLoader) lputbyte(b);
    lputbyte(static_cast<std::uint8_t>((a & 7) - 1));
  }
}

// One hop more in front: every byte c of the string becomes (0x10|link), c.
static void prepend_hop(std::array<std::uint8_t, 64>& s, std::uint8_t link, bool in) {
  std::array<std::uint8_t, 64> n{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < s.size() && s[i] != 0 && k + 2 < n.size(); ++i) {
    n[k++] = static_cast<std::uint8_t>(0x10 | link);
    n[k++] = s[i];
  }
  if (in) n[0] = static_cast<std::uint8_t>(n[0] + 0x10);
  s = n;
}

// Works from the last hop back to the first.  The start-up refuses paths
// of more than five hops; here a path is never followed past its eight
// nibbles and the strings are never written past their end.
static void makeroute_from(std::uint32_t path, int depth) {
  std::uint32_t link = path & 0xF;
  if (link > 3 || depth == 8) return;
  // The signed shift brings in F nibbles, which end the path as links above 3; a path with a clear
  // top bit shifts in zeros, which read as link 0.
  makeroute_from(static_cast<std::uint32_t>(static_cast<std::int32_t>(path) >> 4), depth + 1);
  prepend_hop(routeout, static_cast<std::uint8_t>(link), false);
  prepend_hop(routein, static_cast<std::uint8_t>(link), true);
}

// Prepends to what the strings hold, so both must start as 0xFF alone. For 0xFFFFFF12, routeout
// becomes 12 11 12 FF and routein 22 21 12 FF.
void makeroute(std::uint32_t path) { makeroute_from(path, 0); }

// After a timeout lgetword() yields 2, which does not match, so silence counts as no monitor;
// cmdstat stays 2.
bool probesignature() { return (tpeek(kProbeAddr) & kProbeMask) == kProbeValue; }

}  // namespace kel2::lurk
