/*
 * Turns `KEY=VALUE` strings into changes of a board state through a list of option definitions.
 * prepare() splits each string, finds its key and runs the option's load(), all without a state;
 * Prepared::apply() then runs the loaded steps, or set() where there is none, in the order given.
 */
#include "sim/options.h"

#include <charconv>
#include <cstdio>

#include "sim/board_state.h"

namespace kel2::sim {

void OptionTable::add(OptionDef def) { defs_.push_back(std::move(def)); }

// The whole text must be digits: from_chars stops at the first other character, so "12x" fails on
// the end check, and a number above 32 bits fails on `ec`. `out` changes only on success.
bool parse_uint(std::string_view text, bool hex, std::uint32_t& out) {
  // "0x1F" becomes "1F" and gives 31. A bare "0x" keeps its prefix and is refused at the x.
  if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty()) return false;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, hex ? 16 : 10);
  if (ec != std::errc{} || p != text.data() + text.size()) return false;
  out = v;
  return true;
}

OptionDef OptionTable::uint_def(std::string key, std::string help, std::uint32_t min, std::uint32_t max,
                                std::uint32_t default_value, bool hex) {
  char range[64];
  if (hex) std::snprintf(range, sizeof range, "hex %x..%x", min, max);
  else std::snprintf(range, sizeof range, "%u..%u", min, max);
  OptionDef d;
  d.key = std::move(key);
  d.values = range;
  d.help = std::move(help);
  d.default_value = format_uint(default_value, hex);
  return d;
}

bool OptionTable::parse_in_range(std::string_view text, std::uint32_t min, std::uint32_t max, bool hex,
                                 std::uint32_t& out) {
  std::uint32_t n = 0;
  if (!parse_uint(text, hex, n) || n < min || n > max) return false;
  out = n;
  return true;
}

std::string OptionTable::format_uint(std::uint32_t v, bool hex) {
  char b[16];
  std::snprintf(b, sizeof b, hex ? "%x" : "%u", v);
  return b;
}

const OptionDef* OptionTable::find(std::string_view key) const {
  // The first of two equal keys wins. The pointer leads into `defs_`, so a later add() may
  // invalidate it and any Prepared holding it.
  for (auto& d : defs_)
    if (d.key == key) return &d;
  return nullptr;
}

bool OptionTable::prepare(const std::vector<std::string>& assignments, Prepared& out, std::string& error) const {
  out.items_.clear();
  for (const std::string& a : assignments) {
    // Only the first '=' splits: "a=b=c" gives value "b=c".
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
    Prepared::One one{d, key, a.substr(eq + 1), {}};
    // Without load() the value stays unchecked until apply().
    if (d->load) {
      std::string why;
      one.step = d->load(one.value, why);
      if (!one.step) {
        error = "bad value \"" + one.value + "\" for " + key + ": " + why;
        return false;
      }
    }
    out.items_.push_back(std::move(one));
  }
  return true;
}

bool OptionTable::Prepared::apply(BoardState& state, std::string& error) const {
  for (const One& one : items_) {
    if (one.step) {
      one.step(state);
      continue;
    }
    std::string why;
    // Items before a refused one are already in `state`.
    if (!one.def->set(state, one.value, why)) {
      error = "bad value \"" + one.value + "\" for " + one.key + ": " + why;
      return false;
    }
  }
  return true;
}

bool OptionTable::apply(BoardState& state, const std::vector<std::string>& assignments, std::string& error) const {
  Prepared p;
  return prepare(assignments, p, error) && p.apply(state, error);
}

void OptionTable::set_defaults(BoardState& state) const {
  std::string err;
  // Defaults go through set() even where load() exists, and a refusal is dropped, so each default
  // must be text its own set() accepts.
  for (auto& d : defs_) d.set(state, d.default_value, err);
}

}  // namespace kel2::sim
