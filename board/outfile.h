// An output file that is either complete or not there.
//
// The file is written under a temporary name in its own directory
// ("capt.log.tmp-XXXXXX") and renamed into place by commit() once
// everything reached it, so a write error (disk full, a file size limit) or
// a killed program never leaves a cut-off file that looks complete: the old
// file, if any, stays as it was.  A failed commit removes the temporary.
// An OutputFile that is destroyed without commit (an error path) removes
// its temporary too.
//
// Ending the program through prog_exit while the file is open (the key
// script's idle guard, a backend failure) commits what was written so far,
// after the program's own buffers were written out (see exit_hooks.h); a
// failure there is reported on stderr as "cannot write NAME: REASON".
//
// A name that exists and is not a regular file (a directory, a named pipe,
// a device) is refused: renaming over it would replace it, and writing to a
// pipe nobody reads would block for ever.
//
//   OutputFile out;
//   if (!out.open("fpgabits.i")) { con_printf("Cannot create fpgabits.i\n"); return 1; }
//   std::fputs("...", out.get());
//   if (!out.commit()) { con_printf("Cannot write fpgabits.i\n"); return 1; }
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "board/dosfile.h"
#include "board/exit_hooks.h"

namespace kel2 {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary for the DOS name `name`.  False when it cannot be
  // created or the name is not a regular file; error() says why.
  bool open(std::string_view name);
  // The same for a host path, taken as it stands (tools with Linux file names).
  bool open_host(std::string path);
  std::FILE* get() const { return file_.get(); }
  bool is_open() const { return file_ != nullptr; }

  // Flushes, closes and renames the file into place.  False when any write
  // failed or the rename did: the temporary is then removed.
  bool commit();
  // Closes and removes the temporary; the old file stays.
  void discard();

  const std::string& error() const { return error_; }
  const std::string& host_path() const { return path_; }

 private:
  void fail(const std::string& why);

  FilePtr file_;
  std::string path_;  // where the file goes
  std::string temp_;  // where it is written
  std::string error_;
  std::optional<ExitHook> on_exit_;
};

}  // namespace kel2
