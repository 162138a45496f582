// InflateTestSupport.h - helpers of the inflate tests: a bit writer with Deflate's fixed codes,
// zlib as reference compressor and control decoder, deterministic test data and dynamic-block
// headers; files, CRCs and the fixtures' member streams come from tests/common.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/TestBytes.h"
#include "common/TestFiles.h"
#include "common/TestZipReader.h"
#include "inflate/AbDfBase.h"
#include "inflate/AbDfDec.h"
#include "platform/Streams.h"

namespace inflatetest {

using abtest::Bytes;
using abtest::Crc;
using abtest::DataPath;
using abtest::EntryData;
using abtest::ReadBytes;
using abtest::ZipEntries;
using abtest::TZipEntry;

// The bit writer with Deflate's fixed codes.
class BitWriter : public abtest::TBitWriter {
public:
  // A Huffman code is sent most-significant bit first.
  void PutCode(uint32_t code, int length) { PutMsbFirst(code, length); }
  // Fixed-code literal/length symbol.
  void PutFixedSymbol(int symbol) {
    if (symbol < 144) PutCode(0x30 + symbol, 8);
    else if (symbol < 256) PutCode(0x190 + symbol - 144, 9);
    else if (symbol < 280) PutCode(symbol - 256, 7);
    else PutCode(0xC0 + symbol - 280, 8);
  }
  void PutFixedDistance(int symbol) { PutCode(static_cast<uint32_t>(symbol), 5); }
};

inline void Fill(TMemoryStream& s, const Bytes& bytes) {
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
}

struct InflateResult {
  Bytes output;
  uint32_t checksum = 0;
  int32_t consumed = 0;
  int32_t produced = 0;
};

// Inflates a whole buffer; exceptions pass.
inline InflateResult InflateBytes(const Bytes& input, int32_t options = 0, TAbDeflateHelper* helper = nullptr) {
  TMemoryStream src;
  Fill(src, input);
  TMemoryStream dst;
  TAbDeflateHelper local;
  TAbDeflateHelper& h = helper ? *helper : local;
  if (options) h.SetOptionFlags(h.OptionFlags() | options);
  InflateResult r;
  r.checksum = Inflate(src, dst, &h);
  r.output = dst.Bytes();
  r.consumed = h.ConsumedSize();
  r.produced = h.ProducedSize();
  return r;
}

// Raw Deflate with zlib at a level and strategy.
inline Bytes ZlibDeflate(const Bytes& input, int level, int strategy, int memLevel = 8) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  Bytes out(deflateBound(&z, input.size()) + 64);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

// zlib's raw inflate: true when the stream is complete and valid. consumed, when given, receives
// the input bytes zlib used; decoding gives up (false) once the output reaches limit.
inline bool ZlibInflate(const uint8_t* data, size_t size, Bytes& output, size_t* consumed = nullptr,
                        size_t limit = SIZE_MAX) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  output.clear();
  uint8_t chunk[65536];
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int rc;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    output.insert(output.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0) && output.size() < limit);
  if (consumed != nullptr) *consumed = size - z.avail_in;
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

inline bool ZlibInflate(const Bytes& input, Bytes& output) { return ZlibInflate(input.data(), input.size(), output); }

// Deterministic mixed data: text-like runs, repeats at many distances and noise.
inline Bytes MixedData(size_t size, uint32_t seed) {
  Bytes out;
  out.reserve(size);
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  static const char* words[] = {"inflate ", "window ", "the ", "block ", "Huffman ", "\n", "distance ",
                                "length ", "0123456789", "    ", "{}();", "=====", "archive "};
  while (out.size() < size) {
    const uint32_t kind = next() % 10;
    if (kind < 5) {
      const char* w = words[next() % 13];
      while (*w && out.size() < size) out.push_back(static_cast<uint8_t>(*w++));
    } else if (kind < 8 && out.size() > 10) {
      const size_t dist = 1 + next() % std::min<size_t>(out.size(), (next() & 1) ? 40000 : 300);
      const size_t len = 3 + next() % 300;
      for (size_t i = 0; i < len && out.size() < size; ++i) out.push_back(out[out.size() - dist]);
    } else {
      const size_t len = 1 + next() % 64;
      for (size_t i = 0; i < len && out.size() < size; ++i) out.push_back(static_cast<uint8_t>(next()));
    }
  }
  return out;
}

}  // namespace inflatetest

namespace inflatetest {

// Canonical Huffman codes (RFC 1951) of a list of code lengths; 0 for unused symbols.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int count[16] = {};
  for (int len : lengths) ++count[len];
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int b = 1; b < 16; ++b) {
    code = (code + static_cast<uint32_t>(count[b - 1])) << 1;
    next[b] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

// A dynamic block header (not final unless told): every code length is sent as its own symbol
// of a code-length code in which all 19 symbols have 5 bits. Returns the literal/length and
// distance codes for the block's data.
struct DynamicCodes {
  std::vector<int> litLengths, distLengths;
  std::vector<uint32_t> lit, dist;
  void PutLiteral(BitWriter& w, int symbol) const { w.PutCode(lit.at(symbol), litLengths.at(symbol)); }
  void PutDistance(BitWriter& w, int symbol) const { w.PutCode(dist.at(symbol), distLengths.at(symbol)); }
};

inline DynamicCodes PutDynamicHeader(BitWriter& w, bool final, const std::vector<int>& litLengths,
                                     const std::vector<int>& distLengths) {
  w.Put(final ? 1 : 0, 1);
  w.Put(2, 2);
  w.Put(static_cast<uint32_t>(litLengths.size() - 257), 5);
  w.Put(static_cast<uint32_t>(distLengths.size() - 1), 5);
  w.Put(19 - 4, 4);
  for (int i = 0; i < 19; ++i) w.Put(5, 3);
  for (int len : litLengths) w.PutCode(static_cast<uint32_t>(len), 5);
  for (int len : distLengths) w.PutCode(static_cast<uint32_t>(len), 5);
  return DynamicCodes{litLengths, distLengths, CanonicalCodes(litLengths), CanonicalCodes(distLengths)};
}

// Literal/length lengths giving 'a'..'d', end of block and every length symbol a code.
inline std::vector<int> SmallLiteralLengths(int count = 286) {
  std::vector<int> lengths(static_cast<size_t>(count), 0);
  for (int s = 'a'; s <= 'd'; ++s) lengths[static_cast<size_t>(s)] = 6;
  lengths[256] = 6;
  for (int s = 257; s < count; ++s) lengths[static_cast<size_t>(s)] = 6;
  return lengths;
}

}  // namespace inflatetest
