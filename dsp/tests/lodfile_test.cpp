// Tests of the load-file reader: the grammar as a table of cases, the image
// loader's progress lines and image, the writer loader, the file-level forms
// and real load files made by other tools.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/platform.h"
#include "dsp/lodfile.h"
#include "dsp/tests/getc_lodscan.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

using Captured = test::CapturedConsole;

// A file in memory for the scanner.
struct MemFile {
  // The stream reads straight out of data's own buffer, so data must stay unchanged for as long as
  // f is open. Passing data.size() keeps zero bytes inside the text from ending it early.
  explicit MemFile(const std::string& text) : data(text) { f = fmemopen(data.data(), data.size(), "r"); }
  ~MemFile() {
    // f is null when fmemopen failed, and fclose must not be given a null stream.
    if (f) std::fclose(f);
  }
  std::string data;
  std::FILE* f = nullptr;
};

// The records the scanner finds, one text line each:
// "DATA P 0100: 000001 000002" or "BLOCK X 0010 4x123456".
template <class Scanner = LodScanner>
std::string scan(const std::string& text) {
  // fmemopen may refuse a buffer of size 0, so an empty text is scanned as a single space, which
  // yields no records either.
  MemFile m(text.empty() ? std::string(" ") : text);
  Scanner sc(m.f, "t.lod");
  std::string out;
  LodRecord r;
  char b[64];
  while (sc.next_record(r)) {
    if (r.kind == sData) {
      std::snprintf(b, sizeof b, "DATA %c %04x:", r.space, static_cast<unsigned>(r.address));
      out += b;
      // Takes words until the scanner reports the end of the run; a record without words leaves
      // just its "DATA P 0100:" heading.
      for (std::uint32_t w; sc.next_word(w);) {
        std::snprintf(b, sizeof b, " %06x", static_cast<unsigned>(w));
        out += b;
      }
    } else {
      // The count is printed in hexadecimal without padding and the value with six digits, so
      // count 0004 and value 123456 show as "4x123456".
      std::snprintf(b, sizeof b, "BLOCK %c %04x %xx%06x", r.space, static_cast<unsigned>(r.address),
                    static_cast<unsigned>(r.count), static_cast<unsigned>(r.value));
      out += b;
    }
    out += "\n";
  }
  return out;
}

// Keywords are looked up without their leading underscore. The near misses matter as much as the
// hits: a prefix such as "DAT", an extension such as "DATAX" and the half name "BLOCK" must all
// give sNorec.
TEST(Findkeyw, MatchesKeywordsInAnyCaseAndNothingElse) {
  EXPECT_EQ(findkeyw("START"), sStart);
  EXPECT_EQ(findkeyw("end"), sEnd);
  EXPECT_EQ(findkeyw("Data"), sData);
  EXPECT_EQ(findkeyw("blockDATA"), sBlock);
  EXPECT_EQ(findkeyw("SYMBOL"), sSymb);
  EXPECT_EQ(findkeyw("comment"), sComm);
  EXPECT_EQ(findkeyw(""), sNorec);
  EXPECT_EQ(findkeyw("DAT"), sNorec);
  EXPECT_EQ(findkeyw("DATAX"), sNorec);
  EXPECT_EQ(findkeyw("BLOCK"), sNorec);
  // Pins the number itself, so a change to the enumeration that moves sNorec shows up here.
  EXPECT_EQ(sNorec, 6);
}

// One row of the table. The name also becomes the test's name, so two rows must still differ after
// everything but letters and digits has turned into an underscore.
struct GrammarCase {
  const char* name;
  std::string text;
  std::string records;  // what scan() gives
  std::string err;      // notes on standard error
};

