// The board's monitor (kel2mon in flash segment 0, dsp/asm/kel2mon.asm),
// which runs as code on the core after the boot from flash: its hello word
// and the code of its marker.
#pragma once

#include <cstdint>

namespace kel2::sim {

inline constexpr std::uint32_t kRomHelloWord = 0x056002;
inline constexpr std::uint32_t kMonitorCode = 0x4D4F4E;  // "MON"

}  // namespace kel2::sim
