// ZipTestSupport.h - seeded file contents, a builder of hand-made archives (with traditional
// encryption under a chosen header) for the ZIP tests; files, bytes and processes come from tests/common.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/TestBytes.h"
#include "common/TestFiles.h"
#include "common/TestProcess.h"
#include "zip/AbZipRecords.h"

namespace abtest {

// Bytes that compress somewhat (words from a small vocabulary) or not at all (random).
inline std::string SeededText(uint32_t seed, size_t size) {
  static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "archive ", "zip ", "member "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s += words[rng() % 7];
  s.resize(size);
  return s;
}

inline std::string SeededBinary(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// The error code of the exception of family E that the action raises; -1 when it raises none.
template <typename E>
int32_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.ErrorCode();
  }
  return -1;
}

// Traditional encryption with a chosen header, so that tests with wrong passwords are
// deterministic (archivers pick random header bytes).
inline std::string Encrypt(const std::string& password, uint8_t checkByte, const std::string& plain) {
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  auto crc = [](uint32_t c, uint8_t b) {
    Crc32Update(c, &b, 1);
    return c;
  };
  auto update = [&](uint8_t p) {
    k0 = crc(k0, p);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = crc(k2, static_cast<uint8_t>(k1 >> 24));
  };
  for (char c : password) update(static_cast<uint8_t>(c));
  std::string data = std::string("0123456789A") + static_cast<char>(checkByte) + plain;
  for (auto& c : data) {
    const uint16_t t = static_cast<uint16_t>(k2 | 2);
    const uint8_t p = static_cast<uint8_t>(c);
    c = static_cast<char>(p ^ static_cast<uint8_t>((t * (t ^ 1u)) >> 8));
    update(p);
  }
  return data;
}

// "hello hello hello hello\n" as raw Deflate.
inline const std::string kHelloText = "hello hello hello hello\n";
inline const std::string kHelloDeflated("\xcb\x48\xcd\xc9\xc9\x57\xc8\x40\x27\xb9\x00", 11);

// One member of a hand-made archive. Data is written as given (already compressed or encrypted).
struct TMember {
  std::string Name;
  std::string Data;
  uint32_t Crc = 0;
  uint32_t UnpackedSize = 0;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint16_t LocalFlags = 0xFFFF;  // 0xFFFF: as Flags
  uint16_t NeededVersion = 20;
  uint16_t ModTime = 0x6000;  // 12:00:00
  uint16_t ModDate = 0x5A2F;  // 2025-01-15
  uint32_t ExternalAttributes = 0;
  // Changes to the headers as written (ZIP64 extras, a local header that differs) and bytes
  // written right after the data (a data descriptor).
  std::function<void(TAbZipLocalFileHeader&)> EditLocal;
  std::function<void(TAbZipDirectoryFileHeader&)> EditCentral;
  std::string AfterData;
  uint16_t MadeByVersion = 0;  // high byte: host system (3 = Unix)
  std::string Extra;           // extra field of both headers
  std::string Comment;         // member comment of the central record
  bool Unlisted = false;       // written without a central record (hidden from the directory)
};

inline TMember Stored(const std::string& name, const std::string& data) {
  TMember m;
  m.Name = name;
  m.Data = data;
  m.Crc = Crc(data);
  m.UnpackedSize = static_cast<uint32_t>(data.size());
  return m;
}

// The fields the local and the central header of a member share, with the flags each one gets.
inline void FillHeader(TAbZipFileHeader& h, const TMember& m, uint16_t flags) {
  h.NeededVersion = m.NeededVersion;
  h.Flags = flags;
  h.Method = m.Method;
  h.ModTime = m.ModTime;
  h.ModDate = m.ModDate;
  h.Crc32 = m.Crc;
  h.PackedSize = static_cast<uint32_t>(m.Data.size());
  h.UnpackedSize = m.UnpackedSize;
  h.SetName(m.Name);
  h.SetExtra(m.Extra);
}

// An extra-field block: id, size, data.
inline std::string ExtraBlock(uint16_t id, const std::string& data) {
  std::string block;
  for (uint32_t v : {uint32_t{id}, static_cast<uint32_t>(data.size())}) {
    block += static_cast<char>(v & 0xFF);
    block += static_cast<char>(v >> 8);
  }
  return block + data;
}

// Writes local headers and data, the central directory and the end record.
inline std::string BuildArchive(const std::vector<TMember>& members, const std::string& comment = "",
                                const std::string& prefix = "") {
  TMemoryStream out;
  out.WriteBuffer(prefix.data(), static_cast<int32_t>(prefix.size()));
  std::vector<uint32_t> offsets;
  for (const TMember& m : members) {
    offsets.push_back(static_cast<uint32_t>(out.Position()));
    TAbZipLocalFileHeader h;
    FillHeader(h, m, m.LocalFlags == 0xFFFF ? m.Flags : m.LocalFlags);
    if (m.EditLocal) m.EditLocal(h);
    h.WriteTo(out);
    out.WriteBuffer(m.Data.data(), static_cast<int32_t>(m.Data.size()));
    out.WriteBuffer(m.AfterData.data(), static_cast<int32_t>(m.AfterData.size()));
  }
  const uint32_t directory = static_cast<uint32_t>(out.Position());
  for (size_t i = 0; i < members.size(); ++i) {
    const TMember& m = members[i];
    if (m.Unlisted) continue;
    TAbZipDirectoryFileHeader h;
    FillHeader(h, m, m.Flags);
    h.ExternalAttributes = m.ExternalAttributes;
    h.MadeByVersion = m.MadeByVersion;
    h.SetComment(m.Comment);
    h.LocalHeaderOffset = offsets[i];
    if (m.EditCentral) m.EditCentral(h);
    h.WriteTo(out);
  }
  TAbZipDirectoryFileFooter end;
  const auto listed = std::count_if(members.begin(), members.end(), [](const TMember& m) { return !m.Unlisted; });
  end.DiskEntries = end.TotalEntries = static_cast<uint16_t>(listed);
  end.DirectoryOffset = directory;
  end.DirectorySize = static_cast<uint32_t>(out.Position()) - directory;
  end.SetComment(comment);
  end.WriteTo(out);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

}  // namespace abtest
