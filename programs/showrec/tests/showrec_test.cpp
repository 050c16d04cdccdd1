// SHOWREC: the texts of the listing, the decoding loop and the program.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "board/keyboard.h"
#include "board/platform.h"
#include "capture/captbin.h"
#include "programs/showrec/listing_pipeline.h"
#include "programs/showrec/showrec.h"
#include "programs/showrec/tests/showrec_reference.h"
#include "sim/sim_platform.h"

namespace kel2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string elem_line(std::uint64_t j, std::uint8_t db, std::uint8_t eb) {
  std::array<char, SHOWREC_MAX_TEXT> buf{};
  std::size_t n = showrec_elem_line(buf, j, capt_elem(db, eb));
  return std::string(buf.data(), n);
}

std::string time_lines(std::uint32_t t) {
  std::array<char, SHOWREC_MAX_TEXT> buf{};
  std::size_t n = showrec_time_lines(buf, t);
  return std::string(buf.data(), n);
}

struct LineCase {
  std::uint64_t j;
  unsigned ab, ch;
  bool rw;
  std::uint8_t db;
  const char* line;
};

// Every channel and register, both directions, the bits that do not count.
const LineCase kLines[] = {
    {5, 0, 1, false, 0x41, "000005  W  41\n"},
    {7, 0, 2, true, 0x0C, "000007  R  0c\n"},
    {1, 1, 2, false, 0xA5, "000001  W      10100xxx\n"},
    {2, 2, 2, false, 0xA5, "000002  W                xxxx0101\n"},
    {3, 3, 1, true, 0xFE, "000003  R3   fe\n"},
    {4, 5, 1, false, 0x5A, "000004  W      01011xxx\n"},  // ab 5 shows as ab 1
    {4, 4, 2, true, 0x99, "000004  R  99\n"},
    {4, 6, 1, true, 0x0F, "000004  R                xxxx1111\n"},
    {4, 7, 2, false, 0x00, "000004  W3   00\n"},
    {0, 6, 3, true, 0x7F, "000000  R6   7f\t(0x106)\n"},
    {9, 0, 3, false, 0xB0, "000009  W0   b0\t(0x100)\n"},
    {9, 7, 3, false, 0x01, "000009  W7   01\t(0x107)\n"},
    {12, 0, 0, false, 0x41, "000012  W  41\t(ch0 ab0)\n"},
    {13, 5, 0, true, 0xFF, "000013  R  ff\t(ch0 ab5)\n"},
    {999999, 0, 1, false, 0x10, "999999  W  10\n"},
    {1000000, 0, 1, false, 0x10, "1000000  W  10\n"},
    {0x100000005ull, 3, 3, true, 0x80, "4294967301  R3   80\t(0x103)\n"},
    {~0ull, 2, 2, true, 0x80, "18446744073709551615  R                xxxx0000\n"},
};

TEST(ShowrecLine, ElementLines) {
  for (const LineCase& c : kLines) {
    EXPECT_EQ(elem_line(c.j, c.db, capt_event(c.ab, c.ch, c.rw)), c.line) << c.line;
    // The enable and error bits never change the line.
    EXPECT_EQ(elem_line(c.j, c.db, capt_event(c.ab, c.ch, c.rw, true, true)), c.line) << c.line;
  }
}

// The index counted up one by one equals the number, carries included.
TEST(ShowrecLine, IndexCountsUp) {
  for (std::uint64_t start :
       {0ull, 95ull, 999990ull, 123456789ull, 9999999999999999990ull, 18446744073709551000ull}) {
    ShowrecIndex index(start);
    for (std::uint64_t j = start; j < start + 1200 && j >= start; ++j, index.next()) {
      std::array<char, SHOWREC_MAX_TEXT> buf{};
      std::size_t n = index.write(buf);
      char want[32];
      std::snprintf(want, sizeof want, "%06llu", static_cast<unsigned long long>(j));
      ASSERT_EQ(std::string(buf.data(), n), want) << start;
    }
  }
}

