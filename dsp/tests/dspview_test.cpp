// The DSP memory console on the in-memory board, with the monitor from
// flash (or a shipped test program) serving the memory-service host commands: console
// lines on standard input, listings checked against the board's memories,
// writes and fills checked in the memories directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "dsp/dspview.h"
#include "dsp/hostport.h"
#include "sim/models/dsp_host.h"
#include "sim/models/flash.h"
#include "sim/sim_board.h"
#include "tests/unit/test_support.h"

namespace kel2 {
namespace {

using sim::DspSpace;

const std::string kHelp =
    "<I>nput s:addr       <O>utput s:addr val\n"
    "<D>ump s:addr n      <F>ill s:addr val n\n";

std::uint32_t pattern_word(DspSpace s, std::uint32_t a) {
  const std::uint32_t base = s == DspSpace::X ? 0x100000 : s == DspSpace::Y ? 0x200000 : 0x300000;
  return (base + a * 7) & 0xFFFFFF;
}

// Every word of the three spaces distinct (the X peripheral words
// excepted, and P:0000-00FF, where the monitor's code runs).
void fill_pattern(sim::SimBoard& b) {
  for (std::uint32_t a = 0; a < 0x10000; ++a) {
    const auto at = static_cast<std::uint16_t>(a);
    if (a < 0xFFC0) b.dsp().poke(DspSpace::X, at, pattern_word(DspSpace::X, a));
    b.dsp().poke(DspSpace::Y, at, pattern_word(DspSpace::Y, a));
    if (a >= 0x100) b.dsp().poke(DspSpace::P, at, pattern_word(DspSpace::P, a));
  }
}

// A word as the DSP's code reads it: P:C000-FFFF is the flash window
// (bank 0 after the reset: segment 0's bytes).
std::uint32_t core_word(sim::SimBoard& b, DspSpace s, std::uint16_t a) {
  if (s == DspSpace::P && a >= 0xC000) return b.flash().segment(0)[a - 0xC000];
  return b.dsp().peek(s, a);
}

// The listing of n words from a, as the board holds them.
std::string dump_text(sim::SimBoard& b, DspSpace s, std::uint32_t a, std::uint32_t n) {
  std::string out;
  char w[16];
  for (std::uint32_t k = 0; k < n; ++k) {
    if (k % 8 == 0) {
      std::snprintf(w, sizeof w, "%04x:", (a + k) & 0xFFFF);
      out += w;
    }
    std::snprintf(w, sizeof w, " %06x", core_word(b, s, static_cast<std::uint16_t>(a + k)));
    out += w;
    if (k % 8 == 7) out += "\n";
  }
  return out;
}

std::string word_line(sim::SimBoard& b, DspSpace s, std::uint32_t a) {
  char w[16];
  std::snprintf(w, sizeof w, "%06x\n", core_word(b, s, static_cast<std::uint16_t>(a)));
  return w;
}

// A command line padded with blanks to `width` characters, then `tail`.
std::string padded(const std::string& head, std::size_t width, const std::string& tail) {
  return head + std::string(width - head.size(), ' ') + tail;
}

struct VariantCase {
  const char* name;
  HostPortVariant variant;
};
const VariantCase kVariants[] = {{"KELTEST", kKeltestHostPort}, {"KELFLASH", kKelflashHostPort}};

// The ROM program up and its hello word taken, the memories patterned.
struct RomBoard {
  sim::ScopedTestBoard tb;
  explicit RomBoard(const HostPortVariant& v) {
    HostPort = kKelinitHostPort;
    {
      test::CapturedConsole con;
      EXPECT_EQ(dspstart(), 0);
    }
    HostPort = v;
    fill_pattern(tb.board());
  }
  ~RomBoard() { HostPort.reset(); }
  sim::SimBoard& b() { return tb.board(); }
  std::uint32_t at(DspSpace s, std::uint32_t a) { return b().dsp().peek(s, static_cast<std::uint16_t>(a)); }
};

struct Result {
  int code;
  std::string out, err, trace;
};

Result run_view(const std::string& input) {
  test::ScopedStdin in(input);
  test::CapturedConsole con;
  test::CapturedTrace trace;
  Result r;
  r.code = DSPview();
  r.out = con.out();
  r.err = con.err();
  r.trace = trace.text();
  return r;
}

// Listings and words, every form of the command and its numbers.
TEST(DspView, ReadsAndListsWhatTheMemoriesHold) {
  struct Case {
    const char* what;
    std::string input;
    std::function<std::string(sim::SimBoard&)> expect;  // after the first prompt
  };
  const Case cases[] = {
      {"one word", "i x:100\nq\n", [](auto& b) { return word_line(b, DspSpace::X, 0x100) + ">"; }},
      {"upper case, blanks before the address", "I X: 100\nq\n",
       [](auto& b) { return word_line(b, DspSpace::X, 0x100) + ">"; }},
      {"blanks before command and space", "  \ti \t p:7\nq\n",
       [](auto& b) { return word_line(b, DspSpace::P, 7) + ">"; }},
      {"text after the address is ignored", "i y:3fzz 12\nq\n",
       [](auto& b) { return word_line(b, DspSpace::Y, 0x3F) + ">"; }},
      {"a 0x prefix", "i y:0x41\nq\n", [](auto& b) { return word_line(b, DspSpace::Y, 0x41) + ">"; }},
      {"an address above ffff", "i y:12345\nq\n", [](auto& b) { return word_line(b, DspSpace::Y, 0x2345) + ">"; }},
      {"64 program words by default", "d p:0\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::P, 0, 64) + ">"; }},
      {"ten words end on an open line", "d y:10 a\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::Y, 0x10, 10) + ">"; }},
      {"text after the address before the count", "d y:10zz a\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::Y, 0x10, 10) + ">"; }},
      {"an unreadable count takes the default", "d x:200 zz\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::X, 0x200, 64) + ">"; }},
      {"blanks after the address, no count", "D Y:20   \nq\n",
       [](auto& b) { return dump_text(b, DspSpace::Y, 0x20, 64) + ">"; }},
      {"a count of 0 lists nothing", "d x:0 0\nq\n", [](auto&) { return std::string(">"); }},
      {"a count of 1", "d x:5 1\nq\n", [](auto& b) { return dump_text(b, DspSpace::X, 5, 1) + ">"; }},
      {"the labels wrap at ffff", "d y:fffc 10\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::Y, 0xFFFC, 16) + ">"; }},
      {"the address is taken modulo 10000", "d p:1fffa 3\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::P, 0xFFFA, 3) + ">"; }},
      {"ffff words are cut to 8192", "d x:0 ffff\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::X, 0, 8192) + ">"; }},
      {"2001 is cut, 2000 is not, 1fff ends open", "d y:100 2001\nd y:100 2000\nd y:100 1fff\nq\n",
       [](auto& b) {
         const std::string full = dump_text(b, DspSpace::Y, 0x100, 8192);
         return full + ">" + full + ">" + dump_text(b, DspSpace::Y, 0x100, 8191) + ">";
       }},
      {"a negative count is cut like a large one", "d p:0 -1\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::P, 0, 8192) + ">"; }},
      {"the end of the input leaves", "i x:5\n", [](auto& b) { return word_line(b, DspSpace::X, 5) + ">"; }},
      {"a last line without its line end runs", "i x:6",
       [](auto& b) { return word_line(b, DspSpace::X, 6) + ">"; }},
      {"q ends the console, later lines are not run", " Quit\ni x:0\n", [](auto&) { return std::string(); }},
      {"the line is cut after 127 characters: the count is lost", padded("d x:40", 127, "3") + "\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::X, 0x40, 64) + ">"; }},
      {"a count in the 127th character is read", padded("d x:40", 126, "3") + "\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::X, 0x40, 3) + ">"; }},
      {"a NUL ends the line", std::string("d x:40 ", 7) + std::string(1, '\0') + "3\nq\n",
       [](auto& b) { return dump_text(b, DspSpace::X, 0x40, 64) + ">"; }},
  };
  for (const VariantCase& v : kVariants) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + ": " + c.what);
      RomBoard rb(v.variant);
      Result r = run_view(c.input);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out, ">" + c.expect(rb.b()));
      EXPECT_EQ(r.err, "");
    }
  }
}

// Syntax errors and help lines send nothing to the DSP.
TEST(DspView, ErrorsAndHelpSendNothing) {
  struct Case {
    std::string line;
    std::string out;  // after the first prompt, before the closing one
  };
  const Case cases[] = {
      {"i z:10", "ERR\n"},    {"ix10", "ERR\n"},
      {"i x:", "ERR\n"},      {"i x: zz", "ERR\n"},
      {"i x", "ERR\n"},       {"i", "ERR\n"},
      {"d :10", "ERR\n"},     {"d x :10", "ERR\n"},
      {"o x:10", "ERR\n"},    {"o x:10   ", "ERR\n"},
      {"o x:10 zz", "ERR\n"}, {"f x:0", "ERR\n"},
      {"f y:0 g 4", "ERR\n"}, {"o q:1 2", "ERR\n"},
      {"f p 0 1", "ERR\n"},   {"help", kHelp},
      {"z:10", kHelp},        {"", kHelp},
      {"   ", kHelp},         {"x:10", kHelp},
      {"1 x:0", kHelp},       {padded("", 127, "i x:0"), kHelp},
  };
  RomBoard rb(kKeltestHostPort);
  for (const Case& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    Result r = run_view(c.line + "\nq\n");
    EXPECT_EQ(r.out, ">" + c.out + ">");
    EXPECT_EQ(r.trace.find("out 0x34"), std::string::npos) << r.trace;
  }
  EXPECT_EQ(rb.at(DspSpace::X, 0x10), pattern_word(DspSpace::X, 0x10));
  EXPECT_EQ(rb.at(DspSpace::X, 0), pattern_word(DspSpace::X, 0));
}

// Writes and fills, checked in the board's memories, with the words around
// them untouched.
TEST(DspView, WritesAndFillsReachTheMemories) {
  struct Change {
    DspSpace space;
    std::uint32_t from, count, value;
  };
  struct Case {
    const char* what;
    std::string input;
    std::vector<Change> changes;  // every other word keeps its pattern
  };
  const Case cases[] = {
      {"f x:0 0 1000 clears 1000 words", "f x:0 0 1000\n", {{DspSpace::X, 0, 0x1000, 0}}},
      {"f x:0 5 writes X:0 only", "f x:0 5\n", {{DspSpace::X, 0, 1, 5}}},
      {"one word in each space",
       "o x:10 abcdef\nO Y:20 123456\no p:30 654321\n",
       {{DspSpace::X, 0x10, 1, 0xABCDEF}, {DspSpace::Y, 0x20, 1, 0x123456}, {DspSpace::P, 0x30, 1, 0x654321}}},
      {"a value is cut to 24 bits", "o x:60 12345678\n", {{DspSpace::X, 0x60, 1, 0x345678}}},
      {"an address above ffff",
       "o y:10020 77\nf p:30040 9 3\n",
       {{DspSpace::Y, 0x20, 1, 0x77}, {DspSpace::P, 0x40, 3, 9}}},
      {"a fill wraps at ffff", "f y:fffe 42 4\n", {{DspSpace::Y, 0xFFFE, 2, 0x42}, {DspSpace::Y, 0, 2, 0x42}}},
      {"an unreadable fill count takes 1", "f y:100 abc zz\n", {{DspSpace::Y, 0x100, 1, 0xABC}}},
      {"a fill count of 0 fills nothing", "f y:100 abc 0\n", {}},
      {"a fill count above ffff is cut to ffff", "f y:0 1 10000\n", {{DspSpace::Y, 0, 0xFFFF, 1}}},
      {"a count in the 127th character is read",
       padded("f p:200 7", 126, "3") + "\n",
       {{DspSpace::P, 0x200, 3, 7}}},
      {"the line is cut after 127 characters: the count is lost",
       padded("f p:200 7", 127, "3") + "\n",
       {{DspSpace::P, 0x200, 1, 7}}},
      {"a value cut off is an error", padded("o x:50", 127, "9") + "\n", {}},
      {"a value in the 127th character is written",
       padded("o x:50", 126, "9") + "\n",
       {{DspSpace::X, 0x50, 1, 9}}},
      {"an error writes nothing", "o x:10\nf x:0\n", {}},
  };
  for (const VariantCase& v : kVariants) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + ": " + c.what);
      RomBoard rb(v.variant);
      // What the memories must hold: the board's own map (X and P share
      // the external words) with the changes made to a copy.
      auto expect = std::make_unique<sim::DspHostState>(rb.tb.state().dsp);
      for (const Change& ch : c.changes) {
        for (std::uint32_t k = 0; k < ch.count; ++k) {
          sim::dsp_poke(*expect, ch.space, static_cast<std::uint16_t>(ch.from + k), ch.value);
        }
      }
      Result r = run_view(c.input);
      EXPECT_EQ(r.err, "");
      delay_ms(10);
      port_in(HOST_ISR);  // the program has taken the last words by now
      for (DspSpace s : {DspSpace::X, DspSpace::Y, DspSpace::P}) {
        std::uint32_t wrong = 0, first_wrong = 0;
        for (std::uint32_t a = 0; a < 0x10000; ++a) {
          const auto at = static_cast<std::uint16_t>(a);
          // The board's devices (QRAM, flash bank, OPL2, ports, ...) answer
          // there in place of memory.
          if (rb.b().dsp().attached(s, at)) continue;
          if (rb.at(s, a) != sim::dsp_peek(*expect, s, at) && wrong++ == 0) first_wrong = a;
        }
        EXPECT_EQ(wrong, 0u) << "PXY"[static_cast<int>(s)] << ": first at " << std::hex << first_wrong;
      }
    }
  }
}

// The words each request sends, as the host port gives them.
TEST(DspView, RequestsOnThePort) {
  struct Case {
    const char* line;
    const char* command;  // the vector byte written to 0x341
    const char* words;    // the data bytes written to 0x345-0x347
  };
  const Case cases[] = {
      {"i p:100", "92", "02 01 00 00 00 01 "},
      {"d y:10 20", "92", "01 00 10 00 00 20 "},
      {"o x:5 abcdef", "93", "00 00 05 00 00 01 ab cd ef "},
      {"f y:10 0 20", "94", "01 00 10 00 00 20 00 00 00 "},
      {"f x:0 1 ffff", "94", "00 00 00 ff ff ff 00 00 01 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RomBoard rb(kKeltestHostPort);
    Result r = run_view(std::string(c.line) + "\n");
    std::string command, words;
    for (std::size_t at = 0; (at = r.trace.find("out 0x34", at)) != std::string::npos; at += 8) {
      const std::string port = r.trace.substr(at + 4, 5), value = r.trace.substr(at + 12, 2);
      (port == "0x341" ? command : words) += value + (port == "0x341" ? "" : " ");
    }
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(words, c.words);
  }
}

// A DSP that does not answer: the host port's message, once per command,
// no listing, and the console goes on to the end of its input.
TEST(DspView, ASilentDspGivesTheTimeOutMessage) {
  for (const VariantCase& v : kVariants) {
    SCOPED_TRACE(v.name);
    sim::ScopedTestBoard tb;
    test::set_options(tb, {"dsp_fault=silent", "bus_ns=1000000"});
    port_out(DSP_BOOTSRC, 1);
    port_out(DSP_RUN, 1);
    delay_ms(300);
    HostPort = v.variant;
    const std::uint64_t t0 = tb.board().now_ns();
    Result r = run_view("d x:0 ffff\ni x:0\nf x:0 1 100\n");
    const std::uint64_t waited_s = (tb.board().now_ns() - t0) / 1'000'000'000;
    EXPECT_EQ(r.out, ">>>>");
    EXPECT_EQ(r.err,
              "DSP host port: host command sent not taken after 30 s\n"
              "DSP host port: host command pending before not taken after 30 s\n"
              "DSP host port: host command pending before not taken after 30 s\n");
    EXPECT_LE(waited_s, 91u);
    HostPort.reset();
  }
}

// A program that stops answering in the middle of a listing, or enters
// debug mode there: one message (one bell), no listing, and the console
// goes on.
TEST(DspView, AProgramThatStopsInAListing) {
  struct Case {
    const char* fault;
    HostPortVariant variant;
    const char* input;
    std::function<std::string(sim::SimBoard&)> out;
    const char* err;
  };
  // "i x:0" takes one word after the hello word, then 8 words of the
  // block come and the 9th never does: one message, not one per word.
  const char* const kListing = "i x:0\nd x:0 10\ni y:1\n";
  auto first = [](sim::SimBoard& b) { return ">" + word_line(b, DspSpace::X, 0) + ">"; };
  const Case cases[] = {
      {"dspprog_fault=captest:stall:10", kKeltestHostPort, kListing, [&](auto& b) { return first(b) + ">>"; },
       "DSP host port: no word from the DSP after 30 s\n"
       "DSP host port: host command sent not taken after 30 s\n"},
      {"dspprog_fault=captest:stall:10", kKelflashHostPort, kListing, [&](auto& b) { return first(b) + ">>"; },
       "DSP host port: no word from the DSP after 30 s\n"
       "DSP host port: host command sent not taken after 30 s\n"},
      {"dspprog_fault=captest:debug:10", kKeltestHostPort, kListing, [&](auto& b) { return first(b) + "\a\n>>"; },
       "DSP host port: host command sent not taken after 30 s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    sim::ScopedTestBoard tb;
    test::ScopedEnv boardfiles{"KEL2_DRIVE_C", std::string(KEL2_BINARY_DIR) + "/boardfiles"};
    test::set_options(tb, {c.fault, "bus_ns=1000000"});
    HostPort = c.variant;
    {
      test::CapturedConsole con;
      ASSERT_EQ(bootDSP("c:\\kel2\\lod\\captest.lod", BootForm::keltest), 0);
      ASSERT_EQ(dspread(), 0x425553u);  // "BUS"
    }
    fill_pattern(tb.board());
    Result r = run_view(c.input);
    EXPECT_EQ(r.out, c.out(tb.board()));
    EXPECT_EQ(r.err, c.err);
    HostPort.reset();
  }
}

// Holds the DSP in reset once the PC has sent the n-th word of the
// session: the request under way then waits for an answer that never comes.
class ResetAfterWords : public test::PlatformRef {
 public:
  ResetAfterWords(Platform& p, int n) : PlatformRef(p), left_(n) {}
  void outb(std::uint16_t port, std::uint8_t v) override {
    PlatformRef::outb(port, v);
    if (port == HOST_TXL && --left_ == 0) PlatformRef::outb(DSP_RUN, 0);
  }

 private:
  int left_;
};

// The DSP taken away after a request's count: no word, no line, the
// host port's message; the console goes on to its end.
TEST(DspView, TheWordOfAReadNeverComes) {
  struct Case {
    const char* input;
    int words;  // sent before the reset
    bool first_listed;
  };
  const Case cases[] = {{"i x:0\n", 2, false}, {"i x:0\nd x:0 2\n", 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RomBoard rb(kKelflashHostPort);
    test::set_options(rb.tb, {"bus_ns=1000000"});
    std::unique_ptr<Platform> inner = platform_install(nullptr);
    platform_install(std::make_unique<ResetAfterWords>(*inner, c.words));
    Result r = run_view(c.input);
    platform_install(std::move(inner));
    EXPECT_EQ(r.out, ">" + (c.first_listed ? word_line(rb.b(), DspSpace::X, 0) + ">" : std::string()) + ">");
    EXPECT_EQ(r.err, "DSP host port: no word from the DSP after 30 s\n");
  }
}

// A word waiting before a request is no answer: the monitor's hello, left
// unread when the DSP was restarted from flash, would otherwise be listed
// as the word asked for.  It is dropped and said, in both variants.
TEST(DspView, AWordNoRequestAskedForIsDroppedAndSaid) {
  for (const VariantCase& v : kVariants) {
    SCOPED_TRACE(v.name);
    sim::ScopedTestBoard tb;
    port_out(DSP_BOOTSRC, 1);
    port_out(DSP_RUN, 1);
    delay_ms(300);  // the monitor is up, its hello waits
    HostPort = v.variant;
    fill_pattern(tb.board());
    Result r = run_view("i x:100\nd y:20 2\n");
    EXPECT_EQ(r.out, ">" + word_line(tb.board(), DspSpace::X, 0x100) + ">" +
                         dump_text(tb.board(), DspSpace::Y, 0x20, 2) + ">");
    EXPECT_EQ(
        r.err,
        "DSP sent 1 word no request asked for (the last 056002), dropped: its program is out of step with the "
        "console\n");
    HostPort.reset();
  }
}

// Shows a word waiting at every look at the host status: the DSP that never
// stops sending.
class AlwaysAWord : public test::PlatformRef {
 public:
  using PlatformRef::PlatformRef;
  std::uint8_t inb(std::uint16_t port) override {
    const std::uint8_t v = PlatformRef::inb(port);
    return port == HOST_ISR ? static_cast<std::uint8_t>(v | 0x01) : v;
  }
};

// A DSP that keeps sending holds the console for 64 words a command, not
// for ever.
TEST(DspView, StrayWordsAreDroppedSixtyFourAtMost) {
  RomBoard rb(kKelflashHostPort);
  std::unique_ptr<Platform> inner = platform_install(nullptr);
  platform_install(std::make_unique<AlwaysAWord>(*inner));
  Result r = run_view("o x:10 5\n");
  platform_install(std::move(inner));
  EXPECT_EQ(r.err.substr(0, r.err.find('(')), "DSP sent at least 64 words no request asked for ");
  std::size_t reads = 0;
  for (std::size_t at = 0; (at = r.trace.find("in 0x347", at)) != std::string::npos; ++at) ++reads;
  EXPECT_EQ(reads, 64u);  // the low byte of each dropped word; the write request reads none
}

}  // namespace
}  // namespace kel2
