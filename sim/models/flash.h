// The board's flash memory behind the DSP, and the program that writes it.
//
// The silicon.  An Am29F010: 128 KB of NOR flash in eight 16 KB sectors,
// byte-wide on the DSP's external bus.  The board design shows it in a
// 16 KB window at P:$C000-$FFFF (one byte in bits 0-7 of each word) and
// drives its A14-A16 from a bank register at Y:$FFC2 (bits 0-2, 0 after a
// reset).  Commands are JEDEC byte writes after the unlock cycles 0xAA to
// 0x5555 and 0x55 to 0x2AAA: autoselect 0x90 (manufacturer 0x01 at address
// 0, device 0x20 at 1), sector erase 0x80 then 0x30 to the sector, byte
// program 0xA0 then the byte; programming can only clear bits, and an erase
// sets a whole sector to 0xFF.  The PC cannot reach the flash: KELFLASH
// boots the flash loader (dsp/asm/flash.asm) into the DSP and talks to it.
// With boot source 1 the DSP56002's byte-wide bootstrap reads 512 words
// from the window with bank 0 (three bytes a word, low byte first).
//
// What is modelled.  The eight segments are non-volatile: a power-on and
// `kel2sim defaults` keep them; a new board holds the board's monitor
// (KEL2MON.LOD, dsp/asm/kel2mon.asm) in segment 0 and segments 1-7 erased;
// `kel2sim flash factory|erase SEG|load SEG FILE` sets them.  The boot from
// flash copies segment 0's first 512 words into P:0000-01FF (DspHost).
// The flash loader runs as a behavioural model (sim/programs/flashload.h),
// recognised by its marker words; it changes the segments as the chip
// would.  Status per segment: erased, or its bytes up to the last that is
// not 0xFF, the CRC-32 of all 16384 bytes (as `kelflash -n` gives it) and
// the shipped program whose marker it starts with.
//
// Options and faults: flash=present|absent (absent: the identification
// reads ffffff and an erase fails); flash_fault=none|no_erase|weak:OFFSET
// (no_erase: every erase fails; weak: that byte of a segment never takes a
// programmed value and stays as it was); flash_erase_ms (time of a sector
// erase, default 700).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr std::uint32_t kFlashSegBytes = 16384;
inline constexpr std::uint32_t kFlashSegCount = 8;
inline constexpr std::uint8_t kFlashManufacturer = 0x01;
inline constexpr std::uint8_t kFlashDevice = 0x20;
// Byte programming time of the chip with the loader's loop around it.
inline constexpr std::uint64_t kFlashByteNs = 9000;

enum class FlashFault : std::uint32_t { none = 0, no_erase = 1, weak = 2 };
inline constexpr auto kFlashFaultNames = std::to_array<NamedValue<FlashFault>>({
    {FlashFault::none, "none", "none"},
    {FlashFault::no_erase, "no_erase", "erases fail"},
    {FlashFault::weak, "weak", "a weak byte"},
});

enum class FlashLoaderPhase : std::uint32_t { hello = 0, ident, segment, erase, answer, bytes, result, done };

// The flash loader's own state (sim/programs/flashload.cpp).
struct FlashLoaderState {
  FlashLoaderPhase phase;
  std::uint32_t segment;   // as the PC sent it (24 bits)
  std::uint32_t answer;    // the erase answer to send
  std::uint32_t received;  // image bytes taken
  std::uint32_t failed;    // bytes that did not verify
};

struct FlashState {
  struct {
    Fitted fitted;
    FlashFault fault;
    std::uint32_t weak_offset;  // weak: the byte of every segment that stays
    std::uint32_t erase_ms;
  } opt;
  struct {
    FlashLoaderState loader;
    std::uint64_t erases, bytes_programmed;  // since power-on
  } live;
  // Kept by power-on and by `kel2sim defaults`.
  struct {
    std::array<std::array<std::uint8_t, kFlashSegBytes>, kFlashSegCount> seg;
  } nv;
};

class Flash final : public ChipModel {
 public:
  explicit Flash(SimBoard& board);
  const char* name() const override { return "flash"; }
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;

  // The contents of a new board: the monitor in segment 0, the rest erased.
  void factory();
  // A sector erase: false when the chip refuses it (absent, no_erase).
  bool erase(std::uint32_t seg);
  // Programs one byte as the chip does (bits can only be cleared; a weak
  // byte keeps its value) and reads it back.
  std::uint8_t program(std::uint32_t seg, std::uint32_t offset, std::uint8_t value);
  // The identification the loader reads: device << 8 | manufacturer, or
  // all ones with no chip.
  std::uint32_t identification() const;
  bool present() const;
  std::uint64_t erase_ns() const;

  std::array<std::uint8_t, kFlashSegBytes>& segment(std::uint32_t seg);
  const std::array<std::uint8_t, kFlashSegBytes>& segment(std::uint32_t seg) const;
  // Word `w` of segment 0 as the DSP's byte-wide bootstrap reads it.
  std::uint32_t boot_word(std::uint32_t w) const;

  // The factory image of segment 0 (the monitor), 16384 bytes.
  static const std::array<std::uint8_t, kFlashSegBytes>& monitor_image();

 private:
  FlashState& st();
  const FlashState& st() const;
};

}  // namespace kel2::sim
