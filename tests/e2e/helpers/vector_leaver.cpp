// A test helper standing for a program killed while its IRQ 9 handler was
// installed: it opens the slave mask for IRQ 9, points INT 0x71 at a
// handler in its own image and dies (SIGKILL) without restoring anything.
#include <signal.h>
#include <unistd.h>

#include "board/platform.h"
#include "sim/sim_platform.h"

namespace {
void never_called() {}
}  // namespace

int main() {
  kel2::platform_install(kel2::sim::make_sim_platform());
  kel2::FarPtr p;
  if (!kel2::psp(p)) return 1;
  kel2::FarPtr entry{p.seg, 0x200};
  if (!kel2::bind_handler(entry, never_called) || !kel2::setvect(0x71, entry)) return 1;
  kel2::port_out(0xA1, 0xBC);
  ::kill(::getpid(), SIGKILL);
  return 1;
}
