// The board's flash memory behind the DSP, and its command state machine.
//
// The silicon.  An Am29F010: 128 KB of NOR flash in eight 16 KB sectors,
// byte-wide on the DSP's external bus.  The board design shows it in a
// 16 KB window at P:$C000-$FFFF (one byte in bits 0-7 of each word) and
// drives its A14-A16 from a bank register at Y:$FFC2 (bits 0-2, 0 while the
// DSP is held in reset and after it).  The PC cannot reach the flash:
// KELFLASH boots the flash loader (dsp/asm/flash.asm) into the DSP, and the
// loader's own code drives the chip through the window.  With boot source 1
// the DSP56002's byte-wide bootstrap reads 512 words from the window with
// bank 0 (three bytes a word, low byte first) into P:0000-01FF and starts
// the code there (DspHost).
//
// The chip's commands, JEDEC byte writes; A10-A0 decide the command
// addresses (0x555 and 0x2AA, so 0x5555 and 0x2AAA match too; A16-A11 are
// not looked at), the data bits 0-7 the command:
//   reset          F0 to any address (also inside a sequence, and the only
//                  way out of autoselect and of a failed operation)
//   autoselect     AA@555 55@2AA 90@555; reads then give the manufacturer
//                  0x01 at A1:A0 = 0, the device 0x20 at 1, 0x00 (sector
//                  not protected) at 2 and 3, in every sector
//   byte program   AA@555 55@2AA A0@555, then the byte to its address
//   sector erase   AA@555 55@2AA 80@555 AA@555 55@2AA, 30 to the sector
//   chip erase     the same with 10@555 as the last cycle
// A write that breaks a sequence (a wrong address or byte) starts it over;
// the chip reads as before (the array, or autoselect until the reset
// command).  Programming only clears bits.  While an operation runs every
// read gives its status, and writes are ignored (but for the reset once
// DQ5 is up):
//   DQ7  data polling: the complement of bit 7 of the byte being
//        programmed; 0 during an erase
//   DQ6  toggles with each read
//   DQ5  1 once the operation has failed (the chip's time limit); the
//        status stays until the reset command
//   DQ3  erase only: 1 once the sector erase time-out (50 us) has passed
//   other bits 0
// A good operation ends by itself: the chip reads the array again.
// Timing: a byte program takes kFlashByteNs, an erase flash_erase_ms from
// its last cycle; a failing program shows DQ5 after kFlashProgramLimitNs,
// a failing erase after flash_erase_ms.  Programming a 1 onto a 0 bit
// fails as the part does (the bit stays 0).
//
// The bus: bits 8-23 of a window read are 0 (only D0-D7 are driven); a
// write gives the chip bits 0-7 alone.  The bank register reads back its
// three bits (the rest 0).  With no flash fitted the window reads 0x0000FF
// (the open data lines are pulled up) and writes go nowhere.  A read tells
// the core's idle-loop skipper until when its value holds: while an
// operation runs, until its end or its DQ5 time; otherwise for ever (only
// the core's own writes change it).  DQ6 moves with each read, so a poll
// pass that leaves a status in a register repeats only with an even number
// of status reads, which the skipper keeps whole.  (A pass that read the
// status an odd number of times and then overwrote the register with the
// very value it read would look idle and be skipped with DQ6's phase off;
// the loader polls twice a pass into two registers.)
//
// What is modelled.  The eight segments are non-volatile: a power-on and
// `kel2sim defaults` keep them; a new board holds the board's monitor
// (KEL2MON.LOD, dsp/asm/kel2mon.asm) in segment 0 and segments 1-7 erased;
// `kel2sim flash factory|erase SEG|load SEG FILE` sets them.  The command
// state and the bank register are live state (a power-on resets them; the
// chip has no reset pin, so a DSP reset leaves an operation running).  An
// operation changes the array when it starts; reads show only its status
// until it ends.  Status per segment: erased, or its bytes up to the last
// that is not 0xFF, the CRC-32 of all 16384 bytes (as `kelflash -n` gives
// it) and the shipped program whose marker it starts with.
//
// Options and faults: flash=present|absent; flash_fault=none|no_erase|
// weak:OFFSET (no_erase: every erase fails, DQ5 after the erase time, the
// array unchanged; weak: that byte of every segment never takes a
// programmed value: programming it fails unless the value is the one it
// holds); flash_erase_ms (time of an erase, default 700).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/chip_model.h"
#include "sim/models/dsp_bus.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr std::uint32_t kFlashSegBytes = 16384;
inline constexpr std::uint32_t kFlashSegCount = 8;
inline constexpr std::uint8_t kFlashManufacturer = 0x01;
inline constexpr std::uint8_t kFlashDevice = 0x20;
// A byte program of the chip, and the time after which a failing one shows DQ5.
inline constexpr std::uint64_t kFlashByteNs = 9000;
inline constexpr std::uint64_t kFlashProgramLimitNs = 1'000'000;
// The sector erase time-out before the erase starts (DQ3 turns 1).
inline constexpr std::uint64_t kFlashEraseTimeoutNs = 50'000;
inline constexpr std::uint16_t kFlashWindow = 0xC000;
inline constexpr std::uint16_t kFlashBankAddress = 0xFFC2;

