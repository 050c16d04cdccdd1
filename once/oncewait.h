// The two waits every OnCE port transfer is built from: shift done (bit 3
// of the OnCE status) after a shift start, and the acknowledge (bit 2) of
// the DSP's OnCE controller.  Both count status reads, not time.
//
// The shift-done wait is bounded: a shift engine that never finishes would
// otherwise hang every program.  After kOnceShiftPolls reads without bit 3
// it prints "OnCE port: shift not done after 10000 polls" on standard error
// and fails; the calling transfer then returns its time-out value.
#pragma once

namespace kel2 {

inline constexpr long kOnceShiftPolls = 10000;

// Reads the OnCE status until bit 3 is set; false (after the message) when
// kOnceShiftPolls reads never show it.
bool once_shift_wait();

// Reads the OnCE status up to `limit` times; true at the first read with
// the acknowledge bit set.
bool once_ack_wait(long limit);

}  // namespace kel2
