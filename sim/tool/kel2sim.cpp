// kel2sim: the control tool of the simulated KEL2 board.
//
//   kel2sim set KEY=VALUE...   set board options and injected faults
//   kel2sim show               list every option with its value
//   kel2sim defaults           every option and fault back to its default
//   kel2sim power-on           power the board off and on (options stay)
//   kel2sim status             the state of every chip, readably
//   kel2sim dump P|X|Y ADDR [COUNT]  DSP memory words in hex
//   kel2sim io out|in|outw|inw PORT [VALUE]  one bus cycle made by a program
//                              on the board (traced, taking interrupts)
//   kel2sim tmem NODE ADDR [COUNT]   transputer memory words in hex
//   kel2sim tload NODE ADDR FILE     a file's bytes into transputer memory
//   kel2sim hyl load|symbols|list    halted HYL systems (kel2sim_hyl.h)
//   kel2sim flash factory|erase SEG|load SEG FILE  the board's flash
//   kel2sim bus play FILE      bus cycles from a script (sim/bus_traffic.h)
//   kel2sim bus gen COUNT RATE_HZ [seed=S]  random cycles on the watched ports
//   kel2sim help               this text and every option
//
// The board lives in KEL2_SIM_DIR (default $XDG_STATE_HOME/kel2sim).
#include <sys/stat.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/platform.h"
#include "board/program_help.h"
#include "board/trace.h"
#include "dsp/flashimage.h"
#include "dsp/lodfile.h"
#include "sim/models/dsp_host.h"
#include "sim/models/flash.h"
#include "sim/models/qram.h"
#include "sim/models/transputer.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"
#include "sim/state_store.h"
#include "sim/tool/bus_cmd.h"
#include "sim/tool/kel2sim_hyl.h"