// Fields have fixed greatest widths, four digits for an address or count and six for a word, and
// what is left of a token feeds the next field. "12345 6" after the space P gives address 1234,
// then words 5 and 6. In "12345 1234567" the count is 1234 and the value the leftover 5, so
// 1234567 is skipped as a stray token.
const GrammarCase kGrammar[] = {
    {"plain", "_START X 0000 0000\n_DATA P 0000\n0AF080 000180\n_END 0000\n", "DATA P 0000: 0af080 000180\n", ""},
    {"lower case keyword and space", "_data p 0010\n1 2\n", "DATA p 0010: 000001 000002\n", ""},
    {"line structure carries no meaning", "_DATA\tP\n0\n\n1\r\n2", "DATA P 0000: 000001 000002\n", ""},
    {"no END: words up to the end of the file", "_DATA X 0000 1 2", "DATA X 0000: 000001 000002\n", ""},
    {"END stops the reading", "_DATA P 0 1 _END _DATA P 5 2\n", "DATA P 0000: 000001\n", ""},
    {"END in any case, address after it unread", "_DATA P 0 1\n_end 0000 _DATA P 5 2", "DATA P 0000: 000001\n",
     ""},
    {"eight hex digits are two words", "_DATA P 0 12345678", "DATA P 0000: 123456 000078\n", ""},
    {"long address spills into the words", "_DATA P 12345 6", "DATA P 1234: 000005 000006\n", ""},
    {"non-hex token ends the word run", "_DATA P 0 1 2 xyz 3\n", "DATA P 0000: 000001 000002\n", ""},
    {"hex field stops at a non-hex character", "_DATA P 0 12G4 5", "DATA P 0000: 000012\n", ""},
    {"no 0x prefix", "_DATA P 0 0x10", "DATA P 0000: 000000\n", ""},
    {"no sign", "_DATA P 0 -1 2", "DATA P 0000:\n", ""},
    {"empty word run", "_DATA P 0100\n_END\n", "DATA P 0100:\n", ""},
    {"words of the next record after a keyword", "_DATA Y 1 2 _DATA X 3 4",
     "DATA Y 0001: 000002\nDATA X 0003: 000004\n", ""},
    {"symbol table skipped", "_SYMBOL P\nMono I 0000E0\nM_sw I 000370\n_DATA P 0 1", "DATA P 0000: 000001\n", ""},
    {"unknown keyword in a comment ignored", "_COMMENT see _FOO here\n_DATA P 0 1", "DATA P 0000: 000001\n", ""},
    {"keyword inside a comment is a keyword", "_COMMENT _data x 10 abc\n", "DATA x 0010: 000abc\n", ""},
    {"stray tokens between records skipped", "hello 12 _ __ _DATA P 0 1", "DATA P 0000: 000001\n", ""},
    {"long memory-space token: first character", "_DATA PROGRAM 0 1", "DATA P 0000: 000001\n", ""},
    {"blockdata", "_BLOCKDATA P 0100 0004 123456\n", "BLOCK P 0100 4x123456\n", ""},
    {"blockdata fields split at their widths", "_BLOCKDATA Y 0 12345 1234567", "BLOCK Y 0000 1234x000005\n", ""},
    {"blockdata in lower case", "_blockdata x 10 2 7 _DATA P 0 1", "BLOCK x 0010 2x000007\nDATA P 0000: 000001\n",
     ""},
    {"address not hex: record skipped", "_DATA P zz 1 2\n_DATA P 5 3", "DATA P 0005: 000003\n",
     "t.lod line 1 (_DATA P): address not hexadecimal, record skipped\n"},
    {"count not hex: record skipped", "\n_BLOCKDATA P 0 q 5\n_DATA P 5 3", "DATA P 0005: 000003\n",
     "t.lod line 2 (_BLOCKDATA P): count not hexadecimal, record skipped\n"},
    {"value not hex: record skipped", "_BLOCKDATA P 0 4 _END", "",
     "t.lod line 1 (_BLOCKDATA P): value not hexadecimal, record skipped\n"},
    {"fields cut off by the end of the file", "_BLOCKDATA P 0 4", "",
     "t.lod line 1 (_BLOCKDATA P): value not hexadecimal, record skipped\n"},
    {"no memory space at the end", "_DATA", "", "t.lod line 1 (_DATA): no memory space, record skipped\n"},
    {"keyword where the space should be", "_DATA\n\n_DATA P 1 2", "DATA P 0001: 000002\n",
     "t.lod line 1 (_DATA): no memory space, record skipped\n"},
};

// The instantiation puts "Lod/" before the suite name, which lets the plain TESTs below use the
// name Grammar without sharing this fixture class.
class Grammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(Grammar, Records) {
  const GrammarCase& c = GetParam();
  // The capture must start before scan() runs, because the scanner writes its notes on standard
  // error while it reads.
  Captured cap;
  std::string got = scan(c.text);
  EXPECT_EQ(got, c.records);
  EXPECT_EQ(cap.err(), c.err);
}

