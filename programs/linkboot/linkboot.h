// LINKBOOT: resets the transputer network and, given a boot file, boots it
// through the card's link adapter (0x150).
#pragma once

namespace kel2::linkboot {

// LINKBOOT [file]: exit code 0 when the reset (and the boot) went, 1 when
// the board is not found or the boot failed (the boot itself prints
// nothing).
int linkboot_main(int argc, char** argv);

}  // namespace kel2::linkboot
