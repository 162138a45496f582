// ZipKitTool.cpp - list, test and extract through the public library (abzip/abzip.h): an archive
// file with Archive, standard input with test_stream and extract_stream. The library checks,
// plans and words every failure; zipkit chooses members by its masks, asks for passwords on the
// terminal, draws the progress bar and prints what happened, names escaped.
#include "ZipKitTool.h"

#include <abzip/abzip.h>

#include <memory>
#include <optional>

#include "ZipKitMessages.h"
#include "ZipKitPassword.h"
#include "ZipKitProgress.h"
#include "platform/CodePages.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Terminal.h"

namespace {

bool IsDirectoryEntry(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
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
      if (abzip::matches_mask(name, masks_[i])) chosen = matched_[i] = true;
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

// What zipkit shows of a run, whichever way the library runs it (a file on one thread or on
// workers, a pipe): a line for each failure and each file kept, the progress bar, the password
// questions.
class TZipKitShow {
public:
  TZipKitShow(const TZipKitCommand& command, std::FILE* err)
      : command_(command), err_(err), bar_(err, IsTerminal(err)), passwords_([this] { Flush(); }) {}

  // The library's options for the command; masks choose the members when extracting.
  abzip::ExtractAllOptions Options(bool extracting, TZipKitMasks& masks);
  // Off a terminal, or with -p, nobody is asked.
  bool CanPrompt() const { return !command_.HasPassword && InputIsTerminal(); }
  abzip::PasswordCallback Question() {
    if (!CanPrompt()) return nullptr;
    return [this](const abzip::Entry& entry, int) { return passwords_.Ask(EscapedName(entry.name)); };
  }
  bool Progress(const abzip::Progress& progress) {
    if (progress.percent > 0 && progress.entry)
      bar_.Show(static_cast<uint8_t>(progress.percent), EscapedName(progress.entry->name));
    return !Interrupted();
  }
  int Failures() const { return failures_; }
  int Disagreements() const { return disagreements_; }
  // The central directory disagrees with what a stream held.
  void Disagreement(const abzip::Disagreement& found) {
    ++disagreements_;
    Say("zipkit: " + EscapedName(found.text) + "\n");
  }
  void Warning(const abzip::Finding& warning) { Say("zipkit: warning: " + EscapedName(warning.text) + "\n"); }
  // Says the run stopped as a whole (what: "extraction stopped: ", ...), and why.
  void SayStopped(const char* what, const abzip::Error& e) {
    Flush();
    std::fprintf(err_, "zipkit: %s%s\n", what, Interrupted() ? "interrupted" : EscapedName(e.reason()).c_str());
  }
  void Flush() {
    bar_.End();
    std::fflush(err_);
  }

private:
  void Failure(const abzip::Error& e);
  std::string Words(const abzip::Error& e) const;
  void Say(const std::string& text) {
    bar_.End();
    std::fputs(text.c_str(), err_);
  }

  const TZipKitCommand& command_;
  std::FILE* err_;
  TProgressBar bar_;
  TTerminalPasswords passwords_;
  int failures_ = 0;
  int disagreements_ = 0;
};

abzip::ExtractAllOptions TZipKitShow::Options(bool extracting, TZipKitMasks& masks) {
  abzip::ExtractAllOptions options;
  options.restore_paths = !command_.JunkPaths;
  options.overwrite = command_.Overwrite;
  options.threads = command_.Threads;
  options.keep_damaged_files = true;  // as unzip does; the message says the file was kept
  if (extracting) options.filter = [&masks](const abzip::Entry& entry) { return masks.Choose(entry.name); };
  options.on_failure = [this](const abzip::Error& e) { Failure(e); };
  options.on_kept = [this](const abzip::Entry&, const std::string& path) {
    Say("zipkit: " + EscapedName(path) + ": exists, kept (-o overwrites)\n");
  };
  return options;
}

// The library's reason, with zipkit's advice where a password is missing, and the reader's own
// account with -v.
std::string TZipKitShow::Words(const abzip::Error& e) const {
  std::string words = e.reason();
  if (e.code() == abzip::ErrorCode::Password && words == "needs a password")
    words = CanPrompt() ? "skipped: no password given" : "needs a password: give it with -p";
  if (command_.Verbose && !e.detail().empty()) words += " [" + e.detail() + "]";
  return words;
}

void TZipKitShow::Failure(const abzip::Error& e) {
  if (Interrupted()) return;  // stopped, not failed: the run says so as it ends
  ++failures_;
  Say("zipkit: " + EscapedName(e.member()) + ": " + EscapedName(Words(e)) + "\n");
}

// The folder to extract into, created (with the folders above it) when missing; false, after
// saying why, when it cannot be.
bool UseDestination(const TZipKitCommand& command, std::FILE* err) {
  std::vector<std::string> missing;
  for (std::string folder = ExpandFileName(command.Directory); !folder.empty() && !DirectoryExists(folder);) {
    missing.push_back(folder);
    const size_t cut = folder.find_last_of(PathDelim);
    if (cut == std::string::npos || cut == 0) break;
    folder.resize(cut);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (CreateDir(*folder) || DirectoryExists(*folder)) continue;
    std::fprintf(err, "zipkit: cannot use the folder %s: %s\n", command.Directory.c_str(),
                 SysErrorMessage(LastOSError()).c_str());
    return false;
  }
  return true;
}

// "-", "ZipCrypto" or "AES-128/192/256".
const char* EncryptionText(abzip::Encryption encryption) {
  switch (encryption) {
    case abzip::Encryption::None: return "-";
    case abzip::Encryption::Traditional: return "ZipCrypto";
    case abzip::Encryption::Aes128: return "AES-128";
    case abzip::Encryption::Aes192: return "AES-192";
    case abzip::Encryption::Aes256: return "AES-256";
  }
  return "?";
}

// The member's modification time in local time: from a time extra when it has one, else the DOS
// date and time as stored.
TLocalTime ModifiedTime(const abzip::Entry& entry) {
  TLocalTime local;
  if (entry.modified_utc && UnixTimeToLocal(*entry.modified_utc, local)) return local;
  const abzip::DosTime& t = entry.dos_time;
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

int List(const abzip::Archive& archive, std::FILE* out) {
  std::fprintf(out, "%10s %10s  %-10s %-9s %-19s %-8s  %s\n", "Size", "Packed", "Method", "Encrypted", "Modified",
               "CRC-32", "Name");
  uint64_t total = 0;
  for (const abzip::Entry& entry : archive) {
    const TLocalTime m = ModifiedTime(entry);
    std::fprintf(out, "%10llu %10llu  %-10s %-9s %04d-%02d-%02d %02d:%02d:%02d %08x  %s\n",
                 static_cast<unsigned long long>(entry.size), static_cast<unsigned long long>(entry.packed_size),
                 entry.method_name.c_str(), EncryptionText(entry.encryption), m.Year, m.Month, m.Day, m.Hour, m.Minute,
                 m.Second, entry.crc32, EscapedName(entry.name).c_str());
    total += entry.size;
  }
  std::fprintf(out, "%10llu %zu member(s)\n", static_cast<unsigned long long>(total), archive.size());
  return kExitOk;
}

std::optional<abzip::Archive> Open(const TZipKitCommand& command, std::FILE* err) {
  try {
    return abzip::Archive::open(command.Archive, {.code_page = command.CodePage});
  } catch (const abzip::Error& e) {
    std::string words = e.reason();
    if (command.Verbose && !e.detail().empty()) words += " [" + e.detail() + "]";
    std::fprintf(err, "zipkit: cannot open %s: %s\n", command.Archive.c_str(), EscapedName(words).c_str());
    return std::nullopt;
  }
}

int RunArchive(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  std::optional<abzip::Archive> archive = Open(command, err);
  if (!archive) return kExitCannotOpen;
  // Names listed twice at the same local header (as in some jar files) are taken once.
  for (const std::string& name : archive->duplicate_names())
    std::fprintf(err, "zipkit: warning: %s is listed twice in the central directory with the same data; taken once\n",
                 EscapedName(name).c_str());
  for (const abzip::Finding& warning : archive->warnings())
    std::fprintf(err, "zipkit: warning: %s\n", EscapedName(warning.text).c_str());
  if (command.Action == "list") return List(*archive, out);
  const bool extracting = command.Action == "extract";
  if (extracting && !UseDestination(command, err)) return kExitCannotOpen;
  CatchInterrupts();
  TZipKitShow show(command, err);
  TZipKitMasks masks(command.Masks);
  if (command.HasPassword) archive->set_password(command.Password);
  archive->set_password_callback(show.Question());
  archive->set_progress_callback([&show](const abzip::Progress& progress) { return show.Progress(progress); });
  const abzip::ExtractAllOptions options = show.Options(extracting, masks);
  try {
    if (extracting) archive->extract_all(command.Directory, options);
    else archive->test_all(options);
  } catch (const abzip::Error& e) {
    show.SayStopped(extracting ? "extraction stopped: " : "testing stopped: ", e);
    return kExitMemberFailed;
  }
  show.Flush();
  if (!extracting) {
    std::fprintf(out, "%zu member(s) tested, %d failed\n", archive->size(), show.Failures());
    return show.Failures() == 0 ? kExitOk : kExitMemberFailed;
  }
  const int unmatched = masks.ReportUnmatched(err);
  return show.Failures() == 0 && unmatched == 0 ? kExitOk : kExitMemberFailed;
}

// Test or extract with the archive read front to back from standard input. Nobody is asked for a
// password: standard input is the archive.
int RunStream(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  const bool extracting = command.Action == "extract";
  if (!command.CodePage.empty() && !CodePageAvailable(command.CodePage)) {
    std::fprintf(err, "zipkit: cannot open -: the code page \"%s\" is not available on this system\n",
                 command.CodePage.c_str());
    return kExitCannotOpen;
  }
  if (extracting && !UseDestination(command, err)) return kExitCannotOpen;
  // Read on this thread: with a second core, members decode on workers while the next ones are
  // read, and the pipe (enlarged where the system allows) holds what the writer sends ahead. A
  // thread of its own draining the pipe measured slower: it takes a core's share for copies.
  const std::unique_ptr<TStream> input = OpenStandardInput();
  const abzip::ReadFunction read = [&input](std::uint8_t* buffer, std::size_t size) {
    return static_cast<std::size_t>(input->Read(buffer, static_cast<int32_t>(std::min<std::size_t>(size, INT32_MAX))));
  };
  CatchInterrupts();
  TZipKitShow show(command, err);
  TZipKitMasks masks(command.Masks);
  abzip::StreamOptions stream;
  stream.code_page = command.CodePage;
  if (command.HasPassword) stream.password = command.Password;
  stream.progress = [](const abzip::Progress&) { return !Interrupted(); };
  stream.on_disagreement = [&show](const abzip::Disagreement& found) { show.Disagreement(found); };
  stream.on_warning = [&show](const abzip::Finding& warning) { show.Warning(warning); };
  const abzip::ExtractAllOptions options = show.Options(extracting, masks);
  abzip::ExtractSummary summary;
  try {
    summary = extracting ? abzip::extract_stream(read, command.Directory, options, stream)
                         : abzip::test_stream(read, options, stream);
  } catch (const abzip::Error& e) {
    const bool unread = e.code() == abzip::ErrorCode::Open;
    show.SayStopped(unread ? "cannot read -: " : "reading stopped in -: ", e);
    return unread ? kExitCannotOpen : kExitMemberFailed;
  }
  show.Flush();
  const int unmatched = masks.ReportUnmatched(err);
  if (!extracting) std::fprintf(out, "%zu member(s) tested, %d failed\n", summary.entries, show.Failures());
  return show.Failures() == 0 && show.Disagreements() == 0 && unmatched == 0 ? kExitOk : kExitMemberFailed;
}

}  // namespace

int RunZipKit(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
#if ABZIP_HAS_WRITER
  if (command.Action == "create") return RunZipKitCreate(command, out, err);
#endif
  if (command.Action == "test" && (command.Strict || command.Json)) return RunZipKitReport(command, out, err);
  if (command.Archive != "-") return RunArchive(command, out, err);
  if (command.Action == "list") {
    std::fprintf(err, "zipkit: cannot list -: a listing needs the central directory at the end; "
                      "test - and extract - read standard input\n");
    return kExitCannotOpen;
  }
  return RunStream(command, out, err);
}
