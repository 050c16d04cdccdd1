// DOS file names mapped onto the host file system.
#include "board/dosfile.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/platform.h"

namespace kel2 {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The entry of directory `dir` whose name equals `name` ignoring case; the
// exact name wins when it exists.
std::string match_case(const std::string& dir, const std::string& name) {
  std::string exact = dir.empty() ? name : dir + "/" + name;
  if (exists(exact)) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string exe_dir() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string p(buf.data(), static_cast<std::size_t>(n));
  auto slash = p.rfind('/');
  return slash == std::string::npos ? std::string{} : p.substr(0, slash);
}

}  // namespace

DosName dos_split(std::string_view name) {
  DosName r;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    r.drive = std::string(name.substr(0, 2));
    name.remove_prefix(2);
  }
  std::size_t last_sep = std::string_view::npos;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (is_sep(name[i])) last_sep = i;
  std::string_view file = name;
  if (last_sep != std::string_view::npos) {
    r.dir = std::string(name.substr(0, last_sep + 1));
    file = name.substr(last_sep + 1);
  }
  std::size_t dot = file.rfind('.');
  // "." and ".." are directory names, not extensions.
  if (dot == std::string_view::npos || file == "." || file == "..") {
    r.base = std::string(file);
  } else {
    r.base = std::string(file.substr(0, dot));
    r.ext = std::string(file.substr(dot));
  }
  return r;
}

std::string board_files_dir() { return board_files_dir_near(exe_dir()); }

std::string board_files_dir_near(const std::string& dir) {
  if (dir.empty()) return {};
  for (const char* rel : {"/../share/kel2/boardfiles", "/../boardfiles"}) {
    std::string p = dir + rel;
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<char> buf(PATH_MAX + 1);
      if (::realpath(p.c_str(), buf.data())) return std::string(buf.data());
      return p;
    }
  }
  return {};
}

std::string dos_host_path(std::string_view name) {
  // prefix: the directory the components hang from ("" = current directory).
  std::string prefix;
  bool rooted = false;  // ".." may not climb above the prefix
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    std::string var = std::string("KEL2_DRIVE_") + letter;
    if (auto v = env_lookup(var.c_str()); v && !v->empty()) prefix = *v;
    else if (letter == 'C') prefix = board_files_dir();
    if (prefix.empty()) return {};
    rooted = true;
    name.remove_prefix(2);
  } else if (!name.empty() && is_sep(name[0])) {
    prefix = "/";
    rooted = true;
  }

  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    if (cur == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(cur);
    } else if (!cur.empty() && cur != ".") {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char c : name) {
    if (is_sep(c)) flush();
    else cur.push_back(c);
  }
  flush();

  std::string path = prefix;
  for (const std::string& p : parts) {
    std::string comp = p == ".." ? p : match_case(path, p);
    if (path.empty()) path = comp;
    else if (path.back() == '/') path += comp;
    else path += "/" + comp;
  }
  return path.empty() ? std::string(".") : path;
}

FilePtr dos_fopen(std::string_view name, const char* mode) {
  std::string path = dos_host_path(name);
  if (path.empty()) {
    errno = ENOENT;
    return FilePtr{};
  }
  // As on DOS, only files open as files: a directory does not, and neither
  // does a named pipe or a socket, which would block the program until
  // something wrote to it.  A device opens for writing only (NUL, a
  // terminal): read as an input, it would never end.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    bool writing = std::strpbrk(mode, "wa+") != nullptr;
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return FilePtr{};
    }
    if (!(writing && S_ISCHR(st.st_mode))) {
      errno = EINVAL;
      return FilePtr{};
    }
  }
  std::string m;
  for (const char* p = mode; *p; ++p)
    if (*p != 't') m.push_back(*p);
  return FilePtr{std::fopen(path.c_str(), m.c_str())};
}

bool dos_fclose(FilePtr& f) {
  if (!f) return false;
  bool ok = std::ferror(f.get()) == 0;
  ok = (std::fclose(f.release()) == 0) && ok;
  return ok;
}

}  // namespace kel2