INSTANTIATE_TEST_SUITE_P(Lod, Grammar, ::testing::ValuesIn(kGrammar), [](const auto& info) {
  std::string n;
  // GoogleTest accepts only letters, digits and underscores here, so "no 0x prefix" becomes
  // "no_0x_prefix". The cast is needed because isalnum is undefined for negative char values.
  for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

// Large random load files (keywords, hex runs of every length, long
// tokens, every byte value, cut records, fields across the reader's block
// ends) read the same records, words and
// notes, and the same tokens, as the reader that took the stream lock per
// character.
TEST(Grammar, SameAsTheGetcReaderOnRandomFiles) {
  // The fixed seed makes the same files on every run, so the file number in a failure message is
  // enough to find the input again.
  std::mt19937 rng(0x10D);
  const char* pieces[] = {
      "_DATA", "_data", "_BLOCKDATA", "_END", "_START", "_SYMBOL",  "_COMMENT",     "_",    "P",  "x", "Y",  "L",
      "q",     "0",     "1ff8",       "FFFF", "123456", "12345678", "abcdefABCDEF", "0x12", "-5", " ", "  ", "\t",
      "\n",    "\r\n",  "\v",         "\f",   "zz",     "9g"};
  // Files 1, 9, 17, 25 and 33 are the long ones; their 200000 characters pass three block ends, at
  // 65536, 131072 and 196608.
  for (int file = 0; file < 40; ++file) {
    std::string text;
    // Some files span several of the reader's 64 KB blocks.
    const std::size_t size = file % 8 == 1 ? 200000 : 20000;
    while (text.size() < size) {
      unsigned k = rng() % 40;
      // k indexes pieces directly, so this limit must equal the number of entries in the table,
      // and the ranges after it must move along when an entry is added.
      if (k < 30) {
        text += pieces[k];
      } else if (k < 35) {
        // Runs of 0 to 11 digits cover an empty field, a short word, exactly one word and one word
        // with a remainder.
        for (unsigned n = rng() % 12; n-- > 0;) text += "0123456789abcdefABCDEF"[rng() % 22];
      } else if (k < 37) {
        // Lengths from 60 to 119 lie on both sides of the 81 characters that a token keeps.
        text += std::string(60 + rng() % 60, static_cast<char>("aZ09_"[rng() % 5]));
      } else {
        text += static_cast<char>(rng() & 0xFF);
      }
      // Only about one piece in three is followed by a separator, so pieces often run together
      // into tokens that no table lists.
      if (rng() % 3 == 0) text += (rng() & 1) ? " " : "\n";
    }
    // The loop above has made the text at least 20000 characters long, so the remainder is
    // defined. It can be 0, which leaves an empty file.
    if (file % 4 == 0) text.resize(rng() % text.size());  // cut anywhere
    std::string got, want, got_err, want_err;
    {
      // Each reader gets a capture of its own in its own scope, so the notes of one cannot end up
      // in the text compared for the other.
      Captured cap;
      got = scan<LodScanner>(text);
      got_err = cap.err();
    }
    {
      Captured cap;
      want = scan<getc_form::GetcLodScanner>(text);
      want_err = cap.err();
    }
    ASSERT_EQ(got, want) << "file " << file;
    ASSERT_EQ(got_err, want_err) << "file " << file;
    // Token by token, with the line numbers.
    MemFile a(text.empty() ? std::string(" ") : text), b(text.empty() ? std::string(" ") : text);
    // The scanners need separate streams, since both move the position of the stream they read.
    LodScanner sa(a.f, "t.lod");
    getc_form::GetcLodScanner sb(b.f, "t.lod");
    for (std::string ta, tb;;) {
      bool ma = sa.next_token(ta), mb = sb.next_token(tb);
      // The comparisons come before the exit test, so the token text and the line number must
      // agree on the final, failing call as well.
      ASSERT_EQ(ma, mb);
      ASSERT_EQ(ta, tb);
      ASSERT_EQ(sa.line(), sb.line());
      if (!ma) break;
    }
  }
}

// Counting a record's words, and taking them in parts of any size, gives
// what taking them one by one gives and leaves the reader where that leaves
// it (the next record, its line), on random files of every word length, with
// white space and other tokens between and ends of the 64 KB block at every
// kind of place.
TEST(Grammar, CountedWordsAreTheWordsTaken) {
  std::mt19937 rng(0xC0DE);
  for (int file = 0; file < 40; ++file) {
    std::string text;
    // At 300000 characters every fourth file runs past four block ends; the others stay within the
    // first block.
    const std::size_t size = file % 4 == 1 ? 300000 : 30000;
    while (text.size() < size) {
      switch (rng() % 12) {
        case 0: text += "_DATA P 0100\n"; break;
        case 1: text += "_data x 0\r\n"; break;
        case 2: text += "_BLOCKDATA Y 0 10 123456\n"; break;
        case 3: text += (rng() & 1) ? "zz" : "_SYMBOL"; break;
        case 4: text += static_cast<char>(rng() & 0xFF); break;
        default:
          // Seven of the twelve choices land here, so most tokens are hex runs. A run of 14 digits
          // makes three words, of 6, 6 and 2 digits.
          for (unsigned n = 1 + rng() % 14; n-- > 0;) text += "0123456789abcdefABCDEF"[rng() % 22];
          break;
      }
      text += " \t\n\r\v\f"[rng() % 6];
      if (rng() % 5 == 0) text += "\n";
    }
    if (file % 3 == 0) text.resize(rng() % text.size());  // cut anywhere
    MemFile a(text), b(text), c(text);
    // Three scanners walk the same text in step: taken is the reference and reads word by word,
    // counted only counts, and parts reads in groups. Any difference in where they stop shows at
    // the next record.
    LodScanner taken(a.f, "t.lod"), counted(b.f, "t.lod"), parts(c.f, "t.lod");
    LodRecord ra, rb, rc;
    for (int record = 0;; ++record) {
      const bool ma = taken.next_record(ra), mb = counted.next_record(rb), mc = parts.next_record(rc);
      ASSERT_EQ(ma, mb) << "file " << file << " record " << record;
      ASSERT_EQ(ma, mc) << "file " << file << " record " << record;
      if (!ma) break;
      ASSERT_EQ(ra.line, rb.line) << "file " << file << " record " << record;
      ASSERT_EQ(ra.line, rc.line) << "file " << file << " record " << record;
      ASSERT_EQ(ra.address, rb.address) << "file " << file << " record " << record;
      // Only a DATA record is followed by a run of words; a block record already holds its count
      // and value.
      if (ra.kind != sData) continue;
      std::vector<std::uint32_t> words;
      for (std::uint32_t w; taken.next_word(w);) words.push_back(w);
      // count_words() uses up the run it counts, which is why the line numbers can be compared
      // straight afterwards.
      ASSERT_EQ(counted.count_words(), words.size()) << "file " << file << " record " << record;
      ASSERT_EQ(taken.line(), counted.line()) << "file " << file << " record " << record;
      // In parts of 1, 3, 64 or 5000 words: every part full but the last.
      std::vector<std::uint32_t> part(std::array<std::size_t, 4>{1, 3, 64, 5000}[record % 4]), got;
      // A part that is not full marks the end. With parts of 3, seven words come as 3, 3, 1 and
      // six words as 3, 3, 0, so a run that fills its last part costs one more call.
      for (std::size_t n = part.size(); n == part.size();) {
        n = parts.next_words(part);
        // Just the first n entries are new; behind them part still holds words from the call
        // before.
        got.insert(got.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
      }
      ASSERT_EQ(got, words) << "file " << file << " record " << record;
      ASSERT_EQ(taken.line(), parts.line()) << "file " << file << " record " << record;
      std::uint32_t w;
      // A finished run must stay finished: asking again gives nothing and must not eat into the
      // next record, which the following round compares.
      ASSERT_FALSE(counted.next_word(w)) << "the run is over";
      ASSERT_EQ(counted.count_words(), 0u);
      ASSERT_EQ(parts.next_words(part), 0u);
    }
  }
}

// A word, a keyword and a line end at every place across the end of the
// reader's first 64 KB block read as the getc reader reads them.
TEST(Grammar, FieldsAcrossTheBlockEnd) {
  for (std::size_t before = 0; before < 16; ++before) {
    std::string text = "_DATA P 0100\n";
    // The padding ends the text exactly before bytes short of the block end, so the fields move
    // across it one character at a time. With before = 3, "123" lies in the first block and "456"
    // in the second; with before = 10 the cut falls inside abcdef, after "ab".
    text += std::string(65536 - text.size() - before, ' ');
    text += "123456 \nabcdef 0\n_DATA X 1 2\n";
    ASSERT_EQ(scan<LodScanner>(text), scan<getc_form::GetcLodScanner>(text)) << before;
    // The literal guards against both readers being wrong in the same way.
    ASSERT_EQ(scan<LodScanner>(text), "DATA P 0100: 123456 abcdef 000000\nDATA X 0001: 000002\n") << before;
  }
}

TEST(Grammar, OverlongTokensAreReadWhole) {
  // A keyword-like tail beyond 81 characters does not become a keyword, and
  // a long memory-space token is one field.
  std::string text = std::string(200, 'A') + "_DATA X 0 1\n_DATA " + std::string(300, 'p') + " 2 3\n";
  // This token starts like a keyword, but its first 91 characters already exceed the 81 that are
  // kept. The "_DATA" at its end is therefore lost, and P, 7 and 8 are skipped as stray tokens.
  text += "_" + std::string(90, 'Z') + "_DATA P 7 8\n";
  Captured cap;
  EXPECT_EQ(scan(text), "DATA p 0002: 000003\n");
  EXPECT_EQ(cap.err(), "");
}

TEST(Grammar, TokensKeepTheirFirst81Characters) {
  MemFile m(std::string(100, 'q') + " next");
  LodScanner sc(m.f, "t.lod");
  std::string t;
  ASSERT_TRUE(sc.next_token(t));
  EXPECT_EQ(t, std::string(kLodTokenChars, 'q'));
  ASSERT_TRUE(sc.next_token(t));
  // The 19 characters beyond the limit are consumed with their token; they do not come back as a
  // token of their own.
  EXPECT_EQ(t, "next");
  EXPECT_FALSE(sc.next_token(t));
}

// ---- Image loader -----------------------------------------------------------

struct ImageCase {
  // words lists only what the loader must store. Every index it does not name is expected to be
  // untouched.
  const char* name;
  std::string text;
  std::string err;
  struct Run {
    std::uint32_t index, value, n = 1;  // n words from index hold value
  };
  std::vector<Run> words;
};

// For a DATA record the progress line shows the words stored, for a fill the count in the file:
// the fill of 20 hex from 1FF0 shows l=20 although 16 of its 32 words are dropped. The largest
// fill starts at E000 and would reach 0000 after 2000 hex words if addresses wrapped at 16 bits;
// nothing may be stored.
const ImageCase kImage[] = {
    {"P words stored", "_DATA P 0100 1 2 3", "\tblk P:0100 l=3\n", {{0x100, 1}, {0x101, 2}, {0x102, 3}}},
    {"lower-case p stored, space shown as written", "_data p 10 abcdef", "\tblk p:0010 l=1\n", {{0x10, 0xabcdef}}},
    {"X words dropped with a count of 0", "_DATA X 0010 1 2", "\tblk X:0010 l=0\n", {}},
    {"L words dropped", "_DATA L 0 1", "\tblk L:0000 l=0\n", {}},
    {"P fill", "_BLOCKDATA P 0100 4 123456", "\tfill 123456 P:0100 l=4\n", {{0x100, 0x123456, 4}}},
    {"Y fill neither stored nor shown", "_BLOCKDATA Y 0100 4 123456", "", {}},
    {"last image word", "_DATA P 1FFF 7", "\tblk P:1fff l=1\n", {{0x1fff, 7}}},
    {"words beyond the image dropped",
     "_DATA P 1FFE 1 2 3 4\n",
     "\tblk P:1ffe l=2\nt.lod line 1 (_DATA P:1ffe): 2 words beyond P:1fff dropped\n",
     {{0x1ffe, 1}, {0x1fff, 2}}},
    {"record wholly beyond the image",
     "\n\n_DATA P FFFF 5",
     "\tblk P:ffff l=0\nt.lod line 3 (_DATA P:ffff): 1 word beyond P:1fff dropped\n",
     {}},
    {"fill beyond the image",
     "_BLOCKDATA P 1FF0 20 5",
     "\tfill 000005 P:1ff0 l=20\nt.lod line 1 (_BLOCKDATA P:1ff0): 16 words beyond P:1fff dropped\n",
     {{0x1ff0, 5, 16}}},
    {"largest fill",
     "_BLOCKDATA P E000 FFFF 1",
     "\tfill 000001 P:e000 l=ffff\nt.lod line 1 (_BLOCKDATA P:e000): 65535 words beyond P:1fff dropped\n",
     {}},
};

class Image : public ::testing::TestWithParam<ImageCase> {};

TEST_P(Image, ProgressLinesAndWords) {
  const ImageCase& c = GetParam();
  DspImage image;
  // A word has at most six hex digits, so no loaded value can equal this filler and every stray
  // store shows.
  image.fill(0xFFFFFFFFu);
  MemFile m(c.text);
  Captured cap;
  LodScanner sc(m.f, "t.lod");
  load56_records(sc, image);
  EXPECT_EQ(cap.err(), c.err);
  DspImage want;
  want.fill(0xFFFFFFFFu);
  for (const auto& run : c.words)
    for (std::uint32_t k = 0; k < run.n; ++k) want[run.index + k] = run.value;
  for (std::size_t i = 0; i < image.size(); ++i) ASSERT_EQ(image[i], want[i]) << "image index " << i;
}

INSTANTIATE_TEST_SUITE_P(Lod, Image, ::testing::ValuesIn(kImage), [](const auto& info) {
  std::string n;
  for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

// ---- Writer loader ----------------------------------------------------------

struct Call {
  // The writer is told address, count and words but not the memory space, so there is none to
  // record.
  std::uint32_t address;
  std::uint16_t count;
  std::vector<std::uint32_t> words;
};

struct WriterRun {
  // The loader's results are 0 and 1, so -1 cannot be mistaken for either.
  int result = -1;
  std::vector<Call> calls;
  std::string err;
};

WriterRun run_writer(const std::string& text, int stop_after = -1) {
  // The buffer is shared by all runs and not cleared between them, so old words may lie beyond the
  // current part.
  static std::array<std::uint32_t, kLodWriterWords> buffer;
  WriterRun run;
  MemFile m(text);
  Captured cap;
  LodScanner sc(m.f, "w.lod");
  run.result = load56_records(sc, buffer, [&](std::uint32_t a, std::uint16_t n, std::span<const std::uint32_t> w) {
    // The words are copied out because the loader has a single buffer for the whole file and a
    // later part may overwrite it.
    run.calls.push_back({a, n, std::vector<std::uint32_t>(w.begin(), w.end())});
    // The default of -1 never equals the number of calls, so the writer then accepts everything.
    return static_cast<int>(run.calls.size()) == stop_after ? 0 : 1;
  });
  run.err = cap.err();
  return run;
}

TEST(Writer, EveryRecordOfEverySpaceInFileOrder) {
  WriterRun r = run_writer("_DATA Y 0010 1 2\n_BLOCKDATA L 0 3 9\n_DATA P 0 _DATA x 5 abcdef\n");
  EXPECT_EQ(r.result, 1);
  ASSERT_EQ(r.calls.size(), 4u);
  EXPECT_EQ(r.calls[0].address, 0x10u);
  EXPECT_EQ(r.calls[0].words, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(r.calls[1].count, 3);
  EXPECT_EQ(r.calls[1].words, (std::vector<std::uint32_t>{9, 9, 9}));
  // A DATA record without words still reaches the writer, with a count of 0.
  EXPECT_EQ(r.calls[2].count, 0);
  EXPECT_EQ(r.calls[3].address, 5u);
  EXPECT_EQ(r.calls[3].words, (std::vector<std::uint32_t>{0xabcdef}));
  EXPECT_EQ(r.err, "");
}

TEST(Writer, ZeroFromTheWriterStopsAtOnce) {
  WriterRun r = run_writer("_DATA P 0 1\n_DATA P 1 2\n_DATA P 2 3\n", 2);
  EXPECT_EQ(r.result, 0);
  // The refused second call is counted too; the third record is never offered.
  EXPECT_EQ(r.calls.size(), 2u);
}

TEST(Writer, OverlongRecordsGoToTheWriterInParts) {
  std::string text = "_DATA X 0100";
  // Single digits from 0 to 9 read the same in decimal and hexadecimal, so word i can be checked
  // as i % 10.
  for (unsigned i = 0; i < 8200; ++i) text += " " + std::to_string(i % 10);
  text += "\n_BLOCKDATA Y 0 FFFF 42\n";
  WriterRun r = run_writer(text);
  EXPECT_EQ(r.result, 1);
  // 8200 words: 8192 at X:0100, 8 at X:2100; 65535 copies: seven parts of
  // 8192 and one of 8191 at consecutive addresses.  No word is lost.
  ASSERT_EQ(r.calls.size(), 10u);
  EXPECT_EQ(r.calls[0].address, 0x0100u);
  EXPECT_EQ(r.calls[0].count, 8192);
  EXPECT_EQ(r.calls[0].words[8191], 8191u % 10);
  EXPECT_EQ(r.calls[1].address, 0x2100u);
  EXPECT_EQ(r.calls[1].count, 8);
  EXPECT_EQ(r.calls[1].words.back(), 8199u % 10);
  unsigned fill = 0;
  for (std::size_t i = 2; i < 10; ++i) {
    EXPECT_EQ(r.calls[i].address, (i - 2) * 8192u);
    fill += r.calls[i].count;
    EXPECT_EQ(r.calls[i].words.back(), 0x42u);
  }
  EXPECT_EQ(fill, 0xFFFFu);
  EXPECT_EQ(r.err, "");
}

// ---- The file-level forms -----------------------------------------------------

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and test name keep tests that run at the same time out of each other's
    // directories.
    dir_ =
        std::filesystem::temp_directory_path() / ("lodfile_test_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // remove_all deletes a symbolic link itself and does not follow it, which matters for the link
  // to /proc/self/mem made below.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    std::string p = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned. Binary mode keeps the line ends as given.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(Files, Load56MessagesAndImage) {
  std::string p = write("t.lod", "_DATA P 0000\n0AF080 000180\n_DATA X 0 5\n_END\n");
  // Starting from 0 proves that the 0xFFFFFFFF expected below is put there by load56 itself.
  DSPBUF.fill(0);
  Captured cap;
  EXPECT_EQ(load56(p), 0);
  EXPECT_EQ(cap.out(), "Loading DSP file " + p + "...Ok\n");
  EXPECT_EQ(cap.err(), "\n\tblk P:0000 l=2\n\tblk X:0000 l=0\n");
  EXPECT_EQ(DSPBUF[0], 0x0AF080u);
  EXPECT_EQ(DSPBUF[1], 0x000180u);
  EXPECT_EQ(DSPBUF[2], 0xFFFFFFFFu);  // not named by the file
  EXPECT_EQ(DSPBUF[0x1FFF], 0xFFFFFFFFu);
}

TEST_F(Files, StartrecFormOmitsOk) {
  std::string p = write("t.lod", "_DATA P 0 1");
  DspImage image;
  Captured cap;
  EXPECT_EQ(load56(p, image, LoadOk::omit), 0);
  EXPECT_EQ(cap.out(), "Loading DSP file " + p + "...");
  EXPECT_EQ(image[0], 1u);
}

TEST_F(Files, UnopenableFileGivesOneAndNoOutput) {
  DspImage image;
  // The 7 must survive: the image may be reset only once the file has been opened.
  image.fill(7);
  Captured cap;
  EXPECT_EQ(load56((dir_ / "missing.lod").string(), image), 1);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(cap.err(), "");
  EXPECT_EQ(image[0], 7u);
}

TEST_F(Files, UnreadableFileIsNotACompleteLoad) {
  // A file that opens but whose reads fail (EIO): neither form may report
  // success.
  std::filesystem::create_symlink("/proc/self/mem", dir_ / "bad.lod");
  // On Linux /proc/self/mem can be opened, but address 0 is normally not mapped, so the first read
  // fails.
  std::string p = (dir_ / "bad.lod").string();
  {
    DspImage image;
    Captured cap;
    EXPECT_EQ(load56(p, image), 1);
    EXPECT_EQ(cap.out(), "Loading DSP file " + p + "...");
    EXPECT_NE(cap.err().find("Cannot read " + p + "\n"), std::string::npos);
  }
  {
    std::array<std::uint32_t, kLodWriterWords> buf{};
    Captured cap;
    // Results run opposite ways in the two forms: the image form gives 0 for success, the writer
    // form 1. Here 0 means failure, even though the writer would accept everything.
    EXPECT_EQ(load56(p, buf, [](std::uint32_t, std::uint16_t, std::span<const std::uint32_t>) { return 1; }), 0);
    EXPECT_EQ(cap.out(), "Loading DSP file " + p + "...");
    EXPECT_EQ(cap.err(), "Cannot read " + p + "\n");
  }
}

TEST_F(Files, WriterForm) {
  std::string p = write("t.lod", "_DATA P 0 1 2\n_BLOCKDATA Y 4 2 3\n");
  std::array<std::uint32_t, kLodWriterWords> buf{};
  int calls = 0;
  // The comma expression counts the call and then returns 1, which tells the loader to go on.
  LodWriter w = [&](std::uint32_t, std::uint16_t, std::span<const std::uint32_t>) { return ++calls, 1; };
  {
    Captured cap;
    EXPECT_EQ(load56(p, buf, w), 1);
    EXPECT_EQ(cap.out(), "Loading DSP file " + p + "...Ok\n");
    EXPECT_EQ(cap.err(), "");
    EXPECT_EQ(calls, 2);
  }
  {
    Captured cap;
    EXPECT_EQ(load56(p, buf, [](std::uint32_t, std::uint16_t, std::span<const std::uint32_t>) { return 0; }), 0);
    EXPECT_EQ(cap.out(), "Loading DSP file " + p + "...");
  }
  {
    Captured cap;
    EXPECT_EQ(load56((dir_ / "none.lod").string(), buf, w), 0);
    EXPECT_EQ(cap.out(), "");
  }
}

// ---- Real load files --------------------------------------------------------

TEST(RealWorld, Sloader) {
  std::string p = std::string(KEL2_REALWORLD_DIR) + "/sloader.lod";
  DspImage image;
  Captured cap;
  ASSERT_EQ(load56(p, image), 0);
  // Lengths are hexadecimal: l=61 is 97 words, from 0480 to 04E0, so 04E1 must still hold the
  // filler.
  EXPECT_EQ(cap.err(), "\n\tblk P:0000 l=2\n\tblk P:0480 l=61\n");
  EXPECT_EQ(image[0x0000], 0x0AF080u);
  EXPECT_EQ(image[0x0001], 0x000180u);
  EXPECT_EQ(image[0x0002], 0xFFFFFFFFu);
  EXPECT_EQ(image[0x0480], 0x08F4B0u);
  EXPECT_EQ(image[0x0489], 0x200045u);
  EXPECT_EQ(image[0x04E0], 0x00000Cu);
  EXPECT_EQ(image[0x04E1], 0xFFFFFFFFu);
}

TEST(RealWorld, MonoWithCrLfSymbolsAndTrailingText) {
  std::string p = std::string(KEL2_REALWORLD_DIR) + "/mono.lod";
  DspImage image;
  Captured cap;
  ASSERT_EQ(load56(p, image), 0);
  EXPECT_EQ(cap.out(), "Loading DSP file " + p + "...Ok\n");
  EXPECT_EQ(cap.err(), "\n\tblk P:00e0 l=7\n\tblk P:0370 l=d\n");
  EXPECT_EQ(image[0x00E0], 0x448000u);
  EXPECT_EQ(image[0x00E6], 0x408000u);
  EXPECT_EQ(image[0x00E7], 0xFFFFFFFFu);
  EXPECT_EQ(image[0x0370], 0x0A01ECu);
  EXPECT_EQ(image[0x037C], 0x408000u);
  EXPECT_EQ(image[0x037D], 0xFFFFFFFFu);
}

TEST(RealWorld, MonoThroughTheWriter) {
  std::string p = std::string(KEL2_REALWORLD_DIR) + "/mono.lod";
  std::array<std::uint32_t, kLodWriterWords> buf{};
  std::vector<std::pair<std::uint32_t, int>> seen;
  Captured cap;
  ASSERT_EQ(load56(p, buf,
                   [&](std::uint32_t a, std::uint16_t n, std::span<const std::uint32_t>) {
                     seen.emplace_back(a, n);
                     return 1;
                   }),
            1);
  // The same two records as in the image test, with the count d there appearing as 13 here.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, int>>{{0xE0, 7}, {0x370, 13}}));
}

}  // namespace
}  // namespace kel2
