// The element record, the capt.bin reader and writer, and fpgacapt.bin.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "capture/captbin.h"
#include "capture/captctl.h"
#include "capture/captelem.h"
#include "capture/fpgacapt.h"

namespace kel2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A temporary file that closes with the object. contents() flushes pending writes and rewinds, so
// it returns everything from the first byte, wherever the position was.
struct TmpFile {
  std::FILE* f = std::tmpfile();
  ~TmpFile() {
    if (f) std::fclose(f);
  }
  Bytes contents() {
    std::fflush(f);
    std::rewind(f);
    Bytes b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<std::uint8_t>(c));
    return b;
  }
};

// Every event byte: the bit fields, the masks and capt_event agree.
TEST(CaptElem, EventBitFieldsMatchTheByteLayout) {
  for (unsigned v = 0; v < 256; ++v) {
    CaptEvent ev{};
    ev.a = static_cast<std::uint8_t>(v);
    ASSERT_EQ(ev.b.ab, v & 7u) << v;
    ASSERT_EQ(ev.b.ch, (v >> 3) & 3u) << v;
    ASSERT_EQ(ev.b.en, (v >> 5) & 1u) << v;
    ASSERT_EQ(ev.b.rw, (v >> 6) & 1u) << v;
    ASSERT_EQ(ev.b.err, (v >> 7) & 1u) << v;
    ASSERT_EQ(capt_event(ev.b.ab, ev.b.ch, ev.b.rw, ev.b.err, ev.b.en), v);

    // The other direction: fields set through b must give the same byte when read through a.
    CaptEvent set{};
    set.b = CaptEventBits{static_cast<std::uint8_t>(v & 7), static_cast<std::uint8_t>((v >> 3) & 3),
                          static_cast<std::uint8_t>((v >> 5) & 1), static_cast<std::uint8_t>((v >> 6) & 1),
                          static_cast<std::uint8_t>(v >> 7)};
    ASSERT_EQ(set.a, v);
  }
  // 6 in the low bits, 3 << 3 = 0x18 and the read bit 0x40 add up to 0x5E.
  EXPECT_EQ(capt_event(6, 3, true), 0x5E);
  EXPECT_EQ(capt_event(0, 0, false, true), EB_ERR);
  // 9 & 7 leaves 1, and 5 << 3 = 0x28 cut by the mask 0x18 leaves 0x08.
  EXPECT_EQ(capt_event(9, 5, false), 0x09);  // fields cut to their widths
}

TEST(CaptElem, StoredFormIsDataByteThenEventByte) {
  const std::array<CaptElem, 2> a{capt_elem(0x41, 0x08), capt_elem(0x7F, 0x5E)};
  std::array<std::uint8_t, 4> raw{};
  // Looks at the array's own memory, which capt_write_elems() passes to fwrite without any
  // conversion.
  std::memcpy(raw.data(), a.data(), raw.size());
  EXPECT_EQ(raw, (std::array<std::uint8_t, 4>{0x41, 0x08, 0x7F, 0x5E}));

  TmpFile t;
  ASSERT_EQ(capt_write_elems(t.f, a), 0);
  EXPECT_EQ(t.contents(), (Bytes{0x41, 0x08, 0x7F, 0x5E}));
}

// Repeats the values as literals, so that a changed constant in captctl.h fails here.
TEST(CaptCtl, ControlValues) {
  EXPECT_EQ(FPGA_CAPT_OFF, 0x00);
  EXPECT_EQ(FPGA_CAPT_IO, 0x80);
  EXPECT_EQ(FPGA_CAPT_IRQ, 0x81);
  EXPECT_EQ(FPGA_CAPT_DSP, 0xA0);
  EXPECT_EQ(FPGA_PORT278_FIRST, 0x08);
  EXPECT_EQ(FPGA_PORT278_SECOND, 0x40);
  EXPECT_EQ(FPGA_LINK_IRQ10, 0x02);
  EXPECT_EQ(FPGA_LOOPBACK, 0x01);
}

// Repeatable test elements. The data byte steps by 7 modulo 256, and as 7 is odd no two of the 128
// in a block are equal; a swapped or skipped element therefore shows. The seed shifts the pattern,
// so blocks made with different seeds differ.
std::vector<CaptElem> some_elems(std::size_t n, unsigned seed) {
  std::vector<CaptElem> v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back(capt_elem(static_cast<std::uint8_t>(i * 7 + seed), static_cast<std::uint8_t>(i * 13 + seed)));
  return v;
}

// Compares events through the whole byte `a`, since a union has no equality of its own.
bool same(std::span<const CaptElem> a, std::span<const CaptElem> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].db != b[i].db || a[i].eb.a != b[i].eb.a) return false;
  return true;
}

