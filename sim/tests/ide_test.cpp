// The IDE drive at the port level: the task file, IDENTIFY DEVICE, the
// faults, software reset and the identification options.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "board/platform.h"
#include "board/regs.h"
#include "sim/models/ide.h"
#include "sim/sim_board.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

// Drives the simulated IDE drive through port reads and writes alone and checks what its registers
// answer. Each test starts from a fresh board, sets the drive's options, writes a command and then
// reads status, error and data back. Two ports change meaning with direction: 0x177 gives the
// status when read and takes a command when written, and 0x376 gives the alternate status when
// read and takes device control when written. Tests that are not about waiting set ide_busy_ms=0,
// so the result is there at the next read.
constexpr std::uint16_t kErr = 0x171, kCount = 0x172, kSector = 0x173, kCylLo = 0x174, kCylHi = 0x175,
                        kDriveHead = 0x176, kStatus = 0x177, kControl = 0x376;

struct IdePorts : ::testing::Test {
  sim::ScopedTestBoard tb;
  void set(const std::vector<std::string>& a) { test::set_options(tb, a); }
  // True only when the assignment fails and also leaves a message, so a silent refusal fails the
  // test.
  bool refused(const std::string& a) {
    std::string err;
    return !tb.board().options().apply(tb.state(), {a}, err) && !err.empty();
  }
};

TEST_F(IdePorts, TaskFileKeepsWhatIsWrittenAndShowsTheSignatureAfterPowerOn) {
  EXPECT_EQ(port_in(kStatus), 0x50);
  EXPECT_EQ(port_in(kControl), 0x50);  // the alternate status
  EXPECT_EQ(port_in(kErr), 0x01);
  EXPECT_EQ(port_in(kCount), 1);
  EXPECT_EQ(port_in(kSector), 1);
  EXPECT_EQ(port_in(kCylLo), 0);
  EXPECT_EQ(port_in(kCylHi), 0);
  const std::uint8_t values[] = {0x12, 0x34, 0x56, 0x78, 0xA0};
  // The loop stops before kStatus, where a write would be a command. Port 0x172 gets 0x12 and
  // 0x176 gets 0xA0, whose clear bit 4 keeps drive 0 selected.
  for (std::uint16_t p = kCount; p <= kDriveHead; ++p) port_out(p, values[p - kCount]);
  for (std::uint16_t p = kCount; p <= kDriveHead; ++p) EXPECT_EQ(port_in(p), values[p - kCount]) << std::hex << p;
}

TEST_F(IdePorts, IdentifySendsTheImageWithItsPatchesThenDropsDrq) {
  set({"ide_busy_ms=0", "ide_words=0:848a,255:beef"});
  port_out(kStatus, sim::kIdeIdentify);
  // 0x58 is the idle 0x50 plus DRQ (0x08): data is waiting.
  EXPECT_EQ(port_in(kStatus), 0x58);
  std::vector<std::uint16_t> got;
  for (int i = 0; i < 256; ++i) got.push_back(port_inw(IDE_DATA));
  EXPECT_EQ(got[0], 0x848A);
  EXPECT_EQ(got[1], 1010);
  EXPECT_EQ(got[10], ('K' << 8) | 'S');  // first character in the high byte
  EXPECT_EQ(got[255], 0xBEEF);
  // Words 0 and 255 are left out because the patches replace them; they are checked above.
  for (std::uint32_t i = 1; i < 255; ++i) EXPECT_EQ(got[i], sim::Ide::identify_word(tb.state().ide, i)) << i;
  EXPECT_EQ(port_in(kStatus), 0x50);
  EXPECT_EQ(port_inw(IDE_DATA), 0xFFFF);  // nothing more to send
  // A byte read takes the low byte of the next word.
  port_out(kStatus, sim::kIdeIdentify);
  // The byte read uses up the whole word: 0x848A gives 0x8A, and the next read is already word 1.
  EXPECT_EQ(port_in(IDE_DATA), 0x8A);
  EXPECT_EQ(port_inw(IDE_DATA), 1010);
}

