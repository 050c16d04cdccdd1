#include "sim/sim_platform.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <type_traits>
#include <utility>
#include <vector>

#include "board/keyboard.h"
#include "sim/models/pc.h"

namespace kel2::sim {
namespace {

class SimPlatform final : public Platform {
 public:
  SimPlatform() : realtime_(realtime_wanted()), keys_(make_keyboard()) {}
  explicit SimPlatform(SimBoard& board)
      : board_(&board), board_base_ns_(board.now_ns()), realtime_(realtime_wanted()), keys_(make_keyboard()) {
    StoreLock l(board.store());
    start_run(board);
  }
  ~SimPlatform() override { end_run(); }

  std::uint8_t inb(std::uint16_t port) override {
    return op([&](SimBoard& b) { return b.inb(port); });
  }
  void outb(std::uint16_t port, std::uint8_t v) override {
    op([&](SimBoard& b) { b.outb(port, v); });
  }
  std::uint16_t inw(std::uint16_t port) override {
    return op([&](SimBoard& b) { return b.inw(port); });
  }
  void outw(std::uint16_t port, std::uint16_t v) override {
    op([&](SimBoard& b) { b.outw(port, v); });
  }
  std::uint8_t win_read(std::uint32_t lin) override {
    return op([&](SimBoard& b) { return b.win_read(lin); });
  }
  void win_write(std::uint32_t lin, std::uint8_t v) override {
    op([&](SimBoard& b) { b.win_write(lin, v); });
  }
  // The running program's interrupt flag: off, nothing is taken; on, what
  // is pending is taken at once.
  void irq_off() override { flag_ = false; }
  void irq_on() override {
    flag_ = true;
    op([](SimBoard&) {});
  }
  void delay_ms(unsigned ms) override { wait_ns(std::uint64_t{ms} * 1000000u); }
  void delay_us(unsigned us) override { wait_ns(std::uint64_t{us} * 1000u); }
  std::uint64_t now_us() override {
    Locked l(*this);
    return l.b.now_ns() / 1000u;
  }
  bool key_available() override {
    bool k = keys_.available();
    if (board_) op([](SimBoard&) {});
    return k;
  }
  int read_key() override {
    int k = keys_.read();
    if (board_) op([](SimBoard&) {});
    return k;
  }

  bool getvect(int n, FarPtr& v) override {
    std::uint32_t raw = op([&](SimBoard& b) { return b.pc().vector(n); });
    v = FarPtr{static_cast<std::uint16_t>(raw >> 16), static_cast<std::uint16_t>(raw)};
    return true;
  }
  bool setvect(int n, FarPtr v) override {
    op([&](SimBoard& b) { b.pc().set_vector(n, v.seg, v.off); });
    return true;
  }
  bool psp(FarPtr& p) override {
    std::uint16_t seg =
        op([&](SimBoard& b) { return run_slot_ < 0 ? std::uint16_t{0} : b.pc().run(run_slot_).psp_seg; });
    if (seg == 0) {
      con_eprintf("sim backend: psp: conventional memory has no room for another program\n");
      return false;
    }
    p = FarPtr{seg, 0};
    return true;
  }
  bool bind_handler(FarPtr entry, VectorHandler h) override {
    bool mine = h && op([&](SimBoard& b) {
                  return b.pc().add_handler(run_slot_, entry.linear(), resident_routine_of(h));
                });
    if (!mine || !h) {
      con_eprintf("sim backend: bind_handler: %04x:%04x is not in the program's image\n", entry.seg, entry.off);
      return false;
    }
    for (auto& [at, fn] : handlers_)
      if (at == entry) {
        fn = h;
        return true;
      }
    handlers_.emplace_back(entry, h);
    return true;
  }
  bool peekb(FarPtr at, std::uint8_t& v) override {
    v = op([&](SimBoard& b) { return b.pc().peek(at.linear()); });
    return true;
  }
  bool pokeb(FarPtr at, std::uint8_t v) override {
    op([&](SimBoard& b) { b.pc().poke(at.linear(), v); });
    return true;
  }
  bool keep(unsigned paragraphs, int code) override {
    {
      Locked l(*this);
      l.b.pc().end_run(run_slot_, true, static_cast<std::uint16_t>(std::min(paragraphs, 0xFFFFu)));
    }
    run_slot_ = -1;  // the image stays; the process ends
    prog_exit(code);
  }
  void set_trace_sink(void (*sink)(void*, const char*), void* ctx) override {
    sink_ = sink;
    sink_ctx_ = ctx;
  }
  void after_op() override {
    if (!flag_ || !board_) return;
    bool check;
    {
      Locked l(*this);
      check = l.b.pc().pending() >= 0;
    }
    if (check) deliver();
  }
  void shutdown() override { end_run(); }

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

