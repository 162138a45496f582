// ZipTestSupport.h - scratch folders, seeded file contents and external archivers for the ZIP tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"

namespace abtest {

// A fresh folder removed again at the end of the test.
class TScratch {
public:
  TScratch() : path_(MakeTempFolder("abzip-test")) {}
  ~TScratch() { RemoveTree(path_); }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// Runs a shell command in a folder; the test fails when it does not end with code 0.
inline void Run(const std::string& folder, const std::string& command) {
  const std::string full = "cd '" + folder + "' && " + command + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(full.c_str()), 0) << full;
}

// Output and exit code of a shell command.
struct TRunResult {
  int ExitCode;
  std::string Output;
};

inline TRunResult Capture(const std::string& command) {
  TRunResult result{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  const int status = ::pclose(pipe);
#ifdef _WIN32
  result.ExitCode = status;  // the Windows pclose returns the exit code itself
#else
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return result;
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

inline std::string CorpusPath(const std::string& name) {
  return std::string(ABZ_TEST_DATA_DIR) + "/corpus/" + name;
}

}  // namespace abtest

#include "platform/AbCrc32.h"
#include "zip/AbZipRecords.h"

namespace abtest {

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

inline uint32_t Crc(const std::string& s) {
  uint32_t c = 0xFFFFFFFF;
  Crc32Update(c, s.data(), s.size());
  return ~c;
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

// Little-endian bytes of a value; bytes beyond its eight are zero.
inline std::string LE(uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
  return s;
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
  end.DiskEntries = end.TotalEntries = static_cast<uint16_t>(members.size());
  end.DirectoryOffset = directory;
  end.DirectorySize = static_cast<uint32_t>(out.Position()) - directory;
  end.SetComment(comment);
  end.WriteTo(out);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

}  // namespace abtest