enum class FlashFault : std::uint32_t { none = 0, no_erase = 1, weak = 2 };
inline constexpr auto kFlashFaultNames = std::to_array<NamedValue<FlashFault>>({
    {FlashFault::none, "none", "none"},
    {FlashFault::no_erase, "no_erase", "erases fail"},
    {FlashFault::weak, "weak", "a weak byte"},
});

// Where the chip is in a command sequence: the cycles it has taken.
enum class FlashCycle : std::uint32_t {
  idle = 0,  // waiting for AA@555
  unlock1,   // AA taken
  unlock2,   // AA 55 taken: the command byte next
  program,   // A0 taken: the next write is the byte
  erase1,    // 80 taken: AA next
  erase2,    // 80 AA taken: 55 next
  erase3,    // 80 AA 55 taken: 30 to the sector or 10@555
};
// What a read gives.
enum class FlashMode : std::uint32_t { array = 0, autoselect, programming, erasing };

// The chip's command state machine and the board's bank register.
struct FlashChipState {
  std::uint32_t bank;  // Y:FFC2 bits 0-2
  FlashCycle cycle;
  FlashMode mode;
  std::uint32_t toggle;            // DQ6 as the last status read gave it
  std::uint32_t failed;            // the running operation fails: DQ5 from end_ns, until a reset
  std::uint32_t dq7;               // DQ7 of the status (bit 7)
  std::uint64_t start_ns, end_ns;  // the operation's last command cycle, and its end (or DQ5)
};

struct FlashState {
  struct {
    Fitted fitted;
    FlashFault fault;
    std::uint32_t weak_offset;  // weak: the byte of every segment that stays
    std::uint32_t erase_ms;
  } opt;
  struct {
    FlashChipState chip;
    std::uint64_t erases, bytes_programmed, failures;  // since power-on
  } live;
  // Kept by power-on and by `kel2sim defaults`.
  struct {
    std::array<std::array<std::uint8_t, kFlashSegBytes>, kFlashSegCount> seg;
  } nv;
};

class Flash final : public ChipModel, public DspBusDevice {
 public:
  explicit Flash(SimBoard& board);
  const char* name() const override { return "flash"; }
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;
  void catch_up() override;

  // The contents of a new board: the monitor in segment 0, the rest erased.
  void factory();
  bool present() const;
  std::uint64_t erase_ns() const;

  // The DSP's accesses (P:C000-FFFF the window, Y:FFC2 the bank), at the
  // core's time.
  DspBusRead core_read(DspSpace space, std::uint16_t address) override;
  void core_write(DspSpace space, std::uint16_t address, std::uint32_t value) override;
  // The chip's data lines for a read at flash address `address` (17 bits)
  // at board time `now`, and until when that value holds.
  DspBusRead chip_read(std::uint32_t address, std::uint64_t now);
  // A write cycle of the chip.
  void chip_write(std::uint32_t address, std::uint8_t value, std::uint64_t now);
  // The DSP's reset line is asserted: the board design clears the bank.
  void dsp_reset();

  std::array<std::uint8_t, kFlashSegBytes>& segment(std::uint32_t seg);
  const std::array<std::uint8_t, kFlashSegBytes>& segment(std::uint32_t seg) const;
  // Word `w` of the window with bank 0 as the DSP's byte-wide bootstrap
  // reads it (three reads through the chip, low byte first).
  std::uint32_t boot_word(std::uint32_t w);

  // The factory image of segment 0 (the monitor), 16384 bytes.
  static const std::array<std::uint8_t, kFlashSegBytes>& monitor_image();

 private:
  FlashState& st();
  const FlashState& st() const;
  // Ends an operation whose time is up (a failed one stays, showing DQ5).
  void settle(std::uint64_t now);
  std::uint8_t status_byte(std::uint64_t now);
  void start_program(std::uint32_t address, std::uint8_t value, std::uint64_t now);
  void start_erase(std::uint32_t first_sector, std::uint32_t sectors, std::uint64_t now);
};

}  // namespace kel2::sim
