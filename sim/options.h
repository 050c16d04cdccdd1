// Board options and injected faults, set by `kel2sim set KEY=VALUE`.
//
// Each model declares its options with a key, the values it takes, a help
// text and its default; the value lives in the model's state block, so it
// persists with the board.  Setting validates every value first and changes
// nothing when one of them is wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kel2::sim {

struct BoardState;

struct OptionDef {
  std::string key;
  std::string values;         // what it takes, e.g. "present|absent" or "1..1000000"
  std::string help;           // one sentence or a few
  std::string default_value;
  // Parses `value` into the state; on a bad value returns false with `error` set.
  std::function<bool(BoardState&, std::string_view value, std::string& error)> set;
  std::function<std::string(const BoardState&)> get;
};

class OptionTable {
 public:
  void add(OptionDef def);

  // An option with named values, stored as an integer field.
  template <class T>
  void add_enum(std::string key, std::string help, T& (*field)(BoardState&),
                std::vector<std::pair<std::string, T>> names, std::string default_value);

  // An unsigned number in [min, max]; hex numbers take an optional 0x.
  void add_uint(std::string key, std::string help, std::uint32_t& (*field)(BoardState&),
                std::uint32_t min, std::uint32_t max, std::uint32_t default_value, bool hex = false);

  const OptionDef* find(std::string_view key) const;
  const std::vector<OptionDef>& all() const { return defs_; }

  // Applies every "KEY=VALUE" to `state`; false with `error` on the first bad one.
  bool apply(BoardState& state, const std::vector<std::string>& assignments, std::string& error) const;
  void set_defaults(BoardState& state) const;

 private:
  std::vector<OptionDef> defs_;
};

bool parse_uint(std::string_view text, bool hex, std::uint32_t& out);

template <class T>
void OptionTable::add_enum(std::string key, std::string help, T& (*field)(BoardState&),
                           std::vector<std::pair<std::string, T>> names, std::string default_value) {
  std::string values;
  for (auto& [n, v] : names) values += (values.empty() ? "" : "|") + n;
  OptionDef d;
  d.key = std::move(key);
  d.values = values;
  d.help = std::move(help);
  d.default_value = std::move(default_value);
  d.set = [field, names, values](BoardState& s, std::string_view v, std::string& err) {
    for (auto& [n, val] : names)
      if (n == v) {
        field(s) = val;
        return true;
      }
    err = "takes " + values;
    return false;
  };
  d.get = [field, names](const BoardState& s) {
    T cur = field(const_cast<BoardState&>(s));
    for (auto& [n, val] : names)
      if (val == cur) return n;
    return std::string("?");
  };
  add(std::move(d));
}

}  // namespace kel2::sim
