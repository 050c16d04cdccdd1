/*
 * Keeps a BoardState in one memory mapping, either anonymous or of a file that processes share,
 * and arbitrates access to the shared one through a lock word in front of the state. Opening
 * either maps and checks an existing file or builds a new one under a temporary name, runs the
 * initializer on it and publishes it. Both paths record this process's lock word and the file's
 * device and inode before the store is handed out, because taking the lock and judging its owner
 * depend on them. A taker that finds the lock held spins, yields, then sleeps, using /proc to
 * decide between taking over and waiting on.
 */
#include "sim/state_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "board/platform.h"

namespace kel2::sim {
namespace {

constexpr char kMagic[8] = {'K', 'E', 'L', '2', 'S', 'I', 'M', '\0'};
// Rounds the header up to a multiple of 64 bytes: the 24 bytes of StoreHeader give (24 + 63) / 64
// * 64 = 64, so the state starts at byte 64, clear of the lock word.
constexpr std::size_t kStateOffset = (sizeof(StoreHeader) + 63) / 64 * 64;
constexpr std::size_t kFileSize = kStateOffset + sizeof(BoardState);

std::string errtext() { return std::strerror(errno); }

// Creates each missing level in turn. For "/a/b" the leading slash finds cur empty and makes
// nothing, the second slash makes "/a", and the extra step at i == size makes "/a/b". Levels that
// already exist are accepted through EEXIST.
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

// Only unmaps: the header and the state lie inside the mapping and need no freeing of their own. A
// lock still held is not released here, so it must be given back first.
StateStore::~StateStore() {
  if (map_) ::munmap(map_, map_size_);
}

std::string StateStore::default_dir() {
  // A variable that is set but empty counts as unset, here and in the two lookups below.
  if (auto d = env_lookup("KEL2_SIM_DIR"); d && !d->empty()) return *d;
  if (auto x = env_lookup("XDG_STATE_HOME"); x && !x->empty()) return *x + "/kel2sim";
  if (auto h = env_lookup("HOME"); h && !h->empty()) return *h + "/.local/state/kel2sim";
  return "/tmp/kel2sim";
}

// An anonymous mapping, as a new file: it reads as zeros, and only the pages
// the board's users touch are ever made (most of the 13 MB is transputer
// memory a test never reads).  Tests make hundreds of boards.
std::unique_ptr<StateStore> StateStore::in_memory(const Initializer& init) {
  std::unique_ptr<StateStore> s(new StateStore());
  void* m = ::mmap(nullptr, sizeof(BoardState), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  // header_ stays null for this store, and that is what turns lock(), unlock() and try_lock_for()
  // into no-ops.
  s->map_ = m;
  s->map_size_ = sizeof(BoardState);
  static_assert(std::is_trivially_default_constructible_v<BoardState>);
  s->state_ = new (m) BoardState;
  init(*s);
  return s;
}

namespace {

std::atomic<unsigned> g_lock_patience_ms{3000};

// Fields of /proc/<pid>/stat: the state letter and the start time; false
// when it cannot be read.
bool read_proc_stat(pid_t pid, char& state, std::uint64_t& start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The command name is in parentheses and may hold anything: fields are
  // counted from the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p || p[1] != ' ') return false;
  p += 2;
  state = *p;
  // p starts at field 3, the state letter. Nineteen steps, each past one space, leave it at field
  // 22, the start time.
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return false;
    ++p;
  }
  start = std::strtoull(p, nullptr, 10);
  return true;
}

// The process id is never 0, so the word can't be mistaken for a free lock. Process 1234 (0x4D2)
// with start time 0x56789 gives 0x000004D200056789.
std::uint64_t own_lock_word() {
  char state = 0;
  std::uint64_t start = 0;
  if (!read_proc_stat(::getpid(), state, start)) start = 0;
  return std::uint64_t{static_cast<std::uint32_t>(::getpid())} << 32 | (start & 0xFFFFFFFFu);
}

// Whether process `pid` maps the file (dev, ino); -1 when that cannot be
// read.
int maps_file(pid_t pid, dev_t dev, ino_t ino) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/maps", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "re");
  if (!f) return -1;
  char want[64];
  // Written the way the kernel prints device and inode in the maps file. The trailing space ends
  // the number, so inode 12 does not match a line for inode 123.
  std::snprintf(want, sizeof want, "%02x:%02x %llu ", ::major(dev), ::minor(dev),
                static_cast<unsigned long long>(ino));
  bool read_any = false, found = false;
  char line[4096];
  while (!found && std::fgets(line, sizeof line, f)) {
    read_any = true;
    // address perms offset dev inode path
    const char* p = line;
    for (int field = 0; field < 3 && p; ++field) {
      p = std::strchr(p, ' ');
      if (p) ++p;
    }
    if (p && std::strncmp(p, want, std::strlen(want)) == 0) found = true;
  }
  std::fclose(f);
  if (!read_any) return -1;  // an entry we may not read shows empty
  return found ? 1 : 0;
}

}  // namespace

void StateStore::set_lock_patience_ms(unsigned ms) { g_lock_patience_ms = ms; }

// Must run before the store is first locked: self_ is the value the lock is set to, and 0 would
// leave it looking free.
void StateStore::set_identity(const struct stat& file) {
  self_ = own_lock_word();
  file_dev_ = file.st_dev;
  file_ino_ = file.st_ino;
}

// The tests run from cheap to costly, and the first proof that the owner is gone ends them.
// *stopped is written on every path, and the caller treats unknown like holds, so lack of evidence
// never leads to a takeover.
StateStore::Owner StateStore::owner_state(std::uint64_t word, bool* stopped) const {
  *stopped = false;
  const auto pid32 = static_cast<std::int32_t>(word >> 32);
  if (pid32 <= 0 || pid32 > (1 << 22)) return Owner::gone;  // no process id (the kernel's limit is 2^22)
  const auto pid = static_cast<pid_t>(pid32);
  // Signal 0 only asks whether the process exists. A refusal with EPERM means it does, so ESRCH
  // alone counts as gone.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return Owner::gone;
  char state = 0;
  std::uint64_t start = 0;
  if (!read_proc_stat(pid, state, start)) return Owner::unknown;
  if (state == 'Z' || state == 'X') return Owner::gone;
  if ((word & 0xFFFFFFFFu) != (start & 0xFFFFFFFFu)) return Owner::gone;  // the id of another process now
  *stopped = state == 'T' || state == 't';
  // Only a definite 0 (maps read, file not among them) means gone; -1 falls through to holds.
  if (pid != ::getpid() && maps_file(pid, file_dev_, file_ino_) == 0) return Owner::gone;
  return Owner::holds;
}

// Tries the lock without sleeping for the first 2000 rounds: 200 with a pause, the rest with a
// yield. After that it sleeps 50 us a round. The owner and the patience are looked at only in that
// last phase and not before 1 ms has passed, so even a patience of 0 gives a short wait.
bool StateStore::try_lock_for(unsigned patience_ms, Holder* holder) {
  if (!header_) return true;
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  auto next_look = begin + std::chrono::milliseconds(1);
  for (unsigned spins = 0;; ++spins) {
    std::uint64_t word = header_->lock.load(std::memory_order_relaxed);
    if (word == 0) {
      // The weak form may fail with the lock still free; the loop then just reads the word again.
      if (header_->lock.compare_exchange_weak(word, self_, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
      continue;
    }
    if (spins < 200) {
      __builtin_ia32_pause();
      continue;
    }
    if (spins < 2000) {
      ::sched_yield();
      continue;
    }
    const auto now = Clock::now();
    if (now >= next_look) {
      next_look = now + std::chrono::milliseconds(1);
      bool stopped = false;
      if (owner_state(word, &stopped) == Owner::gone) {
        // Swaps against the exact word that was judged. If another taker got in first, the word
        // has changed, the swap fails and the new owner is judged afresh.
        if (header_->lock.compare_exchange_strong(word, self_, std::memory_order_acquire,
                                                  std::memory_order_relaxed)) {
          // Counted after the swap, so the shared counter is changed with the lock held.
          ++state_->bus.live.lock_recoveries;
          return true;
        }
        continue;
      }
      // Time runs from the start of the call, not from the current owner's turn, so a series of
      // short holders uses it up too.
      if (now - begin >= std::chrono::milliseconds(patience_ms)) {
        if (holder) *holder = Holder{static_cast<pid_t>(word >> 32), stopped};
        return false;
      }
    }
    timespec ts{0, 50000};  // 50 us
    ::nanosleep(&ts, nullptr);
  }
}

void StateStore::lock_contended() {
  // Read once, so the wait and the message agree even if the setting changes meanwhile. The
  // message rounds up to whole seconds: 1500 ms prints as 2.
  const unsigned patience = g_lock_patience_ms;
  Holder h;
  if (try_lock_for(patience, &h)) return;
  const int pid = static_cast<int>(h.pid);
  if (h.stopped)
    con_eprintf(
        "%s: the board is held by process %d, which is stopped: resume it (fg, or kill -CONT %d) "
        "or end it (kill %d), then try again\n",
        program_name(), pid, pid, pid);
  else
    con_eprintf(
        "%s: the board has been held for %u s by process %d: end it (kill %d) or run "
        "`kel2sim power-on`, then try again\n",
        program_name(), (patience + 999) / 1000, pid, pid);
  prog_exit(1);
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
  // The file must hold at least a whole header before it is mapped, since the checks below read
  // the header through the mapping and touching pages past the file's end would raise SIGBUS.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(StoreHeader))) {
    ::close(fd);
    error = "the board state " + path + " is damaged; run `kel2sim power-on` to start a fresh board";
    return fail(Problem::layout);
  }
  std::size_t size = static_cast<std::size_t>(st.st_size);
  void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  std::unique_ptr<StateStore> s(new StateStore());
  s->set_identity(st);
  ::close(fd);
  if (m == MAP_FAILED) {
    error = "cannot map " + path + ": " + errtext();
    return fail(Problem::access);
  }
  auto* h = static_cast<StoreHeader*>(m);
  const bool ours = std::memcmp(h->magic, kMagic, sizeof kMagic) == 0;
  // A change to BoardState that keeps its size passes both size checks, so kLayoutVersion alone
  // tells such files apart.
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
                    path.c_str(), h->version, h->state_size, size, kLayoutVersion, sizeof(BoardState), kFileSize);
    ::munmap(m, size);
    error = msg;
    return fail(Problem::layout);
  }
  // The store takes over the mapping only now. On the failure paths above map_ is still null, so
  // the destructor does not unmap a second time.
  s->map_ = m;
  s->map_size_ = size;
  s->header_ = h;
  s->state_ = reinterpret_cast<BoardState*>(static_cast<char*>(m) + kStateOffset);
  return s;
}

