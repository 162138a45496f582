// HttpRangeReader.cpp - range requests through libcurl: the opening request for the tail, If-Range
// on every later one, the checks of each answer against the archive first seen, bounded retries.
#include "remote/HttpRangeReader.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/AbortProgress.h"
#include "platform/Exceptions.h"
#include "platform/Terminal.h"

namespace {

constexpr long kMostRedirects = 10;
constexpr long kReceiveBuffer = 256 * 1024;
// The body of an error answer is read (so that the connection stays usable) up to this much.
constexpr int64_t kMostDiscarded = 64 * 1024;

// Readers are cloned for use on several threads, and any of them may make the first request.
// call_once lets one caller run curl_global_init and holds the others until it has returned.
void StartCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Decimal(int64_t value) { return std::to_string(value); }

// %g leaves out trailing zeros: 0.5 becomes "0.5 s" and 2.0 becomes "2 s".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// The standard reason phrase (HTTP/2 answers carry none).
const char* StandardReason(long status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// OnHeader also relies on this to take off the line end that libcurl leaves on each header line.
std::string Trimmed(std::string text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && space(text[first])) ++first;
  return text.substr(first);
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL" (TOTAL may be "*").
bool ParseContentRange(const std::string& value, int64_t& first, int64_t& last, int64_t& total) {
  first = last = total = -1;
  const std::string v = Trimmed(value);
  if (LowerAscii(v.substr(0, 6)) != "bytes ") return false;
  const size_t slash = v.find('/');
  if (slash == std::string::npos) return false;
  const std::string range = Trimmed(v.substr(6, slash - 6));
  const std::string whole = Trimmed(v.substr(slash + 1));
  // stoll raises when there are no digits or the number exceeds 64 bits. It is caught here because
  // the caller, OnHeader, runs inside libcurl, whose C code no exception may cross.
  try {
    if (whole != "*") total = std::stoll(whole);
    if (range != "*") {
      const size_t dash = range.find('-');
      if (dash == std::string::npos) return false;
      first = std::stoll(range.substr(0, dash));
      last = std::stoll(range.substr(dash + 1));
    }
  } catch (...) {
    return false;
  }
  return true;
}

// What one attempt received: the final answer's status line and headers (those of redirects are
// replaced as the next answer's status line comes), and the body where it belongs.
struct TAnswer {
  // Why OnBody itself ended the transfer. libcurl reports such an end as a write error, so the
  // Judge methods look at Stop before they look at the transfer's code.
  enum class TStop { None, WholeBody, OtherRange, TooMuch };

  long Status = 0;
  std::string Reason;
  std::string ETag;
  std::string LastModified;
  std::string RetryAfter;
  bool HasContentRange = false;
  int64_t First = -1, Last = -1, Total = -1;  // from Content-Range

  int64_t ExpectFirst = -1;  // the first byte asked for; -1 for the opening suffix
  // Not owned: the caller's memory for a later range, or the storage of Growing for the opening
  // answer, where OnBody sets it.
  uint8_t* Buffer = nullptr;
  // For a later range the exact number of bytes asked. For the opening answer first an upper
  // limit, then the exact length once OnBody has seen the Content-Range.
  int64_t Want = 0;
  std::vector<uint8_t>* Growing = nullptr;  // the opening answer: as long as its range says
  int64_t Got = 0;
  int64_t Discarded = 0;
  TStop Stop = TStop::None;

  // Forgets what an earlier answer's headers said, so that the ETag or range of a redirect is not
  // taken for the archive's. "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 206"
  // gives 206 and an empty reason.
  void NewAnswer(const std::string& statusLine) {
    Status = 0;
    Reason.clear();
    ETag.clear();
    LastModified.clear();
    RetryAfter.clear();
    HasContentRange = false;
    First = Last = Total = -1;
    const size_t space = statusLine.find(' ');
    if (space == std::string::npos) return;
    const std::string rest = statusLine.substr(space + 1);
    // atol gives 0 where no number stands; Perform then asks libcurl for the status.
    Status = std::atol(rest.c_str());
    const size_t reason = rest.find(' ');
    if (reason != std::string::npos) Reason = Trimmed(rest.substr(reason + 1));
  }
  std::string StatusText() const {
    std::string reason = Reason.empty() ? StandardReason(Status) : Reason;
    return "HTTP " + Decimal(Status) + (reason.empty() ? "" : " " + reason);
  }
};

// libcurl hands over one complete header line at a time, without a terminating zero. Any return
// value but the full length would end the transfer, so lines of no interest return it as well.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& answer = *static_cast<TAnswer*>(user);
  const size_t length = size * count;
  const std::string line = Trimmed(std::string(data, length));
  if (line.rfind("HTTP/", 0) == 0) {
    answer.NewAnswer(line);
    return length;
  }
  // Split at the first colon only, so that a time such as 10:20:30 in the value stays whole.
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return length;
  const std::string name = LowerAscii(Trimmed(line.substr(0, colon)));
  const std::string value = Trimmed(line.substr(colon + 1));
  if (name == "etag") answer.ETag = value;
  else if (name == "last-modified") answer.LastModified = value;
  else if (name == "retry-after") answer.RetryAfter = value;
  else if (name == "content-range")
    answer.HasContentRange = ParseContentRange(value, answer.First, answer.Last, answer.Total);
  return length;
}

// Called with pieces of whatever size arrives. Returning less than was given ends the transfer,
// which is how an unwanted body is cut off without receiving the rest of it.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& answer = *static_cast<TAnswer*>(user);
  const auto length = static_cast<int64_t>(size * count);
  if (answer.Status == 206) {
    // Checked before the first byte is stored, so that an answer for another range leaves the
    // caller's buffer untouched. The headers are complete by then, as they precede the body.
    if (answer.Got == 0 && answer.Stop == TAnswer::TStop::None) {
      if (!answer.HasContentRange || answer.First < 0 || answer.Last < answer.First) {
        answer.Stop = TAnswer::TStop::OtherRange;
        return 0;
      }
      if (answer.Growing) {
        // The opening answer may be shorter than the tail asked for (a small file), never longer:
        // its Content-Range alone must not size the buffer.
        if (answer.Last - answer.First >= answer.Want) {
          answer.Stop = TAnswer::TStop::OtherRange;
          return 0;
        }
        // From here Want is exact: bytes 900-999 make it 100. The vector is not resized again
        // during this transfer, so the pointer taken from it stays good.
        answer.Want = answer.Last - answer.First + 1;
        answer.Growing->resize(static_cast<size_t>(answer.Want));
        answer.Buffer = answer.Growing->data();
      } else if (answer.First != answer.ExpectFirst || answer.Last != answer.ExpectFirst + answer.Want - 1) {
        answer.Stop = TAnswer::TStop::OtherRange;
        return 0;
      }
    }
    // This bound keeps the copy below inside the buffer. With Want 100 and Got 90, a piece of 16
    // bytes is refused whole and none of it is stored.
    if (answer.Got + length > answer.Want) {
      answer.Stop = TAnswer::TStop::TooMuch;
      return 0;
    }
    std::memcpy(answer.Buffer + answer.Got, data, static_cast<size_t>(length));
    answer.Got += length;
    return static_cast<size_t>(length);
  }
  if (answer.Status == 200) {
    // The whole archive for a range: nothing of it is read.
    answer.Stop = TAnswer::TStop::WholeBody;
    return 0;
  }
  // Reached for every status but 200 and 206. A body of exactly 64 KiB is still read to its end;
  // one byte more ends the transfer.
  answer.Discarded += length;
  return answer.Discarded > kMostDiscarded ? 0 : static_cast<size_t>(length);
}