TEST_F(IdePorts, WhileBusyEveryRegisterReadsTheStatusAndTakesNothing) {
  set({"ide_busy_ms=20"});
  port_out(kCylLo, 0x33);
  port_out(kStatus, sim::kIdeIdentify);
  for (std::uint16_t p = kErr; p <= kStatus; ++p) EXPECT_EQ(port_in(p), 0x80) << std::hex << p;
  // Must be lost: the last line still expects the 0x33 written before the command.
  port_out(kCylLo, 0x44);
  port_out(kStatus, 0x00);  // a second command is ignored too
  // 19 ms and then 1 ms put the two status reads on either side of the 20 ms limit.
  delay_ms(19);
  EXPECT_EQ(port_in(kStatus), 0x80);
  delay_ms(1);
  EXPECT_EQ(port_in(kStatus), 0x58);
  EXPECT_EQ(port_in(kCylLo), 0x33);
}

TEST_F(IdePorts, AtapiDeviceAbortsIdentifyWithItsSignature) {
  set({"ide_drive=atapi", "ide_busy_ms=0"});
  port_out(kStatus, sim::kIdeIdentify);
  EXPECT_EQ(port_in(kStatus), 0x51);  // DRDY DSC ERR, no DRQ
  EXPECT_EQ(port_in(kErr), sim::kIdeAbrt);
  EXPECT_EQ(port_in(kCount), 1);
  EXPECT_EQ(port_in(kSector), 1);
  EXPECT_EQ(port_in(kCylLo), 0x14);
  EXPECT_EQ(port_in(kCylHi), 0xEB);
  EXPECT_EQ(port_inw(IDE_DATA), 0xFFFF);
}

TEST_F(IdePorts, OtherCommandsAreAbortedOnAnAtaDrive) {
  set({"ide_busy_ms=0"});
  port_out(kStatus, 0x20);  // READ SECTORS: not modelled
  EXPECT_EQ(port_in(kStatus), 0x51);
  EXPECT_EQ(port_in(kErr), sim::kIdeAbrt);
  EXPECT_EQ(port_in(kCylLo), 0x00);
  port_out(kStatus, sim::kIdeIdentify);  // the next command starts afresh
  EXPECT_EQ(port_in(kStatus), 0x58);
  // The abort code from the command before does not linger.
  EXPECT_EQ(port_in(kErr), 0x01);
}

TEST_F(IdePorts, SoftwareResetEndsANeverEndingCommand) {
  set({"ide_busy_ms=never", "ide_error=02"});
  port_out(kStatus, sim::kIdeIdentify);
  delay_ms(100000);
  EXPECT_EQ(port_in(kStatus), 0x80);
  // Bit 2 holds the drive in reset and bit 1 masks its interrupt. The write of 0x02 below releases
  // the reset only.
  port_out(kControl, 0x06);
  EXPECT_EQ(port_in(kStatus), 0x80);  // held in reset
  port_out(kControl, 0x02);
  EXPECT_EQ(port_in(kStatus), 0x50);
  // The ide_error value takes the place of the usual 0x01 after a reset.
  EXPECT_EQ(port_in(kErr), 0x02);
}

TEST_F(IdePorts, ResetOfAnAtapiDeviceShowsItsSignatureWithoutDrdy) {
  set({"ide_drive=atapi"});
  // Clears the register first, so the 0x14 read later can only come from the reset.
  port_out(kCylLo, 0x00);
  port_out(kControl, 0x04);
  port_out(kControl, 0x00);
  EXPECT_EQ(port_in(kStatus), 0x00);
  EXPECT_EQ(port_in(kCylLo), 0x14);
  EXPECT_EQ(port_in(kCylHi), 0xEB);
}

TEST_F(IdePorts, DriveOneIsAbsent) {
  set({"ide_busy_ms=5"});
  // Bit 4 selects drive 1.
  port_out(kDriveHead, 0x10);
  EXPECT_EQ(port_in(kStatus), 0x00);
  port_out(kStatus, sim::kIdeIdentify);
  EXPECT_EQ(port_in(kStatus), 0x00);  // nobody took the command
  port_out(kDriveHead, 0x00);
  // Had drive 0 taken the command, its 5 ms busy time would show 0x80 here.
  EXPECT_EQ(port_in(kStatus), 0x50);
}

