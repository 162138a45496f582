// fuzz_reduce.cpp - libFuzzer target for the reduce decoder (methods 2 to 5, factor from byte 0).
#include "LegacyFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  legacyfuzz::Run(data, size, static_cast<uint8_t>(2 + (data[0] & 3)), 0, 0);
  return 0;
}
