// AbDfLookupTable.cpp - building the decoding loop's lookup tables.
#include "inflate/AbDfLookupTable.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
static_assert(kMaxCodeLength + 16 < 64, "bits 0-7 hold a code and its extra bits (at most 16, Deflate64 length 285), "
                                       "below 64 so that a shift may take the low byte as it is");
static_assert(kMaxCodeLength <= 31, "bits 8-12 hold a code length");
static_assert(kMaxCodeLength - TAbDfLookupTable::DistanceMainBits <= 31, "bits 8-12 hold a subtable's index width");
// Bits 16-31 hold a base: the tables above are 16-bit.
// Bits 16-31 also hold a subtable's first index. At worst every prefix of the main table links to
// a subtable of the widest kind (codes of 15 bits), and the last index still fits 16 bits.
static_assert((1u << TAbDfLookupTable::LiteralMainBits) +
                      (1u << TAbDfLookupTable::LiteralMainBits) *
                          (1u << (kMaxCodeLength - TAbDfLookupTable::LiteralMainBits)) <=
                  0x10000,
              "subtable indexes fit bits 16-31");
// The same worst case for the distance table is 2^DistanceMainBits + 2^15 entries: the bound
// above covers it while its main table is no wider than the literal one's.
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

// The code length in both of its places.
uint32_t WithCodeLength(uint32_t meaning, int32_t length) {
  return meaning + static_cast<uint32_t>(length) * 0x101;
}

uint32_t Special(uint32_t kind, int32_t length) { return WithCodeLength(dfe_Special | (kind << 16), length); }

uint32_t Valued(uint32_t base, uint32_t extra, int32_t length) { return WithCodeLength((base << 16) | extra, length); }
}  // namespace

TAbDfLookupTable::TAbDfLookupTable() = default;

uint32_t* TAbDfLookupTable::Reserve(uint32_t count) {
  if (count > capacity_) {
    entries_.reset(new uint32_t[count]);
    capacity_ = count;
  }
  return entries_.get();
}


