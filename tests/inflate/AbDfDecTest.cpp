// AbDfDecTest.cpp - Inflate against zlib-made streams, the ZIP fixtures and hand-made streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "InflateTestSupport.h"
#include "inflate/AbDfDec.h"

using namespace inflatetest;

namespace {

[[maybe_unused]] const std::string kPrefix = "Rivudiro inflate error, possibly a corrupted compressed stream. (Internal cause: ";

// The message of the EAbInflateError that inflating input raises, or "" when none.
[[maybe_unused]] std::string InflateError(const Bytes& input, int32_t options = 0) {
  try {
    InflateBytes(input, options);
  } catch (const EAbInflateError& e) {
    return e.Message();
  }
  return "";
}

[[maybe_unused]] std::string Wrapped(const std::string& cause) { return kPrefix + cause + ")"; }

}  // namespace

// Every zlib level and strategy, over data that exercises literals, short and long matches,
// stored blocks (level 0 and incompressible data) and block boundaries.
TEST(Inflate, MatchesZlibAtEveryLevelAndStrategy) {
  const Bytes inputs[] = {Bytes{}, Bytes{'a'}, MixedData(1000, 1), MixedData(300000, 2), MixedData(70000, 3)};
  Bytes noise(100000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (int level = 0; level <= 9; ++level) {
    for (int strategy : strategies) {
      std::vector<Bytes> all(std::begin(inputs), std::end(inputs));
      all.push_back(noise);
      for (const Bytes& input : all) {
        SCOPED_TRACE("level " + std::to_string(level) + " strategy " + std::to_string(strategy) + " size " +
                     std::to_string(input.size()));
        const Bytes packed = ZlibDeflate(input, level, strategy, level == 1 ? 1 : 8);
        const InflateResult r = InflateBytes(packed);
        ASSERT_EQ(r.output, input);
        EXPECT_EQ(r.checksum, CrcOf(input));
        EXPECT_EQ(r.consumed, static_cast<int32_t>(packed.size()));
        EXPECT_EQ(r.produced, static_cast<int32_t>(input.size()));
      }
    }
  }
}

TEST(Inflate, CountOnlyAndAdler32) {
  const Bytes input = MixedData(200000, 9);
  const Bytes packed = ZlibDeflate(input, 6, Z_DEFAULT_STRATEGY);
  const InflateResult counted = InflateBytes(packed, CountOnly);
  EXPECT_TRUE(counted.output.empty());
  EXPECT_EQ(counted.checksum, CrcOf(input));
  EXPECT_EQ(counted.produced, static_cast<int32_t>(input.size()));
  EXPECT_EQ(counted.consumed, static_cast<int32_t>(packed.size()));
  const InflateResult adler = InflateBytes(packed, Adler32Check);
  EXPECT_EQ(adler.checksum, adler32(1, input.data(), static_cast<uInt>(input.size())));
}
