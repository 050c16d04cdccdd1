// End-to-end runner: runs the built programs on a fresh simulated board per
// case and checks exit codes, output, traces and files.  One case file holds
// a table of cases; the format is described in tests/e2e/README.md.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"

namespace fs = std::filesystem;

namespace {

// Turns a case file into a list of cases and plays each one against programs started through the
// shell. parse reads the whole file first, so a malformed line stops everything before a case
// runs. run_case then walks the steps in order: setup steps change the environment, files or
// standard input of later runs, a run step replaces the one stored result, and the checks after it
// compare against that result. The variables in g_vars are shared by all cases and put into step
// text only when a step is played. main prints one verdict per case and turns the failures into
// the exit code.
struct Step {
  std::string kind;  // env file copy stdin run exit stdout stderr stdout-has stderr-has trace trace-has file-is
                     // file-absent
  std::string arg;   // first argument / command line
  std::string arg2;  // second argument (copy destination)
  std::string text;  // block text
  int line = 0;
};

struct Case {
  std::string name;
  int line = 0;
  std::vector<Step> steps;
};

struct RunResult {
  int exit_code = -1;
  std::string out, err, trace;
  // Tells "nothing run yet" from a real result; it is set even when the shell could not be
  // started, so the checks then see code 127.
  bool ran = false;
};

// A file that cannot be opened reads as an empty string, so callers that care about the difference
// must test for existence first.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Filled by main from the VAR=VALUE arguments; run_case overwrites CWD for each case.
std::map<std::string, std::string> g_vars;

// Replaces each ${NAME} found in g_vars in a single pass, so a substituted value is not scanned
// again. An unknown name or a missing brace stays as written, which leaves ${HOME} in a command
// for the shell. With X=1, "a${X}b" has its closing brace at index 4: "1" is appended, i moves to
// 4 and the loop goes on at "b".
std::string subst(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '{') {
      auto close = s.find('}', i);
      if (close != std::string::npos) {
        std::string name = s.substr(i + 2, close - i - 2);
        auto it = g_vars.find(name);
        if (it != g_vars.end()) {
          out += it->second;
          i = close;
          continue;
        }
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

bool parse(const std::string& path, std::vector<Case>& cases, std::string& error) {
  std::ifstream f(path);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty() || l[0] == '#') continue;
    if (l.rfind("=== ", 0) == 0) {
      cases.push_back({l.substr(4), static_cast<int>(i + 1), {}});
      continue;
    }
    if (cases.empty()) {
      error = path + ":" + std::to_string(i + 1) + ": a step before the first === case";
      return false;
    }
    Step s;
    s.line = static_cast<int>(i + 1);
    auto sp = l.find(' ');
    s.kind = l.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : l.substr(sp + 1);
    // A block starts only when the last "<<" is followed by a non-empty marker without spaces up
    // to the end of the line. "stdout <<END" opens a block ended by a line "END", while "run cat
    // << EOF" stays a plain command.
    auto heredoc = rest.rfind("<<");
    bool block =
        heredoc != std::string::npos && rest.find(' ', heredoc) == std::string::npos && heredoc + 2 < rest.size();
    if (block) {
      std::string marker = rest.substr(heredoc + 2);
      rest = rest.substr(0, heredoc);
      while (!rest.empty() && rest.back() == ' ') rest.pop_back();
      std::string text;
      std::size_t j = i + 1;
      // Lines are taken verbatim, so blank lines, # lines and === lines inside a block are
      // content. Each gets a newline, so non-empty block text always ends with one.
      for (; j < lines.size() && lines[j] != marker; ++j) text += lines[j] + "\n";
      if (j >= lines.size()) {
        error = path + ":" + std::to_string(i + 1) + ": block without its end line " + marker;
        return false;
      }
      s.text = text;
      // Leaves i on the end line; the loop's own increment steps past it.
      i = j;
    }
    if (s.kind == "copy") {
      // The split is at the first space, so the source path cannot contain one but the destination
      // can.
      auto sp2 = rest.find(' ');
      s.arg = rest.substr(0, sp2);
      s.arg2 = sp2 == std::string::npos ? "" : rest.substr(sp2 + 1);
    } else {
      s.arg = rest;
    }
    static const char* const kinds[] = {"env",   "file",      "copy",    "stdin",       "run",
                                        "exit",  "stdout",    "stderr",  "stdout-has",  "stderr-has",
                                        "trace", "trace-has", "file-is", "file-absent", "file-has"};
    bool known = false;
    for (const char* k : kinds) known = known || s.kind == k;
    // run_case has no branch for an unknown kind and would pass over it silently, so a misspelt
    // check has to be caught here.
    if (!known) {
      error = path + ":" + std::to_string(i + 1) + ": unknown step \"" + s.kind + "\"";
      return false;
    }
    cases.back().steps.push_back(s);
  }
  return true;
}

// `traced`: KEL2_TRACE names a fresh file, read back after the run.  A run
// whose trace nothing reads goes without: a trace of every port access costs
// a long run more than the run itself.
RunResult run(const std::string& cmd, const fs::path& cwd, const std::vector<std::string>& env,
              const std::string& stdin_text, int timeout_s, bool traced) {
  RunResult r;
  fs::path in = cwd / ".e2e.stdin", out = cwd / ".e2e.stdout", err = cwd / ".e2e.stderr", tr = cwd / ".e2e.trace";
  { std::ofstream(in, std::ios::binary) << stdin_text; }
  // Runs of one case share the directory; without this, an earlier run's trace could be read as
  // this one's.
  fs::remove(tr);
  std::vector<std::string> envs = env;
  if (traced) envs.push_back("KEL2_TRACE=" + tr.string());
  // The pointers refer into envs, which must not change or go away until the shell is started.
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = kel2::test::spawn_shell(cmd, cwd, in, out, err, envp.data());
  if (pid < 0) {
    r.ran = true;
    r.exit_code = 127;
    r.err = "(cannot start /bin/sh)\n";
    return r;
  }
  int status = 0;
  if (!kel2::test::wait_ended(pid, timeout_s, status))
    r.err = "(killed after " + std::to_string(timeout_s) + " s)\n";
  r.ran = true;
  // Death by a signal becomes 128 plus its number, as shells report it: SIGKILL, 9, gives 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(out);
  // Appended, so that a timeout notice stays in front of what the program wrote itself.
  r.err += read_file(err);
  if (traced) r.trace = read_file(tr);
  return r;
}

// Makes control characters visible in failure messages but keeps newlines, so the text still reads
// as lines. Byte 0x1b shows as \x1b; the unsigned cast lets bytes from 0x80 up through unchanged
// where char is signed.
std::string show(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '\t') o += "\\t";
    else if (c == '\r') o += "\\r";
    else if (static_cast<unsigned char>(c) < 32 && c != '\n') {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned char>(c));
      o += b;
    } else o.push_back(c);
  }
  return o;
}

