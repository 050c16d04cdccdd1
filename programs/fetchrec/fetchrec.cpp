#include "programs/fetchrec/fetchrec.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "board/board.h"
#include "board/link.h"
#include "board/outfile.h"
#include "programs/startrec/startrec_board.h"

namespace kel2::fetchrec {

namespace {

constexpr FarPtr kCaptureWindow{0xCC00, 0};
constexpr std::uint16_t kRunControl = 0x201;

// The processors back in their normal state: the DSP from its ROM/flash,
// the transputer through a reset.
void restart() {
  port_out(DSP_BOOTSRC, 1);
  port_out(T_RESET, 1);
  delay_ms(100);
  port_out(T_RESET, 0);
  port_out(DSP_RUN, 1);
}

int fail_after_restart(const char* message) {
  con_eprintf("%s", message);
  restart();
  return 1;
}

int no_adapter(std::uint8_t status) {
  con_eprintf("No link adapter answers at port 0x%03x (status %02x)\n", LINK_IN_DATA, status);
  return 1;
}

}  // namespace

int fetchrec_main(int, char**) {
  // capt.bin is made ready before the capture is stopped: once the stop byte
  // is written the run can only be delivered once, so a file that cannot be
  // created must leave the run going for a second try.  Without an answer
  // the unused temporary goes and no file appears.
  OutputFile out;
  if (!out.open("capt.bin")) {
    con_eprintf("Cannot create capt.bin: %s; the capture goes on\n", out.error().c_str());
    return 1;
  }
  // Without an adapter every status bit reads 1: the count would be
  // ffffffff and the data 0xFF until a key.  The output status is looked at
  // before anything is stopped; the input status at each poll.
  const std::uint8_t out_status = port_in(LINK_OUT_STATUS);
  if (!startrec::c012_status_valid(out_status)) return no_adapter(out_status);
  port_out(FPGA_DATA, 0);
  port_out(DSP_RUN, 0);
  win_write(kCaptureWindow + kRunControl, 2);

  bool answer = false;
  for (long i = 0; i < kAnswerPolls && !answer; ++i) {
    const std::uint8_t in_status = port_in(LINK_IN_STATUS);
    if (!startrec::c012_status_valid(in_status)) return no_adapter(in_status);
    answer = (in_status & 1) != 0;
  }
  if (!answer) {
    con_printf("No answer from T5\n");
    return 1;
  }

  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b = 0;
    if (!rlink_byte(b)) {
      read_key();
      con_printf("\nDone\n");
      if (!out.commit()) return fail_after_restart("Cannot write capt.bin\n");
      return fail_after_restart("Stopped before the byte count\n");
    }
    count |= std::uint32_t{b} << (8 * i);
  }
  con_printf("%ld bytes captured\n", static_cast<long>(count));

  std::array<std::uint8_t, kFetchBuffer> buf{};
  std::size_t used = 0;
  std::uint32_t received = 0;
  bool stopped = false, written = true;
  for (std::uint32_t left = count; left-- != 0;) {
    std::uint8_t b = 0;
    if (rlink_byte(b)) {
      buf[used++] = b;
      ++received;
    }
    if (key_available()) {
      read_key();
      stopped = true;
      break;
    }
    if (used == buf.size()) {
      written = written && std::fwrite(buf.data(), 1, used, out.get()) == used && std::fflush(out.get()) == 0;
      con_printf(".");
      used = 0;
    }
  }
  if (used) written = written && std::fwrite(buf.data(), 1, used, out.get()) == used;
  con_printf("\nDone\n");
  if (!written || !out.commit()) return fail_after_restart("Cannot write capt.bin\n");
  restart();
  if (stopped) {
    con_eprintf("Stopped after %lu of %lu bytes\n", static_cast<unsigned long>(received),
                static_cast<unsigned long>(count));
    return 1;
  }
  return 0;
}

}  // namespace kel2::fetchrec
