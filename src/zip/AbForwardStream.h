// AbForwardStream.h - TAbForwardStream: a stream read once, front to back (a pipe), made to look
// seekable to the decoders within a bounded stretch around the reading position.
//
// The inflater reads ahead in blocks and, at the end of a member, seeks back to the first byte it
// did not use; the method-table decoders leave input unconsumed the same way. The stream keeps
// the last kHistory bytes read so that such seeks back land in memory, and lets a caller look up
// to kMaxPeek bytes ahead without consuming them (finding a data descriptor behind stored data).
// Memory stays at one buffer of a fixed size whatever the length of the source.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Streams.h"

class TAbForwardStream : public TStream {
public:
  static constexpr int32_t kHistory = 256 * 1024;
  static constexpr int32_t kMaxPeek = 256 * 1024;

  // source is read only forwards and never seeked; not owned.
  explicit TAbForwardStream(TStream& source);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  // Positions count from the first byte of the source. A target more than kHistory bytes behind
  // the furthest byte read fails with -1 and does not move; a target ahead skips bytes.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Not known in advance: -1.
  int64_t Size() override { return -1; }

  // Makes up to count (at most kMaxPeek) bytes from the position readable without consuming them;
  // data points at them and the result says how many there are (fewer only at the end).
  int32_t Peek(const uint8_t*& data, int32_t count);
  // Whether no byte follows the position.
  bool AtEnd();

private:
  // Reads from the source until at least need bytes stand after the position or the source ends.
  void Fill(int32_t need);

  TStream& source_;
  std::vector<uint8_t> buffer_;
  int64_t bufferStart_ = 0;  // source position of buffer_[0]
  int32_t length_ = 0;       // bytes held
  int64_t position_ = 0;
  bool sourceEnded_ = false;
};
