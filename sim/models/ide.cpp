/*
 * Simulates a drive on the IDE ports that carries out one command, IDENTIFY DEVICE on an ATA disk,
 * and aborts the others. command() enters the busy phase with a deadline on the board clock. No
 * timer runs: port accesses to a fitted drive call settle() first, and that ends the busy phase
 * once the deadline has passed. In the data phase next_word() hands out the identification until
 * it is used up. The choices made through add_options are kept apart from the live registers, so
 * power_on() clears only the latter.
 */
#include "sim/models/ide.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "board/regs.h"
#include "sim/board_state.h"
#include "sim/options.h"
#include "sim/sim_board.h"

namespace kel2::sim {

namespace {

constexpr std::uint16_t kIdeError = IDE_FIRST + 1, kIdeCount = IDE_FIRST + 2, kIdeSector = IDE_FIRST + 3,
                        kIdeCylLo = IDE_FIRST + 4, kIdeCylHi = IDE_FIRST + 5, kIdeDriveHead = IDE_FIRST + 6,
                        kIdeStatus = IDE_LAST;
constexpr std::uint8_t kSrst = 0x04;    // device control: software reset
constexpr std::uint8_t kDrive1 = 0x10;  // drive/head: drive 1 selected
constexpr std::uint8_t kAtaReady = kIdeDrdy | kIdeDsc;

// The built-in drive's identification, word by word.
struct DefaultDrive {
  std::array<std::uint16_t, kIdeWords> w{};
  // Fills the whole field: a shorter string is padded with spaces, a longer one is cut. "1.07" in
  // four words gives 0x312E, 0x3037, 0x2020, 0x2020. The high byte must come first, because it
  // assigns the word and the low byte is then ORed in.
  void text(unsigned first, unsigned words, const char* s) {
    std::size_t n = std::strlen(s);
    for (unsigned i = 0; i < 2 * words; ++i) {
      auto c = static_cast<std::uint8_t>(i < n ? s[i] : ' ');
      // The first character of each pair goes in the high byte.
      if (i % 2 == 0) w[first + i / 2] = static_cast<std::uint16_t>(c << 8);
      else w[first + i / 2] |= c;
    }
  }
};

}  // namespace

Ide::Ide(SimBoard& board) : ChipModel(board) {}

IdeState& Ide::st() { return board_.state().ide; }
const IdeState& Ide::st() const { return board_.state().ide; }

std::vector<PortRange> Ide::ports() const {
  return {{.first = IDE_DATA, .last = IDE_DATA, .read = true, .write = true, .word = true},
          {.first = kIdeError, .last = kIdeStatus, .read = true, .write = true},
          {.first = IDE_ALTSTATUS, .last = IDE_ALTSTATUS, .read = true, .write = true}};
}

std::array<std::uint8_t, 2 * kIdeWords> Ide::default_identify() {
  // A plausible small disk of the time: 1010 cylinders, 12 heads, 55 sectors.
  DefaultDrive d;
  d.w[0] = 0x0C5A;  // fixed, hard sectored, not removable
  d.w[1] = 1010;
  d.w[3] = 12;
  d.w[4] = 31680;  // unformatted bytes per track
  d.w[5] = 576;    // unformatted bytes per sector
  d.w[6] = 55;
  d.text(10, 10, "KS3401A00017");
  d.w[20] = 3;    // dual-ported buffer with read cache
  d.w[21] = 128;  // 64 KB in 512-byte units
  d.w[22] = 4;    // ECC bytes on long commands
  d.text(23, 4, "1.07");
  d.text(27, 20, "KEL2SIM KS-340A");
  d.w[47] = 0x8010;  // up to 16 sectors per READ MULTIPLE
  d.w[49] = 0x0200;  // LBA supported
  d.w[51] = 0x0200;  // PIO mode 2 timing
  d.w[53] = 0x0001;  // words 54-58 valid
  d.w[54] = 1010;
  d.w[55] = 12;
  d.w[56] = 55;
  // 666600 sectors, or 0xA2BE8: the low words get 0x2BE8 and the high words 0x000A. It must agree
  // with the geometry words above, which repeat the same three factors.
  const std::uint32_t sectors = 1010u * 12u * 55u;
  d.w[57] = d.w[60] = static_cast<std::uint16_t>(sectors);
  d.w[58] = d.w[61] = static_cast<std::uint16_t>(sectors >> 16);
  std::array<std::uint8_t, 2 * kIdeWords> bytes{};
  for (unsigned i = 0; i < kIdeWords; ++i) {
    // Low byte first, the order identify_word puts together again: 1010 is 0x03F2 and is stored as
    // F2 03.
    bytes[2 * i] = static_cast<std::uint8_t>(d.w[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(d.w[i] >> 8);
  }
  return bytes;
}

std::uint16_t Ide::identify_word(const IdeState& s, std::uint32_t i) {
  if (i >= kIdeWords) return 0xFFFF;
  // A replaced word wins over the image at the time of reading, so ide_words and ide_identify can
  // be set in either order.
  if (s.opt.patched[i]) return s.opt.patch[i];
  return static_cast<std::uint16_t>(s.opt.identify[2 * i] | (s.opt.identify[2 * i + 1] << 8));
}

void Ide::settle() {
  auto& s = st();
  auto& l = s.live;
  // Does nothing outside the busy phase, so it can be called at every access. A deadline equal to
  // the present time counts as reached.
  if (l.phase != IdePhase::busy || board_.now_ns() < l.ready_ns) return;
  // The data phase needs no stored status, since status_now() derives DRQ from the phase;
  // next_word() stores one when the last word has gone.
  if (l.command == kIdeIdentify && s.opt.drive == IdeDrive::ata) {
    l.phase = IdePhase::data;
    l.word = 0;
    return;
  }
  // Aborted: an ATAPI device refusing IDENTIFY DEVICE also shows its signature.
  l.phase = IdePhase::idle;
  // Makes the error register read ABRT until the next command or a reset clears it.
  l.aborted = 1;
  l.status = kAtaReady | kIdeErr;
  if (s.opt.drive == IdeDrive::atapi) {
    l.count = l.sector = 1;
    l.cyl_lo = 0x14;
    l.cyl_hi = 0xEB;
  }
}

std::uint8_t Ide::status_now() const {
  const auto& l = st().live;
  switch (l.phase) {
    case IdePhase::busy:
    case IdePhase::reset: return kIdeBsy;
    case IdePhase::data: return kAtaReady | kIdeDrq;
    case IdePhase::idle: break;
  }
  // In the idle phase, selecting drive 1 reads 0x00, because only drive 0 exists; the stored
  // status is kept for when drive 0 is selected again.
  return (l.drive_head & kDrive1) ? 0x00 : l.status;
}

std::uint8_t Ide::error_now() const {
  const auto& s = st();
  // An abort hides the configured diagnostic code without changing it.
  return s.live.aborted ? kIdeAbrt : static_cast<std::uint8_t>(s.opt.error);
}

std::uint16_t Ide::next_word() {
  auto& s = st();
  auto& l = s.live;
  // Outside the data phase the word counter does not move, so stray reads neither use up data nor
  // count as words sent.
  if (l.phase != IdePhase::data || (l.drive_head & kDrive1)) return 0xFFFF;  // nothing drives the bus
  std::uint16_t w = identify_word(s, l.word++);
  ++l.words_sent;
  // The read that takes the last word also ends the transfer: DRQ is gone at the next status read
  // and further data reads give 0xFFFF.
  if (l.word >= kIdeWords) {
    l.phase = IdePhase::idle;
    l.status = kAtaReady;
  }
  return w;
}

std::uint8_t Ide::read(std::uint16_t port) {
  auto& s = st();
  if (s.opt.fitted == Fitted::absent) return 0xFF;
  // Must come before the status is worked out; a program polling the status port sees busy end
  // only because its own read settles the command.
  settle();
  auto& l = s.live;
  std::uint8_t status = status_now();
  // Each byte read of the data port takes a whole word and drops its high half. It comes before
  // the busy test because next_word() itself answers 0xFFFF when there is no data.
  if (port == IDE_DATA) return static_cast<std::uint8_t>(next_word());
  // While the drive is busy, the other registers read as the status byte too, so their contents
  // cannot be seen until it is ready.
  if (port == kIdeStatus || port == IDE_ALTSTATUS || (status & kIdeBsy)) return status;
  switch (port) {
    case kIdeError: return error_now();
    case kIdeCount: return l.count;
    case kIdeSector: return l.sector;
    case kIdeCylLo: return l.cyl_lo;
    case kIdeCylHi: return l.cyl_hi;
    case kIdeDriveHead: return l.drive_head;
    default: return 0xFF;
  }
}

std::uint16_t Ide::readw(std::uint16_t port) {
  if (st().opt.fitted == Fitted::absent) return 0xFFFF;
  settle();
  (void)port;  // only the data register is declared 16-bit
  return next_word();
}

void Ide::writew(std::uint16_t port, std::uint16_t value) {
  (void)port;
  (void)value;  // no command here takes data from the PC
}

void Ide::reset_drive() {
  auto& s = st();
  auto& l = s.live;
  // Leaves the control byte, the counters and the features register as they are; power_on() clears
  // those itself beforehand.
  l.phase = IdePhase::idle;
  l.aborted = 0;
  l.status = s.opt.drive == IdeDrive::ata ? kAtaReady : 0x00;  // a packet device clears DRDY
  // Count and sector 1 with cylinders 14 eb are the packet device's signature; a disk shows the
  // same ones with zero cylinders, which lets a program tell them apart without a command.
  l.count = l.sector = 1;
  l.cyl_lo = s.opt.drive == IdeDrive::atapi ? 0x14 : 0x00;
  l.cyl_hi = s.opt.drive == IdeDrive::atapi ? 0xEB : 0x00;
  l.drive_head = 0;
  l.word = 0;
}

void Ide::command(std::uint8_t cmd) {
  auto& s = st();
  auto& l = s.live;
  // Such a command is neither counted nor remembered, and the drive does not go busy.
  if (l.drive_head & kDrive1) return;  // no drive 1 takes it
  ++l.commands;
  l.command = cmd;
  l.aborted = 0;
  l.phase = IdePhase::busy;
  // The product needs 64 bits: 600000 ms is 600000000000 ns. The default 10 ms sets the deadline
  // 10000000 ns ahead. A later change of the option does not move a deadline already set.
  l.ready_ns =
      s.opt.busy_ms == kIdeBusyNever ? UINT64_MAX : board_.now_ns() + std::uint64_t{s.opt.busy_ms} * 1000000u;
  // With a busy time of 0 the deadline is the present moment, so the command ends within this
  // call.
  settle();
}

void Ide::write(std::uint16_t port, std::uint8_t value) {
  auto& s = st();
  if (s.opt.fitted == Fitted::absent) return;
  // Ends a command whose time has passed; without this the busy test below would drop a write the
  // drive is ready for.
  settle();
  auto& l = s.live;
  if (port == IDE_ALTSTATUS) {
    // The reset has two steps: writing 0x04 holds the drive busy, and the following write with
    // that bit clear, such as 0x00, resets it. This branch stands before the busy test, so it also
    // frees a drive set to stay busy for ever.
    bool was_reset = l.control & kSrst;
    l.control = value;
    if (value & kSrst) l.phase = IdePhase::reset;
    else if (was_reset) reset_drive();
    return;
  }
  if (status_now() & kIdeBsy) return;  // the task file takes nothing while busy
  switch (port) {
    case kIdeError: l.features = value; break;
    case kIdeCount: l.count = value; break;
    case kIdeSector: l.sector = value; break;
    case kIdeCylLo: l.cyl_lo = value; break;
    case kIdeCylHi: l.cyl_hi = value; break;
    case kIdeDriveHead: l.drive_head = value; break;
    // The status port is the command register when written, so this write starts a command using
    // the registers set before it.
    case kIdeStatus: command(value); break;
    default: break;  // data from the PC: no command here takes any
  }
}

void Ide::power_on() {
  st().live = {};
  // Must follow the clearing: it sets the ready status and the signature, which are not all zero.
  reset_drive();
}

namespace {

// ide_words: "none" or N:HEX[,N:HEX...], N the word number (0..255).
bool parse_words(std::string_view v, IdeState& s, std::string& err) {
  // Collected in local arrays and stored only at the end, so an error in a later item leaves the
  // former setting untouched.
  std::array<std::uint8_t, kIdeWords> patched{};
  std::array<std::uint16_t, kIdeWords> patch{};
  if (v != "none") {
    while (true) {
      std::size_t comma = v.find(',');
      std::string_view one = v.substr(0, comma);
      std::size_t colon = one.find(':');
      std::uint32_t n = 0, w = 0;
      // The colon is tested first and the number's range before it is used as an index. An empty
      // item, as after a trailing comma, has no colon and is refused.
      if (colon == std::string_view::npos || !parse_uint(one.substr(0, colon), false, n) ||
          !parse_uint(one.substr(colon + 1), true, w) || n >= kIdeWords || w > 0xFFFF) {
        err = "takes none or N:HEX[,N:HEX...], N a word number 0..255, HEX a word 0..ffff";
        return false;
      }
      patched[n] = 1;
      patch[n] = static_cast<std::uint16_t>(w);
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  // The new list replaces the old one as a whole: words not named in it go back to the image, and
  // "none" clears them all.
  s.opt.patched = patched;
  s.opt.patch = patch;
  return true;
}

}  // namespace

void Ide::add_options(OptionTable& t) {
  t.add_enum(
      "ide", "The IDE drive and interface. absent: every IDE port (0x170-0x177, 0x376) reads 0xFF.",
      [](auto& s) -> auto& { return s.ide.opt.fitted; }, kFittedNames, Fitted::present);
  t.add_enum(
      "ide_drive",
      "What sits on the IDE channel. ata: a disk; atapi: a packet device, which aborts IDENTIFY DEVICE "
      "(status ERR, error ABRT, DRQ clear) and shows the signature 14 eb in 0x174/0x175.",
      [](auto& s) -> auto& { return s.ide.opt.drive; }, kIdeDriveNames, IdeDrive::ata);
  t.add_uint(
      "ide_error",
      "What the IDE error register (0x171) reads unless a command was aborted: the diagnostic code, 01 no error.",
      [](auto& s) -> auto& { return s.ide.opt.error; }, 0, 0xFF, 1, true);

  OptionDef busy;
  busy.key = "ide_busy_ms";
  busy.values = "N|never";
  busy.help =
      "How long the IDE drive stays busy (status bit 7) after a command is written: N ms (0..600000); never: it "
      "stays "
      "busy until a software reset (0x376 bit 2) or power-on.";
  busy.default_value = "10";
  busy.set = [](BoardState& s, std::string_view v, std::string& err) {
    std::uint32_t n = 0;
    if (v == "never") n = kIdeBusyNever;
    else if (!parse_uint(v, false, n) || n > kIdeBusyMaxMs) {
      err = "takes 0..600000 or never";
      return false;
    }
    s.ide.opt.busy_ms = n;
    return true;
  };
  // Gives text that set accepts again, with the marker value turned back into "never".
  busy.get = [](const BoardState& s) {
    return s.ide.opt.busy_ms == kIdeBusyNever ? std::string("never") : std::to_string(s.ide.opt.busy_ms);
  };
  t.add(std::move(busy));

  OptionDef ident;
  ident.key = "ide_identify";
  ident.values = "default|FILE";
  ident.help =
      "The identification the IDE drive sends for IDENTIFY DEVICE. default: a small disk (model KEL2SIM "
      "KS-340A, 1010 cylinders, 12 heads, 55 sectors); FILE: 512 bytes as a drive sends them (each word low "
      "byte first), read now and kept with the board.";
  ident.default_value = "default";
  // The file is read by load, before kel2sim locks the board; the step only copies.
  ident.load = [](std::string_view v, std::string& err) -> OptionDef::Step {
    // Success returns a step that changes the board later; failure fills err and returns an empty
    // step. All checks on the file are thus done before any state is touched.
    if (v == "default")
      return [](BoardState& s) {
        s.ide.opt.identify = default_identify();
        s.ide.opt.identify_kind = IdeIdentify::builtin;
        s.ide.opt.identify_file = {};
      };
    std::string path(v);
    struct stat sb;
    // Refuses directories, pipes and devices before opening, since opening a pipe could block. A
    // path that stat cannot find falls through to the open below, which reports it.
    if (::stat(path.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) {
      err = path + " is not a regular file";
      return {};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      err = "cannot read the identification file " + path;
      return {};
    }
    // One byte more than wanted tells a longer file from a right one.
    std::vector<char> bytes(2 * kIdeWords + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A correct file is shorter than the request, so the read sets the fail bit even then; that is
    // why bad() and the byte count are tested instead. 512 bytes pass, while a 600-byte file gives
    // 513 and is refused.
    if (in.bad() || in.gcount() != static_cast<std::streamsize>(2 * kIdeWords)) {
      err = path + " is not an identification: it must hold exactly 512 bytes";
      return {};
    }
    // Shared ownership keeps the image alive until the step runs, after this function has
    // returned.
    auto image = std::make_shared<std::array<std::uint8_t, 2 * kIdeWords>>();
    std::memcpy(image->data(), bytes.data(), image->size());
    char full[PATH_MAX];
    // Keeps the absolute path, so that it still names the file from another working directory; if
    // it cannot be resolved, the path is kept as given.
    std::string name = ::realpath(path.c_str(), full) ? full : path;
    // The test is >= because one place must remain for the terminating zero.
    if (name.size() >= kIdeFileChars) {
      err = "the identification file's path is longer than " + std::to_string(kIdeFileChars - 1) + " characters";
      return {};
    }
    return [image, name](BoardState& s) {
      s.ide.opt.identify = *image;
      s.ide.opt.identify_kind = IdeIdentify::file;
      // Zeroed first, as the copy below brings no terminator; a shorter name would otherwise keep
      // the tail of the former one.
      s.ide.opt.identify_file = {};
      std::memcpy(s.ide.opt.identify_file.data(), name.c_str(), name.size());
    };
  };
  // Captures its own copy of load, so load must be assigned before this line, and moving ident
  // away later does no harm. An empty step means load has failed and set err.
  ident.set = [load = ident.load](BoardState& s, std::string_view v, std::string& err) {
    OptionDef::Step step = load(v, err);
    if (step) step(s);
    return static_cast<bool>(step);
  };
  ident.get = [](const BoardState& s) {
    return s.ide.opt.identify_kind == IdeIdentify::builtin ? std::string("default")
                                                           : std::string(s.ide.opt.identify_file.data());
  };
  t.add(std::move(ident));

  OptionDef words;
  words.key = "ide_words";
  words.values = "none|N:HEX[,N:HEX...]";
  words.help =
      "Words of the IDE identification replaced: word N (decimal, 0..255) sends HEX instead of what "
      "ide_identify holds; the last one given for a word counts.";
  words.default_value = "none";
  words.set = [](BoardState& s, std::string_view v, std::string& err) { return parse_words(v, s.ide, err); };
  words.get = [](const BoardState& s) {
    std::string out;
    char one[16];
    // Lists the words in rising order with four hex digits, in a form set accepts: "5:1,2:ff"
    // comes back as "2:00ff,5:0001".
    for (unsigned i = 0; i < kIdeWords; ++i)
      if (s.ide.opt.patched[i]) {
        std::snprintf(one, sizeof one, "%s%u:%04x", out.empty() ? "" : ",", i, s.ide.opt.patch[i]);
        out += one;
      }
    return out.empty() ? std::string("none") : out;
  };
  t.add(std::move(words));
}

void Ide::status(std::string& out) const {
  const auto& s = st();
  if (s.opt.fitted == Fitted::absent) {
    out += "ide: absent\n";
    return;
  }
  const auto& l = s.live;
  // The model name as the drive reports it: words 27-46, first character high.
  std::string model;
  for (std::uint32_t i = 27; i < 47; ++i) {
    // Goes through identify_word, so replaced words show up in the name just as a program would
    // read them.
    std::uint16_t w = identify_word(s, i);
    // Bytes that are not printable ASCII become dots, so an odd identification file cannot put
    // control characters into the report.
    for (int c : {w >> 8, w & 0xFF}) model += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  while (!model.empty() && model.back() == ' ') model.pop_back();
  char busy[32];
  if (s.opt.busy_ms == kIdeBusyNever) std::snprintf(busy, sizeof busy, "never ready");
  else std::snprintf(busy, sizeof busy, "busy %u ms", s.opt.busy_ms);
  char line[400];
  // The names are printed with an explicit length, which does not depend on a terminating zero.
  // Nothing is settled here, as the method is const: a command past its deadline still shows as
  // busy until the next port access.
  std::snprintf(
      line, sizeof line,
      "ide: %.*s \"%s\" (%s), %s per command; %.*s, status %02x, error %02x, cylinder %02x %02x; "
      "control %02x; %llu commands, %llu words sent\n",
      static_cast<int>(status_of(kIdeDriveNames, s.opt.drive).size()),
      status_of(kIdeDriveNames, s.opt.drive).data(), model.c_str(),
      s.opt.identify_kind == IdeIdentify::builtin ? "built-in identification" : s.opt.identify_file.data(), busy,
      static_cast<int>(status_of(kIdePhaseNames, l.phase).size()), status_of(kIdePhaseNames, l.phase).data(),
      status_now(), error_now(), l.cyl_lo, l.cyl_hi, l.control, static_cast<unsigned long long>(l.commands),
      static_cast<unsigned long long>(l.words_sent));
  out += line;
}

}  // namespace kel2::sim
