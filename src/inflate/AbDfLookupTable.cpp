// AbDfLookupTable.cpp - building the decoding loop's lookup tables.
#include "inflate/AbDfLookupTable.h"

#include <algorithm>

#include "inflate/AbDfHufD.h"

namespace {
// Length bases of symbols 257-284 (RFC 1951); 285 is handled per format.
constexpr uint16_t kLengthBase[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,
                                      27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
// Distance bases of symbols 0-31; 30 and 31 exist only in Deflate64.
constexpr uint16_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};

constexpr int32_t kMaxCodeLength = 15;
// The most symbols one Build gets: the fixed literal/length code's 288 (a dynamic block sends at
// most 286 literal/length and 32 distance lengths).
constexpr int32_t kMaxSymbols = 288;

// The entry layout (AbDfLookupTable.h) must hold every value put into it.
static_assert(kMaxCodeLength <= 0xFF, "bits 0-7 hold a code length");
static_assert(kMaxCodeLength - TAbDfLookupTable::DistanceMainBits <= 31,
              "bits 8-12 hold a subtable's index width (and up to 16 extra bits, Deflate64 length 285)");
// Bits 16-31 hold a base: the tables above are 16-bit.
// Bits 16-31 also hold a subtable's first index. At worst every prefix of the main table links to
// a subtable of the widest kind (codes of 15 bits), and the last index still fits 16 bits.
static_assert((1u << TAbDfLookupTable::LiteralMainBits) +
                      (1u << TAbDfLookupTable::LiteralMainBits) *
                          (1u << (kMaxCodeLength - TAbDfLookupTable::LiteralMainBits)) <=
                  0x10000,
              "subtable indexes fit bits 16-31");
// subtableBits is sized for the literal main table; the distance one is not wider.
static_assert(TAbDfLookupTable::DistanceMainBits <= TAbDfLookupTable::LiteralMainBits);

struct TByteReversal {
  uint8_t table[256];
  constexpr TByteReversal() : table() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
      table[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr TByteReversal kByteReversal;

// The low length bits of code in reverse order (length 1 to 15).
uint32_t ReverseBits(uint32_t code, int32_t length) {
  const uint32_t reversed16 = (static_cast<uint32_t>(kByteReversal.table[code & 0xFF]) << 8) |
                              kByteReversal.table[(code >> 8) & 0xFF];
  return reversed16 >> (16 - length);
}

uint32_t Special(uint32_t kind, int32_t length) {
  return dfe_Special | (kind << 16) | static_cast<uint32_t>(length);
}

uint32_t Valued(uint32_t base, uint32_t extra, int32_t length) {
  return (base << 16) | (extra << 8) | static_cast<uint32_t>(length);
}
}  // namespace

TAbDfLookupTable::TAbDfLookupTable() = default;

uint32_t* TAbDfLookupTable::Reserve(uint32_t count) {
  if (count > capacity_) {
    entries_.reset(new uint32_t[count]);
    capacity_ = count;
  }
  return entries_.get();
}

uint32_t TAbDfLookupTable::SymbolEntry(int32_t symbol, int32_t length, TAbDfAlphabet alphabet, bool deflate64) {
  if (alphabet == daLiteralLength) {
    if (symbol < 256) return dfe_Literal | (static_cast<uint32_t>(symbol) << 16) | static_cast<uint32_t>(length);
    if (symbol == 256) return Special(dfe_EndOfBlock, length);
    if (symbol < 285) return Valued(kLengthBase[symbol - 257], dfc_LengthExtraBits[symbol - 257], length);
    if (symbol == 285) return deflate64 ? Valued(3, 16, length) : Valued(258, 0, length);
    return Special(dfe_BadSymbol, length);
  }
  if (symbol < 30 || (deflate64 && symbol < 32)) {
    return Valued(kDistanceBase[symbol], dfc_DistanceExtraBits[symbol], length);
  }
  return Special(dfe_BadSymbol, length);
}

void TAbDfLookupTable::Build(const int32_t* lengths, int32_t start, int32_t count, TAbDfAlphabet alphabet,
                             bool deflate64) {
  int32_t lengthCount[kMaxCodeLength + 1] = {};
  int32_t maxLength = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t len = lengths[start + i];
    ++lengthCount[len];
    maxLength = std::max(maxLength, len);
  }
  lookupBitLength_ = maxLength;

