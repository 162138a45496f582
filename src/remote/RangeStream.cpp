// RangeStream.cpp - the archive stream over a range reader: the shared tail, pieces fetched as the
// reader's advice allows, readers cloned for workers.
#include "remote/RangeStream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Exceptions.h"

namespace {

// What a stream keeps of what it fetched, besides the piece it reads: enough for a member's
// headers while its data comes in the next piece, and for a few small members around it.
constexpr size_t kMostPieces = 8;
// Works out to 8 MiB + 256 KiB: two pieces of the largest size and some small ones fit, a third
// large one does not.
constexpr int64_t kMostHeld = 2 * TRangeStream::kLargestPiece + 256 * 1024;

std::string Decimal(int64_t value) { return std::to_string(value); }

}  // namespace

std::shared_ptr<TRangeArchive> TRangeArchive::Open(std::unique_ptr<TRangeReader> reader) {
  return std::shared_ptr<TRangeArchive>(new TRangeArchive(std::move(reader)));
}

// The size, the validator and the clone are asked of reader before it moves on to first_ or
// shared_. Exactly one of these two is set afterwards, and the tail is fetched through it. What
// the reader raises leaves through here, so no archive exists without its tail.
TRangeArchive::TRangeArchive(std::unique_ptr<TRangeReader> reader) {
  size_ = reader->Size();
  if (size_ < 0) throw ESourceError("the archive's source tells no size");
  validator_ = reader->Validator();
  prototype_ = reader->Clone();
  if (prototype_) first_ = std::move(reader);
  else shared_ = std::move(reader);
  // An archive of 100,000 bytes has its tail from 83,616 on; one of 10,000 bytes lies in the tail
  // whole.
  tailStart_ = std::max<int64_t>(0, size_ - kTailBytes);
  tail_.resize(static_cast<size_t>(size_ - tailStart_));
  if (tail_.empty()) return;
  FetchAll(first_ ? *first_ : *shared_, tailStart_, tail_.data(), tail_.size());
}

void TRangeArchive::FetchAll(TRangeReader& reader, int64_t offset, void* buffer, size_t length) {
  const size_t got = Fetch(reader, offset, buffer, length);
  if (got != length)
    throw ESourceError("the archive's source ended at byte " + Decimal(offset + static_cast<int64_t>(got)) +
                       " of the " + Decimal(size_) + " it told");
}

size_t TRangeArchive::Fetch(TRangeReader& reader, int64_t offset, void* buffer, size_t length) {
  size_t got = 0;
  // Only the shared reader needs the lock, as every other reader serves one thread. The mutex is
  // not recursive, so a caller must not hold mutex_ here.
  if (&reader == shared_.get()) {
    std::lock_guard<std::mutex> lock(mutex_);
    got = reader.ReadAt(offset, buffer, length);
  } else {
    got = reader.ReadAt(offset, buffer, length);
  }
  got = std::min(got, length);
  // The counters are atomic because streams and the fetcher add to them without a common lock. A
  // read that raises is not counted.
  bytes_ += got;
  ++reads_;
  return got;
}

const uint8_t* TRangeArchive::Tail(int64_t position, int64_t& available) const {
  if (position < tailStart_ || position >= size_) return nullptr;
  available = size_ - position;
  return tail_.data() + (position - tailStart_);
}

TReadAhead::TBytes TRangeArchive::FetchPiece(TRangeReader& reader, int64_t offset, size_t length) {
  std::shared_ptr<TRangeBytes> bytes = buffers_->Get(length);
  FetchAll(reader, offset, bytes->Data, length);
  return bytes;
}

std::unique_ptr<TRangeReader> TRangeArchive::CloneReader() {
  // Needs prototype_ to be set. Two empty validators compare equal, so a source that identifies no
  // version passes this check.
  std::unique_ptr<TRangeReader> reader = prototype_->Clone();
  if (!reader) throw ESourceError("the archive's source gave no further reader for a worker");
  const std::string validator = reader->Validator();
  if (validator != validator_)
    throw ESourceError("the archive changed while it was read (it was \"" + validator_ + "\", now \"" + validator + "\")");
  return reader;
}

std::unique_ptr<TStream> TRangeArchive::OpenStream() {
  std::unique_ptr<TRangeReader> reader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moving first_ out leaves it null, so the next call goes on to the clones. Without clones
    // reader stays null, and the stream takes turns on shared_.
    if (first_) reader = std::move(first_);
    else if (prototype_) reader = CloneReader();
  }
  return std::make_unique<TRangeStream>(shared_from_this(), std::move(reader));
}

void TRangeArchive::Plan(const std::vector<TStreamExtent>& extents) {
  std::shared_ptr<TReadAhead> old;
  std::unique_ptr<TRangeReader> reader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only moved out under the lock: destroying it joins the fetcher's thread, and streams that
    // need mutex_ should not wait for that.
    old = std::move(ahead_);
    // Without clones the one reader is every stream's: nothing can fetch beside them.
    if (!extents.empty() && prototype_) reader = CloneReader();
  }
  old.reset();  // its fetcher stops before the next one starts
  // What lies in the tail is held already.
  if (!reader) return;
  // The tail's start is passed as the size, which cuts each extent there. With the tail at 83,616,
  // an extent from 80,000 to 90,000 is fetched ahead only up to 83,616.
  auto ahead = std::make_shared<TReadAhead>(
      extents, tailStart_, TRangeStream::kLargestPiece, std::move(reader),
      [this](TRangeReader& r, int64_t offset, size_t length) { return FetchPiece(r, offset, length); });
  std::lock_guard<std::mutex> lock(mutex_);
  ahead_ = std::move(ahead);
}

