// Test support: DSP56000 source assembled with a56 (the Debian package the
// build uses for the shipped programs) into the words of its output, for
// tests that run small programs on the simulated core.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/models/dsp_host.h"

namespace kel2::sim::a56 {

// A word of an assembled program: its space ('P', 'X' or 'Y'), address and value.
struct Word {
  char space;
  std::uint16_t addr;
  std::uint32_t value;
};

// The core's space of an assembled word.
inline DspSpace dsp_space(const Word& w) {
  return w.space == 'P' ? DspSpace::P : w.space == 'X' ? DspSpace::X : DspSpace::Y;
}

// Puts every word of a program into the DSP's memory.
inline void poke_words(DspHost& dsp, const std::vector<Word>& words) {
  for (const Word& w : words) dsp.poke(dsp_space(w), w.addr, w.value);
}

inline bool available() { return std::system("command -v a56 > /dev/null 2>&1") == 0; }

// Assembles `source`; empty when the assembler reports an error.
inline std::vector<Word> assemble(const std::string& source) {
  char dir[] = "/tmp/kel2_a56_XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string d = dir, src = d + "/t.a56", out = d + "/t.out";
  {
    std::ofstream f(src);
    f << source;
  }
  std::vector<Word> words;
  if (std::system(("a56 -o " + out + " " + src + " > " + d + "/t.lst 2>&1").c_str()) == 0) {
    std::ifstream f(out);
    std::string space, addr, word;
    while (f >> space >> addr >> word) {
      if (space == "P" || space == "X" || space == "Y")
        words.push_back({space[0], static_cast<std::uint16_t>(std::stoul(addr, nullptr, 16)),
                         static_cast<std::uint32_t>(std::stoul(word, nullptr, 16))});
    }
  }
  std::system(("rm -rf " + d).c_str());
  return words;
}

}  // namespace kel2::sim::a56
