// The DSP56000 core of the simulated DSP56002: its programming model, the
// instruction decoder and the step function, on DspHost's memories; and the
// core's side of the OnCE debug logic (pipeline registers, PAB FIFO, trace
// counter, memory breakpoints, debug mode).
//
// The silicon.  Registers: the data ALU's X0, X1, Y0, Y1 (24 bits) and
// accumulators A and B (56 bits: A2:A1:A0); the AGU's R0-R7, N0-N7, M0-M7
// (16 bits); the program controller's PC, SR, OMR, LA, LC, SP and a
// 15-entry system stack of SSH:SSL pairs.  A move reads A2/B2 sign-extended
// to 24 bits and A/B whole through the data ALU's shifter and limiter (the
// scaling mode's bits; 0x7FFFFF or 0x800000 when the extension is in use,
// setting L; S from the bits the scaling mode names); an L move of A or B
// the same on 48 bits; a move into A/B fills A1, clears A0 and sign-extends
// into A2 (an L move fills A1:A0).  Reading SSH pops the stack, writing
// it pushes; SP bits 0-3 are the pointer, bit 4 the stack error flag, bit 5
// underflow (an overflow wraps to 0 and sets bit 4; an underflow wraps to 15
// and sets bits 4 and 5).  Address updates follow Mn: 0xFFFF linear, 0
// reverse carry (every update, +1 and -1 included), 1-0x7FFF modulo Mn+1
// within the block aligned to the next power of two (an offset larger than
// the modulus adds linearly, as when stepping between buffers), other
// values linear.
//
// Memory: P, X and Y as DspHost maps them, the devices attached to the
// board bus (dsp_bus.h: data accesses and P fetches in their ranges), and
// X:FFC0-FFFF, the on-chip peripherals: X:FFFC is the OnCE global data bus register (OGDBR), the
// host interface X:FFE8-FFEB is the other face of the PC's registers
// (DspHost::core_side_read/write, dsp_host_core_side.cpp), the rest (IPR
// X:FFFF, BCR, PLL control X:FFFD, ports B and C at X:FFE0-FFE5, SSI, SCI)
// are plain words.
//
// Instructions: decoded by top byte in the disassembler's classes; every
// DSP56000 instruction executes.  The decode cache keeps records of the
// parallel moves and of the commonest other words (short jumps, RTS,
// bit-test jumps on X/Y:pp, MOVEP with a register, REP #xxx): 4096 slots,
// each tagged with its address and the word it was decoded from, used only
// when the word fetched is that word (so no write needs to invalidate it,
// whoever makes it); a record holds what the word says, never a register's
// value.  The words the OnCE feeds bypass it.  A parallel move reads every move source,
// then runs its ALU byte (execute_parallel_alu), then writes the moves'
// destinations.  NORM's change of Rn is made here as a plain 16-bit add (a
// count of shifts, Mn not applied); Tcc's R transfer copies Rsrc to Rdst
// when the condition holds.
//  - DO (#xxx, a register, X/Y:ea, X/Y:aa) stacks LA:LC, then PC:SR, loads
//    LA (the last word of the loop) and LC and sets LF; after the
//    instruction whose last word is at LA, LC > 1 counts down and goes back
//    to the address on the stack, LC = 1 ends the loop (LF from the stacked
//    SR, then LA and LC from the stack).  A count of 0 runs 65536 passes, as
//    on the DSP56000.  ENDDO does the ending at once.
//  - REP (every form) keeps LC aside, runs the next instruction LC times (0:
//    65536) and gives LC back; no interrupt comes between the repetitions.
//  - SWI, ILLEGAL and every word that is no instruction (the four
//    undefined ALU bytes, andi/ori to a fourth register, bit numbers above
//    23, the absolute and immediate modes where a form has none, register
//    codes that name no register, ...) raise their level-3 interrupts; the
//    stacked PC is the word after.  A push with 15 entries on the stack, or
//    a pop with none, raises the stack error interrupt (SP as below).
//  - WAIT waits for an interrupt the mask lets through, STOP for a reset or
//    the debug request; RESET clears the on-chip peripherals (IPR, HCR, the
//    ports) and nothing else.
//  - Interrupts (dsp_interrupts.h): before each instruction, unless a REP
//    or a fast interrupt is under way, the highest pending request the SR
//    mask admits starts a fast interrupt at its vector; a subroutine call
//    among its two words makes it long (PC of the interrupted program and
//    SR stacked, LF, T, S1, S0 cleared, the mask raised above its level).
//    With SR's T bit set each instruction but the words of a fast
//    interrupt raises the trace interrupt.
//
// Time: clocks as the DSP56000 family manual counts them: two per program
// word, two more for a change of flow, and the extra of the slower
// classes (DO and REP 2, MOVEP 2, bit operations and bit-test jumps 2 (six
// in all when the jump is taken), LUA 2, MOVEM 4, SWI 6, RESET 2); each
// access to external memory (P:0200 up, X and Y:0100 up, not X:FFC0-FFFF)
// adds dsp_wait_states clocks, the program fetch included.  A clock lasts
// 1/dsp_clock_mhz us (40 MHz: 25 ns, 50 ns per instruction cycle).  An
// instruction runs when its start time is not after the board's clock.
// A loop pass that changes nothing but PC, the FIFO and time (an idle loop:
// a polling jump back, or a DO loop whose body changes nothing, where each
// pass also counts LC down) is skipped to the present in whole passes,
// landing where stepping lands (registers, LC, clocks, time and FIFO); a DO
// loop's last pass is always stepped.  Never while a trace or a breakpoint
// is armed, never past an exception the pass raised (SR's trace bit), and
// never past the smallest stable bound of the bus reads in the pass
// (dsp_bus.h).  A pass that reads LC is never idle.  A pass of one polling
// instruction (a short jump, or a bit-test jump on HSR or a plain peripheral
// word) is parked after its skip: when the core next stands at its start
// (the next run, or arriving there by a jump or call) and its words, the
// value it reads, the condition codes a short jump tests and the wait states
// are as they were, with no interrupt pending, its passes are skipped at
// once, as stepping it once and skipping would land (a host-port poll costs
// no stepped instruction per look).
//
// OnCE: entering debug mode (debug request, trace count, breakpoint, the
// debug instruction) latches PABD = the next instruction's address, PABF =
// PABD+1, OPILR/OPDBR the words there; the FIFO holds the last five
// executed addresses and reads oldest first.  Breakpoint control, OSCR
// bits 0-3: bits 3-2 the space (01 X, 10 Y, 11 P, 00 off), bits 1-0 the
// access (01 read, 10 write, 11 either; 00 with P: instruction fetch);
// OMLLR <= address <= OMULR, inclusive; OMBC counts matches down and the
// match at 0 is the breakpoint: a fetch breakpoint halts after that
// instruction, a data breakpoint after the next (MBO).  A trace (OSCR bit 4)
// counts OTC down per instruction and halts after one that finishes at 0
// (TO).  DEBUG/DEBUGcc halt with the next instruction latched (SWO).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/models/dsp_alu.h"
#include "sim/models/dsp_bus.h"

