// ZipKitTool.cpp - list, test and extract through the public library (abzip/abzip.h): an archive
// file with Archive, standard input with test_stream and extract_stream. The library checks,
// plans and words every failure; zipkit chooses members by its masks, asks for passwords on the
// terminal, draws the progress bar and prints what happened, names escaped.
#include "ZipKitTool.h"

#include <abzip/abzip.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>

#include "ZipKitArchive.h"
#include "ZipKitMessages.h"
#include "ZipKitPassword.h"
#include "ZipKitProgress.h"
#include "ZipKitRemote.h"
#include "platform/CodePages.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Terminal.h"

namespace {

// What zipkit shows of a run, whichever way the library runs it (a file on one thread or on
// workers, a pipe): a line for each failure and each file kept, the progress bar, the password
// questions.
class TZipKitShow {
public:
  TZipKitShow(const TZipKitCommand& command, std::FILE* out, std::FILE* err)
      : command_(command), out_(out), err_(err), bar_(err, IsTerminal(err) && !command.Quiet), passwords_([this] { Flush(); }) {}

  // The library's options for the command; the selection chooses the members. canAsk: a terminal
  // is there to answer -i (standard input is not the archive).
  abzip::ExtractAllOptions Options(abzip::MaskSelection& selection, bool canAsk);
  // Once, after an extraction: how many existing files were kept unasked.
  void SayKept();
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
  bool EncryptedChosen() const { return encryptedChosen_; }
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
  abzip::OverwriteAnswer AskOverwrite(const std::string& path);
  void Say(const std::string& text) {
    bar_.End();
    std::fputs(text.c_str(), err_);
  }

