// ReadAhead.cpp - the pieces of a run's members, fetched in the run's order on a thread of their
// own within a budget, claimed and taken by the streams that read them.
#include "remote/ReadAhead.h"

#include <algorithm>

std::shared_ptr<TRangeBytes> TRangeBuffers::Get(size_t size) {
  std::unique_ptr<uint8_t[]> data;
  size_t capacity = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto best = spare_.end();
    // Takes the smallest spare block that is large enough, which leaves the larger ones for larger
    // pieces.
    for (auto s = spare_.begin(); s != spare_.end(); ++s)
      if (s->Capacity >= size && (best == spare_.end() || s->Capacity < best->Capacity)) best = s;
    if (best != spare_.end()) {
      data = std::move(best->Data);
      capacity = best->Capacity;
      spareBytes_ -= capacity;
      spare_.erase(best);
    }
  }
  if (!data) {
    constexpr size_t kGrain = 256 * 1024;  // so that a piece fits where a slightly smaller one was
    // A request for 300,000 bytes gets 524,288, and one for 0 bytes still gets a whole grain.
    capacity = (std::max<size_t>(size, 1) + kGrain - 1) / kGrain * kGrain;
    data.reset(new uint8_t[capacity]);
  }
  auto* bytes = new TRangeBytes{data.release(), size};
  // The deleter hands the memory back with its full capacity, not the size asked for. The pool is
  // held weakly, so bytes may outlive it; their memory is then simply freed.
  return std::shared_ptr<TRangeBytes>(bytes, [pool = weak_from_this(), capacity](TRangeBytes* b) {
    std::unique_ptr<uint8_t[]> memory(b->Data);
    delete b;
    if (const std::shared_ptr<TRangeBuffers> owner = pool.lock()) owner->Give(std::move(memory), capacity);
  });
}

void TRangeBuffers::Give(std::unique_ptr<uint8_t[]> data, size_t capacity) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Beyond the limit the block is not kept, and data frees it on return.
  if (spareBytes_ + capacity > kSpareBytes) return;
  spareBytes_ += capacity;
  spare_.push_back({std::move(data), capacity});
}

// Gives back the budget of a piece that was fetched but never taken. It locks the mutex itself, so
// the last reference to a counted piece must not be dropped while that mutex is held; Claim and
// Fetcher collect such pieces in passed for this reason.
TReadAhead::TPiece::~TPiece() {
  if (counted_ == 0) return;
  std::lock_guard<std::mutex> lock(shared_->Mutex);
  shared_->Ahead -= counted_;
  shared_->Changed.notify_all();
}

TReadAhead::TReadAhead(const std::vector<TStreamExtent>& extents, int64_t size, int64_t largestPiece,
                       std::unique_ptr<TRangeReader> reader, TFetch fetch)
    : shared_(std::make_shared<TShared>()), reader_(std::move(reader)), fetch_(std::move(fetch)) {
  largestPiece = std::max<int64_t>(largestPiece, 1);
  for (const TStreamExtent& e : extents) {
    const int64_t start = std::max<int64_t>(e.Start, 0), end = std::min(e.End, size);
    // Claim finds an extent by its start, so a second one with the same start is left out, as is
    // one that is empty after clipping.
    if (start >= end || extentAt_.count(start)) continue;
    TExtent extent;
    TPiece* last = held_.empty() ? nullptr : held_.back().get();
    // Extents that touch or overlap share one piece while it stays within kBatchBytes: 0 to 1,000
    // and 1,000 to 3,000 become one request for 0 to 3,000. Each extent sharing it adds a user.
    if (last && start >= last->Start && start <= last->End && std::max(last->End, end) - last->Start <= kBatchBytes) {
      // A neighbour of the last piece: fetched with it.
      last->End = std::max(last->End, end);
      ++last->users_;
      extent.FirstPiece = extent.LastPiece = held_.size() - 1;
      lastExtent_.back() = extents_.size();
    } else {
      extent.FirstPiece = held_.size();
      for (int64_t at = start; at < end; at += largestPiece) {
        held_.push_back(std::make_shared<TPiece>(shared_, at, std::min(end, at + largestPiece)));
        lastExtent_.push_back(extents_.size());
      }
      extent.LastPiece = held_.size() - 1;
    }
    extentAt_.emplace(start, extents_.size());
    extents_.push_back(extent);
  }
  // Two lists of the same pieces: Claim lets go of those in held_, the fetcher of those in order_,
  // each at its own pace. The thread starts last, when all it reads is filled in.
  order_ = held_;
  if (!order_.empty()) thread_ = std::thread([this] { Fetcher(); });
}

TReadAhead::~TReadAhead() {
  {
    std::lock_guard<std::mutex> lock(shared_->Mutex);
    // Wakes a fetcher waiting for room as well as streams waiting in Take, which then fetch queued
    // pieces themselves. Abandon cuts short a read in progress, so that the join need not wait for
    // all of it.
    shared_->Stopped = true;
    shared_->Changed.notify_all();
  }
  if (thread_.joinable()) {
    reader_->Abandon();
    thread_.join();
  }
}