std::unique_ptr<StateStore> StateStore::create_file(const std::string& dir, const Initializer& init, Publish how,
                                                    std::string& error) {
  if (!make_dirs(dir)) {
    error = "cannot create the board state directory " + dir + ": " + errtext();
    return nullptr;
  }
  remove_stale_temporaries(dir);
  std::string path = dir + "/board.state";
  // The name begins with the maker's process id, which remove_stale_temporaries() reads back;
  // mkstemp fills in the X's.
  std::string tmp = dir + "/.board.state." + std::to_string(::getpid()) + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    error = "cannot create a board state in " + dir + ": " + errtext();
    return nullptr;
  }
  ::fchmod(fd, 0644);
  // Starts as failed, so a file that cannot be grown to full size ends in the same error branch as
  // a failed mapping.
  void* m = MAP_FAILED;
  if (::ftruncate(fd, static_cast<off_t>(kFileSize)) == 0)
    m = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  struct stat made {};
  ::fstat(fd, &made);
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
  h->lock.store(0);
  std::unique_ptr<StateStore> s(new StateStore());
  // The identity taken from the temporary file stays valid after publishing, because rename and
  // link keep the inode.
  s->set_identity(made);
  s->map_ = m;
  s->map_size_ = kFileSize;
  s->header_ = h;
  // The new file reads as zeros: default-initialised, the state keeps them
  // without writing megabytes of zeros into the file's pages.
  static_assert(std::is_trivially_default_constructible_v<BoardState>);
  s->state_ = new (static_cast<char*>(m) + kStateOffset) BoardState;
  init(*s);

  // Only a complete board is put in place, so no process sees a half-made one.
  bool ok;
  // rename puts the new board over an existing one in a single step, while link fails with EEXIST
  // if a board is already there, so of several first users only one wins.
  if (how == Publish::replace) {
    ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  } else {
    ok = ::link(tmp.c_str(), path.c_str()) == 0;
  }
  // Saved because the unlink below may overwrite errno. After a rename the temporary name no
  // longer exists and that unlink does nothing; after a link it removes the spare name.
  int e = errno;
  ::unlink(tmp.c_str());
  if (!ok) {
    // The loser drops its own new board and maps the winner's, so both processes share one.
    if (how == Publish::only_if_missing && e == EEXIST) return map_file(path, error, nullptr);  // lost a race
    error = "cannot put the board state in place at " + path + ": " + std::strerror(e);
    return nullptr;
  }
  return s;
}

std::unique_ptr<StateStore> StateStore::open(const std::string& dir, const Initializer& init, std::string& error,
                                             Problem* problem) {
  if (problem) *problem = Problem::none;
  std::string path = dir + "/board.state";
  // Another process may create the file just after this test; create_file() settles that when it
  // publishes.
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
    // strtol stops at the dot after the id: ".board.state.4321.Ab12Cd" gives 4321. A name without
    // a positive number there is left alone.
    long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink((dir + "/" + name).c_str());
  }
  ::closedir(d);
}

std::unique_ptr<StateStore> StateStore::recreate(const std::string& dir, const Initializer& init,
                                                 std::string& error) {
  // Neither opens nor locks the present board.state, so a damaged file or a held lock does not
  // stand in the way.
  return create_file(dir, init, Publish::replace, error);
}

}  // namespace kel2::sim
