// HOSTBOOT: loads a DSP program from a .lod file into the board's DSP over
// the host port and, on request, starts it.
//
//   HOSTBOOT file [-run]
//
// The DSP is reset with the host port as its boot source and receives a
// 512-word bootstrap whose first 158 words are the preboot program (the rest
// 0).  The load file is then read record by record with the shared grammar
// (dsp/lodfile.h); each DATA or BLOCKDATA record goes to the preboot program
// as a header (address | 0x000000 for P and X, | 0x010000 for Y), a count and
// the words, and the DSP's 24-bit sum of the words comes back and is
// compared.  At the end HOSTBOOT sends 0x040000 | start (run) or 0x080000
// (stop).  The start is the address of the first P record sent; below 0x100
// the program is not started.
//
// Decisions where the format leaves things open:
//  - The record buffer holds 15000 words.  A longer record (a DATA record
//    with more words, or a BLOCKDATA count above 15000) is sent in parts of
//    at most 15000 words, each with its own header, count and checksum, at
//    consecutive addresses; the first part's address is the record's.  What
//    reaches the DSP is the same as one block would give.
//  - A record without words (an empty DATA run, a BLOCKDATA count of 0) is
//    not sent at all: the preboot program's block loop would take a count of
//    0 as 65536 words and never answer.  It does not count as the first P
//    record either.
//  - A record of another memory space than P, X or Y (L, for example) is
//    skipped without any transfer.
//  - A record with a field that is not hexadecimal is skipped with a note
//    on standard error (the shared reader's rule).
//  - A P or X record with words at FFC0-FFFF is refused before the board is
//    touched (check_peripheral_records): exit code 1, nothing loaded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kel2::hostboot {

inline constexpr std::size_t kRecordWords = 15000;  // 60000 bytes
using RecordBuffer = std::array<std::uint32_t, kRecordWords>;

// The words of the record being sent (allocated and zeroed at start).
extern std::unique_ptr<RecordBuffer> DSPBUF;
extern std::string filen;   // the load file's full name
extern int runP;            // start the program after loading
extern int HasP;            // a P record has been sent
extern std::uint16_t AdrP;  // address of the first P record sent: the start

inline constexpr int kPollLimit = 10000;

// The preboot program as bytes, three per word, high byte first.
inline constexpr std::size_t kPrebootWordCount = 158;
extern const std::array<std::uint8_t, kPrebootWordCount * 3> kPreboot;

// Board check of HOSTBOOT: 1 = board present, 0 = not.
int KEL2present();

// Sends one 24-bit word (high byte first to 0x345, 0x346, 0x347) after up to
// 10000 polls of the transmit-empty bit; 0 sent, -1 time-out (nothing written).
int dspwrite(std::uint32_t value);
// Reads one word after up to 10000 polls of the receive-full bit; -1 on time-out.
std::int32_t dspread();

// Resets the DSP with the host port as boot source and sends the 512-word
// bootstrap: the given bytes, then zero words.  0 = sent, 1 = time-out
// ("#<index>" printed).
int bootDSP(std::span<const std::uint8_t> preboot);

// Sends one block from DSPBUF (the first `count` words) to the preboot
// program and checks its sum: 0, or 1 header, 2 count, 3 a word not sent,
// 4 no checksum, 5 wrong checksum.
int xmit56(char space, std::uint16_t address, std::uint16_t count);

// Reads the load file and sends its records: 0, or 1 (cannot open) to 5 as
// from xmit56, or kLoadReadError when reading the file failed part way (an
// I/O error): the load is then incomplete.
inline constexpr int kLoadReadError = 6;
int loadDSP(const std::string& name);

// The preboot program stores P and X records alike in X memory, whose
// words FFC0-FFFF are the DSP's on-chip peripheral registers (the host
// port among them): such a record would reprogram the DSP under the load.
// Reads the whole file first, quietly, and for the first P or X record with
// a word there prints "<file> line <n> (_DATA P:ffe8): words P:ffe8-ffeb
// would go to X:ffe8-ffeb, the DSP's on-chip peripheral registers; file not
// loaded" and gives 1; 0 for a file without one (and for a file that
// cannot be opened or read: the load reports that).
inline constexpr std::uint32_t kPeripheralFirst = 0xFFC0;
int check_peripheral_records(const std::string& name);

// The load file's name for a command-line argument: drive, directory and
// base name kept, extension always ".lod".
std::string lod_name(std::string_view arg);

int hostboot_main(int argc, char** argv);

}  // namespace kel2::hostboot