TEST_F(IdePorts, AbsentDriveFloatsEveryPort) {
  set({"ide_busy_ms=0"});
  port_out(kStatus, sim::kIdeIdentify);  // a drive offering data is pulled
  set({"ide=absent"});
  for (std::uint16_t p = IDE_FIRST; p <= IDE_LAST; ++p) {
    // Written first to show that 0xFF is the floating bus and not a stored value.
    port_out(p, 0x55);
    EXPECT_EQ(port_in(p), 0xFF) << std::hex << p;
  }
  port_out(kControl, 0x00);
  EXPECT_EQ(port_in(kControl), 0xFF);
  EXPECT_EQ(port_inw(IDE_DATA), 0xFFFF);
  EXPECT_NE(tb.board().status().find("ide: absent\n"), std::string::npos);
}

TEST_F(IdePorts, IdentificationFileIsTakenAsTheDriveSendsIt) {
  test::TempDir dir;
  std::string path = dir.path() + "/id.bin";
  {
    // The inner scope closes the file, so all 512 bytes are on disk before the option reads it.
    std::ofstream f(path, std::ios::binary);
    for (int i = 0; i < 512; ++i) f.put(static_cast<char>(i));
  }
  set({"ide_identify=" + path, "ide_busy_ms=0"});
  EXPECT_EQ(tb.board().options().find("ide_identify")->get(tb.state()), path);
  port_out(kStatus, sim::kIdeIdentify);
  for (int i = 0; i < 256; ++i) {
    // The first byte of each pair is the low one: word 1 is 0x0302. Byte values wrap at 256, so
    // word 128 is 0x0100 again.
    int lo = (2 * i) & 0xFF, hi = (2 * i + 1) & 0xFF;
    ASSERT_EQ(port_inw(IDE_DATA), lo | hi << 8) << i;
  }
  EXPECT_NE(tb.board().status().find(path), std::string::npos);
  set({"ide_identify=default"});
  EXPECT_EQ(tb.state().ide.opt.identify, sim::Ide::default_identify());
}

TEST_F(IdePorts, BadIdentificationFilesAndWordsAreRefusedAndChangeNothing) {
  test::TempDir dir;
  // Empty, one byte short and one byte long: only exactly 512 bytes will do.
  for (int size : {0, 511, 513}) {
    std::string path = dir.path() + "/n" + std::to_string(size);
    // The temporary stream closes at the end of this statement, before the file is offered.
    std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'x');
    EXPECT_TRUE(refused("ide_identify=" + path)) << size;
  }
  EXPECT_TRUE(refused("ide_identify=" + dir.path()));
  EXPECT_TRUE(refused("ide_identify=" + dir.path() + "/missing"));
  // Includes values just past their limits: word 256, a patch over 16 bits, an error code over 8
  // bits. A trailing comma spoils the whole list, even after a good entry.
  for (const char* bad : {"ide_words=", "ide_words=256:0", "ide_words=1:10000", "ide_words=1",
                          "ide_words=1:", "ide_words=:12", "ide_words=1:2,", "ide_words=x:1", "ide_busy_ms=600001",
                          "ide_busy_ms=-1", "ide_error=100", "ide_drive=scsi", "ide=maybe"})
    EXPECT_TRUE(refused(bad)) << bad;
  EXPECT_EQ(tb.state().ide.opt.identify, sim::Ide::default_identify());
  EXPECT_EQ(tb.board().options().find("ide_words")->get(tb.state()), "none");
}

TEST_F(IdePorts, WordsShowInWordOrderAndTheLastOneCounts) {
  set({"ide_words=20:1,3:abcd,20:ffff"});
  // Sorted by number, not as text, so 3 comes before 20; the second value for word 20 replaces the
  // first.
  EXPECT_EQ(tb.board().options().find("ide_words")->get(tb.state()), "3:abcd,20:ffff");
  set({"ide_words=none"});
  EXPECT_EQ(sim::Ide::identify_word(tb.state().ide, 3), 12);
}

TEST_F(IdePorts, StatusNamesTheDriveAndWhatItDoes) {
  set({"ide_busy_ms=never"});
  // Leaves a command running for good, so the report has a busy drive to describe.
  port_out(kStatus, sim::kIdeIdentify);
  std::string s = tb.board().status();
  EXPECT_NE(s.find("ide: ATA disk \"KEL2SIM KS-340A\" (built-in identification), never ready per command; busy, "
                   "status 80"),
            std::string::npos)
      << s;
}

}  // namespace
}  // namespace kel2
