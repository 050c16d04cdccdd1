// Byte and word transfers through the link adapter at 0x150-0x153.
#pragma once

#include <cstdint>

namespace kel2 {

// Polls of the adapter status before a link byte counts as timed out.
inline constexpr int kLinkPolls = 20000;

// Sends one byte, or drops it silently when the adapter is not ready
// within kLinkPolls polls.
void wr1link(std::uint8_t b);
// The byte received (0-255), or -1 after kLinkPolls polls.
int rd1link();
// Four bytes, least significant first.
void wr4link(std::uint32_t w);
// Four rd1link results r0..r3 as r0 | r1 << 8 | r2 << 16 | r3 << 24; a
// timed-out byte (-1) sets every bit from its position upward.
std::uint32_t rd4link();

// Waits for a byte without a time-out; a key press (left in the keyboard
// buffer) ends the wait with 0xFF.  The link is tested before the keyboard.
std::uint8_t rlink();
// The same wait, telling the two ends apart: true with the byte received,
// false when a key ended the wait (`b` unchanged).
bool rlink_byte(std::uint8_t& b);

}  // namespace kel2