  // Out of line: inlined into every access, its strings would give each
  // one a sanitizer-instrumented stack frame.
  [[gnu::noinline, gnu::cold]] void open() {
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
      start_run(*owned_board_);
    }
    board_ = owned_board_.get();
  }

  // One platform operation on the board under its lock; afterwards, with
  // the interrupt flag on, whatever the controllers hold pending is taken.
  template <class F, class R = std::invoke_result_t<F, SimBoard&>>
  R op(F f) {
    bool check = false;
    if constexpr (std::is_void_v<R>) {
      {
        Locked l(*this);
        f(l.b);
        check = flag_ && !deferred() && pc_any_request(l.b.state().pc);
      }
      if (check) deliver();
    } else {
      R r{};
      {
        Locked l(*this);
        r = f(l.b);
        check = flag_ && !deferred() && pc_any_request(l.b.state().pc);
      }
      if (check) deliver();
      return r;
    }
  }

  // Interrupt delivery: the pending request is acknowledged and dispatched
  // by its vector.  A handler this program bound runs with the board lock
  // released and the flag off, then returns ("iret"); so does the routine a
  // resident image bound at the entry (sim/models/resident.h), as the PC
  // runs resident code whatever program is in the foreground; a BIOS
  // default sends its EOIs; a vector into memory no live program holds (or
  // into a resident image's code the simulator cannot run) is taken and
  // never ended.  One into another running program's image is left for
  // that program's process to take.
  void deliver() {
    while (flag_) {
      int vec = 0;
      PcOwner o = PcOwner::freed;
      VectorHandler h = nullptr;
      ResidentRoutine routine = ResidentRoutine::none;
      int slot = -1;
      {
        Locked l(*this);
        Pc& pc = l.b.pc();
        int irq = pc.pending();
        if (irq < 0) return;
        std::uint32_t raw = pc.vector(pc.vector_of(irq));
        FarPtr target{static_cast<std::uint16_t>(raw >> 16), static_cast<std::uint16_t>(raw)};
        o = pc.owner(target.linear(), slot);
        if (o == PcOwner::run) {
          if (slot != run_slot_ && !pc.run(slot).resident) return;  // another program's to serve
          for (auto& [at, fn] : handlers_)
            if (slot == run_slot_ && at == target) h = fn;
          if (!h) routine = pc.routine_at(slot, target.linear());
          if (!h && routine == ResidentRoutine::none) o = PcOwner::freed;
        }
        vec = pc.acknowledge(irq);
        if (o == PcOwner::bios) pc.bios_eoi(irq);
        if (o == PcOwner::freed) pc.count_never_ended();
      }
      note("int %02x", vec);
      if (o == PcOwner::freed) return;
      if (h || routine != ResidentRoutine::none) {
        flag_ = false;
        ResidentServed served;
        if (h) h();
        else run_resident_routine(routine, served);
        Locked l(*this);
        l.b.pc().note_served(slot, served);
      }
      note("iret");
      flag_ = true;
    }
  }

  // Traced, the tracer writes the operation's line first and then calls
  // after_op(), so an interrupt shows after the operation that let it in.
  bool deferred() const { return sink_ != nullptr; }

  void note(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (!sink_) return;
    char line[64];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    sink_(sink_ctx_, line);
  }

  void start_run(SimBoard& b) { run_slot_ = b.pc().start_run(static_cast<std::int32_t>(::getpid())); }
  // A program's exit takes board time too (kExitNs): the card goes on, so a
  // DSP program acts on the last word it was given before the next program
  // or kel2sim looks.
  static constexpr std::uint64_t kExitNs = 10000;
  void end_run() {
    if (run_slot_ < 0 || !board_) return;
    Locked l(*this);
    l.b.advance_ns(kExitNs);
    l.b.pc().end_run(run_slot_, false, 0);
    run_slot_ = -1;
  }

  static bool realtime_wanted() { return env_lookup("KEL2_SIM_REALTIME").value_or("") == "1"; }

  void wait_ns(std::uint64_t ns) {
    op([&](SimBoard& b) {
      b.advance_ns(ns);
      b.sample_irq_lines();
    });
    if (realtime_) sleep_real(ns);
  }

  std::unique_ptr<StateStore> owned_store_;
  std::unique_ptr<SimBoard> owned_board_;
  SimBoard* board_ = nullptr;
  std::uint64_t board_base_ns_ = 0;    // the board's clock when this program first used it
  std::uint64_t before_board_ns_ = 0;  // program time that passed before that
  bool realtime_ = false;
  Keyboard keys_;
  bool flag_ = true;  // the program's interrupt flag; DOS starts programs with it on
  int run_slot_ = -1;
  std::vector<std::pair<FarPtr, VectorHandler>> handlers_;
  void (*sink_)(void*, const char*) = nullptr;
  void* sink_ctx_ = nullptr;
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
