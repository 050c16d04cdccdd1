// The IDE (ATA) drive on the card's interface at the PC's secondary IDE
// addresses.
//
// A real ATA drive is driven through its task file: data (0x170, a 16-bit
// register), error (0x171 read) / features (write), sector count (0x172),
// sector number (0x173), cylinder low and high (0x174, 0x175), drive/head
// (0x176; bit 4 selects drive 1) and status (0x177 read) / command (write);
// the device control register (0x376 write: bit 1 drive interrupts off,
// bit 2 software reset) reads back as the alternate status.  Status bits:
// 7 BSY, 6 DRDY, 4 DSC, 3 DRQ, 0 ERR.  While BSY is set every task-file
// register reads as the status and writes to them are ignored, as ATA
// lays down.  After a reset the error register holds the diagnostic code
// (01: no error) and the registers hold the drive's signature (count and
// sector 1; cylinder 00 00 for an ATA drive, 14 eb for an ATAPI device).
//
// Modelled: drive 0 only (with drive 1 selected and drive 0 not busy the
// status reads 00, as drive 0 answers for an absent drive 1, and commands
// are ignored); the registers 0x172-0x176 keep what is written; IDENTIFY
// DEVICE (0xEC): BSY for ide_busy_ms after the command is written, then
// DRQ with the 256 words of the identification (ide_identify, patched by
// ide_words), read from 0x170; after the last word DRQ clears.  A byte
// read of 0x170 takes the low byte of the next word.  Any other command is
// aborted (ERR, error register 04 ABRT) after the same busy time.  The
// error register otherwise reads ide_error, the diagnostic code, at once
// when the option changes.  Software reset (0x376 bit 2)
// holds the drive busy while set and on release ends any command, sets the
// signature and the diagnostic code; nothing else in the control register
// has an effect (interrupt requests are not modelled: the programs poll).
// The drive is ready at power-on (no spin-up time).
// Faults: ide=absent (no drive or interface: every IDE port reads 0xFF);
// ide_busy_ms=never (the drive stays busy after a command until a software
// reset or power-on); ide_drive=atapi (a packet device on the channel:
// IDENTIFY DEVICE is aborted with ERR and ABRT, DRQ clear, the signature
// 14 eb in the cylinder registers).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr std::uint32_t kIdeWords = 256;              // one identification
inline constexpr std::uint32_t kIdeBusyNever = 0xFFFFFFFFu;  // ide_busy_ms=never
inline constexpr std::uint32_t kIdeBusyMaxMs = 600000;
inline constexpr std::uint32_t kIdeFileChars = 256;

// Status register bits.
inline constexpr std::uint8_t kIdeBsy = 0x80, kIdeDrdy = 0x40, kIdeDsc = 0x10, kIdeDrq = 0x08, kIdeErr = 0x01;
inline constexpr std::uint8_t kIdeAbrt = 0x04;  // error register: command aborted
inline constexpr std::uint8_t kIdeIdentify = 0xEC;

// What kind of device sits on the channel.
enum class IdeDrive : std::uint32_t { ata = 0, atapi = 1 };
inline constexpr auto kIdeDriveNames = std::to_array<NamedValue<IdeDrive>>({
    {IdeDrive::ata, "ata", "ATA disk"},
    {IdeDrive::atapi, "atapi", "ATAPI device"},
});

// Where the identification comes from.
enum class IdeIdentify : std::uint32_t { builtin = 0, file = 1 };

// What the drive is doing.
enum class IdePhase : std::uint32_t { idle = 0, busy = 1, data = 2, reset = 3 };
inline constexpr auto kIdePhaseNames = std::to_array<NamedValue<IdePhase>>({
    {IdePhase::idle, "idle", "idle"},
    {IdePhase::busy, "busy", "busy"},
    {IdePhase::data, "data", "sending data"},
    {IdePhase::reset, "reset", "held in reset"},
});

struct IdeState {
  struct {
    Fitted fitted;
    IdeDrive drive;
    std::uint32_t busy_ms;  // kIdeBusyNever: never ready again
    std::uint32_t error;    // what the error register reads unless a command aborted
    IdeIdentify identify_kind;
    std::array<char, kIdeFileChars> identify_file;
    std::array<std::uint8_t, 2 * kIdeWords> identify;  // as the drive sends them, low byte first
    std::array<std::uint8_t, kIdeWords> patched;       // 1: the word comes from patch
    std::array<std::uint16_t, kIdeWords> patch;
  } opt;
  struct {
    std::uint8_t features, count, sector, cyl_lo, cyl_hi, drive_head;
    std::uint8_t control;  // device control as last written
    std::uint8_t aborted;  // the last command was aborted: the error register reads ABRT
    std::uint8_t status;   // status while idle
    std::uint8_t command;  // the command being worked on
    IdePhase phase;
    std::uint64_t ready_ns;  // a busy command ends at this time
    std::uint32_t word;      // next identification word to send
    std::uint64_t commands, words_sent;
  } live;
};

class Ide final : public ChipModel {
 public:
  explicit Ide(SimBoard& board);
  const char* name() const override { return "ide"; }
  std::vector<PortRange> ports() const override;
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;
  std::uint16_t readw(std::uint16_t port) override;
  void writew(std::uint16_t port, std::uint16_t value) override;
  void power_on() override;
  void add_options(OptionTable& table) override;
  void catch_up() override { settle(); }
  void status(std::string& out) const override;

  // Word i of the identification the drive sends (image and patches).
  static std::uint16_t identify_word(const IdeState& s, std::uint32_t i);
  // The identification of the built-in drive, as the drive sends it.
  static std::array<std::uint8_t, 2 * kIdeWords> default_identify();

 private:
  IdeState& st();
  const IdeState& st() const;
  void settle();  // ends a busy command whose time has come
  std::uint8_t status_now() const;
  std::uint8_t error_now() const;
  std::uint16_t next_word();
  void reset_drive();
  void command(std::uint8_t cmd);
};

}  // namespace kel2::sim
