// ZipKitTool.cpp - list, test and extract through TAbZipKit: opening by content, safe target
// paths below the chosen folder, passwords from -p or the terminal, failures named with the
// member and said in words (ZipKitMessages).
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

class TZipKitRun {
public:
  TZipKitRun(const TZipKitCommand& command, std::FILE* out, std::FILE* err)
      : command_(command), out_(out), err_(err), bar_(err, IsTerminal(err)),
        passwords_(command.HasPassword ? command.Password : std::string(), TerminalQuestion(), kit_.PasswordRetries()) {}

  int Run();

private:
  bool Open();
  void WarnOfDuplicates();
  int List();
  int RunMembers();
  bool UseDestination();
  TAbRunOptions RunOptions();
  void Connect(TAbZipRun& run);
  void EndMember(const TAbMemberReport& report);
  TPasswordSource::TAsk TerminalQuestion();
  void ReportFailure(int32_t index, const std::exception_ptr& exception, bool fileKept);
  void Say(const std::string& text);
  bool Selected(const std::string& name) const;
  int ReportUnmatchedMasks();
  TAbZipArchive& Archive() { return static_cast<TAbZipArchive&>(*kit_.Archive()); }

  const TZipKitCommand& command_;
  std::FILE* out_;
  std::FILE* err_;
  TProgressBar bar_;
  TAbZipKit kit_;
  TPasswordSource passwords_;
  bool extracting_ = false;
  std::string currentName_;  // escaped
  int32_t passwordMember_ = -1;
  int failures_ = 0;
};

int TZipKitRun::Run() {
  if (!Open()) return kExitCannotOpen;
  WarnOfDuplicates();
  if (command_.Action == "list") return List();
  CatchInterrupts();
  extracting_ = command_.Action == "extract";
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

// Off a terminal, or with -p, nobody is asked.
TPasswordSource::TAsk TZipKitRun::TerminalQuestion() {
  if (command_.HasPassword || !InputIsTerminal()) return nullptr;
  return [this](const std::string& prompt, std::string& answer) {
    bar_.End();
    std::fflush(err_);
    return ReadSecretLine("zipkit: " + prompt, answer);
  };
}

void TZipKitRun::ReportFailure(int32_t index, const std::exception_ptr& exception, bool fileKept) {
  if (Interrupted()) return;  // stopped, not failed: the run says so as it ends
  ++failures_;
  TMemberFailure failure;
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    DescribeException(e, failure);
    const TAbClassifiedError c = ClassifyException(e);
    failure.ErrorClass = c.ErrorClass;
    failure.ErrorCode = c.ErrorCode;
  } catch (...) {
  }
  failure.FileKept = fileKept;
  TAbZipItem& item = Archive().ZipItem(index);
  failure.Method = item.CompressionMethod();
  failure.NeededVersion = item.VersionNeededToExtract();
  failure.Encrypted = item.GetEncrypted();
  failure.PasswordGiven = passwords_.PasswordTried();
  failure.CanPrompt = passwords_.CanPrompt();
  Say("zipkit: " + EscapedName(item.StoredName()) + ": " + FailureText(failure, command_.Verbose) + "\n");
}

void TZipKitRun::Say(const std::string& text) {
  bar_.End();
  std::fputs(text.c_str(), err_);
}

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

// Why a run stopped as a whole: an interrupt, or an output that refused data (which every other
// member would meet too).
std::string StopReason(const std::exception& e) {
  if (Interrupted()) return "interrupted";
  if (dynamic_cast<const EWriteError*>(&e)) return "cannot write the output (is the disk full?)";
  return EscapedName(e.what());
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

bool TZipKitRun::UseDestination() {
  const std::string base = ExpandFileName(command_.Directory);
  try {
    if (!DirExists(base)) CreateDirectoryPath(base);
    kit_.SetBaseDirectory(base);
    kit_.SetExtractOptions(command_.JunkPaths ? TAbExtractOptions{} : TAbExtractOptions{eoCreateDirs, eoRestorePath});
    return true;
  } catch (const std::exception& e) {
    std::fprintf(err_, "zipkit: cannot use the folder %s: %s\n", command_.Directory.c_str(), e.what());
    return false;
  }
}

TAbRunOptions TZipKitRun::RunOptions() {
  TAbRunOptions options;
  options.Extract = extracting_;
  options.RestorePaths = !command_.JunkPaths;
  options.Overwrite = command_.Overwrite;
  options.KeepDamagedFiles = true;  // as unzip does; the message says the file was kept
  options.Threads = command_.Threads;
  options.PasswordsInOrder = passwords_.CanPrompt();
  if (!extracting_ || command_.Masks.empty()) return options;
  std::string masks;
  for (const std::string& mask : command_.Masks) masks += (masks.empty() ? "" : ";") + mask;
  options.Chosen = [this, masks](int32_t index) {
    std::string name = Archive().Items(index)->StoredName();
    if (!IsDirectoryEntry(name)) return MatchesMaskList(name, masks);
    name.pop_back();
    return Selected(name);
  };
  return options;
}

// The run's events come one at a time and its reports in catalogue order, whatever thread they
// come from.
void TZipKitRun::Connect(TAbZipRun& run) {
  TAbZipArchive& archive = Archive();
  run.OnMemberStart = [this, &archive](int32_t index) { currentName_ = EscapedName(archive.Items(index)->StoredName()); };
  run.OnMemberEnd = [this](const TAbMemberReport& report) { EndMember(report); };
  run.OnProgress = [this](int32_t index, unsigned percent, bool& abort) {
    if (index < 0 || percent > 0) bar_.Show(static_cast<uint8_t>(percent), currentName_);
    abort = Interrupted();
  };
  run.OnNeedPassword = [this, &archive](int32_t index, std::string& answer) {
    if (index != passwordMember_) {
      passwords_.BeginMember(EscapedName(archive.Items(index)->StoredName()), archive.ZipItem(index).CompressionMethod());
      passwordMember_ = index;
    }
    passwords_.Answer(answer);
  };
}

void TZipKitRun::EndMember(const TAbMemberReport& report) {
  switch (report.Result) {
    case TAbMemberResult::Done:
    case TAbMemberResult::Stopped: break;  // the run's own reason is said once, as it ends
    case TAbMemberResult::Kept: Say("zipkit: " + EscapedName(report.Path) + ": exists, kept (-o overwrites)\n"); break;
    case TAbMemberResult::Failed: ReportFailure(report.Index, report.Failure, report.FileKept); break;
  }
}

int TZipKitRun::RunMembers() {
  if (extracting_ && !UseDestination()) return kExitCannotOpen;
  TAbZipRun run(Archive(), RunOptions());
  Connect(run);
  try {
    run.Run();
  } catch (const std::exception& e) {
    bar_.End();
    std::fprintf(err_, "zipkit: %s stopped: %s\n", extracting_ ? "extraction" : "testing", StopReason(e).c_str());
    return kExitMemberFailed;
  }
  bar_.End();
  if (!extracting_) {
    std::fprintf(out_, "%d member(s) tested, %d failed\n", Archive().ItemCount(), failures_);
    return failures_ == 0 ? kExitOk : kExitMemberFailed;
  }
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
