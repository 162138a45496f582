// fuzz_ppmd.cpp - libFuzzer target for our PPMd variant I decoder (method 98), fed the way member
// extraction feeds decoders, in pieces of varying size.
//
// Input layout: bytes 0-1 the method's parameter word (its memory size is folded to at most 8 MiB
// so that restarts and cut-offs of the model come quickly), bytes 2-4 the declared size (up to
// 128 KiB, so that the fuzzer runs many inputs), byte 5 the seed of the piece sizes; the rest is the range-coded stream. Damaged data
// must end in EAbMethodDataError (or the refusal of an unsupported variant); a decoder that makes
// no progress while it has input and room, writes past its buffer or raises anything else is a finding.
#include "MethodFuzzSupport.h"
#include "methods/AbMethodDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  // Memory size field (bits 4-11) folded to 0..7, that is 1 to 8 MiB.
  const uint8_t wordLow = static_cast<uint8_t>(data[0] & 0x7F);
  const uint8_t wordHigh = static_cast<uint8_t>(data[1] & 0xF0);
  TAbMethodParams params;
  params.Method = Ab_MethodPpmd;
  params.UnpackedSize = data[2] | data[3] << 8 | (data[4] & 0x01) << 16;
  uint32_t seed = data[5] * 2654435761u + 1;
  // The decoder sees the parameter word followed by the stream.
  std::vector<uint8_t> packed = {wordLow, wordHigh};
  packed.insert(packed.end(), data + 6, data + size);
  try {
    auto decoder = AbMakePpmdDecoder(params);
    AbFuzzCheck(AbFuzzDecodeInPieces(*decoder, packed.data(), packed.size(), seed, params.UnpackedSize) <=
                params.UnpackedSize);
  } catch (const EAbMethodDataError&) {
  } catch (const EAbZipUnsupportedMethod&) {
  }
  return 0;
}
