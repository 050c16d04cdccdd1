/*
 * Waits for one key, which it discards, when ispause is nonzero.
 */
#include "board/board.h"

namespace kel2 {

int ispause = 0;

void PAUSE() {
  if (!ispause) return;
  con_printf("--Paused--\n");
  con_flush();
  read_key();
}

}  // namespace kel2
