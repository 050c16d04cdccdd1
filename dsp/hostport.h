// Word transfers and host commands over the DSP host interface (0x340-0x347),
// the memory-service requests, the host bootstrap and KELINIT's ROM start.
//
// Programs differ in the ready bits they wait for, in whether they mask the
// PC's interrupts around the three byte accesses of a word, and in whether a
// read wait watches the OnCE status for a DSP that entered debug mode.  Each
// program sets `HostPort` to its own variant at start; there is no default,
// and a transfer with none chosen is a programming error: it aborts with a
// message naming the routine.
//
// Waits that the programs leave unbounded (dspwrite, dspwrite8, dspread,
// DSPcommand) give up after kHostPortPatienceUs of the platform's clock
// (board time on the simulator) with a message on standard error, so a DSP
// that never answers cannot hang a program, while a slow one (the flash
// loader's erase answer takes seconds) is still waited for, however fast
// the machine polls.  A write is then dropped, a read returns -1
// (0xFFFFFFFF, which no DSP word equals).  Such a wait polls flat out for
// its first kHostPortBusyPollUs (every normal answer comes in
// microseconds), then once every kHostPortPollPaceUs: a DSP that has not
// answered by then is busy for long, and a 30 s wait then neither holds the
// bus and a CPU nor costs the answer more than that pace.  The timed forms
// count polls, back to back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kel2 {

struct HostPortVariant {
  std::uint8_t write_mask;  // status bits of which any means "may write"
  std::uint8_t read_mask;   // status bits of which any means "word waiting"
  bool mask_irq;            // interrupts off for the three bytes of a word
  bool watch_once;          // a read wait watches port 0x348 bit 2 (debug mode)
};

inline constexpr HostPortVariant kKeltestHostPort{0xF2, 0xF1, true, true};
inline constexpr HostPortVariant kKelflashHostPort{0x02, 0x01, false, false};
inline constexpr HostPortVariant kKelinitHostPort{0xF2, 0xF1, true, false};
inline constexpr HostPortVariant kStartrecHostPort{0xF2, 0xF1, true, false};

// The running program's variant; none until the program chooses.
extern std::optional<HostPortVariant> HostPort;

// KELTEST: called (when set) after the bell when a read wait finds the DSP
// in debug mode; KELTEST sets it when its OnCEonerr option asks for the
// OnCE display.
extern void (*dsp_debug_display)();

inline constexpr std::uint64_t kHostPortPatienceUs = 30'000'000;
inline constexpr std::uint64_t kHostPortBusyPollUs = 10'000;
inline constexpr unsigned kHostPortPollPaceUs = 100;
inline constexpr std::uint32_t kDspTimeout = 0xFFFFFFFFu;  // -1
inline constexpr std::uint32_t kRomHello = 0x056002;

// Host command vectors of the memory service.
inline constexpr int kCmdRead = 0x12;
inline constexpr int kCmdWrite = 0x13;
inline constexpr int kCmdFill = 0x14;

// Space numbers: 0 X, 1 Y, 2 P (3 and 4 have codes but no caller).
std::uint32_t dsp_space_code(int space);

void dspwrite(std::uint32_t w);
bool dspwrite8(std::uint8_t b);  // KELFLASH: the low byte alone; false when dropped
int dspwrite_t(std::uint32_t w, long n);
int dspIswrite(long n);
std::uint32_t dspread();
std::uint32_t dspread_t(long n);
int dspIsread(long n);

void DSPcommand(int vector);

// The memory-service requests.  Each stops at its first failed step (a
// command or word not taken, no answer, the DSP found in debug mode): the
// wait's own message has been given, and going on would only add a
// time-out per word.  DSPpeek then returns kDspTimeout (no DSP word equals
// it); the others return 1, and 0 when every word went.
std::uint32_t DSPpeek(int space, std::uint16_t addr);
// Reads `count` words; words beyond the buffer's size are taken from the DSP
// (to keep the exchange in step) but not stored.  After a failure the rest
// of the buffer is left as it was.
int DSPblkpeek(int space, std::uint16_t addr, std::int16_t count, std::span<std::uint32_t> buf);
int DSPpoke(int space, std::uint16_t addr, std::uint32_t value);
int DSPfill(int space, std::uint16_t addr, std::int16_t count, std::uint32_t value);

enum class BootForm { keltest, kelflash, startrec };
// Loads the file into DSPBUF and sends its first 512 words through the DSP's
// host bootstrap: 0 booted, 1 failed ("#%d\n" names the word not sent).
int bootDSP(std::string_view fname, BootForm form);

// KELINIT: starts the DSP from its ROM/flash and checks its hello word;
// prints "DSP init from ROM says %06lx\n".  0 = answered 0x056002.
int dspstart();

}  // namespace kel2
