// AbDfOutW.cpp - the inflater's output window.
#include "inflate/AbDfOutW.h"

#include <algorithm>
#include <cstring>

#include "platform/AbCrc32.h"
#include "platform/Exceptions.h"

namespace {
// Slides between two moves of the kept bytes to the front of the memory block.
constexpr int32_t kSlidesPerMove = 16;

// The last window memory a run on this thread gave back, for the next run to take: one member
// after another would otherwise allocate and fault in the same half megabyte each time.
struct TSpareMemory {
  std::unique_ptr<uint8_t[]> block;
  size_t size = 0;
};
thread_local TSpareMemory spareMemory;

std::unique_ptr<uint8_t[]> TakeMemory(size_t size) {
  if (spareMemory.block && spareMemory.size >= size) {
    spareMemory.size = 0;
    return std::move(spareMemory.block);
  }
  return std::unique_ptr<uint8_t[]>(new uint8_t[size]);
}

void GiveBackMemory(std::unique_ptr<uint8_t[]> block, size_t size) {
  if (!spareMemory.block || spareMemory.size < size) {
    spareMemory.block = std::move(block);
    spareMemory.size = size;
  }
}
}  // namespace

TAbDfOutputWindow::TAbDfOutputWindow(TStream& target, bool deflate64, bool crc32, int32_t partLimit, bool countOnly)
    : target_(target), countOnly_(countOnly), crc32Mode_(crc32) {
  partLimit_ = partLimit > 0 ? partLimit : 0;
  runningCheck_ = crc32 ? 0xFFFFFFFF : 1;
  threshold_ = deflate64 ? 98304 : 65536;
  margin_ = deflate64 ? 65538 : 258;  // the longest single copy
  memorySize_ = static_cast<size_t>(threshold_ + margin_ + OverrunSlack + kSlidesPerMove * SlideSize);
  if (partLimit_ > threshold_) partLimit_ = threshold_;
  stopLevel_ = partLimit_ > 0 ? partLimit_ : threshold_;
  const TStream::TDirectSpan span = countOnly || partLimit_ > 0 ? TStream::TDirectSpan{} : target.DirectSpan();
  if (span.Data != nullptr) {
    direct_ = true;
    base_ = span.Data;
    limit_ = span.Data + span.Size;
  } else {
    memory_ = TakeMemory(memorySize_);
    base_ = memory_.get();
    limit_ = base_ + memorySize_;
  }
  fillPos_ = base_;
  windowStart_ = base_;
}

TAbDfOutputWindow::~TAbDfOutputWindow() {
  try {
    Close();
  } catch (...) {
    // Only reached while another exception unwinds; that one is the one to report.
  }
  if (memory_) GiveBackMemory(std::move(memory_), memorySize_);
}

uint8_t* TAbDfOutputWindow::FastLimit() const {
  if (partLimit_ > 0) return StopPos();
  if (!direct_) return limit_ - OverrunSlack;
  const ptrdiff_t ahead = threshold_ + kSlidesPerMove * SlideSize - (fillPos_ - windowStart_);
  const ptrdiff_t room = limit_ - fillPos_ - OverrunSlack;
  return fillPos_ + std::max<ptrdiff_t>(0, std::min(ahead, room));
}

void TAbDfOutputWindow::Overflow(int64_t count) {
  FullFlush();
  target_.CommitDirect(count);
  throw EStreamError("the output stream took bytes beyond its memory");
}

void TAbDfOutputWindow::Stop(int32_t level) {
  if (partLimit_ > 0 && level >= partLimit_) throw EAbPartSizedInflate();
  while (fillPos_ - windowStart_ >= threshold_) Slide();
}

void TAbDfOutputWindow::AppendMatch(int32_t length, int32_t distance) {
  if (distance > fillPos_ - base_) {
    throw EAbInternalInflateError("back-reference to a distance before the start of the output [AppendMatch]");
  }
  if (length > limit_ - fillPos_) Overflow(length);
  const uint8_t* from = fillPos_ - distance;
  if (length <= distance) {
    std::memcpy(fillPos_, from, static_cast<size_t>(length));
    fillPos_ += length;
  } else {
    // Overlapping: the output repeats the last distance bytes. Copy from the fixed start in
    // pieces that never overlap their source; each piece doubles the run behind it.
    uint8_t* to = fillPos_;
    int32_t remaining = length;
    while (remaining > 0) {
      const int32_t piece = std::min(remaining, static_cast<int32_t>(to - from));
      std::memcpy(to, from, static_cast<size_t>(piece));
      to += piece;
      remaining -= piece;
    }
    fillPos_ = to;
  }
  AfterAppend();
}