std::vector<TReadAhead::TPieceRef> TReadAhead::Claim(int64_t start) {
  std::vector<TPieceRef> passed;  // let go of after the lock
  std::lock_guard<std::mutex> lock(shared_->Mutex);
  const auto found = extentAt_.find(start);
  // An empty answer is no error: the stream fetches the range for itself.
  if (found == extentAt_.end() || extents_[found->second].Claimed) return {};
  const size_t index = found->second;
  TExtent& extent = extents_[index];
  extent.Claimed = true;
  std::vector<TPieceRef> pieces;
  for (size_t i = extent.FirstPiece; i <= extent.LastPiece; ++i) {
    TPieceRef& piece = held_[i];
    if (!piece) continue;  // dropped as stale; the stream fetches for itself
    pieces.push_back(piece);
    ++piece->claims_;
    // The last extent to use a piece takes it out of held_; the copy in pieces keeps it alive for
    // the stream.
    if (--piece->users_ == 0) passed.push_back(std::move(piece));
  }
  // Members the run passed over long ago will not be read: their pieces go.
  for (; swept_ < held_.size() && lastExtent_[swept_] + kStaleExtents < index; ++swept_) {
    if (!held_[swept_]) continue;
    held_[swept_]->users_ = 0;
    passed.push_back(std::move(held_[swept_]));
  }
  return pieces;
}

TReadAhead::TPieceRef TReadAhead::NextToFetch(std::unique_lock<std::mutex>& lock, std::vector<TPieceRef>& passed) {
  TShared& s = *shared_;
  for (;;) {
    if (s.Stopped) return nullptr;
    // Pieces a stream fetches itself, and those nobody will claim, are passed over.
    while (next_ < order_.size() && !order_[next_]->Wanted()) passed.push_back(std::move(order_[next_++]));
    if (next_ >= order_.size()) {
      // With nothing left to fetch, Stopped keeps Take from waiting for a fetcher that has ended.
      s.Stopped = true;
      s.Changed.notify_all();
      return nullptr;
    }
    TPieceRef& piece = order_[next_];
    const int64_t length = piece->End - piece->Start;
    // A piece larger than the whole budget still goes through once nothing else is counted;
    // otherwise it would wait forever. The length counts from the start of the fetch, so bytes
    // under way are within the budget too.
    if (s.Ahead == 0 || s.Ahead + length <= kAheadBytes) {
      piece->state_ = TPiece::TState::Fetching;
      piece->counted_ = length;
      s.Ahead += length;
      s.Blocked = false;
      return std::move(order_[next_++]);
    }
    // Tells Take not to wait for a queued piece. Without it a stream could wait for the fetcher
    // while the fetcher waits for that stream to make room.
    s.Blocked = true;
    s.Changed.notify_all();
    s.Changed.wait(lock);
  }
}

void TReadAhead::Fetcher() {
  for (;;) {
    // Declared ahead of the locks, so that these references are dropped after the mutex is
    // released.
    std::vector<TPieceRef> passed;
    TPieceRef piece;
    {
      std::unique_lock<std::mutex> lock(shared_->Mutex);
      piece = NextToFetch(lock, passed);
    }
    if (!piece) return;
    TBytes bytes;
    std::exception_ptr failure;
    // The read runs without the lock. An exception must not leave the thread function, which would
    // end the process, so it is kept for the streams.
    try {
      bytes = fetch_(*reader_, piece->Start, static_cast<size_t>(piece->End - piece->Start));
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(shared_->Mutex);
    if (failure && shared_->Stopped) {
      // Abandoned: whoever still wants the piece fetches it.
      piece->state_ = TPiece::TState::Queued;
      shared_->Ahead -= piece->counted_;
      piece->counted_ = 0;
    } else if (failure) {
      piece->state_ = TPiece::TState::Failed;
      piece->failure_ = failure;
      shared_->Stopped = true;  // the streams fetch what is left, and meet the failure themselves
    } else {
      piece->state_ = TPiece::TState::Ready;
      piece->bytes_ = std::move(bytes);
    }
    shared_->Changed.notify_all();
    if (failure) return;
  }
}

TReadAhead::TBytes TReadAhead::Take(const TPieceRef& piece, TRangeReader& reader, const TFetch& fetch) {
  TShared& s = *piece->shared_;
  std::unique_lock<std::mutex> lock(s.Mutex);
  for (;;) {
    switch (piece->state_) {
      case TPiece::TState::Ready: {
        // Only the first taker gives the budget back, as counted_ is 0 from then on. The piece
        // keeps its bytes for other streams that claimed it.
        s.Ahead -= piece->counted_;
        piece->counted_ = 0;
        s.Changed.notify_all();
        return piece->bytes_;
      }
      case TPiece::TState::Failed:
        std::rethrow_exception(piece->failure_);
      case TPiece::TState::Fetching:
        s.Changed.wait(lock);
        continue;
      case TPiece::TState::Queued:
        // Worth waiting only while the fetcher runs and has room; otherwise the piece is fetched
        // below.
        if (!s.Stopped && !s.Blocked) {
          s.Changed.wait(lock);
          continue;
        }
        break;
    }
    // The fetcher cannot get to it: fetched here, for every stream that claimed it.
    piece->state_ = TPiece::TState::Fetching;
    // The state was set before unlocking, so other streams wait for this fetch instead of
    // repeating it.
    lock.unlock();
    TBytes bytes;
    std::exception_ptr failure;
    try {
      bytes = fetch(reader, piece->Start, static_cast<size_t>(piece->End - piece->Start));
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // Either result is only stored here; the next round of the loop returns the bytes or raises
    // the failure, as it does for the streams that waited.
    if (failure) {
      piece->state_ = TPiece::TState::Failed;
      piece->failure_ = failure;
    } else {
      piece->state_ = TPiece::TState::Ready;
      piece->bytes_ = std::move(bytes);
    }
    s.Changed.notify_all();
  }
}
