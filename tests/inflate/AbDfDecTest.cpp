// AbDfDecTest.cpp - Inflate against zlib-made streams, the ZIP fixtures and hand-made streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <cmath>
#include <functional>

#include "InflateTestSupport.h"
#include "inflate/AbDfDec.h"

using namespace inflatetest;

namespace {

const std::string kPrefix = "Rivudiro inflate error, possibly a corrupted compressed stream. (Internal cause: ";

// The message of the EAbInflateError that inflating input raises, or "" when none; where the
// source was left in *position.
std::string InflateError(const Bytes& input, int32_t options = 0, int64_t* position = nullptr) {
  TMemoryStream src;
  Fill(src, input);
  TMemoryStream dst;
  TAbDeflateHelper helper;
  if (options) helper.SetOptionFlags(helper.OptionFlags() | options);
  std::string message;
  try {
    Inflate(src, dst, &helper);
  } catch (const EAbInflateError& e) {
    message = e.Message();
  }
  if (position) *position = src.Position();
  return message;
}

std::string Wrapped(const std::string& cause) { return kPrefix + cause + ")"; }

// Inflates input in place into memory of the given capacity, the output starting offset bytes in
// (a target already holding something). The result's output is what the target holds after the
// offset; an EAbInflateError's message goes to *error, other exceptions pass.
InflateResult InflateInPlace(const Bytes& input, int32_t options, size_t capacity, size_t offset = 0,
                             std::string* error = nullptr) {
  TMemoryStream src;
  Fill(src, input);
  Bytes memory(offset + capacity, 0xEE);
  TFixedMemoryStream dst(memory.data(), static_cast<int64_t>(memory.size()));
  dst.SetPosition(static_cast<int64_t>(offset));
  TAbDeflateHelper helper;
  if (options) helper.SetOptionFlags(helper.OptionFlags() | options);
  InflateResult r;
  try {
    r.checksum = Inflate(src, dst, &helper);
  } catch (const EAbInflateError& e) {
    if (!error) throw;
    *error = e.Message();
    return r;
  }
  r.output.assign(memory.begin() + static_cast<ptrdiff_t>(offset), memory.begin() + dst.Position());
  r.consumed = helper.ConsumedSize();
  r.produced = helper.ProducedSize();
  return r;
}

// A source that hands out at most 5 bytes per read keeps the fast loop away (it needs 32 unread
// bytes): every symbol goes through the careful loop.
class TTrickleStream : public TMemoryStream {
public:
  int32_t Read(void* buffer, int32_t count) override { return TMemoryStream::Read(buffer, std::min(count, 5)); }
};

}  // namespace

