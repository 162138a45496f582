// AbSWStm.h - TabSlidingWindowStream: a write-behind stream that keeps the last 32 KiB written readable.
//
// Writes go only to the end of the stream and land in the last of five 8192-byte chunks. When that
// chunk fills, the oldest chunk is written to the target and its buffer is reused, so at least the
// 32768 bytes before the current chunk stay readable and seekable. Every byte reaches the target
// exactly once: when its chunk leaves the first slot, or when the stream writes all chunks at the end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/Streams.h"

class TabSlidingWindowStream : public TStream {
public:
  static constexpr int32_t ChunkSize = 8192;
  static constexpr int32_t ChunkCount = 5;
  static constexpr int32_t HistorySize = ChunkSize * (ChunkCount - 1);  // 32768

  // The output always starts at position 0 of the target, which is positioned there.
  explicit TabSlidingWindowStream(TStream& target);
  // Writes what is still held (see WriteAllChunks). Owners that must see a write failure call
  // WriteAllChunks themselves first; a failure here cannot leave a destructor.
  ~TabSlidingWindowStream() override;

  // Appends at the end only; takes at most 32768 bytes per call and returns the count taken.
  int32_t Write(const void* buffer, int32_t count) override;
  // Reads from the current position, at most 32768 bytes and never past the end.
  int32_t Read(void* buffer, int32_t count) override;
  // The new position must lie between the start of the window and the end of the stream.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // Writes every chunk still held to the target, once.
  void WriteAllChunks();

  int64_t WindowStart() const { return windowStart_; }
  int64_t TotalSize() const { return totalSize_; }

private:
  void ShiftChunks();
  void WriteChunk(int32_t index);  // bsWriteChunk

  std::array<std::unique_ptr<uint8_t[]>, ChunkCount> chunks_;
  int64_t windowStart_ = -HistorySize;  // stream position of the first byte of chunk 0
  int32_t lastChunkFill_ = 0;           // bytes used in the last chunk
  int32_t chunkIndex_ = ChunkCount - 1;
  int32_t chunkOffset_ = 0;
  int32_t windowOffset_ = HistorySize;  // current position - windowStart_
  int64_t totalSize_ = 0;
  bool modified_ = false;
  TStream& target_;
};
