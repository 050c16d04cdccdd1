#include "programs/linkboot/linkboot.h"

#include <string>

#include "board/board.h"
#include "programs/linkboot/netboot.h"

namespace kel2::linkboot {

namespace {
FarPtr QRAM{};
}

int linkboot_main(int argc, char** argv) {
  if (!KEL2present(&QRAM)) {
    con_eprintf("KEL2 not found\n");
    return 1;
  }
  port_out(T_ANALYSE, 0);
  port_out(T_RESET, 0);
  port_out(T_RESET, 1);
  delay_ms(20);
  port_out(T_RESET, 0);
  delay_ms(20);
  if (argc > 1) {
    std::string path;
    // A name longer than a DOS path is no file LINKBOOT can open.
    if (!btl_path(argv[1], path)) return 1;
    if (!net_boot(path, LINK_IN_DATA, BootReport::silent)) return 1;
  } else {
    con_eprintf("Transputer reset\n");
  }
  return 0;
}

}  // namespace kel2::linkboot
