// AbDfOutWTest.cpp - the output window: slides, copies, part limit, count-only, checksums.
#include <gtest/gtest.h>

#include "InflateTestSupport.h"
#include "inflate/AbDfOutW.h"

using namespace inflatetest;

TEST(AbDfOutputWindow, SlidesAt64KiBAndFlushesTheRest) {
  TMemoryStream target;
  // After the target come the Deflate64 switch, CRC-32 (true) or Adler-32 (false), the part limit
  // with 0 for none, and count-only.
  TAbDfOutputWindow window(target, false, true, 0, false);
  Bytes expected;
  for (int i = 0; i < 70000; ++i) {
    // i * 7 alone repeats every 256 bytes, so data misplaced by 32768 would look right; the
    // shifted term makes such positions differ.
    const uint8_t b = static_cast<uint8_t>(i * 7 + (i >> 9));
    window.AppendLiteral(b);
    expected.push_back(b);
    if (i == 65534) {
      EXPECT_EQ(target.Size(), 0);
    }
    // The 65536th byte triggers the slide: the older 32768 bytes are written and the newer 32768
    // stay as history.
    if (i == 65535) {
      EXPECT_EQ(target.Size(), 32768);
    }
  }
  EXPECT_EQ(window.OutputPosition(), 70000);
  // FinalChecksum also writes out what the window still holds, here 37232 bytes, so it must run
  // before the target is compared.
  EXPECT_EQ(window.FinalChecksum(), Crc(expected));
  EXPECT_EQ(target.Bytes(), expected);
}

TEST(AbDfOutputWindow, MatchesCopyForwardAndRejectDistancesBeforeTheStart) {
  TMemoryStream target;
  TAbDfOutputWindow window(target, false, true, 0, false);
  for (char c : std::string("abc")) window.AppendLiteral(static_cast<uint8_t>(c));
  // The arguments are length, then distance. Copying 5 bytes from 3 back overlaps its own output
  // and turns "abc" into "abcabcab".
  window.AppendMatch(5, 3);
  window.AppendLiteral('z');
  window.AppendMatch(258, 1);
  // 8 + 1 + 258 = 267 bytes exist by now, so distance 268 points one byte before the start. The
  // throw leaves the output unchanged.
  EXPECT_THROW(window.AppendMatch(3, 268), EAbInternalInflateError);
  window.FinalChecksum();
  EXPECT_EQ(std::string(target.Bytes().begin(), target.Bytes().end()), "abcabcab" + std::string(259, 'z'));
}

TEST(AbDfOutputWindow, PartLimitStopsAndIsClampedToTheThreshold) {
  TMemoryStream target;
  {
    TAbDfOutputWindow window(target, false, true, 512, false);
    for (int i = 0; i < 300; ++i) window.AppendLiteral('a');
    // The match that crosses the limit is copied whole before the exception: 300 + 258 = 558
    // bytes, not 512.
    EXPECT_THROW(window.AppendMatch(258, 1), EAbPartSizedInflate);
  }
  EXPECT_EQ(target.Size(), 558);  // written out when the window went away
  TMemoryStream big;
  {
    TAbDfOutputWindow window(big, false, true, 200000, false);
    // A limit of 200000 is cut to 65536, so the 65536th literal throws.
    for (int i = 0; i < 65535; ++i) window.AppendLiteral('b');
    EXPECT_THROW(window.AppendLiteral('b'), EAbPartSizedInflate);
  }
  EXPECT_EQ(big.Size(), 65536);
}

TEST(AbDfOutputWindow, StoredDataUpToTheThresholdThenALiteral) {
  TMemoryStream target;
  TAbDfOutputWindow window(target, false, true, 0, false);
  const Bytes data = MixedData(65536, 4);
  window.AppendBlock(data.data(), 65536);
  EXPECT_EQ(target.Size(), 0);  // no slide after the last part
  // The block filled the window exactly, and the slide it put off happens once another byte
  // arrives.
  window.AppendLiteral('q');
  EXPECT_EQ(target.Size(), 32768);
  Bytes expected = data;
  expected.push_back('q');
  EXPECT_EQ(window.FinalChecksum(), Crc(expected));
}

TEST(AbDfOutputWindow, CountOnlyAndEmptyChecksums) {
  TMemoryStream target;
  TAbDfOutputWindow counting(target, true, true, 0, true);
  const Bytes data = MixedData(200000, 8);
  // The block is several times the slide threshold, yet only the checksum and position advance.
  counting.AppendBlock(data.data(), 200000);
  EXPECT_EQ(counting.FinalChecksum(), Crc(data));
  EXPECT_EQ(counting.OutputPosition(), 200000);
  EXPECT_EQ(target.Size(), 0);

  TAbDfOutputWindow adler(target, false, false, 0, false);
  // With no data, Adler-32 is 1 and CRC-32 is 0.
  EXPECT_EQ(adler.FinalChecksum(), 1u);
  TAbDfOutputWindow crc(target, false, true, 0, false);
  EXPECT_EQ(crc.FinalChecksum(), 0u);
}

// Deflate64's longest copies back to back stay inside the window and keep its history right.
TEST(AbDfOutputWindow, Deflate64LongMatchesBackToBack) {
  TMemoryStream target;
  TAbDfOutputWindow window(target, true, true, 0, false);
  Bytes expected;
  // 70000 literals come first so that distance 65536 is already valid for the first match.
  for (int i = 0; i < 70000; ++i) {
    const uint8_t b = static_cast<uint8_t>(i % 251);
    window.AppendLiteral(b);
    expected.push_back(b);
  }
  for (int k = 0; k < 6; ++k) {
    // The length exceeds the distance by two, so the last two bytes copied are the match's own
    // first two.
    window.AppendMatch(65538, 65536);
    for (int i = 0; i < 65538; ++i) expected.push_back(expected[expected.size() - 65536]);
  }
  EXPECT_EQ(window.FinalChecksum(), Crc(expected));
  EXPECT_EQ(target.Bytes(), expected);
}

// Overlapping copies of every short distance, up to Deflate64's longest, repeat the last bytes.
TEST(AbDfOutputWindow, OverlappingCopiesRepeatThePattern) {
  for (int32_t distance : {1, 2, 3, 7, 8, 9, 100}) {
    TMemoryStream target;
    TAbDfOutputWindow window(target, true, true, 0, false);
    Bytes expected;
    // Exactly distance bytes are written, so the match starts at the very first one. For distance
    // 3, "abc" is repeated 21846 times more.
    for (int32_t i = 0; i < distance; ++i) {
      window.AppendLiteral(static_cast<uint8_t>('a' + i % 26));
      expected.push_back(static_cast<uint8_t>('a' + i % 26));
    }
    window.AppendMatch(65538, distance);
    for (int32_t i = 0; i < 65538; ++i) expected.push_back(expected[expected.size() - static_cast<size_t>(distance)]);
    EXPECT_EQ(window.FinalChecksum(), Crc(expected)) << distance;
    EXPECT_EQ(target.Bytes(), expected) << distance;
  }
}