namespace {

using kel2::con_eprintf;
using kel2::con_printf;
using namespace kel2::sim;

const char kUsage[] =
    "usage: kel2sim COMMAND\n"
    "  set KEY=VALUE...   set board options and injected faults (all or none)\n"
    "  show               list every option and fault with its value\n"
    "  defaults           set every option and fault back to its default\n"
    "  power-on           power the board off and on: chips reset, options and faults stay\n"
    "  status             show the state of every chip\n"
    "  dump P|X|Y ADDR [COUNT]  COUNT (decimal, default 8) DSP memory words from ADDR (hex)\n"
    "  io out|outw PORT VALUE, io in|inw PORT  one bus cycle (hex) made by a program on the board\n"
    "  tmem NODE ADDR [COUNT]   COUNT (decimal, default 8) words of transputer NODE (0-8) from ADDR (hex)\n"
    "  tload NODE ADDR FILE     the bytes of FILE into the memory of transputer NODE from ADDR (hex)\n"
    "  hyl load [NODE] SCENARIO [seed=S]  a halted HYL system into transputer NODE (default 0)\n"
    "  hyl symbols FILE [SCENARIO] [seed=S]  the symbol file of a HYL system (default main)\n"
    "  hyl list           the HYL scenarios\n"
    "  flash factory|erase SEG|load SEG FILE  the flash as a new board has it, a segment (0-7)\n"
    "                     erased, or the P words of the load file FILE programmed into it\n"
    "  bus play FILE            the bus cycles of FILE (lines T_US in|out PORT VALUE, hex), each at its time\n"
    "  bus gen COUNT RATE_HZ [seed=S]  COUNT random cycles at RATE_HZ on the ports the capture logic watches\n"
    "  help               this text and every option\n"
    "The board lives in KEL2_SIM_DIR (default $XDG_STATE_HOME/kel2sim).\n";

void print_help() {
  con_printf("%s\nOptions and faults (defaults in brackets):\n", kUsage);
  auto store = StateStore::in_memory(initialise_board_state);
  SimBoard b(*store);
  for (const auto& d : b.options().all()) {
    con_printf("  %s=%s  [%s]\n", d.key.c_str(), d.values.c_str(), d.default_value.c_str());
    // Wrap the help text at about 72 columns, indented.
    std::string line = "      ";
    std::size_t start = 0;
    const std::string& h = d.help;
    while (start < h.size()) {
      std::size_t end = h.find(' ', start);
      if (end == std::string::npos) end = h.size();
      std::string word = h.substr(start, end - start);
      if (line.size() + word.size() > 78 && line.size() > 6) {
        con_printf("%s\n", line.c_str());
        line = "      ";
      }
      line += (line.size() > 6 ? " " : "") + word;
      start = end + 1;
    }
    if (line.size() > 6) con_printf("%s\n", line.c_str());
  }
}

std::unique_ptr<StateStore> open_store() {
  std::string error;
  auto s = StateStore::open(StateStore::default_dir(), initialise_board_state, error);
  if (!s) con_eprintf("kel2sim: %s\n", error.c_str());
  return s;
}

int cmd_set(const std::vector<std::string>& assignments) {
  if (assignments.empty()) {
    con_eprintf("kel2sim: set needs KEY=VALUE (kel2sim help lists the keys)\n");
    return 1;
  }
  auto store = open_store();
  if (!store) return 1;
  SimBoard b(*store);
  // Files the values name are read before the board is locked, so a slow
  // or refused file never holds up other programs.
  OptionTable::Prepared prepared;
  std::string error;
  if (!b.options().prepare(assignments, prepared, error)) {
    con_eprintf("kel2sim: %s\n", error.c_str());
    return 1;
  }
  StoreLock lock(*store);
  // Everything is checked on a copy first, so a bad value changes nothing.
  auto copy = std::make_unique<BoardState>(store->state());
  if (!prepared.apply(*copy, error)) {
    con_eprintf("kel2sim: %s\n", error.c_str());
    return 1;
  }
  store->state() = *copy;
  return 0;
}

// How long power-on waits for the board's lock before it makes a new board.
constexpr unsigned kPowerOnPatienceMs = 500;

int cmd_power_on() {
  std::string dir = StateStore::default_dir();
  std::string error;
  StateStore::Problem problem = StateStore::Problem::none;
  auto store = StateStore::open(dir, initialise_board_state, error, &problem);
  if (!store && problem != StateStore::Problem::layout) {
    con_eprintf("kel2sim: %s\n", error.c_str());
    return 1;
  }
  if (!store) {
    // A state of another layout (or a damaged one) is replaced by a new board.
    store = StateStore::recreate(dir, initialise_board_state, error);
    if (!store) {
      con_eprintf("kel2sim: %s\n", error.c_str());
      return 1;
    }
    con_printf("kel2sim: made a new board in %s\n", dir.c_str());
    return 0;
  }
  SimBoard b(*store);
  StateStore::Holder holder;
  if (!store->try_lock_for(kPowerOnPatienceMs, &holder)) {
    // A wedged lock (its holder stopped or hung) is not waited for: a new
    // board with the same options and faults goes in place of the file.
    auto old = std::make_unique<BoardState>(store->state());
    auto fresh = StateStore::recreate(
        dir,
        [&](StateStore& s) {
          s.state() = *old;
          SimBoard nb(s);
          nb.power_on();
        },
        error);
    if (!fresh) {
      con_eprintf("kel2sim: %s\n", error.c_str());
      return 1;
    }
    con_printf("kel2sim: the board was held by process %d; made a new board in %s\n", static_cast<int>(holder.pid),
               dir.c_str());
    return 0;
  }
  b.power_on();
  store->unlock();
  return 0;
}

// DSP memory as the core addresses it, eight words a line: "P:0200 0af080 ...".
int cmd_dump(const std::vector<std::string>& args) {
  std::uint32_t addr = 0, count = 8;
  const std::string sp = args.empty() ? "" : args[0];
  const char letter = sp.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(sp[0]))) : 0;
  const DspSpace space = letter == 'X' ? DspSpace::X : letter == 'Y' ? DspSpace::Y : DspSpace::P;
  if (args.size() < 2 || args.size() > 3 || (letter != 'P' && letter != 'X' && letter != 'Y') ||
      !parse_uint(args[1], true, addr) || addr > 0xFFFF ||
      (args.size() == 3 && (!parse_uint(args[2], false, count) || count > 0x10000))) {
    con_eprintf("kel2sim: dump takes P, X or Y, an address 0..ffff in hex and a count 0..65536\n");
    return 1;
  }
  auto store = open_store();
  if (!store) return 1;
  SimBoard b(*store);
  StoreLock lock(*store);
  // The running program first acts up to the board's clock, as for status.
  b.dsp().catch_up();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t a = static_cast<std::uint16_t>(addr + i);
    if (i % 8 == 0) con_printf("%s%c:%04x", i ? "\n" : "", letter, a);
    // The shared RAM answers the core at Y:4000-43FF in place of memory,
    // the flash at P:C000-FFFF: its bytes under the window with the bank
    // as set (read without a bus cycle, so a running erase is not disturbed).
    const bool qram = space == DspSpace::Y && a >= kQramDspFirst && a <= kQramDspLast;
    const bool flash = space == DspSpace::P && a >= 0xC000 && b.flash().present();
    unsigned w = static_cast<unsigned>(b.dsp().peek(space, a));
    if (qram) w = b.qram().core_read(space, a).value;
    if (flash) w = b.flash().segment(b.state().flash.live.chip.bank & 7)[a - 0xC000u];
    con_printf(" %06x", w);
  }
  if (count) con_printf("\n");
  return 0;
}