// Every zlib level and strategy, over data that exercises literals, short and long matches,
// stored blocks (level 0 and incompressible data) and block boundaries.
TEST(Inflate, MatchesZlibAtEveryLevelAndStrategy) {
  const Bytes inputs[] = {Bytes{}, Bytes{'a'}, MixedData(1000, 1), MixedData(300000, 2), MixedData(70000, 3)};
  Bytes noise(100000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (int level = 0; level <= 9; ++level) {
    for (int strategy : strategies) {
      std::vector<Bytes> all(std::begin(inputs), std::end(inputs));
      all.push_back(noise);
      for (const Bytes& input : all) {
        SCOPED_TRACE("level " + std::to_string(level) + " strategy " + std::to_string(strategy) + " size " +
                     std::to_string(input.size()));
        const Bytes packed = ZlibDeflate(input, level, strategy, level == 1 ? 1 : 8);
        const InflateResult r = InflateBytes(packed);
        ASSERT_EQ(r.output, input);
        EXPECT_EQ(r.checksum, Crc(input));
        EXPECT_EQ(r.consumed, static_cast<int32_t>(packed.size()));
        EXPECT_EQ(r.produced, static_cast<int32_t>(input.size()));
      }
    }
  }
}

// A target with memory of its own gets the output decoded in place: the same bytes, checksum and
// counts as through writes, whatever the block kinds; output beyond its memory fails as a write
// beyond it would.
TEST(Inflate, DecodesInPlaceIntoTheTargetsMemory) {
  Bytes noise(100000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  const Bytes runs(200000, 'r');
  const struct {
    Bytes input;
    int level;
    int strategy;
  } cases[] = {
      {Bytes{}, 6, Z_DEFAULT_STRATEGY},        {Bytes{'a'}, 6, Z_DEFAULT_STRATEGY},
      {MixedData(1000, 1), 9, Z_FIXED},        {MixedData(300000, 2), 6, Z_DEFAULT_STRATEGY},
      {MixedData(700000, 4), 1, Z_DEFAULT_STRATEGY}, {noise, 0, Z_DEFAULT_STRATEGY},
      {runs, 9, Z_RLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " size " + std::to_string(c.input.size()));
    const Bytes packed = ZlibDeflate(c.input, c.level, c.strategy);
    const InflateResult r = InflateInPlace(packed, 0, c.input.size());
    ASSERT_EQ(r.output, c.input);
    EXPECT_EQ(r.checksum, Crc(c.input));
    EXPECT_EQ(r.consumed, static_cast<int32_t>(packed.size()));
    EXPECT_EQ(r.produced, static_cast<int32_t>(c.input.size()));
    if (!c.input.empty()) {
      EXPECT_THROW(InflateInPlace(packed, 0, c.input.size() - 1), EWriteError);
    }
  }
}

TEST(Inflate, CountOnlyAndAdler32) {
  const Bytes input = MixedData(200000, 9);
  const Bytes packed = ZlibDeflate(input, 6, Z_DEFAULT_STRATEGY);
  const InflateResult counted = InflateBytes(packed, CountOnly);
  EXPECT_TRUE(counted.output.empty());
  EXPECT_EQ(counted.checksum, Crc(input));
  EXPECT_EQ(counted.produced, static_cast<int32_t>(input.size()));
  EXPECT_EQ(counted.consumed, static_cast<int32_t>(packed.size()));
  const InflateResult adler = InflateBytes(packed, Adler32Check);
  EXPECT_EQ(adler.checksum, adler32(1, input.data(), static_cast<uInt>(input.size())));
}

namespace {

// A fixed-code block: literal 'a', then a match of symbol lengthSymbol (with extra bits) at
// distance symbol distSymbol (with extra bits), then end of block.
Bytes FixedMatchStream(int lengthSymbol, uint32_t lengthExtra, int lengthExtraBits, int distSymbol,
                       uint32_t distExtra, int distExtraBits) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  w.PutFixedSymbol('a');
  w.PutFixedSymbol(lengthSymbol);
  w.Put(lengthExtra, lengthExtraBits);
  w.PutFixedDistance(distSymbol);
  w.Put(distExtra, distExtraBits);
  w.PutFixedSymbol(256);
  return w.Finish();
}

// A stored block of n bytes of 'x' (not final), then a fixed block with the given symbols.
Bytes StoredThenFixed(size_t n, const std::function<void(BitWriter&)>& fixedBody) {
  BitWriter w;
  w.Put(0, 1);
  w.Put(0, 2);
  w.AlignToByte();
  w.Put(static_cast<uint32_t>(n), 16);
  w.Put(static_cast<uint32_t>(~n & 0xFFFF), 16);
  for (size_t i = 0; i < n; ++i) w.PutByte('x');
  w.Put(1, 1);
  w.Put(1, 2);
  fixedBody(w);
  w.PutFixedSymbol(256);
  return w.Finish();
}

// A dynamic block declaring 31 distance codes, holding "ab" and a match of 3 at distance 2.
Bytes DynamicWith31DistanceCodes() {
  BitWriter w;
  std::vector<int> dist(31, 0);
  dist[0] = 1;
  dist[1] = 1;
  const DynamicCodes codes = PutDynamicHeader(w, true, SmallLiteralLengths(), dist);
  codes.PutLiteral(w, 'a');
  codes.PutLiteral(w, 'b');
  codes.PutLiteral(w, 257);
  codes.PutDistance(w, 1);  // distance 2
  codes.PutLiteral(w, 256);
  return w.Finish();
}

struct HandMadeCase {
  const char* name;
  Bytes stream;
  int32_t options;
  std::string output;  // expected output when error is empty
  std::string error;   // expected cause inside EAbInflateError
};


}  // namespace

TEST(Inflate, HandMadeStreams) {
  const std::string a259(259, 'a');
  const std::string a1003(1 + 3 + 1000, 'a');  // 'a' then a Deflate64 length of 3 + 1000
  const std::string stored40000x(40000, 'x');
  const Bytes dist30 = StoredThenFixed(40000, [](BitWriter& w) {
    w.PutFixedSymbol(257);  // length 3
    w.PutFixedDistance(30);
    w.Put(0, 14);  // distance 32769
  });
  BitWriter type3;
  type3.Put(1, 1);
  type3.Put(3, 2);
  BitWriter hlit;
  hlit.Put(1, 1);
  hlit.Put(2, 2);
  hlit.Put(30, 5);  // 287 literal/length codes
  hlit.Put(0, 5);
  hlit.Put(0, 4);
  hlit.Put(0, 16);
  BitWriter badSymbol;
  badSymbol.Put(1, 1);
  badSymbol.Put(1, 2);
  badSymbol.PutFixedSymbol(286);
  BitWriter repeatFirst;  // code-length code {16: 1 bit, 0: 1 bit}, then 16 as the first length
  repeatFirst.Put(1, 1);
  repeatFirst.Put(2, 2);
  repeatFirst.Put(0, 5);
  repeatFirst.Put(0, 5);
  repeatFirst.Put(0, 4);  // four code-length lengths: 16, 17, 18, 0
  repeatFirst.Put(1, 3);
  repeatFirst.Put(0, 3);
  repeatFirst.Put(0, 3);
  repeatFirst.Put(1, 3);
  repeatFirst.PutCode(1, 1);  // symbol 16 (codes: 0 -> symbol 0, 1 -> symbol 16)
  repeatFirst.Put(0, 2);
  BitWriter noCode;  // code-length code with symbol 0 only (code 0); the first length reads code 1
  noCode.Put(1, 1);
  noCode.Put(2, 2);
  noCode.Put(0, 5);
  noCode.Put(0, 5);
  noCode.Put(0, 4);
  noCode.Put(0, 3);
  noCode.Put(0, 3);
  noCode.Put(0, 3);
  noCode.Put(1, 3);
  noCode.Put(0xFF, 8);
  BitWriter d64NoDistance;  // Deflate64 block whose distance code is empty, then a length symbol
  const DynamicCodes nd = PutDynamicHeader(d64NoDistance, true, SmallLiteralLengths(), std::vector<int>(1, 0));
  nd.PutLiteral(d64NoDistance, 'a');
  nd.PutLiteral(d64NoDistance, 257);
  d64NoDistance.Put(0, 16);

  const std::vector<HandMadeCase> cases = {
      {"empty stored block", {0x01, 0x00, 0x00, 0xFF, 0xFF}, 0, "", ""},
      {"stored length mismatch", {0x01, 0x03, 0x00, 0xFF, 0xFF, 'a', 'b', 'c'}, 0, "",
       "invalid stored block (length and NOT length do not match) [InflateStoredBlock]"},
      {"length 285 in Deflate is 258", FixedMatchStream(285, 0, 0, 0, 0, 0), 0, a259, ""},
      {"length 285 in Deflate64 carries 16 bits", FixedMatchStream(285, 1000, 16, 0, 0, 0), Deflate64Mode,
       a1003, ""},
      {"HDIST 31 in Deflate", DynamicWith31DistanceCodes(), 0, "",
       "count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]"},
      {"HDIST 31 in Deflate64", DynamicWith31DistanceCodes(), Deflate64Mode, "ababa", ""},
      {"distance symbol 30 in Deflate", dist30, 0, "",
       "decoded an invalid distance symbol: greater than 29 [DecodeData]"},
      {"distance symbol 30 in Deflate64", dist30, Deflate64Mode, stored40000x + "xxx", ""},
      {"block type 3", type3.Finish(), 0, "", "starting new block, but invalid block type [Inflate]"},
      {"empty input", {}, 0, "", "no more compressed data in stream [TAbDfInBitStream.ReadBit]"},
      {"HLIT 287", hlit.Finish(), 0, "",
       "count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]"},
      {"fixed symbol 286", badSymbol.Finish(), 0, "",
       "decoded an invalid length symbol: greater than 285 [DecodeData]"},
      {"repeat before any length", repeatFirst.Finish(), 0, "",
       "repeat of the previous code length before any code length {ReadLitDistCodeLengths}"},
      {"code-length symbol without code", noCode.Finish(), 0, "",
       "decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}"},
      {"distance before the output", FixedMatchStream(257, 0, 0, 1, 0, 0), 0, "",
       "back-reference to a distance before the start of the output [AppendMatch]"},
      {"no distance code in Deflate64", d64NoDistance.Finish(), Deflate64Mode, "",
       "count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.DiscardBits]"},
      {"stored block cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'}, 0, "",
       "no more compressed data in stream [TAbDfInBitStream.ReadBuffer]"},
  };
  // Each stream as it is (too short for the fast paths) and, unless it fails for lack of data,
  // followed by 64 bytes of trailing data, where the fast loops run until the unusual part: same
  // output and error, the source never left beyond the stream.
  for (const HandMadeCase& c : cases) {
    for (const bool trailing : {false, true}) {
      if (trailing && c.error.starts_with("no more compressed data")) continue;
      SCOPED_TRACE(std::string(c.name) + (trailing ? ", trailing data" : ""));
      Bytes stream = c.stream;
      if (trailing) stream.insert(stream.end(), 64, 0xA5);
      // In place, behind 100 bytes the target held already, which no distance may reach.
      std::string inPlaceError;
      const InflateResult inPlace = InflateInPlace(stream, c.options, 1 << 20, 100, &inPlaceError);
      if (!c.error.empty()) {
        int64_t position = -1;
        EXPECT_EQ(InflateError(stream, c.options, &position), Wrapped(c.error));
        EXPECT_LE(position, static_cast<int64_t>(c.stream.size()));
        EXPECT_EQ(inPlaceError, Wrapped(c.error));
        continue;
      }
      const InflateResult r = InflateBytes(stream, c.options);
      EXPECT_EQ(std::string(r.output.begin(), r.output.end()), c.output);
      EXPECT_EQ(r.checksum, Crc(r.output));
      EXPECT_EQ(r.consumed, static_cast<int32_t>(c.stream.size()));
      EXPECT_EQ(inPlace.output, r.output);
      EXPECT_EQ(inPlace.checksum, r.checksum);
      EXPECT_EQ(inPlace.consumed, r.consumed);
    }
  }
}

// A last zero run of the code lengths that ends 10 entries past HLIT + HDIST: zlib refuses the
// stream ("invalid bit length repeat"), this decoder uses the lengths up to the count and decodes.
namespace {
// A final fixed-code block: count pseudo-random literals, then a match of length 3 at distance,
// then end of block.
Bytes LiteralsThenMatch(size_t count, uint32_t distance) {
  static constexpr uint32_t kBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                         49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  for (size_t i = 0; i < count; ++i) w.PutFixedSymbol(static_cast<int>(static_cast<uint32_t>(i * 2654435761u) >> 24));
  w.PutFixedSymbol(257);
  int symbol = 31;
  while (kBase[symbol] > distance) --symbol;
  w.PutFixedDistance(symbol);
  w.Put(distance - kBase[symbol], symbol < 4 ? 0 : symbol / 2 - 1);
  w.PutFixedSymbol(256);
  return w.Finish();
}
}  // namespace

// Distances are tested while the output is shorter than the window (32 KiB, 64 KiB for Deflate64)
// and no longer after: a distance reaching exactly the first byte is taken, one byte further is
// the careful loop's error with every byte before it written; long streams cross from the tested
// loop to the untested one.
TEST(Inflate, DistancesNearTheStartOfTheOutput) {
  const struct {
    size_t literals;
    uint32_t distance;
    int32_t options;
    bool valid;
  } cases[] = {
      {2000, 2000, 0, true},          {2000, 2001, 0, false},
      {40000, 32768, 0, true},        {40000, 40000, Deflate64Mode, true},
      {40000, 40001, Deflate64Mode, false}, {70000, 65536, Deflate64Mode, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.literals) + " literals, distance " + std::to_string(c.distance));
    const Bytes packed = LiteralsThenMatch(c.literals, c.distance);
    Bytes literals;
    for (size_t i = 0; i < c.literals; ++i) literals.push_back(static_cast<uint8_t>(static_cast<uint32_t>(i * 2654435761u) >> 24));
    TMemoryStream src;
    Fill(src, packed);
    TMemoryStream dst;
    TAbDeflateHelper helper;
    helper.SetOptionFlags(helper.OptionFlags() | c.options);
    if (c.valid) {
      Bytes expected = literals;
      for (int i = 0; i < 3; ++i) expected.push_back(expected[expected.size() - c.distance]);
      EXPECT_EQ(Inflate(src, dst, &helper), Crc(expected));
      EXPECT_EQ(dst.Bytes(), expected);
    } else {
      try {
        Inflate(src, dst, &helper);
        ADD_FAILURE() << "no error";
      } catch (const EAbInflateError& e) {
        EXPECT_EQ(e.Message(), Wrapped("back-reference to a distance before the start of the output [AppendMatch]"));
      }
      EXPECT_EQ(dst.Bytes(), literals);
    }
  }
}

