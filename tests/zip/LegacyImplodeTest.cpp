// LegacyImplodeTest.cpp - the implode decoder: a tiny encoder in the test round-trips every
// dictionary and tree variant; the Shannon-Fano trees decode alike by table and bit by bit; the
// longest match, copies before the output start and the guard on the trees' length data.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "archive/AbExcept.h"
#include "LegacyTestSupport.h"
#include "zip/AbUnzSfTree.h"

using namespace legacytest;

namespace {
// A tree given as (run of entries, bit length) pairs, with the codes the format assigns: entries
// sorted by bit length then value, the last one gets 0, each earlier one the code after it.
struct TTreeSpec {
  std::vector<std::pair<int, int>> runs;
  std::vector<uint16_t> codes;  // by value, left-aligned in 16 bits
  std::vector<int> lengths;     // by value

  explicit TTreeSpec(std::vector<std::pair<int, int>> r) : runs(std::move(r)) {
    for (auto [run, length] : runs) lengths.insert(lengths.end(), static_cast<size_t>(run), length);
    std::vector<int> order(lengths.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
    codes.assign(lengths.size(), 0);
    uint32_t code = 0, step = 0;
    int last = 0;
    for (int i = static_cast<int>(order.size()) - 1; i >= 0; --i) {
      code = (code + step) & 0xFFFF;
      if (lengths[order[i]] != last) last = lengths[order[i]], step = 1u << (16 - last);
      codes[order[i]] = static_cast<uint16_t>(code);
    }
  }
  void WriteLengths(TBitWriter& w) const {
    std::vector<uint8_t> bytes;
    for (auto [run, length] : runs)
      for (; run > 0; run -= 16) bytes.push_back(static_cast<uint8_t>(((std::min(run, 16) - 1) << 4) | (length - 1)));
    w.Put(static_cast<uint32_t>(bytes.size() - 1), 8);
    for (uint8_t b : bytes) w.Put(b, 8);
  }
  void WriteSymbol(TBitWriter& w, int value) const { w.PutMsbFirst(codes[value] >> (16 - lengths[value]), lengths[value]); }
};

// Complete prefix codes with mixed lengths.
const TTreeSpec kLiteralTree({{64, 7}, {128, 9}, {64, 8}});
const TTreeSpec kSmallTree({{16, 5}, {32, 7}, {16, 6}});

// Greedy implode encoder: literals and matches found through the last positions of each 3-byte key.
Bytes Implode(const Bytes& data, bool eightK, bool literalTree) {
  const int lowBits = eightK ? 7 : 6;
  const int dictionary = eightK ? 8192 : 4096;
  const int minMatch = literalTree ? 3 : 2;
  const int maxMatch = minMatch + 63 + 255;
  TBitWriter w;
  if (literalTree) kLiteralTree.WriteLengths(w);
  kSmallTree.WriteLengths(w);  // lengths
  kSmallTree.WriteLengths(w);  // distances
  std::map<uint32_t, std::vector<int>> seen;
  auto key = [&](size_t i) { return i + 2 < data.size() ? (data[i] | data[i + 1] << 8 | data[i + 2] << 16) : ~0u; };
  for (size_t i = 0; i < data.size();) {
    int bestLen = 0, bestDist = 0;
    if (auto it = seen.find(key(i)); it != seen.end()) {
      const auto& positions = it->second;
      for (auto p = positions.rbegin(); p != positions.rend() && p - positions.rbegin() < 32; ++p) {
        const int dist = static_cast<int>(i) - *p;
        if (dist > dictionary) break;
        int len = 0;
        while (len < maxMatch && i + len < data.size() && data[i + len] == data[*p + len]) ++len;
        if (len > bestLen) bestLen = len, bestDist = dist;
      }
    }
    const int take = bestLen >= minMatch ? bestLen : 1;
    if (take == 1) {
      w.Put(1, 1);
      if (literalTree) kLiteralTree.WriteSymbol(w, data[i]);
      else w.Put(data[i], 8);
    } else {
      const int d = bestDist - 1, len = take - minMatch;
      w.Put(0, 1);
      w.Put(static_cast<uint32_t>(d & ((1 << lowBits) - 1)), lowBits);
      kSmallTree.WriteSymbol(w, d >> lowBits);
      kSmallTree.WriteSymbol(w, std::min(len, 63));
      if (len >= 63) w.Put(static_cast<uint32_t>(len - 63), 8);
    }
    for (int k = 0; k < take; ++k) seen[key(i + k)].push_back(static_cast<int>(i + k));
    i += static_cast<size_t>(take);
  }
  return w.Data();
}

Bytes Sample() {
  std::mt19937 rng(7);
  static const char* words[] = {"shrink ", "reduce ", "implode ", "archive\n", "member ", "dictionary "};
  Bytes b;
  while (b.size() < 30000) {
    const char* word = words[rng() % 6];
    b.insert(b.end(), word, word + std::char_traits<char>::length(word));
    if (rng() % 50 == 0) b.insert(b.end(), 400 + rng() % 300, static_cast<uint8_t>('a' + rng() % 26));  // long runs
    if (rng() % 20 == 0) b.push_back(static_cast<uint8_t>(rng()));                                      // stray bytes
  }
  // A repeat from about 6000 bytes back: beyond a 4 KiB dictionary, inside an 8 KiB one.
  b.insert(b.end(), b.end() - 6000, b.end() - 5000);
  return b;
}
}  // namespace

TEST(LegacyImplode, EveryVariantRoundTripsThroughTheTinyEncoder) {
  const Bytes data = Sample();
  for (bool eightK : {false, true}) {
    for (bool literalTree : {false, true}) {
      SCOPED_TRACE(std::string(eightK ? "8 KiB" : "4 KiB") + (literalTree ? ", 3 trees" : ", 2 trees"));
      const Bytes packed = Implode(data, eightK, literalTree);
      EXPECT_LT(packed.size(), data.size() / 2);
      const TDecoded d = Decode(6, packed, static_cast<int32_t>(data.size()), eightK ? 2 : 1, literalTree ? 3 : 2);
      EXPECT_TRUE(d.Output == data);
      EXPECT_EQ(d.Crc, abtest::Crc(data));
    }
  }
}

TEST(LegacyImplode, LongestMatchAndCopiesBeforeTheStart) {
  struct TCase {
    const char* what;
    bool literalTree;
    int distance, length;  // one match after the literal 'q'
    Bytes expected;
  };
  const TCase cases[] = {
      {"three trees: 63 + 255 + 3 = 321", true, 1, 321, Bytes(322, 'q')},
      {"two trees: matches start at 2", false, 1, 2, Bytes(3, 'q')},
      {"a distance before the first byte copies zeros", false, 3, 4, Bytes{'q', 0, 0, 'q', 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TBitWriter w;
    if (c.literalTree) kLiteralTree.WriteLengths(w);
    kSmallTree.WriteLengths(w);
    kSmallTree.WriteLengths(w);
    w.Put(1, 1);
    if (c.literalTree) kLiteralTree.WriteSymbol(w, 'q');
    else w.Put('q', 8);
    const int len = c.length - (c.literalTree ? 3 : 2);
    w.Put(0, 1);
    w.Put(static_cast<uint32_t>(c.distance - 1), 6);
    kSmallTree.WriteSymbol(w, 0);
    kSmallTree.WriteSymbol(w, std::min(len, 63));
    if (len >= 63) w.Put(static_cast<uint32_t>(len - 63), 8);
    const TDecoded d = Decode(6, w.Data(), static_cast<int32_t>(c.expected.size()), 1, c.literalTree ? 3 : 2);
    EXPECT_TRUE(d.Output == c.expected);
  }
}

TEST(LegacyImplode, LengthData0x22And0x13) {
  TAbSfTree tree(64);
  ASSERT_TRUE(tree.AddLengthByte(0x22));
  ASSERT_TRUE(tree.AddLengthByte(0x13));
  EXPECT_EQ(tree.Longest(), 4);
  tree.Build();
  std::map<int, int> lengthOf;
  for (int i = 0; i < tree.EntryCount(); ++i)
    if (tree.Entry(i).BitLength) lengthOf[tree.Entry(i).Value] = tree.Entry(i).BitLength;
  EXPECT_EQ(lengthOf, (std::map<int, int>{{0, 3}, {1, 3}, {2, 3}, {3, 4}, {4, 4}}));
}

TEST(LegacyImplode, LengthDataForMoreEntriesThanTheTreeIsAReadError) {
  TAbSfTree small(64);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(small.AddLengthByte(0xF5));  // 64 entries fit
  EXPECT_FALSE(small.AddLengthByte(0x00));                             // the 65th does not

  TBitWriter w;
  w.Put(4, 8);  // 5 length bytes of 16 entries each for the 64-entry length tree
  for (int i = 0; i < 5; ++i) w.Put(0xF5, 8);
  w.Put(0, 32);
  EXPECT_THROW(Decode(6, w.Data(), 100, 1, 2), EAbReadError);
}

// The lookup table and the bit-by-bit walk give the same value and bit count for every lookahead,
// also for incomplete, oversubscribed and duplicate-coded trees that corrupt data describes.
TEST(LegacyImplode, TableAndBitWalkDecodeAlike) {
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    const int entries = round % 2 ? 256 : 64;
    TAbSfTree tree(entries);
    const int bytes = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < bytes; ++i)
      if (!tree.AddLengthByte(static_cast<uint8_t>(rng() % (round % 3 ? 256 : 64)))) break;
    tree.Build();
    SCOPED_TRACE(round);
    for (uint32_t look = 0; look < 65536; look += 1 + rng() % 13) {
      int consumed = 0;
      const uint8_t walked = tree.DecodeByBits([&] { return (look >> consumed++) & 1; });
      int width;
      const uint8_t looked = tree.Lookup(look, width);
      if (width == 0) {
        ASSERT_GT(consumed, TAbSfTree::TableBits) << "only codes longer than the table go to the walk";
      } else {
        ASSERT_EQ(width, consumed);
        ASSERT_EQ(looked, walked);
      }
    }
  }
}
