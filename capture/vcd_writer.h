// A small Value Change Dump (IEEE 1364 VCD) writer: declare signals, then
// write value changes in time order.  Used by kel2vcd (port traffic of a
// trace) and meant for any other export to a waveform viewer.
//
//   VcdWriter w(out, VcdOptions{});      // timescale 1 us

//   int rst = w.add_wire("T_RESET", 1);
//   int data = w.add_wire("FPGA_DATA", 8);
//   int key = w.add_event("KEY");
//   w.begin();
//   w.change(15, rst, 1);  w.change(100015, rst, 0);  w.trigger(200000, key);
//   w.finish(300000);     // the last time, so viewers show the end
//
// Decisions:
//  - Signals are only declared before begin(); names are kept as given with
//    every character that is not a letter, digit, '_', '.' or '[' ']'
//    turned into '_'.  Identifiers are the short printable codes of the
//    format ('!', '"', ... then two characters).
//  - A change to the value a signal already has writes nothing; before its
//    first change a signal has no value (viewers show x).
//  - Times must not go backwards: change() and trigger() return false and
//    write nothing for a time before the last one written.
//  - split_vectors: every vector is declared as its single-bit wires
//    NAME.0 (least significant) up to NAME.n, and an event as a wire that
//    is 1 for one time unit, for viewers that read only single-bit wires
//    (libsigrok 0.5's VCD input stops at the first vector or event value).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kel2 {

struct VcdOptions {
  std::string timescale = "1 us";
  std::string version;  // $version text, optional
  std::string comment;  // $comment text, optional
  std::string scope = "kel2";
  bool split_vectors = false;
};

class VcdWriter {
 public:
  VcdWriter(std::FILE* out, VcdOptions opt);

  // Declarations (before begin()); each returns the signal's handle.
  int add_wire(std::string_view name, unsigned width);
  int add_event(std::string_view name);

  // Writes the header.
  void begin();

  bool change(std::uint64_t time, int signal, std::uint64_t value);
  bool trigger(std::uint64_t time, int signal);

  // Writes what is still pending and the closing time stamp.
  void finish(std::uint64_t time);

  // False once a write to the output has failed.
  bool ok() const { return ok_; }

 private:
  struct Signal {
    std::string name;
    unsigned width = 1;
    bool event = false;
    std::vector<std::string> codes;  // one, or one per bit when split
    bool has_value = false;
    std::uint64_t value = 0;
    std::uint64_t pulse_end = 0;  // split events: when the pulse falls
    bool pulse_pending = false;
  };

  static std::string code_for(std::size_t n);
  void advance(std::uint64_t time);
  void put_time(std::uint64_t time);
  void put_value(const Signal& s, std::uint64_t value);
  void emit(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void put(const char* text, std::size_t n);
  void put_bit(bool bit, const std::string& code);
  int add(std::string_view name, unsigned width, bool event);

  std::FILE* out_;
  VcdOptions opt_;
  std::vector<Signal> signals_;
  std::size_t next_code_ = 0;
  bool begun_ = false;
  bool any_time_ = false;
  std::uint64_t now_ = 0;
  bool ok_ = true;
};

}  // namespace kel2
