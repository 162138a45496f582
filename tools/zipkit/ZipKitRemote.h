// ZipKitRemote.h - archives given as http:// or https:// URLs: opened through the library's
// Archive::open_url, the requests shown with -v, the bytes fetched counted for the progress bar
// and, with -v, summed up at the end.
#pragma once

#include <abzip/abzip.h>

#include <cstdio>
#include <string>

struct TZipKitCommand;

// Whether the archive named on the command line is a URL (http:// or https://).
bool IsArchiveUrl(const std::string& archive);
// Opens the archive the command names: a file with Archive::open, a URL with Archive::open_url
// (its requests told on err with -v). Raises what the library raises.
abzip::Archive OpenNamedArchive(const TZipKitCommand& command, std::FILE* err);
// " 12.3 MiB fetched" while a URL's archive is read, else empty: the progress bar shows it.
std::string FetchedText();
// With -v, after a URL's archive was read: how much of it was fetched, in how many requests.
void ReportFetched(const TZipKitCommand& command, std::FILE* err);
