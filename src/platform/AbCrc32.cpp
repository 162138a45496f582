// AbCrc32.cpp - bulk CRC-32 update: the byte-at-a-time reference and the run-time choice of path.
#include "platform/AbCrc32.h"

namespace {

using UpdateFn = uint32_t (*)(uint32_t, const uint8_t*, size_t);

UpdateFn ChooseUpdate() {
  if (Crc32WideFoldingSupported()) return Crc32UpdateFoldedWide;
  return Crc32FoldingSupported() ? Crc32UpdateFolded : Crc32UpdateSliced;
}

}  // namespace

uint32_t Crc32UpdateBytewise(uint32_t running, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) running = Crc32Step(bytes[i], running);
  return running;
}

void Crc32Update(uint32_t& running, const void* bytes, size_t count) {
  static const UpdateFn update = ChooseUpdate();
  if (count == 0) return;
  running = update(running, static_cast<const uint8_t*>(bytes), count);
}
