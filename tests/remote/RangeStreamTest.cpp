// RangeStreamTest.cpp - the stream over a range reader: the tail fetched once and shared, each
// advised range fetched in one piece (a large one in pieces), reads without advice starting small
// and growing while they go on, gaps up to held bytes filled, clones for later streams (the one
// reader in turns without them), a source ending early or changing under a clone refused; the
// members a run names fetched ahead in its order, neighbours together, within the budget.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "remote/RangeStream.h"

namespace {

struct TRead {
  int64_t Offset;
  int64_t Length;
  bool operator==(const TRead&) const = default;
};

// The bytes of an archive in memory, and every read the readers over it made.
struct TFakeSource {
  std::vector<uint8_t> Bytes;
  std::vector<TRead> Reads;
  int Clones = 0;
  bool Clonable = true;
  int64_t ToldSize = -1;        // a size other than the bytes' (a source that ends early)
  std::string CloneValidator;   // what clones tell (empty: as the first)
  std::mutex Mutex;
};

class TFakeReader : public TRangeReader {
public:
  TFakeReader(TFakeSource& source, std::string validator) : source_(source), validator_(std::move(validator)) {}
  int64_t Size() override {
    return source_.ToldSize >= 0 ? source_.ToldSize : static_cast<int64_t>(source_.Bytes.size());
  }
  size_t ReadAt(int64_t offset, void* buffer, size_t length) override {
    std::lock_guard<std::mutex> lock(source_.Mutex);
    source_.Reads.push_back({offset, static_cast<int64_t>(length)});
    const auto size = static_cast<int64_t>(source_.Bytes.size());
    const size_t n = offset >= size ? 0 : static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), size - offset));
    if (n > 0) std::memcpy(buffer, source_.Bytes.data() + offset, n);
    return n;
  }
  std::string Validator() override { return validator_; }
  std::unique_ptr<TRangeReader> Clone() override {
    if (!source_.Clonable) return nullptr;
    std::lock_guard<std::mutex> lock(source_.Mutex);
    ++source_.Clones;
    return std::make_unique<TFakeReader>(source_, source_.CloneValidator.empty() ? validator_ : source_.CloneValidator);
  }

private:
  TFakeSource& source_;
  std::string validator_;
};

std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

std::shared_ptr<TRangeArchive> OpenFake(TFakeSource& source) {
  return TRangeArchive::Open(std::make_unique<TFakeReader>(source, "\"v1\""));
}

std::vector<uint8_t> ReadAt(TStream& stream, int64_t offset, int32_t count) {
  std::vector<uint8_t> out(static_cast<size_t>(count));
  stream.Seek(offset, soBeginning);
  out.resize(static_cast<size_t>(stream.Read(out.data(), count)));
  return out;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, int64_t offset, int64_t count) {
  return {bytes.begin() + offset, bytes.begin() + offset + count};
}

TEST(RangeStream, FetchesTheTailOnceAndServesItToEveryStream) {
  TFakeSource source;
  source.Bytes = Counting(100000);
  auto archive = OpenFake(source);
  ASSERT_EQ(source.Reads, (std::vector<TRead>{{100000 - TRangeArchive::kTailBytes, TRangeArchive::kTailBytes}}));
  auto first = archive->OpenStream();
  auto second = archive->OpenStream();
  EXPECT_EQ(first->Size(), 100000);
  EXPECT_EQ(ReadAt(*first, 99978, 22), Slice(source.Bytes, 99978, 22));
  EXPECT_EQ(ReadAt(*second, 90000, 10000), Slice(source.Bytes, 90000, 10000));
  EXPECT_EQ(source.Reads.size(), 1u);
  EXPECT_EQ(archive->Stats().Bytes, static_cast<uint64_t>(TRangeArchive::kTailBytes));
  EXPECT_EQ(archive->Stats().Reads, 1u);
}

TEST(RangeStream, FetchesAnAdvisedRangeInOnePieceAndNothingBeyond) {
  TFakeSource source;
  source.Bytes = Counting(1 << 20);
  auto archive = OpenFake(source);
  auto stream = archive->OpenStream();
  stream->Expect(300000, 500000);
  // Header parsing: small reads and a seek back, all from the one piece.
  EXPECT_EQ(ReadAt(*stream, 300000, 30), Slice(source.Bytes, 300000, 30));
  EXPECT_EQ(ReadAt(*stream, 300030, 50000), Slice(source.Bytes, 300030, 50000));
  EXPECT_EQ(ReadAt(*stream, 300000, 4), Slice(source.Bytes, 300000, 4));
  EXPECT_EQ(ReadAt(*stream, 350030, 149970), Slice(source.Bytes, 350030, 149970));
  ASSERT_EQ(source.Reads.size(), 2u);
  EXPECT_EQ(source.Reads[1], (TRead{300000, 200000}));
}

