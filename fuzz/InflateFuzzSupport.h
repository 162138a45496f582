// InflateFuzzSupport.h - the capped destination the inflate fuzz targets decode into.
#pragma once

#include <cstdint>

#include "platform/Streams.h"

namespace {

// Deflate64 reaches ratios near 18000:1, so a few KiB of input can ask for tens of MiB; the
// destination stops such runs at 4 MiB to keep the fuzzer fast (the decoding up to there counts).
struct EOutputCap {};
class TCappedStream : public TMemoryStream {
public:
  int32_t Write(const void* buffer, int32_t count) override {
    if (Size() + count > (4 << 20)) throw EOutputCap();
    return TMemoryStream::Write(buffer, count);
  }
};

}  // namespace
