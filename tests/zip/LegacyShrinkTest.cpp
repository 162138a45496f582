// LegacyShrinkTest.cpp - the shrink decoder on hand-built code streams: single codes, the code
// being defined, widening and partial clearing, and the guards against corrupt code streams.
#include <gtest/gtest.h>

#include "archive/AbExcept.h"
#include "LegacyTestSupport.h"

using namespace legacytest;

namespace {
// A code stream: each entry is (code, width).
Bytes Codes(std::initializer_list<std::pair<uint32_t, int>> codes) {
  TBitWriter w;
  for (auto [code, width] : codes) w.Put(code, width);
  return w.Data();
}

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }
}  // namespace

TEST(LegacyShrink, CodeStreamsDecodeAsTheLzwRulesSay) {
  struct TCase {
    const char* what;
    Bytes packed;
    std::string expected;
  };
  const TCase cases[] = {
      {"one 9-bit code gives one byte", Codes({{'A', 9}}), "A"},
      {"the code being defined is the previous string plus its first byte", Codes({{'A', 9}, {257, 9}}), "AAA"},
      {"256,1 widens the codes from the next code on", Codes({{'A', 9}, {256, 9}, {1, 9}, {'B', 10}, {257, 10}}),
       "ABAB"},
      {"two widenings", Codes({{'A', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {'B', 11}}), "AB"},
      {"other control sub-codes are ignored", Codes({{'A', 9}, {256, 9}, {7, 9}, {'B', 9}}), "AB"},
      // 257 = AB, 258 = BA, 259 = AB+C. The partial clear frees 258 and 259 (no one's prefix) but
      // keeps 257 (prefix of 259); the next codes are defined again from 258 on.
      {"256,2 frees every code that is not a prefix and restarts at the lowest free code",
       Codes({{'A', 9}, {'B', 9}, {257, 9}, {'C', 9}, {256, 9}, {2, 9}, {'D', 9}, {257, 9}, {258, 9}, {259, 9}}),
       "ABABCDABCDDA"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TDecoded d = Decode(1, c.packed, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(AsText(d.Output), c.expected);
    EXPECT_EQ(d.Crc, abtest::Crc(d.Output));
  }
}

TEST(LegacyShrink, DecodingEndsWithTheInputNotWithTheSize) {
  // Shrink has no end marker: everything the input holds is decoded, whatever the stated size.
  EXPECT_EQ(AsText(Decode(1, Codes({{'A', 9}, {'B', 9}, {'C', 9}}), 1).Output), "ABC");
  EXPECT_TRUE(Decode(1, {}, 0).Output.empty());
}

TEST(LegacyShrink, CorruptCodeStreamsAreReadErrorsAndKeepWhatWasDecoded) {
  struct TCase {
    const char* what;
    Bytes packed;
    std::string before;
  };
  const TCase cases[] = {
      {"a fifth widening would make 14-bit codes",
       Codes({{'A', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12}, {256, 13},
              {1, 13}, {'B', 13}}),
       "A"},
      // 300 is free: taken for the code being defined, its string is the previous code's; the
      // previous code is then 300 itself, and the chain never ends.
      {"a chain through free codes would outgrow the stack", Codes({{'A', 9}, {300, 9}, {300, 9}}), "AAA"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream in, out;
    in.Write(c.packed.data(), static_cast<int32_t>(c.packed.size()));
    in.SetPosition(0);
    TAbUnzipHelper helper(in, out, nullptr);
    helper.MethodCode = 1;
    helper.UnpackedSize = 100;
    try {
      helper.Decompress();
      ADD_FAILURE() << "accepted";
    } catch (const EAbReadError& e) {
      EXPECT_EQ(e.ErrorCode(), 29);
      EXPECT_STREQ(e.what(), "Error reading archive");
    }
    EXPECT_EQ(AsText(out.Bytes()), c.before);
  }
}