namespace kel2::sim {

class DspHost;
struct DspHostState;

// The data ALU's registers (accumulators, input registers, SR), kept in the
// block the data ALU's functions work on.
using DspDataRegs = DataAlu;

// stall: no longer entered by the core (kept so stored values keep their meaning).
enum class CoreMode : std::uint32_t { run = 0, debug = 1, stall = 2, wait = 3, stop = 4 };

// Why the core last entered debug mode.
enum class HaltCause : std::uint32_t {
  none = 0,
  request = 1,        // the debug request
  reset_request = 2,  // reset released with the debug request asserted
  trace = 3,
  fetch_breakpoint = 4,
  data_breakpoint = 5,
  debug_instruction = 6,
};

// Why the core stalled (no longer entered; kept for stored states).
enum class StallCause : std::uint32_t { none = 0, unimplemented = 1, host_interface = 2 };

inline constexpr int kDspStackDepth = 15;
inline constexpr int kPabFifo = 5;
inline constexpr int kLoopMaxWords = 32;
inline constexpr std::uint16_t kPeriphBase = 0xFFC0;
inline constexpr std::uint16_t kOgdbrAddress = 0xFFFC;
// DspCoreState::data_bp_pending: 1 a data breakpoint halts after the next
// instruction; kHaltAsDebugInstruction: this instruction ends in debug mode
// as a DEBUG instruction does (a shipped program's debug fault).
inline constexpr std::uint32_t kHaltAsDebugInstruction = 2;

struct DspCoreState {
  DspDataRegs d;
  std::array<std::uint16_t, 8> r, n, m;
  std::uint16_t pc, omr, la, lc, sp;
  std::array<std::uint32_t, kDspStackDepth + 1> ssh, ssl;  // entries 1-15 used
  std::array<std::uint32_t, 64> periph;                    // X:FFC0-FFFF
  // Pipeline and OnCE.
  std::uint16_t pabf, pabd;
  std::array<std::uint16_t, kPabFifo> fifo;
  std::uint32_t fifo_next;  // slot the next executed address goes to (= oldest)
  std::uint32_t fifo_read;  // slot the next OnCE FIFO read returns
  std::uint32_t opilr, opdbr;
  std::uint32_t opilr_load;  // 1: the next OPDBR write also loads OPILR
  std::uint32_t oscr, otc, ombc, omllr, omulr;
  std::uint32_t data_bp_pending;  // a data breakpoint halts after the next instruction
  CoreMode mode;
  HaltCause cause;
  StallCause stall;
  std::uint32_t stall_word;  // the last word that was no instruction
  std::uint32_t request;     // the debug request line
  std::uint64_t instructions;
  std::uint64_t behaviour_resumed_ns;  // a behavioural program's trace starts here
  // The idle-loop detector: the pass from the last change of flow (a jump,
  // or a DO loop going back to its start).
  std::uint16_t loop_target;
  std::uint32_t loop_len;  // instructions in the pass so far; > kLoopMaxWords: not a candidate
  std::uint32_t loop_clean;
  std::uint64_t loop_mark_clocks;  // clocks at the pass's start
  std::array<std::uint16_t, kLoopMaxWords> loop_addr;
  std::uint32_t pass_ready;      // the pass just closed repeats: skip from here
  std::uint32_t pass_loop_back;  // it closed with a DO loop's return to its start (each pass counts LC down)
  std::uint32_t pass_len;
  std::uint64_t pass_clocks;
  std::uint64_t passes_skipped;
  // REP: the instruction at PC runs LC times; LC as it was before REP.
  std::uint32_t rep;
  std::uint16_t rep_lc;
  // Exceptions (dsp_interrupts.h): latched level-3 requests, the fast
  // interrupt in progress (words left, where the program goes on, its level).
  std::uint32_t exc_pending;
  std::uint32_t fast_left;
  std::uint16_t fast_return;
  std::uint16_t last_vector;
  std::uint32_t fast_ipl;
  std::uint32_t stack_fault;  // a push or pop just overflowed or underflowed
  std::uint32_t hrx_reads;    // words the core has read from HRX since the program started
  std::uint64_t interrupts;   // interrupts taken
  std::uint64_t clocks;       // clock cycles run
  std::uint32_t clock_ps;     // part of a ns carried to the next instruction, in ps
  // The smallest stable bound (dsp_bus.h) of the bus reads since the last
  // change of flow, and of the pass just closed: no skip goes past it.
  std::uint64_t loop_stable_ns;
  std::uint64_t pass_stable_ns;
};

class DspCore {
 public:
  explicit DspCore(DspHost& host);
  ~DspCore();
  DspCore(const DspCore&) = delete;
  DspCore& operator=(const DspCore&) = delete;