  // More codes than the lengths can hold: the codes wrap and later symbols overwrite earlier
  // ones, which only a single-level table reproduces.
  bool oversubscribed = false;
  int32_t left = 1;
  for (int32_t len = 1; len <= kMaxCodeLength && !oversubscribed; ++len) {
    left = (left << 1) - lengthCount[len];
    oversubscribed = left < 0;
  }
  // In a complete code every entry is written by some code, so only other codes need the
  // no-code entries filled in first.
  const bool complete = !oversubscribed && left == 0;
  const int32_t mainLimit = alphabet == daLiteralLength ? LiteralMainBits : DistanceMainBits;
  mainBits_ = oversubscribed ? maxLength : std::min(maxLength, mainLimit);
  mainMask_ = (1u << mainBits_) - 1;
  const uint32_t mainSize = 1u << mainBits_;

  uint32_t nextCode[kMaxCodeLength + 1] = {};
  lengthCount[0] = 0;
  uint32_t code = 0;
  for (int32_t len = 1; len <= kMaxCodeLength; ++len) {
    code = (code + static_cast<uint32_t>(lengthCount[len - 1])) << 1;
    nextCode[len] = code;
  }
  uint32_t reversed[kMaxSymbols];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t len = lengths[start + i];
    if (len > 0) reversed[i] = ReverseBits(nextCode[len]++, len);
  }

  if (maxLength <= mainBits_) {
    uint32_t* entries = Reserve(mainSize);
    if (!complete) std::fill(entries, entries + mainSize, Special(dfe_NoCode, 0));
    for (int32_t i = 0; i < count; ++i) {
      const int32_t len = lengths[start + i];
      if (len == 0) continue;
      const uint32_t entry = SymbolEntry(i, len, alphabet, deflate64);
      for (uint32_t index = reversed[i]; index < mainSize; index += 1u << len) entries[index] = entry;
    }
    return;
  }

  // Two levels: each main-table prefix of longer codes links to a subtable as wide as the
  // longest code under it needs.
  uint8_t subtableBits[1u << LiteralMainBits] = {};
  for (int32_t i = 0; i < count; ++i) {
    const int32_t len = lengths[start + i];
    if (len <= mainBits_) continue;
    uint8_t& bits = subtableBits[reversed[i] & mainMask_];
    bits = static_cast<uint8_t>(std::max<int32_t>(bits, len - mainBits_));
  }
  uint32_t total = mainSize;
  for (uint32_t prefix = 0; prefix < mainSize; ++prefix) {
    if (subtableBits[prefix] != 0) total += 1u << subtableBits[prefix];
  }
  uint32_t* entries = Reserve(total);
  if (!complete) std::fill(entries, entries + mainSize, Special(dfe_NoCode, 0));
  uint32_t nextFree = mainSize;
  for (uint32_t prefix = 0; prefix < mainSize; ++prefix) {
    if (subtableBits[prefix] == 0) continue;
    const uint32_t size = 1u << subtableBits[prefix];
    entries[prefix] = dfe_Subtable | (static_cast<uint32_t>(subtableBits[prefix]) << 8) | (nextFree << 16);
    if (!complete) std::fill(entries + nextFree, entries + nextFree + size, Special(dfe_NoCode, 0));
    nextFree += size;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t len = lengths[start + i];
    if (len == 0) continue;
    const uint32_t entry = SymbolEntry(i, len, alphabet, deflate64);
    if (len <= mainBits_) {
      for (uint32_t index = reversed[i]; index < mainSize; index += 1u << len) entries[index] = entry;
      continue;
    }
    const uint32_t prefix = reversed[i] & mainMask_;
    const uint32_t first = entries[prefix] >> 16;
    const uint32_t size = 1u << subtableBits[prefix];
    for (uint32_t index = reversed[i] >> mainBits_; index < size; index += 1u << (len - mainBits_)) {
      entries[first + index] = entry;
    }
  }
}

const TAbDfLookupTable& TAbDfLookupTable::FixedLiteral(bool deflate64) {
  static const auto build = [](bool d64) {
    int32_t lengths[288];
    for (int32_t i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    auto table = std::make_unique<TAbDfLookupTable>();
    table->Build(lengths, 0, 288, daLiteralLength, d64);
    return table;
  };
  static const std::unique_ptr<TAbDfLookupTable> deflate = build(false);
  static const std::unique_ptr<TAbDfLookupTable> enhanced = build(true);
  return deflate64 ? *enhanced : *deflate;
}

const TAbDfLookupTable& TAbDfLookupTable::FixedDistance(bool deflate64) {
  static const auto build = [](bool d64) {
    int32_t lengths[32];
    std::fill(lengths, lengths + 32, 5);
    auto table = std::make_unique<TAbDfLookupTable>();
    table->Build(lengths, 0, 32, daDistance, d64);
    return table;
  };
  static const std::unique_ptr<TAbDfLookupTable> deflate = build(false);
  static const std::unique_ptr<TAbDfLookupTable> enhanced = build(true);
  return deflate64 ? *enhanced : *deflate;
}
