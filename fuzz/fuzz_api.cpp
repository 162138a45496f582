// fuzz_api.cpp - libFuzzer target: arbitrary bytes through the public library as a user drives it.
// The archive is opened from memory, every entry listed and decoded into a heap block of exactly
// its declared size (so that one byte written too many is a sanitizer report), then the whole
// archive extracted into a scratch folder and tested; the same bytes are also read as a stream.
// Every failure must be an abzip::Error; anything else escaping, a crash, a hang or a sanitizer
// report is a finding.
#include <abzip/abzip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "FuzzLimits.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Scratch() {
  static const fs::path scratch = [] {
    std::string pattern = (fs::temp_directory_path() / "abz-fuzz-api-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(Scratch(), ignored);
    });
    return fs::path(pattern);
  }();
  return scratch;
}

// Declared sizes are believed up to this much: a block of that size per entry, no more.
constexpr std::uint64_t kLargestBlock = 1 << 20;

void DecodeEachIntoItsOwnBlock(abzip::Archive& archive) {
  for (const abzip::Entry& entry : archive) {
    if (entry.size > kLargestBlock) continue;
    const std::size_t size = static_cast<std::size_t>(entry.size);
    auto block = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
    try {
      archive.extract_into(entry, block.get(), size);
    } catch (const abzip::Error&) {
    }
  }
}

void ExtractAndTest(abzip::Archive& archive) {
  const fs::path out = Scratch() / "out";
  std::error_code ignored;
  fs::remove_all(out, ignored);
  abzip::ExtractAllOptions options;
  options.on_failure = [](const abzip::Error&) {};
  archive.extract_all(out.string(), options);
  archive.test_all(options);
}

void ReadAsAStream(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const abzip::ReadFunction read = [&](std::uint8_t* buffer, std::size_t wanted) {
    const std::size_t n = std::min({wanted, size - at, 1 + (at * 7919) % 4093});
    std::memcpy(buffer, data + at, n);
    at += n;
    return n;
  };
  abzip::ExtractAllOptions options;
  options.on_failure = [](const abzip::Error&) {};
  abzip::test_stream(read, options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    abzip::Archive archive = abzip::Archive::open_memory(data, size);
    archive.set_password("fuzz");
    DecodeEachIntoItsOwnBlock(archive);
    ExtractAndTest(archive);
  } catch (const abzip::Error&) {
  }
  try {
    ReadAsAStream(data, size);
  } catch (const abzip::Error&) {
  }
  return 0;
}