  // Power-on / hardware reset of the core registers.
  void reset();
  // Starts interpreting at P:pc (a program no model knows).
  void start(std::uint16_t pc);
  // Runs while the next instruction starts at or before `until_ns`.
  // With `leave_parked`, a core that reaches the parked poll (see below)
  // stays at the start of its pass instead of skipping its passes: for a
  // look that only reads what such a pass cannot change (the host port's
  // status), the next full run skips them all at once.  The idle passes are
  // counted as a run that skipped them here would count them.
  void run_until(std::uint64_t until_ns, bool leave_parked = false);
  // Runs exactly one instruction at PC (stepping, tests); false when the
  // core does not run (debug, wait, stop).
  bool step();

  // ---- OnCE ----
  // Enters debug mode with the instruction at `pabd` latched next.
  void enter_debug(std::uint16_t pabd, HaltCause cause);
  // GO: executes OPILR (OPDBR as its second word) without moving PC, PABD,
  // PABF or the FIFO.
  void execute_fed();
  // GO with EX: leaves debug mode by executing OPILR at PABD as the next
  // instruction.  Returns true when it changed the flow (the caller then
  // starts what is found at PC).
  bool resume();
  std::uint32_t read_fifo();

  // Whether a trace or breakpoint is armed (no loop skipping then).
  bool debug_armed() const;
  // How often this process skipped a parked poll's passes without stepping
  // its instruction first (see run_until); not part of the board state.
  std::uint64_t parked_skips() const { return parked_skips_; }

  // Register access by six-bit code, as a move does it (limiting, SSH
  // popping and pushing); false for a code that names no register.
  bool read_reg(int code, std::uint32_t& v) { return read_reg(st(), code, v); }
  bool write_reg(int code, std::uint32_t v) { return write_reg(st(), code, v); }
  static bool read_reg(DspCoreState& c, int code, std::uint32_t& v);
  static bool write_reg(DspCoreState& c, int code, std::uint32_t v);

