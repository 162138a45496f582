// ZipKitArchive.h - what the commands that read an archive share: opening it, the members a
// command's masks choose, the masks that chose none, a failure in words.
#pragma once

#include <abzip/abzip.h>

#include <cstdio>
#include <optional>
#include <string>

#include "ZipKitTool.h"

// The members the command's masks choose (all without masks), less those -x excludes; -C makes
// them match letters of either case alike.
abzip::MaskSelection SelectionOf(const TZipKitCommand& command);

// Names each mask that matched no member ("zipkit: MASK: no member matches"); returns how many.
int ReportUnmatched(const abzip::MaskSelection& selection, std::FILE* err);

// Opens the command's archive; says why not ("zipkit: cannot open ARCHIVE: ...") and gives nothing.
std::optional<abzip::Archive> OpenArchive(const TZipKitCommand& command, std::FILE* err);

// The library's reason for a member's failure, with zipkit's advice where a password is missing
// (canPrompt: a terminal was there to ask on) and, with -v, the reader's own account in brackets.
std::string FailureWords(const abzip::Error& e, bool verbose, bool canPrompt);

// Says once that -p was given although no member the command chose is encrypted: -p is the
// password, not unzip's "to standard output".
void NoteUnusedPassword(const TZipKitCommand& command, bool encryptedChosen, std::FILE* err);

// A path below the destination folder as the user gave it (-d out: "out/docs/a.txt", no -d:
// "docs/a.txt"), whatever absolute form the library reports it in; other paths as they are.
std::string ShownPath(const TZipKitCommand& command, const std::string& path);
// The same for every path below the destination that a text (a failure's reason) holds.
std::string ShownPaths(const TZipKitCommand& command, std::string text);

// The member's permissions as zipinfo shows them: ls's ten letters for a member made on Unix
// ("-rwsr-xr--", "lrwxrwxrwx"), else the DOS attributes in zipinfo's seven letters ("-r--a--").
std::string ModeText(const abzip::Entry& entry);
// " -> TARGET" (escaped) for a link member whose target reads without a password; else empty.
std::string LinkText(abzip::Archive& archive, const abzip::Entry& entry);
// The target a link member holds, when it reads without a password.
std::optional<std::string> LinkTarget(abzip::Archive& archive, const abzip::Entry& entry);
