// ApiStream.cpp - abzip::extract_stream: the stream run over the caller's std::istream, each
// member extracted as it arrives with the rules of extract_all, then the central directory's
// disagreements handed on as failures.
#include <istream>
#include <unordered_map>

#include "abzip/abzip.h"
#include "api/ApiArchiveImpl.h"
#include "api/ApiErrors.h"
#include "archive/AbUtils.h"
#include "methods/AbMethods.h"
#include "platform/FileSystem.h"
#include "zip/AbZipCoding.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipRun.h"

namespace abzip {

namespace {

// Reads the caller's stream; nothing else is asked of it.
class TApiInputStream : public TStream {
public:
  explicit TApiInputStream(std::istream& input) : input_(input) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0 || !input_) return 0;
    input_.read(static_cast<char*>(buffer), count);
    return static_cast<int32_t>(input_.gcount());
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

private:
  std::istream& input_;
};

// One extract_stream: the run's reports become the summary, and failures abzip::Errors for
// on_failure (or the first one ends the call).
class TExtractStream {
public:
  TExtractStream(const ExtractAllOptions& options, const StreamOptions& stream) : options_(options), stream_(stream) {}

  TAbRunOptions RunOptions() {
    TAbRunOptions run;
    run.RestorePaths = options_.restore_paths;
    run.Overwrite = options_.overwrite;
    run.Threads = options_.threads;
    run.Chosen = [this](int32_t index, TAbZipItem& item) {
      entries_[index] = DescribeEntry(item, static_cast<std::size_t>(index));
      return !options_.filter || options_.filter(entries_[index]);
    };
    return run;
  }

  void Connect(TAbZipStreamRun& run) {
    run.OnNeedPassword = [this](int32_t index, TAbZipItem&, std::string& answer) {
      const auto given = entries_.find(index);
      if (!stream_.password_callback || given == entries_.end()) return;
      answer = stream_.password_callback(given->second, ++attempts_[index]);
      givenUp_[index] = answer.empty();
    };
    run.OnMemberEnd = [this](const TAbMemberReport& report) { EndMember(report); };
  }

  // The central directory's disagreements, each a failure of no one entry.
  void Disagreements(const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) Fail(DataError({}, problem));
  }

  ExtractSummary Summary() const { return summary_; }

private:
  void EndMember(const TAbMemberReport& report) {
    const Entry entry = EntryOf(report);
    switch (report.Result) {
      case TAbMemberResult::Done:
        if (!entry.is_directory) ++summary_.files;
        else if (options_.restore_paths) ++summary_.folders;
        break;
      case TAbMemberResult::Kept: ++summary_.skipped; break;
      case TAbMemberResult::Failed: Translate(entry, report.Failure); break;
      case TAbMemberResult::Stopped: break;
    }
  }

  Entry EntryOf(const TAbMemberReport& report) {
    const auto found = entries_.find(report.Index);
    if (found == entries_.end()) return DescribeEntry(*report.Item, static_cast<std::size_t>(report.Index));
    Entry entry = std::move(found->second);
    entries_.erase(found);
    return entry;
  }

  void Translate(const Entry& entry, const std::exception_ptr& failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const Error& error) {
      Fail(error);  // the caller's own callback stopped this entry
    } catch (const std::exception& e) {
      const auto given = givenUp_.find(static_cast<int32_t>(entry.index));
      try {
        ThrowTranslated(e, {.Member = entry.name,
                            .PasswordGivenUp = given != givenUp_.end() && given->second,
                            .PasswordKnown = !stream_.password.empty() || attempts_.contains(static_cast<int32_t>(entry.index))});
      } catch (const Error& error) {
        Fail(error);
      }
    }
  }

  void Fail(const Error& error) {
    if (!options_.on_failure || error.code() == ErrorCode::Cancelled) throw error;
    options_.on_failure(error);
    ++summary_.failed;
  }

  const ExtractAllOptions& options_;
  const StreamOptions& stream_;
  ExtractSummary summary_;
  std::unordered_map<int32_t, Entry> entries_;  // entries chosen and not yet reported
  std::unordered_map<int32_t, int> attempts_;
  std::unordered_map<int32_t, bool> givenUp_;
};

}  // namespace

ExtractSummary extract_stream(std::istream& input, const std::string& folder, const ExtractAllOptions& options,
                              const StreamOptions& stream) {
  TApiInputStream source(input);
  TExtractStream state(options, stream);
  TAbZipStreamRun run(source, {.AsStored = false, .CodePage = stream.code_page}, state.RunOptions());
  TAbZipArchive& context = run.Context();
  try {
    const std::string base = ExpandFileName(folder);
    if (!DirExists(base)) CreateDirectoryPath(base);
    context.SetBaseDirectory(base);
  } catch (const std::exception& e) {
    ThrowTranslated(e, {});
  }
  context.SetExtractOptions(options.restore_paths ? TAbExtractOptions{eoCreateDirs, eoRestorePath}
                                                  : TAbExtractOptions{});
  context.SetPassword(stream.password);
  state.Connect(run);
  try {
    run.Run();
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    ThrowTranslated(e, {.Member = {}, .Opening = run.MembersMet() == 0});
  }
  state.Disagreements(run.Disagreements());
  return state.Summary();
}

}  // namespace abzip
