// TestBytes.h - byte-level helpers of the tests: the CRC-32 of a buffer, little-endian values
// written into and read from byte strings, and an LSB-first bit writer for hand-made streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AbCrc32.h"

namespace abtest {

using Bytes = std::vector<uint8_t>;

// The CRC-32 of a byte string or a byte vector.
inline uint32_t Crc(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFF;
  Crc32Update(c, bytes.data(), bytes.size());
  return ~c;
}
inline uint32_t Crc(const Bytes& bytes) {
  return Crc(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Little-endian bytes of a value; bytes beyond its eight are zero.
inline std::string LE(uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
  return s;
}

// The little-endian value of size bytes at offset at (bounds-checked).
template <typename Buffer>
uint32_t LoadLE(const Buffer& b, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
  return v;
}

// Writes values least-significant bit first, as Deflate and the legacy methods store them.
class TBitWriter {
public:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1);
  }
  // A code sent most-significant bit first (Huffman codes of Deflate, the implode trees' codes).
  void PutMsbFirst(uint32_t code, int count) {
    for (int i = count - 1; i >= 0; --i) PutBit((code >> i) & 1);
  }
  void PutByte(uint8_t b) { Put(b, 8); }
  void AlignToByte() { used_ = 0; }
  const Bytes& Data() const { return bytes_; }
  Bytes Finish() {
    AlignToByte();
    return bytes_;
  }

private:
  void PutBit(uint32_t bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) & 7;
  }
  Bytes bytes_;
  int used_ = 0;
};

}  // namespace abtest