TEST(RangeStream, FetchesALargeRangeInPieces) {
  TFakeSource source;
  source.Bytes = Counting(11 << 20);
  auto archive = OpenFake(source);
  auto stream = archive->OpenStream();
  const int64_t start = 1000, end = (10 << 20) + 1000;
  stream->Expect(start, end);
  std::vector<uint8_t> all;
  stream->Seek(start, soBeginning);
  std::vector<uint8_t> block(64 * 1024);
  while (static_cast<int64_t>(all.size()) < end - start) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(65536, end - start - static_cast<int64_t>(all.size())));
    const int32_t n = stream->Read(block.data(), want);
    ASSERT_EQ(n, want);
    all.insert(all.end(), block.begin(), block.begin() + n);
  }
  EXPECT_EQ(all, Slice(source.Bytes, start, end - start));
  ASSERT_EQ(source.Reads.size(), 4u);  // the tail, then 4 + 4 + 2 MiB
  EXPECT_EQ(source.Reads[1], (TRead{start, TRangeStream::kLargestPiece}));
  EXPECT_EQ(source.Reads[3], (TRead{start + 2 * TRangeStream::kLargestPiece, (2 << 20)}));
}

TEST(RangeStream, ReadsWithoutAdviceStartSmallAndGrowFrontToBack) {
  TFakeSource source;
  source.Bytes = Counting(4 << 20);
  auto archive = OpenFake(source);
  auto stream = archive->OpenStream();
  EXPECT_EQ(ReadAt(*stream, 0, 4), Slice(source.Bytes, 0, 4));
  EXPECT_EQ(ReadAt(*stream, 4, 100000), Slice(source.Bytes, 4, 100000));
  ASSERT_EQ(source.Reads.size(), 5u);
  EXPECT_EQ(source.Reads[1], (TRead{0, TRangeStream::kFirstUnadvised}));
  EXPECT_EQ(source.Reads[2], (TRead{4096, 16384}));
  EXPECT_EQ(source.Reads[3], (TRead{20480, 65536}));
  EXPECT_EQ(source.Reads[4], (TRead{86016, 262144}));
  // A read elsewhere starts small again.
  ReadAt(*stream, 2 << 20, 10);
  EXPECT_EQ(source.Reads.back(), (TRead{2 << 20, TRangeStream::kFirstUnadvised}));
}

TEST(RangeStream, FillsASmallGapUpToBytesHeld) {
  TFakeSource source;
  source.Bytes = Counting(200000);
  auto archive = OpenFake(source);
  auto stream = archive->OpenStream();
  const int64_t tailStart = 200000 - TRangeArchive::kTailBytes;
  // A central directory starting 30000 bytes before the tail: one read up to the tail.
  EXPECT_EQ(ReadAt(*stream, tailStart - 30000, 40000), Slice(source.Bytes, tailStart - 30000, 40000));
  ASSERT_EQ(source.Reads.size(), 2u);
  EXPECT_EQ(source.Reads[1], (TRead{tailStart - 30000, 30000}));
}

TEST(RangeStream, LaterStreamsReadThroughClonesOrInTurnsWithoutThem) {
  for (const bool clonable : {true, false}) {
    TFakeSource source;
    source.Clonable = clonable;
    source.Bytes = Counting(300000);
    auto archive = OpenFake(source);
    std::vector<std::unique_ptr<TStream>> streams;
    for (int i = 0; i < 4; ++i) streams.push_back(archive->OpenStream());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadAt(*streams[static_cast<size_t>(i)], i * 1000, 100), Slice(source.Bytes, i * 1000, 100));
    // The first stream reads through the reader given; a clone was made to learn whether there are
    // any, and one more for each later stream.
    EXPECT_EQ(source.Clones, clonable ? 4 : 0) << clonable;
  }
}

TEST(RangeStream, RefusesACloneOfAnotherVersionAndASourceThatEndsEarly) {
  TFakeSource changed;
  changed.Bytes = Counting(50000);
  changed.CloneValidator = "\"v2\"";
  auto archive = OpenFake(changed);
  archive->OpenStream();
  try {
    archive->OpenStream();
    FAIL() << "a clone of another version was taken";
  } catch (const ESourceError& e) {
    EXPECT_NE(std::string(e.what()).find("changed"), std::string::npos) << e.what();
  }

  TFakeSource shorter;
  shorter.Bytes = Counting(100000);
  shorter.ToldSize = 200000;
  EXPECT_THROW(OpenFake(shorter), ESourceError);
}

TEST(RangeStream, SeeksLikeAFileAndReadsNothingPastTheEnd) {
  TFakeSource source;
  source.Bytes = Counting(5000);
  auto archive = OpenFake(source);
  auto stream = archive->OpenStream();
  EXPECT_EQ(stream->Seek(-10, soEnd), 4990);
  std::vector<uint8_t> buffer(100);
  EXPECT_EQ(stream->Read(buffer.data(), 100), 10);
  EXPECT_EQ(stream->Read(buffer.data(), 100), 0);
  EXPECT_EQ(stream->Seek(-1, soBeginning), -1);
  EXPECT_EQ(stream->Position(), 5000);
  EXPECT_EQ(source.Reads.size(), 1u);  // an archive smaller than the tail is read whole, once
}

