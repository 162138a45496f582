// LauncherRules.h - the launcher's small text rules: reseller id, application title, error-report text, flattened names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The file-name part of a path: everything after the last path separator ('/', and '\' on Windows).
std::string ExtractFileName(const std::string& path);

// The name a stored member is unpacked under: the part after its last '/' or '\\' (the launcher
// drops the folders); empty for a folder entry.
std::string FlattenedName(const std::string& storedName);

// Whether a stored name is the setup program the launcher may start: "Setup.exe" in any letter
// case at the top of the archive, not inside a folder.
bool IsTopLevelSetupProgram(const std::string& storedName);

// The groups of stored names that unpack to the same file: equal flattened names, letter case
// ignored as Windows ignores it. Each group holds the indexes into `storedNames` in their order;
// folder entries take part in none.
std::vector<std::vector<size_t>> CollidingNames(const std::vector<std::string>& storedNames);

// Says which names of a group collide: "a/x.txt and b/X.txt unpack to the same file x.txt".
std::string CollisionText(const std::vector<std::string>& storedNames, const std::vector<size_t>& group);

// Whether the Windows launcher (built without the library methods) decodes a member compressed
// with this method: stored, Shrink, Reduce, Implode, Deflate, Deflate64 and PPMd.
bool WindowsLauncherDecodes(uint16_t method);

// The reseller identifier in a launcher's file name: the text after the first "-" up to the
// first "."; empty when there is no "-", no ".", or the "." does not come at least two places
// after the "-". "Setup-12345.exe" gives "12345", "Setup-a-b.exe" gives "a-b". A trailing "(N)"
// of digits, with or without a space before it, that browsers add to a second download is
// dropped: "Setup-12345 (1).exe" and "Setup-12345(2).exe" give "12345".
std::string ResellerIdFromExeName(const std::string& exeName);

// The application title: the program file's name cut at its first ".", every letter after the
// first in lower case ("SETUP-AB.EXE" gives "Setup-ab").
std::string ApplicationTitleFor(const std::string& programFileName);

// The text of the default error report: the message, followed by "." when its last character
// sorts after "." (as letters and digits do).
std::string DefaultErrorReportText(const std::string& message);
