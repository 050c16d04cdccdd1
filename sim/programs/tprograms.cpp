/*
 * Names a transputer boot program from its bytes and supplies the fixed data that goes with the
 * known ones: the bytes they send or load next, the offset where they loop and a status text.
 * recognise_boot compares whole programs with the tables, then tries hashes for the boot file
 * stages, then the capture marker. It expects the code without its length byte, while the iskip
 * table and the link-1 message include theirs, so both are shifted by one before comparing.
 */
#include "sim/programs/tprograms.h"

#include <algorithm>

#include "sim/programs/capture_code.h"

namespace kel2::sim {
namespace {

// Two bytes of operation, then 0x60 0x0E: nfix 0 makes the operand -16 and j adds 14, so the jump
// is -2 from offset 4, back to offset 2.
constexpr std::array<std::uint8_t, 4> kSetError = {0x21, 0xF0, 0x60, 0x0E};
constexpr std::array<std::uint8_t, 4> kClearError = {0x22, 0xF9, 0x60, 0x0E};

// The code loops before offset 50; the 15 bytes from there to the end are the ones
// resident_link1_message() repeats, so the two tables must change together.
constexpr std::array<std::uint8_t, 65> kResident = {
    0x24, 0xF2, 0x21, 0xF8, 0x24, 0xF2, 0x21, 0xFC, 0xBA, 0x40, 0xD1, 0x4B, 0xD2, 0x24, 0xF2, 0x71, 0x24,
    0xF2, 0xFA, 0xE0, 0x11, 0x4B, 0x22, 0xF1, 0x40, 0x25, 0xF4, 0x22, 0xF9, 0x25, 0xF7, 0x24, 0xF2, 0x84,
    0xD1, 0x4F, 0xD2, 0x71, 0x72, 0xFE, 0x24, 0xF2, 0x2A, 0x82, 0x71, 0x72, 0xFB, 0x40, 0x60, 0xAD, 0x40,
    0x2C, 0x40, 0x23, 0xFB, 0x40, 0x28, 0x44, 0x23, 0xFB, 0x27, 0x2F, 0x2F, 0x4E, 0xF6};

// The whole iskip loader as LURK sends it: length 0x23, 35 bytes of first
// stage, 96 bytes of second stage.
constexpr std::array<std::uint8_t, 132> kIskip = {
    0x23, 0xB4, 0xD0, 0xD0, 0xD0, 0x24, 0xF2, 0x21, 0xF8, 0x24, 0xF2, 0x21, 0xFC, 0x24, 0xF2, 0x2F, 0x20,
    0x20, 0x20, 0x80, 0xD1, 0x71, 0x70, 0x26, 0x40, 0xF7, 0x70, 0x71, 0x71, 0x21, 0x20, 0x80, 0x23, 0xFC,
    0xF0, 0xF6, 0x24, 0xFB, 0xF0, 0x24, 0xF2, 0x21, 0xEC, 0x22, 0xF9, 0x25, 0xF7, 0x40, 0xD1, 0x11, 0x24,
    0xF2, 0x21, 0x3C, 0x41, 0xF7, 0x71, 0x24, 0xF2, 0xFA, 0x24, 0xF2, 0x21, 0xED, 0x40, 0xD1, 0x4B, 0xD2,
    0x24, 0xF2, 0x71, 0x24, 0xF2, 0xFA, 0xE0, 0x11, 0x4B, 0x22, 0xF1, 0x40, 0x25, 0xF4, 0x21, 0x4B, 0x21,
    0xFB, 0x60, 0xDF, 0x10, 0x21, 0xFE, 0x24, 0xFB, 0x24, 0xB0, 0x23, 0xF9, 0x11, 0x24, 0xF2, 0x21, 0x3C,
    0x41, 0xF7, 0x11, 0x24, 0xF2, 0x21, 0x3D, 0x41, 0xFB, 0x60, 0x00, 0x11, 0x24, 0xF2, 0x21, 0x3D, 0x54,
    0x41, 0xF7, 0x11, 0x24, 0xF2, 0x21, 0x3C, 0x60, 0x5C, 0x41, 0xFB, 0x61, 0x0D};

// FNV-1a over the bytes that every public boot file has alike.
std::uint64_t fnv1a(std::span<const std::uint8_t> b, std::size_t skip_from, std::size_t skip_to) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Both ends of the skipped range are included. A skipped byte counts as zero but is still
    // multiplied in, so the other bytes keep their positions in the hash.
    h ^= (i >= skip_from && i <= skip_to) ? 0 : b[i];
    h *= 0x100000001b3ull;
  }
  return h;
}
// These values hold only for the skip ranges given in recognise_boot; changing a range or the hash
// means computing them again.
constexpr std::uint64_t kStage1Hash = 0xf8cb50d6039c6ed1ull;
constexpr std::uint64_t kStage2Hash = 0x06df68dd5c7a444dull;
constexpr std::uint64_t kStage3Hash = 0x2075fa6887412dfbull;

