// KELTEST's FPGA capture and interrupt test: the polled capture, the
// capture by IRQ 9 through IQ9, the DSP capture test, the port 0x278
// handshake and the link adapter's interrupt on IRQ 10 through IQ10.
//
// The capture state is shared with the handlers, which change it while the
// test's loop runs: it is volatile, so the loop reads CaptOn afresh on every
// pass.  CAPTBUF holds 4096 elements (8192 bytes); main allocates it.
//
// Decisions where the test's behaviour is open:
//  - fpgacapt.bin that cannot be created: "Cannot create fpgacapt.bin\n" on
//    standard error, once; both capture steps still run, nothing is written.
//  - A vector operation the backend refuses (the hw backend owns no vector)
//    skips that phase after the backend's message, touching neither the
//    slave mask nor the FPGA for it.
//  - IQ9 stores an element only inside CAPTBUF (with CaptOn starting at 1
//    at most 4096 are stored, exactly the buffer; the check keeps a
//    misuse of the handler from writing past it).
//  - The handlers' entries in the program's image are PSP:0200 (IQ9) and
//    PSP:0240 (IQ10).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "board/platform.h"
#include "capture/captelem.h"

namespace kel2 {

inline constexpr std::size_t CAPTBUF_ELEMS = 4096;  // 8192 bytes
inline constexpr std::uint16_t kIQ9Entry = 0x0200;
inline constexpr std::uint16_t kIQ10Entry = 0x0240;

extern std::unique_ptr<CaptElem[]> CAPTBUF;
extern CaptElem* volatile Cptr;
extern volatile int CaptOn;
extern volatile int Captured;
extern volatile int isirq;
extern FarPtr old9, old10;
// DSPtest5's result in the last fpgatest (which itself always returns 0):
// KELTEST's -s tally counts it.
extern int captest_result;

// Allocates CAPTBUF (main does at start); false when it cannot.
bool captbuf_alloc();

int fpgatest();
void IQ9();
void IQ10();

}  // namespace kel2