// Where two long texts first differ: that line of each ("" when equal), so
// that a failure shows one line and not a diff of megabytes.
std::string first_difference(const std::string& made, const std::string& expected) {
  if (made == expected) return "";
  std::size_t at = 0;
  while (at < made.size() && at < expected.size() && made[at] == expected[at]) ++at;
  std::size_t from = made.rfind('\n', at == 0 ? 0 : at - 1);
  from = from == std::string::npos ? 0 : from + 1;
  auto line = [&](const std::string& s) {
    return s.substr(from, std::min<std::size_t>(s.find('\n', from) - from, 160));
  };
  return "made \"" + line(made) + "\", expected \"" + line(expected) + "\"";
}

// The block formatter writes what the line formatter writes line by line:
// every data byte with every event byte, from indexes where the digits
// carry and grow, and a long run of random elements.
TEST(ShowrecLine, BlockLinesAreTheLinesOneByOne) {
  std::vector<CaptElem> all;
  for (unsigned eb = 0; eb < 256; ++eb)
    for (unsigned db = 0; db < 256; ++db)
      all.push_back(capt_elem(static_cast<std::uint8_t>(db), static_cast<std::uint8_t>(eb)));
  std::mt19937 rng(17);
  std::vector<CaptElem> random(1 << 17);
  for (auto& e : random) {
    std::uint32_t r = rng();
    e = capt_elem(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8));
  }
  for (std::uint64_t start : {0ull, 999950ull, 99999999990ull, 18446744073709551000ull}) {
    for (const auto* elems : {&all, &random}) {
      ShowrecIndex block(start), line(start);
      std::vector<char> made(elems->size() * SHOWREC_LINE_ROOM);
      std::string expected;
      std::size_t n = 0;
      // In pieces of odd sizes, as blocks cut short would come.
      for (std::size_t at = 0; at < elems->size();) {
        std::size_t k = std::min<std::size_t>(elems->size() - at, 1 + rng() % 300);
        n += showrec_elem_lines(made.data() + n, block, std::span(*elems).subspan(at, k));
        at += k;
      }
      for (const CaptElem& e : *elems) {
        std::array<char, SHOWREC_MAX_TEXT> buf{};
        expected.append(buf.data(), showrec_elem_line(buf, line, e));
        line.next();
      }
      ASSERT_EQ(first_difference(std::string(made.data(), n), expected), "") << start;
      std::array<char, SHOWREC_MAX_TEXT> a{}, b{};
      ASSERT_EQ(std::string(a.data(), block.write(a)), std::string(b.data(), line.write(b)));
    }
  }
}

const std::string kDashes = "----------------------------------\n";

