// Running built or installed programs from a GoogleTest: a fresh working
// directory and a fresh simulated board per Sandbox, PATH starting with the
// programs' directory, none of the caller's KEL2_* or KELQRAM settings, and
// KEL2_TRACE pointing at a fresh file for each run.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kel2::test {

struct ProgramRun {
  int exit_code = -1;
  std::string out, err, trace;
  bool operator==(const ProgramRun&) const = default;
  friend void PrintTo(const ProgramRun& r, std::ostream* os) {
    *os << "exit " << r.exit_code << "\n--- stdout\n"
        << r.out << "--- stderr\n"
        << r.err << "--- trace: " << r.trace.size() << " bytes\n";
  }
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Starts `/bin/sh -c cmd` in `dir` as the leader of a new process group
// (so that a kill reaches everything it started), its standard input,
// output and error the given files; -1 when it cannot be started.
// posix_spawn, not fork: the caller may be a large sanitizer process,
// whose page tables a fork would copy for every run.
inline pid_t spawn_shell(const std::string& cmd, const std::filesystem::path& dir, const std::filesystem::path& in,
                         const std::filesystem::path& out, const std::filesystem::path& err, char* const envp[]) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::string c = cmd;
  char sh[] = "sh", dash_c[] = "-c";
  char* const argv[] = {sh, dash_c, c.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", &fa, &attr, argv, envp) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// Waits for `pid` to end, at most `timeout_s` seconds, then kills its
// process group; false when it was killed.  Polled at first every 50 us,
// backing off to 2 ms: most runs end within milliseconds.
inline bool wait_ended(pid_t pid, int timeout_s, int& status) {
  auto start = std::chrono::steady_clock::now();
  auto pause = std::chrono::microseconds(50);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeout_s)) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
  return true;
}

class Sandbox {
 public:
  explicit Sandbox(std::string bin_dir) : bin_(std::move(bin_dir)) {
    char t[] = "/tmp/kel2-sandbox-XXXXXX";
    root_ = mkdtemp(t);
    std::filesystem::create_directories(cwd());
  }
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::filesystem::path cwd() const { return root_ / "work"; }
  std::filesystem::path root() const { return root_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(cwd() / name, std::ios::binary) << text;
  }

  // Runs `cmd` with /bin/sh -c in the working directory; `env` adds
  // KEY=VALUE settings.  A run taking longer than 60 s is killed.
  ProgramRun run(const std::string& cmd, const std::vector<std::string>& env = {}) const {
    namespace fs = std::filesystem;
    fs::path out = root_ / "stdout", err = root_ / "stderr", tr = root_ / "trace";
    fs::remove(tr);
    std::vector<std::string> envs = {"PATH=" + bin_ + ":/usr/bin:/bin", "KEL2_SIM_DIR=" + (root_ / "sim").string(),
                                     "KEL2_TRACE=" + tr.string(), "HOME=" + root_.string(), "LC_ALL=C"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"})
      if (const char* v = std::getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    ProgramRun r;
    pid_t pid = spawn_shell(cmd, cwd(), "/dev/null", out, err, envp.data());
    if (pid < 0) {
      r.exit_code = 127;
      r.err = "(cannot start /bin/sh)\n";
      return r;
    }
    int status = 0;
    if (!wait_ended(pid, 60, status)) r.err = "(killed after 60 s)\n";
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out);
    r.err += slurp(err);
    r.trace = slurp(tr);
    return r;
  }

 private:
  std::string bin_;
  std::filesystem::path root_;
};

}  // namespace kel2::test
