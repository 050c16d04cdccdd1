#include "sim/sim_platform.h"

#include <cerrno>
#include <ctime>

#include "board/keyboard.h"

namespace kel2::sim {
namespace {

class SimPlatform final : public Platform {
 public:
  SimPlatform() : realtime_(realtime_wanted()), keys_(make_keyboard()) {}
  explicit SimPlatform(SimBoard& board)
      : board_(&board), board_base_ns_(board.now_ns()), realtime_(realtime_wanted()), keys_(make_keyboard()) {}

  std::uint8_t inb(std::uint16_t port) override {
    Locked l(*this);
    return l.b.inb(port);
  }
  void outb(std::uint16_t port, std::uint8_t v) override {
    Locked l(*this);
    l.b.outb(port, v);
  }
  std::uint16_t inw(std::uint16_t port) override {
    Locked l(*this);
    return l.b.inw(port);
  }
  void outw(std::uint16_t port, std::uint16_t v) override {
    Locked l(*this);
    l.b.outw(port, v);
  }
  std::uint8_t win_read(std::uint32_t lin) override {
    Locked l(*this);
    return l.b.win_read(lin);
  }
  void win_write(std::uint32_t lin, std::uint8_t v) override {
    Locked l(*this);
    l.b.win_write(lin, v);
  }
  void irq_off() override {}
  void irq_on() override {}
  void delay_ms(unsigned ms) override { wait_ns(std::uint64_t{ms} * 1000000u); }
  void delay_us(unsigned us) override { wait_ns(std::uint64_t{us} * 1000u); }
  std::uint64_t now_us() override {
    Locked l(*this);
    return l.b.now_ns() / 1000u;
  }
  bool key_available() override { return keys_.available(); }
  int read_key() override { return keys_.read(); }

  bool vector_install(int irq, VectorHandler) override {
    con_eprintf("sim backend: interrupt vectors (IRQ %d) are not modelled by this simulator yet\n", irq);
    return false;
  }
  bool vector_restore(int irq) override {
    con_eprintf("sim backend: interrupt vectors (IRQ %d) are not modelled by this simulator yet\n", irq);
    return false;
  }
  bool stay_resident(int) override {
    con_eprintf("sim backend: staying resident is not modelled by this simulator yet\n");
    return false;
  }

 private:
  // The board under its lock for one operation.
  struct Locked {
    explicit Locked(SimPlatform& p) : b(p.board()), s(b.store()) { s.lock(); }
    ~Locked() { s.unlock(); }
    SimBoard& b;
    StateStore& s;
  };

  // Keys run on program time: the board's clock since the program first
  // used the board, after the time that passed before it did.  A program
  // that never touches the board (a file converter checking for a key)
  // does not open it for that: its time passes here alone.
  Keyboard make_keyboard() {
    return Keyboard([this] { return program_ns() / 1000u; }, [this](std::uint64_t us) { key_wait_ns(us * 1000u); },
                    true);
  }

  std::uint64_t program_ns() {
    if (!board_) return before_board_ns_;
    Locked l(*this);
    return before_board_ns_ + (l.b.now_ns() - board_base_ns_);
  }

  void key_wait_ns(std::uint64_t ns) {
    if (board_) {
      wait_ns(ns);
      return;
    }
    before_board_ns_ += ns;
    if (realtime_) sleep_real(ns);
  }

  static void sleep_real(std::uint64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
  }

  SimBoard& board() {
    if (!board_) open();
    return *board_;
  }

  void open() {
    std::string error;
    std::string dir = StateStore::default_dir();
    owned_store_ = StateStore::open(dir, initialise_board_state, error);
    if (!owned_store_) {
      con_eprintf("%s: %s\n", program_name(), error.c_str());
      prog_exit(1);
    }
    owned_board_ = std::make_unique<SimBoard>(*owned_store_);
    {
      StoreLock l(*owned_store_);
      board_base_ns_ = owned_board_->now_ns();
    }
    board_ = owned_board_.get();
  }

  static bool realtime_wanted() { return env_lookup("KEL2_SIM_REALTIME").value_or("") == "1"; }

  void wait_ns(std::uint64_t ns) {
    {
      Locked l(*this);
      l.b.advance_ns(ns);
    }
    if (realtime_) sleep_real(ns);
  }

  std::unique_ptr<StateStore> owned_store_;
  std::unique_ptr<SimBoard> owned_board_;
  SimBoard* board_ = nullptr;
  std::uint64_t board_base_ns_ = 0;    // the board's clock when this program first used it
  std::uint64_t before_board_ns_ = 0;  // program time that passed before that
  bool realtime_ = false;
  Keyboard keys_;
};

}  // namespace

std::unique_ptr<Platform> make_sim_platform() { return std::make_unique<SimPlatform>(); }
std::unique_ptr<Platform> make_sim_platform(SimBoard& board) { return std::make_unique<SimPlatform>(board); }

ScopedTestBoard::ScopedTestBoard()
    : store_(StateStore::in_memory(initialise_board_state)),
      board_(std::make_unique<SimBoard>(*store_)),
      previous_(platform_install(make_sim_platform(*board_))) {}

ScopedTestBoard::~ScopedTestBoard() { platform_install(std::move(previous_)); }

}  // namespace kel2::sim
