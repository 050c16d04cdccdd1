// The transputer network behind the card: the root T425 (node 0) and up to
// eight further transputers (nodes 1-8) wired link to link.
//
// The real parts: a T425 is a 32-bit processor with 4 KB of on-chip RAM at
// 0x80000000 (the most negative address) and external memory above it; a T2
// is its 16-bit sibling (64 KB address space, most negative address 0x8000,
// 16-bit link words).  Each has four links.  Reset and analyse are lines
// shared by a whole network: reset stops every processor, keeps memory and
// leaves it waiting; with analyse held high during the reset pulse the
// processor first stores its registers in reserved memory.  A node that
// boots from link then waits for a control byte on any link: 0 starts a poke
// (an address word and a value word follow, least significant byte first),
// 1 a peek (an address word follows; the word stored there goes back on
// that link), 2 or more is the length of a boot program that follows, is
// stored at MemStart (0x80000070; 0x8048 on a T2) and then runs.  A node
// that boots from ROM starts its ROM monitor at each reset.
//
// Modelled: node 0 is the card's T425 with `t_ext_kb` KB of external RAM,
// its link `t_hostlink` goes to the card's C012; nodes 1-8 are set with
// `tnet_node_N=t425:KB|t2|absent` and `tnet_boot_N=link|rom`, wired with
// `tnet_wire=A.L-B.M,...`; a second adapter (sim/models/second_adapter.h)
// may sit on one further link.  A byte sent on a link arrives
// `link_byte_ns` later and waits in the receiver's link (64 bytes deep)
// until the receiver's program takes it.  Programs are run by behaviour,
// recognised by their content when they start (sim/programs/tprograms.h):
// the error-setting and error-clearing loops of LURK, its resident boot
// program, its iskip loader, the stages of the public boot files and the
// toolset's network loader; on a T2, the start of its ROM monitor.  The ROM
// monitor takes messages 0-5 (words of its node's memory; 4 and 5 its
// auxiliary device, 256 words), answers the identification peek of the
// all-ones address with kMonitorId, and passes route bytes on (0x10|L: the
// next byte goes to link L; 0x20|L: the same, and one byte from L comes
// back).  A pass-on still waiting for its byte when the PC starts polling
// for a reply is dropped.  Anything else runs as unknown code: it takes no
// more link bytes and answers nothing.
//
// Decisions: reset does not clear the error flag (so LURK's SE, which resets
// after setting it, leaves it for TE to see); power-on, testerr (CE's
// program) and the resident boot program clear it.  Analyse stores Wdesc,
// Iptr, Areg, Breg, Creg, status (bit 0: error flag) and Ereg at word
// offsets 11-17 above the most negative address: Iptr is where the node's
// program loops (MemStart before any boot), Wdesc a workspace just above
// the booted code with the low-priority bit set, the others 0.  Reads of
// unfitted memory give 0, writes there are lost.
//
// Faults: transputer=absent (node 0 takes nothing), mute (takes every byte,
// answers nothing), wrong-data (each peek answers bit 8 inverted);
// tnet_cut=A.L (that link carries nothing); t_stuck=ADDR:VALUE (a byte of
// node 0 that always reads VALUE).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr int kTnetNodes = 9;
inline constexpr int kTnetLinks = 4;
inline constexpr int kTnetQueue = 64;
inline constexpr std::uint32_t kT425OnChip = 4096;
inline constexpr std::uint32_t kT425MaxExtKb = 4096;
inline constexpr std::uint32_t kNodeMaxExtKb = 1020;  // nodes 1-8: up to 1 MB in all
inline constexpr std::uint32_t kNodeMem = kT425OnChip + kNodeMaxExtKb * 1024;
inline constexpr std::uint32_t kT425MemStart = 0x80000070u;
inline constexpr std::uint32_t kT2MemStart = 0x8048u;
inline constexpr std::uint32_t kBootRecord = 256;
inline constexpr std::uint32_t kMonitorId = 0x4B4Cu;  // what the ROM monitor answers to a peek of all ones
inline constexpr std::uint32_t kAuxWords = 256;

enum class NodeKind : std::uint32_t { absent = 0, t425 = 1, t2 = 2 };

enum class T425Mode : std::uint32_t { present = 0, absent = 1, wrong_data = 2, mute = 3 };
inline constexpr auto kT425ModeNames = std::to_array<NamedValue<T425Mode>>({
    {T425Mode::present, "present", "present"},
    {T425Mode::absent, "absent", "absent"},
    {T425Mode::wrong_data, "wrong-data", "answers wrong data"},
    {T425Mode::mute, "mute", "mute (takes bytes, never answers)"},
});

enum class NodeBoot : std::uint32_t { link = 0, rom = 1 };
inline constexpr auto kNodeBootNames = std::to_array<NamedValue<NodeBoot>>({
    {NodeBoot::link, "link", "link"},
    {NodeBoot::rom, "rom", "rom"},
});