TEST(Inflate, CodeLengthRunPastTheCountIsAccepted) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(0, 5);   // HLIT 257
  w.Put(0, 5);   // HDIST 1
  w.Put(14, 4);  // 18 code-length lengths, in the sending order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
  for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1})
    w.Put(symbol == 18 || symbol == 1 ? 1 : 0, 3);  // code-length code: 1 -> code 0, 18 -> code 1
  w.PutCode(1, 1), w.Put(97 - 11, 7);   // 97 zeros
  w.PutCode(0, 1);                      // 'a': length 1
  w.PutCode(1, 1), w.Put(138 - 11, 7);  // 158 zeros: 138...
  w.PutCode(1, 1), w.Put(20 - 11, 7);   // ...and 20
  w.PutCode(0, 1);                      // end of block: length 1
  w.PutCode(1, 1), w.Put(0, 7);         // 11 zeros where one distance length is due
  w.PutCode(0, 1), w.PutCode(0, 1);     // 'a' 'a'
  w.PutCode(1, 1);                      // end of block
  const Bytes stream = w.Finish();
  Bytes zlibOutput;
  EXPECT_FALSE(ZlibInflate(stream, zlibOutput));
  const InflateResult r = InflateBytes(stream);
  EXPECT_EQ(std::string(r.output.begin(), r.output.end()), "aa");
  EXPECT_EQ(r.consumed, static_cast<int32_t>(stream.size()));
}