std::shared_ptr<TReadAhead> TRangeArchive::Ahead() {
  // The copy keeps the read-ahead alive for the caller even if Plan replaces it meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  return ahead_;
}

TRangeStream::TRangeStream(std::shared_ptr<TRangeArchive> archive, std::unique_ptr<TRangeReader> reader)
    : archive_(std::move(archive)), reader_(std::move(reader)) {}

int64_t TRangeStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == soCurrent) target += position_;
  else if (origin == soEnd) target += archive_->Size();
  if (target < 0) return -1;
  // A target past the end is accepted; Read then returns 0.
  position_ = target;
  return position_;
}

void TRangeStream::Expect(int64_t start, int64_t end) {
  start = std::max<int64_t>(0, start);
  end = std::min(end, archive_->Size());
  // An extent can be claimed only once. Going on with the same advice would clear the claimed
  // pieces and get none back.
  if (start == adviceStart_ && end == adviceEnd_) return;
  adviceStart_ = start;
  adviceEnd_ = end;
  claimed_.clear();
  if (const std::shared_ptr<TReadAhead> ahead = archive_->Ahead()) claimed_ = ahead->Claim(start);
}

const uint8_t* TRangeStream::Held(int64_t position, int64_t& available) const {
  if (const uint8_t* tail = archive_->Tail(position, available)) return tail;
  // Searched from the newest piece. The pointer returned holds only until Keep drops the piece, so
  // Read copies from it before it fetches again.
  for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece) {
    if (position < piece->Start || position >= piece->End()) continue;
    available = piece->End() - position;
    return piece->Bytes->data() + (position - piece->Start);
  }
  return nullptr;
}

int64_t TRangeStream::NextHeld(int64_t position) const {
  int64_t next = archive_->Size();
  if (archive_->tailStart_ > position) next = std::min(next, archive_->tailStart_);
  for (const TPiece& piece : pieces_)
    if (piece.Start > position) next = std::min(next, piece.Start);
  // Claimed pieces count as held although they are not taken yet, so that a fetch stops before
  // them and does not ask for their bytes twice.
  for (const TReadAhead::TPieceRef& piece : claimed_)
    if (piece->Start > position) next = std::min(next, piece->Start);
  return next;
}

bool TRangeStream::TakeAhead(int64_t position) {
  for (auto piece = claimed_.begin(); piece != claimed_.end(); ++piece) {
    if (position < (*piece)->Start || position >= (*piece)->End) continue;
    // May wait for the fetcher or read through this stream's own reader. If it raises, the piece
    // stays in claimed_, and a later read there meets the same failure.
    TReadAhead::TBytes bytes = TReadAhead::Take(*piece, Reader(), [this](TRangeReader& reader, int64_t offset, size_t length) {
      return archive_->FetchPiece(reader, offset, length);
    });
    const int64_t start = (*piece)->Start;
    claimed_.erase(piece);
    Keep({start, std::move(bytes)});
    return true;
  }
  return false;
}

int32_t TRangeStream::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count && position_ < archive_->Size()) {
    int64_t available = 0;
    const uint8_t* held = Held(position_, available);
    if (!held) {
      // A fetch that returns true has kept a piece holding position_, so the next round finds it.
      // Reading 10,000 bytes from 0 of a large archive without advice or read-ahead fetches 4,096
      // bytes, then 16,384, and copies 5,904 of those.
      if (!Fetch(position_)) break;
      continue;
    }
    const auto n = static_cast<int32_t>(std::min<int64_t>(available, count - done));
    std::memcpy(out + done, held, static_cast<size_t>(n));
    done += n;
    position_ += n;
  }
  return done;
}

bool TRangeStream::Fetch(int64_t position) {
  const int64_t size = archive_->Size();
  if (position >= size) return false;
  if (TakeAhead(position)) return true;
  const int64_t nextHeld = NextHeld(position);
  int64_t end = 0;
  const bool advised = position >= adviceStart_ && position < adviceEnd_;
  if (advised) {
    end = adviceEnd_;
  } else {
    // Reads going on front to back fetch more each time; others start small.
    int64_t length = kFirstUnadvised;
    // Grows as 4 KiB, 16 KiB, 64 KiB, 256 KiB, 1 MiB and then stays there. A read anywhere else
    // starts again at 4 KiB.
    if (position == unadvisedEnd_) length = std::min(unadvisedLength_ * 4, kLargestUnadvised);
    end = position + length;
    // With bytes held from 150,000 on, a read at 100,000 fetches the whole gap of 50,000 bytes
    // instead of 4,096.
    if (nextHeld - position <= kGapFill) end = std::max(end, nextHeld);
  }
  // Each of these bounds lies after position, so at least one byte is fetched and Read's loop
  // moves on.
  end = std::min({end, nextHeld, position + kLargestPiece, size});
  TReadAhead::TBytes bytes = archive_->FetchPiece(Reader(), position, static_cast<size_t>(end - position));
  if (!advised) {
    unadvisedEnd_ = end;
    unadvisedLength_ = end - position;
  }
  Keep({position, std::move(bytes)});
  return true;
}

void TRangeStream::Keep(TPiece piece) {
  pieces_.push_back(std::move(piece));
  int64_t held = 0;
  for (const TPiece& p : pieces_) held += static_cast<int64_t>(p.Bytes->size());
  // The newest piece stays whatever its size, since Read is about to copy from it. Of three 4 MiB
  // pieces the oldest goes, which leaves 8 MiB.
  while (pieces_.size() > 1 && (pieces_.size() > kMostPieces || held > kMostHeld)) {
    held -= static_cast<int64_t>(pieces_.front().Bytes->size());
    pieces_.pop_front();
  }
}
