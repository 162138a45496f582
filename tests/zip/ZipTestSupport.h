// ZipTestSupport.h - scratch folders, seeded file contents and external archivers for the ZIP tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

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
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string CorpusPath(const std::string& name) {
  return std::string(ABZ_TEST_DATA_DIR) + "/corpus/" + name;
}

}  // namespace abtest