TEST(CaptBin, EncodesTimeLittleEndianThenElements) {
  Bytes out;
  const std::array<CaptElem, 1> e{capt_elem(0xA5, 0x11)};
  ASSERT_EQ(captbin_encode_block(out, 0x12345678, e), 0);
  EXPECT_EQ(out, (Bytes{0x78, 0x56, 0x34, 0x12, 0xA5, 0x11}));

  std::vector<CaptElem> too_many(129);
  EXPECT_EQ(captbin_encode_block(out, 0, too_many), 2);
  // The six bytes are those of the first call, so the refused block added nothing, not even its
  // time.
  EXPECT_EQ(out.size(), 6u);

  TmpFile t;
  // 15625 is 0x3D09, stored low byte first.
  ASSERT_EQ(captbin_write_block(t.f, 15625, e), 0);
  EXPECT_EQ(t.contents(), (Bytes{0x09, 0x3D, 0x00, 0x00, 0xA5, 0x11}));
}

TEST(CaptBin, WriteToAFullDeviceFails) {
  std::FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  // Without buffering the failure shows in fwrite itself. With it, these few bytes would be
  // accepted and the error would appear only at a later flush.
  std::setvbuf(f, nullptr, _IONBF, 0);
  auto e = some_elems(3, 1);
  EXPECT_EQ(captbin_write_block(f, 1, e), 1);
  EXPECT_EQ(capt_write_elems(f, e), 1);
  std::fclose(f);
}

TEST(CaptBin, TwoBlocksTheSecondWithFiveElements) {
  auto first = some_elems(128, 1);
  auto second = some_elems(5, 2);
  Bytes file;
  captbin_encode_block(file, 100, first);
  // The largest time sets all four bytes, so the top one must survive the shift by 24 as an
  // unsigned value.
  captbin_encode_block(file, 0xFFFFFFFF, second);
  ASSERT_EQ(file.size(), 4u + 2 * 128 + 4 + 2 * 5);

  CaptBinReader r(file);
  CaptBlock b;
  ASSERT_TRUE(r.read_block(b));
  EXPECT_EQ(b.time, 100u);
  EXPECT_TRUE(same(b.elems(), first));
  // This block stops at five elements because the input ends there, and that still counts as a
  // successful read; only the next call, which finds no time, returns false.
  ASSERT_TRUE(r.read_block(b));
  EXPECT_EQ(b.time, 0xFFFFFFFFu);
  EXPECT_TRUE(same(b.elems(), second));
  EXPECT_FALSE(r.read_block(b));
  EXPECT_EQ(r.end(), CaptEnd::clean);
  EXPECT_EQ(r.consumed(), file.size());
  EXPECT_FALSE(r.read_elem(b.elem[0]));  // stays at the end
}

// Inputs cut at every kind of place: the blocks read, their element counts
// and how the input ended.
struct CutCase {
  const char* name;
  // How many bytes of the 520-byte input are kept.
  std::size_t size;
  // The element count of each block read_block() should give, in order; a block with a time and no
  // elements is listed as 0.
  std::vector<std::size_t> counts;
  CaptEnd end;
  std::size_t dropped;
};

class CaptBinCut : public testing::TestWithParam<CutCase> {};

TEST_P(CaptBinCut, ReadsCompleteItemsOnly) {
  const CutCase& c = GetParam();
  Bytes full;
  // Two full blocks of 4 + 2 * 128 = 260 bytes each.
  captbin_encode_block(full, 1, some_elems(128, 3));
  captbin_encode_block(full, 2, some_elems(128, 4));
  ASSERT_LE(c.size, full.size());
  Bytes input(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.size));

  // Four is the smallest buffer the reader keeps. With 5, a time leaves one byte over, which
  // refill() must move to the front before it reads more.
  for (std::size_t buffer : {std::size_t{0}, std::size_t{4}, std::size_t{5}, std::size_t{7}, std::size_t{64}}) {
    // buffer 0: the bytes in memory; otherwise a file read through a buffer
    // of that size, so items fall across refills.
    TmpFile t;
    std::fwrite(input.data(), 1, input.size(), t.f);
    std::rewind(t.f);
    CaptBinReader r = buffer ? CaptBinReader(t.f, buffer) : CaptBinReader(input);
    std::vector<std::size_t> counts;
    CaptBlock b;
    std::uint32_t expect_time = 1;
    while (r.read_block(b)) {
      EXPECT_EQ(b.time, expect_time++);
      counts.push_back(b.count);
      // The blocks were made with seeds 3 and 4. counts already includes the current block, so the
      // first gives 2 + 1 = 3 and the second 2 + 2 = 4.
      const auto written = some_elems(128, 2 + static_cast<unsigned>(counts.size()));
      EXPECT_TRUE(same(b.elems(), std::span(written).first(b.count)));
    }
    EXPECT_EQ(counts, c.counts) << c.name << " buffer " << buffer;
    EXPECT_EQ(r.end(), c.end) << c.name << " buffer " << buffer;
    EXPECT_EQ(r.dropped(), c.dropped) << c.name << " buffer " << buffer;
    // Each input byte is either given out or dropped, whatever the cut and the buffer size.
    EXPECT_EQ(r.consumed() + r.dropped(), c.size) << c.name << " buffer " << buffer;
  }
}

