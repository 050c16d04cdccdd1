// The hw backend's failure lines: one line naming the device, the operation
// and the likely cause, so that a user at a real card knows what to change.
//
//   hw backend: cannot open /dev/port: Permission denied (run as root or grant CAP_SYS_RAWIO)
//   hw backend: cannot map /dev/mem at 0xc0000: Operation not permitted (...)
#pragma once

#include <string>
#include <string_view>

namespace kel2 {

enum class HwDevice { port, mem };

enum class HwOp {
  open,      // opening the device
  transfer,  // a port read or write through the port device
  map,       // mapping the upper memory area from the memory device
  ioperm,    // the I/O permission for 16-bit cycles
};

// The likely cause of error `err` (0: a short transfer) in `op` on `dev`:
// the text in the line's brackets.
std::string_view hw_likely_cause(HwDevice dev, HwOp op, int err);

// "hw backend: cannot WHAT: ERROR (CAUSE)"; WHAT names the operation and the
// device ("open /dev/port", "read port 0x168 through /dev/port").
std::string hw_failure_line(std::string_view what, HwDevice dev, HwOp op, int err);

}  // namespace kel2
