// ApiParallel.cpp - extract_all on several workers. Everything whose order matters is planned on
// the calling thread, entry by entry as the one-thread extraction does it: folders, the link and
// path checks, the question about an existing file, symbolic links. Plain files become jobs that
// TAbParallelExtractor decodes on its workers, each through its own handle of the archive file.
#include <map>
#include <set>

#include "api/ApiArchiveImpl.h"
#include "archive/AbUtils.h"
#include "platform/FileSystem.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipParallel.h"

namespace abzip {

// The state of one parallel extract_all: the jobs planned so far and the counts for the summary.
class Archive::Impl::TParallelRun {
public:
  TParallelRun(Archive::Impl& impl, const ExtractAllOptions& options) : impl_(impl), options_(options), engine_(*impl.zip) {
    Connect();
  }

  // Plans one chosen entry; true when it became a job (counted when the job ends).
  bool Plan(const Entry& entry, TAbZipItem& item);
  // Decodes the planned jobs; rethrows what stopped the run (a cancel, a full disk, a failure
  // without on_failure).
  void Run(unsigned threads);
  ExtractSummary& Summary() { return summary_; }

private:
  void Connect();
  void RunPlannedFoldersOf(const std::string& destination);
  void RunJobNow(size_t job);
  void EndJob(const TAbParallelOutcome& outcome);
  void Fail(const TAbParallelOutcome& outcome);