// What a run's stream reads of one member: advised of its extent, then front to back.
std::vector<uint8_t> ReadExtent(TStream& stream, TStreamExtent extent) {
  stream.Expect(extent.Start, extent.End);
  std::vector<uint8_t> all;
  std::vector<uint8_t> block(64 * 1024);
  stream.Seek(extent.Start, soBeginning);
  while (static_cast<int64_t>(all.size()) < extent.End - extent.Start) {
    const auto want = static_cast<int32_t>(std::min<int64_t>(65536, extent.End - extent.Start - static_cast<int64_t>(all.size())));
    const int32_t n = stream.Read(block.data(), want);
    if (n <= 0) break;
    all.insert(all.end(), block.begin(), block.begin() + n);
  }
  return all;
}

TEST(RangeStream, FetchesTheMembersOfARunAheadInItsOrderWithNeighboursTogether) {
  TFakeSource source;
  source.Bytes = Counting(20 << 20);
  auto archive = OpenFake(source);
  auto stream = archive->OpenStream();
  const std::vector<TStreamExtent> plan = {
      {100000, 105000}, {105000, 112000},          // neighbours: one request
      {3000000, 3000000 + (9 << 20)},              // large: 4 + 4 + 1 MiB
      {200000, 201000},                            // behind the others, on its own
  };
  stream->ExpectInTurn(plan);
  for (const TStreamExtent& e : plan) EXPECT_EQ(ReadExtent(*stream, e), Slice(source.Bytes, e.Start, e.End - e.Start));
  stream->ExpectInTurn({});
  const std::vector<TRead> expected = {{(20 << 20) - TRangeArchive::kTailBytes, TRangeArchive::kTailBytes},
                                       {100000, 12000},
                                       {3000000, 4 << 20},
                                       {3000000 + (4 << 20), 4 << 20},
                                       {3000000 + (8 << 20), 1 << 20},
                                       {200000, 1000}};
  EXPECT_EQ(source.Reads, expected);
  // A second run of the same archive is fetched ahead again.
  stream->ExpectInTurn({{500000, 600000}});
  EXPECT_EQ(ReadExtent(*stream, {500000, 600000}), Slice(source.Bytes, 500000, 100000));
  EXPECT_EQ(source.Reads.back(), (TRead{500000, 100000}));
  EXPECT_EQ(source.Reads.size(), expected.size() + 1);
}

// Members far more than the budget: the fetcher stops at it until streams take what it fetched,
// and a run that passes members over (never claims them) still gets the rest, fetched by its
// streams themselves while the budget is held.
TEST(RangeStream, FetchesAheadNoMoreThanTheBudgetAndNeverWaitsForItForever) {
  constexpr int64_t kMember = (1 << 20) + 4096;  // too large to go with a neighbour
  constexpr int kMembers = 40;
  TFakeSource source;
  source.Bytes = Counting(static_cast<size_t>(kMember * kMembers + 1000));
  std::vector<TStreamExtent> plan;
  for (int i = 0; i < kMembers; ++i) plan.push_back({i * kMember, (i + 1) * kMember});
  for (const int skipped : {0, 20}) {
    source.Reads.clear();
    auto archive = OpenFake(source);
    auto stream = archive->OpenStream();
    stream->ExpectInTurn(plan);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint64_t fetched = archive->Stats().Bytes - TRangeArchive::kTailBytes;
    EXPECT_LE(fetched, static_cast<uint64_t>(TReadAhead::kAheadBytes)) << skipped;
    EXPECT_GE(fetched, static_cast<uint64_t>(TReadAhead::kAheadBytes - kMember)) << skipped;
    for (int i = skipped; i < kMembers; ++i)
      ASSERT_EQ(ReadExtent(*stream, plan[static_cast<size_t>(i)]), Slice(source.Bytes, i * kMember, kMember)) << skipped << " " << i;
    stream->ExpectInTurn({});
    // Nothing was fetched twice.
    fetched = archive->Stats().Bytes - TRangeArchive::kTailBytes;
    EXPECT_LE(fetched, static_cast<uint64_t>(kMember * kMembers)) << skipped;
  }
}

TEST(RangeStream, AFailureFetchingAheadReachesTheStreamThatReadsThere) {
  TFakeSource source;
  source.Bytes = Counting(300000);
  source.ToldSize = 400000;  // the source ends early: the tail is past its end
  source.Bytes.resize(400000);
  auto archive = OpenFake(source);
  source.Bytes.resize(300000);
  auto stream = archive->OpenStream();
  stream->ExpectInTurn({{1000, 2000}, {250000, 350000}});
  EXPECT_EQ(ReadExtent(*stream, {1000, 2000}), Slice(source.Bytes, 1000, 1000));
  try {
    ReadExtent(*stream, {250000, 350000});
    FAIL() << "the bytes past the source's end were read";
  } catch (const ESourceError& e) {
    EXPECT_NE(std::string(e.what()).find("ended at byte 300000"), std::string::npos) << e.what();
  }
}

}  // namespace
