/*
 * Checks how DOS-style names turn into host files: splitting a name into its parts, mapping it to
 * a host path, opening the result, and finding the board files directory. The path tests share a
 * fixture that builds drive C in a temporary directory, with a directory and a file of mixed case,
 * so names spelled otherwise must be matched against what is on disk. KEL2_DRIVE_C carries the
 * drive's location to the code under test, so it has to be set before a name is resolved. The
 * split tests are pure string work and need no files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "board/dosfile.h"
#include "test_support.h"

namespace kel2 {
namespace {

namespace fs = std::filesystem;

// One name and the parts expected from it. The four parts joined in order must give back the name
// exactly, so each separator belongs to some part: the colon to the drive, the last slash to the
// directory, the dot to the extension.
struct SplitCase {
  const char* name;
  const char* drive;
  const char* dir;
  const char* base;
  const char* ext;
};

class DosSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(DosSplit, PartsAndBack) {
  const auto& c = GetParam();
  DosName n = dos_split(c.name);
  EXPECT_EQ(n.drive, c.drive);
  EXPECT_EQ(n.dir, c.dir);
  EXPECT_EQ(n.base, c.base);
  EXPECT_EQ(n.ext, c.ext);
  EXPECT_EQ(n.str(), c.name);
}

// Only the last dot after the last separator starts an extension: "c:x.y.z" gives base "x.y" and
// ext ".z", while the dot in "dir.x\\prog" stays in the directory. A bare ".." is a base, not an
// empty base with an extension.
INSTANTIATE_TEST_SUITE_P(Names, DosSplit,
                         ::testing::Values(SplitCase{"C:\\KEL2\\kel2x.bit", "C:", "\\KEL2\\", "kel2x", ".bit"},
                                           SplitCase{"prog", "", "", "prog", ""},
                                           SplitCase{"prog.abc", "", "", "prog", ".abc"},
                                           SplitCase{"dir.x\\prog", "", "dir.x\\", "prog", ""},
                                           SplitCase{"a/b.c/d.lod", "", "a/b.c/", "d", ".lod"},
                                           SplitCase{"c:x.y.z", "c:", "", "x.y", ".z"},
                                           SplitCase{"..\\up", "", "..\\", "up", ""},
                                           SplitCase{"..", "", "", "..", ""}, SplitCase{"", "", "", "", ""},
                                           SplitCase{"d:\\", "d:", "\\", "", ""}));

class DosPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(fs::path(root.path()) / "Kel2");
    std::ofstream(fs::path(root.path()) / "Kel2" / "KEL2X.BIT") << "bits";
  }
  // Must stay declared before the drive variable, whose initializer reads this directory's path;
  // members are built in declaration order.
  test::TempDir root;
  test::ScopedEnv drive{"KEL2_DRIVE_C", root.path()};
};

TEST_F(DosPaths, DriveMapsAndCaseIsIgnoredForExistingFiles) {
  EXPECT_EQ(dos_host_path("C:\\kel2\\kel2x.bit"), root.path() + "/Kel2/KEL2X.BIT");
  EXPECT_EQ(dos_host_path("c:/KEL2/Kel2x.Bit"), root.path() + "/Kel2/KEL2X.BIT");
  FilePtr f = dos_fopen("c:\\KEL2\\kel2x.bit", "rb");
  ASSERT_TRUE(f);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, 4, f.get()), 4u);
  EXPECT_STREQ(buf, "bits");
}

TEST_F(DosPaths, NewFilesKeepTheirCaseInAnExistingDirectory) {
  FilePtr f = dos_fopen("C:\\KEL2\\New.Txt", "wt");
  ASSERT_TRUE(f);
  std::fputs("x\n", f.get());
  EXPECT_TRUE(dos_fclose(f));
  EXPECT_TRUE(fs::exists(fs::path(root.path()) / "Kel2" / "New.Txt"));
}

// Reading and writing are both refused, and the read must leave EISDIR in errno so that a caller
// can report the cause.
TEST_F(DosPaths, DirectoriesDoNotOpenAsFiles) {
  EXPECT_FALSE(dos_fopen("C:\\KEL2", "rb"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(dos_fopen("c:\\kel2", "wt"));
}

// Only files open as files; nothing waits for a writer or reads for ever.
TEST_F(DosPaths, OnlyRegularFilesOpenAndDevicesOnlyForWriting) {
  ASSERT_EQ(::mkfifo((root.path() + "/Kel2/pipe.lod").c_str(), 0600), 0);
  // A link to a character device shows that the link's target is judged, not the link itself.
  fs::create_symlink("/dev/zero", fs::path(root.path()) / "Kel2" / "zero.lod");
  struct Case {
    const char* name;
    const char* mode;
    bool opens;
  };
  // The names are in upper case while the files on disk are in lower case, so each one also passes
  // through the case-blind lookup. The pipe is refused in both directions, the device only for
  // reading.
  for (const Case& c : {Case{"C:\\KEL2\\PIPE.LOD", "rt", false}, Case{"C:\\KEL2\\PIPE.LOD", "wt", false},
                        Case{"C:\\KEL2\\ZERO.LOD", "rb", false}, Case{"C:\\KEL2\\ZERO.LOD", "wb", true},
                        Case{"C:\\KEL2\\KEL2X.BIT", "rb", true}}) {
    // Cleared for each case, so an EINVAL left by the case before cannot satisfy the check below.
    errno = 0;
    FilePtr f = dos_fopen(c.name, c.mode);
    EXPECT_EQ(static_cast<bool>(f), c.opens) << c.name << " " << c.mode;
    if (!c.opens) {
      EXPECT_EQ(errno, EINVAL) << c.name << " " << c.mode;
    }
  }
}

// Both ".." steps are absorbed at the root, so the name cannot climb out of the mapped directory
// into its host parents.
TEST_F(DosPaths, DotDotStopsAtTheDriveRoot) {
  EXPECT_EQ(dos_host_path("C:\\..\\..\\kel2\\kel2x.bit"), root.path() + "/Kel2/KEL2X.BIT");
}

TEST_F(DosPaths, UnmappedDriveOpensNothing) {
  // No value means the variable is unset for this test, whatever the caller's environment holds.
  test::ScopedEnv q("KEL2_DRIVE_Q", std::nullopt);
  EXPECT_EQ(dos_host_path("Q:\\x.lod"), "");
  EXPECT_FALSE(dos_fopen("Q:\\x.lod", "r"));
}

TEST_F(DosPaths, RelativeNamesUseTheCurrentDirectoryWithBackslashes) {
  EXPECT_EQ(dos_host_path("sub\\file.lod"), "sub/file.lod");
  EXPECT_EQ(dos_host_path("..\\file.lod"), "../file.lod");
}

TEST(BoardFiles, FoundBesideTheBuiltPrograms) {
  // The test runs from the build tree, which has boardfiles/ beside bin/.
  std::string dir = board_files_dir();
  EXPECT_FALSE(dir.empty());
  EXPECT_TRUE(fs::is_directory(dir));
}

// The directory is looked for relative to the program's own: "../share/kel2/boardfiles" for an
// installed tree, "../boardfiles" for a build tree, and an empty string when neither exists. The
// expected paths are canonical, so the answer must have its ".." steps and links resolved.
TEST(BoardFiles, InstalledTreeWinsOverNothingAndBuildTreeIsFound) {
  test::TempDir t;
  fs::path root = t.path();
  fs::create_directories(root / "inst/bin");
  fs::create_directories(root / "inst/share/kel2/boardfiles");
  fs::create_directories(root / "build/bin");
  fs::create_directories(root / "build/boardfiles");
  fs::create_directories(root / "bare/bin");
  EXPECT_EQ(board_files_dir_near((root / "inst/bin").string()),
            fs::canonical(root / "inst/share/kel2/boardfiles").string());
  EXPECT_EQ(board_files_dir_near((root / "build/bin").string()),
            fs::canonical(root / "build/boardfiles").string());
  EXPECT_EQ(board_files_dir_near((root / "bare/bin").string()), "");
}

}  // namespace
}  // namespace kel2