namespace {
uint32_t SymbolEntry(int32_t symbol, int32_t length, TAbDfAlphabet alphabet, bool deflate64) {
  if (alphabet == daLiteralLength) {
    if (symbol < 256) return WithCodeLength(dfe_Literal | (static_cast<uint32_t>(symbol) << 16), length);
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

// What every symbol of an alphabet means in the run's format, with code length 0: one
// lookup per symbol while building instead of the case analysis of SymbolEntry.
struct TSymbolMeanings {
  uint32_t literal[2][kMaxSymbols];
  uint32_t distance[2][32];
};

const TSymbolMeanings& SymbolMeanings() {
  static const TSymbolMeanings meanings = [] {
    TSymbolMeanings m{};
    for (int32_t d64 = 0; d64 < 2; ++d64) {
      for (int32_t symbol = 0; symbol < kMaxSymbols; ++symbol) {
        m.literal[d64][symbol] = SymbolEntry(symbol, 0, daLiteralLength, d64 != 0);
      }
      for (int32_t symbol = 0; symbol < 32; ++symbol) {
        m.distance[d64][symbol] = SymbolEntry(symbol, 0, daDistance, d64 != 0);
      }
    }
    return m;
  }();
  return meanings;
}

// The next code of the same length in bit-reversed form: adds one at the top bit of a
// length-bit counter whose bits are stored in reverse. codeword must not be all ones.
uint32_t NextReversedCode(uint32_t codeword, int32_t length) {
  const uint32_t carry = 1u << (std::bit_width(codeword ^ ((1u << length) - 1)) - 1);
  return (codeword & (carry - 1)) | carry;
}
}  // namespace

void TAbDfLookupTable::Build(const int32_t* lengths, int32_t start, int32_t count, TAbDfAlphabet alphabet,
                             bool deflate64) {
  int32_t lengthCount[kMaxCodeLength + 1] = {};
  for (int32_t i = 0; i < count; ++i) ++lengthCount[lengths[start + i]];
  int32_t maxLength = kMaxCodeLength;
  while (maxLength > 0 && lengthCount[maxLength] == 0) --maxLength;
  lookupBitLength_ = maxLength;

  // More codes than the lengths can hold: the codes wrap and later symbols overwrite earlier
  // ones, which only a single-level table reproduces.
  int32_t left = 1;
  for (int32_t len = 1; len <= kMaxCodeLength; ++len) {
    left = (left << 1) - lengthCount[len];
    if (left < 0) {
      BuildOversubscribed(lengths, start, count, alphabet, deflate64, maxLength);
      return;
    }
  }
  // In a complete code every entry is written by some code, so only other codes need the
  // no-code entries filled in first.
  const bool complete = left == 0;
  const int32_t mainLimit = alphabet == daLiteralLength ? LiteralMainBits : DistanceMainBits;
  // Always the full main width, short codes replicated: the decoding loop then masks with a
  // constant.
  mainBits_ = mainLimit;
  mainMask_ = (1u << mainBits_) - 1;
  const uint32_t mainSize = 1u << mainBits_;

  // The used symbols sorted by code length, then by symbol: the canonical code order.
  int32_t offset[kMaxCodeLength + 2] = {};
  for (int32_t len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + lengthCount[len];
  const int32_t used = offset[kMaxCodeLength + 1];
  uint16_t sorted[kMaxSymbols];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t len = lengths[start + i];
    if (len != 0) sorted[offset[len]++] = static_cast<uint16_t>(i);
  }
  const TSymbolMeanings& all = SymbolMeanings();
  const uint32_t* meaning = alphabet == daLiteralLength ? all.literal[deflate64] : all.distance[deflate64];

  // Subtables come after the main table. Codes longer than the main table share its prefixes;
  // canonical codes of one prefix are consecutive and the last of them is the longest, so one
  // pass in canonical order finds each prefix and the width its subtable needs.
  struct TSubtable {
    uint32_t prefix;
    int32_t bits;
  };
  TSubtable subtables[kMaxSymbols];
  int32_t subtableCount = 0;
  uint32_t total = mainSize;
  if (maxLength > mainBits_) {
    uint32_t code = 0;
    for (int32_t len = 1; len <= maxLength; ++len) {
      if (len > mainBits_) {
        for (int32_t k = 0; k < lengthCount[len]; ++k, ++code) {
          const uint32_t prefix = ReverseBits(code >> (len - mainBits_), mainBits_);
          if (subtableCount == 0 || subtables[subtableCount - 1].prefix != prefix) {
            subtables[subtableCount++] = TSubtable{prefix, 0};
          }
          subtables[subtableCount - 1].bits = len - mainBits_;
        }
      } else {
        code += static_cast<uint32_t>(lengthCount[len]);
      }
      code <<= 1;
    }
    for (int32_t i = 0; i < subtableCount; ++i) total += 1u << subtables[i].bits;
  }
  uint32_t* entries = Reserve(total);
  if (!complete) std::fill(entries, entries + mainSize, Special(dfe_NoCode, 0));

  // The main table: codes in canonical order, bit-reversed codewords counted upward, and the
  // table doubled (its filled part copied above itself) whenever the code length grows, so that
  // every code of length len ends up at each index whose low len bits are its codeword.
  int32_t n = 0;
  if (used > 0) {
    int32_t len = 1;
    while (lengthCount[len] == 0) ++len;
    if (len <= mainBits_) {
      uint32_t codeword = 0;
      uint32_t filled = 1u << len;
      bool codesLeft = true;
      for (;;) {
        for (int32_t k = 0; k < lengthCount[len]; ++k) {
          entries[codeword] = WithCodeLength(meaning[sorted[n++]], len);
          if (codeword == filled - 1) {  // the last code of a complete code
            codesLeft = false;
            break;
          }
          codeword = NextReversedCode(codeword, len);
        }
        if (!codesLeft || len == mainBits_) break;
        std::memcpy(entries + filled, entries, filled * sizeof(uint32_t));
        filled <<= 1;
        ++len;
      }
      for (; filled < mainSize; filled <<= 1) std::memcpy(entries + filled, entries, filled * sizeof(uint32_t));
    }
  }
  if (maxLength <= mainBits_) return;

  // The subtables: a link in the main table, then the long codes replicated inside.
  uint32_t nextFree = mainSize;
  for (int32_t i = 0; i < subtableCount; ++i) {
    const uint32_t size = 1u << subtables[i].bits;
    entries[subtables[i].prefix] =
        dfe_Subtable | (static_cast<uint32_t>(subtables[i].bits) << 8) | (nextFree << 16);
    if (!complete) std::fill(entries + nextFree, entries + nextFree + size, Special(dfe_NoCode, 0));
    nextFree += size;
  }
  uint32_t code = 0;
  n = 0;
  for (int32_t len = 1; len <= maxLength; ++len) {
    if (len <= mainBits_) {
      code = (code + static_cast<uint32_t>(lengthCount[len])) << 1;
      n += lengthCount[len];
      continue;
    }
    for (int32_t k = 0; k < lengthCount[len]; ++k, ++n, ++code) {
      const uint32_t reversed = ReverseBits(code, len);
      const uint32_t link = entries[reversed & mainMask_];
      const uint32_t first = link >> 16;
      const uint32_t size = 1u << EntryCodeLength(link);
      const uint32_t entry = WithCodeLength(meaning[sorted[n]], len);
      for (uint32_t index = reversed >> mainBits_; index < size; index += 1u << (len - mainBits_)) {
        entries[first + index] = entry;
      }
    }
    code <<= 1;
  }
}

void TAbDfLookupTable::BuildOversubscribed(const int32_t* lengths, int32_t start, int32_t count,
                                           TAbDfAlphabet alphabet, bool deflate64, int32_t maxLength) {
  mainBits_ = maxLength;
  mainMask_ = (1u << mainBits_) - 1;
  const uint32_t mainSize = 1u << mainBits_;
  int32_t lengthCount[kMaxCodeLength + 1] = {};
  for (int32_t i = 0; i < count; ++i) ++lengthCount[lengths[start + i]];
  uint32_t nextCode[kMaxCodeLength + 1] = {};
  lengthCount[0] = 0;
  uint32_t code = 0;
  for (int32_t len = 1; len <= kMaxCodeLength; ++len) {
    code = (code + static_cast<uint32_t>(lengthCount[len - 1])) << 1;
    nextCode[len] = code;
  }
  uint32_t* entries = Reserve(mainSize);
  std::fill(entries, entries + mainSize, Special(dfe_NoCode, 0));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t len = lengths[start + i];
    if (len == 0) continue;
    const uint32_t entry = SymbolEntry(i, len, alphabet, deflate64);
    for (uint32_t index = ReverseBits(nextCode[len]++, len); index < mainSize; index += 1u << len) {
      entries[index] = entry;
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
