/*
 * Judges from the mode line and the KELQRAM setting whether the board can be used, and drives four
 * control ports to a fixed reset state.
 */
#include "programs/kelflash/kelflash_board.h"

namespace kel2::kelflash {

int KEL2present(FarPtr* window) {
  int mode = 0;
  bool follows = mode_line_follows(mode);
  HWxmode = mode;
  int err = follows ? 0 : 1;
  *window = FarPtr{};
  std::uint16_t seg = 0;
  bool usable_value = false;
  switch (kelqram_window(seg)) {
    case KelqramResult::window:
      usable_value = true;
      if (follows) *window = FarPtr{seg, 0};
      break;
    // With a following mode line, "zz" gives result 1 but leaves the window null, so the complaint
    // is still printed.
    case KelqramResult::not_hex: usable_value = true; break;
    case KelqramResult::unset:
    case KelqramResult::unknown_value: break;
  }
  if (window->null()) con_printf("%s", kInvalidKelqram);
  return (err == 0 && usable_value) ? 1 : 0;
}

void resetall() {
  port_out(BOARD_CTL2, 1);
  port_out(BOARD_CTL3, 0);
  port_out(DSP_RUN, 0);
  port_out(DSP_BOOTSRC, 0);
}

}  // namespace kel2::kelflash
