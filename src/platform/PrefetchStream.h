// PrefetchStream.h - a read stream that drains its source (a pipe, a download) on a thread of its
// own into a bounded ring, so that reading the next bytes runs on another core while the caller
// decodes what it already has, and a writer on the far side of the pipe is not held up by it.
//
// Bytes come out in the source's order. A read failure of the source is raised from the caller's
// Read once every byte read before it has been handed out. Memory stays at the ring's size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Streams.h"

class TPrefetchStream : public TStream {
public:
  static constexpr size_t kRingSize = size_t{4} << 20;
  // The most the reader asks of the source at once: small enough to hand bytes on soon.
  static constexpr size_t kReadStep = size_t{256} << 10;

  // source is only read, front to back, by the reader thread; not owned.
  explicit TPrefetchStream(TStream& source);
  // Stops the reader; a read of the source already under way is waited for.
  ~TPrefetchStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  // Only the position can be asked (offset 0 from the current one); nothing else seeks: -1.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

private:
  void ReaderLoop();
  bool HasRoomForAStep() const { return filled_ - taken_ + kReadStep <= kRingSize; }

  TStream& source_;
  std::unique_ptr<uint8_t[]> ring_;
  // Both count bytes since the start; the ring holds [taken_, filled_).
  uint64_t taken_ = 0;
  uint64_t filled_ = 0;
  std::mutex mutex_;
  std::condition_variable dataArrived_;
  std::condition_variable spaceFreed_;
  bool sourceEnded_ = false;
  bool closing_ = false;
  std::exception_ptr failure_;
  std::thread reader_;
};
