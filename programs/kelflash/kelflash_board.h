// KELFLASH's own forms of the board check and the reset sequence.
#pragma once

#include "board/board.h"

namespace kel2::kelflash {

// Board check: samples HWxmode, looks up KELQRAM whether or not the mode
// line follows, stores the window only when it does; the KELQRAM complaint
// goes to standard output.  1 when the mode line followed and KELQRAM is a
// table value or not a hexadecimal number, else 0.
int KEL2present(FarPtr* window);

// 0x162 <- 1, 0x163 <- 0, 0x165 <- 0, 0x166 <- 0; the transputer is untouched.
void resetall();

}  // namespace kel2::kelflash
