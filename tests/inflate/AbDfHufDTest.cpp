// AbDfHufDTest.cpp - the single-level Huffman table, the fixed codes, and the decoding loop's
// lookup tables answering exactly as the single-level table does, including broken codes.
#include <gtest/gtest.h>

#include <random>

#include "inflate/AbDfHufD.h"
#include "inflate/AbDfLookupTable.h"
#include "platform/Exceptions.h"

namespace {

// A decode entry packs three fields: the symbol in bits 0-15, the code length in bits 16-23 and
// the extra-bit count in bits 24-31. So 0x00070100 is symbol 256 with a 7-bit code and no extra
// bits.
uint32_t Symbol(uint32_t entry) { return entry & 0xFFFF; }
uint32_t Length(uint32_t entry) { return (entry >> 16) & 0xFF; }
uint32_t Extra(uint32_t entry) { return entry >> 24; }

}  // namespace

TEST(AbDfDecodeHuffmanTree, FixedLiteralTable) {
  const TAbDfDecodeHuffmanTree& t = StaticLiteralTable();
  EXPECT_EQ(t.LookupBitLength(), 9);
  // The fixed code of symbol 256 is seven zero bits. In a 9-bit table it therefore fills each
  // index whose low seven bits are zero: 0, 128, 256 and 384.
  for (uint32_t index = 0; index < 512; index += 128) {
    EXPECT_EQ(Symbol(t.Decode(index)), 256u);
    EXPECT_EQ(Length(t.Decode(index)), 7u);
    EXPECT_EQ(Extra(t.Decode(index)), 0u);
  }
  EXPECT_EQ(Extra(t.Encode(285)), 16u);
  EXPECT_EQ(Extra(t.Encode(286)), 99u);
  EXPECT_EQ(Extra(t.Encode(287)), 99u);
  // 512 is 1 << 9, the first index past the table.
  EXPECT_THROW(t.Decode(512), EAssertionFailed);
  EXPECT_EQ(StaticDistanceTable().LookupBitLength(), 5);
}

TEST(AbDfDecodeHuffmanTree, SmallCodesAndLimits) {
  const int32_t twoOnes[] = {1, 1};
  TAbDfDecodeHuffmanTree both(2, 15, tuDecode);
  both.Build(twoOnes, 0, 2, nullptr, 2);
  EXPECT_EQ(Symbol(both.Decode(0)), 0u);
  EXPECT_EQ(Symbol(both.Decode(1)), 1u);
  EXPECT_EQ(Length(both.Decode(1)), 1u);

  // Symbol 1 alone has a code, the single bit 0, so index 1 stays without one. Encode rejects
  // symbol 0 because its length is zero, and 2 because the alphabet holds only 0 and 1.
  const int32_t single[] = {0, 1};
  TAbDfDecodeHuffmanTree one(2, 15, tuBoth);
  one.Build(single, 0, 2, nullptr, 2);
  EXPECT_EQ(Symbol(one.Decode(0)), 1u);
  EXPECT_EQ(one.Decode(1), AbDfNoCodeEntry);
  EXPECT_THROW(one.Encode(0), EAssertionFailed);
  EXPECT_THROW(one.Encode(2), EAssertionFailed);

  // With no codes the longest length is 0, which leaves a table of one entry, and that entry says
  // there is no code.
  const int32_t zeros[] = {0, 0, 0};
  TAbDfDecodeHuffmanTree none(3, 15, tuDecode);
  none.Build(zeros, 0, 3, nullptr, 3);
  EXPECT_EQ(none.LookupBitLength(), 0);
  EXPECT_EQ(none.Decode(0), AbDfNoCodeEntry);

  const int32_t tooLong[] = {8, 1};
  TAbDfDecodeHuffmanTree limited(2, 7, tuDecode);
  try {
    limited.Build(tooLong, 0, 2, nullptr, 2);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "TAbDfDecodeHuffmanTree.Build: a code length is greater than 7");
  }
  EXPECT_THROW(TAbDfDecodeHuffmanTree(1, 15, tuDecode), EAssertionFailed);

  // Symbols count from the start index: position 3 of a run starting at 10 is symbol 3.
  int32_t offset[14] = {};
  // Read from index 10, the four lengths are 0, 0, 1, 1, so code 0 belongs to symbol 2 and code 1
  // to symbol 3.
  offset[13] = 1;
  offset[12] = 1;
  TAbDfDecodeHuffmanTree shifted(4, 15, tuDecode);
  shifted.Build(offset, 10, 4, nullptr, 4);
  EXPECT_EQ(Symbol(shifted.Decode(0)), 2u);
  EXPECT_EQ(Symbol(shifted.Decode(1)), 3u);
}