// Whether the run at step `at` needs its trace: a trace check follows it
// before the next run, or the command itself names the trace file.
bool trace_read(const Case& c, std::size_t at, const std::string& cmd) {
  if (cmd.find("KEL2_TRACE") != std::string::npos) return true;
  // Stops at the next run step because that run replaces the result, trace included.
  for (std::size_t i = at + 1; i < c.steps.size() && c.steps[i].kind != "run"; ++i)
    if (c.steps[i].kind == "trace" || c.steps[i].kind == "trace-has") return true;
  return false;
}

bool run_case(const Case& c, const fs::path& bin, std::string& why) {
  char tmpl[] = "/tmp/kel2-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) {
    why = "cannot make a temporary directory";
    return false;
  }
  // The simulator's directory lies beside the working directory, not in it, so its files do not
  // mix with those a case checks.
  fs::path root = tmpl, cwd = root / "work", simdir = root / "sim";
  fs::create_directories(cwd);
  g_vars["CWD"] = cwd.string();
  std::vector<std::string> env;
  // A clean environment: nothing of the caller's KEL2 settings leaks in.
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // PATH is dropped because a new one, with bin in front, is added below.
    if (v.rfind("KEL2_", 0) == 0 || v.rfind("KELQRAM=", 0) == 0 || v.rfind("PATH=", 0) == 0) continue;
    env.push_back(v);
  }
  const char* path = getenv("PATH");
  env.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
  env.push_back("KEL2_SIM_DIR=" + simdir.string());
  std::string stdin_text;
  RunResult last;
  bool ok = true;
  // Records a mismatch without ending the case, so one pass reports every failing step.
  auto fail = [&](const Step& s, const std::string& msg) {
    why += "  line " + std::to_string(s.line) + " (" + s.kind + "): " + msg + "\n";
    ok = false;
  };
  bool exit_checked = true;
  // A run without an exit step must have returned 0. This is checked late, at the next run step or
  // after the last step, because an exit step may come anywhere in between; the reported line is
  // therefore that later step's, not the run's.
  auto check_exit_default = [&](const Step& s) {
    if (last.ran && !exit_checked && last.exit_code != 0)
      fail(s, "exit code " + std::to_string(last.exit_code) + ", expected 0\nstderr:\n" + show(last.err));
    exit_checked = true;
  };
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    std::string arg = subst(s.arg), text = subst(s.text);
    if (s.kind == "env") {
      auto eq = arg.find('=');
      // The key keeps its "=", so setting A=1 replaces an earlier A= entry but leaves AB= alone.
      std::string key = arg.substr(0, eq + 1);
      std::erase_if(env, [&](const std::string& v) { return v.rfind(key, 0) == 0; });
      env.push_back(arg);
    } else if (s.kind == "file") {
      std::ofstream(cwd / arg, std::ios::binary) << text;
    } else if (s.kind == "copy") {
      std::error_code ec;
      fs::copy_file(arg, cwd / subst(s.arg2), fs::copy_options::overwrite_existing, ec);
      if (ec) fail(s, "cannot copy " + arg + ": " + ec.message());
    } else if (s.kind == "stdin") {
      stdin_text = text;
    } else if (s.kind == "run") {
      check_exit_default(s);
      last = run(arg, cwd, env, stdin_text, 120, trace_read(c, i, arg));
      // Standard input serves one run only; the next starts with none unless another stdin step
      // precedes it.
      stdin_text.clear();
      exit_checked = false;
    } else if (!last.ran) {
      fail(s, "a check before any run");
    } else if (s.kind == "exit") {
      // Set before comparing, so a wrong code is not reported again by the default check.
      exit_checked = true;
      if (std::to_string(last.exit_code) != arg)
        fail(s, "exit code " + std::to_string(last.exit_code) + ", expected " + arg + "\nstdout:\n" +
                    show(last.out) + "stderr:\n" + show(last.err));
    } else if (s.kind == "stdout" || s.kind == "stderr" || s.kind == "trace") {
      const std::string& got = s.kind == "stdout" ? last.out : s.kind == "stderr" ? last.err : last.trace;
      if (got != text) fail(s, "expected:\n" + show(text) + "got:\n" + show(got));
    } else if (s.kind == "stdout-has" || s.kind == "stderr-has") {
      const std::string& got = s.kind == "stdout-has" ? last.out : last.err;
      // The argument form can match in the middle of a line, while a block also demands the
      // newline after its last line: "ok" is found in "ok then", "ok\n" is not.
      std::string want = text.empty() ? arg : text;
      if (got.find(want) == std::string::npos) fail(s, "missing:\n" + show(want) + "\ngot:\n" + show(got));
    } else if (s.kind == "trace-has") {
      if (last.trace.find(text) == std::string::npos)
        fail(s, "trace lacks:\n" + show(text) + "trace was " + std::to_string(last.trace.size()) + " bytes");
    } else if (s.kind == "file-is" || s.kind == "file-has") {
      fs::path p = cwd / arg;
      // Tested first, since read_file would make a missing file look like an empty one.
      if (!fs::exists(p)) {
        fail(s, "no file " + arg);
      } else {
        std::string got = read_file(p);
        bool good = s.kind == "file-is" ? got == text : got.find(text) != std::string::npos;
        if (!good) fail(s, "file " + arg + " expected:\n" + show(text) + "got:\n" + show(got));
      }
    } else if (s.kind == "file-absent") {
      if (fs::exists(cwd / arg)) fail(s, "file " + arg + " exists");
    }
  }
  // The last run has no later run step to trigger its default exit check.
  if (!c.steps.empty()) check_exit_default(c.steps.back());
  std::error_code ec;
  // Only a passing case is cleaned up, and the error code keeps a failed removal from throwing or
  // changing the verdict.
  if (ok) fs::remove_all(root, ec);
  else why += "  (work directory kept: " + root.string() + ")\n";
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: e2e_runner BINDIR CASEFILE [VAR=VALUE...]\n");
    return 2;
  }
  // Made absolute because commands run in the case's own directory, where a relative path would no
  // longer lead to the programs.
  fs::path bin = fs::absolute(argv[1]);
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    auto eq = a.find('=');
    if (eq != std::string::npos) g_vars[a.substr(0, eq)] = a.substr(eq + 1);
  }
  std::vector<Case> cases;
  std::string error;
  if (!parse(argv[2], cases, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  int failed = 0;
  for (const Case& c : cases) {
    std::string why;
    bool ok = run_case(c, bin, why);
    std::printf("%s  %s (line %d)\n%s", ok ? "ok  " : "FAIL", c.name.c_str(), c.line, why.c_str());
    if (!ok) ++failed;
  }
  std::printf("%zu cases, %d failed\n", cases.size(), failed);
  // A file without cases counts as failure, so an empty table cannot pass unnoticed; usage and
  // parse errors return 2 instead.
  return failed == 0 && !cases.empty() ? 0 : 1;
}
