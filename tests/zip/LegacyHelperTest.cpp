// LegacyHelperTest.cpp - the helper's common machinery: output blocks, CRC-32, when progress is
// reported (also inside back-reference copies), aborts, and the method dispatch.
#include <gtest/gtest.h>

#include <random>

#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "LegacyTestSupport.h"

using namespace legacytest;

namespace {
// A shrink stream of literal codes only (each 9 bits): decodes to exactly these bytes.
Bytes ShrinkLiterals(const Bytes& data) {
  TBitWriter w;
  for (uint8_t b : data) w.Put(b, 9);
  return w.Data();
}

Bytes Text(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>('a' + (i * 7 + i / 13) % 26);
  return b;
}

// A reduce (factor 1) stream with empty follower sets: each coded byte is 8 raw bits.
Bytes ReduceCoded(const std::vector<uint8_t>& coded) {
  TBitWriter w;
  for (int i = 0; i < 256; ++i) w.Put(0, 6);
  for (uint8_t c : coded) w.Put(c, 8);
  return w.Data();
}

// Coded bytes of a factor-1 copy of `length` (3 to 385) bytes from `back` (1 to 256) bytes back.
void AddCopy(std::vector<uint8_t>& coded, int back, int length) {
  const int len = length - 3;
  coded.push_back(144);
  if (len < 127) {
    coded.push_back(static_cast<uint8_t>(len));
  } else {
    coded.push_back(0x7F);
    coded.push_back(static_cast<uint8_t>(len - 127));
  }
  coded.push_back(static_cast<uint8_t>(back - 1));
}

struct TReport {
  int percent;
  int64_t position;  // output produced when it came
  int64_t written;   // bytes in the destination when it came
  bool operator==(const TReport&) const = default;
};

struct TRun {
  Bytes output;
  std::vector<TReport> reports;
  std::vector<TRecordingStream::TWrite> writes;
  bool aborted = false;
  uint32_t crc = 0;
};

TRun RunWithProgress(uint8_t method, const Bytes& packed, int32_t size, int abortAt = -1) {
  TMemoryStream in;
  in.Write(packed.data(), static_cast<int32_t>(packed.size()));
  in.SetPosition(0);
  TRecordingStream out;
  TRun run;
  TAbUnzipHelper helper(in, out, nullptr);
  helper.MethodCode = method;
  helper.UnpackedSize = size;
  helper.OnItemProgress = [&](uint8_t percent, bool& abort) {
    run.reports.push_back({percent, helper.OutputPosition(), out.Size()});
    abort = percent == abortAt;
  };
  try {
    run.crc = helper.Decompress();
  } catch (const EAbUserAbort& e) {
    EXPECT_EQ(e.ErrorCode(), 9);
    run.aborted = true;
  }
  run.output = out.Bytes();
  run.writes = out.writes;
  return run;
}
}  // namespace

TEST(LegacyHelper, AMemberOf32KiBIsOneBlockFollowedByProgress100) {
  const Bytes data = Text(32768);
  const TRun run = RunWithProgress(1, ShrinkLiterals(data), 32768);
  ASSERT_EQ(run.writes.size(), 1u);
  EXPECT_EQ(run.writes[0].Count, 32768);
  EXPECT_EQ(run.reports, (std::vector<TReport>{{100, 32768, 32768}}));
  EXPECT_EQ(run.crc, abtest::Crc(data));
}

TEST(LegacyHelper, ProgressComesPerBlockOnlyWhenItChangesAndAnAbortFollowsTheBlock) {
  const Bytes data = Text(100000);
  const Bytes packed = ShrinkLiterals(data);
  const TRun run = RunWithProgress(1, packed, 100000);
  EXPECT_EQ(run.reports, (std::vector<TReport>{{32, 32768, 32768}, {65, 65536, 65536}, {98, 98304, 98304},
                                               {100, 100000, 100000}}));
  EXPECT_TRUE(run.output == data);

  const TRun aborted = RunWithProgress(1, packed, 100000, 65);
  EXPECT_TRUE(aborted.aborted);
  EXPECT_EQ(aborted.reports.size(), 2u);
  EXPECT_TRUE(aborted.output == Bytes(data.begin(), data.begin() + 65536)) << "the block is written, nothing after";
}

