// AbZipStreamJobs.cpp - the workers of TAbStreamJobs and the order in which jobs come back.
#include "zip/AbZipStreamJobs.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "zip/AbBitBkt.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"

// Each job lives in a slot that order_ owns from Submit until it is handed back or dropped, while
// waiting_ only points at the slots no worker has taken. The mutex guards waiting_, closing_ and
// the Done flags. The byte counts and spare buffers have no lock, so everything except Work
// belongs to one thread.
TAbStreamJobs::TAbStreamJobs(unsigned workers) : workers_(std::max(workers, 1u)) {
  for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { Work(); });
}

TAbStreamJobs::~TAbStreamJobs() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    // A woken worker that finds the queue empty returns; with jobs left in it, the workers would
    // decode them all before the joins could finish.
    waiting_.clear();
  }
  jobWaiting_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool TAbStreamJobs::HasRoomFor(uint64_t bytes) const {
  // With 2 workers the bounds are 128 jobs and 16 MiB: while 14 MiB are held, 2 MiB more still
  // fit, one byte beyond that does not.
  return order_.size() < kMaxJobsPerWorker * workers_ && bytesHeld_ + bytes <= kMaxBytesPerWorker * workers_;
}

void TAbStreamJobs::Submit(TAbStreamJob job) {
  auto slot = std::make_unique<TSlot>();
  slot->Bytes = job.Member.Bytes.Capacity;  // all of it stays taken until the job is handed back
  slot->Job = std::move(job);
  bytesHeld_ += slot->Bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer stays good when the unique_ptr moves into order_ below, as the slot itself does
    // not move.
    waiting_.push_back(slot.get());
  }
  order_.push_back(std::move(slot));
  jobWaiting_.notify_one();
}

void TAbStreamJobs::Work() {
  // Each worker decodes through an archive of its own, which holds no items.
  TMemoryStream nothing;
  TAbZipArchive context(&nothing, "-");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    jobWaiting_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    TSlot* slot = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    TAbStreamJob& job = slot->Job;
    try {
      if (job.Path.empty()) {
        TAbBitBucketStream sink;
        TAbZipStreamReader::DecodeCopy(context, job.Member, sink);
      } else {
        WriteDecodedFile(job.Path, *job.Member.Item, job.Member.Item->UnpackedSize64(),
                         [&](TStream& output) { TAbZipStreamReader::DecodeCopy(context, job.Member, output); },
                         job.KeepIfCrcFails);
      }
    } catch (...) {
      // An exception leaving the thread function would end the process, so it travels with the
      // job.
      job.Failure = std::current_exception();
    }
    lock.lock();
    slot->Done = true;
    jobDone_.notify_all();
  }
}

void TAbStreamJobs::TakeFinished(const std::function<void(TAbStreamJob&)>& ended) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // If the second job is done and the first is not, neither is handed back yet.
      if (order_.empty() || !order_.front()->Done) return;
    }
    std::unique_ptr<TSlot> slot = std::move(order_.front());
    order_.pop_front();
    bytesHeld_ -= slot->Bytes;
    // Kept for the next copies (freshly allocated memory would be faulted in again), as much as
    // may be held at once.
    if (spares_.size() < kMaxJobsPerWorker * workers_ &&
        spareBytes_ + slot->Bytes <= kMaxBytesPerWorker * workers_) {
      spareBytes_ += slot->Bytes;
      spares_.push_back(std::move(slot->Job.Member.Bytes));
    }
    // The copy's buffer may have moved to the spares by now, so ended must not read the member's
    // bytes.
    ended(slot->Job);
  }
}

TAbCopyBuffer TAbStreamJobs::SpareBuffer() {
  if (spares_.empty()) return {};
  TAbCopyBuffer buffer = std::move(spares_.back());
  spares_.pop_back();
  spareBytes_ -= buffer.Capacity;
  return buffer;
}

void TAbStreamJobs::TakeAll(const std::function<void(TAbStreamJob&)>& ended) {
  while (!order_.empty()) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      TSlot* oldest = order_.front().get();
      // TakeFinished locks the same mutex, so this lock has to end with its block first.
      jobDone_.wait(lock, [oldest] { return oldest->Done; });
    }
    TakeFinished(ended);
  }
}

void TAbStreamJobs::DropWaiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (TSlot* slot : waiting_) {
    const auto it = std::find_if(order_.begin(), order_.end(), [slot](const auto& s) { return s.get() == slot; });
    // The count is lowered first because erasing destroys the slot.
    bytesHeld_ -= slot->Bytes;
    order_.erase(it);
  }
  waiting_.clear();
}

bool TAbStreamJobs::Touches(const std::string& path) const {
  for (const auto& slot : order_) {
    const std::string& written = slot->Job.Path;
    if (written.empty() || path.size() < written.size() || path.compare(0, written.size(), written) != 0) continue;
    // With '/' as delimiter, a job writing out/a touches out/a and out/a/b, but not out/ab.
    if (path.size() == written.size() || path[written.size()] == PathDelim) return true;
  }
  return false;
}