// The fixed-code block "abc": the CRC, and ConsumedSize counting the byte that holds the last bit
// of the end-of-block code even with trailing data behind it, where the source is left.
TEST(Inflate, FixedAbcLeavesTheSourceAfterTheStream) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  for (char c : std::string("abc")) w.PutFixedSymbol(c);
  w.PutFixedSymbol(256);
  Bytes stream = w.Finish();  // 3 + 3 * 8 + 7 bits = 34 bits: 5 bytes
  ASSERT_EQ(stream.size(), 5u);
  const size_t streamSize = stream.size();
  for (int i = 0; i < 100; ++i) stream.push_back(static_cast<uint8_t>(0xA0 + i));
  TMemoryStream src;
  Fill(src, stream);
  TMemoryStream dst;
  TAbDeflateHelper helper;
  EXPECT_EQ(Inflate(src, dst, &helper), Crc(Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(helper.ConsumedSize(), 5);
  EXPECT_EQ(helper.ProducedSize(), 3);
  EXPECT_EQ(src.Position(), static_cast<int64_t>(streamSize));
}

TEST(Inflate, SourceStandsAfterEachStreamOfAConcatenation) {
  const Bytes first = MixedData(100000, 4), second = MixedData(5000, 5);
  Bytes joined = ZlibDeflate(first, 6, Z_DEFAULT_STRATEGY);
  const size_t firstSize = joined.size();
  const Bytes packedSecond = ZlibDeflate(second, 9, Z_FILTERED);
  joined.insert(joined.end(), packedSecond.begin(), packedSecond.end());
  TMemoryStream src;
  Fill(src, joined);
  TMemoryStream out1, out2;
  EXPECT_EQ(Inflate(src, out1, nullptr), Crc(first));
  EXPECT_EQ(src.Position(), static_cast<int64_t>(firstSize));
  EXPECT_EQ(Inflate(src, out2, nullptr), Crc(second));
  EXPECT_EQ(src.Position(), static_cast<int64_t>(joined.size()));
  EXPECT_EQ(out2.Bytes(), second);
}


// The careful loop must agree with the fast one byte for byte and in the bytes consumed.
TEST(Inflate, CarefulLoopAgreesWithFastLoop) {
  const Bytes input = MixedData(150000, 6);
  for (int32_t options : {0, static_cast<int32_t>(CountOnly)}) {
    for (int level : {1, 6, 9}) {
      const Bytes packed = ZlibDeflate(input, level, Z_DEFAULT_STRATEGY);
      TTrickleStream src;
      Fill(src, packed);
      TMemoryStream dst;
      TAbDeflateHelper helper;
      helper.SetOptionFlags(helper.OptionFlags() | options);
      EXPECT_EQ(Inflate(src, dst, &helper), Crc(input));
      if (options == 0) {
        EXPECT_EQ(dst.Bytes(), input);
      }
      EXPECT_EQ(helper.ProducedSize(), static_cast<int32_t>(input.size()));
      EXPECT_EQ(helper.ConsumedSize(), static_cast<int32_t>(packed.size()));
    }
  }
}

// Matches of every short distance (byte runs, patterns of 2 to 7 bytes, words that read what the
// word before them wrote) at lengths around the copy's word sizes, inside a stream long enough
// for the fast loop, and the same stream through the careful loop.
TEST(Inflate, ShortDistanceMatchesOfEveryLength) {
  Bytes input;
  uint32_t x = 12345;
  auto noise = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      x = x * 1103515245u + 12345u;
      input.push_back(static_cast<uint8_t>(x >> 16));
    }
  };
  for (size_t distance = 1; distance <= 40; ++distance) {
    for (size_t length : {3, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40, 48, 100, 258}) {
      noise(distance);
      for (size_t i = 0; i < length; ++i) input.push_back(input[input.size() - distance]);
      noise(5);
    }
  }
  const Bytes packed = ZlibDeflate(input, 9, Z_DEFAULT_STRATEGY);
  TMemoryStream whole;
  TTrickleStream trickle;
  for (TMemoryStream* src : {&whole, static_cast<TMemoryStream*>(&trickle)}) {
    Fill(*src, packed);
    TMemoryStream dst;
    EXPECT_EQ(Inflate(*src, dst, nullptr), Crc(input));
    EXPECT_EQ(dst.Bytes(), input);
    EXPECT_EQ(src->Position(), static_cast<int64_t>(packed.size()));
  }
}

