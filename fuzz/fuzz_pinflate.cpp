// fuzz_pinflate.cpp - libFuzzer target for the parallel decoder of one stream against Inflate.
//
// Byte 0 picks the run: bit 0 Deflate64, bits 1-3 the chunk size (32 << k compressed bytes, so
// that even small inputs are cut into many chunks), bits 4-5 the workers (1 to 4); the rest is
// the stream. The parallel run must end as Inflate does: the same bytes and CRC-32, or an
// EAbInflateError with the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "inflate/AbDfDec.h"
#include "inflate/AbDfParallel.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "InflateFuzzSupport.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct TEnd {
  bool capped = false;
  std::string error;
  uint32_t crc = 0;
  std::vector<uint8_t> bytes;
};

template <typename Decode>
TEnd Run(Decode decode) {
  TEnd end;
  TCappedStream dest;
  try {
    end.crc = decode(dest);
    end.bytes = dest.Bytes();
  } catch (const EAbInflateError& e) {
    end.error = e.Message();
  } catch (const EOutputCap&) {
    end.capped = true;
  }
  return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* stream = data + 1;
  const size_t streamSize = size - 1;
  const bool deflate64 = (mode & 1) != 0;

  const TEnd sequential = Run([&](TStream& dest) {
    TMemoryViewStream source(stream, static_cast<int64_t>(streamSize));
    TAbDeflateHelper helper;
    if (deflate64) helper.SetOptionFlags(helper.OptionFlags() | Deflate64Mode);
    return Inflate(source, dest, &helper);
  });
  TAbParallelInflatePlan plan;
  plan.Deflate64 = deflate64;
  plan.ChunkBytes = int64_t{32} << ((mode >> 1) & 7);
  plan.Threads = 1 + ((mode >> 4) & 3);
  // Small limits, so that chunks that outgrow them (left to the in-order decoding) are met too.
  plan.ChunkOutput = 1 << 16;
  plan.MarkerCells = 1 << 16;
  const TEnd parallel = Run([&](TStream& dest) {
    const TAbParallelInflateResult r = AbInflateParallel(stream, streamSize, dest, plan);
    Check(r.Produced == dest.Size());
    return r.Crc32;
  });
  if (sequential.capped || parallel.capped) return 0;
  Check(sequential.error == parallel.error);
  if (sequential.error.empty()) Check(sequential.crc == parallel.crc && sequential.bytes == parallel.bytes);
  return 0;
}
