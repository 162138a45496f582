// AbUnzSfTree.cpp - building the implode method's Shannon-Fano trees and their lookup tables.
#include "zip/AbUnzSfTree.h"

#include <algorithm>

TAbSfTree::TAbSfTree(int entryCount) : entries_(static_cast<size_t>(entryCount)) {
  for (int i = 0; i < entryCount; ++i) entries_[i].Value = static_cast<uint8_t>(i);
}

bool TAbSfTree::AddLengthByte(uint8_t b) {
  const int bitLength = (b & 15) + 1;
  const int run = (b >> 4) + 1;
  if (described_ + run > EntryCount()) return false;
  for (int i = 0; i < run; ++i) entries_[described_++].BitLength = static_cast<uint8_t>(bitLength);
  longest_ = std::max(longest_, bitLength);
  return true;
}

namespace {
uint16_t Reverse16(uint16_t v) {
  uint16_t r = 0;
  for (int i = 0; i < 16; ++i) r = static_cast<uint16_t>((r << 1) | ((v >> i) & 1));
  return r;
}
}  // namespace

void TAbSfTree::Build() {
  // Entries start in value order, so a stable sort by bit length orders equal lengths by value.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TEntry& a, const TEntry& b) { return a.BitLength < b.BitLength; });

  uint16_t code = 0;
  uint16_t step = 0;
  int lastLength = 0;
  for (int i = EntryCount() - 1; i >= 0; --i) {
    code = static_cast<uint16_t>(code + step);
    if (entries_[i].BitLength != lastLength) {
      lastLength = entries_[i].BitLength;
      step = static_cast<uint16_t>(1u << (16 - lastLength));
    }
    entries_[i].Code = code;
  }
  for (TEntry& e : entries_) e.Code = Reverse16(e.Code);

  // Each entry claims every lookahead that starts with its code, unless an entry examined before
  // it (shorter, or as long and earlier) already claimed them; an earlier claim of the slot equal
  // to the code itself means all of its slots are taken. Lookaheads no short code claims decode
  // as 0 after the longest length, or, when longer codes exist, are left to the bit walk.
  const int tableBits = std::clamp(longest_, 1, TableBits);
  lookup_.assign(size_t{1} << tableBits, 0);
  for (const TEntry& e : entries_) {
    const int width = e.BitLength;
    if (width == 0 || width > tableBits || e.Code >= (1u << width) || lookup_[e.Code] != 0) continue;
    const auto slot = static_cast<uint16_t>(e.Value | (width << 8));
    for (size_t s = e.Code; s < lookup_.size(); s += size_t{1} << width) lookup_[s] = slot;
  }
  const auto unclaimed = static_cast<uint16_t>(longest_ <= tableBits ? longest_ << 8 : 0);
  for (uint16_t& slot : lookup_)
    if (slot == 0) slot = unclaimed;
}
