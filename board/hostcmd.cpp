/*
 * Starts other programs and looks up files for them, using the host's process and directory calls.
 * run_argv passes its arguments straight to the child and blocks until it ends, while find_on_path
 * scans directories through find_in and returns a path. The printer and text mode functions stand
 * alone.
 */
#include "board/hostcmd.h"

#include <dirent.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/platform.h"

extern char** environ;

namespace kel2 {

int run_argv(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  con_flush();
  // The child writes to the same descriptors directly, so text still buffered here would appear
  // after its output.
  std::fflush(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // posix_spawnp may report a missing program only through the child's exit.
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
  // A child killed by signal 9 gives 137, the value a shell would report.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

static std::string find_in(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  std::string want(name);
  while (dirent* e = readdir(d))
    if (strcasecmp(e->d_name, want.c_str()) == 0) {
      found = (dir.empty() ? std::string(".") : dir) + "/" + e->d_name;
      break;
    }
  closedir(d);
  return found;
}

std::string find_on_path(std::string_view name) {
  std::string f = find_in("", name);
  if (!f.empty()) return f;
  auto path = env_lookup("PATH");
  if (!path) return {};
  std::size_t start = 0;
  // Empty entries are skipped: "/a::/b" tries /a, then /b. The last entry sets start to size + 1,
  // which ends the loop.
  while (start <= path->size()) {
    std::size_t colon = path->find(':', start);
    if (colon == std::string::npos) colon = path->size();
    std::string dir = path->substr(start, colon - start);
    if (!dir.empty()) {
      f = find_in(dir, name);
      if (!f.empty()) return f;
    }
    start = colon + 1;
  }
  return {};
}

std::FILE* prn_open() {
  auto name = env_lookup("KEL2_PRN");
  if (!name || name->empty()) return nullptr;
  return std::fopen(name->c_str(), "a");
}

void con_textmode_high() {
  // Redirected output must not receive the escape bytes.
  if (isatty(fileno(con_out()))) con_printf("\033[H\033[2J");
}

void con_textmode_restore() {}

}  // namespace kel2
