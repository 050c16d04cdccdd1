// Steps shared by the configuration routines (internal to fpga/).
#pragma once

#include <cstdint>
#include <cstdio>

namespace kel2::fpgaconf {

// Results of a serial transfer; each failure has its message.
enum Result : int {
  kConfigured = 0,
  kInitLow = 1,    // "INIT/ERR low at %04x\n"
  kEarlyDone = 2,  // "early DONE at %04x\n"
  kNotDone = 3,    // "not yet DONE\n"
  kBusy = 4,       // "BUSY timeout\n"
  kFileEnd = 5,    // "end of file at %04x\n"
};

// The PROGRAM pulse that clears the FPGA: 0x167 <- 1, `hold()`, 0x167 <- 0.
void program_pulse(void (*hold)());

// Polls port 0x160 until INIT/ERR is 1, counting in `t` the polls that saw
// 0.  False after kInitPollLimit such polls, with the message printed.
bool wait_init(unsigned& t);

// Polls port 0x178 up to kReadyPolls times for the ready bit.
bool wait_ready();

// After a byte has been written: kInitLow when INIT/ERR is 0, else
// kEarlyDone when DONE is 1, else kConfigured.
int check_lines();

// The byte loop of the file loaders: up to `length` bytes of `f`, each sent
// bit-reversed (INV) after the ready bit, with INIT/ERR and DONE checked
// after it.  kConfigured when all went, else the reason it stopped
// (kFileEnd, kBusy, kInitLow, kEarlyDone); `count` is the bytes sent.
int send_file(std::FILE* f, std::uint32_t length, std::uint32_t& count);

// After the data: the start-up byte 0xFF, `settle()`, then DONE must be 1.
// kConfigured or kNotDone.
int start_up(void (*settle)());

// Prints the message of `result` (`count` for the %04x ones); 0 for
// kConfigured, else 1.
int report(int result, unsigned count);

}  // namespace kel2::fpgaconf