TEST(LegacyHelper, CopiesReportEveryPercentageAtTheByteWhereItChanges) {
  // One literal and 999 copied bytes: every copied byte is preceded by a flush and a progress
  // check, so each percentage comes exactly at the output position where it is first reached.
  std::vector<uint8_t> coded = {'x'};
  AddCopy(coded, 1, 385);
  AddCopy(coded, 1, 385);
  AddCopy(coded, 1, 229);
  const TRun run = RunWithProgress(2, ReduceCoded(coded), 1000);
  ASSERT_EQ(run.reports.size(), 100u);
  for (int k = 1; k <= 100; ++k) {
    EXPECT_EQ(run.reports[k - 1].percent, k);
    EXPECT_EQ(run.reports[k - 1].position, 10 * k);
  }
  EXPECT_TRUE(run.output == Bytes(1000, 'x'));

  const TRun aborted = RunWithProgress(2, ReduceCoded(coded), 1000, 50);
  EXPECT_TRUE(aborted.aborted);
  EXPECT_TRUE(aborted.output == Bytes(500, 'x')) << "everything before the aborting check reaches the destination";
}

TEST(LegacyHelper, BlocksAfterACopyCountFromTheLastFlushInsideIt) {
  // A 10-byte copy right after the first byte flushes before each copied byte, the last time at
  // position 10; literals then fill the block up to 10 + 32768, where the next report comes.
  std::vector<uint8_t> coded = {'y'};
  AddCopy(coded, 1, 10);
  const int32_t size = 200000;
  coded.resize(static_cast<size_t>(size) - 11 + coded.size(), 'y');
  const TRun run = RunWithProgress(2, ReduceCoded(coded), size);
  const std::vector<int64_t> positions = {32778, 65546, 98314, 131082, 163850, 196618, 200000};
  ASSERT_EQ(run.reports.size(), positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_EQ(run.reports[i].position, positions[i]);
    EXPECT_EQ(run.reports[i].percent, Percentage(static_cast<int32_t>(positions[i]), size));
  }
  EXPECT_EQ(run.output.size(), static_cast<size_t>(size));
}

// The byte-at-a-time model of the output, reduced to positions: PutByte flushes when the block is
// full or the output reaches the size; a copied byte from inside the output is preceded by a flush.
struct TByteModel {
  int64_t done = 0, fill = 0;
  int32_t size;
  uint8_t last = 0;
  std::vector<TReport> reports;
  void Flush() {
    done += fill;
    fill = 0;
    const uint8_t p = Percentage(static_cast<int32_t>(done), size);
    if (p != last) last = p, reports.push_back({p, done, 0});
  }
  void Put() {
    if (++fill == 32768 || done + fill == size) Flush();
  }
  void Copy(int back, int count) {
    for (int64_t from = done + fill - back; count > 0; --count, ++from) {
      if (from >= 0) Flush();
      Put();
    }
  }
};

TEST(LegacyHelper, ProgressMatchesTheByteAtATimeModelOnRandomStreams) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const auto size = static_cast<int32_t>(round % 4 == 0 ? 32768 * (1 + rng() % 4) : 1 + rng() % 150000);
    TByteModel model;
    model.size = size;
    std::vector<uint8_t> coded;  // factor 4: V = high distance bits << 4 | length bits
    while (model.done + model.fill < size) {
      if (rng() % 3) {
        const auto b = static_cast<uint8_t>(rng());
        coded.push_back(b);
        if (b == 144) coded.push_back(0);
        model.Put();
      } else {
        const int back = 1 + static_cast<int>(rng() % (rng() % 2 ? 4096 : 8));
        int len = static_cast<int>(rng() % 271);
        if (len == 0 && back <= 256) len = 1;  // V = 0 would read as the literal 144
        coded.push_back(144);
        coded.push_back(static_cast<uint8_t>(((back - 1) >> 8) << 4 | std::min(len, 15)));
        if (len >= 15) coded.push_back(static_cast<uint8_t>(len - 15));
        coded.push_back(static_cast<uint8_t>(back - 1));
        model.Copy(back, len + 3);
      }
    }
    model.Flush();
    TBitWriter w;
    for (int i = 0; i < 256; ++i) w.Put(0, 6);
    for (uint8_t c : coded) w.Put(c, 8);
    const TRun run = RunWithProgress(5, w.Data(), size);
    ASSERT_EQ(run.reports.size(), model.reports.size());
    for (size_t i = 0; i < run.reports.size(); ++i) {
      ASSERT_EQ(run.reports[i].percent, model.reports[i].percent) << i;
      ASSERT_EQ(run.reports[i].position, model.reports[i].position) << i;
    }
  }
}

TEST(LegacyHelper, UnknownMethodsAreRefusedAfterTheHeader) {
  for (uint8_t method : {0, 7, 8, 9, 10, 99}) {
    SCOPED_TRACE(method);
    EXPECT_THROW(Decode(method, Bytes{1, 2, 3}, 3), EAbZipInvalidMethod);
  }
}
