#include "sim/options.h"

#include <charconv>
#include <cstdio>

#include "sim/board_state.h"

namespace kel2::sim {

void OptionTable::add(OptionDef def) { defs_.push_back(std::move(def)); }

bool parse_uint(std::string_view text, bool hex, std::uint32_t& out) {
  if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty()) return false;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, hex ? 16 : 10);
  if (ec != std::errc{} || p != text.data() + text.size()) return false;
  out = v;
  return true;
}

void OptionTable::add_uint(std::string key, std::string help, std::uint32_t& (*field)(BoardState&),
                           std::uint32_t min, std::uint32_t max, std::uint32_t default_value, bool hex) {
  char range[64];
  char def[16];
  if (hex) {
    std::snprintf(range, sizeof range, "hex %x..%x", min, max);
    std::snprintf(def, sizeof def, "%x", default_value);
  } else {
    std::snprintf(range, sizeof range, "%u..%u", min, max);
    std::snprintf(def, sizeof def, "%u", default_value);
  }
  OptionDef d;
  d.key = std::move(key);
  d.values = range;
  d.help = std::move(help);
  d.default_value = def;
  std::string vals = range;
  d.set = [field, min, max, hex, vals](BoardState& s, std::string_view v, std::string& err) {
    std::uint32_t n = 0;
    if (!parse_uint(v, hex, n) || n < min || n > max) {
      err = "takes " + vals;
      return false;
    }
    field(s) = n;
    return true;
  };
  d.get = [field, hex](const BoardState& s) {
    char b[16];
    std::snprintf(b, sizeof b, hex ? "%x" : "%u", field(const_cast<BoardState&>(s)));
    return std::string(b);
  };
  add(std::move(d));
}

const OptionDef* OptionTable::find(std::string_view key) const {
  for (auto& d : defs_)
    if (d.key == key) return &d;
  return nullptr;
}

bool OptionTable::apply(BoardState& state, const std::vector<std::string>& assignments,
                        std::string& error) const {
  for (const std::string& a : assignments) {
    auto eq = a.find('=');
    if (eq == std::string::npos) {
      error = "\"" + a + "\" is not KEY=VALUE";
      return false;
    }
    std::string key = a.substr(0, eq);
    const OptionDef* d = find(key);
    if (!d) {
      error = "unknown key \"" + key + "\" (kel2sim help lists the keys)";
      return false;
    }
    std::string why;
    if (!d->set(state, std::string_view(a).substr(eq + 1), why)) {
      error = "bad value \"" + a.substr(eq + 1) + "\" for " + key + ": " + why;
      return false;
    }
  }
  return true;
}

void OptionTable::set_defaults(BoardState& state) const {
  std::string err;
  for (auto& d : defs_) d.set(state, d.default_value, err);
}

}  // namespace kel2::sim
