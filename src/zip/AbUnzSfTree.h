// AbUnzSfTree.h - TAbSfTree: one Shannon-Fano tree of the implode method (literal tree of 256
// entries, length and distance trees of 64), built from its run-length coded bit lengths.
//
// Codes are assigned from the longest entry back to the shortest and stored bit-reversed, so the
// first bit read is bit 0. Decoding follows the bit-at-a-time walk over the sorted entries: the
// first entry, by bit length and then value, whose code equals the bits read so far wins; when
// no entry matches, the walk ends after the longest bit length and yields 0. The lookup table
// gives the same value and bit count for every lookahead, so both ways decode alike.
#pragma once

#include <cstdint>
#include <vector>

class TAbSfTree {
public:
  struct TEntry {
    uint16_t Code = 0;
    uint8_t Value = 0;
    uint8_t BitLength = 0;  // 0: not described by the length data, never matches
  };

  explicit TAbSfTree(int entryCount);

  // Adds the entries one length byte describes: (b >> 4) + 1 entries of bit length (b & 15) + 1,
  // with their own index as value. False when they would not fit in the tree.
  bool AddLengthByte(uint8_t b);
  // Sorts the entries, assigns and reverses their codes and builds the lookup table.
  void Build();

  int EntryCount() const { return static_cast<int>(entries_.size()); }
  int Longest() const { return longest_; }
  const TEntry& Entry(int i) const { return entries_[i]; }

  // The lookup table covers the first TableBits bits; symbols that need more are walked bit by bit.
  static constexpr int TableBits = 12;

  // Decodes from a lookahead of at least min(Longest(), TableBits) bits (least significant first)
  // and sets width to the bits the symbol takes; width 0 means the lookahead is the start of a
  // longer code, which DecodeByBits decodes.
  uint8_t Lookup(uint32_t bits, int& width) const {
    const uint16_t slot = lookup_[bits & (lookup_.size() - 1)];
    width = slot >> 8;
    return static_cast<uint8_t>(slot);
  }

  // The bit-at-a-time walk; takeBit() returns the next bit.
  template <class TakeBit>
  uint8_t DecodeByBits(TakeBit&& takeBit) const;

private:
  std::vector<TEntry> entries_;
  std::vector<uint16_t> lookup_;  // value | width << 8
  int described_ = 0;
  int longest_ = 0;
};

template <class TakeBit>
uint8_t TAbSfTree::DecodeByBits(TakeBit&& takeBit) const {
  const int count = EntryCount();
  uint32_t bits = 0;
  int width = 0;
  int i = 0;
  for (;;) {
    bits |= static_cast<uint32_t>(takeBit()) << width;
    ++width;
    while (i < count && entries_[i].BitLength < width) ++i;
    if (i >= count) return 0;
    while (entries_[i].BitLength == width) {
      if (entries_[i].Code == bits) return entries_[i].Value;
      if (++i >= count) return 0;
    }
  }
}
