// ApiStream.cpp - abzip::extract_stream: the stream run over the caller's std::istream, each
// member extracted as it arrives with the rules of extract_all, then the central directory's
// disagreements handed on as failures.
#include <algorithm>
#include <istream>
#include <optional>
#include <unordered_map>

#include "abzip/abzip.h"
#include "api/ApiArchiveImpl.h"
#include "api/ApiErrors.h"
#include "api/ApiStreams.h"
#include "archive/AbUtils.h"
#include "methods/AbMethods.h"
#include "platform/CodePages.h"
#include "platform/FileSystem.h"
#include "zip/AbZipCoding.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipRun.h"

namespace abzip {

namespace {

// Reads through the caller's read function; nothing else is asked of it.
class TApiReadStream : public TStream {
public:
  explicit TApiReadStream(const ReadFunction& read) : read_(read) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    const std::size_t got = read_(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count));
    // A read function that claims more than it was asked for is held to count: a claim of 100 for
    // a request of 64 returns 64, so no byte past the buffer is taken as read.
    return static_cast<int32_t>(std::min<std::size_t>(got, static_cast<std::size_t>(count)));
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

private:
  // Held by reference, so the function must outlive the stream; Run keeps the stream as a local
  // for the length of one call.
  const ReadFunction& read_;
};

// One extract_stream or test_stream: the run's reports become the summary, and failures
// abzip::Errors for on_failure (or the first one ends the call).
class TStreamRun {
public:
  // Both option sets are kept by reference and must live until Run returns.
  TStreamRun(const ExtractAllOptions& options, const StreamOptions& stream)
      : options_(options), stream_(stream) {}

  ExtractSummary Run(const ReadFunction& read, const std::string* folder, const EntryHandler* handler = nullptr);

private:
  TAbRunOptions RunOptions(bool extract, const EntryHandler* handler);
  void Connect(TAbZipStreamRun& run);
  void EndMember(const TAbMemberReport& report);
  Entry EntryOf(const TAbMemberReport& report);
  void Translate(const Entry& entry, const TAbMemberReport& report);
  // entry: the failing entry, none for a disagreement.
  void Fail(const Error& error, const Entry* entry = nullptr);
  void Disagree(const TAbStreamDisagreement& found);