// The sizes follow from the 260-byte block: 262 leaves two bytes of the second time, 270 is 260 +
// 4 + 6 and so gives three elements, and 271 adds half of a fourth.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CaptBinCut,
    testing::Values(CutCase{"empty", 0, {}, CaptEnd::clean, 0},
                    CutCase{"inside the first time", 3, {}, CaptEnd::truncated, 3},
                    CutCase{"time only", 4, {0}, CaptEnd::clean, 0},
                    CutCase{"inside the first element", 5, {0}, CaptEnd::truncated, 1},
                    CutCase{"one block", 260, {128}, CaptEnd::clean, 0},
                    CutCase{"inside the second time", 262, {128}, CaptEnd::truncated, 2},
                    CutCase{"second block, three elements", 270, {128, 3}, CaptEnd::clean, 0},
                    CutCase{"inside an element of the second block", 271, {128, 3}, CaptEnd::truncated, 1},
                    CutCase{"two blocks", 520, {128, 128}, CaptEnd::clean, 0}),
    [](const testing::TestParamInfo<CutCase>& i) {
      // googletest accepts only letters, digits and underscores in a parameter name, so spaces and
      // commas are replaced.
      std::string n = i.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(CaptBin, ElementReadsMatchBlockReadsOnRandomInput) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(9);
  // 384 whole blocks take 99840 bytes. The other 163 are a time, 79 elements and one odd byte.
  Bytes input(100000 + 3);
  for (auto& b : input) b = static_cast<std::uint8_t>(rng());
  TmpFile t;
  std::fwrite(input.data(), 1, input.size(), t.f);
  std::rewind(t.f);
  CaptBinReader from_file(t.f, 1000);
  CaptBinReader from_memory(input);
  CaptBlock b;
  std::size_t blocks = 0;
  while (from_memory.read_block(b)) {
    ++blocks;
    std::uint32_t time;
    ASSERT_TRUE(from_file.read_time(time));
    ASSERT_EQ(time, b.time);
    // Reading just as many elements as the block holds leaves from_file at the next block start,
    // where read_time() is the right call.
    for (const CaptElem& e : b.elems()) {
      CaptElem f{};
      ASSERT_TRUE(from_file.read_elem(f));
      ASSERT_EQ(f.db, e.db);
      ASSERT_EQ(f.eb.a, e.eb.a);
    }
  }
  // Adding 256 before dividing by 260 counts a last block as soon as its four time bytes are
  // there: 100259 / 260 gives 385.
  EXPECT_EQ(blocks, (input.size() + CAPT_BLOCK_SIZE - CAPT_TIME_SIZE) / CAPT_BLOCK_SIZE);
  // from_file has not tried to read past its last element and so has not met the end; only the
  // bytes given out can be compared, not end() or dropped().
  EXPECT_EQ(from_memory.consumed(), from_file.consumed());
}

TEST(CaptBin, ReadErrorEndsTheInput) {
  std::FILE* dir = std::fopen("/", "rb");  // opens, but cannot be read
  ASSERT_NE(dir, nullptr);
  CaptBinReader r(dir);
  EXPECT_FALSE(r.prefetch());
  std::uint32_t t;
  // prefetch() has already recorded the error in the reader, so this read fails without another
  // fread.
  EXPECT_FALSE(r.read_time(t));
  EXPECT_EQ(r.end(), CaptEnd::read_error);
  std::fclose(dir);
}

TEST(CaptBin, PrefetchKeepsWhatItRead) {
  Bytes file;
  captbin_encode_block(file, 77, some_elems(2, 5));
  TmpFile t;
  std::fwrite(file.data(), 1, file.size(), t.f);
  std::rewind(t.f);
  CaptBinReader r(t.f);
  // prefetch() asks for one byte, but fread takes all 8 the file has. read_block() must start from
  // those, as the file position is already past them.
  ASSERT_TRUE(r.prefetch());
  CaptBlock b;
  ASSERT_TRUE(r.read_block(b));
  EXPECT_EQ(b.time, 77u);
  EXPECT_TRUE(same(b.elems(), some_elems(2, 5)));

  TmpFile empty;
  CaptBinReader e(empty.f);
  EXPECT_TRUE(e.prefetch());  // an empty input is readable, and at its end
  EXPECT_FALSE(e.read_block(b));
  // prefetch() met the end with nothing left over, and the failed read after it must not change
  // that result.
  EXPECT_EQ(e.end(), CaptEnd::clean);
}