// user: the reader's abandoned flag.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK, which Perform
  // turns into EAbAbortProgress. libcurl calls this while no data comes too, so a stalled transfer
  // can also be given up.
  return Interrupted() || static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// Failures that another try may get past. The rest fail at once, among them an unknown host, a
// certificate that does not verify and the write error of a transfer that OnBody ended.
bool IsTransientFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

// Other server errors, such as 501, are not tried again.
bool IsTransientStatus(long status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// The seconds a Retry-After value asks for (a count, or a date), or -1.
double RetryAfterSeconds(const std::string& value) {
  // all_of holds for an empty string, so without this test a missing header would count as a wish
  // for 0 seconds.
  if (value.empty()) return -1;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::atof(value.c_str());
  const time_t when = curl_getdate(value.c_str(), nullptr);
  if (when < 0) return -1;
  // A date already past gives 0, not a negative number, which would read as no wish at all.
  return std::max(0.0, std::difftime(when, std::time(nullptr)));
}

// Everything the readers of one URL share; fixed once the opening request is answered.
struct TTarget {
  std::string Url;       // as given
  std::string FetchUrl;  // where requests go: the opening request's URL after its redirects
  THttpOptions Options;
  // -1 until Open has its answer; 0 for an empty archive.
  int64_t Size = -1;
  std::string ETag;
  std::string LastModified;
  // Stays empty when the server gave no usable validator. Later requests then carry no If-Range,
  // and a change shows only through what Changed compares.
  std::string IfRange;  // the validator sent with every later request
  // The tail of the archive from the opening answer, starting at OpeningStart. ReadAt serves what
  // lies wholly within it without a request.
  std::vector<uint8_t> Opening;
  int64_t OpeningStart = 0;
  // Held while OnRequest runs, so that readers on different threads report one at a time.
  std::mutex Reporting;
};

// What the opening request and the later ones make of an answer.
struct TVerdict {
  enum class TKind { Done, Retry, Fail } Kind = TKind::Done;
  std::string Text;
  double Delay = -1;  // asked by the server (Retry-After)
};

class THttpRangeReader : public TRangeReader {
public:
  explicit THttpRangeReader(std::shared_ptr<TTarget> target) : target_(std::move(target)) { error_[0] = 0; }
  ~THttpRangeReader() override {
    // libcurl does not copy the header list, so the handle that points to it goes first.
    if (easy_) curl_easy_cleanup(easy_);
    if (headers_) curl_slist_free_all(headers_);
  }

  void Open();
  int64_t Size() override { return target_->Size; }
  size_t ReadAt(int64_t offset, void* buffer, size_t length) override;
  std::string Validator() override { return target_->IfRange; }
  // The clone shares the target but gets its own handle, since a libcurl handle must not be used
  // by two threads at once, and its own abandoned flag, so abandoning one reader leaves the others
  // running.
  std::unique_ptr<TRangeReader> Clone() override { return std::make_unique<THttpRangeReader>(target_); }
  // May be called while another thread is inside ReadAt, hence the atomic flag. Nothing resets it:
  // later requests of this reader are abandoned too.
  void Abandon() override { abandoned_ = true; }

private:
  CURL* Easy();
  CURLcode Perform(const std::string& url, const std::string& range, TAnswer& answer, bool opening, double& seconds);
  TVerdict JudgeOpening(CURLcode code, const TAnswer& answer);
  TVerdict JudgeRange(CURLcode code, const TAnswer& answer, int64_t first, int64_t last);
  // The words for an answer that refuses, or empty when it does not.
  static std::string Refusal(const TAnswer& answer);
  std::string Failure(CURLcode code) const;
  std::string Changed(const TAnswer& answer) const;
  void Report(const TRangeRequest& request);
  // Waits before retry attempt (counted from 1), as the server asked or twice as long each time.
  double Delay(unsigned attempt, double asked) const;
  void Wait(double seconds) const;
  // For a verdict that allows another attempt while attempts remain: tells the request with the
  // wait and waits; false when the request stands as it is.
  bool RetryAfter(const TVerdict& verdict, unsigned attempt, TRangeRequest& request);

  std::shared_ptr<TTarget> target_;
  // Made by Easy() at the first request and then reused, which lets libcurl keep the connection
  // open between ranges.
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string headersValidator_;  // the If-Range value headers_ carries
  // libcurl is given the addresses of this buffer and of abandoned_, so a reader must stay where
  // it was made.
  char error_[CURL_ERROR_SIZE];
  std::atomic<bool> abandoned_{false};
};

// Returns the handle ready for a request. Its options are set once and persist; the header list is
// rebuilt when the validator differs from the one it carries, as happens between the opening
// request, sent without If-Range, and the first later one.
CURL* THttpRangeReader::Easy() {
  if (easy_ && headers_ && headersValidator_ == target_->IfRange) return easy_;
  if (!easy_) {
    StartCurl();
    easy_ = curl_easy_init();
    if (!easy_) throw ESourceError("libcurl cannot start a transfer");
    const THttpOptions& o = target_->Options;
    // Without this libcurl may use signals for its timeouts, which does not work with transfers on
    // several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMostRedirects);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps a redirect from leading to another scheme, such as file.
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, o.ConnectTimeout);
    // Less than one byte a second for StallTimeout seconds ends the transfer as timed out, which
    // is retried. The whole transfer has no time limit, so a slow one that still moves goes on.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, o.StallTimeout);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, o.UserAgent.empty() ? "abzip" : o.UserAgent.c_str());
    if (!o.CaFile.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, o.CaFile.c_str());
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, OnBody);
    // libcurl calls the progress function only when this is 0; without it neither an interruption
    // nor Abandon would end a transfer.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, &abandoned_);
  }
  if (headers_) curl_slist_free_all(headers_);
  headers_ = nullptr;
  // A failed append returns null and leaves the old list intact. headers_ is replaced only on
  // success, so the destructor can still free what was built.
  const auto add = [this](const std::string& header) {
    curl_slist* more = curl_slist_append(headers_, header.c_str());
    if (!more) throw ESourceError("libcurl cannot hold the request's headers");
    headers_ = more;
  };
  // Offsets must count the archive's own bytes; in a compressed encoding of it the same range
  // would mean other bytes.
  add("Accept-Encoding: identity");
  if (!target_->IfRange.empty()) add("If-Range: " + target_->IfRange);
  for (const std::string& header : target_->Options.Headers) add(header);
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  headersValidator_ = target_->IfRange;
  return easy_;
}