  const ExtractAllOptions& options_;
  const StreamOptions& stream_;
  std::optional<TApiPasswords> passwords_;
  ExtractSummary summary_;
  std::unordered_map<int32_t, Entry> entries_;  // entries met and not yet reported
  // Points into entries_. An unordered_map keeps its elements in place when it grows, so new
  // entries leave this valid; erasing the entry does not, which is why EntryOf clears it first.
  const Entry* current_ = nullptr;
  bool toHandler_ = false;  // entries go to the caller's sinks: no folder is made
};

TAbRunOptions TStreamRun::RunOptions(bool extract, const EntryHandler* handler) {
  TAbRunOptions run;
  run.Extract = extract;
  if (handler)
    run.Output = [this, handler](int32_t index, TAbZipItem&) -> std::unique_ptr<TStream> {
      const auto entry = entries_.find(index);
      if (entry == entries_.end()) return nullptr;
      // The handler is asked with the entry that Chosen stored under this index; an empty sink
      // gives a null stream, as does an index that has no entry.
      Sink sink = (*handler)(entry->second);
      if (!sink) return nullptr;
      return std::make_unique<TApiOwningSinkStream>(std::move(sink));
    };
  run.RestorePaths = options_.restore_paths;
  // at() throws for an index with no entry, so this lookup relies on Chosen having stored the
  // entry first.
  SetOverwriteOptions(options_, run, [this](int32_t index) -> const Entry& { return entries_.at(index); });
  run.KeepDamagedFiles = options_.keep_damaged_files;
  run.Threads = options_.threads;
  run.Chosen = [this](int32_t index, TAbZipItem& item) {
    // Stored before the filter runs, since the filter needs the described entry; a refused one is
    // erased again and is not counted in summary_.entries.
    Entry& entry = entries_[index] = DescribeEntry(item, static_cast<std::size_t>(index));
    const bool chosen = !options_.filter || options_.filter(entry);
    if (chosen) ++summary_.entries;
    else entries_.erase(index);
    return chosen;
  };
  return run;
}

void TStreamRun::Connect(TAbZipStreamRun& run) {
  run.OnMemberStart = [this](int32_t index, TAbZipItem&) {
    const auto found = entries_.find(index);
    current_ = found == entries_.end() ? nullptr : &found->second;
  };
  run.OnNeedPassword = [this](int32_t, TAbZipItem& item, std::string& answer) {
    // Dereferences passwords_ unchecked: Run must fill it before the stream is run.
    if (current_) passwords_->Answer(*current_, item.CompressionMethod(), answer);
  };
  run.OnProgress = [this](int32_t, unsigned percent, bool& abort) {
    // The callback returns true to go on, so its answer is negated into abort. The entry count it
    // gets is that of the members chosen so far.
    if (stream_.progress && current_) abort = !stream_.progress({current_, percent, summary_.entries, 0});
  };
  run.OnMemberEnd = [this](const TAbMemberReport& report) { EndMember(report); };
}

ExtractSummary TStreamRun::Run(const ReadFunction& read, const std::string* folder, const EntryHandler* handler) {
  TApiReadStream source(read);
  toHandler_ = handler != nullptr;
  // With neither a folder nor a handler extract is false, which is how test_stream runs. The
  // options built here capture this, so the run must not outlive the TStreamRun.
  TAbZipStreamRun run(source, {.AsStored = false, .CodePage = stream_.code_page},
                      RunOptions(folder != nullptr || handler != nullptr, handler));
  TAbZipArchive& context = run.Context();
  try {
    if (!stream_.code_page.empty() && !CodePageAvailable(stream_.code_page))
      throw Exception("the code page \"" + stream_.code_page + "\" is not available on this system");
    if (folder) {
      const std::string base = ExpandFileName(*folder);
      // Made before it is set, because TAbArchive::SetBaseDirectory throws for a folder that does
      // not exist.
      if (!DirExists(base)) CreateDirectoryPath(base);
      context.SetBaseDirectory(base);
    }
  } catch (const std::exception& e) {
    ThrowTranslated(e, {});
  }
  context.SetExtractOptions(options_.restore_paths ? TAbExtractOptions{eoCreateDirs, eoRestorePath}
                                                   : TAbExtractOptions{});
  context.SetPassword(stream_.password);
  // Must come before run.Run(): the password event and Translate both use passwords_ without a
  // check.
  passwords_.emplace(stream_.password_callback, stream_.password, context.PasswordRetries());
  Connect(run);
  try {
    run.Run();
  } catch (const Error&) {
    // Fail throws from inside the member-end event, and a caller's callback may throw an Error
    // too; these are already in public form and must not be translated again.
    throw;
  } catch (const std::exception& e) {
    TApiFailureContext failure;
    // A failure before the first member was met is reported as a failure to open the archive, a
    // later one as a failure while reading it.
    failure.Opening = run.MembersMet() == 0;
    ThrowTranslated(e, failure);
  }
  // Known only once the stream has been run. With neither on_disagreement nor on_failure set, the
  // first disagreement throws, and then neither the warnings nor the summary reach the caller.
  for (const TAbStreamDisagreement& found : run.Disagreements()) Disagree(found);
  if (stream_.on_warning)
    for (const TAbZipFinding& warning : run.Warnings()) stream_.on_warning(DescribeFinding(warning));
  return summary_;
}

void TStreamRun::EndMember(const TAbMemberReport& report) {
  // Taken for every result, also those that return early, because EntryOf is what retires the
  // entry from entries_.
  const Entry entry = EntryOf(report);
  switch (report.Result) {
    case TAbMemberResult::Done:
      // A directory counts as a folder only when paths are restored to disk; with a handler or
      // without restored paths it adds to no count, yet on_entry_done still hears of it.
      if (!entry.is_directory) ++summary_.files;
      else if (options_.restore_paths && !toHandler_) ++summary_.folders;
      break;
    case TAbMemberResult::Kept:
      ++summary_.skipped;
      if (options_.on_kept) options_.on_kept(entry, report.Path);
      break;
    case TAbMemberResult::PassedOver: ++summary_.passed_over; break;
    // Returns before the on_entry_done call below: Fail makes that call itself, with the error.
    case TAbMemberResult::Failed: Translate(entry, report); return;
    case TAbMemberResult::Stopped: return;
  }
  if (options_.on_entry_done) options_.on_entry_done(entry, nullptr);
}

Entry TStreamRun::EntryOf(const TAbMemberReport& report) {
  const auto found = entries_.find(report.Index);
  // A member that has no stored entry, such as one the filter refused, is described afresh from
  // its item.
  if (found == entries_.end()) return DescribeEntry(*report.Item, static_cast<std::size_t>(report.Index));
  if (current_ == &found->second) current_ = nullptr;
  Entry entry = std::move(found->second);
  entries_.erase(found);
  return entry;
}

void TStreamRun::Translate(const Entry& entry, const TAbMemberReport& report) {
  try {
    // A Failed report must carry its exception: rethrowing a null exception_ptr is undefined.
    std::rethrow_exception(report.Failure);
  } catch (const Error& error) {
    Fail(error, &entry);  // the caller's own callback stopped this entry
  } catch (const std::exception& e) {
    TApiFailureContext context = MemberFailureContext(*report.Item, entry.name);
    context.PasswordGivenUp = passwords_->GivenUp(entry.index);
    context.PasswordKnown = passwords_->Known(entry.index);
    context.FileKept = report.FileKept;
    // ThrowTranslated is used for its exception, which is caught at once as an Error. If Fail then
    // throws to end the call, that leaves Translate, since a handler's own throw is not caught by
    // its sibling handlers.
    try {
      ThrowTranslated(e, context);
    } catch (const Error& error) {
      Fail(error, &entry);
    }
  }
}

void TStreamRun::Disagree(const TAbStreamDisagreement& found) {
  const Disagreement disagreement{found.Member, found.Field, found.InStream, found.InDirectory, found.Text()};
  // A disagreement taken by this callback does not count as failed; without the callback it goes
  // to Fail as a DataError.
  if (stream_.on_disagreement) {
    stream_.on_disagreement(disagreement);
    return;
  }
  const std::string prefix = found.Member.empty() ? std::string() : found.Member + ": ";
  std::string reason = disagreement.text;
  // The member is passed to DataError on its own, so a leading copy is cut from the text: for
  // member "a.txt", "a.txt: sizes differ" becomes "sizes differ". rfind from position 0 tests just
  // the start.
  if (!prefix.empty() && reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
  Fail(DataError(found.Member, reason));
}

void TStreamRun::Fail(const Error& error, const Entry* entry) {
  // Cancelled ends the call even when on_failure is set, so a stop asked for by the caller is not
  // counted as one more failed entry.
  if (!options_.on_failure || error.code() == ErrorCode::Cancelled) throw error;
  options_.on_failure(error);
  ++summary_.failed;
  if (entry && options_.on_entry_done) options_.on_entry_done(*entry, &error);
}

std::size_t ReadFromIstream(std::istream& input, std::uint8_t* buffer, std::size_t size) {
  // A short last read still returns its bytes and sets the stream's fail state, so the next call
  // gives 0: with 10 bytes left and 64 asked, the results are 10, then 0.
  if (!input) return 0;
  input.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(input.gcount());
}

}  // namespace

ExtractSummary extract_stream(const ReadFunction& read, const std::string& folder, const ExtractAllOptions& options,
                              const StreamOptions& stream) {
  // The run lives for this one call, so the counts and entries of one stream do not reach the
  // next.
  TStreamRun run(options, stream);
  return run.Run(read, &folder);
}

ExtractSummary extract_stream(std::istream& input, const std::string& folder, const ExtractAllOptions& options,
                              const StreamOptions& stream) {
  return extract_stream([&input](std::uint8_t* buffer, std::size_t size) { return ReadFromIstream(input, buffer, size); },
                        folder, options, stream);
}

ExtractSummary test_stream(const ReadFunction& read, const ExtractAllOptions& options, const StreamOptions& stream) {
  TStreamRun run(options, stream);
  return run.Run(read, nullptr);
}

ExtractSummary stream_entries(const ReadFunction& read, const EntryHandler& handler, const ExtractAllOptions& options,
                              const StreamOptions& stream) {
  TStreamRun run(options, stream);
  return run.Run(read, nullptr, &handler);
}

}  // namespace abzip
