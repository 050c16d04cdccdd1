// Decoder state and the instruction text buffer.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "dis56/disasm56.h"

std::array<char, 128> DABUF = {};
int Dp = 0;
int OpcodeLen = 1;
uint32_t CurrAdr = 0;
uint32_t opc2 = 0;

void Dprintf(const char* fmt, ...) {
    const int room = static_cast<int>(DABUF.size()) - Dp; // including the terminator
    if (room <= 1)
        return;
    // Plain text needs no formatting.
    if (std::strchr(fmt, '%') == nullptr) {
        const size_t n = std::min(std::strlen(fmt), static_cast<size_t>(room - 1));
        std::memcpy(DABUF.data() + Dp, fmt, n);
        Dp += static_cast<int>(n);
        DABUF[static_cast<size_t>(Dp)] = '\0';
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(DABUF.data() + Dp, static_cast<size_t>(room), fmt, ap);
    va_end(ap);
    if (n > 0)
        Dp += std::min(n, room - 1); // vsnprintf truncated whatever did not fit
}

uint32_t FetchExt(Fetch56 F) {
    opc2 = F ? F(static_cast<uint16_t>(CurrAdr), 1) & 0xFFFFFFu : 0;
    OpcodeLen = 2;
    return opc2;
}