template <std::size_t N>
bool same(std::span<const std::uint8_t> code, const std::array<std::uint8_t, N>& want) {
  // The size is tested first because equal() reads N bytes of code and would run past a shorter
  // span.
  return code.size() == N && std::equal(want.begin(), want.end(), code.begin());
}

}  // namespace

TProgram recognise_boot(std::span<const std::uint8_t> code) {
  if (same(code, kSetError)) return TProgram::set_error;
  if (same(code, kClearError)) return TProgram::clear_error;
  if (same(code, kResident)) return TProgram::resident;
  // Offset 1 steps over the length byte 0x23, which is 35, the size tested here.
  if (code.size() == 35 && std::equal(code.begin(), code.end(), kIskip.begin() + 1)) return TProgram::iskip;
  auto t2 = resident_link1_message().subspan(1);
  if (code.size() == t2.size() && std::equal(t2.begin(), t2.end(), code.begin())) return TProgram::t2_monitor;
  if (code.size() == 240 && fnv1a(code, 0x48, 0xCF) == kStage1Hash) return TProgram::btl_stage1;
  if (code.size() == 84 && fnv1a(code, 1, 1) == kStage2Hash) return TProgram::btl_stage2;
  // From 1 to 0 is an empty range, so all 76 bytes are hashed.
  if (code.size() == 76 && fnv1a(code, 1, 0) == kStage3Hash) return TProgram::btl_stage3;
  if (is_capture_boot(code)) return TProgram::capture;
  return TProgram::unknown;
}

// 36 is the length byte plus the 35 bytes of first stage; the 96 bytes left of 132 are the second.
std::span<const std::uint8_t> iskip_second_stage() { return std::span<const std::uint8_t>(kIskip).subspan(36); }

std::span<const std::uint8_t> resident_link1_message() {
  // The program sends the length byte 15 and then its own last 15 bytes.
  static constexpr std::array<std::uint8_t, 16> msg = {0x0F, 0x40, 0x2C, 0x40, 0x23, 0xFB, 0x40, 0x28,
                                                       0x44, 0x23, 0xFB, 0x27, 0x2F, 0x2F, 0x4E, 0xF6};
  // The array is static, so the returned span stays valid after the call.
  return msg;
}

std::uint32_t tprogram_loop_offset(TProgram p) {
  switch (p) {
    case TProgram::set_error:
    case TProgram::clear_error: return 2;  // the j -2 after the operation
    // The cj ends at offset 50 and goes back 3 to 47; it is always taken, since ldc 0 has just
    // loaded the zero it tests for.
    case TProgram::resident: return 47;    // ldc 0; cj -3
    default: return 0;
  }
}

const char* tprogram_name(TProgram p) {
  switch (p) {
    case TProgram::none: return "waiting for a boot";
    case TProgram::unknown: return "running unknown code";
    case TProgram::set_error: return "running the set-error loop";
    case TProgram::clear_error: return "running the clear-error loop";
    case TProgram::resident: return "running the resident boot program";
    case TProgram::iskip: return "running the iskip loader";
    case TProgram::t2_monitor: return "running its ROM monitor (started by link)";
    case TProgram::btl_stage1: return "running boot file stage 1";
    case TProgram::btl_stage2: return "running boot file stage 2";
    case TProgram::btl_stage3: return "running boot file stage 3";
    case TProgram::net_loader: return "running the network loader";
    case TProgram::monitor: return "running its ROM monitor";
    case TProgram::capture: return "running the capture code";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so compilers can
  // warn when a new program lacks its text.
  return "?";
}

}  // namespace kel2::sim
