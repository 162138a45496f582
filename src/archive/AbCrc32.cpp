// AbCrc32.cpp - bulk CRC-32 update.
#include "archive/AbCrc32.h"

// Steps a local copy of the register through the bytes and stores it once.
void Crc32Update(uint32_t& running, const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t c = running;
  for (size_t i = 0; i < count; ++i) c = Crc32Step(p[i], c);
  running = c;
}
