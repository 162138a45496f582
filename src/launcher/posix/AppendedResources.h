// AppendedResources.h - named resources appended to a program file, with a trailer that lists them.
//
// Layout of a program that carries resources (all numbers little-endian):
//   the program image | the resources' bytes | one directory entry per resource | trailer
//   directory entry: uint32 type, uint32 name length, uint64 offset, uint64 size, the name bytes
//   trailer (32 bytes): "ABZRSRC1", uint64 image size, uint64 directory offset, uint32 count,
//                       uint32 directory size
// The launcher reads its own file this way; launcher-pack writes it. Header-only so that the
// tool needs no more than the platform library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "platform/Text.h"

struct TAppendedResource {
  uint32_t Type = 0;
  std::string Name;
  uint64_t Offset = 0;  // from the start of the file
  uint64_t Size = 0;
};

struct TAppendedResourceTable {
  uint64_t ImageSize = 0;  // bytes before the first resource: the program itself
  std::vector<TAppendedResource> Entries;

  // The entry with this type and name (names compare ignoring ASCII case), or null.
  const TAppendedResource* Find(uint32_t type, const std::string& name) const {
    for (const TAppendedResource& entry : Entries)
      if (entry.Type == type && SameTextAscii(entry.Name, name)) return &entry;
    return nullptr;
  }
};

namespace appended_resources {

inline constexpr char kMagic[8] = {'A', 'B', 'Z', 'R', 'S', 'R', 'C', '1'};
inline constexpr int32_t kTrailerSize = 32;
inline constexpr uint32_t kEntryFixedSize = 24;
inline constexpr uint32_t kMaxDirectorySize = 1u << 24;

inline uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

inline void PutLE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Parses the directory; false when it does not fit the trailer's numbers.
inline bool ParseDirectory(const std::vector<uint8_t>& directory, uint32_t count, uint64_t imageSize,
                           uint64_t directoryOffset, std::vector<TAppendedResource>& entries) {
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (directory.size() - at < kEntryFixedSize) return false;
    TAppendedResource entry;
    entry.Type = static_cast<uint32_t>(GetLE(&directory[at], 4));
    const uint32_t nameLength = static_cast<uint32_t>(GetLE(&directory[at + 4], 4));
    entry.Offset = GetLE(&directory[at + 8], 8);
    entry.Size = GetLE(&directory[at + 16], 8);
    at += kEntryFixedSize;
    if (directory.size() - at < nameLength) return false;
    entry.Name.assign(reinterpret_cast<const char*>(&directory[at]), nameLength);
    at += nameLength;
    if (entry.Offset < imageSize || entry.Offset > directoryOffset || entry.Size > directoryOffset - entry.Offset)
      return false;
    entries.push_back(std::move(entry));
  }
  return at == directory.size();
}

}  // namespace appended_resources

// Reads the resource table at the end of a program file. A file without a valid trailer
// carries no resources: its image is the whole file.
inline TAppendedResourceTable ReadAppendedResourceTable(TStream& file) {
  using namespace appended_resources;
  TAppendedResourceTable table;
  const int64_t fileSize = file.Size();
  table.ImageSize = static_cast<uint64_t>(fileSize);
  if (fileSize < kTrailerSize) return table;

  uint8_t trailer[kTrailerSize];
  file.Seek(fileSize - kTrailerSize, soBeginning);
  file.ReadBuffer(trailer, kTrailerSize);
  if (std::memcmp(trailer, kMagic, sizeof kMagic) != 0) return table;
  const uint64_t imageSize = GetLE(trailer + 8, 8);
  const uint64_t directoryOffset = GetLE(trailer + 16, 8);
  const uint32_t count = static_cast<uint32_t>(GetLE(trailer + 24, 4));
  const uint32_t directorySize = static_cast<uint32_t>(GetLE(trailer + 28, 4));
  const uint64_t directoryEnd = static_cast<uint64_t>(fileSize - kTrailerSize);
  if (imageSize > directoryOffset || directoryOffset > directoryEnd ||
      directoryEnd - directoryOffset != directorySize || directorySize > kMaxDirectorySize)
    return table;

  std::vector<uint8_t> directory(directorySize);
  file.Seek(static_cast<int64_t>(directoryOffset), soBeginning);
  if (directorySize > 0) file.ReadBuffer(directory.data(), static_cast<int32_t>(directorySize));
  std::vector<TAppendedResource> entries;
  if (!ParseDirectory(directory, count, imageSize, directoryOffset, entries)) return table;
  table.ImageSize = imageSize;
  table.Entries = std::move(entries);
  return table;
}

// Reads the bytes of one entry.
inline std::vector<uint8_t> ReadAppendedResource(TStream& file, const TAppendedResource& entry) {
  std::vector<uint8_t> bytes(entry.Size);
  file.Seek(static_cast<int64_t>(entry.Offset), soBeginning);
  constexpr uint64_t kChunk = uint64_t{1} << 30;
  for (uint64_t done = 0; done < entry.Size;) {
    const uint64_t part = std::min(kChunk, entry.Size - done);
    file.ReadBuffer(bytes.data() + done, static_cast<int32_t>(part));
    done += part;
  }
  return bytes;
}

// Writes resources after a program image: the image first (WriteImage), then each resource (Add),
// then the directory and trailer (Finish).
class TAppendedResourceWriter {
public:
  explicit TAppendedResourceWriter(TStream& out) : out_(out) {}

  // Copies `count` bytes of the program image from the source's current position.
  void WriteImage(TStream& source, uint64_t count) {
    CopyExactly(source, count);
    imageSize_ = static_cast<uint64_t>(out_.Position());
  }
  // Appends one resource of `count` bytes taken from the source's current position.
  void Add(uint32_t type, const std::string& name, TStream& source, uint64_t count) {
    TAppendedResource entry;
    entry.Type = type;
    entry.Name = name;
    entry.Offset = static_cast<uint64_t>(out_.Position());
    entry.Size = count;
    CopyExactly(source, count);
    entries_.push_back(std::move(entry));
  }
  void Finish() {
    using namespace appended_resources;
    std::vector<uint8_t> tail;
    const uint64_t directoryOffset = static_cast<uint64_t>(out_.Position());
    for (const TAppendedResource& entry : entries_) {
      PutLE(tail, entry.Type, 4);
      PutLE(tail, entry.Name.size(), 4);
      PutLE(tail, entry.Offset, 8);
      PutLE(tail, entry.Size, 8);
      tail.insert(tail.end(), entry.Name.begin(), entry.Name.end());
    }
    const uint64_t directorySize = tail.size();
    tail.insert(tail.end(), kMagic, kMagic + sizeof kMagic);
    PutLE(tail, imageSize_, 8);
    PutLE(tail, directoryOffset, 8);
    PutLE(tail, entries_.size(), 4);
    PutLE(tail, directorySize, 4);
    out_.WriteBuffer(tail.data(), static_cast<int32_t>(tail.size()));
  }

private:
  void CopyExactly(TStream& source, uint64_t count) {
    std::vector<uint8_t> buffer(1 << 16);
    for (uint64_t done = 0; done < count;) {
      const int32_t part = static_cast<int32_t>(std::min<uint64_t>(buffer.size(), count - done));
      source.ReadBuffer(buffer.data(), part);
      out_.WriteBuffer(buffer.data(), part);
      done += static_cast<uint64_t>(part);
    }
  }

  TStream& out_;
  uint64_t imageSize_ = 0;
  std::vector<TAppendedResource> entries_;
};
