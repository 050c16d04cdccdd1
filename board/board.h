// The board access layer: platform operations, the register map and the
// board routines shared by the programs (board check, reset, pause).
#pragma once

#include <cstdint>
#include <string_view>

#include "board/dosfile.h"
#include "board/platform.h"
#include "board/regs.h"

namespace kel2 {

// Bit 0 of port 0x168 read while bit 0 of port 0x164 was 0, sampled by the
// board check; the FPGA mode level (PROM configuration writes it to 0x164,
// PC configuration and normal operation write its complement).
extern int HWxmode;
// Set by a program's -p option: PAUSE stops.
extern int ispause;

// How the program waits: the 16-bit programs have the millisecond delay,
// KELINIT (the 32-bit program) only the microsecond one.  Routines shared
// by both wait with wait_ms, which uses the running program's operation.
enum class DelayUnit { ms, us };
extern DelayUnit ProgramDelay;
void wait_ms(unsigned ms);

// The line the board check prints for a bad or missing KELQRAM.
inline constexpr const char* kInvalidKelqram = "Invalid KELQRAM environment setting\n";

// Board check, full form (KELTEST, LINKBOOT with a far pointer; KELINIT with
// the linear address).  1 = board usable, 0 = not.  Samples HWxmode; when the
// mode line follows port 0x164, chooses the window from KELQRAM and stores
// it through `window`.
int KEL2present(FarPtr* window);
int KEL2present(std::uint32_t* window);

// Puts transputer, DSP and FPGA control lines into their reset state
// (KELTEST, KELINIT): eleven steps with a 100 ms transputer reset.
void resetall();

// With ispause set: prints "--Paused--" and waits for one key.
void PAUSE();

// ---- Building blocks of the board check and its program variants --------

// Steps 1-4 of the board check: writes 0, 1, 0 to port 0x164 and reads port
// 0x168 after each.  Returns true when the mode line followed the writes;
// `mode` gets bit 0 of the first read.
bool mode_line_follows(int& mode);

enum class KelqramResult { unset, not_hex, unknown_value, window };
// Reads KELQRAM as one hexadecimal number (leading blanks, an optional sign
// and 0x as scanf's %x takes them) and maps it: 0/C8/C800, 1/CC/CC00,
// 2/D0/D000.  A number too large for 32 bits is an unknown value, never
// wrapped into the table.
KelqramResult kelqram_window(std::uint16_t& segment);
KelqramResult kelqram_window_from(std::string_view text, std::uint16_t& segment);

}  // namespace kel2
