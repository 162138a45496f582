// AbZipRun.h - one extraction or test run over a loaded ZIP archive: the members chosen, folder
// entries, links and existing files planned in catalogue order, plain files decoded at once on
// the calling thread or handed to workers, and what became of each member reported in catalogue
// order. TAbZipStreamRun does the same for an archive read front to back from a stream (a pipe).
// zipkit and the public library both drive these runs, so a rule about folders, links, the
// overwrite question or the order of events holds alike for one thread, workers and a pipe.
//
// With workers, whatever must happen in catalogue order stays on the calling thread: folders,
// the link and path checks, the question about an existing file, symbolic links; a member whose
// target lies below a file still waiting for a worker, or that a link replaces, has that file
// written first, as one member after another would have. Members of the same name are resolved
// while planning: the later one replaces or keeps the earlier one's file.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zip/AbZipParallel.h"
#include "zip/AbZipStreamReader.h"

class TAbZipArchive;
class TAbZipItem;
class TAbStreamJobs;
struct TAbStreamJob;

// What becomes of what is at a member's name (Ask: AskOverwrite decides), and which members are
// taken by their time against it (Update: newer or nothing there; Freshen: newer only).
enum class TAbOverwrite { Never, Always, Ask };
enum class TAbRefresh { All, Update, Freshen };
enum class TAbOverwriteAnswer { Yes, No, All, None };

struct TAbRunOptions {
  bool Extract = true;        // false: decode and check every chosen member, writing nothing
  bool RestorePaths = true;   // folders as stored below the archive's base folder (else every file in it)
  TAbOverwrite Overwrite = TAbOverwrite::Never;  // Never: what is there stays, the member is Kept
  TAbRefresh Refresh = TAbRefresh::All;          // members left out are PassedOver
  // The question of TAbOverwrite::Ask about the member's target path, asked on the calling (the
  // reading) thread in order; All and None answer it for the rest of the run. None given: keep.
  std::function<TAbOverwriteAnswer(int32_t index, TAbZipItem& item, const std::string& path)> AskOverwrite;
  // A file whose CRC-32 turns out wrong after it was written stays (the member still fails).
  bool KeepDamagedFiles = false;
  // Workers decoding at once (0: one per core). Spanned sets run on the calling thread.
  unsigned Threads = 1;
  // Encrypted members are decoded on the calling thread as they are planned, so that password
  // questions come in catalogue order (a person answers them).
  bool PasswordsInOrder = false;
  // Stream runs only: a chosen file member decodes into the stream this gives (on the reading
  // thread, no workers), or into nothing when it gives none; no file is made.
  std::function<std::unique_ptr<TStream>(int32_t index, TAbZipItem& item)> Output;
  // Chooses the members (all when empty); index counts the members of the catalogue, or those
  // met in a stream. Asked once for every member, in order.
  std::function<bool(int32_t index, TAbZipItem& item)> Chosen;
};

enum class TAbMemberResult {
  Done,     // written (or, for a folder entry, made; with paths not restored, passed over), or tested
  Kept,     // something was at its name and stays
  PassedOver,  // left out by TAbRefresh: what is at its name is as new or newer, or (Freshen) nothing is
  Failed,   // Failure says why
  Stopped,  // cut short because the run stopped as a whole; the run's own reason is raised
};

struct TAbMemberReport {
  int32_t Index = 0;
  std::shared_ptr<TAbZipItem> Item;  // as the catalogue or the local header describes it
  std::string Name;                  // the member's stored name, as read
  TAbMemberResult Result = TAbMemberResult::Done;
  std::exception_ptr Failure;
  std::string Path;        // Kept: what stays there
  bool FileKept = false;   // Failed on a CRC-32 mismatch, and the written file stays
};

// What is at a member's target when the overwrite step looks: nothing, a file or folder of some
// time, a link, or the file an earlier member of the same name will be when a worker wrote it.
struct TAbTargetState {
  bool Exists = false;
  bool Link = false;
  int64_t Modified = 0;  // seconds since 1970 UTC
};