std::string read_file(const char* name) {
  std::ifstream f(name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(ShowrecLine, BlockTimeHeader) {
  EXPECT_EQ(time_lines(15625), "-->TIME  1000.000000 ms\n" + kDashes);
  EXPECT_EQ(time_lines(0), "-->TIME  0.000000 ms\n" + kDashes);
  EXPECT_EQ(time_lines(1), "-->TIME  0.064000 ms\n" + kDashes);
  EXPECT_EQ(time_lines(0xFFFFFFFF), "-->TIME  274877906.880000 ms\n" + kDashes);
  EXPECT_EQ(kDashes.size(), 35u);
}

// The header shows what "%lf" shows for t / 15.625.
TEST(ShowrecLine, BlockTimeAgreesWithPrintf) {
  auto check = [](std::uint32_t t) {
    char want[80];
    const std::size_t n =
        static_cast<std::size_t>(std::snprintf(want, sizeof want, "-->TIME  %lf ms\n", t / 15.625));
    std::array<char, SHOWREC_MAX_TEXT> got{};
    // Compared in place (a million times); a difference is shown as strings.
    if (showrec_time_lines(got, t) != n + kDashes.size() || std::memcmp(got.data(), want, n) != 0 ||
        std::memcmp(got.data() + n, kDashes.data(), kDashes.size()) != 0) {
      ASSERT_EQ(time_lines(t), want + kDashes) << t;
    }
  };
  for (std::uint32_t t = 0; t < 300000; ++t) check(t);
  for (std::uint64_t t = 300000; t <= 0xFFFFFFFFu; t += 4099) check(static_cast<std::uint32_t>(t));
  for (std::uint32_t t = 0xFFFFFFFFu - 3000; t != 0; ++t) check(t);
}

// ---- The program on files ---------------------------------------------

void append_block(Bytes& f, std::uint32_t t, std::size_t n, unsigned seed = 0) {
  std::vector<CaptElem> e;
  for (std::size_t i = 0; i < n; ++i)
    e.push_back(capt_elem(static_cast<std::uint8_t>(i + seed), capt_event(0, 1, i & 1)));
  ASSERT_EQ(captbin_encode_block(f, t, e), 0);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}

class ShowrecRun : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/showrec_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    ::unsetenv("KEL2_KEYS");
  }

  void write(const char* name, const Bytes& b) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  static std::string read(const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static bool exists(const char* name) { return std::filesystem::exists(name); }

  // Runs the program with the arguments after its name; keys from a script.
  int run(std::vector<std::string> args, const char* keys = "") {
    ::setenv("KEL2_KEYS", keys, 1);
    sim::ScopedTestBoard tb;
    char* o = nullptr;
    char* e = nullptr;
    std::size_t on = 0, en = 0;
    std::FILE* fo = open_memstream(&o, &on);
    std::FILE* fe = open_memstream(&e, &en);
    con_redirect(fo, fe);
    args.insert(args.begin(), "showrec");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = showrec_main(static_cast<int>(args.size()), argv.data());
    key_left_ = key_available();
    con_redirect(nullptr, nullptr);
    std::fclose(fo);
    std::fclose(fe);
    out_.assign(o, on);
    err_.assign(e, en);
    std::free(o);
    std::free(e);
    return code;
  }

  std::filesystem::path dir_, old_;
  std::string out_, err_;
  bool key_left_ = false;
};

TEST_F(ShowrecRun, TwoBlocksTheSecondWithFiveElements) {
  Bytes f;
  append_block(f, 15625, 128);
  append_block(f, 31250, 5, 0x40);
  write("capt.bin", f);
  ASSERT_EQ(run({"capt.bin"}), 0);
  EXPECT_EQ(out_, "\n");
  EXPECT_EQ(err_, "");
  auto l = lines_of(read("capt.log"));
  ASSERT_EQ(l.size(), 2 + 128 + 2 + 5u);
  EXPECT_EQ(l[0], "-->TIME  1000.000000 ms");
  EXPECT_EQ(l[1] + "\n", kDashes);
  EXPECT_EQ(l[2], "000000  W  00");
  EXPECT_EQ(l[3], "000001  R  01");
  EXPECT_EQ(l[129], "000127  R  7f");
  EXPECT_EQ(l[130], "-->TIME  2000.000000 ms");
  EXPECT_EQ(l[132], "000128  W  40");
  EXPECT_EQ(l[136], "000132  W  44");
}

// Where the input ends: the listing shows complete items only, and the
// program succeeds.
struct EndCase {
  const char* name;
  std::size_t extra;  // bytes after one full block
  std::size_t lines;
  const char* last;
};

class ShowrecEnd : public ShowrecRun, public testing::WithParamInterface<EndCase> {};

TEST_P(ShowrecEnd, ListsCompleteItemsOnly) {
  Bytes f;
  append_block(f, 1, 128);
  append_block(f, 15625, 2, 0x80);
  f.resize(CAPT_BLOCK_SIZE + GetParam().extra);
  write("capt.bin", f);
  ASSERT_EQ(run({"capt.bin"}), 0);
  EXPECT_EQ(out_, "\n");
  auto l = lines_of(read("capt.log"));
  ASSERT_EQ(l.size(), GetParam().lines);
  EXPECT_EQ(l.back(), GetParam().last);
}

INSTANTIATE_TEST_SUITE_P(Cuts, ShowrecEnd,
                         testing::Values(EndCase{"exactly_one_block", 0, 130, "000127  R  7f"},
                                         EndCase{"inside_the_block_time", 3, 130, "000127  R  7f"},
                                         EndCase{"block_time_only", 4, 132, "----------------------------------"},
                                         EndCase{"inside_an_element", 5, 132,
                                                 "----------------------------------"},
                                         EndCase{"one_element", 6, 133, "000128  W  80"},
                                         EndCase{"inside_the_second_element", 7, 133, "000128  W  80"}),
                         [](const testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

TEST_F(ShowrecRun, EmptyInputGivesAnEmptyListing) {
  write("capt.bin", {});
  ASSERT_EQ(run({"capt.bin"}), 0);
  EXPECT_EQ(out_, "\n");
  EXPECT_TRUE(exists("capt.log"));
  EXPECT_EQ(read("capt.log"), "");
}

TEST_F(ShowrecRun, OldListingIsReplaced) {
  std::ofstream("capt.log") << "old listing\nold listing\nold listing\n";
  Bytes f;
  append_block(f, 0, 1);
  write("capt.bin", f);
  ASSERT_EQ(run({"capt.bin"}), 0);
  EXPECT_EQ(read("capt.log"), "-->TIME  0.000000 ms\n" + kDashes + "000000  W  00\n");
}

TEST_F(ShowrecRun, InputNameIsADosName) {
  Bytes f;
  append_block(f, 0, 1);
  std::filesystem::create_directory("Run1");
  write("Run1/CAPT.BIN", f);
  ASSERT_EQ(run({"run1\\capt.bin"}), 0);
  EXPECT_EQ(lines_of(read("capt.log")).size(), 3u);
}

// No argument, or an input that cannot be opened or read: exit 1, nothing
// on the console, no capt.log.
TEST_F(ShowrecRun, MissingOrUnreadableInputEndsSilently) {
  std::filesystem::create_directory("adir");
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"nofile.bin"}, {"adir"}}) {
    EXPECT_EQ(run(args), 1);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "");
    EXPECT_FALSE(exists("capt.log"));
  }
}

