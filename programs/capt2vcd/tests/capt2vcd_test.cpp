#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture/captbin.h"
#include "programs/capt2vcd/capt2vcd.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

struct Vcd {
  std::string timescale;
  std::map<std::string, std::string> names;                    // code -> signal name
  std::vector<std::pair<std::uint64_t, std::string>> changes;  // time, "name=value"
};

// A small VCD reader: the header's timescale and variables, then every
// value change with its time.
Vcd parse(const std::string& text) {
  Vcd v;
  std::istringstream in(text);
  std::string w;
  std::uint64_t now = 0;
  bool body = false;
  while (in >> w) {
    if (!body) {
      if (w == "$timescale") {
        std::string a, b;
        in >> a >> b;
        v.timescale = b == "$end" ? a : a + " " + b;
      } else if (w == "$var") {
        std::string type, width, code, name;
        in >> type >> width >> code >> name;
        v.names[code] = name;
      } else if (w == "$enddefinitions") {
        body = true;
      }
      continue;
    }
    if (w[0] == '#') now = std::stoull(w.substr(1));
    else if (w[0] == 'b') {
      std::string code;
      in >> code;
      v.changes.push_back({now, v.names[code] + "=" + std::to_string(std::stoull(w.substr(1), nullptr, 2))});
    } else if (w[0] == '0' || w[0] == '1') {
      v.changes.push_back({now, v.names[w.substr(1)] + "=" + w.substr(0, 1)});
    }
  }
  return v;
}

std::string convert(const std::vector<std::uint8_t>& capt) {
  std::FILE* in = std::tmpfile();
  std::fwrite(capt.data(), 1, capt.size(), in);
  std::rewind(in);
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  std::uint64_t n = 0;
  EXPECT_TRUE(capt_to_vcd(in, out, n));
  std::fclose(out);
  std::fclose(in);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// A full first block (128 elements, every one after the second equal to
// it) and a second block of one element.
std::vector<std::uint8_t> two_blocks(std::uint32_t t0, std::uint32_t t1) {
  std::vector<CaptElem> first(128, capt_elem(0x7F, 0x5E));  // ch3 ab 6 read 0x7f
  first[0] = capt_elem(0x41, 0x08);                         // ch1 ab 0 write 0x41
  std::vector<std::uint8_t> capt;
  captbin_encode_block(capt, t0, first);
  captbin_encode_block(capt, t1, std::vector<CaptElem>{capt_elem(0x42, 0xC9)});  // ch1 ab 1 read, err
  return capt;
}

using Changes = std::vector<std::pair<std::uint64_t, std::string>>;

TEST(Capt2vcd, HeaderAndValueChangesOfASmallCapture) {
  Vcd v = parse(convert(two_blocks(2, 5)));
  EXPECT_EQ(v.timescale, "1 us");
  EXPECT_EQ(v.names.size(), 16u);
  // Block 0 at 2 units (128 us), its elements a microsecond apart; block 1
  // at 5 units (320 us).  Equal elements change nothing.
  Changes want = {
      {128, "ch1.data=65"},  {128, "ch1.ab=0"}, {128, "ch1.rw=0"}, {128, "ch1.err=0"},
      {129, "ch3.data=127"}, {129, "ch3.ab=6"}, {129, "ch3.rw=1"}, {129, "ch3.err=0"},
      {320, "ch1.data=66"},  {320, "ch1.ab=1"}, {320, "ch1.rw=1"}, {320, "ch1.err=1"},
  };
  EXPECT_EQ(v.changes, want);
}

TEST(Capt2vcd, ABlockEarlierThanTheLastElementStaysAtThatTime) {
  Vcd v = parse(convert(two_blocks(10, 1)));
  ASSERT_FALSE(v.changes.empty());
  // The first block's last element is at 640 + 127 us.
  EXPECT_EQ(v.changes.back(), (std::pair<std::uint64_t, std::string>{767, "ch1.err=1"}));
}

TEST(Capt2vcd, AnUnreadableFileIsExitOneWithAMessage) {
  test::ScopedWorkDir dir;
  test::CapturedConsole con;
  char prog[] = "capt2vcd", arg[] = "nosuch.bin";
  char* argv[] = {prog, arg, nullptr};
  EXPECT_EQ(capt2vcd_main(2, argv), 1);
  EXPECT_EQ(con.err(), "capt2vcd: cannot read nosuch.bin: No such file or directory\n");
  EXPECT_FALSE(std::ifstream("nosuch.vcd").good());
}

}  // namespace
}  // namespace kel2
