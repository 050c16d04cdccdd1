// Running built or installed programs from a GoogleTest: a fresh working
// directory and a fresh simulated board per Sandbox, PATH starting with the
// programs' directory, none of the caller's KEL2_* or KELQRAM settings, and
// KEL2_TRACE pointing at a fresh file for each run.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd().c_str()) != 0) _exit(127);
      int fi = open("/dev/null", O_RDONLY), fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
          fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fi, 0);
      dup2(fo, 1);
      dup2(fe, 2);
      setpgid(0, 0);
      execle("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr), envp.data());
      _exit(127);
    }
    ProgramRun r;
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        r.err = "(killed after 60 s)\n";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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