// Runs one transfer to its end while OnHeader and OnBody fill answer. A failed transfer is
// returned as a code for the Judge methods to weigh, whereas an abandoned one raises. The handle
// keeps pointing at answer afterwards, until the next call replaces it.
CURLcode THttpRangeReader::Perform(const std::string& url, const std::string& range, TAnswer& answer, bool opening,
                                   double& seconds) {
  CURL* easy = Easy();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  error_[0] = 0;
  const auto start = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(easy);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Raised before anything is judged, so that an interruption is neither reported as a failed
  // request nor retried.
  if (code == CURLE_ABORTED_BY_CALLBACK) throw EAbAbortProgress();
  if (answer.Status == 0) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    answer.Status = status;
  }
  // Later ranges go straight to this address instead of through the redirects each time. The text
  // belongs to the handle, so it is copied. A repeated opening request still starts from the URL
  // as given.
  if (opening && code == CURLE_OK) {
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
      target_->FetchUrl = effective;
  }
  return code;
}

std::string THttpRangeReader::Failure(CURLcode code) const {
  // libcurl holds a header line of up to 100 KB; a longer one ends the transfer as if memory ran out.
  if (code == CURLE_OUT_OF_MEMORY)
    return "the server's answer could not be held (a header larger than libcurl takes, or no memory left)";
  // libcurl leaves the buffer empty when it has no detail to tell; its general text for the code
  // serves then.
  const std::string text = error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code));
  return "the connection failed: " + text;
}

