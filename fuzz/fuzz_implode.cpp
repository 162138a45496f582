// fuzz_implode.cpp - libFuzzer target for the implode decoder (method 6; byte 0 chooses the 4 KiB
// or 8 KiB dictionary and two or three trees).
#include "LegacyFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  legacyfuzz::Run(data, size, 6, static_cast<uint8_t>((data[0] & 1) ? 2 : 1),
                  static_cast<uint8_t>((data[0] & 2) ? 3 : 2));
  return 0;
}