void TAbDfOutputWindow::AppendBlock(const void* data, int32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (fillPos_ - windowStart_ >= threshold_) Slide();
  for (;;) {
    const int32_t room = threshold_ - static_cast<int32_t>(fillPos_ - windowStart_);
    const int32_t piece = std::min(count, room);
    if (piece > limit_ - fillPos_) Overflow(piece);
    std::memcpy(fillPos_, bytes, static_cast<size_t>(piece));
    fillPos_ += piece;
    bytes += piece;
    count -= piece;
    if (count == 0) break;
    Slide();
  }
}

// AppendBlock slides when the window is full and more bytes are to come: as many slides as
// leave the fill level at or below the threshold.
void TAbDfOutputWindow::CommitBlock(int32_t count) {
  fillPos_ += count;
  while (fillPos_ - windowStart_ > threshold_) Slide();
}

void TAbDfOutputWindow::WriteOut(const uint8_t* data, int32_t count) {
  if (count == 0) return;
  if (crc32Mode_) {
    Crc32Update(runningCheck_, data, static_cast<size_t>(count));
  } else {
    UpdateAdler32(runningCheck_, data, count);
  }
  if (countOnly_) {
    countedBytes_ += count;
  } else if (direct_) {
    target_.CommitDirect(count);
  } else {
    target_.WriteBuffer(data, count);
  }
}

void TAbDfOutputWindow::Slide() {
  WriteOut(windowStart_, SlideSize);
  windowStart_ += SlideSize;
  MoveKeptBytesIfShort();
}

void TAbDfOutputWindow::CatchUp() {
  while (fillPos_ - windowStart_ >= threshold_) {
    WriteOut(windowStart_, SlideSize);
    windowStart_ += SlideSize;
  }
  MoveKeptBytesIfShort();
}

// The appends need room for a full window and the longest copy after the window start; the
// decoding loop wants a few slides' worth ahead of the fill position.
void TAbDfOutputWindow::MoveKeptBytesIfShort() {
  if (direct_) return;  // the target's memory runs on; history never moves there
  uint8_t* const end = memory_.get() + memorySize_;
  if (end - windowStart_ >= threshold_ + margin_ + OverrunSlack && end - fillPos_ >= 4 * SlideSize) return;
  const size_t kept = static_cast<size_t>(fillPos_ - windowStart_);
  std::memmove(memory_.get(), windowStart_, kept);
  windowStart_ = memory_.get();
  fillPos_ = windowStart_ + kept;
}

void TAbDfOutputWindow::FullFlush() {
  const int32_t held = static_cast<int32_t>(fillPos_ - windowStart_);
  const uint8_t* data = windowStart_;
  if (direct_) {
    windowStart_ = fillPos_;
  } else {
    windowStart_ = fillPos_ = memory_.get();
  }
  WriteOut(data, held);
}

void TAbDfOutputWindow::Preload(const uint8_t* history, int32_t count) {
  AbAssert(!direct_ && partLimit_ == 0 && fillPos_ == base_ && count <= threshold_ - SlideSize,
           "TAbDfOutputWindow.Preload: only into a fresh window of its own");
  if (count > 0) std::memcpy(base_, history, static_cast<size_t>(count));
  windowStart_ = fillPos_ = base_ + count;
}

int64_t TAbDfOutputWindow::OutputPosition() {
  const int64_t held = fillPos_ - windowStart_;
  return (countOnly_ ? countedBytes_ : target_.Position()) + held;
}

uint32_t TAbDfOutputWindow::FinalChecksum() {
  FullFlush();
  return crc32Mode_ ? ~runningCheck_ : runningCheck_;
}

void TAbDfOutputWindow::Close() {
  if (closed_) return;
  closed_ = true;
  FullFlush();
}
