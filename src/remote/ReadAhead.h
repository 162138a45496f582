// ReadAhead.h - the members a run will read, fetched ahead of the streams that read them.
//
// The run names their extents in the order it takes them (TStream::ExpectInTurn). They become
// pieces: a run of neighbours in one piece of up to kBatchBytes, a large member in pieces of at
// most the stream's largest. One thread fetches the pieces in that order through a reader of its
// own, so that the next members arrive while one is decoded, and never holds more than kAheadBytes
// that no stream has taken yet. A stream claims the pieces of its member when it is advised of it
// (TStream::Expect) and takes each as it reads there: at once when it is there, after a wait while
// it comes, or fetched by the stream itself when the fetcher cannot get to it (its budget is held
// by pieces not yet taken) or has stopped (a failure, the advice withdrawn). A failure of the
// fetcher reaches the stream that takes the piece, as its own fetch's would.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Streams.h"
#include "remote/RangeReader.h"

// The bytes of one piece, shared by the streams that read it.
struct TRangeBytes {
  uint8_t* Data = nullptr;
  size_t Size = 0;
  const uint8_t* data() const { return Data; }
  size_t size() const { return Size; }
};

// Memory for pieces: left as it is until filled, and kept for reuse when let go of (fresh memory
// for each piece would cost a page fault and a cleared page every 4 KiB), up to kSpareBytes.
class TRangeBuffers : public std::enable_shared_from_this<TRangeBuffers> {
public:
  static constexpr size_t kSpareBytes = 16 * 1024 * 1024;
  static std::shared_ptr<TRangeBuffers> Make() { return std::shared_ptr<TRangeBuffers>(new TRangeBuffers); }
  std::shared_ptr<TRangeBytes> Get(size_t size);

private:
  struct TSpare {
    std::unique_ptr<uint8_t[]> Data;
    size_t Capacity = 0;
  };
  TRangeBuffers() = default;
  void Give(std::unique_ptr<uint8_t[]> data, size_t capacity);

  std::mutex mutex_;
  std::vector<TSpare> spare_;
  size_t spareBytes_ = 0;
};

class TReadAhead {
public:
  // The most fetched ahead and not yet taken by a stream.
  static constexpr int64_t kAheadBytes = 16 * 1024 * 1024;
  // Neighbouring members are fetched together up to this much.
  static constexpr int64_t kBatchBytes = 1024 * 1024;
  // Pieces of members not claimed while this many later ones were are dropped (members a run
  // passed over: an existing file kept, a member refused before its reading).
  static constexpr size_t kStaleExtents = 32;

  class TPiece;
  using TPieceRef = std::shared_ptr<TPiece>;
  using TBytes = std::shared_ptr<const TRangeBytes>;
  // Reads exactly length bytes at offset through reader into a buffer of buffers, or raises.
  using TFetch = std::function<TBytes(TRangeReader& reader, int64_t offset, size_t length)>;

  // extents: in the order they will be read; only their bytes before size are fetched (the tail
  // beyond it is held already). reader: the fetcher's own.
  TReadAhead(const std::vector<TStreamExtent>& extents, int64_t size, int64_t largestPiece,
             std::unique_ptr<TRangeReader> reader, TFetch fetch);
  // Stops the fetcher (abandoning a read in progress) and waits for it.
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The pieces of the extent that starts at start, for the stream about to read it; none when no
  // such extent was named or it was claimed already.
  std::vector<TPieceRef> Claim(int64_t start);
  // A claimed piece's bytes: waits while it comes, fetches it through reader when the fetcher
  // cannot get to it; raises what its fetching raised.
  static TBytes Take(const TPieceRef& piece, TRangeReader& reader, const TFetch& fetch);

  struct TShared;

private:
  struct TExtent {
    size_t FirstPiece = 0;
    size_t LastPiece = 0;
    bool Claimed = false;
  };
  void Fetcher();
  // The next piece to fetch, counted in the budget; nullptr once stopped. passed: pieces to
  // let go of once the lock is released.
  TPieceRef NextToFetch(std::unique_lock<std::mutex>& lock, std::vector<TPieceRef>& passed);

  std::shared_ptr<TShared> shared_;
  std::vector<TExtent> extents_;
  std::unordered_map<int64_t, size_t> extentAt_;  // start -> extent
  std::vector<TPieceRef> held_;                    // pieces with unclaimed extents
  std::vector<size_t> lastExtent_;                 // of each piece
  std::vector<TPieceRef> order_;                   // to fetch, from next_ on
  size_t next_ = 0;
  size_t swept_ = 0;  // pieces below this are no longer held for staleness
  std::unique_ptr<TRangeReader> reader_;
  TFetch fetch_;
  std::thread thread_;
};

// What the fetcher and the streams share about the pieces: guarded by Mutex.
struct TReadAhead::TShared {
  std::mutex Mutex;
  std::condition_variable Changed;
  int64_t Ahead = 0;     // bytes fetched (or being fetched) by the fetcher, not yet taken
  bool Blocked = false;  // the fetcher waits for room in its budget
  bool Stopped = false;  // the fetcher fetches nothing more
};

class TReadAhead::TPiece {
public:
  TPiece(std::shared_ptr<TShared> shared, int64_t start, int64_t end)
      : Start(start), End(end), shared_(std::move(shared)) {}
  ~TPiece();
  TPiece(const TPiece&) = delete;
  TPiece& operator=(const TPiece&) = delete;

  const int64_t Start;
  int64_t End;

private:
  friend class TReadAhead;
  enum class TState { Queued, Fetching, Ready, Failed };
  // Still to be fetched by the fetcher: not fetched by a stream, and claimed or to be.
  bool Wanted() const { return state_ == TState::Queued && (users_ > 0 || claims_ > 0); }
  std::shared_ptr<TShared> shared_;
  TBytes bytes_;
  TState state_ = TState::Queued;
  std::exception_ptr failure_;
  size_t users_ = 1;    // extents in it not yet claimed (0 once dropped as stale)
  size_t claims_ = 0;   // extents in it claimed by a stream
  int64_t counted_ = 0; // bytes of it in the fetcher's budget
};