  const TZipKitCommand& command_;
  std::FILE* out_;
  std::FILE* err_;
  TProgressBar bar_;
  TTerminalPasswords passwords_;
  int failures_ = 0;
  int disagreements_ = 0;
  size_t kept_ = 0;
  bool asking_ = false;  // -i with a terminal to ask on
  bool encryptedChosen_ = false;
};

// -o replaces, -n (the default) keeps, -i asks; -u and -f replace the older files unless -n or -i
// says otherwise.
abzip::Overwrite OverwriteOf(const TZipKitCommand& command, bool canAsk) {
  if (command.Overwrite) return abzip::Overwrite::Always;
  if (command.AskOverwrite) return canAsk ? abzip::Overwrite::Ask : abzip::Overwrite::Never;
  if (command.KeepExisting) return abzip::Overwrite::Never;
  return command.UpdateOnly || command.FreshenOnly ? abzip::Overwrite::Always : abzip::Overwrite::Never;
}

abzip::ExtractAllOptions TZipKitShow::Options(abzip::MaskSelection& selection, bool canAsk) {
  abzip::ExtractAllOptions options;
  options.restore_paths = !command_.JunkPaths;
  options.overwrite = OverwriteOf(command_, canAsk);
  options.refresh = command_.UpdateOnly    ? abzip::Refresh::Update
                    : command_.FreshenOnly ? abzip::Refresh::Freshen
                                           : abzip::Refresh::All;
  asking_ = options.overwrite == abzip::Overwrite::Ask;
  if (asking_) options.on_overwrite = [this](const abzip::Entry&, const std::string& path) { return AskOverwrite(path); };
  else if (command_.AskOverwrite && command_.Action == "extract" && !command_.Quiet)
    Say(std::string("zipkit: -i: ") + (command_.Archive == "-" ? "standard input is the archive" : "no terminal to ask on") +
        ": existing files are kept\n");
  options.threads = command_.Threads;
  options.keep_damaged_files = true;  // as unzip does; the message says the file was kept
  options.filter = [this, &selection](const abzip::Entry& entry) {
    const bool chosen = selection(entry);
    encryptedChosen_ = encryptedChosen_ || (chosen && entry.encrypted());
    return chosen;
  };
  options.on_failure = [this](const abzip::Error& e) { Failure(e); };
  // test -v: a line a member, in the archive's order.
  if (command_.Action == "test" && command_.Verbose && !command_.Quiet)
    options.on_entry_done = [this](const abzip::Entry& entry, const abzip::Error* failure) {
      bar_.End();
      std::fprintf(out_, "%s  %s%s\n", failure ? "FAILED" : "OK    ", EscapedName(entry.name).c_str(),
                   failure ? (": " + EscapedName(failure->reason())).c_str() : "");
    };
  options.on_kept = [this](const abzip::Entry&, const std::string& path) {
    ++kept_;
    if (command_.Verbose) Say("zipkit: " + EscapedName(ShownPath(command_, path)) + ": exists, kept\n");
  };
  return options;
}

void TZipKitShow::SayKept() {
  if (kept_ == 0 || asking_ || command_.Quiet) return;
  Flush();
  std::fprintf(err_, "zipkit: %zu existing %s kept (-o replaces %s)\n", kept_, kept_ == 1 ? "file" : "files",
               kept_ == 1 ? "it" : "them");
}

// unzip's question and answers: y or yes, n or no, A or all, N or none (the end of the input
// answers none); anything else asks again.
abzip::OverwriteAnswer TZipKitShow::AskOverwrite(const std::string& path) {
  Flush();
  const std::string prompt = "zipkit: replace " + EscapedName(ShownPath(command_, path)) + "? [y]es, [n]o, [A]ll, [N]one: ";
  for (std::string answer; ReadAnswerLine(prompt, answer);) {
    if (answer == "y" || answer == "Y" || answer == "yes") return abzip::OverwriteAnswer::Yes;
    if (answer == "n" || answer == "no") return abzip::OverwriteAnswer::No;
    if (answer == "A" || answer == "all") return abzip::OverwriteAnswer::All;
    if (answer == "N" || answer == "none") return abzip::OverwriteAnswer::None;
  }
  return abzip::OverwriteAnswer::None;
}

// The library's reason, with zipkit's advice where a password is missing, and the reader's own
// account with -v.
std::string TZipKitShow::Words(const abzip::Error& e) const {
  const std::string words = FailureWords(e, command_.Verbose, CanPrompt());
  return command_.Action == "extract" ? ShownPaths(command_, words) : words;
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

// The archive's comment after the listing, each of its lines escaped on a line of its own.
void ListComment(const std::string& comment, std::FILE* out) {
  if (comment.empty()) return;
  const char* lead = "comment: ";
  for (size_t start = 0; start <= comment.size();) {
    size_t end = comment.find('\n', start);
    if (end == std::string::npos) end = comment.size();
    std::string line = comment.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (end < comment.size() || !line.empty()) std::fprintf(out, "%s%s\n", lead, EscapedName(line).c_str());
    lead = "         ";
    start = end + 1;
  }
}

// One line a member, as zipinfo shows its permissions and ls a link's target.
int List(const TZipKitCommand& command, abzip::Archive& archive, abzip::MaskSelection& selection, std::FILE* out,
         std::FILE* err) {
  if (!command.Quiet)
    std::fprintf(out, "%-10s %10s %10s  %-10s %-9s %-19s %-8s  %s\n", "Mode", "Size", "Packed", "Method", "Encrypted",
                 "Modified", "CRC-32", "Name");
  uint64_t total = 0;
  size_t listed = 0;
  for (const abzip::Entry& entry : archive) {
    if (!selection(entry)) continue;
    const TLocalTime m = ModifiedTime(entry);
    std::fprintf(out, "%-10s %10llu %10llu  %-10s %-9s %04d-%02d-%02d %02d:%02d:%02d %08x  %s%s\n", ModeText(entry).c_str(),
                 static_cast<unsigned long long>(entry.size), static_cast<unsigned long long>(entry.packed_size),
                 entry.method_name.c_str(), EncryptionText(entry.encryption), m.Year, m.Month, m.Day, m.Hour, m.Minute,
                 m.Second, entry.crc32, EscapedName(entry.name).c_str(), LinkText(archive, entry).c_str());
    total += entry.size;
    ++listed;
  }
  if (!command.Quiet) {
    std::fprintf(out, "%-10s %10llu %zu member(s)\n", "", static_cast<unsigned long long>(total), listed);
    ListComment(archive.comment(), out);
  }
  std::fflush(out);
  return ReportUnmatched(selection, err) == 0 ? kExitOk : kExitMemberFailed;
}

int RunArchive(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  std::optional<abzip::Archive> archive = OpenArchive(command, err);
  if (!archive) return kExitCannotOpen;
  // Names listed twice at the same local header (as in some jar files) are taken once.
  for (const std::string& name : archive->duplicate_names())
    std::fprintf(err, "zipkit: warning: %s is listed twice in the central directory with the same data; taken once\n",
                 EscapedName(name).c_str());
  for (const abzip::Finding& warning : archive->warnings())
    std::fprintf(err, "zipkit: warning: %s\n", EscapedName(warning.text).c_str());
  abzip::MaskSelection selection = SelectionOf(command);
  if (command.Action == "list") return List(command, *archive, selection, out, err);
  const bool extracting = command.Action == "extract";
  if (extracting && !UseDestination(command, err)) return kExitCannotOpen;
  CatchInterrupts();
  TZipKitShow show(command, out, err);
  if (command.HasPassword) archive->set_password(command.Password);
  archive->set_password_callback(show.Question());
  archive->set_progress_callback([&show](const abzip::Progress& progress) { return show.Progress(progress); });
  const abzip::ExtractAllOptions options = show.Options(selection, InputIsTerminal());
  abzip::ExtractSummary summary;
  try {
    summary = extracting ? archive->extract_all(command.Directory, options) : archive->test_all(options);
  } catch (const abzip::Error& e) {
    show.SayStopped(extracting ? "extraction stopped: " : "testing stopped: ", e);
    return kExitMemberFailed;
  }
  show.Flush();
  if (!extracting && !command.Quiet) std::fprintf(out, "%zu member(s) tested, %d failed\n", summary.entries, show.Failures());
  show.SayKept();
  NoteUnusedPassword(command, show.EncryptedChosen(), err);
  const int unmatched = ReportUnmatched(selection, err);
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
  TZipKitShow show(command, out, err);
  abzip::MaskSelection selection = SelectionOf(command);
  abzip::StreamOptions stream;
  stream.code_page = command.CodePage;
  if (command.HasPassword) stream.password = command.Password;
  stream.progress = [](const abzip::Progress&) { return !Interrupted(); };
  stream.on_disagreement = [&show](const abzip::Disagreement& found) { show.Disagreement(found); };
  stream.on_warning = [&show](const abzip::Finding& warning) { show.Warning(warning); };
  const abzip::ExtractAllOptions options = show.Options(selection, false);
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
  show.SayKept();
  NoteUnusedPassword(command, show.EncryptedChosen(), err);
  const int unmatched = ReportUnmatched(selection, err);
  if (!extracting && !command.Quiet) std::fprintf(out, "%zu member(s) tested, %d failed\n", summary.entries, show.Failures());
  return show.Failures() == 0 && show.Disagreements() == 0 && unmatched == 0 ? kExitOk : kExitMemberFailed;
}

}  // namespace

int RunZipKit(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
#if ABZIP_HAS_WRITER
  if (command.Action == "create") return RunZipKitCreate(command, out, err);
#endif
  if (command.Action == "test" && (command.Strict || command.Json)) return RunZipKitReport(command, out, err);
  if (command.Action == "cat") return RunZipKitCat(command, out, err);
  if (command.Action == "list" && command.Json && command.Archive != "-") return RunZipKitListJson(command, out, err);
  if (command.Archive != "-") {
    const int rc = RunArchive(command, out, err);
    ReportFetched(command, err);  // a URL's archive with -v: what was fetched
    return rc;
  }
  if (command.Action == "list") {
    std::fprintf(err, "zipkit: cannot list -: a listing needs the central directory at the end; "
                      "test - and extract - read standard input\n");
    return kExitCannotOpen;
  }
  return RunStream(command, out, err);
}
