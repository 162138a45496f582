// AbZipParallel.cpp - the workers of parallel member extraction: one archive handle and one
// archive view each, jobs taken largest first, events passed on one at a time.
#include "zip/AbZipParallel.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "archive/AbExcept.h"
#include "platform/AbortProgress.h"
#include "platform/ExceptionKind.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipMemberBounds.h"

// A worker's own reading of the archive: a file handle and an archive object over it that shares
// nothing with the others but the (read-only) items of the loaded archive.
class TAbParallelExtractor::TWorker {
public:
  TWorker(TAbParallelExtractor& owner, TAbZipArchive& archive)
      : file_(OpenAgain(archive)), view_(file_.get(), archive.ArchiveName()) {
    view_.SetBaseDirectory(archive.BaseDirectory());
    view_.SetExtractOptions(archive.ExtractOptions());
    view_.SetPasswordRetries(archive.PasswordRetries());
    view_.SetRecordRules(archive.RecordRules());
    view_.OnArchiveItemProgress = [this, &owner](TObject*, TAbArchiveItem*, uint8_t percent, bool& abort) {
      const uint64_t reached = packed_ * std::min<uint8_t>(percent, 100) / 100;
      const uint64_t delta = reached > counted_ ? reached - counted_ : 0;
      counted_ += delta;
      owner.Progress(delta, abort);
    };
    view_.OnNeedPassword = [this, &owner](TObject*, std::string& answer) { owner.Password(*this, index_, answer); };
    view_.OnProcessItemFailure = [this](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass errorClass,
                                        int32_t errorCode) {
      reported_ = true;
      errorClass_ = errorClass;
      errorCode_ = errorCode;
    };
  }

  // Readies the worker for a member; the password is the latest one any worker obtained.
  void Begin(int32_t index, uint64_t packed, const std::string& password, uint32_t generation) {
    index_ = index;
    packed_ = packed;
    counted_ = 0;
    reported_ = false;
    view_.SetPassword(password);
    generation_ = generation;
  }
  // The packed bytes of the member not yet counted as progress.
  uint64_t Uncounted() const { return packed_ > counted_ ? packed_ - counted_ : 0; }

  TAbZipArchive& View() { return view_; }
  uint32_t generation_ = 0;
  bool reported_ = false;
  TAbErrorClass errorClass_ = ecOther;
  int32_t errorCode_ = 0;

private:
  // Headers are read through a block read ahead and the size is taken once, as for the archive
  // itself; member data in large reads goes to the file directly. An archive read through a range
  // source gives a reading of its own, which fetches ahead by itself.
  static std::unique_ptr<TStream> OpenAgain(TAbZipArchive& archive) {
    if (archive.ReopenHook) return archive.ReopenHook();
    return std::make_unique<TReadAheadStream>(std::make_unique<TFileStream>(archive.ArchiveName(), fmOpenRead | fmShareDenyNone));
  }

  std::unique_ptr<TStream> file_;
  TAbZipArchive view_;
  int32_t index_ = 0;
  uint64_t packed_ = 0;
  uint64_t counted_ = 0;
};

unsigned TAbParallelExtractor::WorkerCount(unsigned threads) {
  if (threads > 0) return threads;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

// Large members go first, largest first, so that no big one is left for the end while the other
// workers idle. Small ones follow in archive order: the workers then take neighbours, whose
// headers and data their read-ahead blocks already hold (in size order, every small member would
// cost a seek and a read of its own).
void TAbParallelExtractor::OrderJobs(std::vector<TAbParallelJob>& jobs) const {
  constexpr uint64_t kSmallMember = 256u << 10;
  const auto key = [this](const TAbParallelJob& job) {
    const TAbZipItem& item = archive_.ZipItem(job.Index);
    const uint64_t packed = item.PackedSize64();
    return packed >= kSmallMember ? std::pair<int, uint64_t>{0, ~packed} : std::pair<int, uint64_t>{1, item.RelativeOffset()};
  };
  std::stable_sort(jobs.begin(), jobs.end(), [&key](const TAbParallelJob& a, const TAbParallelJob& b) { return key(a) < key(b); });
}

void TAbParallelExtractor::Run(std::vector<TAbParallelJob> jobs, unsigned threads) {
  OrderJobs(jobs);
  jobs_ = std::move(jobs);
  next_ = 0;
  std::vector<int32_t> order;
  for (const TAbParallelJob& job : jobs_) order.push_back(job.Index);
  const TAbMembersAhead ahead(archive_, order);
  {
    std::lock_guard<std::mutex> lock(events_);
    total_ = done_;
    for (const TAbParallelJob& job : jobs_) total_ += archive_.ZipItem(job.Index).PackedSize64();
    if (passwordGeneration_ == 0) password_ = archive_.Password();
  }
  const unsigned workers = static_cast<unsigned>(std::min<size_t>(WorkerCount(threads), std::max<size_t>(jobs_.size(), 1)));
  if (workers <= 1) {
    Work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) pool.emplace_back([this] { Work(); });
    for (std::thread& thread : pool) thread.join();
  }
  if (next_ < jobs_.size() && !stop_ && openFailure_) StopWith(openFailure_);
  if (stopReason_) std::rethrow_exception(stopReason_);
}