namespace {
// A target that records the size of every write.
class TWriteLogStream : public TMemoryStream {
public:
  int32_t Write(const void* buffer, int32_t count) override {
    writes.push_back(count);
    return TMemoryStream::Write(buffer, count);
  }
  std::vector<int32_t> writes;
};
}  // namespace

// Outputs larger than the window's memory (the fast loop runs past slide points and the window
// catches up, moving the kept bytes to the front with matches reaching back across the move):
// the same bytes, written in 32 KiB pieces and a last piece below the 64 KiB threshold, through
// the fast loop and through the careful loop alike.
TEST(Inflate, LargeOutputsAreWrittenInWholeSlides) {
  Bytes repeats;
  const Bytes unit = MixedData(40000, 21);
  while (repeats.size() < 1500000) repeats.insert(repeats.end(), unit.begin(), unit.end() - 7);
  const struct {
    const char* name;
    Bytes input;
    int level;
  } cases[] = {{"mixed, level 6", MixedData(1500000, 20), 6},
               {"mixed, level 1", MixedData(900000, 22), 1},
               {"repeats near the farthest distance", repeats, 9}};
  for (const auto& c : cases) {
    const Bytes packed = ZlibDeflate(c.input, c.level, Z_DEFAULT_STRATEGY);
    for (const bool careful : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (careful ? ", careful loop" : ", fast loop"));
      TMemoryStream plain;
      TTrickleStream trickle;
      TMemoryStream& src = careful ? trickle : plain;
      Fill(src, packed);
      TWriteLogStream dst;
      EXPECT_EQ(Inflate(src, dst, nullptr), Crc(c.input));
      EXPECT_EQ(dst.Bytes(), c.input);
      ASSERT_FALSE(dst.writes.empty());
      for (size_t i = 0; i + 1 < dst.writes.size(); ++i) ASSERT_EQ(dst.writes[i], 32768) << "write " << i;
      EXPECT_LT(dst.writes.back(), 65536);
    }
  }
}

