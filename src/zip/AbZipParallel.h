// AbZipParallel.h - decoding the members of one ZIP archive on several threads at once.
//
// The members of a ZIP archive are independent: the central directory gives each one's offset
// and sizes. The caller resolves every target first (folders, links, existing files: see
// PrepareMemberTarget) and hands over a list of jobs; each worker opens the archive file again
// for its own reading, takes the next job (the large ones largest first, then the small ones in
// archive order), and creates, writes, dates and closes the member's file itself (or only decodes
// it, for a test). A failing member fails alone; an abort
// or a write failure of the output (a full disk) stops every worker at its next progress report,
// and whatever member a worker was writing is removed. Events come from the workers one at a
// time (never two at once), so a caller's handlers need no locks of their own.
//
// Spanned sets are not handled here: their members may start on any volume, and the volumes are
// asked for one after another; they stay with the single-threaded extraction.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "archive/AbArcTyp.h"

class TAbZipArchive;

struct TAbParallelJob {
  int32_t Index = 0;  // of the item in the archive
  std::string Path;   // the prepared output file; empty: the member is tested, nothing written
};

// How one member ended. A failure is either an exception or a failure the decoding reported
// without one (a CRC-32 mismatch: the written file is kept, as single-threaded extraction does).
struct TAbParallelOutcome {
  int32_t Index = 0;
  std::exception_ptr Exception;
  bool Reported = false;
  TAbErrorClass ErrorClass = ecOther;
  int32_t ErrorCode = 0;
  // Interrupted because the run stopped (an abort, or another member's write failure), not a
  // failure of its own.
  bool Stopped = false;
  bool Failed() const { return Exception || Reported; }
};

class TAbParallelExtractor {
public:
  // archive: loaded, not spanned; its password, retries, base folder and extract options are the
  // workers' starting point.
  explicit TAbParallelExtractor(TAbZipArchive& archive) : archive_(archive) {}

  // A worker takes up a member.
  std::function<void(int32_t index)> OnMemberStart;
  // A member ended, well or not.
  std::function<void(const TAbParallelOutcome& outcome)> OnMemberEnd;
  // A member needs a (new) password; an empty answer gives up that member. A password one worker
  // obtained is handed to the others before they ask.
  std::function<void(int32_t index, std::string& password)> OnNeedPassword;
  // Packed bytes done of all jobs; abort stops every worker.
  std::function<void(uint64_t done, uint64_t total, bool& abort)> OnProgress;

  // Runs the jobs on up to threads workers (at least one) and returns when all have ended.
  // Raises EAbUserAbort after an abort, or the output's write failure that stopped the run, once
  // every worker has finished.
  void Run(std::vector<TAbParallelJob> jobs, unsigned threads);
  // Runs one job on the calling thread, as a worker would (events included).
  void RunOne(const TAbParallelJob& job);
  // Raises what stopped the run (an abort, a write failure, an event's exception), if it stopped.
  void RaiseIfStopped();

  // The number of workers for a request of threads (0: one per core).
  static unsigned WorkerCount(unsigned threads);

private:
  class TWorker;
  void OrderJobs(std::vector<TAbParallelJob>& jobs) const;
  void Work();
  void Decode(TWorker& worker, const TAbParallelJob& job);
  void Progress(uint64_t delta, bool& abort);
  void Password(TWorker& worker, int32_t index, std::string& answer);
  // Stops the run for reason; true when it is the first reason given.
  bool StopWith(std::exception_ptr reason);

  TAbZipArchive& archive_;
  std::vector<TAbParallelJob> jobs_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex events_;  // held while an event runs, and for the shared state below
  std::exception_ptr stopReason_;
  std::exception_ptr openFailure_;
  std::string password_;
  uint32_t passwordGeneration_ = 0;
  uint64_t done_ = 0;
  uint64_t total_ = 0;
};
