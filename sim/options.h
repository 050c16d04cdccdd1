// Board options and injected faults, set by `kel2sim set KEY=VALUE`.
//
// Each model declares its options with a key, the values it takes, a help
// text and its default; the value lives in the model's state block, so it
// persists with the board.  Setting validates every value first and changes
// nothing when one of them is wrong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/named_values.h"

namespace kel2::sim {

struct BoardState;

struct OptionDef {
  std::string key;
  std::string values;  // what it takes, e.g. "present|absent" or "1..1000000"
  std::string help;    // one sentence or a few
  std::string default_value;
  // Parses `value` into the state; on a bad value returns false with `error` set.
  std::function<bool(BoardState&, std::string_view value, std::string& error)> set;
  std::function<std::string(const BoardState&)> get;
  // For an option whose value may name a file: reads what the value needs
  // (refusing what is not a regular file) and returns the step that puts it
  // into a state, or an empty function with `error` set.  kel2sim calls it
  // before it takes the board's lock, so no file is read under the lock.
  using Step = std::function<void(BoardState&)>;
  std::function<Step(std::string_view value, std::string& error)> load;
};

class OptionTable {
 public:
  void add(OptionDef def);

  // An option with named values, kept as the enum E.  `field` gives the
  // value's place in a state, for a BoardState& and a const BoardState&
  // alike: [](auto& s) -> auto& { return s.c012.opt.far_end; }.
  template <class E, std::size_t N, class Field>
  void add_enum(std::string key, std::string help, Field field, const std::array<NamedValue<E>, N>& names,
                E default_value);

  // An unsigned number in [min, max]; hex numbers take an optional 0x.
  // `field` as for add_enum.
  template <class Field>
  void add_uint(std::string key, std::string help, Field field, std::uint32_t min, std::uint32_t max,
                std::uint32_t default_value, bool hex = false);

  // A count (decimal, below 0xFFFFFFFF) or the word `off_word` (the
  // default), which stores `off_value`; a stored 0xFFFFFFFF reads back as
  // `off_word`.  `field` as for add_enum.
  template <class Field>
  void add_off_or_count(std::string key, std::string off_word, std::string help, Field field,
                        std::uint32_t off_value = 0xFFFFFFFFu);

  const OptionDef* find(std::string_view key) const;
  const std::vector<OptionDef>& all() const { return defs_; }

  // Assignments checked for their keys and their files read, ready to be
  // applied to a state.
  class Prepared {
   public:
    // Applies each in turn; false with `error` on the first bad value.
    bool apply(BoardState& state, std::string& error) const;

   private:
    friend class OptionTable;
    struct One {
      const OptionDef* def;
      std::string key, value;
      OptionDef::Step step;  // from load(), else def->set is used
    };
    std::vector<One> items_;
  };
  // Every "KEY=VALUE" split, its key found, its file read; false with
  // `error` on the first bad one.
  bool prepare(const std::vector<std::string>& assignments, Prepared& out, std::string& error) const;

  // prepare() and apply() in one: false with `error` on the first bad one.
  bool apply(BoardState& state, const std::vector<std::string>& assignments, std::string& error) const;
  void set_defaults(BoardState& state) const;

 private:
  // The parts of add_uint that do not depend on the field.
  static OptionDef uint_def(std::string key, std::string help, std::uint32_t min, std::uint32_t max,
                            std::uint32_t default_value, bool hex);
  static bool parse_in_range(std::string_view text, std::uint32_t min, std::uint32_t max, bool hex,
                             std::uint32_t& out);
  static std::string format_uint(std::uint32_t v, bool hex);

  std::vector<OptionDef> defs_;
};

bool parse_uint(std::string_view text, bool hex, std::uint32_t& out);

template <class E, std::size_t N, class Field>
void OptionTable::add_enum(std::string key, std::string help, Field field,
                           const std::array<NamedValue<E>, N>& names, E default_value) {
  std::string values;
  for (const auto& n : names) values += (values.empty() ? "" : "|") + std::string(n.name);
  OptionDef d;
  d.key = std::move(key);
  d.values = values;
  d.help = std::move(help);
  d.default_value = std::string(name_of(names, default_value));
  d.set = [field, names, values](BoardState& s, std::string_view v, std::string& err) {
    for (const auto& n : names)
      if (n.name == v) {
        field(s) = n.value;
        return true;
      }
    err = "takes " + values;
    return false;
  };
  d.get = [field, names](const BoardState& s) { return std::string(name_of(names, field(s))); };
  add(std::move(d));
}

template <class Field>
void OptionTable::add_uint(std::string key, std::string help, Field field, std::uint32_t min, std::uint32_t max,
                           std::uint32_t default_value, bool hex) {
  OptionDef d = uint_def(std::move(key), std::move(help), min, max, default_value, hex);
  std::string vals = d.values;
  d.set = [field, min, max, hex, vals](BoardState& s, std::string_view v, std::string& err) {
    std::uint32_t n = 0;
    if (!parse_in_range(v, min, max, hex, n)) {
      err = "takes " + vals;
      return false;
    }
    field(s) = n;
    return true;
  };
  d.get = [field, hex](const BoardState& s) { return format_uint(field(s), hex); };
  add(std::move(d));
}

template <class Field>
void OptionTable::add_off_or_count(std::string key, std::string off_word, std::string help, Field field,
                                   std::uint32_t off_value) {
  OptionDef d;
  d.key = std::move(key);
  d.values = off_word + "|N";
  d.help = std::move(help);
  d.default_value = off_word;
  d.set = [field, off_word, off_value](BoardState& s, std::string_view v, std::string& err) {
    std::uint32_t n = off_value;
    if (v != off_word && (!parse_uint(v, false, n) || n == 0xFFFFFFFFu)) {
      err = "takes " + off_word + " or a number";
      return false;
    }
    field(s) = n;
    return true;
  };
  d.get = [field, off_word](const BoardState& s) {
    const std::uint32_t n = field(s);
    return n == 0xFFFFFFFFu ? off_word : std::to_string(n);
  };
  add(std::move(d));
}

}  // namespace kel2::sim
