// ZipKitTool.cpp - list, test and extract through TAbZipKit: opening by content, safe target
// paths below the chosen folder, passwords from -p or the terminal, failures named with the
// member and said in words (ZipKitMessages).
#include "ZipKitTool.h"

#include <functional>
#include <memory>
#include <unordered_map>

#include "ZipKitMessages.h"
#include "ZipKitPassword.h"
#include "ZipKitProgress.h"
#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "methods/AbMethods.h"
#include "methods/AbWinZipAes.h"
#include "platform/CodePages.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Terminal.h"
#include "platform/Text.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipCoding.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipParallel.h"
#include "zip/AbZipTimes.h"
#include "zipkit/AbZipKit.h"

namespace {

bool IsDirectoryEntry(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The folders below base, in order, that extraction goes through for a stored name (the last
// component counts as a folder only for a directory entry).
std::vector<std::string> TargetComponents(const std::string& base, const std::string& stored, TAbExtractOptions options) {
  const std::string dest = DestinationPath(base, stored, options);
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = base.size(); i <= dest.size(); ++i) {
    if (i == dest.size() || dest[i] == PathDelim) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += dest[i];
    }
  }
  return parts;
}

// The member's modification time in local time: from a time extra when it has one, else the DOS
// date and time as stored.
TLocalTime ModifiedTime(TAbZipItem& item) {
  TLocalTime local;
  if (const auto exact = AbExtraModificationTime(item.ExtraBytes()))
    if (UnixTimeToLocal(exact->Seconds, local)) return local;
  const uint16_t d = item.ModDate(), t = item.ModTime();
  return {1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63, (t & 31) * 2};
}

class TZipKitRun {
public:
  TZipKitRun(const TZipKitCommand& command, std::FILE* out, std::FILE* err)
      : command_(command), out_(out), err_(err), bar_(err, IsTerminal(err)),
        passwords_(command.HasPassword ? command.Password : std::string(), TerminalQuestion(), kit_.PasswordRetries()) {}

  int Run();

private:
  bool Open();
  void ConnectEvents();
  void WarnOfDuplicates();
  int List();
  int Test();
  int Extract();
  bool Parallel();
  void ConnectEngine(TAbParallelExtractor& engine);
  void EndMember(const TAbParallelOutcome& outcome);
  int TestParallel();
  int ExtractParallel(const std::string& masks);
  void AnnounceTargets(const std::string& masks);
  void PlanMember(TAbParallelExtractor& engine, int32_t index, std::vector<TAbParallelJob>& jobs,
                  std::unordered_map<std::string, size_t>& planned);
  void RunPlannedFolders(TAbParallelExtractor& engine, const std::string& destination, bool itself,
                         std::vector<TAbParallelJob>& jobs, std::unordered_map<std::string, size_t>& planned);
  void Say(const std::string& text);
  void Finish(int32_t index);
  void FlushOrdered(bool all);
  bool RunOrdered(const char* activity, const std::function<void()>& run);
  void ExtractWrapped(TAbZipArchive& archive, TAbZipItem& item, const std::string& name);
  void CreateFolderEntry(TAbZipItem& item);
  TPasswordSource::TAsk TerminalQuestion();
  void BeginMember(TAbArchiveItem* item);
  void NoteException(const std::exception& e);
  void ReportFailure(TAbArchiveItem* item, TAbErrorClass errorClass, int32_t errorCode);
  void ShowProgress(uint8_t percent);
  void EndProgress();
  bool Selected(const std::string& name) const;
  int ReportUnmatchedMasks();
  static TAbExtractOptions RestoreOptions() { return {eoCreateDirs, eoRestorePath}; }

