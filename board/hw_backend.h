// The "hw" backend: a real KEL2 card in a Linux PC.
//
//  - I/O ports: pread/pwrite of one byte on /dev/port at offset = port
//    number (KEL2_PORT_DEV overrides the path); word accesses are single
//    16-bit cycles through ioperm on x86 when the device is /dev/port, else
//    two byte accesses, low port first;
//  - the QRAM window: an mmap of /dev/mem covering the upper memory area
//    0xC0000-0xDFFFF, accessed through volatile bytes (KEL2_MEM_DEV
//    overrides the path; a plain file of at least 0xE0000 bytes will do);
//  - delays: clock_nanosleep on CLOCK_MONOTONIC;
//  - interrupts off/on: no-ops (user space cannot mask them; the transfers
//    work without it);
//  - interrupt vectors and staying resident: refused with a message.
// Devices are opened on first use; a device that cannot be opened ends the
// program with a message naming it.
#pragma once

#include <memory>

#include "board/platform.h"

namespace kel2 {

std::unique_ptr<Platform> make_hw_platform();

}  // namespace kel2
