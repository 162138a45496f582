// ApiStream.cpp - abzip::extract_stream: TAbZipStreamReader over the caller's std::istream, each
// member extracted as it arrives with the rules of extract_all, then the central directory's
// disagreements handed on as failures.
#include <istream>
#include <optional>

#include "abzip/abzip.h"
#include "api/ApiArchiveImpl.h"
#include "api/ApiErrors.h"
#include "archive/AbUtils.h"
#include "methods/AbMethods.h"
#include "platform/FileSystem.h"
#include "platform/PrefetchStream.h"
#include "zip/AbZipCoding.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipParallel.h"
#include "zip/AbZipStreamReader.h"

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

}  // namespace

ExtractSummary extract_stream(std::istream& input, const std::string& folder, const ExtractAllOptions& options,
                              const StreamOptions& stream) {
  TApiInputStream source(input);
  std::optional<TPrefetchStream> prefetched;
  if (TAbParallelExtractor::WorkerCount(options.threads) > 1) prefetched.emplace(source);
  TStream& from = prefetched ? static_cast<TStream&>(*prefetched) : source;
  TAbZipStreamReader reader(from, {.AsStored = false, .CodePage = stream.code_page});
  TAbZipArchive& context = reader.Context();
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
  Entry entry;
  int attempt = 0;
  bool givenUp = false;
  context.OnNeedPassword = [&](TObject*, std::string& answer) {
    answer = stream.password_callback ? stream.password_callback(entry, ++attempt) : std::string();
    givenUp = answer.empty();
  };
  bool kept = false;
  context.OnConfirmOverwrite = [&](std::string&, bool& confirm) {
    confirm = options.overwrite;
    kept = !confirm;
  };
  ExtractSummary summary;
  auto fail = [&](const Error& error) {
    if (!options.on_failure || error.code() == ErrorCode::Cancelled) throw error;
    options.on_failure(error);
    ++summary.failed;
  };
  std::size_t index = 0;
  for (;;) {
    try {
      if (!reader.Next()) break;
    } catch (const EAbZipStreamError& e) {
      ThrowTranslated(e, {.Member = {}, .Opening = index == 0});
    } catch (const std::exception& e) {
      // A member passed over by the filter did not decode.
      try {
        ThrowTranslated(e, {.Member = entry.name});
      } catch (const Error& error) {
        fail(error);
      }
      continue;
    }
    entry = DescribeEntry(reader.Item(), index++);
    if (options.filter && !options.filter(entry)) continue;
    attempt = 0;
    givenUp = false;
    kept = false;
    try {
      if (entry.is_directory) {
        if (options.restore_paths) PrepareFolderEntry(context, reader.Name());
        summary.folders += options.restore_paths ? 1 : 0;
        continue;
      }
      std::string path;
      if (PrepareMemberTarget(context, reader.Name(), path)) reader.DecodeToFile(path);
      if (kept) ++summary.skipped;
      else ++summary.files;
    } catch (const Error& error) {
      fail(error);  // the caller's own callback stopped this entry
    } catch (const std::exception& e) {
      try {
        ThrowTranslated(e, {.Member = entry.name, .PasswordGivenUp = givenUp, .PasswordKnown = !context.Password().empty()});
      } catch (const Error& error) {
        fail(error);
      }
    }
  }
  for (const std::string& problem : reader.Finish()) fail(DataError({}, problem));
  return summary;
}

}  // namespace abzip