TEST(CaptBin, TimeInMilliseconds) {
  // 15.625 is exact in binary, so each division rounds just as the literal does and exact
  // comparison holds.
  EXPECT_EQ(capt_time_ms(15625), 1000.0);
  EXPECT_EQ(capt_time_ms(1), 0.064);
  EXPECT_EQ(capt_time_ms(0), 0.0);
}

// fpgacapt.bin: sizes around the two parts.
struct FpgaCase {
  const char* name;
  std::size_t bytes;
  int result;
  // Expected element counts of the two parts.
  std::size_t io, irq;
};

class FpgaCaptParse : public testing::TestWithParam<FpgaCase> {};

TEST_P(FpgaCaptParse, SplitsIntoTheTwoParts) {
  const FpgaCase& c = GetParam();
  Bytes input(c.bytes);
  // The i / 256 term shifts the pattern between neighbouring 256-byte stretches; without it the
  // bytes would repeat every 256, and elements taken from the wrong stretch could still match.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  FpgaCapt out;
  out.io.resize(3);  // stale contents are replaced
  EXPECT_EQ(fpgacapt_parse(input, out), c.result) << c.name;
  ASSERT_EQ(out.io.size(), c.io) << c.name;
  ASSERT_EQ(out.irq.size(), c.irq) << c.name;
  for (std::size_t i = 0; i < c.io + c.irq; ++i) {
    // Runs one index over both parts, so irq must go on exactly where io stops: element 4095 of
    // the input is irq[0].
    const CaptElem& e = i < c.io ? out.io[i] : out.irq[i - c.io];
    ASSERT_EQ(e.db, input[2 * i]) << i;
    ASSERT_EQ(e.eb.a, input[2 * i + 1]) << i;
  }

  TmpFile t;
  std::fwrite(input.data(), 1, input.size(), t.f);
  std::rewind(t.f);
  FpgaCapt from_file;
  EXPECT_EQ(fpgacapt_read(t.f, from_file), c.result) << c.name;
  EXPECT_EQ(from_file.io.size(), c.io);
  EXPECT_EQ(from_file.irq.size(), c.irq);
  // At most 16382 + 1 bytes may have been read, even from the 100000-byte case.
  EXPECT_LE(std::ftell(t.f), static_cast<long>(FPGACAPT_MAX_BYTES + 1));
}

// One odd byte after a full I/O part changes the result to FPGACAPT_SHORT but costs no element. In
// the two long cases the parts stay at their limits and the surplus is left out.
INSTANTIATE_TEST_SUITE_P(Sizes, FpgaCaptParse,
                         testing::Values(FpgaCase{"empty", 0, FPGACAPT_SHORT, 0, 0},
                                         FpgaCase{"short_io_part", 200, FPGACAPT_SHORT, 100, 0},
                                         FpgaCase{"io_part_only", 2 * 4095, FPGACAPT_OK, 4095, 0},
                                         FpgaCase{"odd_last_byte", 2 * 4095 + 1, FPGACAPT_SHORT, 4095, 0},
                                         FpgaCase{"three_irq_elements", 2 * 4098, FPGACAPT_OK, 4095, 3},
                                         FpgaCase{"largest", 2 * (4095 + 4096), FPGACAPT_OK, 4095, 4096},
                                         FpgaCase{"too_long", 2 * (4095 + 4096) + 2, FPGACAPT_LONG, 4095, 4096},
                                         FpgaCase{"far_too_long", 100000, FPGACAPT_LONG, 4095, 4096}),
                         [](const testing::TestParamInfo<FpgaCase>& i) { return std::string(i.param.name); });

TEST(FpgaCapt, ReadErrorIsReported) {
  std::FILE* dir = std::fopen("/", "rb");
  ASSERT_NE(dir, nullptr);
  FpgaCapt out;
  // The directory opens for reading but fread fails, which must not pass for an empty file and its
  // FPGACAPT_SHORT.
  EXPECT_EQ(fpgacapt_read(dir, out), FPGACAPT_READ_ERROR);
  EXPECT_TRUE(out.io.empty() && out.irq.empty());
  std::fclose(dir);
}

}  // namespace
}  // namespace kel2
