// fuzz_shrink.cpp - libFuzzer target for the shrink decoder (method 1).
#include "LegacyFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  legacyfuzz::Run(data, size, 1, 0, 0);
  return 0;
}
