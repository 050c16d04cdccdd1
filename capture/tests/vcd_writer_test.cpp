/*
 * Runs the writer on memory streams and compares the complete text, which fixes the codes, the
 * order of lines and the times at which they appear. One test covers plain vectors and events,
 * another the split form, where an event turns into a pulse. The last two look at the codes of
 * many signals and at a stream that refuses writes.
 */
#include "capture/vcd_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace kel2 {
namespace {

// A memory stream; text() closes it and returns what was written.
class MemOut {
 public:
  MemOut() : f_(open_memstream(&buf_, &len_)) {}
  ~MemOut() {
    if (f_) std::fclose(f_);
    std::free(buf_);
  }
  std::FILE* file() { return f_; }
  std::string text() {
    // The stream sets buf_ and len_ at a flush or close, so the text is read only after this.
    // Clearing f_ keeps the destructor from closing it again.
    std::fclose(f_);
    f_ = nullptr;
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  // Declared last because members are initialised in this order: buf_ and len_ must have their
  // starting values before open_memstream() may set them.
  std::FILE* f_;
};

TEST(VcdWriter, HeaderAndChangesInTheFormat) {
  MemOut m;
  VcdOptions opt;
  opt.version = "test 1";
  opt.comment = "from a test";
  VcdWriter w(m.file(), opt);
  int rst = w.add_wire("T_RESET", 1);
  int data = w.add_wire("FPGA DATA", 8);
  int key = w.add_event("KEY");
  w.begin();
  EXPECT_TRUE(w.change(15, rst, 1));
  EXPECT_TRUE(w.change(15, data, 0x05));
  EXPECT_TRUE(w.change(20, data, 0x05));  // no change: nothing written
  EXPECT_TRUE(w.change(100015, rst, 0));
  EXPECT_TRUE(w.change(100015, data, 0x1FF));  // kept to 8 bits
  EXPECT_TRUE(w.trigger(200000, key));
  EXPECT_FALSE(w.change(199999, rst, 1));  // backwards: refused
  w.finish(300000);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(m.text(),
            "$version test 1 $end\n"
            "$comment from a test $end\n"
            "$timescale 1 us $end\n"
            "$scope module kel2 $end\n"
            "$var wire 1 ! T_RESET $end\n"
            "$var wire 8 \" FPGA_DATA [7:0] $end\n"
            "$var event 1 # KEY $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#15\n1!\nb101 \"\n"
            "#100015\n0!\nb11111111 \"\n"
            "#200000\n1#\n"
            "#300000\n");
}

TEST(VcdWriter, SplitVectorsAreSingleBitWiresAndEventsPulses) {
  MemOut m;
  VcdOptions opt;
  opt.split_vectors = true;
  VcdWriter w(m.file(), opt);
  int v = w.add_wire("V", 3);
  int key = w.add_event("KEY");
  w.begin();
  w.change(0, v, 0b101);
  w.change(4, v, 0b100);  // only bit 0 changes
  w.trigger(5, key);
  w.change(9, v, 0b000);
  // The change at 9 already wrote the pulse end at 6, and 9 is the current time, so nothing is
  // added here.
  w.finish(9);
  EXPECT_EQ(m.text(),
            "$timescale 1 us $end\n"
            "$scope module kel2 $end\n"
            "$var wire 1 ! V.0 $end\n"
            "$var wire 1 \" V.1 $end\n"
            "$var wire 1 # V.2 $end\n"
            "$var wire 1 $ KEY $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n1!\n0\"\n1#\n"
            "#4\n0!\n"
            "#5\n1$\n"
            "#6\n0$\n"
            "#9\n0#\n");
}

TEST(VcdWriter, IdentifiersStayUniqueAndPrintable) {
  MemOut m;
  VcdWriter w(m.file(), {});
  // One character gives 94 codes and two give 8836, so from signal 8930 on the codes have three.
  for (int i = 0; i < 9000; ++i) w.add_wire("s" + std::to_string(i), 1);
  w.begin();
  w.finish(0);
  std::istringstream in(m.text());
  std::string line;
  std::set<std::string> codes;
  while (std::getline(in, line)) {
    if (line.rfind("$var ", 0) != 0) continue;
    std::istringstream f(line);
    std::string var, type, width, code;
    f >> var >> type >> width >> code;
    for (char c : code) ASSERT_TRUE(c >= '!' && c <= '~') << line;
    EXPECT_TRUE(codes.insert(code).second) << "twice: " << code;
  }
  EXPECT_EQ(codes.size(), 9000u);
}

TEST(VcdWriter, AFailedWriteIsReported) {
  // A stream open only for reading: every write to it fails.
  std::FILE* full = std::fopen("/dev/null", "r");
  ASSERT_NE(full, nullptr);
  VcdWriter w(full, {});
  w.add_wire("A", 1);
  w.begin();
  w.finish(0);
  EXPECT_FALSE(w.ok());
  std::fclose(full);
}

}  // namespace
}  // namespace kel2