  const TZipKitCommand& command_;
  std::FILE* out_;
  std::FILE* err_;
  TProgressBar bar_;
  TAbZipKit kit_;
  TPasswordSource passwords_;
  std::string base_;
  std::string currentName_;  // escaped
  bool extracting_ = false;
  bool haveException_ = false;
  TMemberFailure exception_;  // what the last exception of the current member told
  int failures_ = 0;
  // Parallel runs keep each member's messages and show them in catalogue order.
  bool ordered_ = false;
  int32_t messageIndex_ = 0;
  std::unordered_map<int32_t, std::string> pendingMessages_;
  std::vector<bool> finished_;
  int32_t nextToShow_ = 0;
  int32_t passwordMember_ = -1;
};

int TZipKitRun::Run() {
  if (!Open()) return kExitCannotOpen;
  ConnectEvents();
  WarnOfDuplicates();
  if (command_.Action == "list") return List();
  CatchInterrupts();
  if (command_.Action == "test") return Test();
  extracting_ = true;
  return Extract();
}

bool TZipKitRun::Open() {
  const std::string path = ExpandFileName(command_.Archive);
  try {
    if (!FileExists(path)) throw EAbFileNotFound();
    // The extension picks the content test; any other name is tested for both ZIP forms.
    TAbArchiveKind kind = DetectArchiveKind(path);
    if (kind == akNone && FileSizeOf(path) > 0) {
      TFileStream stream(path, fmOpenRead | fmShareDenyNone);
      kind = CheckSelfExtractingContent(stream);
      if (kind == akNone) kind = CheckZipContent(stream);
    }
    if (!command_.CodePage.empty() && !CodePageAvailable(command_.CodePage))
      throw Exception("the code page \"" + command_.CodePage + "\" is not available on this system");
    kit_.SetNameOptions({.AsStored = false, .CodePage = command_.CodePage});
    kit_.SetArchiveKind(kind);
    kit_.SetForceKind(true);
    if (command_.HasPassword) kit_.SetPassword(command_.Password);
    kit_.SetFileName(path);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(err_, "zipkit: cannot open %s: %s\n", command_.Archive.c_str(),
                 OpenFailureText(e, FileExists(path), command_.Verbose).c_str());
    return false;
  }
}

// Names listed twice at the same local header (as in some jar files) are taken once.
void TZipKitRun::WarnOfDuplicates() {
  auto* archive = dynamic_cast<TAbZipArchive*>(kit_.Archive());
  if (!archive) return;
  for (const std::string& name : archive->DuplicateEntries())
    std::fprintf(err_, "zipkit: warning: %s is listed twice in the central directory with the same data; taken once\n",
                 EscapedName(name).c_str());
}

void TZipKitRun::ConnectEvents() {
  kit_.OnProcessItemFailure = [this](TObject*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass errorClass,
                                     int32_t errorCode) { ReportFailure(item, errorClass, errorCode); };
  // After an interrupt the members left are passed over; the run then says it stopped.
  kit_.OnConfirmProcessItem = [this](TObject*, TAbArchiveItem* item, TAbProcessType, bool& confirm) {
    confirm = !Interrupted();
    if (confirm) BeginMember(item);
  };
  kit_.OnArchiveItemProgress = [this](TObject*, TAbArchiveItem*, uint8_t p, bool& abort) {
    ShowProgress(p);
    abort = Interrupted();
  };
  kit_.OnNeedPassword = [this](TObject*, std::string& password) { passwords_.Answer(password); };
  kit_.OnConfirmOverwrite = [this](std::string& name, bool& confirm) {
    confirm = command_.Overwrite;
    if (!confirm) Say("zipkit: " + EscapedName(name) + ": exists, kept (-o overwrites)\n");
  };
}

// Off a terminal, or with -p, nobody is asked.
TPasswordSource::TAsk TZipKitRun::TerminalQuestion() {
  if (command_.HasPassword || !InputIsTerminal()) return nullptr;
  return [this](const std::string& prompt, std::string& answer) {
    EndProgress();
    std::fflush(err_);
    return ReadSecretLine("zipkit: " + prompt, answer);
  };
}

void TZipKitRun::BeginMember(TAbArchiveItem* item) {
  currentName_ = EscapedName(item->StoredName());
  haveException_ = false;
  const auto* zipItem = dynamic_cast<TAbZipItem*>(item);
  passwords_.BeginMember(currentName_, zipItem ? zipItem->CompressionMethod() : 0);
}

void TZipKitRun::NoteException(const std::exception& e) {
  exception_ = TMemberFailure{};
  DescribeException(e, exception_);
  haveException_ = true;
}

void TZipKitRun::ReportFailure(TAbArchiveItem* item, TAbErrorClass errorClass, int32_t errorCode) {
  if (Interrupted()) return;  // stopped, not failed: the run says so as it ends
  ++failures_;
  TMemberFailure failure = haveException_ ? exception_ : TMemberFailure{};
  haveException_ = false;
  failure.ErrorClass = errorClass;
  failure.ErrorCode = errorCode;
  // Without an exception the component reported a CRC-32 mismatch after writing the data.
  failure.FileKept = extracting_ && failure.SystemText.empty();
  if (auto* zipItem = dynamic_cast<TAbZipItem*>(item)) {
    failure.Method = zipItem->CompressionMethod();
    failure.NeededVersion = zipItem->VersionNeededToExtract();
    failure.Encrypted = zipItem->GetEncrypted();
  }
  failure.PasswordGiven = passwords_.PasswordTried();
  failure.CanPrompt = passwords_.CanPrompt();
  Say("zipkit: " + (item ? EscapedName(item->StoredName()) : std::string("?")) + ": " +
      FailureText(failure, command_.Verbose) + "\n");
}

void TZipKitRun::Say(const std::string& text) {
  if (ordered_) {
    pendingMessages_[messageIndex_] += text;
    return;
  }
  EndProgress();
  std::fputs(text.c_str(), err_);
}

void TZipKitRun::ShowProgress(uint8_t percent) { bar_.Show(percent, currentName_); }

void TZipKitRun::EndProgress() { bar_.End(); }

bool TZipKitRun::Selected(const std::string& name) const {
  if (command_.Masks.empty()) return true;
  for (const std::string& mask : command_.Masks)
    if (MatchesMask(name, mask)) return true;
  return false;
}

namespace {

// The method a member's data is packed with (for WinZip AES, the one inside the encryption) and
// how it is encrypted: "-", "ZipCrypto" (traditional) or "AES-128/192/256".
std::pair<std::string, std::string> MethodAndEncryption(const TAbZipItem& item) {
  const TAbMemberCoding coding = AbMemberCoding(item);
  std::string encryption = "-";
  if (coding.Encryption == TAbMemberEncryption::Traditional) encryption = "ZipCrypto";
  if (coding.Encryption == TAbMemberEncryption::Aes)
    encryption = coding.AesKeyBits != 0 ? "AES-" + std::to_string(coding.AesKeyBits) : "AES-?";
  return {AbMethodName(coding.Method), encryption};
}

}  // namespace

int TZipKitRun::List() {
  TAbArchive& archive = *kit_.Archive();
  std::fprintf(out_, "%10s %10s  %-10s %-9s %-19s %-8s  %s\n", "Size", "Packed", "Method", "Encrypted", "Modified",
               "CRC-32", "Name");
  int64_t total = 0;
  for (int32_t i = 0; i < archive.ItemCount(); ++i) {
    auto& item = static_cast<TAbZipItem&>(*archive.Items(i));
    const TLocalTime m = ModifiedTime(item);
    const auto [method, encryption] = MethodAndEncryption(item);
    std::fprintf(out_, "%10llu %10llu  %-10s %-9s %04d-%02d-%02d %02d:%02d:%02d %08x  %s\n",
                 static_cast<unsigned long long>(item.UnpackedSize64()), static_cast<unsigned long long>(item.PackedSize64()),
                 method.c_str(), encryption.c_str(), m.Year, m.Month, m.Day, m.Hour, m.Minute, m.Second,
                 item.StoredCrc32(), EscapedName(item.StoredName()).c_str());
    total += static_cast<int64_t>(item.UnpackedSize64());
  }
  std::fprintf(out_, "%10lld %d member(s)\n", static_cast<long long>(total), archive.ItemCount());
  return kExitOk;
}

int TZipKitRun::Test() {
  if (Parallel()) return TestParallel();
  auto& archive = static_cast<TAbZipArchive&>(*kit_.Archive());
  for (int32_t i = 0; i < archive.ItemCount() && !Interrupted(); ++i) {
    TAbArchiveItem* item = archive.Items(i);
    BeginMember(item);
    try {
      archive.TestItem(i);
    } catch (const std::exception& e) {
      NoteException(e);
      const TAbClassifiedError c = ClassifyException(e);
      ReportFailure(item, c.ErrorClass, c.ErrorCode);
    }
  }
  EndProgress();
  if (Interrupted()) {
    std::fprintf(err_, "zipkit: testing stopped: interrupted\n");
    return kExitMemberFailed;
  }
  std::fprintf(out_, "%d member(s) tested, %d failed\n", archive.ItemCount(), failures_);
  return failures_ == 0 ? kExitOk : kExitMemberFailed;
}

void TZipKitRun::CreateFolderEntry(TAbZipItem& item) {
  const std::vector<std::string> parts = TargetComponents(base_, item.StoredName(), RestoreOptions());
  static_cast<TAbZipArchive&>(*kit_.Archive()).LinkGuard().CheckFolders(base_, DestinationPath(base_, item.StoredName(), RestoreOptions()));
  std::string path = base_;
  for (const std::string& part : parts) {
    path += PathDelim + part;
    if (DirExists(path)) continue;
    if (!CreateDir(path)) {
      const int error = LastOSError();
      throw EInOutError(Format("Cannot create folder \"%s\". %s", {path, SysErrorMessage(error)}), error);
    }
    static_cast<TAbZipArchive&>(*kit_.Archive()).LinkGuard().NoteMadeFolder(path);
  }
}

void TZipKitRun::ExtractWrapped(TAbZipArchive& archive, TAbZipItem& item, const std::string& name) {
  try {
    if (IsDirectoryEntry(item.StoredName())) {
      if (!command_.JunkPaths) CreateFolderEntry(item);
      return;
    }
    ExtractMemberToFile(archive, item, name);
  } catch (const std::exception& e) {
    NoteException(e);
    throw;
  }
}

int TZipKitRun::Extract() {
  base_ = ExpandFileName(command_.Directory);
  try {
    if (!DirExists(base_)) CreateDirectoryPath(base_);
    kit_.SetBaseDirectory(base_);
    kit_.SetExtractOptions(command_.JunkPaths ? TAbExtractOptions{} : RestoreOptions());
  } catch (const std::exception& e) {
    std::fprintf(err_, "zipkit: cannot use the folder %s: %s\n", command_.Directory.c_str(), e.what());
    return kExitCannotOpen;
  }
  auto& archive = static_cast<TAbZipArchive&>(*kit_.Archive());
  archive.ExtractToFileHook = [this](TAbZipArchive& a, TAbZipItem& item, const std::string& name) {
    ExtractWrapped(a, item, name);
  };
  // Folder entries first (the engine's masks never select them), then every selected member.
  for (int32_t i = 0; i < archive.ItemCount(); ++i) {
    std::string name = archive.Items(i)->StoredName();
    if (!IsDirectoryEntry(name)) continue;
    name.pop_back();
    if (Selected(name)) archive.ExtractItem(i, "");
  }
  std::string masks;
  for (const std::string& mask : command_.Masks) masks += (masks.empty() ? "" : ";") + mask;
  AnnounceTargets(masks.empty() ? "*" : masks);
  if (Parallel()) return ExtractParallel(masks.empty() ? "*" : masks);
  try {
    kit_.ExtractFiles(masks.empty() ? "*" : masks);
    if (Interrupted()) throw EAbUserAbort();
  } catch (const std::exception& e) {
    EndProgress();
    std::fprintf(err_, "zipkit: extraction stopped: %s\n", Interrupted() ? "interrupted" : EscapedName(e.what()).c_str());
    return kExitMemberFailed;
  }
  EndProgress();
  const int unmatched = ReportUnmatchedMasks();
  return failures_ == 0 && unmatched == 0 ? kExitOk : kExitMemberFailed;
}

// Several members at once when more than one worker is asked for; split sets are read one
// member after another, since their volumes are asked for in turn.
bool TZipKitRun::Parallel() {
  return TAbParallelExtractor::WorkerCount(command_.Threads) > 1 && !kit_.Archive()->IsSpanned();
}

// The engine's events arrive one at a time, so the run's member state serves them as it serves
// the single-threaded component's.
void TZipKitRun::ConnectEngine(TAbParallelExtractor& engine) {
  TAbArchive& archive = *kit_.Archive();
  engine.OnMemberStart = [this, &archive](int32_t index) { currentName_ = EscapedName(archive.Items(index)->StoredName()); };
  engine.OnMemberEnd = [this](const TAbParallelOutcome& outcome) { EndMember(outcome); };
  engine.OnProgress = [this](uint64_t done, uint64_t total, bool& abort) {
    ShowProgress(static_cast<uint8_t>(total == 0 ? 100 : std::min<uint64_t>(done * 100 / total, 100)));
    abort = Interrupted();
  };
  engine.OnNeedPassword = [this, &archive](int32_t index, std::string& answer) {
    if (index != passwordMember_) {
      const auto* item = dynamic_cast<TAbZipItem*>(archive.Items(index));
      passwords_.BeginMember(EscapedName(archive.Items(index)->StoredName()), item ? item->CompressionMethod() : 0);
      passwordMember_ = index;
    }
    passwords_.Answer(answer);
  };
}

void TZipKitRun::EndMember(const TAbParallelOutcome& outcome) {
  TAbArchiveItem* item = kit_.Archive()->Items(outcome.Index);
  messageIndex_ = outcome.Index;
  haveException_ = false;
  if (outcome.Stopped) {
    // The run's own reason is said once, when every worker has ended.
  } else if (outcome.Exception) {
    try {
      std::rethrow_exception(outcome.Exception);
    } catch (const std::exception& e) {
      NoteException(e);
      const TAbClassifiedError c = ClassifyException(e);
      ReportFailure(item, c.ErrorClass, c.ErrorCode);
    } catch (...) {
      ReportFailure(item, ecOther, 0);
    }
  } else if (outcome.Reported) {
    ReportFailure(item, outcome.ErrorClass, outcome.ErrorCode);
  }
  Finish(outcome.Index);
}

void TZipKitRun::Finish(int32_t index) {
  finished_[static_cast<size_t>(index)] = true;
  FlushOrdered(false);
}

// Shows the kept messages of the members whose turn has come (all: of every member).
void TZipKitRun::FlushOrdered(bool all) {
  const auto count = static_cast<int32_t>(finished_.size());
  while (nextToShow_ < count && (all || finished_[static_cast<size_t>(nextToShow_)])) {
    const auto found = pendingMessages_.find(nextToShow_);
    if (found != pendingMessages_.end()) {
      EndProgress();
      std::fputs(found->second.c_str(), err_);
      pendingMessages_.erase(found);
    }
    ++nextToShow_;
  }
}

// Why a parallel run stopped as a whole: an interrupt, or an output that refused data (which
// every other member would meet too).
std::string StopReason(const std::exception& e) {
  if (Interrupted()) return "interrupted";
  if (dynamic_cast<const EWriteError*>(&e)) return "cannot write the output (is the disk full?)";
  return EscapedName(e.what());
}

// Runs the planning and the workers of a parallel test or extraction with the messages held back
// into catalogue order. False when the run stopped as a whole (an interrupt, a write error), after
// saying so.
bool TZipKitRun::RunOrdered(const char* activity, const std::function<void()>& run) {
  auto& archive = static_cast<TAbZipArchive&>(*kit_.Archive());
  ordered_ = true;
  finished_.assign(static_cast<size_t>(archive.ItemCount()), false);
  bool stopped = false;
  try {
    run();
  } catch (const std::exception& e) {
    FlushOrdered(true);
    EndProgress();
    std::fprintf(err_, "zipkit: %s stopped: %s\n", activity, StopReason(e).c_str());
    stopped = true;
  }
  FlushOrdered(true);
  ordered_ = false;
  EndProgress();
  return !stopped;
}

int TZipKitRun::TestParallel() {
  auto& archive = static_cast<TAbZipArchive&>(*kit_.Archive());
  TAbParallelExtractor engine(archive);
  ConnectEngine(engine);
  std::vector<TAbParallelJob> jobs;
  jobs.reserve(static_cast<size_t>(archive.ItemCount()));
  for (int32_t i = 0; i < archive.ItemCount(); ++i) {
    archive.Items(i)->StoredName();  // names are read here, never by two workers at once
    jobs.push_back({i, {}});
  }
  const bool finished = RunOrdered("testing", [&] {
    // Questions on the terminal come in catalogue order, as without workers.
    for (TAbParallelJob& job : jobs)
      if (passwords_.CanPrompt() && archive.Items(job.Index)->GetEncrypted()) {
        engine.RunOne(job);
        job.Index = -1;
      }
    std::erase_if(jobs, [](const TAbParallelJob& job) { return job.Index < 0; });
    engine.Run(std::move(jobs), command_.Threads);
  });
  if (!finished) return kExitMemberFailed;
  std::fprintf(out_, "%d member(s) tested, %d failed\n", archive.ItemCount(), failures_);
  return failures_ == 0 ? kExitOk : kExitMemberFailed;
}

// Runs at once the jobs already planned for the folders of destination (and for destination
// itself when itself is set): one-after-another extraction would have written those files
// before this member looks at its target, so it must find them there.
void TZipKitRun::RunPlannedFolders(TAbParallelExtractor& engine, const std::string& destination, bool itself,
                                   std::vector<TAbParallelJob>& jobs,
                                   std::unordered_map<std::string, size_t>& planned) {
  if (planned.empty()) return;
  for (size_t end = base_.size() + 1; end <= destination.size(); ++end) {
    if (end < destination.size() && destination[end] != PathDelim) continue;
    if (end == destination.size() && !itself) break;
    const auto found = planned.find(destination.substr(0, end));
    if (found == planned.end()) continue;
    TAbParallelJob& job = jobs[found->second];
    planned.erase(found);
    const TAbParallelJob now = job;
    job.Index = -1;
    engine.RunOne(now);
  }
}

// Everything of one member that must happen in catalogue order: the folders, the link checks,
// the question about an existing file and the links themselves. A plain file becomes a job.
void TZipKitRun::PlanMember(TAbParallelExtractor& engine, int32_t index, std::vector<TAbParallelJob>& jobs,
                            std::unordered_map<std::string, size_t>& planned) {
  auto& archive = static_cast<TAbZipArchive&>(*kit_.Archive());
  TAbZipItem& item = archive.ZipItem(index);
  const std::string name = item.StoredName();
  bool confirm = true;
  messageIndex_ = index;
  archive.DoConfirmProcessItem(&item, ptExtract, confirm);
  if (!confirm) return;
  try {
    if (IsDirectoryEntry(name)) {
      if (!command_.JunkPaths) CreateFolderEntry(item);
      return;
    }
    const bool link = HasSymbolicLinks && AbIsSymbolicLinkMember(item);
    RunPlannedFolders(engine, DestinationPath(base_, name, archive.ExtractOptions()), link, jobs, planned);
    messageIndex_ = index;
    std::string path;
    if (!PrepareMemberTarget(archive, name, path)) return;
    if (link) {
      AbExtractLinkMember(archive, item, path);
      return;
    }
    const auto earlier = planned.find(path);
    if (earlier != planned.end()) {
      // The earlier member of this name would exist by now.
      std::string shown = path;
      if (archive.OnConfirmOverwrite) archive.OnConfirmOverwrite(shown, confirm);
      if (!confirm) return;
      const int32_t replaced = jobs[earlier->second].Index;
      jobs[earlier->second].Index = -1;
      planned.erase(earlier);
      Finish(replaced);
      messageIndex_ = index;
    }
    if (passwords_.CanPrompt() && item.GetEncrypted()) {
      // Questions on the terminal come in catalogue order, as without workers.
      engine.RunOne({index, path});
      return;
    }
    planned.emplace(path, jobs.size());
    jobs.push_back({index, path});
  } catch (const std::exception& e) {
    messageIndex_ = index;
    NoteException(e);
    const TAbClassifiedError c = ClassifyException(e);
    ReportFailure(&item, c.ErrorClass, c.ErrorCode);
  }
}

// Tells the link guard every file target, so that it knows which ones two members share.
void TZipKitRun::AnnounceTargets(const std::string& masks) {
  auto& archive = static_cast<TAbZipArchive&>(*kit_.Archive());
  for (int32_t i = 0; i < archive.ItemCount(); ++i) {
    const std::string name = archive.Items(i)->StoredName();
    if (!IsDirectoryEntry(name) && MatchesMaskList(name, masks))
      archive.LinkGuard().ExpectTarget(DestinationPath(base_, name, archive.ExtractOptions()));
  }
  archive.LinkGuard().EndOfTargets();
}

int TZipKitRun::ExtractParallel(const std::string& masks) {
  auto& archive = static_cast<TAbZipArchive&>(*kit_.Archive());
  TAbParallelExtractor engine(archive);
  ConnectEngine(engine);
  std::vector<TAbParallelJob> jobs;
  std::unordered_map<std::string, size_t> planned;
  const bool finished = RunOrdered("extraction", [&] {
    for (int32_t i = 0; i < archive.ItemCount(); ++i) {
      if (Interrupted()) throw EAbUserAbort();
      const size_t before = jobs.size();
      if (MatchesMaskList(archive.Items(i)->StoredName(), masks)) PlanMember(engine, i, jobs, planned);
      if (jobs.size() == before) Finish(i);
    }
    planned = {};
    std::erase_if(jobs, [](const TAbParallelJob& job) { return job.Index < 0; });
    engine.Run(std::move(jobs), command_.Threads);
  });
  if (!finished) return kExitMemberFailed;
  const int unmatched = ReportUnmatchedMasks();
  return failures_ == 0 && unmatched == 0 ? kExitOk : kExitMemberFailed;
}

int TZipKitRun::ReportUnmatchedMasks() {
  int unmatched = 0;
  TAbArchive& archive = *kit_.Archive();
  for (const std::string& mask : command_.Masks) {
    bool matched = false;
    for (int32_t i = 0; i < archive.ItemCount() && !matched; ++i) {
      std::string name = archive.Items(i)->StoredName();
      if (IsDirectoryEntry(name)) name.pop_back();
      matched = MatchesMask(name, mask);
    }
    if (matched) continue;
    ++unmatched;
    std::fprintf(err_, "zipkit: no member matches %s\n", EscapedName(mask).c_str());
  }
  return unmatched;
}

}  // namespace

int RunZipKit(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
#ifdef ABZ_HAS_WRITER
  if (command.Action == "create") return RunZipKitCreate(command, out, err);
#endif
  if (command.Archive == "-") {
    if (command.Action == "list") {
      std::fprintf(err, "zipkit: cannot list -: a listing needs the central directory at the end; "
                        "test - and extract - read standard input\n");
      return kExitCannotOpen;
    }
    // Read on this thread: with a second core, members decode on workers while the next ones are
    // read, and the pipe (enlarged where the system allows) holds what the writer sends ahead. A
    // thread of its own draining the pipe measured slower: it takes a core's share for copies.
    const std::unique_ptr<TStream> input = OpenStandardInput();
    return RunZipKitStream(command, out, err, *input);
  }
  TZipKitRun run(command, out, err);
  return run.Run();
}
