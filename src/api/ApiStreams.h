// ApiStreams.h - the engine stream that hands decoded bytes to a caller's sink.
#pragma once

#include <cstdint>

#include "abzip/abzip.h"
#include "platform/Streams.h"

// Write-only: every write goes to the sink; the position is the count of bytes written, and
// seeking anywhere else fails with -1 (the decoders only ask where they stand).
class TApiSinkStream : public TStream {
public:
  explicit TApiSinkStream(const abzip::Sink& sink) : sink_(sink) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return written_; }

private:
  const abzip::Sink& sink_;
  int64_t written_ = 0;
};

// The same over a sink it keeps itself.
class TApiOwningSinkStream : public TApiSinkStream {
public:
  explicit TApiOwningSinkStream(abzip::Sink sink) : TApiSinkStream(owned_), owned_(std::move(sink)) {}

private:
  abzip::Sink owned_;
};
