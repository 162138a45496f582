// AbDfParallelTest.cpp - the parallel decoder of one stream: block finder and marker decoder from
// found starts, resolution, and whole streams cut into small chunks against Inflate (the same
// bytes and CRC-32, or the same error).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "InflateTestSupport.h"
#include "inflate/AbDfParallel.h"

using namespace inflatetest;

namespace {

// What decoding a stream ended with: its bytes and CRC-32, or the message of its error.
struct Outcome {
  Bytes output;
  uint32_t crc = 0;
  std::string error;
};

Outcome Sequential(const Bytes& stream, bool deflate64) {
  Outcome o;
  try {
    const InflateResult r = InflateBytes(stream, deflate64 ? Deflate64Mode : 0);
    o.output = r.output;
    o.crc = r.checksum;
  } catch (const EAbInflateError& e) {
    o.error = e.Message();
  }
  return o;
}

Outcome Parallel(const Bytes& stream, bool deflate64, int64_t chunkBytes, unsigned threads,
                 TAbParallelInflateResult* result = nullptr) {
  TAbParallelInflatePlan plan;
  plan.Deflate64 = deflate64;
  plan.Threads = threads;
  plan.ChunkBytes = chunkBytes;
  Outcome o;
  TMemoryStream dest;
  try {
    const TAbParallelInflateResult r = AbInflateParallel(stream.data(), stream.size(), dest, plan);
    o.crc = r.Crc32;
    o.output = dest.Bytes();
    EXPECT_EQ(r.Produced, static_cast<int64_t>(o.output.size()));
    if (result) *result = r;
  } catch (const EAbInflateError& e) {
    o.error = e.Message();
  }
  return o;
}

void ExpectSame(const Outcome& want, const Outcome& got, const std::string& what) {
  EXPECT_EQ(want.error, got.error) << what;
  if (want.error.empty() && got.error.empty()) {
    EXPECT_EQ(want.crc, got.crc) << what;
    EXPECT_TRUE(want.output == got.output) << what << ": " << want.output.size() << " against " << got.output.size()
                                           << " bytes";
  }
}

// A Deflate64 member made by 7-Zip from data.
Bytes SevenZipDeflate64(const Bytes& data) {
  abtest::TScratch scratch;
  abtest::WriteFile(scratch / "data", std::string(data.begin(), data.end()));
  const std::string command =
      "cd '" + scratch.Path() + "' && 7z a -tzip -mm=Deflate64 -mx9 -bd out.zip data >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("7z could not make a Deflate64 member");
  const Bytes zip = ReadBytes(scratch / "out.zip");
  return EntryData(zip, ZipEntries(zip).at(0));
}

// The first bytes of a zlib stream of data: a dynamic block header and its first symbols.
Bytes DynamicHeaderBytes(uint32_t seed) {
  const Bytes s = ZlibDeflate(MixedData(100000, seed), 6, Z_DEFAULT_STRATEGY);
  return Bytes(s.begin(), s.begin() + 200);
}

// Raw Deflate with zlib, flushing with the given mode every `every` input bytes.
Bytes ZlibDeflateFlushing(const Bytes& input, int level, int flush, size_t every) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  Bytes out(deflateBound(&z, input.size()) + input.size() / every * 16 + 64);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  for (size_t at = 0; at < input.size(); at += every) {
    const size_t n = std::min(every, input.size() - at);
    z.next_in = const_cast<Bytef*>(input.data() + at);
    z.avail_in = static_cast<uInt>(n);
    const bool last = at + n >= input.size();
    if (deflate(&z, last ? Z_FINISH : flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A stored block of data (not final), written at a byte boundary of w.
void PutStored(BitWriter& w, const Bytes& data, bool final = false) {
  w.Put(final ? 1 : 0, 1);
  w.Put(0, 2);
  w.AlignToByte();
  w.Put(static_cast<uint32_t>(data.size()), 16);
  w.Put(static_cast<uint32_t>(~data.size() & 0xFFFF), 16);
  for (uint8_t b : data) w.Put(b, 8);
}

}  // namespace

// From a start the finder gives in the middle of a stream, the marker decoder runs to the
// stream's end; its cells, with the markers taken from the real output before that start, are
// the real output's tail. A start in the middle of a block would not decode to the end.
TEST(AbDfParallel, MarkerDecodingFromFoundStartsGivesTheStreamsTail) {
  struct Case {
    const char* name;
    bool deflate64;
  };
  const Bytes data = MixedData(600000, 7);
  for (const Case& c : {Case{"zlib -6", false}, Case{"7-Zip Deflate64 -mx9", true}}) {
    const Bytes stream = c.deflate64 ? SevenZipDeflate64(data) : ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    ASSERT_EQ(Sequential(stream, c.deflate64).output, data) << c.name;
    const size_t window = c.deflate64 ? AbDfWindow64 : AbDfWindow;
    int markersSeen = 0;
    for (int64_t from : {int64_t{1}, static_cast<int64_t>(stream.size()) * 3, static_cast<int64_t>(stream.size()) * 5}) {
      const TAbDfBlockStart start = AbDfFindBlockStart(stream.data(), stream.size(), from, INT64_MAX, c.deflate64);
      ASSERT_TRUE(start.Found()) << c.name << " from bit " << from;
      EXPECT_GE(start.Bit, from);
      const TAbDfMarkerRun run = AbDfDecodeMarkers(stream.data(), stream.size(), start, c.deflate64, INT64_MAX,
                                                   size_t{1} << 30, false);
      ASSERT_TRUE(run.Ok) << c.name << " from bit " << start.Bit;
      EXPECT_TRUE(run.Final);
      ASSERT_LE(run.Cells.size(), data.size());
      for (TAbDfCell cell : run.Cells) markersSeen += cell >= AbDfFirstMarker;
      const size_t before = data.size() - run.Cells.size();
      const size_t historySize = std::min(before, window);
      Bytes resolved;
      ASSERT_TRUE(AbDfResolveMarkers(run.Cells, data.data() + before - historySize, historySize, c.deflate64, resolved));
      EXPECT_TRUE(std::equal(resolved.begin(), resolved.end(), data.begin() + static_cast<ptrdiff_t>(before)))
          << c.name << " from bit " << start.Bit;
      // A history shorter than the markers reach is a back-reference before the stream's start.
      bool reachesBack = false;
      for (TAbDfCell cell : run.Cells) reachesBack |= cell == AbDfFirstMarker;  // the window's oldest byte
      if (reachesBack) {
        EXPECT_FALSE(AbDfResolveMarkers(run.Cells, data.data() + before - historySize + 1, historySize - 1,
                                        c.deflate64, resolved));
      }
    }
    EXPECT_GT(markersSeen, 0) << c.name << ": the tails never reached into the unknown window";
  }
}

// A stored block's LEN/NLEN is found after its header's zero bits; the decoder started there
// takes the stored bytes and the blocks after them.
TEST(AbDfParallel, FindsStoredBlocksAndDecodesFromThem) {
  BitWriter w;
  const DynamicCodes codes = PutDynamicHeader(w, false, SmallLiteralLengths(), std::vector<int>(30, 5));
  for (int i = 0; i < 200; ++i) codes.PutLiteral(w, 'a' + i % 4);
  codes.PutLiteral(w, 256);
  PutStored(w, Bytes{'A', 'B'});  // leaves the writer at a whole byte
  const Bytes stored = MixedData(3000, 3);
  const size_t headerBit = w.Data().size() * 8;
  PutStored(w, stored);
  PutStored(w, Bytes{'x', 'y', 'z'}, true);
  const Bytes stream = w.Finish();
  // From two bits before the header: its padding may begin up to ten bits before LEN, and the
  // finder takes a stored block only when all of that lies past where it starts looking.
  const TAbDfBlockStart start = AbDfFindBlockStart(stream.data(), stream.size(), static_cast<int64_t>(headerBit) - 2,
                                                   INT64_MAX, false);
  ASSERT_TRUE(start.Found());
  EXPECT_TRUE(start.Stored);
  EXPECT_EQ(start.Bit, static_cast<int64_t>(headerBit + 8));
  const TAbDfMarkerRun run = AbDfDecodeMarkers(stream.data(), stream.size(), start, false, INT64_MAX, 1 << 20, false);
  ASSERT_TRUE(run.Ok);
  EXPECT_TRUE(run.Final);
  Bytes expected = stored;
  expected.insert(expected.end(), {'x', 'y', 'z'});
  Bytes resolved;
  ASSERT_TRUE(AbDfResolveMarkers(run.Cells, nullptr, 0, false, resolved));
  EXPECT_EQ(resolved, expected);
}

// Whole streams cut into small chunks give Inflate's bytes and CRC-32 with any number of
// workers, and the workers' chunks are joined (not every chunk decoded again in order).
TEST(AbDfParallel, ChunkedStreamsGiveInflatesBytes) {
  const Bytes mixed = MixedData(600000, 11);
  Bytes random(150000);
  uint32_t x = 99;
  for (uint8_t& b : random) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  Bytes mixedAndRandom = mixed;
  mixedAndRandom.insert(mixedAndRandom.end(), random.begin(), random.end());
  mixedAndRandom.insert(mixedAndRandom.end(), mixed.begin(), mixed.begin() + 200000);
  struct Case {
    const char* name;
    Bytes stream;
    bool deflate64;
    bool joins;  // chunks are expected to be joined (blocks shorter than the chunks, not fixed codes)
  };
  const Case cases[] = {
      {"zlib -1", ZlibDeflate(mixed, 1, Z_DEFAULT_STRATEGY), false, true},
      {"zlib -6", ZlibDeflate(mixed, 6, Z_DEFAULT_STRATEGY), false, true},
      {"zlib -9 small blocks", ZlibDeflate(mixed, 9, Z_DEFAULT_STRATEGY, 1), false, true},
      {"zlib -6 with incompressible stretch (stored blocks)", ZlibDeflate(mixedAndRandom, 6, Z_DEFAULT_STRATEGY), false,
       true},
      {"zlib -0 (stored blocks of 64 KiB)", ZlibDeflate(mixed, 0, Z_DEFAULT_STRATEGY), false, false},
      {"zlib sync flushes every 5000 bytes", ZlibDeflateFlushing(mixed, 6, Z_SYNC_FLUSH, 5000), false, true},
      {"zlib full flushes every 70000 bytes", ZlibDeflateFlushing(mixed, 6, Z_FULL_FLUSH, 70000), false, true},
      {"zlib fixed codes only", ZlibDeflate(mixed, 6, Z_FIXED), false, false},
      {"zlib Huffman only", ZlibDeflate(mixed, 6, Z_HUFFMAN_ONLY), false, true},
      {"7-Zip Deflate64", SevenZipDeflate64(mixedAndRandom), true, true},
  };
  for (const Case& c : cases) {
    const Outcome want = Sequential(c.stream, c.deflate64);
    ASSERT_TRUE(want.error.empty()) << c.name;
    for (int64_t chunk : {int64_t{3000}, int64_t{40000}}) {
      for (unsigned threads : {1u, 4u}) {
        TAbParallelInflateResult r;
        const std::string what = std::string(c.name) + ", chunks of " + std::to_string(chunk) + ", " +
                                 std::to_string(threads) + " workers";
        ExpectSame(want, Parallel(c.stream, c.deflate64, chunk, threads, &r), what);
        EXPECT_FALSE(r.Authority) << what;
        // Chunks of 3000 bytes are smaller than most blocks: few of them hold a start.
        if (c.joins) {
          if (chunk == 3000) EXPECT_GE(r.Joined, 2) << what;
          else EXPECT_GE(r.Joined * 4, r.Chunks * 3) << what;
        }
      }
    }
  }
}

// Streams made to trip the joining: a Deflate stream stored as data (its block headers are
// plausible starts that the decoding never stops at), back-references before the stream's
// start from a later chunk, and corrupt or cut streams, whose error must be Inflate's.
TEST(AbDfParallel, HandMadeStreamsGiveInflatesBytesOrError) {
  struct Case {
    std::string name;
    Bytes stream;
  };
  std::vector<Case> cases;
  {
    // Stored blocks whose bytes are dynamic block headers of other streams, between real blocks.
    BitWriter w;
    const DynamicCodes codes = PutDynamicHeader(w, false, SmallLiteralLengths(), std::vector<int>(30, 5));
    for (int i = 0; i < 3000; ++i) codes.PutLiteral(w, 'a' + i % 3);
    codes.PutLiteral(w, 256);
    for (uint32_t seed = 1; seed <= 40; ++seed) PutStored(w, DynamicHeaderBytes(seed));
    for (int i = 0; i < 3000; ++i) codes.PutLiteral(w, 'b');
    PutStored(w, ZlibDeflate(MixedData(20000, 5), 6, Z_DEFAULT_STRATEGY), true);
    cases.push_back({"false headers in stored data", w.Finish()});
  }
  {
    // A later dynamic block reaches 5000 bytes back when only 1000 came before.
    BitWriter w;
    PutStored(w, Bytes(1000, 'q'));
    const DynamicCodes codes = PutDynamicHeader(w, true, SmallLiteralLengths(), std::vector<int>(30, 5));
    for (int i = 0; i < 500; ++i) codes.PutLiteral(w, 'a' + i % 4);
    codes.PutLiteral(w, 257);  // length 3
    codes.PutDistance(w, 24);  // 4097 + 11 extra bits
    w.Put(903, 11);            // distance 5000
    codes.PutLiteral(w, 256);
    cases.push_back({"back-reference before the stream's start", w.Finish()});
  }
  const Bytes good = ZlibDeflate(MixedData(400000, 21), 6, Z_DEFAULT_STRATEGY);
  for (size_t at : {size_t{10}, good.size() / 3, good.size() / 2, good.size() - 300}) {
    for (uint8_t flip : {uint8_t{0x10}, uint8_t{0xFF}}) {
      Bytes bad = good;
      bad[at] ^= flip;
      cases.push_back({"byte " + std::to_string(at) + " xor " + std::to_string(flip), bad});
    }
  }
  for (size_t keep : {good.size() / 2, good.size() - 2, good.size() - 1}) {
    cases.push_back({"cut to " + std::to_string(keep) + " bytes", Bytes(good.begin(), good.begin() + keep)});
  }
  cases.push_back({"empty", Bytes{}});
  bool someError = false;
  for (const Case& c : cases) {
    const Outcome want = Sequential(c.stream, false);
    someError |= !want.error.empty();
    for (int64_t chunk : {int64_t{500}, int64_t{7000}}) {
      ExpectSame(want, Parallel(c.stream, false, chunk, 3), c.name + ", chunks of " + std::to_string(chunk));
    }
  }
  EXPECT_TRUE(someError);
}