TEST(Inflate, PartLimitStopsAfterTheSymbolThatReachesIt) {
  const Bytes input = MixedData(50000, 7);
  const Bytes packed = ZlibDeflate(input, 6, Z_DEFAULT_STRATEGY);
  TAbDeflateHelper helper;
  helper.SetPartLimit(512);
  const InflateResult r = InflateBytes(packed, 0, &helper);
  EXPECT_EQ(r.checksum, 0u);
  ASSERT_GE(r.output.size(), 512u);
  EXPECT_LE(r.output.size(), 512u + 257u);
  EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), input.begin()));
  EXPECT_EQ(r.produced, static_cast<int32_t>(r.output.size()));
}

TEST(Inflate, AbortThroughProgressEndsWithoutError) {
  const Bytes input = MixedData(400000, 8);
  const Bytes packed = ZlibDeflate(input, 1, Z_DEFAULT_STRATEGY);
  ASSERT_GT(packed.size(), 3u * 16384u);
  std::vector<int32_t> reports;
  TAbDeflateHelper helper;
  helper.SetProgressTotal(-1);
  helper.OnPercentDone = [&](int32_t percent) {
    reports.push_back(percent);
    if (reports.size() == 2) throw EAbAbortProgress();
  };
  const InflateResult r = InflateBytes(packed, 0, &helper);
  EXPECT_EQ(r.checksum, 0u);
  ASSERT_EQ(reports.size(), 2u);
  // Each refill reads 16 KiB (the second one 16 KiB less the 0-3 bytes moved to the front).
  EXPECT_EQ(reports[0], static_cast<int32_t>(std::nearbyint(16384.0 * 100 / static_cast<double>(packed.size()))));
  EXPECT_LT(r.output.size(), input.size());
  EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), input.begin()));
}

namespace {
// A source whose reads return the sizes of a repeating list (at most the count asked for).
class TRaggedStream : public TMemoryStream {
public:
  explicit TRaggedStream(std::vector<int32_t> sizes) : sizes_(std::move(sizes)) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t size = sizes_[next_++ % sizes_.size()];
    return TMemoryStream::Read(buffer, std::min(count, size));
  }

private:
  std::vector<int32_t> sizes_;
  size_t next_ = 0;
};

// Pseudo-random bytes: a stored block at any level.
Bytes Noise(size_t size) {
  Bytes noise(size);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  return noise;
}
}  // namespace

// Stored blocks longer than the input buffer: refills that fall wholly inside a block are read
// into the window in place. The reads, progress reports, output and the source's final position
// are those of refills into the buffer: a 64 KiB block (zlib level 0) whose first refill holds
// the 5-byte header and 16,379 bytes of data; an abort in the third refill's report leaves the
// second refill's bytes written and the third one's unread; a source that ends 2 bytes into a
// refill pads its last word, which is passed on before the error.
TEST(Inflate, StoredBlocksReadInPlace) {
  const Bytes input = Noise(200000);
  const Bytes packed = ZlibDeflate(input, 0, Z_DEFAULT_STRATEGY);
  ASSERT_EQ(packed[0] & 7, 0);
  ASSERT_EQ(packed[1] | packed[2] << 8, 65535);
  for (const auto& sizes : {std::vector<int32_t>{16384}, std::vector<int32_t>{16384, 2, 1, 16384, 3, 9000, 7}}) {
    for (int32_t options : {0, static_cast<int32_t>(CountOnly)}) {
      TRaggedStream src(sizes);
      Fill(src, packed);
      TMemoryStream dst;
      TAbDeflateHelper helper;
      helper.SetOptionFlags(helper.OptionFlags() | options);
      EXPECT_EQ(Inflate(src, dst, &helper), Crc(input));
      EXPECT_EQ(dst.Bytes(), options == 0 ? input : Bytes{});
      EXPECT_EQ(helper.ProducedSize(), static_cast<int32_t>(input.size()));
      EXPECT_EQ(src.Position(), static_cast<int64_t>(packed.size()));
    }
  }
  const InflateResult inPlace = InflateInPlace(packed, 0, input.size());
  EXPECT_EQ(inPlace.output, input);
  EXPECT_EQ(inPlace.checksum, Crc(input));

  std::vector<int32_t> reports;
  TAbDeflateHelper helper;
  helper.SetProgressTotal(-1);
  helper.OnPercentDone = [&](int32_t percent) {
    reports.push_back(percent);
    if (reports.size() == 3) throw EAbAbortProgress();
  };
  const InflateResult aborted = InflateBytes(packed, 0, &helper);
  const auto percent = [&](double bytes) {
    return static_cast<int32_t>(std::nearbyint(bytes * 100 / static_cast<double>(packed.size())));
  };
  EXPECT_EQ(reports, (std::vector<int32_t>{percent(16384), percent(32768), percent(49152)}));
  EXPECT_EQ(aborted.checksum, 0u);
  EXPECT_EQ(aborted.consumed, 32768);
  EXPECT_EQ(aborted.output, Bytes(input.begin(), input.begin() + 32763));

  const Bytes cut(packed.begin(), packed.begin() + 32768 + 2);
  TMemoryStream src;
  Fill(src, cut);
  TMemoryStream dst;
  EXPECT_THROW(Inflate(src, dst, nullptr), EAbInflateError);
  Bytes expected(input.begin(), input.begin() + 32763 + 2);
  expected.push_back(0);
  expected.push_back(0);
  EXPECT_EQ(dst.Bytes(), expected);
}

