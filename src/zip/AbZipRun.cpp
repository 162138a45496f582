// AbZipRun.cpp - the extraction and test runs: over an archive file, planning in catalogue order
// on the calling thread and decoding there or on the workers of TAbParallelExtractor; over a
// stream, member by member as they arrive, with TAbStreamJobs' workers; reports handed on in order.
#include "zip/AbZipRun.h"

#include <algorithm>
#include <ctime>

#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "methods/AbMethods.h"
#include "platform/AbortProgress.h"
#include "platform/ExceptionKind.h"
#include "platform/Exceptions.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"
#include "platform/FileTree.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "zip/AbBitBkt.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipMemberBounds.h"
#include "zip/AbZipStreamJobs.h"
#include "zip/AbZipTimes.h"

namespace {

bool IsFolderEntry(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

enum class TFailureKind { Member, Abort, OutputWrite, Source };

// An abort asked for through the progress event ends the run (an abort of a member alone, such as
// a password question left unanswered, does not); the output refusing data (a full disk) too,
// since every other member would meet it, and the archive's source failing (a server refusing, the
// archive changed while read); anything else is the member's own failure.
TFailureKind KindOf(const std::exception_ptr& failure, bool aborted, bool writing) {
  try {
    std::rethrow_exception(failure);
  } catch (const EAbUserAbort&) {
    return aborted ? TFailureKind::Abort : TFailureKind::Member;
  } catch (const EAbAbortProgress&) {
    return aborted ? TFailureKind::Abort : TFailureKind::Member;
  } catch (const EWriteError&) {
    return writing ? TFailureKind::OutputWrite : TFailureKind::Member;
  } catch (const ESourceError&) {
    return TFailureKind::Source;
  } catch (...) {
    return TFailureKind::Member;
  }
}

// The member's modification time in seconds since 1970 UTC, and whether it is exact (from a time
// extra) rather than the DOS date and time read as local time.
struct TMemberTime {
  int64_t Seconds = 0;
  bool Exact = false;
};

TMemberTime MemberTime(TAbZipItem& item) {
  if (const auto exact = AbExtraModificationTime(item.ExtraBytes())) return {exact->Seconds, true};
  const uint32_t dos = item.LastModFileDateTime();
  std::tm local{};
  local.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  local.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  local.tm_sec = static_cast<int>((dos & 0x1F) * 2);
  local.tm_isdst = -1;
  return {static_cast<int64_t>(std::mktime(&local)), false};
}

// Installs the run's handlers on the archive and gives the old ones back, however the run ends.
class TArchiveEventsScope {
public:
  explicit TArchiveEventsScope(TAbZipArchive& archive)
      : archive_(archive),
        progress_(archive.OnArchiveItemProgress),
        password_(archive.OnNeedPassword),
        overwrite_(archive.OnConfirmOverwrite),
        failure_(archive.OnProcessItemFailure) {}
  ~TArchiveEventsScope() {
    archive_.OnArchiveItemProgress = progress_;
    archive_.OnNeedPassword = password_;
    archive_.OnConfirmOverwrite = overwrite_;
    archive_.OnProcessItemFailure = failure_;
  }
  TArchiveEventsScope(const TArchiveEventsScope&) = delete;
  TArchiveEventsScope& operator=(const TArchiveEventsScope&) = delete;

private:
  TAbZipArchive& archive_;
  TAbArchiveItemProgressEvent progress_;
  TAbNeedPasswordEvent password_;
  TAbConfirmOverwriteEvent overwrite_;
  TAbArchiveItemFailureEvent failure_;
};

}  // namespace

TAbTargetState TAbOverwriteStep::OnDisk(const std::string& path) {
  const TPathInfo info = GetPathInfo(path);
  return {info.Kind != TPathKind::Missing, info.Kind == TPathKind::SymbolicLink, info.ModifiedUnix};
}

TAbTargetState TAbOverwriteStep::WrittenBy(TAbZipItem& earlier) { return {true, false, MemberTime(earlier).Seconds}; }

TAbMemberResult TAbOverwriteStep::Decide(int32_t index, TAbZipItem& item, const std::string& path,
                                          const TAbTargetState& there) {
  if (!there.Exists) return options_.Refresh == TAbRefresh::Freshen ? TAbMemberResult::PassedOver : TAbMemberResult::Done;
  if (options_.Refresh != TAbRefresh::All && !there.Link) {
    // As unzip: a DOS time has 2-second steps, so the file's time is rounded up to one first.
    const TMemberTime member = MemberTime(item);
    const int64_t file = member.Exact ? there.Modified : there.Modified + (there.Modified & 1);
    if (member.Seconds <= file) return TAbMemberResult::PassedOver;
  }
  switch (options_.Overwrite) {
    case TAbOverwrite::Never: return TAbMemberResult::Kept;
    case TAbOverwrite::Always: return TAbMemberResult::Done;
    case TAbOverwrite::Ask: break;
  }
  if (answeredForAll_ != 0) return answeredForAll_ > 0 ? TAbMemberResult::Done : TAbMemberResult::Kept;
  if (!options_.AskOverwrite) return TAbMemberResult::Kept;
  switch (options_.AskOverwrite(index, item, path)) {
    case TAbOverwriteAnswer::Yes: return TAbMemberResult::Done;
    case TAbOverwriteAnswer::No: return TAbMemberResult::Kept;
    case TAbOverwriteAnswer::All: answeredForAll_ = 1; return TAbMemberResult::Done;
    case TAbOverwriteAnswer::None: answeredForAll_ = -1; return TAbMemberResult::Kept;
  }
  return TAbMemberResult::Kept;
}

TAbZipRun::TAbZipRun(TAbZipArchive& archive, TAbRunOptions options)
    : archive_(archive), options_(std::move(options)), overwrite_(options_) {}

TAbZipRun::~TAbZipRun() = default;

bool TAbZipRun::Parallel() const {
  return TAbParallelExtractor::WorkerCount(options_.Threads) > 1 && !archive_.IsSpanned();
}

void TAbZipRun::Run() {
  const int32_t count = archive_.ItemCount();
  selected_.assign(static_cast<size_t>(count), false);
  for (int32_t i = 0; i < count; ++i) {
    archive_.Items(i)->StoredName();  // names are read here, never by two workers at once
    selected_[static_cast<size_t>(i)] = !options_.Chosen || options_.Chosen(i, archive_.ZipItem(i));
    Meet(selected_[static_cast<size_t>(i)]);
  }
  TArchiveEventsScope scope(archive_);
  ConnectArchive();
  if (options_.Extract) AnnounceTargets();
  if (Parallel()) {
    engine_ = std::make_unique<TAbParallelExtractor>(archive_);
    engine_->OnMemberStart = [this](int32_t index) {
      if (OnMemberStart) OnMemberStart(index, archive_.ZipItem(index));
    };
    engine_->OnMemberEnd = [this](const TAbParallelOutcome& outcome) { EndJob(outcome); };
    engine_->OnNeedPassword = [this](int32_t index, std::string& answer) {
      if (OnNeedPassword) OnNeedPassword(index, archive_.ZipItem(index), answer);
    };
    engine_->OnProgress = [this](uint64_t done, uint64_t total, bool& abort) {
      if (OnProgress) OnProgress(-1, static_cast<unsigned>(total == 0 ? 100 : std::min<uint64_t>(done * 100 / total, 100)), abort);
    };
  }
  // One member after another: the archive's stream may fetch the coming ones ahead.
  std::vector<int32_t> coming;
  for (int32_t i = 0; i < count && !engine_; ++i)
    if (selected_[static_cast<size_t>(i)]) coming.push_back(i);
  const TAbMembersAhead ahead(archive_, coming);
  try {
    for (int32_t i = 0; i < count; ++i)
      if (selected_[static_cast<size_t>(i)]) PlanMember(i);
    if (engine_) {
      std::erase_if(jobs_, [](const TAbParallelJob& job) { return job.Index < 0; });
      planned_.clear();
      engine_->Run(std::move(jobs_), options_.Threads);
    }
  } catch (...) {
    DeliverAfterStop();
    throw;
  }
  Deliver();
}

void TAbZipRun::ConnectArchive() {
  archive_.OnArchiveItemProgress = [this](TObject*, TAbArchiveItem*, uint8_t percent, bool& abort) {
    if (OnProgress) OnProgress(current_, percent, abort);
    aborted_ = aborted_ || abort;
  };
  archive_.OnNeedPassword = [this](TObject*, std::string& answer) {
    if (OnNeedPassword && current_ >= 0) OnNeedPassword(current_, archive_.ZipItem(current_), answer);
  };
  // The overwrite step decides once PrepareMemberTarget has made the folders on the way.
  archive_.OnConfirmOverwrite = [this](std::string&, bool& confirm) {
    confirm = true;
    targetExists_ = true;
  };
  // A CRC-32 mismatch throws, and the written file goes, unless the file is to stay.
  archive_.OnProcessItemFailure = nullptr;
  if (options_.Extract && options_.KeepDamagedFiles)
    archive_.OnProcessItemFailure = [this](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass, int32_t) {
      crcMismatch_ = true;
    };
}

// Tells the link guard every file target, so that it knows which ones two members share.
void TAbZipRun::AnnounceTargets() {
  TAbLinkGuard& guard = archive_.LinkGuard();
  for (int32_t i = 0; i < archive_.ItemCount(); ++i) {
    const std::string& name = archive_.Items(i)->StoredName();
    if (selected_[static_cast<size_t>(i)] && !IsFolderEntry(name))
      guard.ExpectTarget(DestinationPath(archive_.BaseDirectory(), name, archive_.ExtractOptions()));
  }
  guard.EndOfTargets();
}

void TAbZipRun::AskToGoOn(int32_t index) {
  bool abort = false;
  if (OnProgress) OnProgress(index, 0, abort);
  if (!abort) return;
  aborted_ = true;
  throw EAbUserAbort();
}

void TAbZipRun::PlanMember(int32_t index) {
  AskToGoOn(index);
  TAbZipItem& item = archive_.ZipItem(index);
  const std::string name = item.StoredName();
  current_ = index;
  if (OnMemberStart) OnMemberStart(index, item);
  std::exception_ptr failure;
  try {
    if (!options_.Extract) {
      if (engine_ && !(options_.PasswordsInOrder && item.GetEncrypted())) jobs_.push_back({index, {}});
      else DecodeNow(index, {});
    } else if (IsFolderEntry(name)) {
      TAbMemberResult result = TAbMemberResult::Done;
      if (options_.RestorePaths) {
        const std::string folder = DestinationPath(archive_.BaseDirectory(), name, archive_.ExtractOptions());
        // A file planned at the folder's place, or on its way, comes first, as one after another.
        if (engine_) RunPlannedOnTheWay(folder, true);
        if (overwrite_.PassesOverMissing() && !EntryExists(folder)) result = TAbMemberResult::PassedOver;
        else PrepareFolderEntry(archive_, name);
      }
      Report(ReportOf(index, result));
    } else {
      PlanFile(index, item, name);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  current_ = -1;
  if (!failure) return;
  // The report of a member done on this thread came back with the caller's exception: it stops
  // the run as it is, as it does from the workers.
  if (EventFailed()) std::rethrow_exception(failure);
  const TFailureKind kind = KindOf(failure, aborted_, options_.Extract);
  // A failing source (a server, the connection) stops the run as an abort does: the member did
  // not fail, the reading of the archive did.
  if (kind != TFailureKind::Abort && kind != TFailureKind::Source) {
    TAbMemberReport report = ReportOf(index, TAbMemberResult::Failed);
    report.Failure = failure;
    Report(std::move(report));
  }
  if (kind != TFailureKind::Member) std::rethrow_exception(failure);
}

void TAbZipRun::PlanFile(int32_t index, TAbZipItem& item, const std::string& name) {
  const bool link = HasSymbolicLinks && AbIsSymbolicLinkMember(item);
  const std::string destination = DestinationPath(archive_.BaseDirectory(), name, archive_.ExtractOptions());
  if (engine_) RunPlannedOnTheWay(destination, link);
  // An earlier member of this name still waiting for a worker would be there by now, one member
  // after another: this one is decided against it.
  const auto earlier = planned_.find(destination);
  const bool earlierPlanned = earlier != planned_.end();
  std::string path;
  TAbMemberResult result = TAbMemberResult::PassedOver;
  if (earlierPlanned || !overwrite_.PassesOverMissing() || EntryExists(destination)) {
    targetExists_ = false;
    PrepareMemberTarget(archive_, name, path);
    const TAbTargetState there = earlierPlanned ? TAbOverwriteStep::WrittenBy(archive_.ZipItem(jobs_[earlier->second].Index))
                                 : targetExists_ ? TAbOverwriteStep::OnDisk(path)
                                                 : TAbTargetState{};
    result = overwrite_.Decide(index, item, path, there);
  }
  if (result != TAbMemberResult::Done) {
    TAbMemberReport report = ReportOf(index, result);
    report.Path = path;
    Report(std::move(report));
    return;
  }
  if (link) {
    AbExtractLinkMember(archive_, item, path);
    Report(ReportOf(index, TAbMemberResult::Done));
    return;
  }
  if (engine_) {
    if (earlierPlanned) {
      // This one replaces the earlier one, which counts as written, as it would have been.
      const int32_t replaced = jobs_[earlier->second].Index;
      jobs_[earlier->second].Index = -1;
      planned_.erase(earlier);
      Report(ReportOf(replaced, TAbMemberResult::Done));
    }
    if (!(options_.PasswordsInOrder && item.GetEncrypted())) {
      planned_.emplace(path, jobs_.size());
      pathOf_[index] = path;
      jobs_.push_back({index, path});
      return;
    }
  }
  DecodeNow(index, path);
}

// Decodes one member on the calling thread; with workers, as a worker would, so that its events
// and its report take their usual road.
void TAbZipRun::DecodeNow(int32_t index, const std::string& path) {
  if (engine_) {
    pathOf_[index] = path;
    engine_->RunOne({index, path});
    engine_->RaiseIfStopped();
    return;
  }
  TAbZipItem& item = archive_.ZipItem(index);
  crcMismatch_ = false;
  if (path.empty()) TestMember(archive_, item);
  else WriteMemberFile(archive_, item, path);
  if (!crcMismatch_) {
    Report(ReportOf(index, TAbMemberResult::Done));
    return;
  }
  TAbMemberReport report = ReportOf(index, TAbMemberResult::Failed);
  report.Failure = std::make_exception_ptr(EAbZipBadCRC());
  report.FileKept = true;
  Report(std::move(report));
}

// Runs at once the jobs planned for the folders of destination (and for destination itself when
// itself is set): one member after another would have written those files before this member
// looks at its target, so it must find them there.
void TAbZipRun::RunPlannedOnTheWay(const std::string& destination, bool itself) {
  if (planned_.empty()) return;
  const size_t base = archive_.BaseDirectory().size();
  for (size_t end = base + 1; end <= destination.size(); ++end) {
    if (end < destination.size() && destination[end] != PathDelim) continue;
    if (end == destination.size() && !itself) break;
    const auto found = planned_.find(destination.substr(0, end));
    if (found == planned_.end()) continue;
    const size_t job = found->second;
    planned_.erase(found);
    RunJobNow(job);
  }
}

void TAbZipRun::RunJobNow(size_t job) {
  const TAbParallelJob now = jobs_[job];
  jobs_[job].Index = -1;
  engine_->RunOne(now);
  engine_->RaiseIfStopped();
}

void TAbZipRun::EndJob(const TAbParallelOutcome& outcome) {
  TAbMemberReport report = ReportOf(outcome.Index, TAbMemberResult::Done);
  if (outcome.Stopped) {
    report.Result = TAbMemberResult::Stopped;
  } else if (outcome.Exception) {
    report.Result = TAbMemberResult::Failed;
    report.Failure = outcome.Exception;
  } else if (outcome.Reported) {
    // The decoding found a CRC-32 mismatch after writing the data.
    report.Result = TAbMemberResult::Failed;
    report.Failure = std::make_exception_ptr(EAbZipBadCRC());
    const auto path = pathOf_.find(outcome.Index);
    if (path != pathOf_.end() && !path->second.empty()) {
      report.FileKept = options_.KeepDamagedFiles;
      if (!report.FileKept) DeleteFile(path->second);
    }
  }
  Report(std::move(report));
}

TAbMemberReport TAbZipRun::ReportOf(int32_t index, TAbMemberResult result) {
  TAbMemberReport report;
  report.Index = index;
  report.Result = result;
  TAbZipItem& item = archive_.ZipItem(index);
  report.Item = std::shared_ptr<TAbZipItem>(std::shared_ptr<void>(), &item);  // the archive owns it
  report.Name = item.StoredName();
  return report;
}

void TAbRunReports::Report(TAbMemberReport report) {
  const int32_t index = report.Index;
  waiting_.insert_or_assign(index, std::move(report));
  Deliver();
}

// Hands on the reports whose turn has come: every chosen member before them has reported.
void TAbRunReports::Deliver() {
  const auto count = static_cast<int32_t>(chosen_.size());
  while (nextToDeliver_ < count) {
    if (chosen_[static_cast<size_t>(nextToDeliver_)]) {
      const auto found = waiting_.find(nextToDeliver_);
      if (found == waiting_.end()) return;
      ++nextToDeliver_;
      HandOn(found);
    } else {
      ++nextToDeliver_;
    }
  }
}

void TAbRunReports::DeliverAfterStop() {
  if (eventFailed_) return;
  std::vector<int32_t> left;
  left.reserve(waiting_.size());
  for (const auto& [index, report] : waiting_) left.push_back(index);
  std::sort(left.begin(), left.end());
  for (int32_t index : left) HandOn(waiting_.find(index));
}

void TAbRunReports::HandOn(std::unordered_map<int32_t, TAbMemberReport>::iterator found) {
  const TAbMemberReport report = std::move(found->second);
  waiting_.erase(found);
  if (!OnMemberEnd) return;
  try {
    OnMemberEnd(report);
  } catch (...) {
    eventFailed_ = true;
    throw;
  }
}

TAbZipStreamRun::TAbZipStreamRun(TStream& input, const TAbZipNameOptions& names, TAbRunOptions options)
    : reader_(input, names), options_(std::move(options)), overwrite_(options_) {
  // One core is the reading thread's. Members going to the caller's streams stay on it.
  const unsigned workers = TAbParallelExtractor::WorkerCount(options_.Threads);
  if (workers > 1 && !options_.Output) jobs_ = std::make_unique<TAbStreamJobs>(workers - 1);
  TAbZipArchive& context = reader_.Context();
  context.OnNeedPassword = [this](TObject*, std::string& answer) {
    if (OnNeedPassword) OnNeedPassword(met_ - 1, reader_.Item(), answer);
  };
  context.OnConfirmOverwrite = [this](std::string&, bool& confirm) {
    confirm = true;
    targetExists_ = true;
  };
  context.OnArchiveItemProgress = [this](TObject*, TAbArchiveItem*, uint8_t percent, bool& abort) {
    if (OnProgress) OnProgress(met_ - 1, percent, abort);
    aborted_ = aborted_ || abort;
  };
}

TAbZipStreamRun::~TAbZipStreamRun() = default;

void TAbZipStreamRun::Run() {
  try {
    for (;;) {
      bool more = false;
      try {
        more = reader_.Next();
      } catch (const EAbZipStreamError&) {
        throw;
      } catch (...) {
        // The data of a member passed over (not chosen) did not decode. Failing again without
        // moving on, the stream itself cannot be read any further (its source failed).
        if (reader_.Member().Offset == failedAt_) throw;
        failedAt_ = reader_.Member().Offset;
        ReportPassedOver(std::current_exception());
        continue;
      }
      if (!more) break;
      ++met_;
      bool abort = false;
      if (OnProgress) OnProgress(met_ - 1, 0, abort);
      if (abort) {
        aborted_ = true;
        throw EAbUserAbort();
      }
      TakeMember();
    }
    WaitForJobs();
  } catch (...) {
    if (jobs_ && aborted_) jobs_->DropWaiting();
    WaitForJobs();
    DeliverAfterStop();
    throw;
  }
  disagreements_ = reader_.Finish();
  Deliver();
}

TAbMemberReport TAbZipStreamRun::ReportOfMember(int32_t slot) {
  TAbMemberReport report;
  report.Index = slot;
  report.Item = reader_.SharedItem();
  report.Name = reader_.Name();
  return report;
}

void TAbZipStreamRun::ReportPassedOver(const std::exception_ptr& failure) {
  TAbMemberReport report = ReportOfMember(Meet(true));
  report.Result = TAbMemberResult::Failed;
  report.Failure = failure;
  Report(std::move(report));
}

void TAbZipStreamRun::TakeMember() {
  const bool chosen = !options_.Chosen || options_.Chosen(met_ - 1, reader_.Item());
  const int32_t slot = Meet(chosen);
  if (!chosen) return;  // passed over by the next call of Next
  if (OnMemberStart) OnMemberStart(met_ - 1, reader_.Item());
  TAbMemberReport report = ReportOfMember(slot);
  std::exception_ptr failure;
  bool handedOut = false;
  writingFile_ = false;
  try {
    if (options_.Extract) {
      handedOut = ExtractMember(report);
    } else if (CanHandOut()) {
      HandOut({}, slot);
      handedOut = true;
    } else {
      TAbBitBucketStream sink;
      reader_.Decode(sink);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    failedAt_ = reader_.Member().Offset;
    const TFailureKind kind = KindOf(failure, aborted_, options_.Extract);
    if (kind != TFailureKind::Abort) {
      report.Result = TAbMemberResult::Failed;
      report.Failure = failure;
      report.FileKept = writingFile_ && options_.KeepDamagedFiles && HoldsException<EAbZipBadCRC>(failure);
      Report(std::move(report));
    }
    if (kind != TFailureKind::Member) std::rethrow_exception(failure);
  } else if (!handedOut) {
    Report(std::move(report));
  }
  TakeFinishedJobs();
}

// True when the member went to a worker (it reports when the worker is done).
bool TAbZipStreamRun::ExtractMember(TAbMemberReport& report) {
  TAbZipArchive& context = reader_.Context();
  const std::string& name = reader_.Name();
  // A target (or a folder on its way) that a worker is still writing waits for it.
  if (jobs_ && jobs_->Touches(DestinationPath(context.BaseDirectory(), name, context.ExtractOptions()))) WaitForJobs();
  if (IsFolderEntry(name)) {
    if (!options_.RestorePaths || options_.Output) return false;
    if (overwrite_.PassesOverMissing() && !EntryExists(DestinationPath(context.BaseDirectory(), name, context.ExtractOptions())))
      report.Result = TAbMemberResult::PassedOver;
    else
      PrepareFolderEntry(context, name);
    return false;
  }
  if (options_.Output) {
    const std::unique_ptr<TStream> output = options_.Output(met_ - 1, reader_.Item());
    TAbBitBucketStream nothing;
    reader_.Decode(output ? *output : nothing);
    return false;
  }
  std::string path;
  if (!PlanTarget(report, name, path)) return false;
  if (CanHandOut()) {
    HandOut(path, report.Index);
    return true;
  }
  writingFile_ = true;
  reader_.DecodeToFile(path, options_.KeepDamagedFiles);
  return false;
}

// The overwrite step for the member met last: false, with the report saying why, when it stays out.
bool TAbZipStreamRun::PlanTarget(TAbMemberReport& report, const std::string& name, std::string& path) {
  TAbZipArchive& context = reader_.Context();
  if (overwrite_.PassesOverMissing() &&
      !EntryExists(DestinationPath(context.BaseDirectory(), name, context.ExtractOptions()))) {
    report.Result = TAbMemberResult::PassedOver;
    return false;
  }
  targetExists_ = false;
  PrepareMemberTarget(context, name, path);
  const TAbTargetState there = targetExists_ ? TAbOverwriteStep::OnDisk(path) : TAbTargetState{};
  report.Result = overwrite_.Decide(met_ - 1, reader_.Item(), path, there);
  report.Path = path;
  return report.Result == TAbMemberResult::Done;
}

// Stored members stay on the reading thread: their decoding is a copy, and reading one out whole
// costs this thread about as much as the copy it would hand on (measured slower with them handed
// out).
bool TAbZipStreamRun::CanHandOut() const {
  return jobs_ && reader_.Member().Local.MethodByte() != Ab_MethodStored &&
         reader_.CanTakeOut(TAbStreamJobs::kMaxMemberBytes) && jobs_->HasRoomFor(reader_.Member().PackedSize);
}

void TAbZipStreamRun::HandOut(const std::string& path, int32_t slot) {
  TAbStreamJob job;
  job.Member = reader_.TakeOut(jobs_->SpareBuffer());
  job.Path = path;
  job.KeepIfCrcFails = options_.KeepDamagedFiles;
  job.Slot = slot;
  jobs_->Submit(std::move(job));
}

void TAbZipStreamRun::EndJob(TAbStreamJob& job) {
  TAbMemberReport report;
  report.Index = job.Slot;
  report.Item = job.Member.Item;
  report.Name = job.Member.Name;
  if (job.Failure) {
    report.Result = TAbMemberResult::Failed;
    report.Failure = job.Failure;
    report.FileKept = !job.Path.empty() && job.KeepIfCrcFails && HoldsException<EAbZipBadCRC>(job.Failure);
  }
  Report(std::move(report));
}

void TAbZipStreamRun::TakeFinishedJobs() {
  if (jobs_) jobs_->TakeFinished([this](TAbStreamJob& job) { EndJob(job); });
}

void TAbZipStreamRun::WaitForJobs() {
  if (jobs_) jobs_->TakeAll([this](TAbStreamJob& job) { EndJob(job); });
}
