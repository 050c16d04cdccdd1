// DOS file names on the host.
//
// A name as a DOS program sees it ("C:\KEL2\kel2x.bit", "prog.lod",
// "..\x\y.mcs") maps onto the host file system:
//  - a drive letter maps to the directory in KEL2_DRIVE_<letter>; drive C:
//    defaults to the board-files directory (installed beside the programs in
//    share/kel2/boardfiles, or boardfiles/ in the build tree);
//  - backslashes and slashes both separate directories;
//  - ".." never climbs above a drive's root, as on DOS;
//  - a name without a drive is relative to the current directory (or an
//    absolute host path when it starts with a separator);
//  - opening an existing file ignores letter case, component by component;
//    a new file is created with the case as given.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kel2 {

// The four parts of a DOS name; each keeps its separators, so that
// drive + dir + base + ext gives the name back:
// "C:\KEL2\kel2x.bit" -> "C:", "\KEL2\", "kel2x", ".bit".
struct DosName {
  std::string drive;  // "C:" or empty
  std::string dir;    // "\KEL2\" or empty, ends with a separator
  std::string base;   // up to (not including) the last '.' of the last part
  std::string ext;    // ".bit" or empty; starts with '.'
  std::string str() const { return drive + dir + base + ext; }
};

DosName dos_split(std::string_view name);

// The host path a DOS name stands for.  Existing components are matched
// without regard to case.  Empty result: the drive is not mapped.
std::string dos_host_path(std::string_view name);

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// fopen on a DOS name; mode as for fopen ("r", "rb", "w", "at", ...).
// Text and binary modes are the same on the host.  Only regular files open
// (and, for writing, character devices): a directory gives errno EISDIR, a
// named pipe, a socket or a device to read gives EINVAL, without waiting.
FilePtr dos_fopen(std::string_view name, const char* mode);

// Closes a file and reports whether everything written reached it.
bool dos_fclose(FilePtr& f);

// The board-files directory this program finds (may be empty):
// board_files_dir_near() of the directory holding the executable.
std::string board_files_dir();
// share/kel2/boardfiles beside bin/ when installed, else boardfiles/ of
// the build tree; empty when neither exists.
std::string board_files_dir_near(const std::string& exe_dir);

}  // namespace kel2
