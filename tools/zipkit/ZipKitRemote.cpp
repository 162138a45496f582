// ZipKitRemote.cpp - zipkit's side of archives at URLs: the library reads them by range requests
// (the tail, the central directory, then only the members asked for); zipkit shows the requests
// with -v and counts the bytes fetched.
#include "ZipKitRemote.h"

#include <atomic>
#include <cctype>

#include "ZipKitMessages.h"
#include "ZipKitTool.h"

namespace {

// Opens the archive named on the command line and, for a URL, keeps process-wide counts of what
// was fetched. OpenNamedArchive sets remote and installs a callback that adds up bytes and
// requests; FetchedText and ReportFetched read the totals later and give nothing while remote is
// false. The counters are never reset, so they run on over the whole process.
std::atomic<bool> remote{false};
std::atomic<std::uint64_t> fetched{0};
std::atomic<std::uint64_t> requests{0};
// Stays 0 until open_url has succeeded; ReportFetched then leaves out the percentage, which would
// divide by it.
std::atomic<std::uint64_t> archiveSize{0};

// "12.3 MiB", "512 KiB", "100 bytes".
std::string Amount(std::uint64_t bytes) {
  char text[48];
  // 1536 bytes read "1.5 KiB". MiB is the largest unit, so 2 GiB reads "2048.0 MiB".
  if (bytes < 1024) std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  else std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  return text;
}

// One request as -v shows it: "GET bytes=100-199: 206, 100 bytes in 0.002 s".
void ShowRequest(const abzip::SourceRequest& r, std::FILE* err) {
  // A negative offset asks for the last length bytes, as in "bytes=-100". Otherwise the end is
  // inclusive, hence the minus 1: offset 100 with length 100 gives 100-199.
  std::string range = r.offset < 0 ? "bytes=-" + std::to_string(r.length)
                                   : "bytes=" + std::to_string(r.offset) + "-" +
                                         std::to_string(static_cast<std::uint64_t>(r.offset) + r.length - 1);
  std::string answer = r.status == 0 ? std::string("no answer") : std::to_string(r.status);
  std::fprintf(err, "zipkit: GET %s%s: %s, %llu bytes in %.3f s%s%s\n", range.c_str(),
               r.attempt > 1 ? (" (try " + std::to_string(r.attempt) + ")").c_str() : "", answer.c_str(),
               static_cast<unsigned long long>(r.received), r.seconds, r.note.empty() ? "" : "; ",
               EscapedName(r.note).c_str());
}

}  // namespace

bool IsArchiveUrl(const std::string& archive) {
  std::string scheme = archive.substr(0, archive.find("://") == std::string::npos ? 0 : archive.find("://"));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (scheme == "http" || scheme == "https") && archive.size() > scheme.size() + 3;
}

abzip::Archive OpenNamedArchive(const TZipKitCommand& command, std::FILE* err) {
  if (!IsArchiveUrl(command.Archive)) return abzip::Archive::open(command.Archive, {.code_page = command.CodePage});
  remote = true;
  abzip::UrlOptions options;
  options.code_page = command.CodePage;
  const bool verbose = command.Verbose;
  // Captured by value, since the callback may still run after this function has returned its
  // locals.
  options.on_request = [verbose, err](const abzip::SourceRequest& request) {
    fetched += request.received;
    // A retry adds its bytes to the total but does not count as another request.
    if (request.attempt == 1) ++requests;
    if (verbose) ShowRequest(request, err);
  };
  abzip::Archive archive = abzip::Archive::open_url(command.Archive, options);
  archiveSize = archive.source_stats().size;
  return archive;
}

std::string FetchedText() {
  if (!remote) return {};
  return "  " + Amount(fetched) + " fetched";
}

void ReportFetched(const TZipKitCommand& command, std::FILE* err) {
  if (!remote || !command.Verbose) return;
  const std::uint64_t size = archiveSize;
  std::fprintf(err, "zipkit: fetched %llu bytes (%s) of %llu in %llu request(s)", static_cast<unsigned long long>(fetched.load()),
               Amount(fetched).c_str(), static_cast<unsigned long long>(size), static_cast<unsigned long long>(requests.load()));
  if (size > 0) std::fprintf(err, ", %.2f %%", 100.0 * static_cast<double>(fetched.load()) / static_cast<double>(size));
  std::fputc('\n', err);
}
