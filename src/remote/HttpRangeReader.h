// HttpRangeReader.h - an archive at an http:// or https:// URL read by range requests through
// libcurl (built with ABZ_HTTP; src/remote/curl/). libcurl does HTTP, TLS, redirects and proxies
// (http_proxy, https_proxy, no_proxy as curl honours them).
//
// The first request asks for the archive's last bytes ("Range: bytes=-N"): its answer gives the
// size, the ETag (or Last-Modified) and the tail. Every later request carries If-Range with that
// validator and is checked against it, so that bytes of an archive replaced on the server are
// never mixed with the old ones: the read fails with ESourceError "the archive changed on the
// server while it was read". A server that answers a range request with the whole archive (200)
// is refused: "the server does not support range requests" (nothing of the body is read).
// Transient failures (a connection refused, reset or cut short, HTTP 408, 429, 500, 502, 503,
// 504) are retried a bounded number of times, waiting longer each time or as Retry-After says;
// a transfer cut short goes on from the byte where it stopped. 401, 403, 404 and the other
// refusals fail at once with the status in words.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/RangeReader.h"

struct THttpOptions {
  unsigned Retries = 4;         // tries after the first, for each range
  double RetryDelay = 0.5;      // seconds before the first retry; twice as long before each next
  double LongestDelay = 30;     // the longest wait, whatever Retry-After asks
  long ConnectTimeout = 30;     // seconds
  long StallTimeout = 60;       // seconds without a byte before a transfer counts as cut short
  std::vector<std::string> Headers;  // sent with every request ("Authorization: ...")
  std::string UserAgent;
  std::string CaFile;           // certificates to trust (PEM); empty: the system's
  int64_t OpeningBytes = 16 * 1024;  // the tail the first request asks for
  // Told of each request once it ended, one at a time, on the thread that made it.
  std::function<void(const TRangeRequest&)> OnRequest;
};

// Opens the archive at url with one request for its tail; raises ESourceError when the server
// cannot be reached, refuses, or does not support ranges.
std::unique_ptr<TRangeReader> OpenHttpRangeReader(const std::string& url, THttpOptions options);
