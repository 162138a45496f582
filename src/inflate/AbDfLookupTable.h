// AbDfLookupTable.h - TAbDfLookupTable: the decoding loop's form of a literal/length or distance
// code. Entries already hold what the symbol means in the run's format (literal byte, length or
// distance base, extra-bit count), so one lookup answers a symbol.
//
// The main table is always LiteralMainBits or DistanceMainBits wide (shorter codes replicated);
// longer codes get a subtable per main-table prefix. Lookups answer exactly as the single-level table of TAbDfDecodeHuffmanTree
// built from the same lengths: positions no code reaches hold a no-code entry, and a code with
// more codes of a length than fit (only in corrupt data) is kept single-level, as wide as its
// longest code, with the same later-symbol-wins overwrites.
#pragma once

#include <cstdint>
#include <memory>

// Entry layout:
//   bits 0-7   bits the symbol takes: its code plus the extra bits after it
//   bits 8-12  length of the code in bits; in a subtable link, the subtable's index width
//   bit 13     special: end of block or an unusable symbol, kind in bits 16-31
//   bit 14     subtable link: bits 16-31 hold the subtable's first index
//   bit 15     literal: bits 16-23 hold the byte
//   bits 16-31 literal byte, length base or distance base
// The decoding loop shifts its bit buffer by the low byte directly: one shift consumes a length
// or distance with its extra bits, whose value is read below that count, above the code length.
inline constexpr uint32_t dfe_Special = 1u << 13;
inline constexpr uint32_t dfe_Subtable = 1u << 14;
inline constexpr uint32_t dfe_Literal = 1u << 15;
// Kinds of special entries.
inline constexpr uint32_t dfe_EndOfBlock = 0;
inline constexpr uint32_t dfe_BadSymbol = 1;  // literal/length above 285, or Deflate distance above 29
inline constexpr uint32_t dfe_NoCode = 2;     // no code starts with these bits

// Parts of an entry.
inline constexpr uint32_t EntryBits(uint32_t entry) { return entry & 0xFF; }
inline constexpr uint32_t EntryCodeLength(uint32_t entry) { return (entry >> 8) & 31; }
inline constexpr uint32_t EntryExtraCount(uint32_t entry) { return EntryBits(entry) - EntryCodeLength(entry); }
// The value of the extra bits of a length or distance entry, bits holding the input from the
// code's first bit on.
inline constexpr uint32_t EntryExtraValue(uint32_t entry, uint64_t bits) {
  return static_cast<uint32_t>((bits & ((uint64_t{1} << EntryBits(entry)) - 1)) >> EntryCodeLength(entry));
}

enum TAbDfAlphabet { daLiteralLength, daDistance };

class TAbDfLookupTable {
public:
  static constexpr int32_t LiteralMainBits = 11;
  static constexpr int32_t DistanceMainBits = 8;

  TAbDfLookupTable();
  TAbDfLookupTable(const TAbDfLookupTable&) = delete;
  TAbDfLookupTable& operator=(const TAbDfLookupTable&) = delete;

  // Builds from lengths[start .. start+count-1] (each 0-15) for the given alphabet and format.
  void Build(const int32_t* lengths, int32_t start, int32_t count, TAbDfAlphabet alphabet, bool deflate64);

  // The entry for the next input bits (at least LookupBitLength of them in bit 0 upward).
  uint32_t Lookup(uint64_t bits) const {
    uint32_t entry = entries_[bits & mainMask_];
    if (entry & dfe_Subtable) {
      entry = entries_[(entry >> 16) + ((bits >> mainBits_) & ((1u << ((entry >> 8) & 31)) - 1))];
    }
    return entry;
  }
  // The longest code length present: the width a single-level table would have.
  int32_t LookupBitLength() const { return lookupBitLength_; }
  const uint32_t* Entries() const { return entries_.get(); }
  int32_t MainBits() const { return mainBits_; }
  uint32_t MainMask() const { return mainMask_; }

  // The fixed codes of RFC 1951 in this form, built once.
  static const TAbDfLookupTable& FixedLiteral(bool deflate64);
  static const TAbDfLookupTable& FixedDistance(bool deflate64);

private:
  // Codes with more codes of a length than fit (corrupt data): one level, later symbols win.
  void BuildOversubscribed(const int32_t* lengths, int32_t start, int32_t count, TAbDfAlphabet alphabet,
                           bool deflate64, int32_t maxLength);
  // Room for count entries; the memory is kept for the next Build.
  uint32_t* Reserve(uint32_t count);

  std::unique_ptr<uint32_t[]> entries_;
  uint32_t capacity_ = 0;
  int32_t mainBits_ = 0;
  uint32_t mainMask_ = 0;
  int32_t lookupBitLength_ = 0;
};
