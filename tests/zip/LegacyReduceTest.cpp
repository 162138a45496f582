// LegacyReduceTest.cpp - the reduce decoder on hand-built streams: the 144 marker, lengths and
// distances of each factor, follower sets, copies from before the output start, and the guards.
#include <gtest/gtest.h>

#include <map>

#include "archive/AbExcept.h"
#include "LegacyTestSupport.h"

using namespace legacytest;

namespace {
// A reduce stream: follower sets (by preceding byte; missing ones empty), then the coded bytes.
// With every set empty each coded byte is 8 raw bits.
Bytes ReduceStream(const std::vector<uint8_t>& coded, const std::map<int, std::vector<uint8_t>>& followers = {},
                   TBitWriter* tail = nullptr) {
  TBitWriter w;
  for (int value = 255; value >= 0; --value) {
    auto it = followers.find(value);
    const std::vector<uint8_t> set = it == followers.end() ? std::vector<uint8_t>{} : it->second;
    w.Put(static_cast<uint32_t>(set.size()), 6);
    for (uint8_t b : set) w.Put(b, 8);
  }
  for (uint8_t c : coded) w.Put(c, 8);
  Bytes out = w.Data();
  if (tail) out.insert(out.end(), tail->Data().begin(), tail->Data().end());
  return out;
}

// Output bytes without the marker value, so that they need no escaping.
Bytes Literals(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 31 + i / 7) % 140);
  return b;
}
}  // namespace

TEST(LegacyReduce, MarkerSequencesDecodeByFactor) {
  const Bytes lead = Literals(4000);
  struct TCase {
    const char* what;
    uint8_t method;
    std::vector<uint8_t> tokens;  // after the 4000 leading literals
    size_t back, length;          // the copy expected from the tokens (0: none)
    Bytes extra;                  // or the literal bytes expected
  };
  const TCase cases[] = {
      {"144,0 is one byte 144", 2, {144, 0}, 0, 0, {144}},
      {"factor 4: V=0xF3, c=0x10 copies 6 bytes from 3857 back", 5, {144, 0xF3, 0x10}, 3857, 6, {}},
      {"factor 1: V=0x85 (high bit 1), c=0x20 copies 8 bytes from 289 back", 2, {144, 0x85, 0x20}, 289, 8, {}},
      {"factor 2: V=0xC1, c=0xFF copies 4 bytes from 1024 back", 3, {144, 0xC1, 0xFF}, 1024, 4, {}},
      {"factor 3: V=0xBE, c=0x00 copies 33 bytes from 1281 back", 4, {144, 0xBE, 0x00}, 1281, 33, {}},
      {"length bits equal to the mask: the next byte is added to the length", 5, {144, 0x0F, 10, 0}, 1, 28, {}},
      {"factor 1 longest: 127 + 255 + 3", 2, {144, 0x7F, 255, 2}, 3, 385, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> coded(lead.begin(), lead.end());
    coded.insert(coded.end(), c.tokens.begin(), c.tokens.end());
    Bytes expected = lead;
    for (size_t i = 0; i < c.length; ++i) expected.push_back(expected[expected.size() - c.back]);
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    const TDecoded d = Decode(c.method, ReduceStream(coded), static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(d.Output == expected);
    EXPECT_EQ(d.Crc, abtest::Crc(expected));
  }
}

TEST(LegacyReduce, FollowerSetsPredictTheNextByte) {
  // Byte 0 (the context at the start) has one follower 'Q': flag 0 plus a 1-bit index. 'Q' has
  // three followers: flag 0 plus a 2-bit index. 'R' and 'S' have none: 8 raw bits, no flag.
  // After 'Q' again, flag 1 asks for a raw byte.
  const std::map<int, std::vector<uint8_t>> sets = {{0, {'Q'}}, {'Q', {'A', 'B', 'R'}}};
  TBitWriter exact;
  exact.Put(0, 1), exact.Put(0, 1);
  exact.Put(0, 1), exact.Put(2, 2);
  exact.Put('S', 8);
  exact.Put('Q', 8);
  exact.Put(1, 1), exact.Put('Z', 8);  // after 'Q' the flag 1 asks for a raw byte
  const TDecoded d = Decode(2, ReduceStream({}, sets, &exact), 6);
  EXPECT_EQ(std::string(d.Output.begin(), d.Output.end()), "QRSQZ");
}

TEST(LegacyReduce, CopiesFromBeforeTheOutputStartGiveZeros) {
  // "ab", then 6 bytes from 4 back: two positions before the start, then the bytes as they grow.
  const TDecoded d = Decode(2, ReduceStream({'a', 'b', 144, 0x03, 0x03}), 8);
  EXPECT_TRUE(d.Output == (Bytes{'a', 'b', 0, 0, 'a', 'b', 0, 0}));
}

TEST(LegacyReduce, DecodingStopsAtTheStatedSize) {
  const TDecoded d = Decode(2, ReduceStream({'a', 'b', 'c', 'd'}), 2);
  EXPECT_TRUE(d.Output == (Bytes{'a', 'b'}));
}

TEST(LegacyReduce, CorruptFollowerDataIsAReadError) {
  struct TCase {
    const char* what;
    Bytes packed;
  };
  TBitWriter tooMany;
  tooMany.Put(33, 6);  // the set of byte 255 claims 33 followers
  for (int i = 0; i < 40; ++i) tooMany.Put(0, 8);
  TBitWriter beyond;
  beyond.Put(0, 1), beyond.Put(3, 2);  // index 3 of a 3-byte set
  beyond.Put(0, 8);
  const TCase cases[] = {
      {"a follower count above 32", tooMany.Data()},
      {"an index beyond the set", ReduceStream({}, {{0, {'x', 'y', 'z'}}}, &beyond)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(Decode(2, c.packed, 10), EAbReadError);
  }
}
