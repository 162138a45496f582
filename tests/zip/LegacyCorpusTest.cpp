// LegacyCorpusTest.cpp - every shrunk, reduced and imploded member of the public corpus decodes
// byte for byte with its stored CRC-32; a method the helper does not know is refused.
#include <gtest/gtest.h>

#include <map>

#include "archive/AbExcept.h"
#include "LegacyTestSupport.h"

using namespace legacytest;

namespace {
const std::string kLegacy = std::string(ABZ_TEST_DATA_DIR) + "/corpus/legacy/";

// Originals of the sharpcompress archives' members, by stored name.
const std::map<std::string, std::string> kOriginals = {
    {"TECT.TXT", "sharpcompress-original-test_cyrillic.txt"},
    {"TEST.EXE", "sharpcompress-original-test.exe"},
    {"TEST.JPG", "sharpcompress-original-test.jpg"},
};

// Cuts exactly PackedSize bytes starting at DataOffset, so the decoder sees no header and nothing
// of the next member. The range is not checked against the archive's size, so the entry must lie
// wholly inside zip.
TDecoded DecodeMember(const Bytes& zip, const abtest::TZipEntry& m) {
  const Bytes packed(zip.begin() + static_cast<std::ptrdiff_t>(m.DataOffset),
                     zip.begin() + static_cast<std::ptrdiff_t>(m.DataOffset + m.PackedSize));
  // Only implode (method 6) stores Shannon-Fano trees, so the other methods pass a tree count of
  // 0.
  return Decode(static_cast<uint8_t>(m.Method), packed, static_cast<int32_t>(m.UnpackedSize),
                DictionaryKindOf(m.Flags), m.Method == 6 ? TreeCountOf(m.Flags) : 0);
}
}  // namespace

TEST(LegacyCorpus, EveryLegacyMemberDecodesWithItsCrc) {
  const char* archives[] = {"Zip.reduce1.zip", "Zip.reduce2.zip", "Zip.reduce3.zip", "Zip.reduce4.zip",
                            "Zip.shrink.zip", "SHRUNK.ZIP", "imploding-4Kdict-2trees.zip",
                            "imploding-8Kdict-3trees.zip", "legacy_shrink.zip", "legacy_reduce.zip",
                            "legacy_implode.zip"};
  std::map<int, int> decodedByMethod;
  for (const char* name : archives) {
    const Bytes zip = abtest::ReadBytes(kLegacy + name);
    ASSERT_FALSE(zip.empty()) << name;
    for (const abtest::TZipEntry& m : abtest::ZipEntries(zip)) {
      // Method 1 is shrink, 2 to 5 are reduce factors 1 to 4, and 6 is implode. Members with other
      // methods are skipped without a failure, which is why the counts are checked at the end.
      if (m.Method < 1 || m.Method > 6) continue;
      SCOPED_TRACE(std::string(name) + ":" + m.Name);
      const TDecoded d = DecodeMember(zip, m);
      EXPECT_EQ(d.Output.size(), m.UnpackedSize);
      EXPECT_EQ(d.Crc, m.Crc);
      // Recomputed from the output bytes, independently of the CRC that Decode returns, so a fault
      // in the checksum alone can be told from wrong data.
      EXPECT_EQ(abtest::Crc(d.Output), m.Crc);
      // Members whose stored name is not in the map are checked by size and CRC only.
      if (auto original = kOriginals.find(m.Name); original != kOriginals.end()) {
        EXPECT_TRUE(d.Output == abtest::ReadBytes(kLegacy + original->second)) << "content differs from the original";
      }
      ++decodedByMethod[m.Method];
    }
  }
  // Shrink, all four reduce factors and both implode flavours of the corpus were exercised.
  for (int method = 1; method <= 6; ++method) EXPECT_GT(decodedByMethod[method], 0) << "method " << method;
}

TEST(LegacyCorpus, TokenizedMemberIsAnUnsupportedMethod) {
  const Bytes zip = abtest::ReadBytes(kLegacy + "moby.zip");
  const abtest::TZipEntry m = abtest::ZipEntries(zip).at(0);
  // Makes sure the exception below is about method 7 and not some other entry.
  ASSERT_EQ(m.Method, 7);
  try {
    DecodeMember(zip, m);
    FAIL() << "method 7 was accepted";
  } catch (const EAbZipInvalidMethod& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
    EXPECT_STREQ(e.what(), "Cannot extract file - unsupported compression method");
  }
}

TEST(LegacyCorpus, PackedSizeBeyondTheStreamIsAReadError) {
  const Bytes zip = abtest::ReadBytes(kLegacy + "SHRUNK.ZIP");
  // The literal method 1 in the call below relies on this first entry being shrunk.
  const abtest::TZipEntry m = abtest::ZipEntries(zip).at(0);
  const Bytes truncated(zip.begin() + static_cast<std::ptrdiff_t>(m.DataOffset),
                        zip.begin() + static_cast<std::ptrdiff_t>(m.DataOffset + m.PackedSize / 2));
  // The stream holds half the member while PackedSize and the output size keep their full values.
  // With 1001 packed bytes, 500 are supplied and 1001 are claimed, so decoding must run out of
  // input before the output is complete.
  EXPECT_THROW(Decode(1, truncated, static_cast<int32_t>(m.UnpackedSize), 0, 0,
                      [&](TAbUnzipHelper& h) { h.PackedSize = static_cast<int32_t>(m.PackedSize); }),
               EAbReadError);
}
