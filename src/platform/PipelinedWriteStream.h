// PipelinedWriteStream.h - a write stream that hands its data to a thread of its own, so that the
// writing of a large file (the system calls, the copy into the page cache) runs on another core
// while the caller goes on producing the next block.
//
// Bytes are gathered in blocks; a full block goes to the writer thread while the caller fills the
// other one. A write the target refuses is raised from the caller's next Write, or from Finish;
// what the writer could not write is never reported as written. Seeks and reads first wait for
// everything written so far to reach the target.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Streams.h"

class TPipelinedWriteStream : public TStream {
public:
  static constexpr size_t kBlockSize = 1u << 20;

  explicit TPipelinedWriteStream(TStream& target);
  // Waits for the writer and drops what it has not written (the caller is failing anyway).
  ~TPipelinedWriteStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t newSize) override;

  // Writes out everything gathered and waits for it; raises the target's write failure.
  void Finish();

private:
  void HandOver();
  void WaitIdle(std::unique_lock<std::mutex>& lock);
  void RaiseFailure();
  void WriterLoop();

  TStream& target_;
  std::vector<uint8_t> filling_;  // the caller's block
  std::vector<uint8_t> writing_;  // the writer's block
  int64_t accepted_ = 0;          // bytes taken from the caller
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;  // writing_ holds a block for the writer
  bool closing_ = false;
  std::exception_ptr failure_;
  std::thread writer_;
};
