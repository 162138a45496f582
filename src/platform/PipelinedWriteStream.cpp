// PipelinedWriteStream.cpp - the two blocks and the writer thread of TPipelinedWriteStream.
#include "platform/PipelinedWriteStream.h"

#include <cstring>

#include "platform/Exceptions.h"

// Moves writes to the target onto a second thread by trading two blocks: the caller fills one
// without a lock while the writer drains the other. HandOver swaps them under the mutex once
// pending_ is false, and WriterLoop clears pending_ after the target has taken the block or
// thrown. The first failure stays in failure_ and is raised on the caller's thread. Finish has to
// come before destruction, because a partly filled block is otherwise dropped.
TPipelinedWriteStream::TPipelinedWriteStream(TStream& target) : target_(target) {
  filling_.reserve(kBlockSize);
  writing_.reserve(kBlockSize);
  writer_ = std::thread([this] { WriterLoop(); });
}

TPipelinedWriteStream::~TPipelinedWriteStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void TPipelinedWriteStream::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || closing_; });
    // A block already handed over is still written after closing_ is set; the thread ends only
    // when none is pending.
    if (!pending_) return;
    // The slow write runs unlocked. writing_ stays the writer's alone meanwhile, as HandOver swaps
    // only while pending_ is false.
    lock.unlock();
    std::exception_ptr failure;
    try {
      target_.WriteBuffer(writing_.data(), static_cast<int32_t>(writing_.size()));
    } catch (...) {
      // An exception leaving the thread's function would terminate the process, so it is carried
      // to the caller instead.
      failure = std::current_exception();
    }
    lock.lock();
    writing_.clear();
    pending_ = false;
    if (failure && !failure_) failure_ = failure;
    changed_.notify_all();
  }
}

void TPipelinedWriteStream::WaitIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !pending_; });
}

void TPipelinedWriteStream::RaiseFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

// Gives the full block to the writer once it is done with the one before.
void TPipelinedWriteStream::HandOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitIdle(lock);
  // Tested after the wait, so that a failure of the previous block stops this one from following
  // it.
  RaiseFailure();
  filling_.swap(writing_);
  pending_ = true;
  lock.unlock();
  changed_.notify_all();
}

int32_t TPipelinedWriteStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    RaiseFailure();
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t left = static_cast<size_t>(count);
  while (left > 0) {
    const size_t room = kBlockSize - filling_.size();
    const size_t take = left < room ? left : room;
    filling_.insert(filling_.end(), bytes, bytes + take);
    bytes += take;
    left -= take;
    if (filling_.size() == kBlockSize) HandOver();
  }
  accepted_ += count;
  return count;
}

void TPipelinedWriteStream::Finish() {
  if (!filling_.empty()) HandOver();
  std::unique_lock<std::mutex> lock(mutex_);
  WaitIdle(lock);
  RaiseFailure();
}

int64_t TPipelinedWriteStream::Seek(int64_t offset, TSeekOrigin origin) {
  // A plain position query is answered from the count, without draining the blocks.
  if (offset == 0 && origin == soCurrent) return accepted_;
  Finish();
  const int64_t position = target_.Seek(offset, origin);
  accepted_ = position;
  return position;
}

int32_t TPipelinedWriteStream::Read(void* buffer, int32_t count) {
  Finish();
  const int32_t read = target_.Read(buffer, count);
  accepted_ = target_.Position();
  return read;
}

int64_t TPipelinedWriteStream::Size() {
  Finish();
  return target_.Size();
}

void TPipelinedWriteStream::SetSize(int64_t newSize) {
  Finish();
  target_.SetSize(newSize);
  accepted_ = target_.Position();
}
