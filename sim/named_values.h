// Option values as typed enums, each with one table of names.
//
// A model keeps an option with named values as an enum in its state block
// and declares one table for it: the word `kel2sim set` takes and `show`
// prints (the help lists them all), and the words `kel2sim status` uses.
// Nothing else spells the names, so they cannot drift apart.
//
//   enum class LinkFarEnd : std::uint32_t { transputer, loopback, dead };
//   inline constexpr auto kLinkFarEndNames = std::to_array<NamedValue<LinkFarEnd>>({
//       {LinkFarEnd::transputer, "transputer", "transputer"},
//       {LinkFarEnd::loopback, "loopback", "loopback plug"},
//       {LinkFarEnd::dead, "dead", "dead link"}});
//   table.add_enum("link", "...", [](auto& s) -> auto& { return s.c012.opt.far_end; },
//                  kLinkFarEndNames, LinkFarEnd::transputer);
//   status: name_of(kLinkFarEndNames, v, &NamedValue<LinkFarEnd>::status)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kel2::sim {

template <class E>
struct NamedValue {
  E value;
  std::string_view name;    // as `kel2sim set` takes it and `show` prints it
  std::string_view status;  // as `kel2sim status` describes it
};

// The name of `v` in `table` (or the member `which` of its entry); "?" for a
// value no entry has, which only a damaged state file can hold.
template <class E, std::size_t N>
constexpr std::string_view name_of(const std::array<NamedValue<E>, N>& table, E v,
                                   std::string_view NamedValue<E>::*which = &NamedValue<E>::name) {
  for (const auto& entry : table)
    if (entry.value == v) return entry.*which;
  return "?";
}

template <class E, std::size_t N>
constexpr std::string_view status_of(const std::array<NamedValue<E>, N>& table, E v) {
  return name_of(table, v, &NamedValue<E>::status);
}

// Whether a chip (or the card) is there; shared by every model that can be
// left out.
enum class Fitted : std::uint32_t { present = 0, absent = 1 };
inline constexpr auto kFittedNames = std::to_array<NamedValue<Fitted>>({
    {Fitted::present, "present", "present"},
    {Fitted::absent, "absent", "absent"},
});

}  // namespace kel2::sim
