// Fuzz target for SHOWREC's decoder: any bytes as a capture file.  The
// listing must equal the one the printf formats give element by element
// for the same bytes, however many workers format it in chunks of any
// size, and each text must fit its room (the formatters also write into
// exactly sized heap buffers here, so an overrun shows at once).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/platform.h"
#include "capture/captbin.h"
#include "programs/showrec/listing_pipeline.h"
#include "programs/showrec/showrec.h"
#include "programs/showrec/tests/showrec_reference.h"
#include "sim/sim_platform.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("KEL2_KEYS", "", 1);  // never a key: the whole input is listed
  static kel2::sim::ScopedTestBoard board;
  static std::FILE* null = std::fopen("/dev/null", "w");
  kel2::con_redirect(null, null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kel2;
  std::span<const std::uint8_t> in(data, size);

  // The program's own pipeline, and one of a few others chosen by the
  // input's size: one-block and three-block chunks, over none to three
  // workers.
  struct Way {
    unsigned workers;
    std::size_t chunk_blocks;
  };
  constexpr Way kOthers[] = {{2, 1}, {0, 1}, {1, 3}, {3, 1}};
  const Way ways[] = {{ListingPipeline::default_workers(), SHOWREC_CHUNK_BLOCKS},
                      kOthers[size % std::size(kOthers)]};
  const std::string expected = showrec_reference(in);
  for (const auto& way : ways) {
    char* text = nullptr;
    std::size_t len = 0;
    std::FILE* log = open_memstream(&text, &len);
    if (!log) return 0;
    CaptBinReader reader(in);
    int r = showrec_decode(reader, log, nullptr, way.workers, way.chunk_blocks);
    std::fclose(log);
    std::string listing(text, len);
    std::free(text);
    if (r != SHOWREC_END || listing != expected) __builtin_trap();
  }

  // The formatters on their own, with indexes far beyond any file.
  if (size >= 10) {
    std::uint64_t j = 0;
    for (int i = 0; i < 8; ++i) j = j << 8 | in[i];
    auto room = std::make_unique<char[]>(SHOWREC_MAX_TEXT);
    ShowrecText out(room.get(), SHOWREC_MAX_TEXT);
    std::size_t n = showrec_elem_line(out, j, capt_elem(in[8], in[9]));
    if (n == 0 || n >= SHOWREC_MAX_TEXT || out[n - 1] != '\n') __builtin_trap();
    n = showrec_time_lines(out, static_cast<std::uint32_t>(j));
    if (n == 0 || n >= SHOWREC_MAX_TEXT || out[n - 1] != '\n') __builtin_trap();
  }
  return 0;
}
