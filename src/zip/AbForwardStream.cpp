// AbForwardStream.cpp - the bounded look-back and look-ahead buffer over a forward-only source.
#include "zip/AbForwardStream.h"

#include <algorithm>
#include <cstring>

namespace {
// Read from the source in blocks of this size.
constexpr int32_t kReadBlock = 256 * 1024;
}  // namespace

// Three blocks of 262,144 bytes, 786,432 in all: one for history, one for the longest peek and one
// for the next read. This is what guarantees Fill free space after it drops old bytes, provided
// need never exceeds kMaxPeek.
TAbForwardStream::TAbForwardStream(TStream& source)
    : source_(source), buffer_(static_cast<size_t>(kHistory) + kMaxPeek + kReadBlock) {}

void TAbForwardStream::Fill(int32_t need) {
  // The source may deliver less than asked, so reading repeats until need is met. An end or error
  // result is remembered and the source is not read again.
  while (!sourceEnded_ && bufferStart_ + length_ - position_ < need) {
    const auto capacity = static_cast<int32_t>(buffer_.size());
    if (length_ == capacity) {
      // Keep kHistory bytes before the position; everything older goes.
      const int64_t keepFrom = std::max(bufferStart_, position_ - kHistory);
      const auto drop = static_cast<int32_t>(keepFrom - bufferStart_);
      std::memmove(buffer_.data(), buffer_.data() + drop, static_cast<size_t>(length_ - drop));
      bufferStart_ += drop;
      length_ -= drop;
    }
    // Capped by the free space, so old bytes are moved out only once the buffer is completely
    // full.
    const int32_t got = source_.Read(buffer_.data() + length_, std::min(kReadBlock, capacity - length_));
    if (got <= 0) sourceEnded_ = true;
    else length_ += got;
  }
}

int32_t TAbForwardStream::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    int64_t available = bufferStart_ + length_ - position_;
    if (available <= 0) {
      // Asking for one byte avoids waiting for more than the source has ready. The outer loop goes
      // on until count is met, so a short result means the source ended.
      Fill(1);
      available = bufferStart_ + length_ - position_;
      if (available <= 0) break;
    }
    const auto n = static_cast<int32_t>(std::min<int64_t>(available, count - done));
    std::memcpy(out + done, buffer_.data() + (position_ - bufferStart_), static_cast<size_t>(n));
    position_ += n;
    done += n;
  }
  return done;
}

int64_t TAbForwardStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == soCurrent) target = position_ + offset;
  else if (origin == soEnd) return -1;
  if (target < bufferStart_) return -1;
  while (target > bufferStart_ + length_) {
    // Moving to the end of the held bytes first turns them into history that Fill may drop.
    // Seeking from 0 to 600,000 with full reads steps through 262,144 and 524,288. If the source
    // ends early, the position stays at its end.
    position_ = bufferStart_ + length_;
    Fill(static_cast<int32_t>(std::min<int64_t>(target - position_, kReadBlock)));
    if (position_ == bufferStart_ + length_) return -1;  // the source ended before the target
  }
  position_ = target;
  return position_;
}

int32_t TAbForwardStream::Peek(const uint8_t*& data, int32_t count) {
  count = std::min(count, kMaxPeek);
  Fill(count);
  // Taken after Fill, which may shift the buffer. For the same reason the pointer holds only until
  // the next call that reads from the source.
  data = buffer_.data() + (position_ - bufferStart_);
  return static_cast<int32_t>(std::min<int64_t>(count, bufferStart_ + length_ - position_));
}

bool TAbForwardStream::AtEnd() {
  Fill(1);
  return position_ >= bufferStart_ + length_;
}
