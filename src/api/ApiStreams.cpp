// ApiStreams.cpp - the sink stream.
#include "api/ApiStreams.h"

int32_t TApiSinkStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  sink_(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
  written_ += count;
  return count;
}

int64_t TApiSinkStream::Seek(int64_t offset, TSeekOrigin origin) {
  // After 10 bytes written, offset 10 from soBeginning or offset 0 from another origin gives 10;
  // other targets give -1.
  const int64_t target = (origin == soBeginning ? 0 : written_) + offset;
  return target == written_ ? written_ : -1;
}