TEST_F(ShowrecRun, ListingThatCannotBeCreatedIsReported) {
  Bytes f;
  append_block(f, 0, 3);
  write("capt.bin", f);
  std::filesystem::create_directory("capt.log");
  EXPECT_EQ(run({"capt.bin"}), 1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "cannot create capt.log\n");
  EXPECT_TRUE(std::filesystem::is_directory("capt.log"));
}

TEST_F(ShowrecRun, DotEvery256ElementsWithoutKey) {
  Bytes f;
  for (unsigned b = 0; b < 5; ++b) append_block(f, b, 128);  // 640 elements
  write("capt.bin", f);
  ASSERT_EQ(run({"capt.bin"}), 0);
  EXPECT_EQ(out_, "..\n");
  EXPECT_EQ(lines_of(read("capt.log")).size(), 5 * 130u);
}

TEST_F(ShowrecRun, KeyStopsAtTheNextDotAndIsRead) {
  Bytes f;
  for (unsigned b = 0; b < 5; ++b) append_block(f, b, 128);
  write("capt.bin", f);
  ASSERT_EQ(run({"capt.bin"}, "q"), 0);
  EXPECT_EQ(out_, ".\n");
  auto l = lines_of(read("capt.log"));
  ASSERT_EQ(l.size(), 2 * 130u);  // elements 0 to 255, no third header
  EXPECT_EQ(l.back(), "000255  R  7f");
  EXPECT_FALSE(key_left_);
}