std::string THttpRangeReader::Refusal(const TAnswer& answer) {
  const long s = answer.Status;
  const std::string status = answer.StatusText();
  if (s == 404 || s == 410) return "the server has no such archive (" + status + ")";
  if (s == 401) return "the server asks for credentials (" + status + ")";
  if (s == 407) return "the proxy asks for credentials (" + status + ")";
  if (s == 403) return "the server refuses access (" + status + ")";
  // libcurl follows a redirect that names a Location, and reports too many of them as a failed
  // transfer, so one that arrives here named none.
  if (s >= 300 && s < 400) return "the server redirects without a place to go (" + status + ")";
  if (s >= 500) return "the server failed (" + status + ")";
  if (s >= 400) return "the server refused the request (" + status + ")";
  return "the server answered " + status;
}

// Tells how the answer differs from the archive first seen; empty when no difference shows. A
// value missing on either side proves nothing and is passed over. The modification time counts
// only when the opening answer had no ETag.
std::string THttpRangeReader::Changed(const TAnswer& answer) const {
  const TTarget& t = *target_;
  if (!t.ETag.empty() && !answer.ETag.empty() && answer.ETag != t.ETag)
    return "its ETag was " + t.ETag + ", now " + answer.ETag;
  if (t.ETag.empty() && !t.LastModified.empty() && !answer.LastModified.empty() && answer.LastModified != t.LastModified)
    return "it was last modified " + t.LastModified + ", now " + answer.LastModified;
  if (answer.Total >= 0 && answer.Total != t.Size)
    return "it had " + Decimal(t.Size) + " bytes, now " + Decimal(answer.Total);
  return {};
}

