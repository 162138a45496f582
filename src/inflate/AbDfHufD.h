// AbDfHufD.h - TAbDfDecodeHuffmanTree: a canonical Huffman code (RFC 1951) kept as a single-level
// lookup table, plus the per-symbol encode entries; the two fixed Deflate codes; the extra-bit
// tables of lengths and distances.
#pragma once

#include <cstdint>
#include <memory>

enum TAbDfTableUse { tuEncode, tuDecode, tuBoth };

// Decode entry: bits 0-15 symbol, 16-23 code length, 24-31 extra bits after the code.
// Encode entry: bits 0-15 code (first bit in bit 0), 16-23 code length, 24-31 extra bits.
inline constexpr uint32_t AbDfNoCodeEntry = 0xFFFFFFFF;

// Extra bits of length symbols 257-287: RFC 1951 for 257-284, 16 for 285 (its Deflate64 value),
// 99 for the never-valid 286 and 287.
extern const uint8_t dfc_LengthExtraBits[31];
// Extra bits of distance symbols 0-31: RFC 1951 for 0-29, 14 for the Deflate64 codes 30 and 31.
extern const uint8_t dfc_DistanceExtraBits[32];

class TAbDfDecodeHuffmanTree {
public:
  TAbDfDecodeHuffmanTree(int32_t alphabetSize, int32_t codeLengthLimit, TAbDfTableUse tableUse);
  TAbDfDecodeHuffmanTree(const TAbDfDecodeHuffmanTree&) = delete;
  TAbDfDecodeHuffmanTree& operator=(const TAbDfDecodeHuffmanTree&) = delete;

  // Builds the code from lengths[start .. start+count-1]; symbols are numbered from 0 within
  // that run. Symbol s >= extraOffset carries extraBits[s - extraOffset] extra bits.
  void Build(const int32_t* lengths, int32_t start, int32_t count, const uint8_t* extraBits, int32_t extraOffset);
  // The entry at the next LookupBitLength input bits.
  uint32_t Decode(uint32_t lookupIndex) const;
  // The table Decode reads, for loops that mask their index to LookupBitLength bits themselves.
  const uint32_t* DecodeTable() const { return decodeTable_.get(); }
  uint32_t Encode(int32_t symbol) const;
  int32_t LookupBitLength() const { return lookupBitLength_; }

private:
  int32_t symbolCount_;
  std::unique_ptr<uint32_t[]> decodeTable_;
  int32_t codeLengthLimit_;
  std::unique_ptr<uint32_t[]> encodeTable_;
  uint32_t overflowMask_ = 0;
  int32_t lookupBitLength_ = 0;
  TAbDfTableUse tableUse_;
};

// The fixed codes, built on first use (which the engine makes happen at start-up) and then
// shared read-only: 288 literal/length symbols (lengths 8, 9, 7, 8) and 32 distance symbols of 5.
const TAbDfDecodeHuffmanTree& StaticLiteralTable();
const TAbDfDecodeHuffmanTree& StaticDistanceTable();
