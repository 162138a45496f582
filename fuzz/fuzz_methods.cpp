// fuzz_methods.cpp - libFuzzer target for the method-table decoders (BZip2, LZMA, XZ, Zstandard and
// those that follow) fed the way member extraction feeds them, in pieces of varying size.
//
// Input layout: byte 0 picks the method, byte 1 holds the general-purpose flags (bit 1: LZMA end
// marker), bytes 2-4 the declared size (up to 1 MiB), byte 5 the seed of the piece sizes; the rest
// is the packed stream. Damaged data must end in EAbMethodDataError, a dictionary or window above
// the limit in EAbZipMemoryLimit; a decoder that makes no
// progress while it has input and room, writes past its buffer or raises anything else is a finding.
#include "FuzzLimits.h"
#include "MethodFuzzSupport.h"
#include "methods/AbMethods.h"

namespace {

constexpr uint16_t kMethods[] = {Ab_MethodBzip2, Ab_MethodLzma, Ab_MethodXz, Ab_MethodZstd, Ab_MethodZstdOld, Ab_MethodPpmd};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  TAbMethodParams params;
  params.Method = kMethods[data[0] % (sizeof(kMethods) / sizeof(kMethods[0]))];
  params.Flags = data[1];
  params.UnpackedSize = data[2] | data[3] << 8 | (data[4] & 0x0F) << 16;
  uint32_t seed = data[5] * 2654435761u + 1;
  try {
    auto decoder = AbMakeDecoder(params);
    AbFuzzDecodeInPieces(*decoder, data + 6, size - 6, seed, params.UnpackedSize);
  } catch (const EAbMethodDataError&) {
  } catch (const EAbZipMemoryLimit&) {
  } catch (const EAbZipUnsupportedMethod&) {
  }
  return 0;
}