TVerdict THttpRangeReader::JudgeOpening(CURLcode code, const TAnswer& answer) {
  TVerdict v;
  // The status is tested as well because OnBody is not called for a 200 without a body, and Stop
  // then stays None.
  if (answer.Stop == TAnswer::TStop::WholeBody || (code == CURLE_OK && answer.Status == 200)) {
    v.Kind = TVerdict::TKind::Fail;
    v.Text = "the server does not support range requests (it answered one with the whole archive)";
    return v;
  }
  if (answer.Stop == TAnswer::TStop::OtherRange || answer.Stop == TAnswer::TStop::TooMuch) {
    v.Kind = TVerdict::TKind::Fail;
    v.Text = "the server's answer to a range request tells no usable range";
    return v;
  }
  if (code != CURLE_OK) {
    v.Kind = IsTransientFailure(code) ? TVerdict::TKind::Retry : TVerdict::TKind::Fail;
    v.Text = Failure(code);
    return v;
  }
  if (answer.Status == 206) {
    // The tail must reach the archive's last byte and have come whole: with 100 bytes asked of
    // 1000, "bytes 900-999/1000" and 100 bytes received pass. A total of "*" is -1 and does not.
    if (answer.Total < 0 || answer.Last != answer.Total - 1 || answer.Got != answer.Want) {
      v.Kind = TVerdict::TKind::Retry;
      v.Text = "the server's answer ended early";
      return v;
    }
    return v;
  }
  if (answer.Status == 416 && answer.HasContentRange && answer.Total == 0) return v;  // an empty file
  v.Kind = IsTransientStatus(answer.Status) ? TVerdict::TKind::Retry : TVerdict::TKind::Fail;
  v.Text = Refusal(answer);
  v.Delay = RetryAfterSeconds(answer.RetryAfter);
  return v;
}

TVerdict THttpRangeReader::JudgeRange(CURLcode code, const TAnswer& answer, int64_t first, int64_t last) {
  TVerdict v;
  const std::string changed = Changed(answer);
  const auto fail = [&v](std::string text) {
    v.Kind = TVerdict::TKind::Fail;
    v.Text = std::move(text);
    return v;
  };
  const std::string changedText = "the archive changed on the server while it was read (" + changed + ")";
  if (answer.Stop == TAnswer::TStop::WholeBody || (code == CURLE_OK && answer.Status == 200)) {
    // The opening answer showed the server does ranges: a whole archive now answers an If-Range
    // that no longer holds, unless it is the same archive.
    const bool same = !target_->ETag.empty() && answer.ETag == target_->ETag;
    // Without an ETag from the opening answer nothing can show that the archive is the same, and
    // the whole body counts as a change.
    if (same) return fail("the server does not support range requests (it answered one with the whole archive)");
    return fail(changed.empty() ? "the archive changed on the server while it was read (the server sent the whole "
                                  "archive for a range of the version first read)"
                                : changedText);
  }
  // Tested before OtherRange so that the message names the cause: when an archive of 1000 bytes
  // shrinks to 950, a request for 900-999 may bring "900-949/950", which is a change rather than
  // an odd range.
  if (answer.Status == 206 && !changed.empty()) return fail(changedText);
  if (answer.Stop == TAnswer::TStop::OtherRange)
    return fail("the server answered with bytes " + Decimal(answer.First) + "-" + Decimal(answer.Last) + " where " +
                Decimal(first) + "-" + Decimal(last) + " were asked");
  if (answer.Stop == TAnswer::TStop::TooMuch) return fail("the server sent more than the range asked");
  if (code != CURLE_OK) {
    v.Kind = IsTransientFailure(code) ? TVerdict::TKind::Retry : TVerdict::TKind::Fail;
    v.Text = Failure(code);
    return v;
  }
  if (answer.Status == 206) {
    // Fewer bytes than asked although the transfer ended well; OnBody has already refused more.
    if (answer.Got != answer.Want) {
      v.Kind = TVerdict::TKind::Retry;
      v.Text = "the server's answer ended early";
    }
    return v;
  }
  // ReadAt asks only for bytes within the size first seen, so a range that cannot be satisfied
  // means that the archive is now shorter.
  if (answer.Status == 416)
    return fail("the archive changed on the server while it was read (" +
                (changed.empty() ? std::string("the bytes asked for are no longer there") : changed) + ")");
  v.Kind = IsTransientStatus(answer.Status) ? TVerdict::TKind::Retry : TVerdict::TKind::Fail;
  v.Text = Refusal(answer);
  v.Delay = RetryAfterSeconds(answer.RetryAfter);
  return v;
}