// For random length sets (complete, incomplete and oversubscribed, short and up to 15 bits) the
// lookup table gives, for every possible input, the symbol meaning and code length that the
// single-level table gives.
TEST(AbDfLookupTable, AnswersLikeTheSingleLevelTable) {
  // The seed is constant, so a failing round number can be reproduced.
  std::mt19937 rng(12345);
  for (int round = 0; round < 400; ++round) {
    const bool literal = round % 2 == 0;
    const int count = literal ? 257 + static_cast<int>(rng() % 30) : 1 + static_cast<int>(rng() % 32);
    std::vector<int32_t> lengths(static_cast<size_t>(count));
    const int maxLen = 1 + static_cast<int>(rng() % 15);
    const int density = static_cast<int>(rng() % 4);
    // Density 0 codes no symbol at all; density 3 codes about three quarters of them.
    for (int32_t& len : lengths) len = (static_cast<int>(rng() % 4) < density) ? 1 + static_cast<int>(rng() % maxLen) : 0;
    if (round % 5 == 0) {  // a complete code from a random tree shape
      std::fill(lengths.begin(), lengths.end(), 0);
      std::vector<int> depth = {0};
      // Each step splits one leaf into two that are one level deeper, so the code stays complete:
      // {0}, {1, 1}, {2, 1, 2}, where 1/4 + 1/2 + 1/4 = 1. A leaf at 15 ends the growth, as
      // splitting it would need 16 bits.
      while (depth.size() < static_cast<size_t>(std::min(count, 40))) {
        const size_t i = rng() % depth.size();
        if (depth[i] >= 15) break;
        depth.push_back(++depth[i]);
      }
      // Two leaves may land on the same position; the later depth then replaces the earlier one
      // and the set is no longer complete.
      for (size_t i = 0; i < depth.size(); ++i) lengths[rng() % lengths.size()] = depth[i];
    }
    const bool d64 = round % 3 == 0;
    TAbDfDecodeHuffmanTree tree(literal ? 286 : 32, 15, tuDecode);
    tree.Build(lengths.data(), 0, count, literal ? dfc_LengthExtraBits : dfc_DistanceExtraBits, literal ? 257 : 0);
    TAbDfLookupTable table;
    table.Build(lengths.data(), 0, count, literal ? daLiteralLength : daDistance, d64);
    ASSERT_EQ(table.LookupBitLength(), tree.LookupBitLength());
    const uint32_t size = 1u << tree.LookupBitLength();
    for (uint32_t index = 0; index < size; ++index) {
      const uint32_t expected = tree.Decode(index);
      const uint32_t got = table.Lookup(index);
      if (expected == AbDfNoCodeEntry) {
        ASSERT_TRUE((got & dfe_Special) && (got >> 16) == dfe_NoCode) << round << " " << index;
        continue;
      }
      const uint32_t symbol = Symbol(expected);
      ASSERT_EQ(EntryCodeLength(got), Length(expected)) << round << " " << index;
      if (literal && symbol < 256) {
        ASSERT_TRUE(got & dfe_Literal);
        ASSERT_EQ((got >> 16) & 0xFF, symbol);
      } else if ((literal && (symbol == 256 || symbol > 285)) || (!literal && !d64 && symbol > 29)) {
        ASSERT_TRUE(got & dfe_Special);
        ASSERT_EQ(got >> 16, symbol == 256 && literal ? dfe_EndOfBlock : dfe_BadSymbol);
      } else if (literal && symbol == 285 && !d64) {
        ASSERT_EQ(got >> 16, 258u);
        ASSERT_EQ(EntryExtraCount(got), 0u);
      } else {
        ASSERT_EQ(EntryExtraCount(got), Extra(expected)) << round << " " << index;
        // Lookup has to return the final entry, never a link to a subtable.
        ASSERT_FALSE(got & (dfe_Special | dfe_Literal | dfe_Subtable));
      }
    }
  }
}
