// abzip/source.h - archives that lie elsewhere: the range source the reader reads them through
// (the archive's size and the bytes at an offset), what a source fetched, and the requests the
// reader of a URL makes. Included by abzip/abzip.h.
//
// Archive::open_source reads any range source as it reads a file: every check of a local archive
// applies (members overlapping or lying outside the archive, local headers against the central
// directory, sizes and CRC-32), and extract_all and test_all run as for a file. Archive::open_url
// reads http:// and https:// URLs through libcurl; implement RangeSource for another transport (an
// object store, a cache, a database).
//
// What is read, and when: the archive's last 16 KiB first (the end records, and for most archives
// the whole central directory, lie there), then the rest of the central directory in one piece,
// then for each entry extracted or tested its local header, data and data descriptor in one piece
// (one of more than 4 MiB in pieces of 4 MiB); entries not asked for are never read. A few small
// reads at the start of the archive tell its kind (a self-extracting stub, a spanned set).
//
//   class Bucket : public abzip::RangeSource { ... };
//   abzip::Archive archive = abzip::Archive::open_source(std::make_unique<Bucket>("x.zip"), "bucket:x.zip");
//   archive.extract_all("out", {.filter = [](const abzip::Entry& e) { return e.name == "setup.ini"; }});
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace abzip {

class RangeSource {
public:
  virtual ~RangeSource() = default;

  // The archive's size in bytes; asked once, before any read.
  virtual std::uint64_t size() = 0;
  // Copies length bytes of the archive from offset into buffer (offset + length never exceeds
  // size()) and returns how many; fewer only where the archive ends first. Raise an exception
  // derived from std::exception when the bytes cannot be had, or would come from another version
  // of the archive than the one size() described: its what() becomes the reason of the OpenError
  // (while opening) or SourceError (afterwards) that ends the call. A source failure is no failure
  // of one entry: extract_all and test_all stop with it.
  virtual std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t length) = 0;
  // What identifies the version of the archive this source reads (an ETag, a generation number),
  // or empty. A clone whose validator differs from its original's is refused with SourceError.
  virtual std::string validator() { return {}; }
  // Another source over the same bytes that another thread may read while this one reads (a
  // connection of its own): with ExtractAllOptions::threads above 1, each worker reads through a
  // clone. nullptr (the default): the workers take turns reading through this one. May be called
  // while this source reads on another thread.
  virtual std::unique_ptr<RangeSource> clone() { return nullptr; }
};

// What the source of an Archive fetched so far (all zero for an archive opened from a file or
// from memory).
struct SourceStats {
  std::uint64_t size = 0;           // the archive's size
  std::uint64_t bytes_fetched = 0;  // bytes the source delivered (a URL: bytes of ranges received)
  std::uint64_t reads = 0;          // read_at calls (a URL: ranges fetched, retries not counted)
};

// One request the reader of a URL made (UrlOptions::on_request).
struct SourceRequest {
  std::string url;             // where it went (after the first request's redirects)
  // The range asked: length bytes from offset; offset -1 for the opening request, which asks for
  // the last length bytes.
  std::int64_t offset = 0;
  std::uint64_t length = 0;
  int status = 0;              // the answer's HTTP status; 0 when none came
  std::uint64_t received = 0;  // bytes of the range received
  int attempt = 1;             // 1 for a range's first try, 2 for its first retry, ...
  double seconds = 0;          // how long it took
  // What went wrong and what follows ("HTTP 503 Service Unavailable; retrying in 0.5 s"), or where
  // the opening request was redirected; empty when all went well.
  std::string note;
};

}  // namespace abzip
