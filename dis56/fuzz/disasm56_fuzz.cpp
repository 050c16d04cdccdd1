// Fuzz target: any address and any two program words. Input bytes: address
// (2, high first), instruction word (3), extension word (3); missing bytes
// read as 0, extra bytes are ignored.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dis56/disasm56.h"

namespace {

uint32_t gWords[2];
uint16_t gAddr;
int gAsked1;

uint32_t FuzzFetch(uint16_t a, int n) {
    if (a != gAddr)
        __builtin_trap();
    if (n != 0)
        ++gAsked1;
    return gWords[n != 0 ? 1 : 0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = std::fopen("/dev/null", "w");
    uint8_t in[8] = {};
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);
    gAddr = static_cast<uint16_t>(in[0] << 8 | in[1]);
    gWords[0] = static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 8 | in[4];
    gWords[1] = static_cast<uint32_t>(in[5]) << 16 | static_cast<uint32_t>(in[6]) << 8 | in[7];
    gAsked1 = 0;
    const int len = disasm56(gAddr, FuzzFetch, sink);
    if ((len != 1 && len != 2) || (gAsked1 > 0) != (len == 2))
        __builtin_trap();
    if (Dp < 0 || static_cast<size_t>(Dp) >= DABUF.size() || std::strlen(DABUF.data()) != static_cast<size_t>(Dp) ||
        std::memchr(DABUF.data(), '\n', static_cast<size_t>(Dp)) != nullptr)
        __builtin_trap();
    return 0;
}
