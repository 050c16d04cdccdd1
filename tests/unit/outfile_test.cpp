// Output files: complete or absent, never cut off; kept when the platform
// ends the program.
#include "board/outfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board/exit_hooks.h"
#include "board/platform.h"
#include "test_support.h"

namespace kel2 {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk when this
// returns.
void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names in the directory other than `keep`.
std::vector<std::string> others(const std::string& keep) {
  // Lists the current directory, so callers first move into a ScopedWorkDir.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename() != keep) names.push_back(e.path().filename().string());
  return names;
}

// Runs as a child process and reports by exit code: 2 if the file did not open, 3 if commit
// wrongly succeeded, 0 if commit failed as expected.
[[noreturn]] void write_past_the_size_limit() {
  // Without this the signal would kill the process at the limit; ignored, it lets the write fail
  // with an error that commit can see.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit lim{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &lim);
  OutputFile out;
  if (!out.open("table.c")) std::_Exit(2);
  std::string line(100, 'x');
  // 100 lines of 101 bytes make 10100 bytes, well past the limit of 4096.
  for (int i = 0; i < 100; ++i) std::fprintf(out.get(), "%s\n", line.c_str());
  std::_Exit(out.commit() ? 3 : 0);
}

[[noreturn]] void exit_with_a_line_buffered() {
  OutputFile out;
  if (!out.open("capt.log")) std::_Exit(2);
  std::fputs("line 1\n", out.get());
  std::string buffered = "line 2\n";
  ExitHook flush([&] { std::fputs(buffered.c_str(), out.get()); });
  prog_exit(1);
}

TEST(OutputFile, OldFileStaysUntilCommitAndNoTemporaryIsLeft) {
  test::ScopedWorkDir wd;
  spit("table.c", "old\n");
  OutputFile out;
  ASSERT_TRUE(out.open("TABLE.C")) << out.error();  // the existing name, found as DOS finds it
  std::fputs("new\n", out.get());
  // Pushes the new text out of the stdio buffer, so that the old content seen next proves it went
  // to another file.
  std::fflush(out.get());
  EXPECT_EQ(slurp("table.c"), "old\n");
  ASSERT_EQ(others("table.c").size(), 1u);
  EXPECT_EQ(others("table.c")[0].rfind("table.c.tmp-", 0), 0u);
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(slurp("table.c"), "new\n");
  EXPECT_TRUE(others("table.c").empty());
}

TEST(OutputFile, DroppedWithoutCommitLeavesTheOldFile) {
  test::ScopedWorkDir wd;
  spit("capt.log", "old\n");
  {
    OutputFile out;
    ASSERT_TRUE(out.open("capt.log"));
    std::fputs("half a listing", out.get());
  }
  EXPECT_EQ(slurp("capt.log"), "old\n");
  EXPECT_TRUE(others("capt.log").empty());
}

TEST(OutputFile, NewFileGetsTheUsualPermissions) {
  test::ScopedWorkDir wd;
  // Fixes the mask so the result does not depend on the caller's: 0666 without 022 is 0644. The
  // mask belongs to the whole process, so it is put back afterwards.
  mode_t mask = ::umask(022);
  OutputFile out;
  ASSERT_TRUE(out.open("fpgabits.i"));
  ASSERT_TRUE(out.commit());
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat("fpgabits.i", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(OutputFile, ANameThatIsNotARegularFileIsRefused) {
  test::ScopedWorkDir wd;
  ASSERT_EQ(::mkfifo("capt.log", 0600), 0);
  std::filesystem::create_directory("dir.c");
  for (const char* name : {"capt.log", "dir.c"}) {
    OutputFile out;
    EXPECT_FALSE(out.open(name)) << name;
    EXPECT_EQ(out.error(), "not a regular file") << name;
  }
  // No file has an empty name, so nothing is left out: the count of 2 is the pipe and the
  // directory.
  EXPECT_EQ(others("").size(), 2u) << "nothing made beside them";
}

// A write that fails (here the file size limit) makes commit fail; the
// temporary goes and the old file stays.
TEST(OutputFile, AFailedWriteRemovesTheTemporary) {
  test::ScopedWorkDir wd;
  spit("table.c", "old\n");
  // The size limit and the ignored signal stay in the child process and do not reach later tests.
  EXPECT_EXIT(write_past_the_size_limit(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp("table.c"), "old\n");
  EXPECT_TRUE(others("table.c").empty());
}

// prog_exit from inside the platform writes out the program's buffer and
// commits the file with what it holds so far.
TEST(OutputFile, AnExitFromThePlatformKeepsWhatWasWritten) {
  test::ScopedWorkDir wd;
  EXPECT_EXIT(exit_with_a_line_buffered(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(slurp("capt.log"), "line 1\nline 2\n");
  EXPECT_TRUE(others("capt.log").empty());
}

TEST(ExitHooks, RunNewestFirstAndOnlyWhileAlive) {
  std::string order;
  {
    // Its scope ends before the hooks run, so it must have taken itself off the list; calling it
    // later would use a destroyed object.
    ExitHook gone([&] { order += "gone "; });
  }
  ExitHook first([&] { order += "first "; });
  ExitHook second([&] { order += "second "; });
  run_exit_hooks();
  EXPECT_EQ(order, "second first ");
  run_exit_hooks();
  EXPECT_EQ(order, "second first ") << "each runs once";
}

}  // namespace
}  // namespace kel2