TEST_F(ShowrecRun, KeyPressedDuringAShortListingIsRead) {
  Bytes f;
  append_block(f, 0, 10);
  write("capt.bin", f);
  ASSERT_EQ(run({"capt.bin"}, "x"), 0);
  EXPECT_EQ(out_, "\n");
  EXPECT_EQ(lines_of(read("capt.log")).size(), 12u);
  EXPECT_FALSE(key_left_);
}

// Files made by other tools are just bytes to the decoder: every complete
// element is listed, under the header of its block.
TEST_F(ShowrecRun, RealWorldFiles) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KEL2_REALWORLD_DIR)) {
    if (entry.path().extension() == ".md") continue;
    ++files;
    std::size_t size = entry.file_size();
    ASSERT_EQ(run({entry.path().string()}), 0) << entry.path();
    std::size_t blocks = (size + CAPT_BLOCK_SIZE - CAPT_TIME_SIZE) / CAPT_BLOCK_SIZE;
    std::size_t last = blocks ? (size - (blocks - 1) * CAPT_BLOCK_SIZE - CAPT_TIME_SIZE) / 2 : 0;
    std::size_t elements = blocks ? (blocks - 1) * CAPT_BLOCK_ELEMS + last : 0;
    EXPECT_EQ(lines_of(read("capt.log")).size(), 2 * blocks + elements) << entry.path();
    EXPECT_EQ(out_, std::string(elements / 256, '.') + "\n") << entry.path();
  }
  EXPECT_GT(files, 0);
}

// ---- Workers and chunks: the listing of a loop over the elements --------

// A stream that gives `good` bytes and then fails.
struct FailingSource {
  Bytes data;
  std::size_t good;
  std::size_t pos = 0;
};

ssize_t failing_read(void* cookie, char* buf, std::size_t size) {
  auto* s = static_cast<FailingSource*>(cookie);
  if (s->pos >= s->good) {
    errno = EIO;
    return -1;
  }
  std::size_t n = std::min(size, s->good - s->pos);
  std::memcpy(buf, s->data.data() + s->pos, n);
  s->pos += n;
  return static_cast<ssize_t>(n);
}

// `blocks` full blocks of random elements, then `tail` bytes of a block
// (block time and elements) cut short.
Bytes random_capture(std::size_t blocks, std::size_t tail, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes f;
  std::vector<CaptElem> e(CAPT_BLOCK_ELEMS);
  for (std::size_t b = 0; b <= blocks; ++b) {
    for (auto& x : e) {
      std::uint32_t r = rng();
      x = capt_elem(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8));
    }
    EXPECT_EQ(captbin_encode_block(f, rng(), e), 0);
  }
  f.resize(blocks * CAPT_BLOCK_SIZE + tail);
  return f;
}

struct Decoded {
  int result = -1;
  std::uint64_t elements = 0;
  std::string listing, console;
};

// Decodes with the console captured and keys from a script, from a file
// when one is given.
Decoded decode(std::FILE* in_file, std::span<const std::uint8_t> bytes, unsigned workers, std::size_t chunk,
               const char* keys) {
  ::setenv("KEL2_KEYS", keys, 1);
  Decoded d;
  sim::ScopedTestBoard tb;
  char *o = nullptr, *t = nullptr;
  std::size_t on = 0, tn = 0;
  std::FILE* console = open_memstream(&o, &on);
  std::FILE* log = open_memstream(&t, &tn);
  con_redirect(console, console);
  auto run = [&](CaptBinReader in) { return showrec_decode(in, log, &d.elements, workers, chunk); };
  d.result = in_file ? run(CaptBinReader(in_file, 1000)) : run(CaptBinReader(bytes));
  con_redirect(nullptr, nullptr);
  std::fclose(console);
  std::fclose(log);
  d.console.assign(o, on);
  d.listing.assign(t, tn);
  std::free(o);
  std::free(t);
  ::unsetenv("KEL2_KEYS");
  return d;
}

