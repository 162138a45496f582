// TestFiles.h - what tests need of the file system: a scratch folder removed at the end of the
// test, whole-file reads and writes, and the paths of the fixtures under tests/data.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace abtest {

// A fresh folder that is removed with everything in it at the end of the scope.
class TScratch {
public:
  TScratch() : path_(MakeTempFolder("abz-test-")) {}
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  ~TScratch() { RemoveTree(path_); }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + PathDelim + name; }

private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file; empty when it cannot be opened.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string bytes = ReadFile(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A fixture below tests/data, and one of the public corpus below tests/data/corpus.
inline std::string DataPath(const std::string& relative) { return std::string(ABZ_TEST_DATA_DIR) + "/" + relative; }
inline std::string CorpusPath(const std::string& name) { return DataPath("corpus/" + name); }

}  // namespace abtest