// The overwrite step both runs share: whether a member goes to its target (Done), stays out
// because something is there (Kept) or is left out by the refresh rule (PassedOver).
class TAbOverwriteStep {
public:
  explicit TAbOverwriteStep(const TAbRunOptions& options) : options_(options) {}
  TAbMemberResult Decide(int32_t index, TAbZipItem& item, const std::string& path, const TAbTargetState& there);
  // Freshen makes nothing new: a member whose target is missing is passed over before any folder
  // on its way is made.
  bool PassesOverMissing() const { return options_.Refresh == TAbRefresh::Freshen; }
  // What is at path now, looked at without following a link there.
  static TAbTargetState OnDisk(const std::string& path);
  // What an earlier member of that name leaves at its target once written.
  static TAbTargetState WrittenBy(TAbZipItem& earlier);

private:
  const TAbRunOptions& options_;
  int answeredForAll_ = 0;  // 1: All, -1: None
};

// The reports of a run, handed on in the order of the members, whatever order they end in.
class TAbRunReports {
public:
  // What became of a member, in order. An exception thrown here stops the run with it.
  std::function<void(const TAbMemberReport& report)> OnMemberEnd;

protected:
  // A member comes next in order, and gets the returned number for its report; a member not
  // chosen gets no report.
  int32_t Meet(bool chosen) {
    chosen_.push_back(chosen);
    return static_cast<int32_t>(chosen_.size()) - 1;
  }
  void Report(TAbMemberReport report);
  void Deliver();
  // After a stop: whatever reports wait are handed on, in order, gaps or not (unless the stop
  // came from OnMemberEnd itself).
  void DeliverAfterStop();
  // Whether OnMemberEnd raised: what it raised is the caller's, never a member's failure.
  bool EventFailed() const { return eventFailed_; }

private:
  void HandOn(std::unordered_map<int32_t, TAbMemberReport>::iterator found);

  std::vector<bool> chosen_;
  std::unordered_map<int32_t, TAbMemberReport> waiting_;
  int32_t nextToDeliver_ = 0;
  bool eventFailed_ = false;
};

class TAbZipRun : public TAbRunReports {
public:
  // archive: loaded, with its base folder set when extracting; it is the calling thread's, and
  // each worker opens the archive file again for itself.
  TAbZipRun(TAbZipArchive& archive, TAbRunOptions options);
  ~TAbZipRun();
  TAbZipRun(const TAbZipRun&) = delete;
  TAbZipRun& operator=(const TAbZipRun&) = delete;

  // Events come one at a time, never two at once, from the calling thread or a worker.
  // A member is taken up: planned, and again when a worker starts decoding it.
  std::function<void(int32_t index, TAbZipItem& item)> OnMemberStart;
  // A member needs a (new) password; an empty answer gives up that member.
  std::function<void(int32_t index, TAbZipItem& item, std::string& password)> OnNeedPassword;
  // Percent done, of the member on the calling thread, of the whole run with workers (index -1);
  // abort stops the run (EAbUserAbort). Also asked with 0 before each member is taken up.
  std::function<void(int32_t index, unsigned percent, bool& abort)> OnProgress;

  // Runs every chosen member. Raises what stopped the run as a whole once every worker has ended:
  // EAbUserAbort after an abort, the output's write failure (a full disk: every other member
  // would meet it too), or the exception an event raised.
  void Run();

  // Whether workers will decode: more than one asked for, and the archive not a spanned set.
  bool Parallel() const;

private:
  void ConnectArchive();
  void AnnounceTargets();
  void PlanMember(int32_t index);
  void PlanFile(int32_t index, TAbZipItem& item, const std::string& name);
  void DecodeNow(int32_t index, const std::string& path);
  void RunPlannedOnTheWay(const std::string& destination, bool itself);
  void RunJobNow(size_t job);
  void EndJob(const TAbParallelOutcome& outcome);
  void AskToGoOn(int32_t index);
  TAbMemberReport ReportOf(int32_t index, TAbMemberResult result);

