// The INMOS C012 link adapter between the PC bus and the root transputer.
//
// The real chip turns PC bytes into link packets and back: a byte written to
// output data (0x151) is sent on the link and output status (0x153) bit 0
// drops until the far end acknowledges it; a byte arriving from the link
// sets input status (0x152) bit 0 until the PC reads input data (0x150).
// Bit 1 of each status register is an interrupt enable that reads back as
// written.  On the KEL2 the adapter is reset together with the transputer
// (port 0x160): the input empties, the output is ready, the enables clear.
//
// Modelled: the registers, a link byte time (link_byte_ns) in each
// direction, the far end chosen by `link`: the root transputer, a loopback
// plug (bytes sent come back; loopback-bad inverts bit 7 of each), or a dead
// link (a byte sent is never acknowledged, so the output stays busy until
// the next reset).  A second instance models the optional second adapter
// (option adapter2): its link goes into the transputer network, its ports sit
// at the configured base and are decoded by the SecondAdapter model.  The input
// side keeps a queue of bytes the far end has sent; each becomes readable a
// byte time after it was sent and after the byte before it was read, which
// is the single-byte buffering and flow control of the real adapter.
// Reading 0x150 with nothing waiting gives the last byte read; 0x151 is not
// readable (0xFF).  The interrupt output (to the FPGA, which may route it to
// IRQ 10) is (output ready and enabled) or (input waiting and enabled).
// Faults: c012=absent makes every adapter port read 0xFF;
// c012_fault=ie_in_stuck or ie_out_stuck: that interrupt-enable bit does not
// take what is written and reads 0; bad_reset_status: the input-full flag
// (0x152 bit 0) is stuck at 1, so the status after a reset is wrong.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/chip_model.h"
#include "sim/named_values.h"

namespace kel2::sim {

inline constexpr std::uint32_t kLinkQueue = 4096;

// What the adapter's link is plugged into.
enum class LinkFarEnd : std::uint32_t { transputer = 0, loopback = 1, dead = 2, loopback_bad = 3 };
inline constexpr auto kLinkFarEndNames = std::to_array<NamedValue<LinkFarEnd>>({
    {LinkFarEnd::transputer, "transputer", "transputer"},
    {LinkFarEnd::loopback, "loopback", "loopback plug"},
    {LinkFarEnd::dead, "dead", "dead link"},
    {LinkFarEnd::loopback_bad, "loopback-bad", "bad loopback plug"},
});

// A fault of the adapter itself.
enum class C012Fault : std::uint32_t { none = 0, ie_in_stuck = 1, ie_out_stuck = 2, bad_reset_status = 3 };
inline constexpr auto kC012FaultNames = std::to_array<NamedValue<C012Fault>>({
    {C012Fault::none, "none", "none"},
    {C012Fault::ie_in_stuck, "ie_in_stuck", "input interrupt enable stuck at 0"},
    {C012Fault::ie_out_stuck, "ie_out_stuck", "output interrupt enable stuck at 0"},
    {C012Fault::bad_reset_status, "bad_reset_status", "input-full flag stuck at 1"},
});

struct LinkAdapterState {
  struct {
    Fitted fitted;  // absent: no adapter answers
    LinkFarEnd far_end;
    C012Fault fault;
    std::uint32_t byte_ns;  // link time of one byte with its acknowledge
  } opt;
  struct {
    std::uint8_t in_ie, out_ie;   // interrupt enables (status bit 1)
    std::uint8_t in_data;         // last byte read from input data
    std::uint8_t out_stuck;       // a byte went out and was never acknowledged
    std::uint64_t out_ready_ns;   // output takes the next byte from this time
    std::uint64_t head_ready_ns;  // the first queued byte is readable from this time
    std::uint32_t q_first, q_count;
    std::array<std::uint8_t, kLinkQueue> q_byte;
    std::array<std::uint64_t, kLinkQueue> q_sent_ns;
    std::uint64_t bytes_out, bytes_in, bytes_lost;
  } live;
};

class LinkAdapter final : public ChipModel {
 public:
  // index 0: the card's adapter at 0x150; 1: the second adapter.
  explicit LinkAdapter(SimBoard& board, int index = 0);
  const char* name() const override { return index_ ? "c012b" : "c012"; }
  std::vector<PortRange> ports() const override;
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;
  void power_on() override;
  void add_options(OptionTable& table) override;
  void status(std::string& out) const override;

  // The far end sends a byte at `at_ns`; false when the queue is full.
  bool link_in(std::uint8_t byte, std::uint64_t at_ns);
  // Where bytes the PC sends go when the far end is the transputer: returns
  // false when nothing takes (acknowledges) the byte.
  void set_far_end(std::function<bool(std::uint8_t byte, std::uint64_t at_ns)> sink);
  void reset();
  // The adapter's interrupt output: (output ready and its enable set) or
  // (an input byte waiting and its enable set), on the board's clock.
  int interrupt_output() const;
  // Called whenever the PC reads input status (it polls for a reply).
  void on_input_poll(std::function<void()> cb) { poll_ = std::move(cb); }

 private:
  LinkAdapterState& st();
  const LinkAdapterState& st() const;
  std::uint16_t base() const;
  int index_;
  std::function<bool(std::uint8_t, std::uint64_t)> sink_;
  std::function<void()> poll_;
};

}  // namespace kel2::sim