  void status(std::string& out) const;

  DspCoreState& st();
  const DspCoreState& st() const;

 private:
  enum class Flow { next, jump, illegal };
  struct Exec;
  struct Ops;
  // The hot path takes the state block once per instruction; the core runs.
  // kPlain: 40 MHz with no ps carried, no wait states, no stuck memory word,
  // nothing of OnCE armed.
  template <bool kPlain>
  void step_in(DspHostState& h, std::uint64_t ps_per_clock, Ops& o);
  template <bool kPlain>
  void run_loop(DspHostState& h, std::uint64_t until_ns, bool leave_parked, std::uint64_t ps_per_clock);
  Flow execute(DspHostState& h, std::uint32_t w0, std::uint32_t w1, std::uint16_t at, Exec& x);
  // The parallel-move class (the data ALU byte with its moves): decoded
  // from the word alone, then run on the registers as they are.
  enum class MoveForm : std::uint8_t;
  struct MoveRecord;
  using RunMove = Flow (*)(Ops&, const MoveRecord&, std::uint16_t);
  Flow execute_move(DspHostState& h, std::uint32_t w0, std::uint16_t at, Exec& x);
  static bool decode_move(std::uint32_t w0, MoveRecord& r);
  template <MoveForm F>
  static Flow run_move(Ops& o, const MoveRecord& r, std::uint16_t at);
  static RunMove move_runner(MoveForm f);
  // The commonest words outside the class, decoded the same way.
  enum class OtherForm : std::uint8_t;
  static bool decode_other(std::uint32_t w0, MoveRecord& r, RunMove& run);
  template <OtherForm F>
  static Flow run_other(Ops& o, const MoveRecord& r, std::uint16_t at);
  // The decode cache (derived from program memory, holding no state of
  // the chip): the record for the word w0 fetched at `at`.
  struct Decoded;
  const Decoded& decoded(std::uint16_t at, std::uint32_t w0);
  template <bool kPlain>
  void finish_instruction(DspHostState& h, std::uint16_t at, Exec& x, Flow flow, std::uint64_t ps_per_clock);
  // The OnCE side of finishing an instruction (trace, breakpoints, debug), when armed.
  void finish_debug(DspHostState& h, std::uint16_t at, Exec& x);
  template <bool kParked, bool kPlain>
  void skip_passes(DspHostState& h, std::uint64_t until_ns, std::uint64_t ps_per_clock);
  // A change of flow to `target` closes the pass (loop_back: a DO loop's return).
  void note_flow(DspHostState& h, std::uint16_t target, bool loop_back);
  // Takes the highest pending interrupt the mask lets through; true when one was taken.
  bool take_interrupt(DspHostState& h);
  // After the instruction at `at` of `words` words: the REP count, the DO
  // loop's end and the fast interrupt's return.
  void after_instruction(DspHostState& h, std::uint16_t at, Exec& x, Flow& flow);
  // Whether the core runs the ALU byte of a parallel move (its low byte):
  // every byte the data ALU decodes, 0 (no operation) included; the
  // undefined bytes take the illegal-instruction interrupt.
  bool parallel_alu_supported(std::uint8_t alu) const;

  // A pass of one polling instruction the core was left in by a skip: the
  // next run_until may skip again at once, without stepping that
  // instruction first, when everything the instruction depends on is as it
  // was (repeats_poll).  Derived from the board state and checked against
  // it, like the decode cache, so it holds no state of the chip.
  enum class PollKind : std::uint8_t { none, jump, hsr, word };
  struct ParkedPoll {
    bool armed = false;
    PollKind kind = PollKind::none;
    DspSpace space = DspSpace::X;  // the word a bit-test jump reads
    std::uint16_t at = 0, addr = 0;
    std::uint32_t w0 = 0, w1 = 0, value = 0, sr = 0, wait_states = 0;
    std::uint64_t pass_clocks = 0;
  };
  PollKind poll_kind(const Decoded& d) const;
  void park_poll(const DspHostState& h);
  bool repeats_poll(const DspHostState& h) const;

  DspHost& host_;
  std::unique_ptr<Decoded[]> decoded_;
  const Decoded* last_ = nullptr;  // the record of the instruction stepped last
  ParkedPoll parked_;
  std::uint64_t parked_skips_ = 0;
};

// Text of the instruction words w0 (w1) as the disassembler gives it.
std::string dsp_disasm_text(std::uint16_t at, std::uint32_t w0, std::uint32_t w1);

}  // namespace kel2::sim