bool parse_hex(const std::string& text, unsigned limit, unsigned& out) {
  std::string t = text;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  if (t.empty() || t.size() > 4) return false;
  unsigned v = 0;
  for (char c : t) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                   : (std::tolower(c) - 'a' + 10));
  }
  if (v > limit) return false;
  out = v;
  return true;
}

// One bus cycle as a program on the board makes it: through the platform,
// so KEL2_TRACE records it and a pending interrupt is taken after it.
int cmd_io(const std::vector<std::string>& args) {
  const char* usage = "usage: kel2sim io out|outw PORT VALUE, or io in|inw PORT (hex)\n";
  if (args.empty()) {
    con_eprintf("%s", usage);
    return 1;
  }
  const std::string& op = args[0];
  bool write = op == "out" || op == "outw", word = op == "outw" || op == "inw";
  unsigned port = 0, value = 0;
  if ((op != "out" && op != "outw" && op != "in" && op != "inw") || args.size() != (write ? 3u : 2u) ||
      !parse_hex(args[1], 0xFFFF, port) || (write && !parse_hex(args[2], word ? 0xFFFF : 0xFF, value))) {
    con_eprintf("%s", usage);
    return 1;
  }
  std::unique_ptr<kel2::Platform> p = make_sim_platform();
  if (auto path = kel2::env_lookup("KEL2_TRACE")) {
    std::string error;
    std::FILE* f = kel2::open_trace_file(*path, error);
    if (!f) {
      con_eprintf("KEL2_TRACE: cannot open %s: %s\n", path->c_str(), error.c_str());
      return 1;
    }
    p = kel2::make_tracing_platform(std::move(p), f);
  }
  auto previous = kel2::platform_install(std::move(p));
  auto port16 = static_cast<std::uint16_t>(port);
  if (op == "out") kel2::port_out(port16, static_cast<std::uint8_t>(value));
  else if (op == "outw") kel2::port_outw(port16, static_cast<std::uint16_t>(value));
  else if (op == "in") con_printf("%02x\n", kel2::port_in(port16));
  else con_printf("%04x\n", kel2::port_inw(port16));
  kel2::platform().shutdown();
  kel2::platform_install(std::move(previous));
  return 0;
}

// Transputer memory as the node's processor sees it, eight words a line:
// "80000070: 12345678 ..." (four hex digits a word on a T2).
bool parse_node(const std::string& t, int& node) {
  if (t.size() != 1 || t[0] < '0' || t[0] > '8') return false;
  node = t[0] - '0';
  return true;
}

int cmd_tmem(const std::vector<std::string>& args) {
  int node = 0;
  std::uint32_t addr = 0, count = 8;
  if (args.size() < 2 || args.size() > 3 || !parse_node(args[0], node) || !parse_uint(args[1], true, addr) ||
      (args.size() == 3 && (!parse_uint(args[2], false, count) || count > 0x100000))) {
    con_eprintf("kel2sim: tmem takes a node 0-8, an address in hex and a count 0..1048576\n");
    return 1;
  }
  auto store = open_store();
  if (!store) return 1;
  SimBoard b(*store);
  StoreLock lock(*store);
  if (!b.t425().node_present(node)) {
    con_eprintf("kel2sim: there is no transputer node %d\n", node);
    return 1;
  }
  const bool t2 = b.t425().is_t2(node);
  const std::uint32_t step = t2 ? 2 : 4;
  addr &= ~(step - 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t a = addr + i * step;
    if (i % 8 == 0) con_printf(t2 ? "%s%04x:" : "%s%08x:", i ? "\n" : "", t2 ? a & 0xFFFF : a);
    con_printf(t2 ? " %04x" : " %08x", b.t425().mem_word(a, node));
  }
  if (count) con_printf("\n");
  return 0;
}

