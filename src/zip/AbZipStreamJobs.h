// AbZipStreamJobs.h - TAbStreamJobs: members read out of a forward-only stream, decoded on worker
// threads while the reading thread goes on to the next ones.
//
// The reading thread plans each member as it would decode it (target, folders, overwrite
// question), reads it out whole (TAbZipStreamReader::TakeOut) and submits it; a worker decodes it
// from memory into its file, or into nothing for a test. Finished jobs are handed back to the
// reading thread in the order they were submitted, so that what it reports keeps the stream's
// order. Memory stays bounded: the jobs not yet handed back hold at most a fixed number of bytes,
// and the memory kept for reuse as much again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zip/AbZipStreamReader.h"

struct TAbStreamJob {
  TAbStreamMemberCopy Member;
  std::string Path;  // the prepared output file; empty: the member is tested, nothing written
  bool KeepIfCrcFails = false;  // the file stays when only its CRC-32 fails
  std::exception_ptr Failure;
  int32_t Slot = 0;  // the caller's own number for the job
};

class TAbStreamJobs {
public:
  // The most a member copy may take, and the most all unfinished jobs together may hold.
  static constexpr uint64_t kMaxMemberBytes = uint64_t{4} << 20;
  static constexpr uint64_t kMaxBytesPerWorker = uint64_t{8} << 20;
  static constexpr size_t kMaxJobsPerWorker = 64;

  explicit TAbStreamJobs(unsigned workers);
  // Drops the jobs no worker has started and waits for the others.
  ~TAbStreamJobs();
  TAbStreamJobs(const TAbStreamJobs&) = delete;
  TAbStreamJobs& operator=(const TAbStreamJobs&) = delete;

  // Whether a member of that many bytes can be submitted now without passing the bounds.
  bool HasRoomFor(uint64_t bytes) const;
  void Submit(TAbStreamJob job);
  // The memory of a job handed back, for the next member copy (empty when there is none).
  TAbCopyBuffer SpareBuffer();
  // Hands the finished jobs to ended, oldest first, up to the first one still unfinished.
  void TakeFinished(const std::function<void(TAbStreamJob&)>& ended);
  // Waits for every job and hands each to ended, oldest first.
  void TakeAll(const std::function<void(TAbStreamJob&)>& ended);
  // Drops the jobs no worker has started (they end unreported, their files never made).
  void DropWaiting();
  // Whether an unfinished job writes path itself, or a file where path or one of its folders is
  // to go (then path cannot be planned until that job is done).
  bool Touches(const std::string& path) const;

private:
  struct TSlot {
    TAbStreamJob Job;
    uint64_t Bytes = 0;
    bool Done = false;
  };
  void Work();

  unsigned workers_;
  // Owned by the reading thread: every job not yet handed back, oldest first.
  std::deque<std::unique_ptr<TSlot>> order_;
  uint64_t bytesHeld_ = 0;
  std::vector<TAbCopyBuffer> spares_;
  uint64_t spareBytes_ = 0;
  std::mutex mutex_;
  std::condition_variable jobWaiting_;
  std::condition_variable jobDone_;
  std::deque<TSlot*> waiting_;  // submitted, not yet started
  bool closing_ = false;
  std::vector<std::thread> threads_;
};
