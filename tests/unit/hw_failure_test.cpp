// The hw backend's failure lines for the errors plain files cannot produce
// (a kernel that refuses the mapping, ioperm without the capability); the
// end-to-end cases in hw.cases cover the ones files and paths can.
#include <gtest/gtest.h>

#include <cerrno>

#include "board/hw_failure.h"

namespace kel2 {
namespace {

struct Case {
  const char* what;
  HwDevice dev;
  HwOp op;
  int err;
  const char* line;
};

TEST(HwFailure, EachLineNamesDeviceOperationAndCause) {
  const Case cases[] = {
      {"open /dev/port", HwDevice::port, HwOp::open, EACCES,
       "hw backend: cannot open /dev/port: Permission denied (run as root or grant CAP_SYS_RAWIO)"},
      {"map /dev/mem at 0xc0000", HwDevice::mem, HwOp::map, EPERM,
       "hw backend: cannot map /dev/mem at 0xc0000: Operation not permitted (the kernel restricts /dev/mem "
       "(CONFIG_STRICT_DEVMEM): boot with iomem=relaxed, or run as root)"},
      {"map /dev/mem at 0xc0000", HwDevice::mem, HwOp::map, EINVAL,
       "hw backend: cannot map /dev/mem at 0xc0000: Invalid argument (the device cannot map the upper memory "
       "area)"},
      {"get I/O permission (ioperm) for 16-bit cycles on ports 0x170-0x171", HwDevice::port, HwOp::ioperm, EPERM,
       "hw backend: cannot get I/O permission (ioperm) for 16-bit cycles on ports 0x170-0x171: Operation not "
       "permitted (run as root or grant CAP_SYS_RAWIO)"},
      {"write port 0x164 through /dev/port", HwDevice::port, HwOp::transfer, EIO,
       "hw backend: cannot write port 0x164 through /dev/port: Input/output error (the bus did not answer)"},
      {"open /dev/mem", HwDevice::mem, HwOp::open, ENOENT,
       "hw backend: cannot open /dev/mem: No such file or directory (no such file: check KEL2_MEM_DEV; the "
       "kernel makes /dev/mem with CONFIG_DEVMEM)"},
  };
  for (const Case& c : cases) EXPECT_EQ(hw_failure_line(c.what, c.dev, c.op, c.err), c.line);
}

}  // namespace
}  // namespace kel2
