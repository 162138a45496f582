// LegacyTestSupport.h - helpers for the legacy decoder tests: an LSB-first bit writer, a minimal
// reader of a ZIP file's members (central directory plus local header offsets), a destination
// stream that records its writes, and a one-call run of TAbUnzipHelper over bytes in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/AbCrc32.h"
#include "platform/Streams.h"
#include "zip/AbUnzPrc.h"

namespace legacytest {

using Bytes = std::vector<uint8_t>;

inline Bytes LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t CrcOf(const Bytes& b) {
  uint32_t c = 0xFFFFFFFF;
  Crc32Update(c, b.data(), b.size());
  return ~c;
}

// Bits least significant first, as the legacy methods store them.
class TBitWriter {
public:
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used_ == 0) bytes_.push_back(0);
      bytes_.back() = static_cast<uint8_t>(bytes_.back() | (((value >> i) & 1) << used_));
      used_ = (used_ + 1) & 7;
    }
  }
  // A code stored most significant bit first (the implode trees' codes).
  void PutMsbFirst(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) Put((code >> i) & 1, 1);
  }
  const Bytes& Data() const { return bytes_; }

private:
  Bytes bytes_;
  int used_ = 0;
};

inline uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
inline uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | (uint32_t{Le16(b, at + 2)} << 16); }

struct TMember {
  std::string Name;
  uint16_t Flags, Method;
  uint32_t Crc, PackedSize, UnpackedSize;
  size_t DataOffset;  // first byte after the local header
};

// The members of a single-volume archive, read from its central directory.
inline std::vector<TMember> ReadMembers(const Bytes& zip) {
  size_t end = zip.size() - 22;
  while (Le32(zip, end) != 0x06054B50) --end;
  const uint16_t count = Le16(zip, end + 10);
  size_t at = Le32(zip, end + 16);
  std::vector<TMember> members;
  for (uint16_t i = 0; i < count; ++i) {
    TMember m;
    m.Flags = Le16(zip, at + 8);
    m.Method = Le16(zip, at + 10);
    m.Crc = Le32(zip, at + 16);
    m.PackedSize = Le32(zip, at + 20);
    m.UnpackedSize = Le32(zip, at + 24);
    const uint16_t nameLen = Le16(zip, at + 28), extraLen = Le16(zip, at + 30), commentLen = Le16(zip, at + 32);
    m.Name.assign(reinterpret_cast<const char*>(&zip[at + 46]), nameLen);
    const uint32_t local = Le32(zip, at + 42);
    m.DataOffset = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
    members.push_back(m);
    at += 46 + nameLen + extraLen + commentLen;
  }
  return members;
}

// A destination that remembers the size of every write and where it went.
class TRecordingStream : public TMemoryStream {
public:
  struct TWrite {
    int64_t Position;
    int32_t Count;
  };
  int32_t Write(const void* buffer, int32_t count) override {
    writes.push_back({Position(), count});
    return TMemoryStream::Write(buffer, count);
  }
  std::vector<TWrite> writes;
};

struct TDecoded {
  Bytes Output;
  uint32_t Crc;
};

// Configures a helper for one member held in memory; `setup` may adjust it before decoding.
inline TDecoded Decode(uint8_t method, const Bytes& packed, int32_t unpackedSize, uint8_t dictionaryKind = 0,
                       uint8_t treeCount = 0, const std::function<void(TAbUnzipHelper&)>& setup = {}) {
  TMemoryStream in;
  if (!packed.empty()) in.Write(packed.data(), static_cast<int32_t>(packed.size()));
  in.SetPosition(0);
  TMemoryStream out;
  TAbUnzipHelper helper(in, out, nullptr);
  helper.MethodCode = method;
  helper.UnpackedSize = unpackedSize;
  helper.DictionaryKind = dictionaryKind;
  helper.TreeCount = treeCount;
  if (setup) setup(helper);
  const uint32_t crc = helper.Decompress();
  return {out.Bytes(), crc};
}

// Implode flags to the helper's dictionary kind and tree count.
inline uint8_t DictionaryKindOf(uint16_t flags) { return (flags & 2) ? 2 : 1; }
inline uint8_t TreeCountOf(uint16_t flags) { return (flags & 4) ? 3 : 2; }

}  // namespace legacytest