void THttpRangeReader::Report(const TRangeRequest& request) {
  if (!target_->Options.OnRequest) return;
  // The mutex is not recursive: an OnRequest that itself caused a request on one of these readers
  // would wait for itself forever.
  std::lock_guard<std::mutex> lock(target_->Reporting);
  target_->Options.OnRequest(request);
}

// With RetryDelay 0.5 the waits are 0.5, 1 and 2 seconds. The server's wish can only lengthen a
// wait, and LongestDelay caps both: 120 seconds asked with a cap of 30 waits 30.
double THttpRangeReader::Delay(unsigned attempt, double asked) const {
  const THttpOptions& o = target_->Options;
  double delay = o.RetryDelay * std::pow(2.0, static_cast<double>(attempt - 1));
  if (asked >= 0) delay = std::max(delay, asked);
  return std::clamp(delay, 0.0, o.LongestDelay);
}

bool THttpRangeReader::RetryAfter(const TVerdict& verdict, unsigned attempt, TRangeRequest& request) {
  // With Retries 3 the first three attempts may be followed by another and the fourth stands, four
  // tries in all. On false nothing has been reported yet; the caller does that.
  if (verdict.Kind != TVerdict::TKind::Retry || attempt > target_->Options.Retries) return false;
  const double delay = Delay(attempt, verdict.Delay);
  request.Note = verdict.Text + "; retrying in " + Seconds(delay);
  Report(request);
  Wait(delay);
  return true;
}

