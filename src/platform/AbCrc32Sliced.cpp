// AbCrc32Sliced.cpp - slicing-by-8 CRC-32 with tables built at compile time.
#include <array>

#include "platform/AbCrc32.h"

namespace {

using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

// Table k, entry b: the register after feeding byte b and then k zero bytes into a register of 0.
constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][b] = c;
  }
  for (size_t k = 1; k < t.size(); ++k)
    for (size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}

constexpr SliceTables kSlices = MakeSliceTables();
static_assert(kSlices[0][1] == 0x77073096 && kSlices[0][255] == 0x2D02EF8D, "byte table of 0xEDB88320");

// Little-endian 32-bit load assembled from bytes: one load on little-endian processors, and
// correct on any byte order.
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t Crc32UpdateSliced(uint32_t running, const uint8_t* bytes, size_t count) {
  const auto& t = kSlices;
  uint32_t c = running;
  for (; count >= 8; bytes += 8, count -= 8) {
    const uint32_t lo = c ^ LoadLe32(bytes);
    const uint32_t hi = LoadLe32(bytes + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; count > 0; ++bytes, --count) c = t[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
  return c;
}
