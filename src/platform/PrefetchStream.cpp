// PrefetchStream.cpp - the ring and the reader thread of TPrefetchStream.
#include "platform/PrefetchStream.h"

#include <algorithm>
#include <cstring>

TPrefetchStream::TPrefetchStream(TStream& source)
    : source_(source), ring_(std::make_unique_for_overwrite<uint8_t[]>(kRingSize)) {
  reader_ = std::thread([this] { ReaderLoop(); });
}

TPrefetchStream::~TPrefetchStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  spaceFreed_.notify_all();
  reader_.join();
}

void TPrefetchStream::ReaderLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    spaceFreed_.wait(lock, [this] { return closing_ || HasRoomForAStep(); });
    if (closing_) return;
    // The free stretch at filled_ is the reader's alone until filled_ moves past it.
    const size_t at = filled_ % kRingSize;
    const size_t step = std::min(kReadStep, kRingSize - at);
    lock.unlock();
    int32_t got = 0;
    std::exception_ptr failure;
    try {
      got = source_.Read(ring_.get() + at, static_cast<int32_t>(step));
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (got > 0) filled_ += static_cast<uint64_t>(got);
    if (failure) failure_ = failure;
    if (got <= 0 || failure) sourceEnded_ = true;
    dataArrived_.notify_all();
    if (sourceEnded_) return;
  }
}

int32_t TPrefetchStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  dataArrived_.wait(lock, [this] { return filled_ > taken_ || sourceEnded_; });
  if (filled_ == taken_) {
    if (failure_) std::rethrow_exception(failure_);
    return 0;
  }
  // Up to the end of what is filled or of the ring, whichever comes first; the reader only
  // writes outside [taken_, filled_), so the copy needs no lock.
  const size_t at = taken_ % kRingSize;
  const size_t n = std::min({static_cast<size_t>(count), static_cast<size_t>(filled_ - taken_), kRingSize - at});
  lock.unlock();
  std::memcpy(buffer, ring_.get() + at, n);
  lock.lock();
  // The reader is woken only once a whole step fits, not for every small take.
  const bool hadRoom = HasRoomForAStep();
  taken_ += n;
  if (!hadRoom && HasRoomForAStep()) spaceFreed_.notify_all();
  return static_cast<int32_t>(n);
}

int64_t TPrefetchStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset != 0 || origin != soCurrent) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int64_t>(taken_);
}
