// ZipKitCat.cpp - zipkit cat (and extract -c): the bytes of the members the masks choose go to
// standard output one after another, in the archive's order, and nothing else goes there; as
// unzip -p, a folder gives nothing and a link its target. Failures and notes go to standard
// error; a member that fails part way has already sent what it decoded. An archive file is read
// through abzip::Archive, "-" front to back through abzip::stream_entries.
#include "ZipKitTool.h"

#include <abzip/abzip.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "ZipKitArchive.h"
#include "ZipKitMessages.h"
#include "ZipKitPassword.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Terminal.h"

namespace {

// Standard output as raw bytes (no text-mode line ends on Windows).
class TStandardOutput {
public:
  explicit TStandardOutput(std::FILE* out) {
    std::fflush(out);
    output_ = OpenStandardOutput();
  }
  void Write(const std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const auto piece = static_cast<int32_t>(std::min<std::size_t>(size - done, 1u << 30));
      if (output_->Write(data + done, piece) != piece)
        throw abzip::FileError("", "cannot write to standard output: " + SysErrorMessage(LastOSError()));
      done += static_cast<std::size_t>(piece);
    }
  }
  abzip::Sink Sink() {
    return [this](const std::uint8_t* data, std::size_t size) { Write(data, size); };
  }

private:
  std::unique_ptr<TStream> output_;
};

// Counts and shows the failures; true when the run must stop (cancelled, or the output refused).
class TCatFailures {
public:
  TCatFailures(const TZipKitCommand& command, std::FILE* err, bool canPrompt)
      : command_(command), err_(err), canPrompt_(canPrompt) {}
  bool Fail(const abzip::Error& e) {
    if (Interrupted() || e.code() == abzip::ErrorCode::Cancelled) {
      std::fprintf(err_, "zipkit: stopped: interrupted\n");
      return true;
    }
    ++count_;
    const std::string member = e.member().empty() ? std::string() : EscapedName(e.member()) + ": ";
    std::fprintf(err_, "zipkit: %s%s\n", member.c_str(), EscapedName(FailureWords(e, command_.Verbose, canPrompt_)).c_str());
    return e.code() == abzip::ErrorCode::File;
  }
  int Count() const { return count_; }

private:
  const TZipKitCommand& command_;
  std::FILE* err_;
  bool canPrompt_;
  int count_ = 0;
};

int CatFile(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  std::optional<abzip::Archive> archive = OpenArchive(command, err);
  if (!archive) return kExitCannotOpen;
  CatchInterrupts();
  const bool canPrompt = !command.HasPassword && InputIsTerminal();
  TTerminalPasswords passwords([err] { std::fflush(err); });
  if (command.HasPassword) archive->set_password(command.Password);
  if (canPrompt)
    archive->set_password_callback(
        [&passwords](const abzip::Entry& entry, int) { return passwords.Ask(EscapedName(entry.name)); });
  archive->set_progress_callback([](const abzip::Progress&) { return !Interrupted(); });
  abzip::MaskSelection selection = SelectionOf(command);
  TStandardOutput output(out);
  TCatFailures failures(command, err, canPrompt);
  bool encryptedChosen = false;
  for (const abzip::Entry& entry : *archive) {
    if (!selection(entry) || entry.is_directory) continue;
    encryptedChosen = encryptedChosen || entry.encrypted();
    try {
      archive->extract_to(entry, output.Sink());
    } catch (const abzip::Error& e) {
      if (failures.Fail(e)) return kExitMemberFailed;
    }
  }
  NoteUnusedPassword(command, encryptedChosen, err);
  const int unmatched = ReportUnmatched(selection, err);
  return failures.Count() == 0 && unmatched == 0 ? kExitOk : kExitMemberFailed;
}

// The archive read from standard input: nobody is asked for a password (standard input is the
// archive), and the members come in the order they are stored.
int CatStream(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  const std::unique_ptr<TStream> input = OpenStandardInput();
  const abzip::ReadFunction read = [&input](std::uint8_t* buffer, std::size_t size) {
    return static_cast<std::size_t>(input->Read(buffer, static_cast<int32_t>(std::min<std::size_t>(size, INT32_MAX))));
  };
  CatchInterrupts();
  abzip::MaskSelection selection = SelectionOf(command);
  TStandardOutput output(out);
  TCatFailures failures(command, err, false);
  bool encryptedChosen = false;
  abzip::ExtractAllOptions options;
  options.filter = [&](const abzip::Entry& entry) {
    const bool chosen = selection(entry);
    encryptedChosen = encryptedChosen || (chosen && entry.encrypted());
    return chosen;
  };
  options.on_failure = [&failures](const abzip::Error& e) {
    if (failures.Fail(e)) throw e;
  };
  abzip::StreamOptions stream;
  stream.code_page = command.CodePage;
  if (command.HasPassword) stream.password = command.Password;
  stream.progress = [](const abzip::Progress&) { return !Interrupted(); };
  try {
    abzip::stream_entries(read, [&output](const abzip::Entry&) { return output.Sink(); }, options, stream);
  } catch (const abzip::Error& e) {
    const bool unread = e.code() == abzip::ErrorCode::Open;
    if (unread) std::fprintf(err, "zipkit: cannot read -: %s\n", EscapedName(e.reason()).c_str());
    else if (e.code() != abzip::ErrorCode::File && e.code() != abzip::ErrorCode::Cancelled) failures.Fail(e);
    return unread ? kExitCannotOpen : kExitMemberFailed;
  }
  NoteUnusedPassword(command, encryptedChosen, err);
  const int unmatched = ReportUnmatched(selection, err);
  return failures.Count() == 0 && unmatched == 0 ? kExitOk : kExitMemberFailed;
}

}  // namespace

int RunZipKitCat(const TZipKitCommand& command, std::FILE* out, std::FILE* err) {
  return command.Archive == "-" ? CatStream(command, out, err) : CatFile(command, out, err);
}
