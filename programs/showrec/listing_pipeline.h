// The listing made in parallel: worker threads take chunks of consecutive
// blocks from the reader in turn and format their lines, each chunk into
// its own text; the caller takes the chunks back in input order, does what
// must happen between blocks (the dots, the key check) and writes them out.
// So decoding runs on several cores while the caller writes, and the file
// gets the same bytes in the same order as from a loop that lists one
// element after the other.
//
// The reader is used by one worker at a time, in order: chunk n holds the
// blocks after those of chunk n - 1.  Every block but the input's last is
// full, so chunk n starts at element n * chunk_blocks * 128 and its lines
// can be made before the earlier chunks are.  The chunk in which the input
// ends (a block cut short, no block time left, or a read error) is marked
// `last`; it may hold no block at all.  No chunk is read after it.
//
// The caller takes a share: when the chunk it asks for is not ready, next()
// reads and formats a later one itself if it can start on it at once; with
// no worker (none asked for, or none could be started) it does all.
// stop() ends the workers (each finishes the chunk it is formatting); it
// runs from the destructor too.
//
// Memory: two chunks for each thread that formats, each with room for the
// longest lines of its blocks (about 4.2 MB for 512 blocks, of which the
// lines of random data touch 1.7 MB): 34 MB of address space, 14 MB used,
// with three workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/captbin.h"
#include "programs/showrec/showrec.h"

namespace kel2 {

class ListingPipeline {
 public:
  // Room for the lines of one block (its header and 128 elements).
  static constexpr std::size_t BLOCK_ROOM = SHOWREC_MAX_TEXT + CAPT_BLOCK_ELEMS * SHOWREC_LINE_ROOM;

  struct Chunk {
    std::vector<CaptBlock> block;
    std::vector<std::size_t> text_end;  // where the lines of each block end in text
    std::size_t blocks = 0;             // blocks in use
    bool last = false;                  // the input ends in this chunk
    bool read_error = false;            // ... because it could not be read further
    std::unique_ptr<char[]> text;       // block.size() * BLOCK_ROOM characters

    std::size_t text_size() const { return blocks ? text_end[blocks - 1] : 0; }
  };

  // Workers to use on this machine: one per processor the program may run
  // on, less one for the caller, at least one, at most three (more do not
  // make the listing faster than the file takes it).
  static unsigned default_workers();

  explicit ListingPipeline(CaptBinReader& in, unsigned workers = default_workers(),
                           std::size_t chunk_blocks = SHOWREC_CHUNK_BLOCKS);
  ~ListingPipeline();
  ListingPipeline(const ListingPipeline&) = delete;
  ListingPipeline& operator=(const ListingPipeline&) = delete;

  // The next chunk in input order, formatted; valid until release().  After
  // the chunk marked last, or after stop(), an empty chunk marked last.
  const Chunk& next();
  // Gives the chunk from next() back for reuse.
  void release();
  // Ends the workers; next() is not called afterwards.
  void stop();

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  enum class State { free, filling, ready };
  struct Slot {
    Chunk chunk;
    State state = State::free;
  };

  void work();
  // The caller's share: reads and formats the next chunk to be read if the
  // reader and its slot are free now; false when it did nothing.
  bool help();
  // With read_m_ held: the next chunk's slot, once it is free (at once
  // unless `wait`); false when the input has ended, the pipeline stops, or
  // the slot is taken and not to be waited for.
  bool claim(std::uint64_t& seq, Slot*& slot, bool wait);
  void fill(Chunk& c);  // with read_m_ held
  void format(Chunk& c, std::uint64_t seq) const;
  void make_ready(Slot& s, std::uint64_t seq);  // formats, then hands the chunk over

  CaptBinReader& in_;
  std::size_t chunk_blocks_;
  std::vector<std::unique_ptr<Slot>> slots_;

  std::mutex read_m_;  // the reader: one chunk filled at a time, in order

  std::mutex m_;               // everything below
  std::uint64_t next_ = 0;     // the chunk to read next
  bool ended_ = false;         // the chunk marked last has been read
  std::uint64_t consume_ = 0;  // the chunk next() gives next
  std::condition_variable ready_cv_, free_cv_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
  Chunk none_;  // empty, marked last
};

}  // namespace kel2