struct Way {
  unsigned workers;
  std::size_t chunk;
};
// No worker, one, several; chunks of one block, of sizes that put the dots
// at and between chunk ends, and the program's own.
const Way kWays[] = {{0, 1},
                     {1, 1},
                     {3, 1},
                     {2, 3},
                     {3, 7},
                     {1, 64},
                     {0, SHOWREC_CHUNK_BLOCKS},
                     {1, SHOWREC_CHUNK_BLOCKS},
                     {3, SHOWREC_CHUNK_BLOCKS}};

std::string way_name(const Way& w) {
  return std::to_string(w.workers) + " workers, chunks of " + std::to_string(w.chunk);
}

// A key held back by the script until 1 ms of program time is seen at the
// 500th dot, well inside the input: each key check takes 2 us.
constexpr const char* kLateKey = "@1:q";
constexpr std::uint64_t kDotsBeforeLateKey = 1000 / kKeyTestUs;

// Every way gives the listing of the printf formats, element by element,
// and the dots of a loop over the elements; with the key, up to the dot
// where it was seen.
TEST(ShowrecPipeline, ListsWhatTheFormatsGiveElementByElement) {
  // 1300 blocks: more than two of the program's chunks; then a block cut
  // inside its sixth element.
  const Bytes f = random_capture(1300, 4 + 2 * 5 + 1, 4);
  const Decoded whole{SHOWREC_END, 1300u * 128 + 5, showrec_reference(f), std::string(1300 / 2, '.')};
  const std::uint64_t keyed_elements = kDotsBeforeLateKey * 256;
  const Decoded keyed{SHOWREC_KEY, keyed_elements,
                      showrec_reference(std::span(f).first(keyed_elements / 128 * CAPT_BLOCK_SIZE)),
                      std::string(kDotsBeforeLateKey, '.')};
  for (const Way& w : kWays) {
    for (const Decoded* want : {&whole, &keyed}) {
      const Decoded got = decode(nullptr, f, w.workers, w.chunk, want == &keyed ? kLateKey : "");
      EXPECT_EQ(got.result, want->result) << way_name(w);
      EXPECT_EQ(got.elements, want->elements) << way_name(w);
      EXPECT_EQ(got.console, want->console) << way_name(w);
      EXPECT_EQ(first_difference(got.listing, want->listing), "") << way_name(w);
    }
  }
}

// A block time with no element after it, where a dot is due by the count
// of elements, brings no second dot for the same elements.
TEST(ShowrecPipeline, BlockTimeAloneAtTheEndBringsNoDot) {
  for (std::size_t blocks : {2u, 4u, 5u}) {
    const Bytes f = random_capture(blocks, CAPT_TIME_SIZE, 7);
    for (const Way& w : kWays) {
      const Decoded got = decode(nullptr, f, w.workers, w.chunk, "");
      EXPECT_EQ(got.console, std::string(blocks / 2, '.')) << blocks << " blocks, " << way_name(w);
      EXPECT_EQ(got.elements, blocks * 128);
      EXPECT_EQ(first_difference(got.listing, showrec_reference(f)), "") << blocks << " blocks, " << way_name(w);
    }
  }
}

// A read error beyond the dot where a key stops the listing is never
// reported (the workers read ahead of the listing); without the key the
// listing ends with the last complete element before the error.
TEST(ShowrecPipeline, ReadErrorAfterTheKeyIsNotReported) {
  FailingSource src{random_capture(1300, 0, 5), 1100 * CAPT_BLOCK_SIZE + 4 + 2 * 7 + 1};
  const std::string before_error = showrec_reference(std::span(src.data).first(src.good));
  for (const Way& w : kWays) {
    for (const char* keys : {"", kLateKey}) {
      src.pos = 0;
      cookie_io_functions_t io{failing_read, nullptr, nullptr, nullptr};
      std::FILE* f = fopencookie(&src, "r", io);
      ASSERT_NE(f, nullptr);
      const Decoded got = decode(f, {}, w.workers, w.chunk, keys);
      std::fclose(f);
      if (*keys) {
        EXPECT_EQ(got.result, SHOWREC_KEY) << way_name(w);
        ASSERT_EQ(got.elements % 256, 0u) << way_name(w);
        ASSERT_LT(got.elements, 1100u * 128) << way_name(w);
        EXPECT_EQ(got.console, std::string(got.elements / 256, '.')) << way_name(w);
        const std::size_t bytes = got.elements / 128 * CAPT_BLOCK_SIZE;
        EXPECT_EQ(first_difference(got.listing, showrec_reference(std::span(src.data).first(bytes))), "")
            << way_name(w);
      } else {
        EXPECT_EQ(got.result, SHOWREC_READ_ERROR) << way_name(w);
        EXPECT_EQ(got.elements, 1100u * 128 + 7) << way_name(w);
        EXPECT_EQ(first_difference(got.listing, before_error), "") << way_name(w);
      }
    }
  }
}

