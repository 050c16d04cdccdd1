// The board's FPGA design files: the stream, the bitstream file, the PROM
// file writer and reader, and the files the build installed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/design/bit_file.h"
#include "sim/design/fpga_format.h"
#include "sim/design/intel_hex.h"

namespace {

namespace ff = kel2::sim::fpga_format;
using kel2::sim::make_mcs_file;
using kel2::sim::read_intel_hex;

// Binary mode keeps the CR LF pairs of the .mcs file. A file that cannot be opened reads as an
// empty string, so the comparison fails.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FpgaDesign, StreamStartsWithOnesAndThePreamble) {
  std::vector<std::uint8_t> s = ff::build_stream(ff::kel2x_design());
  ASSERT_EQ(s.size(), ff::kStreamBytes);
  EXPECT_EQ(s[0], 0xFF);
  // 0010, then the 24-bit length count, then 1111.
  std::uint64_t head = 0;
  // Bytes 1 to 4 hold exactly the 4 + 24 + 4 header bits. With a length count of 52840 (0xCE68)
  // head is 0x200CE68F, which the shifts below take apart.
  for (int i = 1; i <= 4; ++i) head = head << 8 | s[static_cast<std::size_t>(i)];
  EXPECT_EQ(head >> 28, 0b0010u);
  EXPECT_EQ((head >> 4) & 0xFFFFFF, ff::kLengthCount);
  EXPECT_EQ(head & 0xF, 0xFu);
  // The postamble closes the stream.
  EXPECT_EQ(s.back(), 0x7F);
}

TEST(FpgaDesign, FrameZeroCarriesMarkerAndVersion) {
  ff::Design d = ff::kel2x_design();
  std::vector<std::uint8_t> data = ff::frame_data(d);
  ASSERT_EQ(data.size(), std::size_t{ff::kFrames} * ff::kFrameDataBytes);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "KEL2");
  EXPECT_EQ(data[4], d.version[0]);
  EXPECT_EQ(data[5], d.version[1]);
  EXPECT_EQ(d.version[1] & 0x20, 0) << "bit 5 of the second version byte is the loopback bit";
}

// Pins the layout around the length field: the key 'e' at 63, the big-endian length in 64 to 67,
// the stream from 68 to the end. The stream is 6606 bytes, so the field reads 00 00 19 CE.
TEST(FpgaDesign, BitFileHeaderPutsTheLengthAtOffset64) {
  ff::Design d = ff::kel2x_design();
  std::vector<std::uint8_t> stream = ff::build_stream(d);
  std::vector<std::uint8_t> bit = ff::make_bit_file(d, stream);
  ASSERT_EQ(ff::bit_length_offset(d), 64u);
  const std::uint8_t start[] = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01, 'a'};
  EXPECT_TRUE(std::equal(std::begin(start), std::end(start), bit.begin()));
  EXPECT_EQ(bit[63], 'e');
  std::uint32_t n =
      std::uint32_t{bit[64]} << 24 | std::uint32_t{bit[65]} << 16 | std::uint32_t{bit[66]} << 8 | bit[67];
  EXPECT_EQ(n, stream.size());
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), bit.begin() + 68));
  EXPECT_EQ(bit.size(), 68 + stream.size());
}

TEST(FpgaDesign, McsFileHasSegmentRecordsAndReadsBack) {
  // Twenty bytes past 64 KB force a second segment record, then one full data record and a short
  // one of 4 bytes.
  std::vector<std::uint8_t> image(0x10000 + 20);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::string mcs = make_mcs_file(image);
  // Fifteen characters and CR LF make 17; the end record below is 11 and CR LF, so 13.
  EXPECT_EQ(mcs.substr(0, 17), ":020000020000FC\r\n");
  EXPECT_NE(mcs.find(":020000021000EC\r\n"), std::string::npos);
  EXPECT_EQ(mcs.substr(mcs.size() - 13), ":00000001FF\r\n");
  std::vector<std::uint8_t> back;
  std::string err;
  // The limit must exceed 0x10000 here, or the bytes after the second segment record would be
  // refused.
  ASSERT_TRUE(read_intel_hex(mcs, 0x20000, back, err)) << err;
  EXPECT_EQ(back, image);
}

// Needs the board files in the build directory before it runs. The .bit file holds the stream as
// built, the .mcs file the same bytes bit-reversed, so a change to the design or either writer
// fails here until the files are made again.
TEST(FpgaDesign, InstalledFilesAreTheDesign) {
  ff::Design d = ff::kel2x_design();
  std::vector<std::uint8_t> stream = ff::build_stream(d);
  std::vector<std::uint8_t> bit = ff::make_bit_file(d, stream);
  std::string dir = std::string(KEL2_BINARY_DIR) + "/boardfiles/KEL2/";
  EXPECT_EQ(slurp(dir + "kel2x.bit"), std::string(bit.begin(), bit.end()));
  EXPECT_EQ(slurp(dir + "kel2x.mcs"), make_mcs_file(ff::to_prom_order(stream)));
}

struct HexCase {
  const char* name;
  const char* text;
  bool ok;
  std::vector<std::uint8_t> image;  // when ok
};

// Refused records carry a correct checksum where another check is meant to refuse them: 04 + 01 +
// 02 + 03 is 0A, so F6 is right and only the count is wrong. In "beyond the PROM" the base becomes
// 0x10000, and one byte there ends at 0x10001, above the limit the test passes.
const HexCase kHex[] = {
    {"data and end", ":03000000010203F7\n:00000001FF\n", true, {1, 2, 3}},
    {"lower case, CR LF, blank lines", "\r\n:03000000010203f7\r\n\r\n:00000001ff\r\n", true, {1, 2, 3}},
    {"a gap reads as erased", ":01000200AA53\n:00000001FF\n", true, {0xFF, 0xFF, 0xAA}},
    {"type 02 moves by paragraphs", ":020000020001FB\n:01000000AA55\n:00000001FF\n", true,
     [] {
       // Paragraph 1 is address 16, so sixteen erased bytes come before the AA.
       std::vector<std::uint8_t> v(16, 0xFF);
       v.push_back(0xAA);
       return v;
     }()},
    {"start address records are ignored", ":0400000500000000F7\n:0100000011EE\n:00000001FF\n", true, {0x11}},
    {"reading stops at the end record", ":0100000011EE\n:00000001FF\nwhatever\n", true, {0x11}},
    {"wrong checksum", ":03000000010203F8\n:00000001FF\n", false, {}},
    {"not a hex digit", ":0300000001020GF7\n:00000001FF\n", false, {}},
    {"count does not match", ":04000000010203F6\n:00000001FF\n", false, {}},
    {"no colon", "03000000010203F7\n", false, {}},
    {"cut short", ":03000000010203F7\n", false, {}},
    {"beyond the PROM", ":020000040001F9\n:0100000011EE\n:00000001FF\n", false, {}},
    {"unknown type", ":0000000AF6\n:00000001FF\n", false, {}},
    {"extended address of one byte", ":0100000400FB\n:00000001FF\n", false, {}},
};

TEST(FpgaDesign, IntelHexReader) {
  for (const HexCase& c : kHex) {
    std::vector<std::uint8_t> image;
    std::string err;
    bool ok = read_intel_hex(c.text, 0x10000, image, err);
    EXPECT_EQ(ok, c.ok) << c.name << ": " << err;
    // A refused file needs a reason in err, but its image is not compared, since the reader may
    // have stored some records already.
    if (!ok) {
      EXPECT_FALSE(err.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(image, c.image) << c.name;
  }
}

}  // namespace
