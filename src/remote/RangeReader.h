// RangeReader.h - what the archive stream over a remote archive reads through: its size and the
// bytes at an offset, and, where the transport can, another reader of the same bytes for another
// thread. The HTTP reader (curl/HttpRangeReader) and the public library's adapter of a caller's
// abzip::RangeSource implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TRangeReader {
public:
  virtual ~TRangeReader() = default;
  TRangeReader() = default;
  TRangeReader(const TRangeReader&) = delete;
  TRangeReader& operator=(const TRangeReader&) = delete;

  // The archive's size in bytes.
  virtual int64_t Size() = 0;
  // Copies length bytes from offset into buffer (offset + length never exceeds Size()) and returns
  // how many came: fewer only when the source ends first. Raises ESourceError when the bytes
  // cannot be had, or would come from another version of the archive.
  virtual size_t ReadAt(int64_t offset, void* buffer, size_t length) = 0;
  // What identifies the version of the archive read (an ETag), or empty when nothing does.
  virtual std::string Validator() { return {}; }
  // Another reader of the same bytes that another thread may use while this one reads, or nullptr
  // when there is none (readers then take turns with this one). May be called while this reader
  // reads on another thread.
  virtual std::unique_ptr<TRangeReader> Clone() { return nullptr; }
  // Called from another thread: the read in progress, and every later one, should end soon by
  // raising. A reader that cannot be interrupted lets the read finish.
  virtual void Abandon() {}
};

// One request a remote reader made, as told to whoever watches (zipkit -v).
struct TRangeRequest {
  std::string Url;
  int64_t Offset = 0;   // the range asked: Length bytes from Offset (a suffix: Offset -1, the last Length)
  int64_t Length = 0;
  int Status = 0;       // the answer's status (HTTP), 0 when none came
  int64_t Received = 0; // bytes of the range received
  int Attempt = 1;      // 1 for the first try of a range, 2 for its first retry, ...
  double Seconds = 0;   // how long it took
  std::string Note;     // what went wrong, and what follows ("retrying in 0.5 s"); empty when all went well
};
