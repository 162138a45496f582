// FuzzReplayMain.cpp - runs a fuzz target's entry point over saved inputs, without libFuzzer.
//
// Each argument is a file or a folder (read recursively, in name order). Every input is handed to
// LLVMFuzzerTestOneInput once, as libFuzzer would hand it; a target that finds a fault aborts, and
// a sanitizer build reports what it saw. Ends with 1 when there was nothing to replay, so a seed
// folder that went missing is noticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const fs::path& argument) {
  std::vector<fs::path> inputs;
  if (fs::is_directory(argument)) {
    for (const auto& entry : fs::recursive_directory_iterator(argument))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
  } else if (fs::is_regular_file(argument)) {
    inputs.push_back(argument);
  }
  return inputs;
}

std::vector<uint8_t> ReadInput(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::vector<fs::path> inputs = InputsOf(argv[i]);
    if (inputs.empty()) std::fprintf(stderr, "no inputs in %s\n", argv[i]);
    for (const fs::path& input : inputs) {
      std::fprintf(stderr, "%s\n", input.string().c_str());
      // An empty vector has no data(); libFuzzer hands a valid pointer with size 0.
      std::vector<uint8_t> bytes = ReadInput(input);
      bytes.reserve(1);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  std::fprintf(stderr, "%zu inputs replayed\n", replayed);
  return replayed == 0 ? 1 : 0;
}
