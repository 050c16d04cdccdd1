#include "sim/state_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/platform.h"

namespace kel2::sim {
namespace {

constexpr char kMagic[8] = {'K', 'E', 'L', '2', 'S', 'I', 'M', '\0'};
constexpr std::size_t kStateOffset = (sizeof(StoreHeader) + 63) / 64 * 64;
constexpr std::size_t kFileSize = kStateOffset + sizeof(BoardState);

std::string errtext() { return std::strerror(errno); }

bool make_dirs(const std::string& dir) {
  std::string cur;
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      if (!cur.empty() && ::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < dir.size()) cur.push_back(dir[i]);
  }
  return true;
}

}  // namespace

StateStore::~StateStore() {
  if (map_) ::munmap(map_, map_size_);
}

std::string StateStore::default_dir() {
  if (auto d = env_lookup("KEL2_SIM_DIR"); d && !d->empty()) return *d;
  if (auto x = env_lookup("XDG_STATE_HOME"); x && !x->empty()) return *x + "/kel2sim";
  if (auto h = env_lookup("HOME"); h && !h->empty()) return *h + "/.local/state/kel2sim";
  return "/tmp/kel2sim";
}

std::unique_ptr<StateStore> StateStore::in_memory(const Initializer& init) {
  std::unique_ptr<StateStore> s(new StateStore());
  s->memory_ = std::make_unique<BoardState>();
  s->state_ = s->memory_.get();
  init(*s);
  return s;
}

void StateStore::lock() {
  if (!header_) return;
  int r = ::pthread_mutex_lock(&header_->lock);
  if (r == EOWNERDEAD) {
    ::pthread_mutex_consistent(&header_->lock);
    ++state_->bus.live.lock_recoveries;
  } else if (r != 0) {
    con_eprintf("%s: cannot lock the board state: %s\n", program_name(), std::strerror(r));
    std::abort();
  }
}

void StateStore::unlock() {
  if (header_) ::pthread_mutex_unlock(&header_->lock);
}

std::unique_ptr<StateStore> StateStore::map_file(const std::string& path, std::string& error, Problem* problem) {
  auto fail = [&](Problem p) {
    if (problem) *problem = p;
    return nullptr;
  };
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + errtext();
    return fail(Problem::access);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(StoreHeader))) {
    ::close(fd);
    error = "the board state " + path + " is damaged; run `kel2sim power-on` to start a fresh board";
    return fail(Problem::layout);
  }
  std::size_t size = static_cast<std::size_t>(st.st_size);
  void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (m == MAP_FAILED) {
    error = "cannot map " + path + ": " + errtext();
    return fail(Problem::access);
  }
  auto* h = static_cast<StoreHeader*>(m);
  const bool ours = std::memcmp(h->magic, kMagic, sizeof kMagic) == 0;
  if (!ours || h->version != kLayoutVersion || h->state_size != sizeof(BoardState) || size != kFileSize) {
    char msg[512];
    if (!ours)
      std::snprintf(msg, sizeof msg,
                    "the board state %s is not a KEL2 board state; run `kel2sim power-on` to start a fresh board",
                    path.c_str());
    else if (h->version != kLayoutVersion)
      std::snprintf(msg, sizeof msg,
                    "the board state %s has layout version %u (%u bytes); this build uses version %u "
                    "(%zu bytes): run `kel2sim power-on` to start a fresh board",
                    path.c_str(), h->version, h->state_size, kLayoutVersion, sizeof(BoardState));
    else
      std::snprintf(msg, sizeof msg,
                    "the board state %s has layout version %u but the wrong size (%u bytes of state in a "
                    "file of %zu bytes); this build's version %u has %zu bytes of state in a file of %zu "
                    "bytes: run `kel2sim power-on` to start a fresh board",
                    path.c_str(), h->version, h->state_size, size, kLayoutVersion, sizeof(BoardState),
                    kFileSize);
    ::munmap(m, size);
    error = msg;
    return fail(Problem::layout);
  }
  std::unique_ptr<StateStore> s(new StateStore());
  s->map_ = m;
  s->map_size_ = size;
  s->header_ = h;
  s->state_ = reinterpret_cast<BoardState*>(static_cast<char*>(m) + kStateOffset);
  return s;
}

std::unique_ptr<StateStore> StateStore::create_file(const std::string& dir, const Initializer& init,
                                                    Publish how, std::string& error) {
  if (!make_dirs(dir)) {
    error = "cannot create the board state directory " + dir + ": " + errtext();
    return nullptr;
  }
  remove_stale_temporaries(dir);
  std::string path = dir + "/board.state";
  std::string tmp = dir + "/.board.state." + std::to_string(::getpid()) + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    error = "cannot create a board state in " + dir + ": " + errtext();
    return nullptr;
  }
  ::fchmod(fd, 0644);
  void* m = MAP_FAILED;
  if (::ftruncate(fd, static_cast<off_t>(kFileSize)) == 0)
    m = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (m == MAP_FAILED) {
    error = "cannot make the board state in " + dir + ": " + errtext();
    ::unlink(tmp.c_str());
    return nullptr;
  }
  auto* h = new (m) StoreHeader{};
  std::memcpy(h->magic, kMagic, sizeof kMagic);
  h->version = kLayoutVersion;
  h->state_size = sizeof(BoardState);
  pthread_mutexattr_t a;
  ::pthread_mutexattr_init(&a);
  ::pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  ::pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  ::pthread_mutex_init(&h->lock, &a);
  ::pthread_mutexattr_destroy(&a);
  std::unique_ptr<StateStore> s(new StateStore());
  s->map_ = m;
  s->map_size_ = kFileSize;
  s->header_ = h;
  s->state_ = new (static_cast<char*>(m) + kStateOffset) BoardState{};
  init(*s);

  // Only a complete board is put in place, so no process sees a half-made one.
  bool ok;
  if (how == Publish::replace) {
    ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  } else {
    ok = ::link(tmp.c_str(), path.c_str()) == 0;
  }
  int e = errno;
  ::unlink(tmp.c_str());
  if (!ok) {
    if (how == Publish::only_if_missing && e == EEXIST) return map_file(path, error, nullptr);  // lost a race
    error = "cannot put the board state in place at " + path + ": " + std::strerror(e);
    return nullptr;
  }
  return s;
}

std::unique_ptr<StateStore> StateStore::open(const std::string& dir, const Initializer& init,
                                             std::string& error, Problem* problem) {
  if (problem) *problem = Problem::none;
  std::string path = dir + "/board.state";
  if (::access(path.c_str(), F_OK) == 0) return map_file(path, error, problem);
  auto s = create_file(dir, init, Publish::only_if_missing, error);
  if (!s && problem) *problem = Problem::access;
  return s;
}

void StateStore::remove_stale_temporaries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = ".board.state.";
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink((dir + "/" + name).c_str());
  }
  ::closedir(d);
}

std::unique_ptr<StateStore> StateStore::recreate(const std::string& dir, const Initializer& init,
                                                 std::string& error) {
  return create_file(dir, init, Publish::replace, error);
}

}  // namespace kel2::sim
