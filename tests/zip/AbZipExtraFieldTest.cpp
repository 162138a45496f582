// AbZipExtraFieldTest.cpp - extra-field blocks: whole blocks in order, a truncated tail ignored.
#include <gtest/gtest.h>

#include <string>

#include "zip/AbZipExtraField.h"

using namespace std::string_literals;

// Checks how extra-field bytes are split into blocks and looked up by id, and how little-endian
// numbers are loaded.
TEST(AbZipExtraField, SplitsWholeBlocksAndIgnoresATruncatedTail) {
  // Each block is a 2-byte id, a 2-byte size and the data. The last one claims 9 bytes but has 2.
  // The s suffix keeps the embedded zeros, and the split literals stop "ab" from being read as hex
  // digits of the escape before it.
  const std::string extra = "\x01\x00\x02\x00" "ab" "\x55\x54\x00\x00" "\x75\x70\x09\x00" "xy"s;
  const auto blocks = AbExtraBlocks(extra);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Id, Ab_ExtraZip64);
  EXPECT_EQ(blocks[0].Data, "ab");
  EXPECT_EQ(blocks[1].Id, Ab_ExtraExtendedTimestamp);
  EXPECT_TRUE(blocks[1].Data.empty());
  EXPECT_EQ(AbFindExtraBlock(extra, Ab_ExtraZip64).value(), "ab");
  // This id is present in the bytes, but its block is the truncated one, so the lookup must not
  // find it.
  EXPECT_FALSE(AbFindExtraBlock(extra, Ab_ExtraUnicodePath).has_value());
  // One byte is too short even for the 4-byte block header.
  EXPECT_TRUE(AbExtraBlocks("\x01"s).empty());
}

TEST(AbZipExtraField, LoadsLittleEndian) {
  const std::string bytes = "\x01\x02\x03\x04\x05\x06\x07\x88"s;
  EXPECT_EQ(AbLoadLE16(bytes.data()), 0x0201u);
  EXPECT_EQ(AbLoadLE32(bytes.data()), 0x04030201u);
  EXPECT_EQ(AbLoadLE64(bytes.data()), 0x8807060504030201ull);
}