// Sleeps in steps of 20 ms, so that an interruption or Abandon ends even a long wait quickly.
void THttpRangeReader::Wait(double seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (Interrupted() || abandoned_) throw EAbAbortProgress();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Asks for the last bytes without knowing the size, so that one request brings the size, the
// validator and the tail, where a ZIP archive keeps its directory. Must succeed before any ReadAt.
void THttpRangeReader::Open() {
  TTarget& t = *target_;
  // "-0" would ask for no bytes at all, so at least one is asked for.
  const int64_t want = std::max<int64_t>(1, t.Options.OpeningBytes);
  for (unsigned attempt = 1;; ++attempt) {
    TAnswer answer;
    answer.Growing = &t.Opening;
    answer.Want = want;  // the most the answer may hold
    double seconds = 0;
    const CURLcode code = Perform(t.Url, "-" + Decimal(want), answer, true, seconds);
    TVerdict v = JudgeOpening(code, answer);
    // The offset -1 tells that the place of the range was not known when it was asked for.
    TRangeRequest request{t.Url, -1, want, static_cast<int>(answer.Status), answer.Got, static_cast<int>(attempt), seconds, {}};
    if (RetryAfter(v, attempt, request)) continue;
    if (v.Kind != TVerdict::TKind::Done) {
      request.Note = v.Text;
      Report(request);
      // Still Retry here means that the attempts ran out, so their number is told; a final refusal
      // is told without it.
      if (v.Kind == TVerdict::TKind::Retry) v.Text += " (" + Decimal(attempt) + " tries)";
      throw ESourceError(v.Text);
    }
    if (t.FetchUrl != t.Url) request.Note = "redirected to " + t.FetchUrl;
    Report(request);
    if (answer.Status == 416) {
      t.Size = 0;
      t.Opening.clear();
    } else {
      t.Size = answer.Total;
      t.OpeningStart = answer.First;
      t.Opening.resize(static_cast<size_t>(answer.Got));
    }
    // A weak ETag is kept as well: If-Range cannot carry it, but Changed can still compare it.
    t.ETag = answer.ETag;
    t.LastModified = answer.LastModified;
    // If-Range takes a strong validator: the ETag unless it is weak, else the modification time.
    if (!t.ETag.empty() && t.ETag.rfind("W/", 0) != 0) t.IfRange = t.ETag;
    else t.IfRange = t.LastModified;
    return;
  }
}

// Returns 0 at or past the end, otherwise the whole length cut to the archive's end; a shorter
// read is never returned but raised as an error.
size_t THttpRangeReader::ReadAt(int64_t offset, void* buffer, size_t length) {
  TTarget& t = *target_;
  if (length == 0 || offset >= t.Size) return 0;
  // At offset 990 of 1000 bytes, a read of 50 becomes 10.
  length = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), t.Size - offset));
  const auto end = offset + static_cast<int64_t>(length);
  // Only a read lying wholly in the tail is served from it; one that begins before OpeningStart is
  // requested whole.
  if (offset >= t.OpeningStart && end <= t.OpeningStart + static_cast<int64_t>(t.Opening.size())) {
    std::memcpy(buffer, t.Opening.data() + (offset - t.OpeningStart), length);
    return length;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t got = 0;
  for (unsigned attempt = 1;; ++attempt) {
    // Each attempt asks for what is still missing. If 200 bytes of a read of 500 at offset 1000
    // have come, the next asks for 1200-1499 and stores them from out + 200 on.
    TAnswer answer;
    answer.ExpectFirst = offset + got;
    answer.Buffer = out + got;
    answer.Want = static_cast<int64_t>(length) - got;
    double seconds = 0;
    const std::string range = Decimal(offset + got) + "-" + Decimal(end - 1);
    const CURLcode code = Perform(t.FetchUrl, range, answer, false, seconds);
    TVerdict v = JudgeRange(code, answer, offset + got, end - 1);
    TRangeRequest request{t.FetchUrl, offset + got, answer.Want, static_cast<int>(answer.Status), answer.Got,
                          static_cast<int>(attempt), seconds, {}};
    // Bytes of a transfer cut short are kept: the next try asks for the rest.
    if (answer.Status == 206 && answer.Stop == TAnswer::TStop::None) got += answer.Got;
    if (v.Kind == TVerdict::TKind::Done && got == static_cast<int64_t>(length)) {
      Report(request);
      return length;
    }
    if (v.Kind == TVerdict::TKind::Done) {
      v.Kind = TVerdict::TKind::Retry;
      v.Text = "the server's answer ended early";
    }
    // Progress does not reset the count: a read that is cut short again and again still ends after
    // Retries + 1 attempts.
    if (RetryAfter(v, attempt, request)) continue;
    request.Note = v.Text;
    Report(request);
    if (v.Kind == TVerdict::TKind::Retry) v.Text += " (" + Decimal(attempt) + " tries)";
    throw ESourceError(v.Text);
  }
}

}  // namespace

std::unique_ptr<TRangeReader> OpenHttpRangeReader(const std::string& url, THttpOptions options) {
  auto target = std::make_shared<TTarget>();
  target->Url = url;
  target->FetchUrl = url;
  target->Options = std::move(options);
  auto reader = std::make_unique<THttpRangeReader>(target);
  // The target is filled before the reader is handed out, so clones find it complete and read it
  // without a lock. If this raises, no reader is returned.
  reader->Open();
  return reader;
}
