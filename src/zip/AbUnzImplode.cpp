// AbUnzImplode.cpp - method 6, Imploding: a 4 KiB or 8 KiB dictionary with two or three
// Shannon-Fano trees (literals when there are three, match lengths, high distance bits).
#include "archive/AbExcept.h"
#include "zip/AbUnzPrc.h"
#include "zip/AbUnzSfTree.h"

namespace {
constexpr int kLiteralEntries = 256;
constexpr int kLengthEntries = 64;
constexpr int kDistanceEntries = 64;
constexpr uint32_t kLongLength = 63;  // this length symbol takes 8 more bits
}  // namespace

// Reads one tree's run-length coded bit lengths and builds it. False when the input ran out
// (the decoding then produces nothing); length data for more entries than the tree has is corrupt.
static bool LoadSfLengths(TAbUnzipHelper& h, TAbSfTree& tree) {
  const int k = static_cast<int>(h.TakeBits(8)) + 1;
  for (int i = 0; i < k && !h.InExhausted(); ++i) {
    const auto b = static_cast<uint8_t>(h.TakeBits(8));
    if (h.InExhausted()) break;
    if (!tree.AddLengthByte(b)) throw EAbReadError();
  }
  if (h.InExhausted()) return false;
  tree.Build();
  return true;
}

uint8_t TAbUnzipHelper::DecodeSfSymbol(const TAbSfTree& tree) {
  uint32_t bits;
  if (PeekBits16(bits)) {
    int width;
    const uint8_t value = tree.Lookup(bits, width);
    if (width > 0) {
      TakeBits(width);
      return value;
    }
  }
  return tree.DecodeByBits([this] { return TakeBits(1); });
}

void TAbUnzipHelper::DecodeImploded() {
  const int lowDistanceBits = DictionaryKind == 2 ? 7 : 6;
  const int minimumMatch = TreeCount;
  const bool literalTree = TreeCount == 3;

  TAbSfTree literals(kLiteralEntries);
  TAbSfTree lengths(kLengthEntries);
  TAbSfTree distances(kDistanceEntries);
  if (literalTree && !LoadSfLengths(*this, literals)) return;
  if (!LoadSfLengths(*this, lengths) || !LoadSfLengths(*this, distances)) return;

  // Input shortage is only looked at between literals and matches: a match whose bits ran past
  // the end of the input is still copied.
  while (!InExhausted() && OutputPosition() < UnpackedSize) {
    if (TakeBits(1) == 1) {
      PutByte(literalTree ? DecodeSfSymbol(literals) : static_cast<uint8_t>(TakeBits(8)));
    } else {
      const uint32_t low = TakeBits(lowDistanceBits);
      const uint32_t high = DecodeSfSymbol(distances);
      const uint32_t distance = (high << lowDistanceBits) | low;
      uint32_t length = DecodeSfSymbol(lengths);
      if (length == kLongLength) length += TakeBits(8);
      length += minimumMatch;
      CopyEarlierBytes(static_cast<int32_t>(distance + 1), static_cast<int32_t>(length));
    }
  }
}
