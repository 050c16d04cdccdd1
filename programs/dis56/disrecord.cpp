// Stepping disasm56 through one run of program words.
#include "board/platform.h"
#include "dis56/disasm56.h"
#include "programs/dis56/dis56cmd.h"

namespace kel2 {

// The address is ignored: the position comes from the run's index, so a wrap past P:FFFF cannot
// disturb the lookup.
bool disfetch(void* ctx, std::uint16_t /*a*/, int n, std::uint32_t& word) {
  const auto& run = *static_cast<const DisRun*>(ctx);
  std::size_t i = run.index + (n != 0 ? 1 : 0);
  if (i < run.rec->words.size()) {
    word = run.rec->words[i];
    return true;
  }
  if (i == run.rec->words.size() && run.next) {
    word = *run.next;
    return true;
  }
  return false;
}

void disrecord(const P56Record& rec, std::optional<std::uint32_t> next, Dis56Writer& out) {
  DisRun run{&rec, 0, next};
  while (run.index < rec.words.size()) {
    auto a = static_cast<std::uint16_t>(rec.address + run.index);
    // disfetch reads run.index during the call, so it advances only afterwards. A two-word
    // instruction in the last of 3 words takes it from 2 to 4, past the size, hence the loop's
    // "<".
    run.index += static_cast<std::size_t>(disasm56(out.next(), a, disfetch, &run));
  }
}

void diswords(std::uint16_t start, std::span<const std::uint32_t> words) {
  // DisRun points at a P56Record, so the span is copied into one that outlives the call.
  P56Record rec;
  rec.address = start;
  rec.words.assign(words.begin(), words.end());
  Dis56Writer out(con_out());
  disrecord(rec, std::nullopt, out);
}

}  // namespace kel2
