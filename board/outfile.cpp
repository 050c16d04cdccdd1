/*
 * Writes to a temporary beside the target and renames it into place. open() turns a DOS name into
 * a host path for open_host(), which creates the temporary; the caller writes through get(), and
 * commit() or discard() ends the cycle. Both drop the exit hook and release file_, so a later
 * discard() finds nothing to do.
 */
#include "board/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "board/platform.h"

namespace kel2 {

OutputFile::~OutputFile() {
  if (file_) discard();
}

void OutputFile::fail(const std::string& why) { error_ = why; }

bool OutputFile::open(std::string_view name) {
  if (file_) discard();
  error_.clear();
  std::string path = dos_host_path(name);
  if (path.empty()) {
    fail("no such drive");
    return false;
  }
  return open_host(std::move(path));
}

bool OutputFile::open_host(std::string path) {
  if (file_) discard();
  error_.clear();
  path_ = std::move(path);
  // A name that leads through a link to a file is written where the file is.
  std::error_code ec;
  if (std::filesystem::is_symlink(path_, ec)) {
    auto real = std::filesystem::canonical(path_, ec);
    if (!ec) path_ = real.string();
  }
  // mkstemp makes a file only its owner can use, so the mode is worked out here: the old file's,
  // or what a plain create would give, 0644 under a umask of 022.
  mode_t mode = 0;
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      fail("not a regular file");
      return false;
    }
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so the old value goes straight back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::string pattern = path_ + ".tmp-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    fail(std::strerror(errno));
    return false;
  }
  temp_ = buf.data();
  ::fchmod(fd, mode);
  file_.reset(::fdopen(fd, "w"));
  if (!file_) {
    fail(std::strerror(errno));
    ::close(fd);
    ::unlink(temp_.c_str());
    return false;
  }
  on_exit_.emplace([this] {
    if (!commit()) con_eprintf("cannot write %s: %s\n", path_.c_str(), error_.c_str());
  });
  return true;
}

bool OutputFile::commit() {
  if (!file_) return false;
  on_exit_.reset();
  errno = 0;
  bool ok = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
  // Kept before fclose can change errno, so the first failure's reason is the one reported.
  int why = errno;
  if (std::fclose(file_.release()) != 0) {
    ok = false;
    if (!why) why = errno;
  }
  if (!ok) {
    // An earlier write's reason is gone with its errno.
    fail(why ? std::strerror(why) : "a write failed");
    ::unlink(temp_.c_str());
    return false;
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    fail(std::strerror(errno));
    ::unlink(temp_.c_str());
    return false;
  }
  return true;
}

void OutputFile::discard() {
  if (!file_) return;
  on_exit_.reset();
  std::fclose(file_.release());
  ::unlink(temp_.c_str());
}

}  // namespace kel2
