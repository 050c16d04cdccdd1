/*
 * Builds the one-line report of a failed hardware access. hw_failure_line joins the caller's
 * operation text, the system's error text and, in brackets, the hint that hw_likely_cause picks
 * from the error number, the device and the operation. Neither function reads errno: the number is
 * passed in.
 */
#include "board/hw_failure.h"

#include <cerrno>
#include <cstring>

namespace kel2 {

// Each result is a string literal, so the view stays valid after the call.
std::string_view hw_likely_cause(HwDevice dev, HwOp op, int err) {
  const bool port = dev == HwDevice::port;
  switch (err) {
    case 0:
      return port ? "the device is shorter than the port number: a plain file standing in for /dev/port "
                    "needs 0x10000 bytes"
                  : "the device is too short";
    case EACCES:
    case EPERM:
      // Mapping can be refused by a kernel setting as well as for missing rights, so it has its
      // own hint.
      if (op == HwOp::map)
        return "the kernel restricts /dev/mem (CONFIG_STRICT_DEVMEM): boot with iomem=relaxed, "
               "or run as root";
      return "run as root or grant CAP_SYS_RAWIO";
    case ENOENT:
      return port ? "no such file: check KEL2_PORT_DEV; the kernel makes /dev/port with CONFIG_DEVPORT"
                  : "no such file: check KEL2_MEM_DEV; the kernel makes /dev/mem with CONFIG_DEVMEM";
    case EISDIR: return port ? "KEL2_PORT_DEV names a directory" : "KEL2_MEM_DEV names a directory";
    case ENOTDIR: return "a part of the path is not a directory";
    case EROFS: return "a read-only file system";
    case ENXIO:
    case ENODEV: return op == HwOp::map ? "the device cannot be mapped" : "no such device";
    case EINVAL:
      return op == HwOp::map ? "the device cannot map the upper memory area"
                             : "the device does not take this access";
    case EIO: return "the bus did not answer";
    default: return op == HwOp::ioperm ? "run as root or grant CAP_SYS_RAWIO" : "unexpected";
  }
}

std::string hw_failure_line(std::string_view what, HwDevice dev, HwOp op, int err) {
  std::string s = "hw backend: cannot ";
  s += what;
  s += ": ";
  // strerror(0) would describe success, so 0 gets its own words.
  s += err ? std::strerror(err) : "short transfer";
  s += " (";
  s += hw_likely_cause(dev, op, err);
  s += ")";
  return s;
}

}  // namespace kel2
