// SlidingWindowStreamTest.cpp - TabSlidingWindowStream: when bytes reach the target, how far back
// reads and seeks may go, and its error texts.
#include <gtest/gtest.h>

#include <numeric>

#include "LegacyTestSupport.h"
#include "platform/Exceptions.h"
#include "zip/AbSWStm.h"

using namespace legacytest;

namespace {
// The i / 251 term keeps the pattern from repeating every 256 bytes: offset 0 gives 0 but offset
// 8192 gives 32, so a chunk read from or written to the wrong place shows up in a comparison.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return b;
}

void WriteAll(TabSlidingWindowStream& s, const Bytes& b, size_t from, size_t to) {
  // Pieces of 5000 stay below the 32768 bytes one Write accepts and do not divide 8192, so many of
  // them straddle a chunk boundary. A failed ASSERT leaves only this helper; the calling test goes
  // on.
  while (from < to) {
    const auto n = static_cast<int32_t>(std::min<size_t>(to - from, 5000));
    ASSERT_EQ(s.Write(b.data() + from, n), n);
    from += static_cast<size_t>(n);
  }
}

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  // A text no expected message equals, so a call that raises nothing fails the comparison.
  return "(nothing raised)";
}
}  // namespace

TEST(SlidingWindowStream, BytesReachTheTargetOnlyWhenTheirChunkLeavesOrAtTheEnd) {
  const Bytes data = Pattern(50000);
  TRecordingStream target;
  {
    TabSlidingWindowStream window(target);
    WriteAll(window, data, 0, 40000);
    EXPECT_TRUE(target.writes.empty()) << "nothing leaves before the fifth chunk fills";
    WriteAll(window, data, 40000, 40959);
    EXPECT_TRUE(target.writes.empty());
    // Byte 40960 completes the fifth chunk (5 * 8192), and that same write sends out the oldest
    // one, without waiting for a further byte.
    WriteAll(window, data, 40959, 40960);
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].Position, 0);
    EXPECT_EQ(target.writes[0].Count, 8192);
    EXPECT_EQ(target.Size(), 8192);
    WriteAll(window, data, 40960, 50000);
  }
  // Destruction sends the rest: every byte exactly once, at its own position.
  int64_t total = 0;
  // The sum catches a chunk sent twice to the same position, which would leave the target's
  // contents correct.
  for (const auto& w : target.writes) total += w.Count;
  EXPECT_EQ(total, 50000);
  EXPECT_TRUE(target.Bytes() == data);
}

TEST(SlidingWindowStream, ReadsAndSeeksReachBackAtLeast32KiB) {
  const Bytes data = Pattern(50000);
  TMemoryStream target;
  TabSlidingWindowStream window(target);
  WriteAll(window, data, 0, 50000);
  EXPECT_EQ(window.Position(), 50000);
  EXPECT_EQ(window.Size(), 50000);

  EXPECT_EQ(MessageOf([&] { window.Seek(0, soBeginning); }), "TabSlidingWindowStream.Seek: invalid new position");
  EXPECT_EQ(MessageOf([&] { window.Seek(1, soEnd); }), "TabSlidingWindowStream.Seek: invalid new position");
  EXPECT_EQ(MessageOf([&] { window.Seek(0, static_cast<TSeekOrigin>(7)); }), "TabSlidingWindowStream.Seek: invalid origin");

  EXPECT_EQ(window.Seek(20000, soBeginning), 20000);
  Bytes back(40000);
  // A read takes at most 32768 bytes and stops at the end of the stream.
  EXPECT_EQ(window.Read(back.data(), 40000), 30000);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 30000, data.begin() + 20000));
  EXPECT_EQ(window.Read(back.data(), 1), 0);

  // 50000 - 17232 is 32768, the start of the fifth chunk, so 8197 bytes run 5 bytes into the
  // sixth.
  EXPECT_EQ(window.Seek(-17232, soCurrent), 50000 - 17232);
  EXPECT_EQ(window.Read(back.data(), 8192 + 5), 8192 + 5);  // crosses a chunk boundary
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 8197, data.begin() + 50000 - 17232));
  // Six chunks have left (the last at 49152); the four before the current one stay readable.
  EXPECT_EQ(window.WindowStart(), 16384);
  // The window start itself, 49152 - 4 * 8192 = 16384, is still a valid target; one byte lower is
  // refused.
  EXPECT_EQ(window.Seek(16384 - 50000, soEnd), 16384);
  EXPECT_EQ(MessageOf([&] { window.Seek(16383, soBeginning); }), "TabSlidingWindowStream.Seek: invalid new position");
}

TEST(SlidingWindowStream, WritesOnlyAtTheEnd) {
  const Bytes data = Pattern(1000);
  TMemoryStream target;
  TabSlidingWindowStream window(target);
  WriteAll(window, data, 0, 1000);
  window.Seek(10, soBeginning);
  EXPECT_EQ(MessageOf([&] { window.Write(data.data(), 1); }), "TabSlidingWindowStream.Write: Not at end of stream");
  window.Seek(0, soEnd);
  EXPECT_EQ(window.Write(data.data(), 1), 1);
  // One call takes at most 32768 bytes.
  const Bytes big = Pattern(40000);
  // A short count is not an error: the caller has to offer the remaining 7232 bytes again.
  EXPECT_EQ(window.Write(big.data(), 40000), 32768);
  EXPECT_EQ(window.TotalSize(), 1001 + 32768);
}

TEST(SlidingWindowStream, OutputStartsAtPositionZeroOfTheTarget) {
  TMemoryStream target;
  const Bytes old = Pattern(100);
  target.Write(old.data(), 100);
  {
    TabSlidingWindowStream window(target);
    const uint8_t abc[] = {'a', 'b', 'c'};
    window.Write(abc, 3);
  }
  // The target stood at position 100 when the window was made, yet the three bytes land at 0 and
  // the old bytes after them survive.
  ASSERT_EQ(target.Size(), 100);
  EXPECT_EQ(target.Bytes()[0], 'a');
  EXPECT_EQ(target.Bytes()[2], 'c');
  EXPECT_EQ(target.Bytes()[3], old[3]);
}

TEST(SlidingWindowStream, ATargetThatTakesLessIsAWriteFailure) {
  class TShortStream : public TMemoryStream {
  public:
    // Reports one byte fewer than asked; the check on n keeps a zero count from turning negative.
    int32_t Write(const void* b, int32_t n) override { return TMemoryStream::Write(b, n > 0 ? n - 1 : 0); }
  } target;
  TabSlidingWindowStream window(target);
  const Bytes data = Pattern(100);
  // 100 bytes do not fill a chunk, so the short target is first met in WriteAllChunks.
  window.Write(data.data(), 100);
  EXPECT_EQ(MessageOf([&] { window.WriteAllChunks(); }), "TabSlidingWindowStream.bsWriteChunk: write failed");
}