// Ended from inside the platform at a key check (the key script's idle
// guard): the lines up to that dot are in the file, those formatted beyond
// it are not, whether the dot falls inside a chunk or at its end.
TEST(ShowrecPipeline, EndedAtAKeyCheckKeepsTheLinesUpToIt) {
  const Bytes f = random_capture(40, 0, 6);
  const std::string want = showrec_reference(std::span(f).first(2 * CAPT_BLOCK_SIZE));
  for (const Way& w : kWays) {
    char path[] = "/tmp/showrec_exit.XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EXIT(
        {
          ::setenv("KEL2_KEYS", "", 1);
          ::setenv("KEL2_KEYS_IDLE", "0", 1);
          sim::ScopedTestBoard tb;
          std::FILE* log = std::fopen(path, "w");
          CaptBinReader in(f);
          showrec_decode(in, log, nullptr, w.workers, w.chunk);
        },
        testing::ExitedWithCode(1), "no key left")
        << way_name(w);
    EXPECT_EQ(first_difference(read_file(path), want), "") << way_name(w);
    std::remove(path);
  }
}

// ---- The decoding loop on streams -------------------------------------

TEST(ShowrecDecode, WriteErrorIsReported) {
  setenv("KEL2_KEYS", "", 1);
  sim::ScopedTestBoard tb;
  std::FILE* null = std::fopen("/dev/null", "w");
  con_redirect(null, null);
  Bytes f;
  for (unsigned b = 0; b < 2000; ++b) append_block(f, b, 128);
  CaptBinReader in(f);
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::uint64_t n = 0;
  EXPECT_EQ(showrec_decode(in, full, &n), SHOWREC_WRITE_ERROR);
  EXPECT_LT(n, 2000u * 128);  // stopped early
  std::fclose(full);
  con_redirect(nullptr, nullptr);
  std::fclose(null);
}

TEST(ShowrecDecode, ReadErrorKeepsTheListingUpToThere) {
  setenv("KEL2_KEYS", "", 1);
  sim::ScopedTestBoard tb;
  FailingSource src;
  for (unsigned b = 0; b < 3; ++b) append_block(src.data, b, 128);
  src.good = CAPT_BLOCK_SIZE + 4 + 2 * 3;
  cookie_io_functions_t io{failing_read, nullptr, nullptr, nullptr};
  std::FILE* f = fopencookie(&src, "r", io);
  ASSERT_NE(f, nullptr);
  char* text = nullptr;
  std::size_t len = 0;
  std::FILE* log = open_memstream(&text, &len);
  CaptBinReader in(f, 100);
  std::uint64_t n = 0;
  EXPECT_EQ(showrec_decode(in, log, &n), SHOWREC_READ_ERROR);
  EXPECT_EQ(n, 131u);
  std::fclose(log);
  auto l = lines_of(std::string(text, len));
  std::free(text);
  std::fclose(f);
  ASSERT_EQ(l.size(), 4u + 131);
  EXPECT_EQ(l.back(), "000130  W  02");
}

}  // namespace
}  // namespace kel2
