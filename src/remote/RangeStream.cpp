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
constexpr int64_t kMostHeld = 2 * TRangeStream::kLargestPiece + 256 * 1024;

std::string Decimal(int64_t value) { return std::to_string(value); }

}  // namespace

std::shared_ptr<TRangeArchive> TRangeArchive::Open(std::unique_ptr<TRangeReader> reader) {
  return std::shared_ptr<TRangeArchive>(new TRangeArchive(std::move(reader)));
}

TRangeArchive::TRangeArchive(std::unique_ptr<TRangeReader> reader) {
  size_ = reader->Size();
  if (size_ < 0) throw ESourceError("the archive's source tells no size");
  validator_ = reader->Validator();
  prototype_ = reader->Clone();
  if (prototype_) first_ = std::move(reader);
  else shared_ = std::move(reader);
  tailStart_ = std::max<int64_t>(0, size_ - kTailBytes);
  tail_.resize(static_cast<size_t>(size_ - tailStart_));
  if (tail_.empty()) return;
  const size_t got = Fetch(first_ ? *first_ : *shared_, tailStart_, tail_.data(), tail_.size());
  if (got != tail_.size())
    throw ESourceError("the archive's source ended at byte " + Decimal(tailStart_ + static_cast<int64_t>(got)) +
                       " of the " + Decimal(size_) + " it told");
}

size_t TRangeArchive::Fetch(TRangeReader& reader, int64_t offset, void* buffer, size_t length) {
  size_t got = 0;
  if (&reader == shared_.get()) {
    std::lock_guard<std::mutex> lock(mutex_);
    got = reader.ReadAt(offset, buffer, length);
  } else {
    got = reader.ReadAt(offset, buffer, length);
  }
  got = std::min(got, length);
  bytes_ += got;
  ++reads_;
  return got;
}

const uint8_t* TRangeArchive::Tail(int64_t position, int64_t& available) const {
  if (position < tailStart_ || position >= size_) return nullptr;
  available = size_ - position;
  return tail_.data() + (position - tailStart_);
}

std::unique_ptr<TStream> TRangeArchive::OpenStream() {
  std::unique_ptr<TRangeReader> reader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (first_) {
      reader = std::move(first_);
    } else if (prototype_) {
      reader = prototype_->Clone();
      if (!reader) throw ESourceError("the archive's source gave no further reader for a worker");
      const std::string validator = reader->Validator();
      if (validator != validator_)
        throw ESourceError("the archive changed while it was read (it was \"" + validator_ + "\", now \"" + validator + "\")");
    }
  }
  return std::make_unique<TRangeStream>(shared_from_this(), std::move(reader));
}

TRangeStream::TRangeStream(std::shared_ptr<TRangeArchive> archive, std::unique_ptr<TRangeReader> reader)
    : archive_(std::move(archive)), reader_(std::move(reader)) {}

int64_t TRangeStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == soCurrent) target += position_;
  else if (origin == soEnd) target += archive_->Size();
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

void TRangeStream::Expect(int64_t start, int64_t end) {
  adviceStart_ = std::max<int64_t>(0, start);
  adviceEnd_ = std::min(end, archive_->Size());
}

const uint8_t* TRangeStream::Held(int64_t position, int64_t& available) const {
  if (const uint8_t* tail = archive_->Tail(position, available)) return tail;
  for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece) {
    if (position < piece->Start || position >= piece->End()) continue;
    available = piece->End() - position;
    return piece->Bytes.data() + (position - piece->Start);
  }
  return nullptr;
}

int64_t TRangeStream::NextHeld(int64_t position) const {
  int64_t next = archive_->Size();
  if (archive_->tailStart_ > position) next = std::min(next, archive_->tailStart_);
  for (const TPiece& piece : pieces_)
    if (piece.Start > position) next = std::min(next, piece.Start);
  return next;
}

int32_t TRangeStream::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count && position_ < archive_->Size()) {
    int64_t available = 0;
    const uint8_t* held = Held(position_, available);
    if (!held) {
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
  const int64_t nextHeld = NextHeld(position);
  int64_t end = 0;
  const bool advised = position >= adviceStart_ && position < adviceEnd_;
  if (advised) {
    end = adviceEnd_;
  } else {
    // Reads going on front to back fetch more each time; others start small.
    int64_t length = kFirstUnadvised;
    if (position == unadvisedEnd_) length = std::min(unadvisedLength_ * 4, kLargestUnadvised);
    end = position + length;
    if (nextHeld - position <= kGapFill) end = std::max(end, nextHeld);
  }
  end = std::min({end, nextHeld, position + kLargestPiece, size});
  TPiece piece;
  piece.Start = position;
  piece.Bytes.resize(static_cast<size_t>(end - position));
  TRangeReader& reader = reader_ ? *reader_ : *archive_->shared_;
  const size_t got = archive_->Fetch(reader, position, piece.Bytes.data(), piece.Bytes.size());
  if (got != piece.Bytes.size())
    throw ESourceError("the archive's source ended at byte " + Decimal(position + static_cast<int64_t>(got)) +
                       " of the " + Decimal(size) + " it told");
  if (!advised) {
    unadvisedEnd_ = end;
    unadvisedLength_ = end - position;
  }
  Keep(std::move(piece));
  return true;
}

void TRangeStream::Keep(TPiece piece) {
  pieces_.push_back(std::move(piece));
  int64_t held = 0;
  for (const TPiece& p : pieces_) held += static_cast<int64_t>(p.Bytes.size());
  while (pieces_.size() > 1 && (pieces_.size() > kMostPieces || held > kMostHeld)) {
    held -= static_cast<int64_t>(pieces_.front().Bytes.size());
    pieces_.pop_front();
  }
}