// Bytes waiting in one link of a node, with the time each arrives.
struct LinkInQueue {
  std::uint32_t first, count;
  std::array<std::uint8_t, kTnetQueue> byte;
  std::array<std::uint64_t, kTnetQueue> at;
};

struct NodeLive {
  std::uint32_t in_reset, analyse, error;
  std::uint32_t phase;     // Phase in transputer.cpp
  std::uint32_t program;   // the recognised program that runs (TProgram)
  std::int32_t boot_link;  // link of the boot (or of the monitor's commands); -1 none yet
  std::uint32_t got, addr, value, boot_len, ctl;
  std::int32_t fwd_link;                      // monitor: the next command byte goes to this link
  std::array<std::uint8_t, kTnetLinks> back;  // monitor: bytes to bring back from each link
  std::int32_t relay_link;                    // iskip loader: the link bytes are passed to and from
  std::uint32_t block_left;                   // boot-file loaders: bytes of the current block still to come
  std::uint64_t error_changed_ns;
  std::uint64_t pokes, peeks, boots, bytes_taken, bytes_lost;
  std::array<std::uint8_t, kBootRecord> boot_head;  // first bytes of the last boot program
  std::array<LinkInQueue, kTnetLinks> in;
  std::array<std::uint32_t, kAuxWords> aux;
};

struct TransputerState {
  struct {
    T425Mode mode;           // node 0
    std::uint32_t ext_kb;    // node 0's external memory, in KB
    std::uint32_t step_ns;   // time to act on a complete link message
    std::uint32_t hostlink;  // node 0's link to the card's C012
    std::uint32_t stuck_on, stuck_addr, stuck_value;
    std::array<NodeKind, kTnetNodes> kind;                              // node 0 always t425
    std::array<std::uint32_t, kTnetNodes> kb;                           // external KB of nodes 1-8
    std::array<NodeBoot, kTnetNodes> boot;                              // rom: starts its ROM monitor at reset
    std::array<std::array<std::int32_t, kTnetLinks>, kTnetNodes> peer;  // node*4+link, -1 unwired
    std::int32_t cut;                                                   // node*4+link of a cut link, -1 none
    std::uint32_t a2_base;                                              // second adapter's I/O base, 0 off
    std::int32_t a2_at;  // node*4+link the second adapter is plugged into
  } opt;
  struct {
    std::array<NodeLive, kTnetNodes> node;
    std::array<std::uint8_t, kT425OnChip> onchip;                        // node 0
    std::array<std::uint8_t, kT425MaxExtKb * 1024> ext;                  // node 0
    std::array<std::array<std::uint8_t, kNodeMem>, kTnetNodes - 1> mem;  // nodes 1-8
  } live;
};

class LinkAdapter;

class Transputer final : public ChipModel {
 public:
  explicit Transputer(SimBoard& board);
  const char* name() const override { return "t425"; }
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;

  // Wiring: the card's adapter on node 0's host link, the second adapter
  // wherever `adapter2_node` puts it.
  void connect(LinkAdapter& adapter) { link_ = &adapter; }
  void connect_second(LinkAdapter& adapter) { link2_ = &adapter; }
  // The registers an analysed node stores: a board-side program that knows
  // them (a halted kernel) replaces the ones the model works out.
  using AnalyseRegs = std::function<void(int node, std::array<std::uint32_t, 7>& regs)>;
  void on_analyse(AnalyseRegs f) { analyse_regs_ = std::move(f); }
  // The reset and analyse lines of the network that `node` belongs to.
  void set_reset(int level, int node = 0);
  void set_analyse(int level, int node = 0);
  // A byte from an adapter into `node`'s link; false when nothing takes it.
  bool link_in(std::uint8_t byte, std::uint64_t at_ns) { return host_in(0, byte, at_ns); }
  bool host_in(int adapter, std::uint8_t byte, std::uint64_t at_ns);
  // The PC polls an adapter for input: route pass-ons still waiting for
  // their byte are dropped.
  void host_polls();

  // Memory as a node's processor sees it (little-endian words).
  std::uint8_t mem_byte(std::uint32_t addr, int node = 0) const;
  void set_mem_byte(std::uint32_t addr, std::uint8_t v, int node = 0);
  std::uint32_t mem_word(std::uint32_t addr, int node = 0) const;
  void set_mem_word(std::uint32_t addr, std::uint32_t v, int node = 0);
  bool node_present(int node) const;
  bool is_t2(int node) const;
  // The node's error flag, as its error line shows it.
  bool error_flag(int node) const;

 private:
  friend struct NodeRunner;
  LinkAdapter* link_ = nullptr;
  LinkAdapter* link2_ = nullptr;
  AnalyseRegs analyse_regs_;
};

}  // namespace kel2::sim
