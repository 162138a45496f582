// AbZipRun.h - one extraction or test run over a loaded ZIP archive: the members chosen, folder
// entries, links and existing files planned in catalogue order, plain files decoded at once on
// the calling thread or handed to workers, and what became of each member reported in catalogue
// order. zipkit and the public library both drive this one run, so a rule about folders, links,
// the overwrite question or the order of events holds alike for one thread and for workers.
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

class TAbZipArchive;
class TAbZipItem;

struct TAbRunOptions {
  bool Extract = true;        // false: decode and check every chosen member, writing nothing
  bool RestorePaths = true;   // folders as stored below the archive's base folder (else every file in it)
  bool Overwrite = false;     // replace what is at a member's name (else keep it: the member is Kept)
  // A file whose CRC-32 turns out wrong after it was written stays (the member still fails).
  bool KeepDamagedFiles = false;
  // Workers decoding at once (0: one per core). Spanned sets run on the calling thread.
  unsigned Threads = 1;
  // Encrypted members are decoded on the calling thread as they are planned, so that password
  // questions come in catalogue order (a person answers them).
  bool PasswordsInOrder = false;
  // Chooses the members by index (all when empty).
  std::function<bool(int32_t index)> Chosen;
};

enum class TAbMemberResult {
  Done,     // written (or, for a folder entry, made; with paths not restored, passed over), or tested
  Kept,     // something was at its name and stays
  Failed,   // Failure says why
  Stopped,  // cut short because the run stopped as a whole; the run's own reason is raised
};

struct TAbMemberReport {
  int32_t Index = 0;
  TAbMemberResult Result = TAbMemberResult::Done;
  std::exception_ptr Failure;
  std::string Path;        // Kept: what stays there
  bool FileKept = false;   // Failed on a CRC-32 mismatch, and the written file stays

  static TAbMemberReport Done(int32_t index) { return Of(index, TAbMemberResult::Done); }
  static TAbMemberReport Kept(int32_t index, std::string path) {
    TAbMemberReport report = Of(index, TAbMemberResult::Kept);
    report.Path = std::move(path);
    return report;
  }
  static TAbMemberReport Failed(int32_t index, std::exception_ptr failure, bool fileKept = false) {
    TAbMemberReport report = Of(index, TAbMemberResult::Failed);
    report.Failure = std::move(failure);
    report.FileKept = fileKept;
    return report;
  }
  static TAbMemberReport Of(int32_t index, TAbMemberResult result) {
    TAbMemberReport report;
    report.Index = index;
    report.Result = result;
    return report;
  }
};

class TAbZipRun {
public:
  // archive: loaded, with its base folder set when extracting; it is the calling thread's, and
  // each worker opens the archive file again for itself.
  TAbZipRun(TAbZipArchive& archive, TAbRunOptions options);
  ~TAbZipRun();
  TAbZipRun(const TAbZipRun&) = delete;
  TAbZipRun& operator=(const TAbZipRun&) = delete;

  // Events come one at a time, never two at once, from the calling thread or a worker.
  // A member is taken up (planned, or decoded).
  std::function<void(int32_t index)> OnMemberStart;
  // What became of a member, in catalogue order. An exception thrown here stops the run with it.
  std::function<void(const TAbMemberReport& report)> OnMemberEnd;
  // A member needs a (new) password; an empty answer gives up that member.
  std::function<void(int32_t index, std::string& password)> OnNeedPassword;
  // Percent done, of the member on the calling thread, of the whole run with workers; abort stops
  // the run (EAbUserAbort). Also asked with 0 before each member is taken up.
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
  void Report(TAbMemberReport report);
  void Deliver();
  void DeliverAll();
  void HandOn(std::unordered_map<int32_t, TAbMemberReport>::iterator found);
  void AskToGoOn(int32_t index);

  TAbZipArchive& archive_;
  TAbRunOptions options_;
  std::unique_ptr<TAbParallelExtractor> engine_;
  std::vector<bool> chosen_;
  std::vector<TAbParallelJob> jobs_;
  std::unordered_map<std::string, size_t> planned_;  // output path -> its job, while planning
  std::unordered_map<int32_t, std::string> pathOf_;  // member -> its job's output path
  int32_t current_ = -1;                             // the member on the calling thread
  bool crcMismatch_ = false;                         // reported by the decoding of current_
  std::string keptPath_;                             // what the last overwrite question kept
  bool aborted_ = false;                             // the progress event asked to stop
  bool eventFailed_ = false;                         // OnMemberEnd raised what stops the run
  // Reports wait here until every chosen member before them has one.
  std::unordered_map<int32_t, TAbMemberReport> waiting_;
  int32_t nextToDeliver_ = 0;
};
