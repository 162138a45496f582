// ZipKitStream.cpp - zipkit test and extract with the archive "-": read from standard input front
// to back, members written as they arrive, then the central directory compared with them.
#include <cstdio>
#include <memory>
#include <optional>

#include "ZipKitMessages.h"
#include "ZipKitPassword.h"
#include "ZipKitTool.h"
#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "methods/AbMethods.h"
#include "platform/CodePages.h"
#include "platform/FileSystem.h"
#include "platform/Terminal.h"
#include "zip/AbBitBkt.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipParallel.h"
#include "zip/AbZipStreamJobs.h"
#include "zip/AbZipStreamReader.h"

namespace {

bool IsDirectoryEntry(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// With more than one core, compressed members whose sizes are known are read out whole and decoded by
// workers while the next ones are read; the reading thread decodes a member itself when the
// workers have enough to do. Whatever the run reports waits for the members before it, so that
// messages keep the stream's order.
class TZipKitStreamRun {
public:
  TZipKitStreamRun(const TZipKitCommand& command, std::FILE* out, std::FILE* err, TStream& input)
      : command_(command), out_(out), err_(err), reader_(input, {.AsStored = false, .CodePage = command.CodePage}),
        passwords_(command.Password, nullptr, reader_.Context().PasswordRetries()) {
    const unsigned workers = TAbParallelExtractor::WorkerCount(command.Threads);
    // One core is the reading thread's.
    if (workers > 1) jobs_.emplace(workers - 1);
  }

  int Run();

private:
  bool Prepare();
  void TakeMember();
  void ExtractMember();
  bool HandOut(const std::string& name);
  // A failure of the member at hand: the members still with the workers are reported first.
  void ReportFailure(const std::exception& e) {
    WaitForJobs();
    PrintFailure(e, reader_.Item(), reader_.Name());
  }
  void PrintFailure(const std::exception& e, TAbZipItem& item, const std::string& name);
  void ReportJob(TAbStreamJob& job);
  void TakeFinishedJobs();
  void WaitForJobs();
  bool Selected(const std::string& name) const;

  const TZipKitCommand& command_;
  std::FILE* out_;
  std::FILE* err_;
  TAbZipStreamReader reader_;
  TPasswordSource passwords_;
  bool extracting_ = false;
  std::string base_;
  int members_ = 0;
  int failures_ = 0;
  std::vector<bool> masksMatched_;
  std::optional<TAbStreamJobs> jobs_;
};

void TZipKitStreamRun::ReportJob(TAbStreamJob& job) {
  if (!job.Failure) return;
  try {
    std::rethrow_exception(job.Failure);
  } catch (const std::exception& e) {
    PrintFailure(e, *job.Member.Item, job.Member.Name);
  }
}

void TZipKitStreamRun::TakeFinishedJobs() {
  if (jobs_) jobs_->TakeFinished([this](TAbStreamJob& job) { ReportJob(job); });
}

void TZipKitStreamRun::WaitForJobs() {
  if (jobs_) jobs_->TakeAll([this](TAbStreamJob& job) { ReportJob(job); });
}

bool TZipKitStreamRun::Prepare() {
  TAbZipArchive& context = reader_.Context();
  if (!command_.CodePage.empty() && !CodePageAvailable(command_.CodePage)) {
    std::fprintf(err_, "zipkit: cannot open -: the code page \"%s\" is not available on this system\n",
                 command_.CodePage.c_str());
    return false;
  }
  if (command_.HasPassword) context.SetPassword(command_.Password);
  context.OnNeedPassword = [this](TObject*, std::string& password) { passwords_.Answer(password); };
  context.OnConfirmOverwrite = [this](std::string& name, bool& confirm) {
    confirm = command_.Overwrite;
    WaitForJobs();
    if (!confirm) std::fprintf(err_, "zipkit: %s: exists, kept (-o overwrites)\n", EscapedName(name).c_str());
  };
  masksMatched_.assign(command_.Masks.size(), false);
  if (!extracting_) return true;
  base_ = ExpandFileName(command_.Directory);
  try {
    if (!DirExists(base_)) CreateDirectoryPath(base_);
    context.SetBaseDirectory(base_);
    context.SetExtractOptions(command_.JunkPaths ? TAbExtractOptions{} : TAbExtractOptions{eoCreateDirs, eoRestorePath});
  } catch (const std::exception& e) {
    std::fprintf(err_, "zipkit: cannot use the folder %s: %s\n", command_.Directory.c_str(), e.what());
    return false;
  }
  return true;
}

bool TZipKitStreamRun::Selected(const std::string& name) const {
  if (command_.Masks.empty()) return true;
  for (const std::string& mask : command_.Masks)
    if (MatchesMask(name, mask)) return true;
  return false;
}

void TZipKitStreamRun::PrintFailure(const std::exception& e, TAbZipItem& item, const std::string& name) {
  ++failures_;
  TMemberFailure failure;
  DescribeException(e, failure);
  const TAbClassifiedError c = ClassifyException(e);
  failure.ErrorClass = c.ErrorClass;
  failure.ErrorCode = c.ErrorCode;
  failure.Method = item.CompressionMethod();
  failure.NeededVersion = item.VersionNeededToExtract();
  failure.Encrypted = item.GetEncrypted();
  failure.PasswordGiven = passwords_.PasswordTried();
  failure.CanPrompt = passwords_.CanPrompt();
  std::fprintf(err_, "zipkit: %s: %s\n", EscapedName(name).c_str(), FailureText(failure, command_.Verbose).c_str());
}

// Plans the member on this thread and gives it to a worker; false when it is not one for them.
// Stored members stay: their decoding is a copy, and reading one out whole costs this thread about
// as much as the copy it would hand on (measured slower with them handed out).
bool TZipKitStreamRun::HandOut(const std::string& name) {
  if (!jobs_ || reader_.Member().Local.MethodByte() == Ab_MethodStored ||
      !reader_.CanTakeOut(TAbStreamJobs::kMaxMemberBytes) || !jobs_->HasRoomFor(reader_.Member().PackedSize))
    return false;
  std::string path;
  if (extracting_ && !PrepareMemberTarget(reader_.Context(), name, path)) return true;
  jobs_->Submit({reader_.TakeOut(jobs_->SpareBuffer()), path, nullptr});
  return true;
}

void TZipKitStreamRun::ExtractMember() {
  const std::string& name = reader_.Name();
  // A target (or a folder on its way) that a worker is still writing waits for it.
  if (jobs_ && jobs_->Touches(DestinationPath(base_, name, reader_.Context().ExtractOptions()))) WaitForJobs();
  if (IsDirectoryEntry(name)) {
    if (!command_.JunkPaths) PrepareFolderEntry(reader_.Context(), name);
    return;
  }
  if (HandOut(name)) return;
  std::string path;
  if (PrepareMemberTarget(reader_.Context(), name, path)) reader_.DecodeToFile(path);
}

void TZipKitStreamRun::TakeMember() {
  std::string name = reader_.Name();
  if (IsDirectoryEntry(name)) name.pop_back();
  bool selected = !extracting_ || Selected(name);
  for (size_t i = 0; i < command_.Masks.size(); ++i)
    if (MatchesMask(name, command_.Masks[i])) masksMatched_[i] = true;
  if (!selected) return;  // passed over by the next call of Next
  ++members_;
  passwords_.BeginMember(EscapedName(reader_.Name()), reader_.Item().CompressionMethod());
  try {
    if (extracting_) {
      ExtractMember();
    } else if (!HandOut(reader_.Name())) {
      TAbBitBucketStream sink;
      reader_.Decode(sink);
    }
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
  TakeFinishedJobs();
}

int TZipKitStreamRun::Run() {
  extracting_ = command_.Action == "extract";
  if (!Prepare()) return kExitCannotOpen;
  CatchInterrupts();
  int seen = 0;
  try {
    for (;;) {
      bool more = false;
      try {
        more = reader_.Next();
      } catch (const EAbZipStreamError&) {
        throw;
      } catch (const std::exception& e) {
        // The data of a member passed over (not selected) did not decode.
        ReportFailure(e);
        continue;
      }
      if (!more) break;
      ++seen;
      if (Interrupted()) throw EAbUserAbort();
      TakeMember();
    }
  } catch (const std::exception& e) {
    if (jobs_ && Interrupted()) jobs_->DropWaiting();
    WaitForJobs();
    std::fprintf(err_, "zipkit: %s -: %s\n", seen == 0 ? "cannot read" : "reading stopped in",
                 Interrupted() ? "interrupted" : EscapedName(e.what()).c_str());
    return seen == 0 ? kExitCannotOpen : kExitMemberFailed;
  }
  WaitForJobs();
  int disagreements = 0;
  for (const std::string& problem : reader_.Finish()) {
    std::fprintf(err_, "zipkit: %s\n", EscapedName(problem).c_str());
    ++disagreements;
  }
  int unmatched = 0;
  for (size_t i = 0; i < command_.Masks.size(); ++i) {
    if (masksMatched_[i]) continue;
    ++unmatched;
    std::fprintf(err_, "zipkit: no member matches %s\n", EscapedName(command_.Masks[i]).c_str());
  }
  if (!extracting_) std::fprintf(out_, "%d member(s) tested, %d failed\n", members_, failures_);
  return failures_ == 0 && disagreements == 0 && unmatched == 0 ? kExitOk : kExitMemberFailed;
}

}  // namespace

int RunZipKitStream(const TZipKitCommand& command, std::FILE* out, std::FILE* err, TStream& input) {
  TZipKitStreamRun run(command, out, err, input);
  return run.Run();
}