  TAbZipArchive& archive_;
  TAbRunOptions options_;
  std::unique_ptr<TAbParallelExtractor> engine_;
  std::vector<bool> selected_;
  std::vector<TAbParallelJob> jobs_;
  std::unordered_map<std::string, size_t> planned_;  // output path -> its job, while planning
  std::unordered_map<int32_t, std::string> pathOf_;  // member -> its job's output path
  int32_t current_ = -1;                             // the member on the calling thread
  bool crcMismatch_ = false;                         // reported by the decoding of current_
  TAbOverwriteStep overwrite_;
  bool targetExists_ = false;                        // PrepareMemberTarget found something there
  bool aborted_ = false;                             // the progress event asked to stop
};

// The run over an archive read once, front to back, from a stream that cannot seek. Members are
// written as they arrive; with workers, compressed members of known size are read out whole and
// decoded by workers while the next ones are read (the reading thread decodes a member itself
// when the workers have enough to do, and always decodes encrypted ones: a password question
// belongs to it). A member whose target, or a folder on its way, a worker is still writing waits
// for it. Once the stream reaches the central directory, it is compared with the members met.
class TAbZipStreamRun : public TAbRunReports {
public:
  TAbZipStreamRun(TStream& input, const TAbZipNameOptions& names, TAbRunOptions options);
  ~TAbZipStreamRun();
  TAbZipStreamRun(const TAbZipStreamRun&) = delete;
  TAbZipStreamRun& operator=(const TAbZipStreamRun&) = delete;

  // The archive whose password, retries, base folder and extract options the members use.
  TAbZipArchive& Context() { return reader_.Context(); }

  // As TAbZipRun's; they come from the reading thread.
  std::function<void(int32_t index, TAbZipItem& item)> OnMemberStart;
  std::function<void(int32_t index, TAbZipItem& item, std::string& password)> OnNeedPassword;
  std::function<void(int32_t index, unsigned percent, bool& abort)> OnProgress;

  // Reads and runs every member. Raises EAbZipStreamError when the stream is no ZIP archive read
  // this way or reading had to stop inside it, EAbUserAbort after an abort, an output's write
  // failure, or the exception an event raised. A member passed over (not chosen) whose data does
  // not decode is reported as failed all the same.
  void Run();
  // The members met so far.
  int32_t MembersMet() const { return met_; }
  // The central directory's disagreements with the members met.
  const std::vector<TAbStreamDisagreement>& Disagreements() const { return disagreements_; }
  // The stream's warnings (TAbZipStreamReader::Warnings), once Run ended.
  const std::vector<TAbZipFinding>& Warnings() const { return reader_.Warnings(); }

private:
  void TakeMember();
  bool ExtractMember(TAbMemberReport& report);
  bool PlanTarget(TAbMemberReport& report, const std::string& name, std::string& path);
  bool CanHandOut() const;
  void HandOut(const std::string& path, int32_t slot);
  void TakeFinishedJobs();
  void WaitForJobs();
  void EndJob(TAbStreamJob& job);
  void ReportPassedOver(const std::exception_ptr& failure);
  TAbMemberReport ReportOfMember(int32_t slot);

  TAbZipStreamReader reader_;
  TAbRunOptions options_;
  std::unique_ptr<TAbStreamJobs> jobs_;
  int32_t met_ = 0;
  int64_t failedAt_ = -1;  // where the last failure was met: failing there again, reading stops
  TAbOverwriteStep overwrite_;
  bool targetExists_ = false;
  bool writingFile_ = false;  // the member being taken goes to a file of its own
  bool aborted_ = false;
  std::vector<TAbStreamDisagreement> disagreements_;
};