int cmd_tload(const std::vector<std::string>& args) {
  int node = 0;
  std::uint32_t addr = 0;
  if (args.size() != 3 || !parse_node(args[0], node) || !parse_uint(args[1], true, addr)) {
    con_eprintf("kel2sim: tload takes a node 0-8, an address in hex and a file\n");
    return 1;
  }
  // A named pipe nobody writes would block here for ever.
  struct stat sb;
  if (::stat(args[2].c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) {
    con_eprintf("kel2sim: %s is not a regular file\n", args[2].c_str());
    return 1;
  }
  std::FILE* f = std::fopen(args[2].c_str(), "rb");
  if (!f) {
    con_eprintf("kel2sim: cannot open %s\n", args[2].c_str());
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  for (int c; (c = std::fgetc(f)) != EOF && bytes.size() <= 0x1000000;)
    bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  if (bytes.size() > 0x1000000) {
    con_eprintf("kel2sim: %s is larger than 16 MB\n", args[2].c_str());
    return 1;
  }
  auto store = open_store();
  if (!store) return 1;
  SimBoard b(*store);
  StoreLock lock(*store);
  if (!b.t425().node_present(node)) {
    con_eprintf("kel2sim: there is no transputer node %d\n", node);
    return 1;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i)
    b.t425().set_mem_byte(addr + static_cast<std::uint32_t>(i), bytes[i], node);
  return 0;
}

// The board's flash: "factory" (the monitor in segment 0, the rest erased),
// "erase SEG", "load SEG FILE" (the segment image of FILE's P words, as
// KELFLASH would program it; a file with P words beyond a segment is
// refused).
int cmd_flash(const std::vector<std::string>& args) {
  const char* usage = "kel2sim: flash takes factory, erase SEG or load SEG FILE (SEG 0-7)\n";
  const std::string op = args.empty() ? "" : args[0];
  std::uint32_t seg = 0;
  if (!((op == "factory" && args.size() == 1) || (op == "erase" && args.size() == 2) ||
        (op == "load" && args.size() == 3)) ||
      (op != "factory" && (!parse_uint(args[1], false, seg) || seg >= kFlashSegCount))) {
    con_eprintf("%s", usage);
    return 1;
  }
  kel2::FlashSegmentImage image;
  image.fill(0xFF);
  if (op == "load") {
    const std::string& name = args[2];
    struct stat sb;
    if (::stat(name.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
      con_eprintf("kel2sim: %s is not a regular file\n", name.c_str());
      return 1;
    }
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (!f) {
      con_eprintf("kel2sim: cannot open %s\n", name.c_str());
      return 1;
    }
    auto words = std::make_unique<kel2::DspImage>();
    words->fill(0xFFFFFFFFu);
    // The reader's progress lines are the programs' own; the tool is quiet.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    if (quiet) kel2::con_redirect(kel2::con_out(), quiet);
    kel2::LodScanner sc(f, name);
    kel2::load56_records(sc, *words);
    if (quiet) {
      kel2::con_redirect(nullptr, nullptr);
      std::fclose(quiet);
    }
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
      con_eprintf("kel2sim: cannot read %s\n", name.c_str());
      return 1;
    }
    kel2::PWordSpan span = kel2::p_word_span(*words);
    if (span.count && span.highest >= kel2::kFlashFirstCutWord) {
      con_eprintf("kel2sim: %s: P:%04x does not fit a flash segment\n", name.c_str(),
                  static_cast<unsigned>(span.highest));
      return 1;
    }
    kel2::flash_segment_image(*words, image);
  }
  auto store = open_store();
  if (!store) return 1;
  SimBoard b(*store);
  StoreLock lock(*store);
  if (op == "factory") b.flash().factory();
  else b.flash().segment(seg) = image;
  return 0;
}

}  // namespace

constexpr kel2::HelpOption kCommands[] = {
    {"set KEY=VALUE...", "set board options and injected faults (all or none)"},
    {"show", "list every option and fault with its value"},
    {"defaults", "set every option and fault back to its default"},
    {"power-on", "power the board off and on: chips reset, options and faults stay"},
    {"status", "show the state of every chip"},
    {"dump P|X|Y ADDR [COUNT]", "COUNT (decimal, default 8) DSP memory words from ADDR (hex)"},
    {"io out|outw PORT VALUE, io in|inw PORT",
     "one bus cycle (hex numbers) made by a program on the board: traced with KEL2_TRACE, taking "
     "interrupts like any program; in and inw print the value read"},
    {"tmem NODE ADDR [COUNT]", "COUNT (decimal, default 8) words of transputer NODE (0-8) from ADDR (hex)"},
    {"tload NODE ADDR FILE", "the bytes of FILE into the memory of transputer NODE from ADDR (hex)"},
    {"hyl load [NODE] SCENARIO [seed=S]",
     "writes a halted HYL system into the memory of transputer NODE (0-8, default 0) and the registers "
     "the next analyse stores; refused when the node's memory cannot hold it"},
    {"hyl symbols FILE [SCENARIO] [seed=S]", "writes the symbol file of a HYL system (default main)"},
    {"hyl list", "names and describes the HYL scenarios"},
    {"flash factory|erase SEG|load SEG FILE",
     "the board's flash: as a new board has it (the monitor in segment 0, the rest erased), segment SEG "
     "(0-7) erased, or the P words of load file FILE programmed into it as KELFLASH would"},
    {"bus play FILE",
     "the bus cycles of FILE, lines T_US in|out PORT VALUE (time in us from the start, port and value in hex; "
     "for in, VALUE is what a device off the card answers), each made at its time as a program's cycle"},
    {"bus gen COUNT RATE_HZ [seed=S]",
     "COUNT random cycles at RATE_HZ on the ports the capture logic watches, the same for the same seed"},
    {"help", "the usage text and every option and fault with its values and meaning"},
};

const kel2::ProgramHelp kHelp{
    .name = "kel2sim",
    .usage = "usage: kel2sim COMMAND",
    .summary =
        "Controls the simulated KEL2 board that the programs use by default: its options and "
        "injected faults, its power, the state of each chip, the DSP's and the transputers' memories. The board "
        "keeps its state between program runs, as the card does.",
    .options_title = "Commands:",
    .options = kCommands,
    .reaches = kel2::kSimOnly,
};

static int kel2sim_main(int argc, char** argv) {
  if (kel2::answer_help_or_version(kHelp, argc, argv, stdout)) return 0;
  if (argc < 2) {
    con_eprintf("%s", kUsage);
    return 1;
  }
  std::string cmd = argv[1];
  std::vector<std::string> rest(argv + 2, argv + argc);
  if (cmd == "help" || cmd == "-h" || cmd == "--help") {  // --help with more after it
    print_help();
    return 0;
  }
  if (cmd == "set") return cmd_set(rest);
  if (cmd == "power-on") return cmd_power_on();
  if (cmd == "dump") return cmd_dump(rest);
  if (cmd == "io") return cmd_io(rest);
  if (cmd == "tmem") return cmd_tmem(rest);
  if (cmd == "tload") return cmd_tload(rest);
  if (cmd == "hyl") return kel2::sim::kel2sim_hyl(rest);
  if (cmd == "flash") return cmd_flash(rest);
  if (cmd == "bus") return kel2::sim::cmd_bus(rest);
  if (!rest.empty()) {
    con_eprintf("kel2sim: %s takes no arguments\n", cmd.c_str());
    return 1;
  }
  if (cmd == "show" || cmd == "status" || cmd == "defaults") {
    auto store = open_store();
    if (!store) return 1;
    SimBoard b(*store);
    StoreLock lock(*store);
    if (cmd == "show") con_printf("%s", b.show_options().c_str());
    else if (cmd == "status") con_printf("%s", b.status().c_str());
    else b.set_defaults();
    return 0;
  }
  con_eprintf("kel2sim: unknown command \"%s\"\n%s", cmd.c_str(), kUsage);
  return 1;
}

int main(int argc, char** argv) {
  kel2::set_program_name("kel2sim");
  int code = kel2sim_main(argc, argv);
  kel2::con_flush();
  return code;
}
