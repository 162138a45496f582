// AbZipExtraField.h - the extra field of a ZIP header read as its blocks (2-byte id, 2-byte
// size, data), and the ids of the blocks the reader understands.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

inline constexpr uint16_t Ab_ExtraZip64 = 0x0001;
inline constexpr uint16_t Ab_ExtraNtfs = 0x000A;
inline constexpr uint16_t Ab_ExtraExtendedTimestamp = 0x5455;
inline constexpr uint16_t Ab_ExtraInfoZipUnix = 0x5855;
inline constexpr uint16_t Ab_ExtraInfoZipUnixNew = 0x7875;
inline constexpr uint16_t Ab_ExtraUnicodePath = 0x7075;
inline constexpr uint16_t Ab_ExtraUnicodeComment = 0x6375;
inline constexpr uint16_t Ab_ExtraWinZipAes = 0x9901;

struct TAbExtraBlock {
  uint16_t Id = 0;
  std::string_view Data;
};

// The blocks of an extra field in stored order. A block whose declared size runs past the end
// of the field ends the list: the bytes after the last whole block are ignored, as other
// readers do (some writers pad the field).
std::vector<TAbExtraBlock> AbExtraBlocks(std::string_view extra);
// The first block with the id, if any.
std::optional<std::string_view> AbFindExtraBlock(std::string_view extra, uint16_t id);

// Little-endian loads from a block's data; the caller checks the length first.
inline uint16_t AbLoadLE16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
inline uint32_t AbLoadLE32(const char* p) {
  return static_cast<uint32_t>(AbLoadLE16(p)) | static_cast<uint32_t>(AbLoadLE16(p + 2)) << 16;
}
inline uint64_t AbLoadLE64(const char* p) {
  return static_cast<uint64_t>(AbLoadLE32(p)) | static_cast<uint64_t>(AbLoadLE32(p + 4)) << 32;
}
inline uint16_t AbLoadLE16(const uint8_t* p) { return AbLoadLE16(reinterpret_cast<const char*>(p)); }
inline uint32_t AbLoadLE32(const uint8_t* p) { return AbLoadLE32(reinterpret_cast<const char*>(p)); }
inline uint64_t AbLoadLE64(const uint8_t* p) { return AbLoadLE64(reinterpret_cast<const char*>(p)); }