TEST(Inflate, LogFileHoldsItsLines) {
  const std::string path = std::string(ABZ_BINARY_DIR) + "/inflate-log-test.txt";
  TAbDeflateHelper helper;
  helper.SetLogFileName(path);
  InflateBytes({0x01, 0x00, 0x00, 0xFF, 0xFF}, 0, &helper);
  const Bytes clean = ReadBytes(path);
  EXPECT_EQ(std::string(clean.begin(), clean.end()),
            "INFLATING STREAM...\r\nNeed to recompile the app with UseLogging turned on\r\n");
  EXPECT_THROW(InflateBytes({0x07}, 0, &helper), EAbInflateError);
  const Bytes failed = ReadBytes(path);
  EXPECT_EQ(std::string(failed.begin(), failed.end()),
            "INFLATING STREAM...\r\nNeed to recompile the app with UseLogging turned on\r\n"
            "Internal exception raised: starting new block, but invalid block type [Inflate]\r\n");
  std::remove(path.c_str());
}

// Every Deflate and Deflate64 member of the public corpus (outside corrupt/) inflates to its
// recorded size and CRC-32; Deflate members also equal zlib's output.
TEST(Inflate, PublicCorpusMembers) {
  int inflated = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DataPath("corpus"))) {
    const std::string path = entry.path().string();
    if (entry.path().extension() != ".zip" || path.find("/corrupt/") != std::string::npos ||
        path.find("/split/split_zip") != std::string::npos || path.find("issue_25") != std::string::npos ||
        path.find("index_out_of_bounds") != std::string::npos)
      continue;
    const Bytes zip = ReadBytes(path);
    std::vector<TZipEntry> members;
    try {
      members = ZipEntries(zip);
    } catch (const std::exception& e) {
      std::printf("skipped %s: %s\n", path.c_str(), e.what());
    }
    for (const TZipEntry& m : members) {
      if ((m.Method != 8 && m.Method != 9) || (m.Flags & 1)) continue;
      SCOPED_TRACE(path + ": " + m.Name);
      const Bytes packed = EntryData(zip, m);
      const InflateResult r = InflateBytes(packed, m.Method == 9 ? Deflate64Mode : 0);
      EXPECT_EQ(r.checksum, m.Crc);
      EXPECT_EQ(r.output.size(), m.UnpackedSize);
      EXPECT_EQ(r.consumed, static_cast<int32_t>(m.PackedSize));
      if (m.Method == 8) {
        Bytes reference;
        ASSERT_TRUE(ZlibInflate(packed, reference));
        EXPECT_EQ(r.output, reference);
      }
      ++inflated;
    }
  }
  EXPECT_GE(inflated, 10);
  const Bytes zip = ReadBytes(DataPath("corpus/deflate64/COMPRESS-380.zip"));
  const InflateResult r = InflateBytes(EntryData(zip, ZipEntries(zip).at(0)), Deflate64Mode);
  EXPECT_EQ(r.output, ReadBytes(DataPath("corpus/deflate64/COMPRESS-380-input")));
}

// The negative Deflate64 fixtures end in EAbInflateError or a wrong CRC, never worse.
TEST(Inflate, NegativeDeflate64FixturesFailCleanly) {
  const Bytes zip = ReadBytes(DataPath("corpus/deflate64/raw_deflate64_index_out_of_bounds.zip"));
  for (const TZipEntry& m : ZipEntries(zip)) {
    try {
      const InflateResult r = InflateBytes(EntryData(zip, m), Deflate64Mode);
      EXPECT_NE(r.checksum, m.Crc);
    } catch (const EAbInflateError&) {
    }
  }
}

