// AbDfHufD.cpp - canonical Huffman tables and the fixed Deflate codes.
#include "inflate/AbDfHufD.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Text.h"

// Turns lists of code lengths into canonical Huffman codes and stores them as arrays, so that
// decoding or encoding a symbol takes one read. Build must run before Decode or Encode, and it
// sizes the decode table by the longest code it is given. The two fixed codes go through the same
// Build. The extra-bit counts below are packed into the entries, so one lookup also tells how many
// bits follow the code.
const uint8_t dfc_LengthExtraBits[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                          3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, 99, 99};
const uint8_t dfc_DistanceExtraBits[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                            7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

namespace {
// Deflate sends a code's top bit first but input is indexed from bit 0, so codes are mirrored: 110
// of length 3 (6) becomes 011 (3).
uint32_t ReverseBits(uint32_t code, int32_t length) {
  uint32_t reversed = 0;
  for (int32_t i = 0; i < length; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}
}  // namespace

TAbDfDecodeHuffmanTree::TAbDfDecodeHuffmanTree(int32_t alphabetSize, int32_t codeLengthLimit,
                                               TAbDfTableUse tableUse)
    : symbolCount_(alphabetSize), codeLengthLimit_(codeLengthLimit), tableUse_(tableUse) {
  AbAssert(alphabetSize >= 2, "TAbDfDecodeHuffmanTree.Create: a huffman tree must be for at least two symbols");
  if (tableUse != tuDecode) {
    encodeTable_ = std::make_unique<uint32_t[]>(static_cast<size_t>(alphabetSize));  // zero-filled
  }
}

void TAbDfDecodeHuffmanTree::Build(const int32_t* lengths, int32_t start, int32_t count, const uint8_t* extraBits,
                                   int32_t extraOffset) {
  // Sixteen slots cover lengths 0 to 15, so codeLengthLimit_ must not exceed 15.
  int32_t lengthCount[16] = {};
  lookupBitLength_ = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t len = lengths[start + i];
    if (len > codeLengthLimit_) {
      throw EAssertionFailed(
          Format("TAbDfDecodeHuffmanTree.Build: a code length is greater than %d", {int64_t{codeLengthLimit_}}));
    }
    if (len > lookupBitLength_) lookupBitLength_ = len;
    ++lengthCount[len];
  }
  const uint32_t size = 1u << lookupBitLength_;
  if (tableUse_ != tuEncode) {
    decodeTable_ = std::make_unique_for_overwrite<uint32_t[]>(size);
    std::fill(decodeTable_.get(), decodeTable_.get() + size, AbDfNoCodeEntry);
    overflowMask_ = ~(size - 1);
  }
  uint32_t nextCode[16] = {};
  // Unused symbols were counted under length 0; left in, they would shift every first code.
  lengthCount[0] = 0;
  uint32_t code = 0;
  for (int32_t b = 1; b <= codeLengthLimit_; ++b) {
    // Lengths 2, 1, 3, 3 give first codes 0, 2 and 6 for lengths 1, 2 and 3.
    code = (code + static_cast<uint32_t>(lengthCount[b - 1])) << 1;
    nextCode[b] = code;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t len = lengths[start + i];
    if (len == 0) {
      if (tableUse_ != tuDecode) encodeTable_[i] = AbDfNoCodeEntry;
      continue;
    }
    const uint32_t c = nextCode[len];
    const uint32_t reversed = ReverseBits(c, len);
    const uint32_t extra = i >= extraOffset ? extraBits[i - extraOffset] : 0;
    const uint32_t header = (extra << 24) | (static_cast<uint32_t>(len) << 16);
    if (tableUse_ != tuDecode) encodeTable_[i] = header | reversed;
    if (tableUse_ != tuEncode) {
      // Every index whose low len bits match gets the entry: reversed code 1 of length 2 in a
      // 3-bit table fills indexes 1 and 5.
      for (uint32_t index = reversed; index < size; index += 1u << len) {
        decodeTable_[index] = header | static_cast<uint32_t>(i);
      }
    }
    nextCode[len] = c + 1;
  }
}

// The caller masks the index to LookupBitLength bits; the result can be AbDfNoCodeEntry when no
// code matches.
uint32_t TAbDfDecodeHuffmanTree::Decode(uint32_t lookupIndex) const {
  AbAssert((lookupIndex & overflowMask_) == 0,
           "TAbDfDecodeHuffmanTree.Decode: trying to decode too many bits, use LookupBitLength property");
  return decodeTable_[lookupIndex];
}

uint32_t TAbDfDecodeHuffmanTree::Encode(int32_t symbol) const {
  AbAssert(symbol >= 0 && symbol < symbolCount_,
           "TAbDfDecodeHuffmanTree.Encode: trying to encode a symbol that is not in the alphabet");
  const uint32_t entry = encodeTable_[symbol];
  AbAssert(entry != AbDfNoCodeEntry, "TAbDfDecodeHuffmanTree.Encode: trying to encode a symbol that was not used");
  return entry;
}

const TAbDfDecodeHuffmanTree& StaticLiteralTable() {
  static const std::unique_ptr<TAbDfDecodeHuffmanTree> table = [] {
    int32_t lengths[288];
    // Symbols 286 and 287 are never valid, yet need lengths here because they take part in
    // numbering the 8-bit codes.
    for (int32_t i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    auto t = std::make_unique<TAbDfDecodeHuffmanTree>(288, 15, tuBoth);
    t->Build(lengths, 0, 288, dfc_LengthExtraBits, 257);
    return t;
  }();
  return *table;
}

const TAbDfDecodeHuffmanTree& StaticDistanceTable() {
  static const std::unique_ptr<TAbDfDecodeHuffmanTree> table = [] {
    int32_t lengths[32];
    // 32 codes of 5 bits fill all 32 indexes, leaving no no-code entry.
    for (int32_t& len : lengths) len = 5;
    auto t = std::make_unique<TAbDfDecodeHuffmanTree>(32, 15, tuBoth);
    t->Build(lengths, 0, 32, dfc_DistanceExtraBits, 0);
    return t;
  }();
  return *table;
}
