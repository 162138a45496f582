// ZipKitArchive.cpp - opening an archive, the members a command's masks choose, failures in words.
#include "ZipKitArchive.h"

#include "ZipKitMessages.h"
#include "ZipKitRemote.h"

abzip::MaskSelection SelectionOf(const TZipKitCommand& command) {
  return abzip::MaskSelection(command.Masks, command.Excludes, {.ignore_case = command.IgnoreCase});
}

int ReportUnmatched(const abzip::MaskSelection& selection, std::FILE* err) {
  const std::vector<std::string> unmatched = selection.unmatched();
  for (const std::string& mask : unmatched) std::fprintf(err, "zipkit: %s: no member matches\n", EscapedName(mask).c_str());
  return static_cast<int>(unmatched.size());
}

std::optional<abzip::Archive> OpenArchive(const TZipKitCommand& command, std::FILE* err) {
  try {
    return OpenNamedArchive(command, err);  // a file, or a URL (ZipKitRemote)
  } catch (const abzip::Error& e) {
    std::string words = e.reason();
    if (command.Verbose && !e.detail().empty()) words += " [" + e.detail() + "]";
    // A cut download still holds its complete members, which reading front to back finds.
    if (words.rfind("ends early", 0) == 0 && command.Action != "list")
      words += "; zipkit " + command.Action + " - <" + command.Archive + " reads the complete members";
    std::fprintf(err, "zipkit: cannot open %s: %s\n", EscapedName(command.Archive).c_str(), EscapedName(words).c_str());
    return std::nullopt;
  }
}

std::string FailureWords(const abzip::Error& e, bool verbose, bool canPrompt) {
  std::string words = e.reason();
  if (e.code() == abzip::ErrorCode::Password && words == "needs a password")
    words = canPrompt ? "skipped: no password given" : "needs a password: give it with -p";
  if (verbose && !e.detail().empty()) words += " [" + e.detail() + "]";
  return words;
}

void NoteUnusedPassword(const TZipKitCommand& command, bool encryptedChosen, std::FILE* err) {
  if (!command.HasPassword || encryptedChosen) return;
  std::fprintf(err, "zipkit: %s: no member is encrypted: the password given with -p was not needed "
                    "(zipkit cat, or extract -c, writes members to standard output)\n",
               EscapedName(command.Archive).c_str());
}
