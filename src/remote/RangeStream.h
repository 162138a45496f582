// RangeStream.h - an archive read by ranges (a web server's range requests, a caller's range
// source) as the seekable, read-only TStream the archive engine reads any archive through.
//
// The archive's last bytes are fetched first (the end records, and often the whole central
// directory, lie there) and shared by every stream of the archive. Beyond them each stream fetches
// what its reader asks for in pieces as large as the reader's advice (TStream::Expect) allows: the
// central directory, then each member with its local header and data descriptor, one request each
// (a large member in pieces of a few MiB), and nothing past the member. Reads without advice fetch
// a small block that grows while they go on front to back; a gap of a few KiB up to bytes already
// held is fetched with them. What was fetched stays for the short seeks back of header parsing.
//
// A run that names the members it will read, in its order (TStream::ExpectInTurn), has them
// fetched ahead on a thread of the archive's own (ReadAhead.h), at most 16 MiB ahead of the
// streams; each stream takes its member's pieces from there as it reads.
//
// A stream is used by one thread. Workers of a parallel run each open a stream of their own
// (TRangeArchive::OpenStream), which reads through a clone of the reader (another connection), or
// through the one reader in turns when it has no clones.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Streams.h"
#include "remote/RangeReader.h"
#include "remote/ReadAhead.h"

// What the streams of one archive fetched so far.
struct TRangeStats {
  uint64_t Bytes = 0;  // bytes the reader delivered
  uint64_t Reads = 0;  // ReadAt calls (requests)
};

class TRangeArchive : public std::enable_shared_from_this<TRangeArchive> {
public:
  // The last bytes fetched at once (fewer for a smaller archive).
  static constexpr int64_t kTailBytes = 16 * 1024;

  // Takes the size and fetches the tail through reader; raises what the reader raises.
  static std::shared_ptr<TRangeArchive> Open(std::unique_ptr<TRangeReader> reader);

  int64_t Size() const { return size_; }
  const std::string& Validator() const { return validator_; }
  // A stream over the archive: the first reads through the reader Open was given, later ones
  // (for workers) through clones of it. Raises ESourceError when a clone reads another version.
  std::unique_ptr<TStream> OpenStream();
  TRangeStats Stats() const { return {bytes_.load(), reads_.load()}; }
  // The members a run will read, in its order (empty: none): fetched ahead from now on, when the
  // reader has clones; an earlier run's are dropped.
  void Plan(const std::vector<TStreamExtent>& extents);

private:
  friend class TRangeStream;
  explicit TRangeArchive(std::unique_ptr<TRangeReader> reader);
  // One read through reader (locked when the readers are shared), counted.
  size_t Fetch(TRangeReader& reader, int64_t offset, void* buffer, size_t length);
  // As Fetch, for exactly length bytes: raises ESourceError when the source ends first.
  void FetchAll(TRangeReader& reader, int64_t offset, void* buffer, size_t length);
  // The same into memory of buffers_.
  TReadAhead::TBytes FetchPiece(TRangeReader& reader, int64_t offset, size_t length);
  // Another reader of the archive, checked to read its version; raises ESourceError. Locked.
  std::unique_ptr<TRangeReader> CloneReader();
  std::shared_ptr<TReadAhead> Ahead();
  // The tail's bytes from position on, or nullptr when position lies before it.
  const uint8_t* Tail(int64_t position, int64_t& available) const;

  std::unique_ptr<TRangeReader> first_;      // until the first stream takes it
  std::unique_ptr<TRangeReader> prototype_;  // cloned for later streams; never read
  std::shared_ptr<TRangeReader> shared_;     // without clones: the one reader every stream uses
  std::mutex mutex_;                         // guards prototype_, and shared_ while it reads
  int64_t size_ = 0;
  std::string validator_;
  int64_t tailStart_ = 0;
  std::vector<uint8_t> tail_;
  std::atomic<uint64_t> bytes_{0};
  std::atomic<uint64_t> reads_{0};
  std::shared_ptr<TRangeBuffers> buffers_ = TRangeBuffers::Make();
  std::shared_ptr<TReadAhead> ahead_;  // last: its fetcher uses the rest; guarded by mutex_
};

class TRangeStream : public TStream {
public:
  // The first fetch of reads without advice, and the most they grow to while going on in order.
  static constexpr int64_t kFirstUnadvised = 4 * 1024;
  static constexpr int64_t kLargestUnadvised = 1024 * 1024;
  // A read without advice this close to bytes already held fetches up to them.
  static constexpr int64_t kGapFill = 64 * 1024;
  // The largest piece fetched at once (a large member comes in pieces of this size).
  static constexpr int64_t kLargestPiece = 4 * 1024 * 1024;

  // reader: this stream's own (nullptr: the archive's shared one, in turns).
  TRangeStream(std::shared_ptr<TRangeArchive> archive, std::unique_ptr<TRangeReader> reader);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  // A target before the start fails with -1 and does not move.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return archive_->Size(); }
  void Expect(int64_t start, int64_t end) override;
  void ExpectInTurn(const std::vector<TStreamExtent>& extents) override { archive_->Plan(extents); }

private:
  struct TPiece {
    int64_t Start = 0;
    TReadAhead::TBytes Bytes;  // shared with other streams when fetched ahead
    int64_t End() const { return Start + static_cast<int64_t>(Bytes->size()); }
  };
  // The bytes held from position on (the tail or a piece), or nullptr.
  const uint8_t* Held(int64_t position, int64_t& available) const;
  // Where the next bytes held after position start (the size when none are).
  int64_t NextHeld(int64_t position) const;
  // Fetches a piece that starts at position (or takes the piece fetched ahead that holds it);
  // false at the end of the archive.
  bool Fetch(int64_t position);
  bool TakeAhead(int64_t position);
  TRangeReader& Reader() { return reader_ ? *reader_ : *archive_->shared_; }
  void Keep(TPiece piece);

  std::shared_ptr<TRangeArchive> archive_;
  std::unique_ptr<TRangeReader> reader_;
  int64_t position_ = 0;
  int64_t adviceStart_ = 0;
  int64_t adviceEnd_ = 0;
  int64_t unadvisedEnd_ = -1;     // where the last fetch without advice ended
  int64_t unadvisedLength_ = 0;   // and how long it was
  std::deque<TPiece> pieces_;     // the oldest first
  std::vector<TReadAhead::TPieceRef> claimed_;  // fetched ahead for the advised range, not yet taken
};
