#include "board/exit_hooks.h"
#include "board/platform.h"
#include "programs/showrec/listing_pipeline.h"
#include "programs/showrec/showrec.h"

namespace kel2 {

namespace {
// The console shows progress, and a key is noticed, every this many elements.
constexpr std::uint64_t kDotEvery = 256;
}  // namespace

int showrec_decode(CaptBinReader& in, std::FILE* log, std::uint64_t* elements) {
  return showrec_decode(in, log, elements, ListingPipeline::default_workers(), SHOWREC_CHUNK_BLOCKS);
}

// The chunks come formatted from the pipeline in input order; here, between
// their blocks, come the dots and the key checks in the order of a loop
// over the elements (capt.bin's blocks hold 128 elements, so the index is a
// multiple of 128 at each block time and the dots fall on block ends), and
// each chunk is written in one piece, cut at the block where a key stopped
// the listing.
int showrec_decode(CaptBinReader& in, std::FILE* log, std::uint64_t* elements, unsigned workers,
                   std::size_t chunk_blocks) {
  static_assert(kDotEvery % CAPT_BLOCK_ELEMS == 0);
  ListingPipeline pipeline(in, workers, chunk_blocks);
  std::uint64_t j = 0;
  int result = SHOWREC_END;
  bool write_failed = false;
  // The lines made but not yet written.  When the program is ended from
  // inside the platform (at a key check), the lines listed up to there are
  // written out before the process goes.
  const char* unwritten = nullptr;
  std::size_t unwritten_size = 0;
  ExitHook on_exit([&] {
    pipeline.stop();
    if (unwritten_size) std::fwrite(unwritten, 1, unwritten_size, log);
  });
  for (bool more = true; more;) {
    const ListingPipeline::Chunk& c = pipeline.next();
    std::size_t size = c.text_size();
    more = !c.last;
    unwritten = c.text.get();
    for (std::size_t b = 0; b < c.blocks; ++b) {
      const std::size_t count = c.block[b].count;
      j += count;
      if (count < CAPT_BLOCK_ELEMS) break;  // the input ended inside the block
      if (j % kDotEvery == 0) {
        unwritten_size = c.text_end[b];
        con_progress('.');
        if (key_available()) {
          result = SHOWREC_KEY;
          size = c.text_end[b];
          more = false;
          break;
        }
      }
    }
    unwritten_size = 0;
    if (size && std::fwrite(c.text.get(), 1, size, log) != size) {
      write_failed = true;
      more = false;
    }
    if (c.last && c.read_error && result == SHOWREC_END && !write_failed) result = SHOWREC_READ_ERROR;
    pipeline.release();
  }
  pipeline.stop();
  if (std::fflush(log) != 0) write_failed = true;
  if (elements) *elements = j;
  if (write_failed) return SHOWREC_WRITE_ERROR;
  return result;
}

}  // namespace kel2
