// The foundation's readers of outside input: the KEL2_KEYS script, the
// KELQRAM value, DOS names, kel2sim's KEY=VALUE assignments, the state
// file's header, KEL2_KEYS_IDLE and the option-or-path test of arguments.  The first byte chooses the reader; the
// rest is its input.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/keyboard.h"
#include "board/option_arg.h"
#include "sim/sim_board.h"
#include "sim/state_store.h"

namespace {

std::string g_dir;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 7) {
    case 0: {
      std::string err;
      auto keys = kel2::parse_key_script(in, err);
      check(keys.has_value() || !err.empty());
      if (keys)
        for (const auto& k : *keys) check(k.key >= 0 && k.key <= 0xFF);
      break;
    }
    case 1: {
      std::uint16_t seg = 0;
      auto r = kel2::kelqram_window_from(in, seg);
      if (r == kel2::KelqramResult::window) check(seg == 0xC800 || seg == 0xCC00 || seg == 0xD000);
      break;
    }
    case 2: {
      kel2::DosName n = kel2::dos_split(in);
      check(n.str() == in);
      check(n.ext.empty() || n.ext[0] == '.');
      break;
    }
    case 3: {
      auto store = kel2::sim::StateStore::in_memory(kel2::sim::initialise_board_state);
      kel2::sim::SimBoard board(*store);
      std::string before = board.show_options();
      std::string err;
      auto copy = std::make_unique<kel2::sim::BoardState>(store->state());
      // One assignment a line, as kel2sim takes them on its command line.
      std::vector<std::string> items;
      std::string cur;
      for (char c : in) {
        if (c == '\n') items.push_back(cur), cur.clear();
        else cur.push_back(c);
      }
      items.push_back(cur);
      bool ok = board.options().apply(*copy, items, err);
      check(ok || !err.empty());
      check(board.show_options() == before);  // only the copy changes
      break;
    }
    case 4: {
      // A state file of arbitrary bytes is opened or refused, never trusted.
      if (g_dir.empty()) {
        char t[] = "/tmp/kel2-fuzz-XXXXXX";
        g_dir = mkdtemp(t);
      }
      std::string path = g_dir + "/board.state";
      int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      if (fd < 0) return 0;
      if (::write(fd, in.data(), in.size()) != static_cast<ssize_t>(in.size())) {
        ::close(fd);
        return 0;
      }
      ::close(fd);
      std::string err;
      auto s = kel2::sim::StateStore::open(g_dir, kel2::sim::initialise_board_state, err);
      check(s || !err.empty());
      break;
    }
    case 5: {
      auto seconds = kel2::parse_idle_seconds(in);
      if (seconds) check(*seconds <= 1000000 && !in.empty());
      break;
    }
    case 6: {
      std::string arg(in.substr(0, in.find('\0')));
      bool option = kel2::is_option_arg(arg.c_str());
      if (!arg.empty() && arg[0] == '-') check(option);
      if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) check(!option);
      break;
    }
  }
  return 0;
}
