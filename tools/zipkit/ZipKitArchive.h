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
