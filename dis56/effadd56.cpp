// Effective addresses and register fields.
#include "dis56/disasm56.h"

namespace {
std::array<char, 32> buf = {}; // text of the last effective address
}

const char* EffAdd(int space, int ea, Fetch56 F) {
    ea &= 0x3F;
    int n = 0;
    if (space != 0 && ea != 0x34) // an immediate value has no memory space
        n = std::snprintf(buf.data(), buf.size(), "%c:", space);
    char* const p = buf.data() + n;
    const size_t room = buf.size() - static_cast<size_t>(n);
    const int r = ea & 7;
    switch (ea >> 3) {
    case 0: std::snprintf(p, room, "(r%d)-n%d", r, r); break;
    case 1: std::snprintf(p, room, "(r%d)+n%d", r, r); break;
    case 2: std::snprintf(p, room, "(r%d)-", r); break;
    case 3: std::snprintf(p, room, "(r%d)+", r); break;
    case 4: std::snprintf(p, room, "(r%d)", r); break;
    case 5: std::snprintf(p, room, "(r%d+n%d)", r, r); break;
    case 6:
        if (r == 4)
            std::snprintf(p, room, "#$%06lx", static_cast<unsigned long>(FetchExt(F)));
        else if (r == 0)
            std::snprintf(p, room, ">$%04lx", static_cast<unsigned long>(FetchExt(F)));
        else
            std::snprintf(p, room, "???");
        break;
    default: std::snprintf(p, room, "-(r%d)", r); break;
    }
    return buf.data();
}

const char* D5enc(int d) {
    if (d < 0 || d >= 32)
        return "???";
    const unsigned i = static_cast<unsigned>(d) & 7;
    switch (d >> 3) {
    case 0: return (d & 4) ? NameAt(DD, i & 3) : DD[4];
    case 1: return NameAt(DDD, i);
    case 2: return NameAt(TTT, i);
    default: return NameAt(NNN, i);
    }
}

const char* D6enc(int d) {
    if (d < 0 || d >= 64)
        return "???";
    if ((d & 0x20) == 0)
        return D5enc(d);
    switch ((d >> 3) & 3) {
    case 0: return NameAt(FFF, static_cast<unsigned>(d) & 7);
    case 3: return NameAt(GGG, static_cast<unsigned>(d) & 7);
    default: return "???";
    }
}
