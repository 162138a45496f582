// ZipKitTool.cpp - list, test and extract: an archive file opened through TAbZipKit (by content)
// and run by TAbZipRun, standard input run by TAbZipStreamRun; passwords from -p or the
// terminal, failures named with the member and said in words (ZipKitMessages).
#include "ZipKitTool.h"

#include <functional>
#include <memory>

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
#include "zip/AbZipRun.h"
#include "zip/AbZipTimes.h"
#include "zipkit/AbZipKit.h"

namespace {

bool IsDirectoryEntry(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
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

// Chooses the members a command's masks name (every member without masks) and remembers which
// masks matched; a folder entry is matched without its trailing separator.
class TZipKitMasks {
public:
  explicit TZipKitMasks(const std::vector<std::string>& masks) : masks_(masks), matched_(masks.size(), false) {}

  bool Choose(const std::string& storedName) {
    std::string name = storedName;
    if (IsDirectoryEntry(name)) name.pop_back();
    bool chosen = masks_.empty();
    for (size_t i = 0; i < masks_.size(); ++i)
      if (MatchesMask(name, masks_[i])) chosen = matched_[i] = true;
    return chosen;
  }
  // Says which masks matched nothing; returns how many.
  int ReportUnmatched(std::FILE* err) const {
    int unmatched = 0;
    for (size_t i = 0; i < masks_.size(); ++i) {
      if (matched_[i]) continue;
      ++unmatched;
      std::fprintf(err, "zipkit: no member matches %s\n", EscapedName(masks_[i]).c_str());
    }
    return unmatched;
  }

private:
  const std::vector<std::string>& masks_;
  std::vector<bool> matched_;
};

// What zipkit shows of a run, whichever run it is (a file on one thread or on workers, a pipe):
// a line for each failure and each file kept, the progress bar, the password questions.
class TZipKitEvents {
public:
  TZipKitEvents(const TZipKitCommand& command, std::FILE* err, TPasswordSource::TAsk ask, uint8_t retries)
      : command_(command), err_(err), bar_(err, IsTerminal(err)),
        passwords_(command.HasPassword ? command.Password : std::string(), std::move(ask), retries) {}

  template <typename TRun>
  void Connect(TRun& run) {
    run.OnMemberStart = [this](int32_t, TAbZipItem& item) { currentName_ = EscapedName(item.StoredName()); };
    run.OnMemberEnd = [this](const TAbMemberReport& report) { EndMember(report); };
    run.OnProgress = [this](int32_t index, unsigned percent, bool& abort) {
      if (index < 0 || percent > 0) bar_.Show(static_cast<uint8_t>(percent), currentName_);
      abort = Interrupted();
    };
    run.OnNeedPassword = [this](int32_t index, TAbZipItem& item, std::string& answer) {
      if (index != passwordMember_) {
        passwords_.BeginMember(EscapedName(item.StoredName()), item.CompressionMethod());
        passwordMember_ = index;
      }
      passwords_.Answer(answer);
    };
  }
  bool CanPrompt() const { return passwords_.CanPrompt(); }
  int Failures() const { return failures_; }
  TProgressBar& Bar() { return bar_; }
  // Says the run stopped as a whole, and why.
  void SayStopped(const char* what, const std::exception& e);

private:
  void EndMember(const TAbMemberReport& report);
  void ReportFailure(const TAbMemberReport& report);
  void Say(const std::string& text) {
    bar_.End();
    std::fputs(text.c_str(), err_);
  }

  const TZipKitCommand& command_;
  std::FILE* err_;
  TProgressBar bar_;
  TPasswordSource passwords_;
  std::string currentName_;  // escaped
  int32_t passwordMember_ = -1;
  int failures_ = 0;
};

void TZipKitEvents::EndMember(const TAbMemberReport& report) {
  switch (report.Result) {
    case TAbMemberResult::Done:
    case TAbMemberResult::Stopped: break;  // the run's own reason is said once, as it ends
    case TAbMemberResult::Kept: Say("zipkit: " + EscapedName(report.Path) + ": exists, kept (-o overwrites)\n"); break;
    case TAbMemberResult::Failed: ReportFailure(report); break;
  }
}

void TZipKitEvents::ReportFailure(const TAbMemberReport& report) {
  if (Interrupted()) return;  // stopped, not failed: the run says so as it ends
  ++failures_;
  TMemberFailure failure;
  try {
    std::rethrow_exception(report.Failure);
  } catch (const std::exception& e) {
    DescribeException(e, failure);
    const TAbClassifiedError c = ClassifyException(e);
    failure.ErrorClass = c.ErrorClass;
    failure.ErrorCode = c.ErrorCode;
  } catch (...) {
  }
  failure.FileKept = report.FileKept;
  failure.Method = report.Item->CompressionMethod();
  failure.NeededVersion = report.Item->VersionNeededToExtract();
  failure.Encrypted = report.Item->GetEncrypted();
  failure.PasswordGiven = passwords_.PasswordTried();
  failure.CanPrompt = passwords_.CanPrompt();
  Say("zipkit: " + EscapedName(report.Name) + ": " + FailureText(failure, command_.Verbose) + "\n");
}

// Why a run stopped as a whole: an interrupt, or an output that refused data (which every other
// member would meet too).
void TZipKitEvents::SayStopped(const char* what, const std::exception& e) {
  std::string reason = EscapedName(e.what());
  if (Interrupted()) reason = "interrupted";
  else if (dynamic_cast<const EWriteError*>(&e)) reason = "cannot write the output (is the disk full?)";
  bar_.End();
  std::fprintf(err_, "zipkit: %s%s\n", what, reason.c_str());
}

// The run's options from the command line; members chosen by masks.
TAbRunOptions RunOptionsOf(const TZipKitCommand& command, bool extracting, TZipKitMasks& masks) {
  TAbRunOptions options;
  options.Extract = extracting;
  options.RestorePaths = !command.JunkPaths;
  options.Overwrite = command.Overwrite;
  options.KeepDamagedFiles = true;  // as unzip does; the message says the file was kept
  options.Threads = command.Threads;
  if (extracting) options.Chosen = [&masks](int32_t, TAbZipItem& item) { return masks.Choose(item.StoredName()); };
  return options;
}

// The folder to extract into, created when missing; false (after saying why) when it cannot be.
bool UseDestination(const TZipKitCommand& command, TAbZipArchive& archive, std::FILE* err) {
  const std::string base = ExpandFileName(command.Directory);
  try {
    if (!DirExists(base)) CreateDirectoryPath(base);
    archive.SetBaseDirectory(base);
    archive.SetExtractOptions(command.JunkPaths ? TAbExtractOptions{} : TAbExtractOptions{eoCreateDirs, eoRestorePath});
    return true;
  } catch (const std::exception& e) {
    std::fprintf(err, "zipkit: cannot use the folder %s: %s\n", command.Directory.c_str(), e.what());
    return false;
  }
}

class TZipKitRun {
public:
  TZipKitRun(const TZipKitCommand& command, std::FILE* out, std::FILE* err) : command_(command), out_(out), err_(err) {}

  int Run();

private:
  bool Open();
  void WarnOfDuplicates();
  int List();
  int RunMembers();
  TPasswordSource::TAsk TerminalQuestion(TZipKitEvents*& events);
  TAbZipArchive& Archive() { return static_cast<TAbZipArchive&>(*kit_.Archive()); }

  const TZipKitCommand& command_;
  std::FILE* out_;
  std::FILE* err_;
  TAbZipKit kit_;
};

int TZipKitRun::Run() {
  if (!Open()) return kExitCannotOpen;
  WarnOfDuplicates();
  if (command_.Action == "list") return List();
  CatchInterrupts();
  return RunMembers();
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

// Off a terminal, or with -p, nobody is asked. The question ends the progress bar's line first.
TPasswordSource::TAsk TZipKitRun::TerminalQuestion(TZipKitEvents*& events) {
  if (command_.HasPassword || !InputIsTerminal()) return nullptr;
  return [this, &events](const std::string& prompt, std::string& answer) {
    if (events) events->Bar().End();
    std::fflush(err_);
    return ReadSecretLine("zipkit: " + prompt, answer);
  };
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

int TZipKitRun::RunMembers() {
  const bool extracting = command_.Action == "extract";
  if (extracting && !UseDestination(command_, Archive(), err_)) return kExitCannotOpen;
  TZipKitEvents* shown = nullptr;
  TZipKitEvents events(command_, err_, TerminalQuestion(shown), Archive().PasswordRetries());
  shown = &events;
  TZipKitMasks masks(command_.Masks);
  TAbRunOptions options = RunOptionsOf(command_, extracting, masks);
  // Questions on the terminal come in catalogue order, as a person answers them.
  options.PasswordsInOrder = events.CanPrompt();
  TAbZipRun run(Archive(), std::move(options));
  events.Connect(run);
  try {
    run.Run();
  } catch (const std::exception& e) {
    events.SayStopped(extracting ? "extraction stopped: " : "testing stopped: ", e);
    return kExitMemberFailed;
  }
  events.Bar().End();
  if (!extracting) {
    std::fprintf(out_, "%d member(s) tested, %d failed\n", Archive().ItemCount(), events.Failures());
    return events.Failures() == 0 ? kExitOk : kExitMemberFailed;
  }
  const int unmatched = masks.ReportUnmatched(err_);
  return events.Failures() == 0 && unmatched == 0 ? kExitOk : kExitMemberFailed;
}

// Test or extract with the archive read front to back from input. Nobody is asked for a
// password: standard input is the archive.
int RunStream(const TZipKitCommand& command, std::FILE* out, std::FILE* err, TStream& input) {
  const bool extracting = command.Action == "extract";
  if (!command.CodePage.empty() && !CodePageAvailable(command.CodePage)) {
    std::fprintf(err, "zipkit: cannot open -: the code page \"%s\" is not available on this system\n",
                 command.CodePage.c_str());
    return kExitCannotOpen;
  }
  TZipKitMasks masks(command.Masks);
  TAbZipStreamRun run(input, {.AsStored = false, .CodePage = command.CodePage}, RunOptionsOf(command, extracting, masks));
  TAbZipArchive& context = run.Context();
  if (command.HasPassword) context.SetPassword(command.Password);
  if (extracting && !UseDestination(command, context, err)) return kExitCannotOpen;
  TZipKitEvents events(command, err, nullptr, context.PasswordRetries());
  events.Connect(run);
  CatchInterrupts();
  try {
    run.Run();
  } catch (const std::exception& e) {
    events.SayStopped(run.MembersMet() == 0 ? "cannot read -: " : "reading stopped in -: ", e);
    return run.MembersMet() == 0 ? kExitCannotOpen : kExitMemberFailed;
  }
  events.Bar().End();
  for (const std::string& problem : run.Disagreements()) std::fprintf(err, "zipkit: %s\n", EscapedName(problem).c_str());
  const int unmatched = masks.ReportUnmatched(err);
  if (!extracting) std::fprintf(out, "%d member(s) tested, %d failed\n", run.MembersMet(), events.Failures());
  return events.Failures() == 0 && run.Disagreements().empty() && unmatched == 0 ? kExitOk : kExitMemberFailed;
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
    return RunStream(command, out, err, *input);
  }
  TZipKitRun run(command, out, err);
  return run.Run();
}
