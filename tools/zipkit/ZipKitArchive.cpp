// ZipKitArchive.cpp - opening an archive, the members a command's masks choose, failures in words.
#include "ZipKitArchive.h"

#include <cctype>

#include "ZipKitMessages.h"
#include "ZipKitRemote.h"
#include "platform/FileSystem.h"

// The selection remembers which masks have matched, so a caller must test its members and call
// ReportUnmatched with the same object.
abzip::MaskSelection SelectionOf(const TZipKitCommand& command) {
  return abzip::MaskSelection(command.Masks, command.Excludes, {.ignore_case = command.IgnoreCase});
}

// Call this after the whole archive has gone through the selection; earlier, a mask whose member
// is still to come would be named as unmatched.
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
  // Only this exact reason is reworded; other password failures keep the library's words. The
  // comparison has to come before the detail is appended, which would change the text.
  if (e.code() == abzip::ErrorCode::Password && words == "needs a password")
    words = canPrompt ? "skipped: no password given" : "needs a password: give it with -p";
  if (verbose && !e.detail().empty()) words += " [" + e.detail() + "]";
  return words;
}

// encryptedChosen must be gathered over all members first, as CatFile does in its loop, or the
// note could appear wrongly.
void NoteUnusedPassword(const TZipKitCommand& command, bool encryptedChosen, std::FILE* err) {
  if (!command.HasPassword || encryptedChosen || command.Quiet) return;
  std::fprintf(err, "zipkit: %s: no member is encrypted: the password given with -p was not needed "
                    "(zipkit cat, or extract -c, writes members to standard output)\n",
               EscapedName(command.Archive).c_str());
}

namespace {

// The destination as the library reports it, with its separator, and as the user typed it.
struct TDestinationForms {
  std::string Full, Typed;
};

// With -d out in /home/u, Full is "/home/u/out/" and Typed is "out/". For "." or an empty
// directory Typed is empty, so paths show without a prefix.
TDestinationForms DestinationForms(const TZipKitCommand& command) {
  TDestinationForms forms{ExpandFileName(command.Directory) + PathDelim, command.Directory};
  if (forms.Typed == "." || forms.Typed.empty()) forms.Typed.clear();
  else if (forms.Typed.back() != '/' && forms.Typed.back() != PathDelim) forms.Typed += PathDelim;
  return forms;
}

}  // namespace

std::string ShownPath(const TZipKitCommand& command, const std::string& path) {
  const TDestinationForms forms = DestinationForms(command);
  // Full ends in a separator, so /home/u/outer/x does not pass for a path below /home/u/out. The
  // destination itself also comes back unchanged, never as an empty text.
  if (path.size() <= forms.Full.size() || path.compare(0, forms.Full.size(), forms.Full) != 0) return path;
  return forms.Typed + path.substr(forms.Full.size());
}

std::string ShownPaths(const TZipKitCommand& command, std::string text) {
  const TDestinationForms forms = DestinationForms(command);
  // The search resumes after the inserted text. With an absolute -d, Typed can equal Full, and
  // searching from the same place again would never end.
  for (size_t at = text.find(forms.Full); at != std::string::npos; at = text.find(forms.Full, at + forms.Typed.size()))
    text.replace(at, forms.Full.size(), forms.Typed);
  return text;
}

// zipinfo's DOS letters: folder, read, write, executable (a folder, or a program by its
// extension), archive, hidden, system.
std::string ModeText(const abzip::Entry& entry) {
  if (entry.unix_mode != 0) {
    const std::uint32_t mode = entry.unix_mode;
    static const std::pair<std::uint32_t, char> kinds[] = {{0040000, 'd'}, {0120000, 'l'}, {0010000, 'p'},
                                                           {0020000, 'c'}, {0060000, 'b'}, {0140000, 's'}};
    char text[11] = "----------";
    // The whole type field is compared, since the codes share bits: 0060000 contains both 0040000
    // and 0020000. A regular file matches none and keeps its '-'.
    for (const auto& [bits, letter] : kinds)
      if ((mode & 0170000) == bits) text[0] = letter;
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
      if (mode & (0400u >> i)) text[1 + i] = rwx[i];
    // Set-user-id, set-group-id and sticky show in the execute places, capital without execute.
    const auto special = [&text, mode](std::uint32_t bit, int at, char letter) {
      if (mode & bit) text[at] = text[at] == 'x' ? letter : static_cast<char>(letter - 'a' + 'A');
    };
    // These run after the rwx loop because they look at the execute letters it wrote: 04754 gives
    // "rwsr-xr--", while 01666 ends in a capital T.
    special(04000, 3, 's');
    special(02000, 6, 's');
    special(01000, 9, 't');
    return text;
  }
  const std::uint32_t dos = entry.external_attributes & 0xFF;
  const bool folder = entry.is_directory || (dos & 0x10) != 0;
  // The size test keeps the subtraction from wrapping below zero for names shorter than four
  // characters.
  std::string lower = entry.name.substr(entry.name.size() >= 4 ? entry.name.size() - 4 : 0);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool program = lower == ".exe" || lower == ".com" || lower == ".bat" || lower == ".cmd" || lower == ".btm";
  // DOS has no unreadable state, so r is fixed. A file readme.txt with attributes 0x21 (read-only,
  // archive) gives "-r--a--".
  std::string text = folder ? "dr" : "-r";
  text += (dos & 0x01) ? '-' : 'w';
  text += folder || program ? 'x' : '-';
  text += (dos & 0x20) ? 'a' : '-';
  text += (dos & 0x02) ? 'h' : '-';
  text += (dos & 0x04) ? 's' : '-';
  return text;
}

std::optional<std::string> LinkTarget(abzip::Archive& archive, const abzip::Entry& entry) {
  // The size limit keeps a member that merely claims to be a link from being unpacked whole into
  // memory.
  if (!entry.is_symlink || entry.encrypted() || entry.size > 4096) return std::nullopt;
  try {
    const std::vector<std::uint8_t> target = archive.extract(entry);
    return std::string(target.begin(), target.end());
  } catch (const abzip::Error&) {
    return std::nullopt;
  }
}

std::string LinkText(abzip::Archive& archive, const abzip::Entry& entry) {
  const std::optional<std::string> target = LinkTarget(archive, entry);
  // The target comes from the archive, so it is escaped before it is shown.
  return target ? " -> " + EscapedName(*target) : std::string();
}