  Archive::Impl& impl_;
  const ExtractAllOptions& options_;
  TAbParallelExtractor engine_;
  std::vector<TAbParallelJob> jobs_;
  std::map<std::string, size_t> planned_;  // output path -> its job
  std::map<int32_t, std::string> pathOf_;  // entry -> the output path of its job
  std::map<int32_t, int> attempts_;        // password questions per entry
  std::set<int32_t> givenUp_;              // entries whose password question got no answer
  const Entry* started_ = nullptr;
  std::size_t startedCount_ = 0;
  ExtractSummary summary_;
};

void Archive::Impl::TParallelRun::Connect() {
  engine_.OnMemberStart = [this](int32_t index) {
    started_ = &impl_.entries[static_cast<size_t>(index)];
    ++startedCount_;
  };
  engine_.OnProgress = [this](uint64_t done, uint64_t total, bool& abort) {
    if (!impl_.progressCallback || !started_) return;
    const auto percent = static_cast<unsigned>(total == 0 ? 100 : std::min<uint64_t>(done * 100 / total, 100));
    abort = !impl_.progressCallback({started_, percent, startedCount_, impl_.entryCount});
  };
  engine_.OnNeedPassword = [this](int32_t index, std::string& answer) {
    if (!impl_.askPassword) return;
    answer = impl_.askPassword(impl_.entries[static_cast<size_t>(index)], ++attempts_[index]);
    if (answer.empty()) givenUp_.insert(index);
  };
  engine_.OnMemberEnd = [this](const TAbParallelOutcome& outcome) { EndJob(outcome); };
}

bool Archive::Impl::TParallelRun::Plan(const Entry& entry, TAbZipItem& item) {
  TAbZipArchive& zip = *impl_.zip;
  if (entry.is_directory) {
    if (options_.restore_paths) impl_.ExtractFolderEntry(item);
    return false;
  }
  const std::string name = item.StoredName();
  const std::string destination = DestinationPath(zip.BaseDirectory(), name, zip.ExtractOptions());
  RunPlannedFoldersOf(destination);
  if (entry.is_symlink) {
    ExtractMemberToFile(zip, item, name);
    return false;
  }
  std::string path;
  if (!PrepareMemberTarget(zip, name, path)) return false;
  const auto earlier = planned_.find(path);
  if (earlier != planned_.end()) {
    // One after the other, the earlier entry of this name would be there by now: it is either
    // replaced (and counts as written, as it would have been) or kept.
    bool replace = false;
    std::string shown = path;
    if (zip.OnConfirmOverwrite) zip.OnConfirmOverwrite(shown, replace);
    if (!replace) return false;
    jobs_[earlier->second].Index = -1;
    planned_.erase(earlier);
    ++summary_.files;
  }
  planned_.emplace(path, jobs_.size());
  pathOf_[static_cast<int32_t>(entry.index)] = path;
  jobs_.push_back({static_cast<int32_t>(entry.index), path});
  return true;
}

// A planned file on the way to destination would exist as a file by now, one after the other:
// it is written first, so that this entry meets it as it would have.
void Archive::Impl::TParallelRun::RunPlannedFoldersOf(const std::string& destination) {
  if (planned_.empty()) return;
  const std::string& base = impl_.zip->BaseDirectory();
  for (size_t end = base.size() + 1; end < destination.size(); ++end) {
    if (destination[end] != PathDelim) continue;
    const auto found = planned_.find(destination.substr(0, end));
    if (found == planned_.end()) continue;
    const size_t job = found->second;
    planned_.erase(found);
    RunJobNow(job);
  }
}

void Archive::Impl::TParallelRun::RunJobNow(size_t job) {
  const TAbParallelJob now = jobs_[job];
  jobs_[job].Index = -1;
  engine_.RunOne(now);
}

void Archive::Impl::TParallelRun::Run(unsigned threads) {
  std::erase_if(jobs_, [](const TAbParallelJob& job) { return job.Index < 0; });
  planned_.clear();
  engine_.Run(std::move(jobs_), threads);
}

void Archive::Impl::TParallelRun::EndJob(const TAbParallelOutcome& outcome) {
  if (outcome.Stopped) return;  // the run's own reason is raised once all workers ended
  if (!outcome.Failed()) {
    ++summary_.files;
    return;
  }
  Fail(outcome);
}

// A failed entry: its error goes to on_failure, or ends the run (the engine stops the others and
// raises it from Run).
void Archive::Impl::TParallelRun::Fail(const TAbParallelOutcome& outcome) {
  const auto index = static_cast<size_t>(outcome.Index);
  const Entry& entry = impl_.entries[index];
  try {
    if (outcome.Exception) std::rethrow_exception(outcome.Exception);
    // A failure the engine reported without an exception (a CRC-32 mismatch) keeps the written
    // file; the one-thread extraction removes it, and so does this one.
    DeleteFile(pathOf_[outcome.Index]);
    throw EAbZipBadCRC();
  } catch (const Error& error) {
    if (!options_.on_failure) throw;
    options_.on_failure(error);
  } catch (const std::exception& e) {
    try {
      ThrowTranslated(e, {.Member = entry.name,
                          .PasswordGivenUp = givenUp_.contains(outcome.Index),
                          .PasswordKnown = !impl_.zip->Password().empty() || attempts_.contains(outcome.Index)});
    } catch (const Error& error) {
      if (!options_.on_failure || error.code() == ErrorCode::Cancelled) throw;
      options_.on_failure(error);
    }
  }
  ++summary_.failed;
}

bool Archive::Impl::CanRunParallel(unsigned threads) const {
  return !view && !zip->IsSpanned() && TAbParallelExtractor::WorkerCount(threads) > 1;
}

ExtractSummary Archive::Impl::ExtractAllParallel(const std::vector<const Entry*>& chosen,
                                                 const ExtractAllOptions& options, bool& kept) {
  TParallelRun run(*this, options);
  for (const Entry* entry : chosen) {
    ++entryNumber;
    kept = false;
    bool queued = false;
    try {
      RunMember(*entry, [&](TAbZipItem& item) { queued = run.Plan(*entry, item); });
    } catch (const Error& error) {
      if (!options.on_failure || error.code() == ErrorCode::Cancelled) throw;
      options.on_failure(error);
      ++run.Summary().failed;
      continue;
    }
    if (queued) continue;
    if (kept) ++run.Summary().skipped;
    else if (entry->is_directory) run.Summary().folders += options.restore_paths ? 1 : 0;
    else ++run.Summary().files;
  }
  try {
    run.Run(options.threads);
  } catch (const Error&) {
    zip->SetStatus(stIdle);
    throw;
  } catch (const std::exception& e) {
    zip->SetStatus(stIdle);
    ThrowTranslated(e, {});
  }
  return run.Summary();
}

}  // namespace abzip
