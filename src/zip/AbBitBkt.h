// AbBitBkt.h - TAbBitBucketStream, a sink that accepts and discards everything written to it.
#pragma once

#include "platform/Streams.h"

// Member tests decode into this stream: nothing is kept, only the byte count advances.
class TAbBitBucketStream : public TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    if (count <= 0) return 0;
    position_ += count;
    if (position_ > size_) size_ = position_;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soCurrent ? position_ : origin == soEnd ? size_ : 0;
    if (base + offset >= 0) position_ = base + offset;
    return position_;
  }
  int64_t Size() override { return size_; }
  void SetSize(int64_t newSize) override { size_ = newSize < 0 ? 0 : newSize; }

private:
  int64_t position_ = 0;
  int64_t size_ = 0;
};
