// fuzz_methods.cpp - libFuzzer target for the method-table decoders (BZip2, LZMA, XZ, Zstandard and
// those that follow) fed the way member extraction feeds them, in pieces of varying size.
//
// Input layout: byte 0 picks the method, byte 1 holds the general-purpose flags (bit 1: LZMA end
// marker), bytes 2-4 the declared size (up to 1 MiB), byte 5 the seed of the piece sizes; the rest
// is the packed stream. Damaged data must end in EAbMethodDataError; a decoder that makes no
// progress while it has input and room, writes past its buffer or raises anything else is a finding.
#include <cstdlib>
#include <vector>

#include "methods/AbMethods.h"

namespace {

constexpr uint16_t kMethods[] = {Ab_MethodBzip2, Ab_MethodLzma, Ab_MethodXz, Ab_MethodZstd, Ab_MethodZstdOld, Ab_MethodPpmd};

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  TAbMethodParams params;
  params.Method = kMethods[data[0] % (sizeof(kMethods) / sizeof(kMethods[0]))];
  params.Flags = data[1];
  params.UnpackedSize = data[2] | data[3] << 8 | (data[4] & 0x0F) << 16;
  uint32_t seed = data[5] * 2654435761u + 1;
  const uint8_t* in = data + 6;
  size_t left = size - 6;
  std::vector<uint8_t> out(1 << 16);
  uint64_t produced = 0;
  try {
    auto decoder = AbMakeDecoder(params);
    TAbDecodeBuffers b;
    for (;;) {
      if (b.InSize == 0 && !b.InputEnds) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(left, 1 + (seed >> 16) % 5000);
        b.In = in;
        b.InSize = piece;
        in += piece;
        left -= piece;
        b.InputEnds = left == 0;
      }
      const size_t room = 1 + (seed >> 8) % out.size();
      b.Out = out.data();
      b.OutSize = room;
      const size_t before = b.InSize;
      const bool ended = decoder->Decode(b);
      Check(b.OutSize <= room && b.InSize <= before);
      const size_t made = room - b.OutSize;
      produced += made;
      if (ended || produced > params.UnpackedSize) break;
      if (made == 0 && b.InSize == before && b.InputEnds) break;  // truncated: extraction reports it
      Check(made > 0 || b.InSize < before || b.InSize == 0);      // stuck with input and room
    }
  } catch (const EAbMethodDataError&) {
  } catch (const EAbZipUnsupportedMethod&) {
  }
  return 0;
}