// A Deflate64 archive made by 7-Zip from data with long repeats far back (lengths above 258,
// distances above 32 KiB) and the same data as Deflate.
TEST(Inflate, SevenZipDeflate64AndDeflate) {
  const std::string dir = std::string(ABZ_BINARY_DIR) + "/inflate-7z-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Bytes data = MixedData(300000, 11);
  const Bytes block = MixedData(50000, 12);
  for (int i = 0; i < 6; ++i) data.insert(data.end(), block.begin(), block.end());
  data.insert(data.end(), 100000, 'z');
  {
    std::ofstream f(dir + "/data.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  for (const char* method : {"Deflate64", "Deflate"}) {
    const std::string zipPath = dir + "/" + method + ".zip";
    const std::string command = "cd '" + dir + "' && 7z a -tzip -mm=" + method + " -mx=9 '" + zipPath +
                                "' data.bin >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes zip = ReadBytes(zipPath);
    const TZipEntry m = ZipEntries(zip).at(0);
    ASSERT_EQ(m.Method, std::string(method) == "Deflate64" ? 9 : 8);
    const Bytes packed = EntryData(zip, m);
    const InflateResult r = InflateBytes(packed, m.Method == 9 ? Deflate64Mode : 0);
    EXPECT_EQ(r.output, data) << method;
    EXPECT_EQ(r.checksum, m.Crc);
    const InflateResult inPlace = InflateInPlace(packed, m.Method == 9 ? Deflate64Mode : 0, data.size());
    EXPECT_EQ(inPlace.output, data) << method << " in place";
    EXPECT_EQ(inPlace.checksum, m.Crc);
    TTrickleStream trickle;
    Fill(trickle, packed);
    TMemoryStream dst;
    TAbDeflateHelper helper;
    if (m.Method == 9) helper.SetOptionFlags(helper.OptionFlags() | Deflate64Mode);
    EXPECT_EQ(Inflate(trickle, dst, &helper), m.Crc) << method << " through the careful loop";
    EXPECT_EQ(helper.ConsumedSize(), static_cast<int32_t>(packed.size()));
  }
  std::filesystem::remove_all(dir);
}

namespace {

// A stand-in for the ZIP layer's cipher, enough to watch what Inflate does with a decryptor: a
// two-byte header (the sum of the password's bytes, the check value's high byte) followed by the
// data XORed with 0xA5. The real cipher has its own tests beside the ZIP code.
class TFakeDecryptStream : public TStream {
public:
  static constexpr int32_t kHeaderSize = 2;
  explicit TFakeDecryptStream(TStream& source) : source_(source) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t n = source_.Read(buffer, count);
    for (int32_t i = 0; i < n; ++i) static_cast<uint8_t*>(buffer)[i] ^= 0xA5;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return source_.Seek(offset, origin); }

private:
  TStream& source_;
};

Bytes FakeHeader(const std::string& password, uint32_t checkValue) {
  uint8_t sum = 0;
  for (const char c : password) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return {sum, static_cast<uint8_t>(checkValue >> 24)};
}

Bytes FakeEncrypt(const Bytes& packed, const std::string& password, uint32_t checkValue) {
  Bytes out = FakeHeader(password, checkValue);
  for (const uint8_t b : packed) out.push_back(b ^ 0xA5);
  return out;
}

std::unique_ptr<TStream> OpenFakeDecryptedSource(TStream& source, const std::string& password, uint32_t checkValue) {
  Bytes header(TFakeDecryptStream::kHeaderSize);
  source.ReadBuffer(header.data(), TFakeDecryptStream::kHeaderSize);
  if (header != FakeHeader(password, checkValue)) {
    source.Seek(-TFakeDecryptStream::kHeaderSize, soCurrent);
    return nullptr;
  }
  return std::make_unique<TFakeDecryptStream>(source);
}

}  // namespace

// Without a decryptor an encrypted stream is refused; a password the decryptor does not accept
// raises EAbInflatePasswordError; both leave the source at the member data. The right one
// decrypts and inflates, counting the decryptor's header as consumed.
TEST(Inflate, PasswordProtectedMember) {
  const Bytes data = MixedData(50000, 17);
  const uint32_t check = 0x9C000000;
  const Bytes encrypted = FakeEncrypt(ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY), "12345678", check);
  TMemoryStream src;
  Fill(src, encrypted);
  TMemoryStream dst;
  TAbDeflateHelper helper;
  helper.SetEncryptionCheck(check);
  helper.SetDecryptPassword("12345678");
  EXPECT_THROW(Inflate(src, dst, &helper), EAbInflateError) << "a password without a decryptor";
  EXPECT_EQ(src.Position(), 0);
  helper.Decryptor = OpenFakeDecryptedSource;
  helper.SetDecryptPassword("wrong password");
  EXPECT_THROW(Inflate(src, dst, &helper), EAbInflatePasswordError);
  EXPECT_EQ(src.Position(), 0);
  helper.SetDecryptPassword("12345678");
  helper.SetEncryptionCheck(0x12000000);
  EXPECT_THROW(Inflate(src, dst, &helper), EAbInflatePasswordError) << "the check value reaches the decryptor";
  EXPECT_EQ(src.Position(), 0);
  helper.SetEncryptionCheck(check);
  EXPECT_EQ(Inflate(src, dst, &helper), Crc(data));
  EXPECT_EQ(dst.Bytes(), data);
  EXPECT_EQ(helper.ConsumedSize(), static_cast<int32_t>(encrypted.size()));
}
