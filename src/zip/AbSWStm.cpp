// AbSWStm.cpp - TabSlidingWindowStream: chunked write-behind with readable history.
#include "zip/AbSWStm.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

namespace {
// Ceiling for one Read or Write: a request for 40,000 bytes moves at most 32,768, so callers must
// go by the returned count.
constexpr int32_t kMaxTransfer = 32768;
}

TabSlidingWindowStream::TabSlidingWindowStream(TStream& target) : target_(target) {
  for (auto& chunk : chunks_) {
    chunk = std::make_unique<uint8_t[]>(ChunkSize);
    std::memset(chunk.get(), 0, ChunkSize);
  }
  // Chunks are later written at offsets counted from the target's beginning.
  target_.SetPosition(0);
}

TabSlidingWindowStream::~TabSlidingWindowStream() {
  try {
    WriteAllChunks();
  } catch (...) {
    // Destructors cannot raise; the decoders call WriteAllChunks before releasing the stream.
  }
}

// Appends only: after a Seek back to read history, the caller must return to the end first. New
// bytes go into the last chunk, and whenever it fills, ShiftChunks sends the oldest chunk to the
// target and frees a buffer.
int32_t TabSlidingWindowStream::Write(const void* buffer, int32_t count) {
  if (windowStart_ + windowOffset_ != totalSize_)
    throw Exception("TabSlidingWindowStream.Write: Not at end of stream");
  count = std::clamp(count, 0, kMaxTransfer);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int32_t left = count;
  int32_t part = std::min(left, ChunkSize - chunkOffset_);
  std::memcpy(chunks_[ChunkCount - 1].get() + chunkOffset_, bytes, static_cast<size_t>(part));
  int32_t end = chunkOffset_ + part;
  bytes += part;
  left -= part;
  while (left > 0) {
    ShiftChunks();
    part = std::min(left, ChunkSize);
    std::memcpy(chunks_[ChunkCount - 1].get(), bytes, static_cast<size_t>(part));
    end = part;
    bytes += part;
    left -= part;
  }
  modified_ = true;
  chunkIndex_ = ChunkCount - 1;
  chunkOffset_ = end;
  windowOffset_ = HistorySize + chunkOffset_;
  lastChunkFill_ = chunkOffset_;
  totalSize_ += count;
  // Shifting at once when the chunk is exactly full keeps the end of the stream inside the last
  // chunk with room left, which the next Write and a Seek to the end rely on.
  if (chunkOffset_ == ChunkSize) ShiftChunks();
  return count;
}

int32_t TabSlidingWindowStream::Read(void* buffer, int32_t count) {
  const int64_t position = windowStart_ + windowOffset_;
  // Limited to what has been written, so stale bytes in a reused chunk are never returned.
  const int64_t n64 = std::min<int64_t>({count, kMaxTransfer, totalSize_ - position});
  if (n64 <= 0) return 0;
  const auto n = static_cast<int32_t>(n64);
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < n) {
    const int32_t part = std::min(n - done, ChunkSize - chunkOffset_);
    std::memcpy(out + done, chunks_[chunkIndex_].get() + chunkOffset_, static_cast<size_t>(part));
    done += part;
    chunkOffset_ += part;
    if (chunkOffset_ == ChunkSize && chunkIndex_ < ChunkCount - 1) {
      ++chunkIndex_;
      chunkOffset_ = 0;
    }
  }
  windowOffset_ += n;
  return n;
}

int64_t TabSlidingWindowStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t position;
  switch (origin) {
    case soBeginning: position = offset; break;
    case soCurrent: position = windowStart_ + windowOffset_ + offset; break;
    case soEnd: position = totalSize_ + offset; break;
    default: throw Exception("TabSlidingWindowStream.Seek: invalid origin");
  }
  // Only the window can be reached: what lies before windowStart_ has left memory and is not read
  // back from the target.
  if (position < windowStart_ || position > totalSize_)
    throw Exception("TabSlidingWindowStream.Seek: invalid new position");
  windowOffset_ = static_cast<int32_t>(position - windowStart_);
  chunkIndex_ = windowOffset_ / ChunkSize;
  chunkOffset_ = windowOffset_ % ChunkSize;
  return position;
}

// Writes out the oldest chunk and rotates its buffer to the end for reuse without clearing it;
// lastChunkFill_ at 0 marks its old contents as void. The window start moves up by ChunkSize while
// the offset falls back to HistorySize, so a position at the end of a full last chunk keeps its
// absolute value. This needs HistorySize to equal the size of all chunks but the last.
void TabSlidingWindowStream::ShiftChunks() {
  WriteChunk(0);
  std::rotate(chunks_.begin(), chunks_.begin() + 1, chunks_.end());
  windowStart_ += ChunkSize;
  chunkIndex_ = ChunkCount - 1;
  chunkOffset_ = 0;
  windowOffset_ = HistorySize;
  lastChunkFill_ = 0;
}

void TabSlidingWindowStream::WriteChunk(int32_t index) {
  const int64_t position = windowStart_ + static_cast<int64_t>(index) * ChunkSize;
  // A chunk placed before the start of the stream holds no output and is skipped.
  if (position < 0) return;
  if (target_.Seek(position, soBeginning) == -1)
    throw Exception("TabSlidingWindowStream.bsWriteChunk: seek failed");
  // Only the last chunk can be partly filled; writing it whole would append stale bytes to the
  // target.
  const int32_t count = index == ChunkCount - 1 ? lastChunkFill_ : ChunkSize;
  if (target_.Write(chunks_[index].get(), count) < count)
    throw Exception("TabSlidingWindowStream.bsWriteChunk: write failed");
}

// Writes the whole window without shifting it, so history stays readable and writing can go on.
// The flag is cleared only after every chunk succeeded, so after a failure the destructor tries
// again.
void TabSlidingWindowStream::WriteAllChunks() {
  if (!modified_) return;
  for (int32_t i = 0; i < ChunkCount; ++i) WriteChunk(i);
  modified_ = false;
}