void TAbParallelExtractor::RunOne(const TAbParallelJob& job) {
  if (stop_) return;
  {
    std::lock_guard<std::mutex> lock(events_);
    if (passwordGeneration_ == 0) password_ = archive_.Password();
  }
  TWorker worker(*this, archive_);
  Decode(worker, job);
}

void TAbParallelExtractor::RaiseIfStopped() {
  std::exception_ptr reason;
  {
    std::lock_guard<std::mutex> lock(events_);
    reason = stopReason_;
  }
  if (reason) std::rethrow_exception(reason);
}

void TAbParallelExtractor::Work() {
  std::unique_ptr<TWorker> worker;
  try {
    worker = std::make_unique<TWorker>(*this, archive_);
  } catch (...) {
    // Without its own handle this worker takes no jobs; when no worker has one, the jobs left
    // over stop the run (see Run).
    std::lock_guard<std::mutex> lock(events_);
    if (!openFailure_) openFailure_ = std::current_exception();
    return;
  }
  while (!stop_) {
    const size_t i = next_++;
    if (i >= jobs_.size()) break;
    Decode(*worker, jobs_[i]);
  }
}

void TAbParallelExtractor::Decode(TWorker& worker, const TAbParallelJob& job) {
  TAbZipItem& item = archive_.ZipItem(job.Index);
  TAbParallelOutcome outcome;
  outcome.Index = job.Index;
  try {
    {
      std::lock_guard<std::mutex> lock(events_);
      worker.Begin(job.Index, item.PackedSize64(), password_, passwordGeneration_);
      if (OnMemberStart) OnMemberStart(job.Index);
    }
    if (job.Path.empty()) TestMember(worker.View(), item);
    else WriteMemberFile(worker.View(), item, job.Path);
  } catch (...) {
    outcome.Exception = std::current_exception();
  }
  // The first cause wins: once the run stops (an abort, a full disk), what else goes wrong in the
  // members still in flight follows from the stop (a decoder cut short, the same full disk) and
  // is not theirs to report.
  bool stoppedByThis = false;
  if (outcome.Exception && !job.Path.empty() && HoldsException<EWriteError>(outcome.Exception))
    stoppedByThis = StopWith(outcome.Exception);
  // A failing source is no failure of the member: the run stops with it, and the member counts
  // as stopped (nothing of another version of the archive is used).
  if (outcome.Exception && HoldsException<ESourceError>(outcome.Exception)) StopWith(outcome.Exception);
  outcome.Reported = worker.reported_;
  outcome.ErrorClass = worker.errorClass_;
  outcome.ErrorCode = worker.errorCode_;
  outcome.Stopped = stop_ && outcome.Failed() && !stoppedByThis;
  try {
    std::lock_guard<std::mutex> lock(events_);
    done_ += worker.Uncounted();
    if (OnMemberEnd) OnMemberEnd(outcome);
  } catch (...) {
    StopWith(std::current_exception());
  }
}

void TAbParallelExtractor::Progress(uint64_t delta, bool& abort) {
  std::lock_guard<std::mutex> lock(events_);
  done_ += delta;
  abort = false;
  if (OnProgress && !stop_) OnProgress(done_, total_, abort);
  if (abort && !stopReason_) {
    stopReason_ = std::make_exception_ptr(EAbUserAbort());
    stop_ = true;
  }
  abort = stop_;
}

void TAbParallelExtractor::Password(TWorker& worker, int32_t index, std::string& answer) {
  std::lock_guard<std::mutex> lock(events_);
  if (worker.generation_ != passwordGeneration_ && !password_.empty()) {
    answer = password_;
    worker.generation_ = passwordGeneration_;
    return;
  }
  if (OnNeedPassword) OnNeedPassword(index, answer);
  if (answer.empty()) return;
  password_ = answer;
  worker.generation_ = ++passwordGeneration_;
}

bool TAbParallelExtractor::StopWith(std::exception_ptr reason) {
  std::lock_guard<std::mutex> lock(events_);
  const bool first = !stopReason_;
  if (first) stopReason_ = std::move(reason);
  stop_ = true;
  return first;
}
