// LauncherRules.h - the launcher's small text rules: reseller id, application title, error-report text.
#pragma once

#include <string>

// The file-name part of a path: everything after the last path separator ('/', and '\' on Windows).
std::string ExtractFileName(const std::string& path);

// The reseller identifier in a launcher's file name: the text after the first "-" up to the
// first "."; empty when there is no "-", no ".", or the "." does not come at least two places
// after the "-". "Setup-12345.exe" gives "12345", "Setup-a-b.exe" gives "a-b".
std::string ResellerIdFromExeName(const std::string& exeName);

// The application title: the program file's name cut at its first ".", every letter after the
// first in lower case ("SETUP-AB.EXE" gives "Setup-ab").
std::string ApplicationTitleFor(const std::string& programFileName);

// The text of the default error report: the message, followed by "." when its last character
// sorts after "." (as letters and digits do).
std::string DefaultErrorReportText(const std::string& message);
