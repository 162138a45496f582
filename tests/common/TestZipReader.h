// TestZipReader.h - a minimal reader of a single-volume ZIP file for tests that need the raw
// member streams of a fixture: the central directory's entries (no ZIP64) and where each
// member's data starts. Independent of the reader under test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/TestBytes.h"

namespace abtest {

struct TZipEntry {
  std::string Name;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t Crc = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  size_t DataOffset = 0;  // first byte after the local header
};

inline std::vector<TZipEntry> ZipEntries(const Bytes& zip) {
  if (zip.size() < 22) throw std::runtime_error("no end record");
  size_t end = zip.size() - 22;
  while (LoadLE(zip, end, 4) != 0x06054b50) {
    if (end == 0) throw std::runtime_error("no end record");
    --end;
  }
  const uint32_t count = LoadLE(zip, end + 10, 2);
  size_t at = LoadLE(zip, end + 16, 4);
  std::vector<TZipEntry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    if (LoadLE(zip, at, 4) != 0x02014b50) throw std::runtime_error("bad central header");
    TZipEntry e;
    e.Flags = static_cast<uint16_t>(LoadLE(zip, at + 8, 2));
    e.Method = static_cast<uint16_t>(LoadLE(zip, at + 10, 2));
    e.Crc = LoadLE(zip, at + 16, 4);
    e.PackedSize = LoadLE(zip, at + 20, 4);
    e.UnpackedSize = LoadLE(zip, at + 24, 4);
    const uint32_t nameLength = LoadLE(zip, at + 28, 2);
    const uint32_t extraLength = LoadLE(zip, at + 30, 2);
    const uint32_t commentLength = LoadLE(zip, at + 32, 2);
    const uint32_t local = LoadLE(zip, at + 42, 4);
    e.Name.assign(zip.begin() + static_cast<long>(at + 46), zip.begin() + static_cast<long>(at + 46 + nameLength));
    e.DataOffset = local + 30 + LoadLE(zip, local + 26, 2) + LoadLE(zip, local + 28, 2);
    entries.push_back(e);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

// The member's stored bytes (cut at the end of the file).
inline Bytes EntryData(const Bytes& zip, const TZipEntry& e) {
  return Bytes(zip.begin() + static_cast<long>(e.DataOffset),
               zip.begin() + static_cast<long>(std::min(zip.size(), e.DataOffset + e.PackedSize)));
}

}  // namespace abtest
