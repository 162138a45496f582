// ApiRemote.cpp - archives read by ranges: Archive::open_source over a caller's RangeSource,
// Archive::open_url over the HTTP reader of src/remote (when the build has libcurl). Both become a
// TRangeArchive whose streams the engine reads as it reads a file, workers included.
#include "abzip/abzip.h"

#include <cctype>
#include <limits>

#include "api/ApiArchiveImpl.h"
#include "api/ApiErrors.h"
#include "archive/AbExcept.h"
#include "platform/AbortProgress.h"
#include "platform/Exceptions.h"
#include "remote/RangeStream.h"
#include "zip/AbZipArchive.h"
#if ABZIP_HAS_HTTP
#include "remote/HttpRangeReader.h"
#endif

namespace abzip {

namespace {

constexpr const char* kSpannedText =
    "a split or spanned set cannot be read through a range source or a URL: its volumes are separate files";

// Runs a call into the caller's code: its exceptions become the source's failure, with its words.
template <typename Call>
auto Guarded(Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const ESourceError&) {
    throw;
  } catch (const EAbAbortProgress&) {
    throw;
  } catch (const std::exception& e) {
    throw ESourceError(e.what());
  }
}

// A caller's range source as the reader the archive's streams read through.
class TSourceReader : public TRangeReader {
public:
  explicit TSourceReader(std::unique_ptr<RangeSource> source) : source_(std::move(source)) {}

  int64_t Size() override {
    const std::uint64_t size = Guarded([this] { return source_->size(); });
    if (size > static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max()))
      throw ESourceError("the range source tells a size beyond what an archive can have");
    return static_cast<int64_t>(size);
  }
  size_t ReadAt(int64_t offset, void* buffer, size_t length) override {
    const std::size_t got =
        Guarded([&] { return source_->read_at(static_cast<std::uint64_t>(offset), buffer, length); });
    if (got > length) throw ESourceError("the range source gave more bytes than were asked");
    return got;
  }
  std::string Validator() override {
    return Guarded([this] { return source_->validator(); });
  }
  std::unique_ptr<TRangeReader> Clone() override {
    std::unique_ptr<RangeSource> clone = Guarded([this] { return source_->clone(); });
    if (!clone) return nullptr;
    return std::make_unique<TSourceReader>(std::move(clone));
  }

private:
  std::unique_ptr<RangeSource> source_;
};

// The last component of a URL's path, without query or fragment: what chooses the content test, as
// a file's extension does.
std::string NameInUrl(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  const size_t scheme = path.find("://");
  if (scheme != std::string::npos) path = path.substr(scheme + 3);
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

bool IsHttpUrl(const std::string& text) {
  const auto starts = [&text](const std::string& scheme) {
    if (text.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

// Opens the archive a reader reads: the kind told by the content (as Archive::open does for a
// file, the name's extension choosing the test), then the catalogue. display names the archive.
// TImpl is Archive::Impl, named by the Archive's own members.
template <typename TImpl, typename MakeReader>
std::unique_ptr<TImpl> OpenRanges(MakeReader&& makeReader, const std::string& display, const std::string& name,
                                  const std::string& codePage) {
  auto impl = std::make_unique<TImpl>();
  try {
    impl->name = display;
    impl->ranges = TRangeArchive::Open(makeReader());
    impl->view = impl->ranges->OpenStream();
    const TAbArchiveKind kind = DetectZipKindOf(*impl->view, name);
    if (kind != akZip && kind != akSpannedZip && kind != akSelfExtractingZip) throw EAbUnhandledType();
    impl->zip = std::make_unique<TAbZipArchive>(impl->view.get(), display);
    impl->zip->ReopenHook = [ranges = impl->ranges] { return ranges->OpenStream(); };
    // The volumes of a set are files of their own, which a range source does not reach. An
    // archive without an end record is searched for in the volumes of a set, as a file is: none
    // is there, as for a file with no volumes beside it.
    impl->zip->OnRequestImage = [](TObject*, int32_t volume, std::string&, bool&) {
      if (volume < 0) throw EAbFileNotFound();
      throw ESourceError(kSpannedText);
    };
    impl->Load({.code_page = codePage});
    // A set of one volume (a spanned archive's marker in front of a single file) is a single
    // archive here; a set of more cannot be read.
    if (impl->zip->IsSpanned() && impl->zip->Directory().DiskNumber == 0) impl->zip->SetIsSpanned(false);
    if (impl->zip->IsSpanned()) throw ESourceError(kSpannedText);
  } catch (const std::exception& e) {
    TApiFailureContext context;
    context.Opening = true;
    context.Archive = display;
    ThrowTranslated(e, context);
  }
  return impl;
}

Archive Archive::open_source(std::unique_ptr<RangeSource> source, const std::string& name, const OpenOptions& options) {
  if (!source) throw Error(ErrorCode::Other, {}, "no range source given");
  auto reader = std::make_unique<TSourceReader>(std::move(source));
  return Archive(OpenRanges<Impl>([&reader] { return std::unique_ptr<TRangeReader>(std::move(reader)); }, name,
                            NameInUrl("/" + name), options.code_page));
}

Archive Archive::open_url(const std::string& url, const UrlOptions& options) {
  if (!IsHttpUrl(url)) throw OpenError({}, "not an http:// or https:// URL", {}, url);
#if ABZIP_HAS_HTTP
  THttpOptions http;
  http.Retries = options.retries;
  http.RetryDelay = options.retry_delay;
  http.ConnectTimeout = static_cast<long>(options.connect_timeout);
  http.StallTimeout = static_cast<long>(options.stall_timeout);
  http.Headers = options.headers;
  http.UserAgent = options.user_agent.empty() ? std::string("abzip/") + version() : options.user_agent;
  http.CaFile = options.ca_file;
  http.OpeningBytes = TRangeArchive::kTailBytes;
  if (options.on_request) {
    http.OnRequest = [told = options.on_request](const TRangeRequest& r) {
      SourceRequest request;
      request.url = r.Url;
      request.offset = r.Offset;
      request.length = static_cast<std::uint64_t>(r.Length);
      request.status = r.Status;
      request.received = static_cast<std::uint64_t>(r.Received);
      request.attempt = r.Attempt;
      request.seconds = r.Seconds;
      request.note = r.Note;
      Guarded([&] { told(request); });
    };
  }
  return Archive(OpenRanges<Impl>([&] { return OpenHttpRangeReader(url, std::move(http)); }, url, NameInUrl(url),
                            options.code_page));
#else
  throw UnsupportedError({}, "this build reads no URLs (it was built without libcurl)", {}, url);
#endif
}

SourceStats Archive::source_stats() const {
  const Impl& impl = live();
  if (!impl.ranges) return {};
  const TRangeStats stats = impl.ranges->Stats();
  return {static_cast<std::uint64_t>(impl.ranges->Size()), stats.Bytes, stats.Reads};
}

}  // namespace abzip
