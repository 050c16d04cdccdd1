// The configuration routines against the simulated board: their output,
// results and port sequences, with the faults the routines must survive.
#include <cstring>
#include <string>
#include <vector>

#include "fpga/fpgabits.h"
#include "fpga/tests/fpga_test_board.h"

namespace fpgatest {
namespace {

using kel2::fpgaconfPC;
using kel2::fpgaconfPROM;
using kel2::fpgaconfTAB;

// The newline belongs to the time field: it is already out when the 'e' key or the data length is
// refused.
const char kHeaderLine[] = "Configuring from: kel2x.ncd for part sim4003 - 1997/01/27 11:05:36\n";
// No newline here, because the PC loader's byte count follows on the same line; the table and
// KELTEST loaders end theirs with one, so their tests spell it out.
const char kReset[] = "FPGA is reset (t=0063) ... ";  // 99 polls saw INIT/ERR low

// ---- INV ----------------------------------------------------------------

TEST(Inv, ReversesTheBitsOfEveryByte) {
  EXPECT_EQ(kel2::INV[0x01], 0x80);
  EXPECT_EQ(kel2::INV[0x03], 0xC0);
  EXPECT_EQ(kel2::INV[0xFF], 0xFF);
  // 0x2C is 00101100, which reads 00110100 = 0x34 backwards.
  EXPECT_EQ(kel2::INV[0x2C], 0x34);
  // INV is a writable global, so a refill has to reproduce the initial table exactly or later
  // transfers would send different bytes.
  auto before = kel2::INV;
  kel2::fillINV();
  EXPECT_EQ(kel2::INV, before);
  // Reversing twice gives the byte back, which also shows that no two entries are equal.
  for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(kel2::INV[kel2::INV[b]], b);
}

// ---- The bitstream header -------------------------------------------------

using FpgaConfPC = FpgaBoard;

TEST_F(FpgaConfPC, ConfiguresFromTheDesignFile) {
  // The source must be chosen before the loader runs, as the part samples the mode line when
  // clearing ends.
  kel2::fpgamodePC();
  EXPECT_EQ(fpgaconfPC(board_file("kel2x.bit").c_str()), 0);
  // 6606 bytes are the 52848 stream bits; the start-up byte is not counted.
  EXPECT_EQ(out(), std::string(kHeaderLine) + kReset + "6606 bytes written\n");
  EXPECT_EQ(kel2::port_in(kel2::FPGA_DONE) & 1, 1);
  EXPECT_EQ(kel2::fpgaloopback(), 0);
  EXPECT_EQ(kel2::port_in(kel2::FPGA_DATA), 0x21);
  // The loopback test left 0 in the control register; with bit 0 set this would read 0x24.
  EXPECT_EQ(kel2::port_in(kel2::FPGA_STATUS), 0x04);
}

TEST_F(FpgaConfPC, MissingFileTouchesNothing) {
  // An unchanged access count shows that the file is opened before the PROGRAM pulse, so a wrong
  // name leaves the FPGA as it was.
  std::uint64_t before = accesses();
  EXPECT_EQ(fpgaconfPC("nothere.bit"), 1);
  EXPECT_EQ(out(), "Missing file nothere.bit\n");
  EXPECT_EQ(accesses(), before);
}

// A header change and what is printed before the header is refused.
struct HeaderCase {
  const char* name;
  std::size_t offset;  // byte of the design's .bit file to change
  int value;           // new value, or -1 to cut the file there
  // Each field is printed as soon as it is read, so this is the text up to the last good field.
  const char* printed;
};

// The design's header: 00 09, 9 bytes, 00 01 'a' 00 0a "kel2x.ncd\0" (at 16),
// 'b' 00 08 "sim4003\0" (at 26), 'c' 00 0b date (at 37), 'd' 00 09 time (at
// 51), 'e' (at 63), length (64..67).
const HeaderCase kHeaders[] = {
    {"first byte not 00", 0, 0x01, ""},
    {"second byte not 09", 1, 0x08, ""},
    {"field length not 0001", 12, 0x02, ""},
    {"key not 'a'", 13, 'A', ""},
    {"design name length above 255", 14, 0x01, ""},
    {"key not 'b'", 26, 'x', "Configuring from: kel2x.ncd"},
    {"part length above 255", 27, 0x01, "Configuring from: kel2x.ncd"},
    {"key not 'c'", 37, 'x', "Configuring from: kel2x.ncd for part sim4003"},
    {"key not 'd'", 51, 'x', "Configuring from: kel2x.ncd for part sim4003 - 1997/01/27"},
    {"key not 'e'", 63, 'x', kHeaderLine},
    {"data length with a non-zero first byte", 64, 0x01, kHeaderLine},
    {"cut in the header bytes", 5, -1, ""},
    {"cut in the design name", 20, -1, ""},
    {"cut in the time", 55, -1, "Configuring from: kel2x.ncd for part sim4003 - 1997/01/27"},
    {"cut in the data length", 66, -1, kHeaderLine},
};

TEST_F(FpgaConfPC, HeaderThatDoesNotMatchIsRefusedSilently) {
  std::vector<std::uint8_t> good = read_bytes(board_file("kel2x.bit"));
  // The header takes bytes 0 to 67; every offset in the table must exist and at least one data
  // byte must follow.
  ASSERT_GT(good.size(), 68u);
  for (const HeaderCase& c : kHeaders) {
    std::vector<std::uint8_t> bad = good;
    // Cutting at 20, for example, keeps bytes 0 to 19, so the design name that starts at 16 loses
    // its last six characters.
    if (c.value < 0) bad.resize(c.offset);
    else bad[c.offset] = static_cast<std::uint8_t>(c.value);
    std::string path = write_file("bad.bit", bad);
    std::uint64_t before = accesses();
    EXPECT_EQ(fpgaconfPC(path.c_str()), 1) << c.name;
    EXPECT_EQ(out(), c.printed) << c.name;
    // The whole header has to be accepted before PROGRAM is pulsed, otherwise a bad file would
    // wipe a working design.
    EXPECT_EQ(accesses(), before) << c.name << ": the FPGA was touched";
  }
}

TEST_F(FpgaConfPC, LongTextFieldsAreCutToTheBuffer) {
  ff::Design d = ff::kel2x_design();
  // 44 characters against 31 plus the terminator: the ".ncd" is lost. The reader must still step
  // over the excess, or the next key would be looked for inside the name.
  d.name = std::string(40, 'n') + ".ncd";
  d.part = std::string(31, 'p');  // exactly fills the buffer
  std::string path = write_file("long.bit", ff::make_bit_file(d, design_stream()));
  kel2::fpgamodePC();
  EXPECT_EQ(fpgaconfPC(path.c_str()), 0);
  EXPECT_EQ(out(), "Configuring from: " + std::string(31, 'n') + " for part " + std::string(31, 'p') +
                       " - 1997/01/27 11:05:36\n" + kReset + "6606 bytes written\n");
}

TEST_F(FpgaConfPC, HeaderReaderReadsARealXilinxFile) {
  kel2::FilePtr f = kel2::dos_fopen(std::string(KEL2_REALWORLD_DIR) + "/xc3s50a.bit", "rb");
  ASSERT_TRUE(f);
  kel2::BitHeader h;
  ASSERT_EQ(kel2::bitheader_read(f.get(), h), 0);
  EXPECT_STREQ(h.design.data(), "bscan_spi_xc3s50a.ncd");
  EXPECT_STREQ(h.part.data(), "3s50aft256");
  EXPECT_STREQ(h.date.data(), "2017/10/06");
  EXPECT_STREQ(h.time.data(), "17:41:08");
  EXPECT_EQ(h.length, 0x69acu);
  // The longer names make this header 83 bytes instead of the design's 68, so the data position
  // has to come from the field lengths and not from a fixed offset.
  EXPECT_EQ(std::ftell(f.get()), 27135 - 0x69ac) << "not at the first data byte";
  EXPECT_EQ(out(), "Configuring from: bscan_spi_xc3s50a.ncd for part 3s50aft256 - 2017/10/06 17:41:08\n");
}

TEST_F(FpgaConfPC, TheSimulatedPartRefusesAnotherPartsStream) {
  kel2::fpgamodePC();
  EXPECT_EQ(fpgaconfPC((std::string(KEL2_REALWORLD_DIR) + "/xc3s50a.bit").c_str()), 1);
  // Ones up to the sync word AA 99 55 66 at data byte 0x20: 1010... is no preamble.
  EXPECT_EQ(out(),
            std::string("Configuring from: bscan_spi_xc3s50a.ncd for part 3s50aft256 - 2017/10/06 17:41:08\n") +
                kReset + "32 bytes written\nINIT/ERR low at 0020\n");
  // Tells the part's own stream check apart from the other ways INIT/ERR can go low.
  EXPECT_EQ(fpga().live.stream.error, kel2::sim::StreamError::preamble);
  EXPECT_EQ(kel2::port_in(kel2::FPGA_DONE) & 1, 0);
}

// ---- Faults during the transfer -----------------------------------------

struct FaultCase {
  const char* name;
  std::vector<std::string> options;
  int result;
  const char* tail;  // output after the header and reset lines
};

// The counts leave out the byte that failed. Early DONE comes with the last byte, index 6605 =
// 0x19cd, so 6605 are reported; DONE stuck high is noticed after the first byte, so 0 are. When
// ready never comes, no byte is sent at all.
const FaultCase kPcFaults[] = {
    {"DONE only after the start-up byte", {}, 0, "6606 bytes written\n"},
    {"DONE as soon as the last data byte is in",
     {"fpga_done=early"},
     1,
     "6605 bytes written\nearly DONE at 19cd\n"},
    {"INIT/ERR drops after byte 0x10", {"fpga_init_drop=0x10"}, 1, "16 bytes written\nINIT/ERR low at 0010\n"},
    {"ready never comes", {"fpga_ready=never"}, 1, "0 bytes written\nBUSY timeout\n"},
    {"DONE never rises", {"fpga_done=never"}, 1, "6606 bytes written\nnot yet DONE\n"},
    {"DONE stuck high", {"fpga_done=stuck_high"}, 1, "0 bytes written\nearly DONE at 0000\n"},
};

TEST_F(FpgaConfPC, Faults) {
  // All cases share one board and options persist, so each pass first restores the three options
  // the table changes and then applies its own.
  for (const FaultCase& c : kPcFaults) {
    set({"fpga_done=normal", "fpga_init_drop=off", "fpga_ready=normal"});
    set(c.options);
    kel2::fpgamodePC();
    EXPECT_EQ(fpgaconfPC(board_file("kel2x.bit").c_str()), c.result) << c.name;
    EXPECT_EQ(out(), std::string(kHeaderLine) + kReset + c.tail) << c.name;
  }
}

TEST_F(FpgaConfPC, InitThatNeverRisesIsBounded) {
  set({"fpga_init=stuck_low"});
  kel2::fpgamodePC();
  // Taken after the mode write, so the difference holds only the two PROGRAM writes and one read
  // per poll.
  std::uint64_t before = accesses();
  EXPECT_EQ(fpgaconfPC(board_file("kel2x.bit").c_str()), 1);
  EXPECT_EQ(out(), std::string(kHeaderLine) + "INIT/ERR stays low after reset\n");
  EXPECT_EQ(accesses() - before, 2 + kel2::kInitPollLimit) << "the PROGRAM pulse and the polls, no data";
}

TEST_F(FpgaConfPC, FileShorterThanItsLengthStopsAtItsEnd) {
  std::vector<std::uint8_t> bit = read_bytes(board_file("kel2x.bit"));
  // The length field still says 6606, but only 100 = 0x64 data bytes follow the 68 header bytes.
  bit.resize(68 + 100);
  std::string path = write_file("short.bit", bit);
  kel2::fpgamodePC();
  EXPECT_EQ(fpgaconfPC(path.c_str()), 1);
  EXPECT_EQ(out(), std::string(kHeaderLine) + kReset + "100 bytes written\nend of file at 0064\n");
}

TEST_F(FpgaConfPC, PortSequenceOfTheTransfer) {
  std::vector<std::uint8_t> stream = design_stream();
  // Selected before tracing starts, which keeps the mode write out of the expected sequence.
  kel2::fpgamodePC();
  start_trace();
  EXPECT_EQ(fpgaconfPC(board_file("kel2x.bit").c_str()), 0);
  std::string trace = stop_trace();
  std::string pulse = "out 0x167 0x01\ndelay_us 200000\nout 0x167 0x00\n";
  std::string polls;
  // Clearing takes 100 us and each poll 1 us, so the hundredth poll is the first to see INIT/ERR
  // high.
  for (int i = 0; i < 99; ++i) polls += "in 0x160 0x00\n";
  polls += "in 0x160 0x01\n";
  // The shifter is busy for 4 us after a byte; the first data byte finds it free.
  char first[128];
  // At 1 us per access, the INIT/ERR, DONE and first ready reads fall 1, 2 and 3 us after the
  // write and find the shifter busy; the read at 4 us finds it free.
  std::snprintf(first, sizeof first,
                "in 0x178 0xff\nout 0x178 0x%02x\nin 0x160 0x01\nin 0x164 0x00\nin 0x178 0x7f\nin 0x178 0xff\nout "
                "0x178 0x%02x\n",
                kel2::INV[stream[0]], kel2::INV[stream[1]]);
  EXPECT_EQ(trace.substr(0, pulse.size() + polls.size() + std::strlen(first)), pulse + polls + first);
  char last[160];
  // The start-up byte goes out without a ready poll: the holding register takes it while the last
  // data byte is still shifting. DONE is then read just once, after 50 ms.
  std::snprintf(last, sizeof last,
                "out 0x178 0x%02x\nin 0x160 0x01\nin 0x164 0x00\nout 0x178 0xff\ndelay_us 50000\nin 0x164 0x01\n",
                kel2::INV[stream.back()]);
  ASSERT_GT(trace.size(), std::strlen(last));
  EXPECT_EQ(trace.substr(trace.size() - std::strlen(last)), last);
}

// ---- The table ------------------------------------------------------------

using FpgaConfTAB = FpgaBoard;

// Unlike the PC loader, this one sends the start-up byte even after a failure if DONE is low, and
// a DONE still low then replaces the earlier reason. BUSY and INIT/ERR faults therefore end as
// "not yet DONE", while early DONE skips that step and keeps its own message.
const FaultCase kTabFaults[] = {
    {"configured", {}, 0, "6606/0 bytes written\n"},
    {"ready never comes: the final DONE check decides",
     {"fpga_ready=never"},
     1,
     "0/0 bytes written\nnot yet DONE\n"},
    {"early DONE", {"fpga_done=early"}, 1, "6605/0 bytes written\nearly DONE at 19cd\n"},
    {"INIT/ERR drops: DONE still low decides", {"fpga_init_drop=16"}, 1, "16/0 bytes written\nnot yet DONE\n"},
    {"DONE never", {"fpga_done=never"}, 1, "6606/0 bytes written\nnot yet DONE\n"},
    {"DONE stuck high", {"fpga_done=stuck_high"}, 1, "0/0 bytes written\nearly DONE at 0000\n"},
};

TEST_F(FpgaConfTAB, FromTheBuiltInTable) {
  for (const FaultCase& c : kTabFaults) {
    set({"fpga_done=normal", "fpga_init_drop=off", "fpga_ready=normal"});
    set(c.options);
    kel2::fpgamodePC();
    EXPECT_EQ(fpgaconfTAB(), c.result) << c.name;
    EXPECT_EQ(out(), std::string("FPGA is reset (t=0063)\n") + c.tail) << c.name;
  }
}

TEST_F(FpgaConfTAB, MasksInterruptsPerByteAndWaitsTenMicroseconds) {
  std::vector<std::uint8_t> table = ff::to_prom_order(design_stream());
  kel2::fpgamodePC();
  start_trace();
  EXPECT_EQ(fpgaconfTAB(table), 0);
  std::string trace = stop_trace();
  char first[160];
  // The first cli covers the whole transfer and the second belongs to the first byte. The 10 us
  // delay outlasts the 4 us shift, so the next ready poll succeeds at once.
  std::snprintf(first, sizeof first,
                "in 0x160 0x01\ncli\ncli\nin 0x178 0xff\nout 0x178 0x%02x\ndelay_us 10\nin 0x160 0x01\nin 0x164 "
                "0x00\ncli\nin 0x178 0xff\n",
                table[0]);
  EXPECT_NE(trace.find(first), std::string::npos) << trace.substr(0, 2000);
  // Interrupts come back on once, after the last byte and before the DONE check, so the start-up
  // byte is sent unmasked.
  std::string end =
      "delay_us 10\nin 0x160 0x01\nin 0x164 0x00\nsti\nin 0x164 0x00\nout 0x178 0xff\ndelay_us 10\nin 0x160 "
      "0x01\nin 0x164 0x01\n";
  ASSERT_GT(trace.size(), end.size());
  EXPECT_EQ(trace.substr(trace.size() - end.size()), end);
}

TEST_F(FpgaConfTAB, InitThatNeverRisesIsBounded) {
  set({"fpga_init=stuck_low"});
  // No mode is selected, since the loader gives up before the source matters.
  EXPECT_EQ(fpgaconfTAB(), 1);
  EXPECT_EQ(out(), "INIT/ERR stays low after reset\n");
}

// ---- The PROM -------------------------------------------------------------

using FpgaConfPROM = FpgaBoard;

TEST_F(FpgaConfPROM, LoadsTheDesignFromThePROM) {
  set({"fpga_prom=design"});
  kel2::fpgamodePROM();
  std::uint64_t t0 = now_us();
  EXPECT_EQ(fpgaconfPROM(), 0);
  EXPECT_EQ(out(), "");
  // 52848 clocks at 1 MHz after 10 ms of PROGRAM and 100 us of clearing.
  EXPECT_GT(now_us() - t0, 10000u + 100u + 52848u);
  // DONE is looked at only about once per millisecond, so the result can come up to one wait late;
  // the extra 100 us leaves room for the port accesses and start-up clocks.
  EXPECT_LT(now_us() - t0, 10000u + 100u + 52848u + 1100u);
  EXPECT_EQ(kel2::fpgaloopback(), 0);
}

TEST_F(FpgaConfPROM, EmptyPROMIsNeverDone) {
  kel2::fpgamodePROM();
  std::uint64_t t0 = now_us();
  EXPECT_EQ(fpgaconfPROM(), 1);
  EXPECT_EQ(out(), "not yet DONE\n");
  // 10000 checks 1 ms apart make 10 s, on the simulated clock. INIT/ERR stays high with nothing to
  // load, so only the check limit ends the loop.
  EXPECT_GE(now_us() - t0, 10000u * 1000u);
}

TEST_F(FpgaConfPROM, InitDropWhileLoading) {
  set({"fpga_prom=design", "fpga_init_drop=100"});
  // The drop comes about 0.9 ms after PROGRAM falls: 100 us of clearing, then 8 us per byte. The
  // loop reads INIT/ERR only after its first 1 ms wait, so it catches this drop yet does not
  // mistake clearing for an error.
  kel2::fpgamodePROM();
  EXPECT_EQ(fpgaconfPROM(), 1);
  EXPECT_EQ(out(), "INIT/ERR low\n");
}

TEST_F(FpgaConfPROM, DoneAlreadyHighReturnsAtOnce) {
  set({"fpga_done=stuck_high"});
  kel2::fpgamodePROM();
  start_trace();
  EXPECT_EQ(fpgaconfPROM(), 0);
  // DONE is read before the first wait, so a single look ends the routine and INIT/ERR is never
  // read.
  EXPECT_EQ(stop_trace(), "out 0x167 0x01\ndelay_us 10000\nout 0x167 0x00\nin 0x164 0x01\n");
  EXPECT_EQ(out(), "");
}

TEST_F(FpgaConfPROM, PCModeDoesNotLoadThePROM) {
  set({"fpga_prom=design"});
  kel2::fpgamodePC();
  // In PC mode the part waits for bytes from port 0x178 that never come, so the routine runs
  // through all its checks without an INIT/ERR fault.
  EXPECT_EQ(fpgaconfPROM(), 1);
  EXPECT_EQ(out(), "not yet DONE\n");
}

TEST_F(FpgaConfPROM, KeltestFormGivesUpAfterAHundredChecks) {
  kel2::fpgamodePROM();
  start_trace();
  std::uint64_t t0 = now_us();
  EXPECT_EQ(kel2::keltest::fpgaconfPROM(), 1);
  std::uint64_t took = now_us() - t0;
  std::string trace = stop_trace();
  EXPECT_EQ(out(), "not yet DONE\n");
  EXPECT_GE(took, 110000u);
  // The pulse takes 10 ms and the hundred waits 100 ms; the margin covers some 200 port accesses
  // of 1 us each.
  EXPECT_LT(took, 111000u);
  EXPECT_TRUE(trace.starts_with("out 0x167 0x01\ndelay_ms 10\nout 0x167 0x00\nin 0x164 0x00\ndelay_ms 1\n"));
}

TEST_F(FpgaConfPROM, KeltestFormLoadsTheDesignInTime) {
  set({"fpga_prom=design"});
  kel2::fpgamodePROM();
  // Loading takes about 53 ms, well inside the hundred checks 1 ms apart.
  EXPECT_EQ(kel2::keltest::fpgaconfPROM(), 0);
}

// ---- KELTEST's older file loader -----------------------------------------

class KeltestConfPC : public FpgaBoard {
 protected:
  // C: for this test: a directory holding KEL2\kel2x.bit (when given).
  void drive_c(const std::vector<std::uint8_t>* bit) {
    std::string c = dir_ + "/c";
    // write_file does not create directories, so the folder must exist before the file is written.
    std::string cmd = "mkdir -p '" + c + "/kel2'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The case differs from the c:\kel2\kel2x.bit the loader asks for, so these tests also need
    // dos_fopen to match names regardless of case.
    if (bit) write_file("c/kel2/KEL2X.BIT", *bit);
    setenv("KEL2_DRIVE_C", c.c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process: left set, it would point later tests at a
    // directory that the base TearDown deletes.
    unsetenv("KEL2_DRIVE_C");
    FpgaBoard::TearDown();
  }
};

TEST_F(KeltestConfPC, ConfiguresFromTheBoardFiles) {
  setenv("KEL2_DRIVE_C", (std::string(KEL2_BINARY_DIR) + "/boardfiles").c_str(), 1);
  kel2::fpgamodePC();
  EXPECT_EQ(kel2::keltest::fpgaconfPC(), 0);
  EXPECT_EQ(out(), "FPGA is reset (t=0063)\n6606 bytes written\n");
}

TEST_F(KeltestConfPC, MissingFileLeavesTheFPGACleared) {
  drive_c(nullptr);
  kel2::fpgamodePC();
  EXPECT_EQ(kel2::keltest::fpgaconfPC(), 1);
  EXPECT_EQ(out(), "FPGA is reset (t=0063)\nMissing file c:\\kel2\\kel2x.bit\n");
  // This loader pulses PROGRAM before it opens the file, so a missing file costs the design that
  // was loaded; the KELINIT loader checks the file first.
  EXPECT_EQ(fpga().live.program_pulses, 1u);
  EXPECT_EQ(kel2::port_in(kel2::FPGA_DONE) & 1, 0);
}

TEST_F(KeltestConfPC, ReadsTheLengthAtOffset64WithoutTheHeader) {
  // A header the KELINIT loader refuses: the older loader does not look.
  std::vector<std::uint8_t> bit = read_bytes(board_file("kel2x.bit"));
  // Breaks the first header byte and the 'a' key but leaves the length at 64 to 67 and the data
  // from 68 on untouched.
  bit[0] = 0x55;
  bit[13] = 'z';
  drive_c(&bit);
  kel2::fpgamodePC();
  EXPECT_EQ(kel2::keltest::fpgaconfPC(), 0);
  EXPECT_EQ(out(), "FPGA is reset (t=0063)\n6606 bytes written\n");
}

TEST_F(KeltestConfPC, ARealXilinxFileIsRefusedByThePart) {
  std::vector<std::uint8_t> bit = read_bytes(std::string(KEL2_REALWORLD_DIR) + "/xc3s50a.bit");
  drive_c(&bit);
  kel2::fpgamodePC();
  EXPECT_EQ(kel2::keltest::fpgaconfPC(), 1);
  // In this longer header offset 64 falls on the end of the date, so the "length" is made of text
  // and key bytes. The data then starts at offset 68 with the 0x09 of the time's length instead of
  // leading ones, and the part refuses that first byte.
  EXPECT_EQ(out(), "FPGA is reset (t=0063)\n0 bytes written\nINIT/ERR low at 0000\n");
}

TEST_F(KeltestConfPC, TooShortForTheLength) {
  // Offsets 64 and 65 can be read but 66 and 67 cannot. A missing last length byte alone marks the
  // file as too short, and neither data nor the start-up byte is sent.
  std::vector<std::uint8_t> bit(66, 0);
  drive_c(&bit);
  EXPECT_EQ(kel2::keltest::fpgaconfPC(), 1);
  EXPECT_EQ(out(), "FPGA is reset (t=0063)\n0 bytes written\nend of file at 0000\n");
}

TEST_F(KeltestConfPC, EarlyDoneAndTheHundredMillisecondWait) {
  std::vector<std::uint8_t> bit = read_bytes(board_file("kel2x.bit"));
  drive_c(&bit);
  set({"fpga_done=early"});
  kel2::fpgamodePC();
  EXPECT_EQ(kel2::keltest::fpgaconfPC(), 1);
  EXPECT_EQ(out(), "FPGA is reset (t=0063)\n6605 bytes written\nearly DONE at 19cd\n");
  set({"fpga_done=normal"});
  start_trace();
  // Runs on the same board straight after the failed transfer, so it also shows that a new PROGRAM
  // pulse is enough to recover.
  EXPECT_EQ(kel2::keltest::fpgaconfPC(), 0);
  std::string trace = stop_trace();
  EXPECT_TRUE(trace.starts_with("out 0x167 0x01\ndelay_ms 100\nout 0x167 0x00\nin 0x160 0x00\n"));
  // KELTEST waits 100 ms after the start-up byte where the KELINIT loader waits 50 ms.
  std::string end = "out 0x178 0xff\ndelay_ms 100\nin 0x164 0x01\n";
  EXPECT_TRUE(trace.ends_with(end));
}

// ---- Around the configuration --------------------------------------------

using FpgaMode = FpgaBoard;

TEST_F(FpgaMode, SourceWritesFollowHWxmode) {
  // HWxmode is a global that SetUp reads, so the value of the last pass, 1, stays behind for the
  // tests that follow.
  for (int mode : {0, 1}) {
    kel2::HWxmode = mode;
    start_trace();
    kel2::fpgamodePROM();
    kel2::fpgamodePC();
    char want[64];
    // The PROM setting writes HWxmode itself and the PC setting its complement: 00 then 01 for 0,
    // and 01 then 00 for 1.
    std::snprintf(want, sizeof want, "out 0x164 0x%02x\nout 0x164 0x%02x\n", mode, mode ^ 1);
    EXPECT_EQ(stop_trace(), want);
  }
}

TEST_F(FpgaMode, LoopbackOfAnUnconfiguredOrBrokenFPGAFails) {
  EXPECT_EQ(kel2::fpgaloopback(), 2) << "unconfigured: 0x179 reads 0xff";
  kel2::fpgamodePC();
  ASSERT_EQ(fpgaconfTAB(), 0);
  out();
  start_trace();
  EXPECT_EQ(kel2::fpgaloopback(), 0);
  // Bit 0 written to 0x178 must show up as 0x20 in 0x179 and vanish again: 0x24, then 0x04. The
  // last write leaves the control register at 0.
  EXPECT_EQ(stop_trace(), "out 0x178 0x01\nin 0x179 0x24\nout 0x178 0x00\nin 0x179 0x04\n");
  set({"fpga_loopback=broken"});
  // Result 1 means a design that answers but does not follow the bit, as opposed to 2 when nothing
  // answers.
  EXPECT_EQ(kel2::fpgaloopback(), 1);
}

}  // namespace
}  // namespace fpgatest
