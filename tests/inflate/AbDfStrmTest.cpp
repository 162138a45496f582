// AbDfStrmTest.cpp - the bit reader: bit order, peeks past the end, padding, byte copies and the
// source position it leaves.
#include <gtest/gtest.h>

#include "InflateTestSupport.h"
#include "inflate/AbDfStrm.h"

using namespace inflatetest;

namespace {

// Returns the message of the inflate error the step raises, or an empty string when it raises
// none, so comparing with an expected text also fails if nothing was thrown. Other exception types
// pass through.
std::string CauseOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const EAbInternalInflateError& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(AbDfInBitStream, EmptySourceAndNilSource) {
  TMemoryStream src;
  TAbDfInBitStream bits(&src, nullptr, 0);
  EXPECT_EQ(CauseOf([&] { bits.ReadBit(); }), "no more compressed data in stream [TAbDfInBitStream.ReadBit]");
  EXPECT_THROW(TAbDfInBitStream(nullptr, nullptr, 0), EAssertionFailed);
}

TEST(AbDfInBitStream, FiveByteSourceIsPaddedAndGivenBack) {
  TMemoryStream src;
  Fill(src, {0x01, 0x02, 0x03, 0x04, 0xA5});
  {
    TAbDfInBitStream bits(&src, nullptr, 0);
    // The first byte supplies the low bits: 0x01 then 0x02 reads as 0x0201.
    EXPECT_EQ(bits.ReadBits(16), 0x0201u);
    EXPECT_EQ(bits.ReadBits(16), 0x0403u);
    EXPECT_TRUE(bits.ReadBit());  // bit 0 of 0xA5
    // The lone fifth byte is filled up to a 32-bit word with three zero bytes. After one bit, 31
    // are held: 7 of data and 24 of padding.
    EXPECT_EQ(bits.PadCount(), 3);
    // Peeking past the end reads zeros; the pad bytes still count as data.
    EXPECT_EQ(bits.PeekBits(20), 0xA5u >> 1);
    bits.DiscardBits(20);
    // Only 11 bits are left after the 20 discarded, so this peek reaches one bit past the padding.
    // Peeking there is allowed; discarding the same 12 bits is what raises.
    EXPECT_EQ(bits.PeekBits(12), 0u);
    EXPECT_EQ(CauseOf([&] { bits.DiscardBits(12); }),
              "no more compressed data in stream [TAbDfInBitStream.DiscardBits]");
  }
  TMemoryStream src2;
  Fill(src2, {0x01, 0x02, 0x03, 0x04, 0xA5, 0x77, 0x78});
  {
    TAbDfInBitStream bits(&src2, nullptr, 0);
    bits.ReadBits(16);
    bits.ReadBits(16);
    bits.ReadBit();  // 33 bits: the fifth byte is partly used and counts as consumed
  }
  // Checked after the inner scope because the reader must be gone first: it had taken in all 7
  // bytes, and the 2 unused ones are given back.
  EXPECT_EQ(src2.Position(), 5);
}

TEST(AbDfInBitStream, RangeChecksAndPeekBound) {
  TMemoryStream src;
  Fill(src, MixedData(64, 1));
  TAbDfInBitStream bits(&src, nullptr, 0);
  EXPECT_EQ(CauseOf([&] { bits.ReadBits(0); }),
            "count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  EXPECT_EQ(CauseOf([&] { bits.ReadBits(17); }),
            "count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  // No peek has been made yet, but the range error still comes before the assertion tested below.
  EXPECT_EQ(CauseOf([&] { bits.DiscardBits(33); }),
            "count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.DiscardBits]");
  EXPECT_THROW(bits.PeekBits(33), EAssertionFailed);
  bits.PeekBits(3);
  // A discard may not exceed the preceding peek: 5 bits against 3. A discard also uses the peek
  // up, so the single bit after the matching discard of 3 fails too.
  EXPECT_THROW(bits.DiscardBits(5), EAssertionFailed);
  bits.PeekBits(3);
  bits.DiscardBits(3);
  EXPECT_THROW(bits.DiscardBits(1), EAssertionFailed);
}

TEST(AbDfInBitStream, ReadBufferAfterAlignDeliversHeldBytesFirst) {
  TMemoryStream src;
  Fill(src, {0xF1, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  TAbDfInBitStream bits(&src, nullptr, 0);
  bits.ReadBits(3);  // 29 bits held
  bits.AlignToByte();
  // Alignment drops the 5 remaining bits of 0xF1, leaving 0x02, 0x03 and 0x04 held. The 4-byte
  // read takes those three first and only 0x05 from beyond them.
  EXPECT_EQ(bits.HeldCount(), 24);
  uint8_t out[4];
  bits.ReadBuffer(out, 4);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x02, 0x03, 0x04, 0x05}));
  EXPECT_EQ(bits.HeldCount(), 0);
  EXPECT_EQ(bits.ReadBits(8), 0x06u);
  bits.ReadBits(3);
  uint8_t more[1];
  // Three bits of 0x07 are used, so the reader is off a byte boundary and a byte copy is refused.
  EXPECT_THROW(bits.ReadBuffer(more, 1), EAssertionFailed);
}

TEST(AbDfInBitStream, ProgressAfterEachRefillAndSourcePositionAfterReadAhead) {
  const Bytes data = MixedData(40000, 2);
  TMemoryStream src;
  Fill(src, data);
  std::vector<int32_t> reports;
  {
    TAbDfInBitStream bits(&src, [&](int32_t p) { reports.push_back(p); }, 40000);
    for (int i = 0; i < 16384 / 2 + 1; ++i) bits.ReadBits(16);  // 16386 bytes: two refills
  }
  // Rounded percentages of the 40000 bytes taken in so far: 16384 is 40.96, giving 41, and 32768
  // is 81.92, giving 82.
  EXPECT_EQ(reports, (std::vector<int32_t>{41, 82}));
  // The position reflects the 16386 bytes used, not the 32768 read ahead.
  EXPECT_EQ(src.Position(), 16386);
}
