// AbSpanStTest.cpp - reading through the span stream: a single file, SingleVolumeMode, moving to
// the next volume through the image request, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "archive/AbExcept.h"
#include "archive/AbSpanSt.h"

namespace {

// Reads until a call returns zero or less, so chunk must be above zero: with 4, the ten bytes of
// v0 arrive as 4, 4 and 2.
std::string ReadAll(TStream& s, int32_t chunk) {
  std::string out;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  for (int32_t n; (n = s.Read(buffer.data(), chunk)) > 0;) out.append(buffer.data(), static_cast<size_t>(n));
  return out;
}

class SpanStreamTest : public ::testing::Test {
protected:
  // The volumes differ in length, 10 and 6 bytes, and share no character, so both the data and
  // Size() show which one is open.
  SpanStreamTest() {
    abtest::WriteFile(tmp / "v0", "0123456789");
    abtest::WriteFile(tmp / "v1", "abcdef");
  }
  abtest::TScratch tmp;
};

}  // namespace

TEST_F(SpanStreamTest, SingleFileReadsAndSeeksLikeAFileStream) {
  TAbSpanStream span(tmp / "v0", 0, mtFixed, fmOpenRead);
  TFileStream file(tmp / "v0", fmOpenRead);
  // The steps run on the same two streams, so each soCurrent offset starts where the step before
  // stopped: after 4 bytes are read from 0, offset 2 leads to 6 and reading 3 ends at 9.
  struct Step {
    int64_t offset;
    TSeekOrigin origin;
    int32_t count;
  } steps[] = {{0, soBeginning, 4}, {2, soCurrent, 3}, {-4, soEnd, 4}, {-2, soCurrent, 1},
               {3, soBeginning, 100}, {10, soBeginning, 0}, {0, soEnd, 0}};
  for (const Step& step : steps) {
    EXPECT_EQ(span.Seek(step.offset, step.origin), file.Seek(step.offset, step.origin)) << step.offset;
    // Zeroed and larger than the longest request of 100, the buffers end in a null byte and can be
    // compared as strings.
    char a[128] = {};
    char b[128] = {};
    EXPECT_EQ(span.Read(a, step.count), file.Read(b, step.count)) << step.offset;
    EXPECT_EQ(std::string(a), std::string(b));
    EXPECT_EQ(span.Position(), file.Position());
  }
  EXPECT_EQ(span.Size(), 10);
  EXPECT_EQ(span.VolumeNumber(), 0);
  EXPECT_EQ(span.VolumeFileName(), tmp / "v0");
}

TEST_F(SpanStreamTest, WithoutHandlerAReadAtTheEndReturnsNothing) {
  TAbSpanStream span(tmp / "v0", 0, mtFixed, fmOpenRead);
  EXPECT_EQ(ReadAll(span, 4), "0123456789");
  EXPECT_FALSE(span.SelfSwitched());
  EXPECT_EQ(span.Seek(50, soBeginning), 10);  // outside the volume: nothing moves
  EXPECT_EQ(span.Seek(-50, soCurrent), 10);
}

TEST_F(SpanStreamTest, SingleVolumeModeClampsSeeksAndNeverSwitches) {
  TAbSpanStream span(tmp / "v0", 0, mtFixed, fmOpenRead);
  int requests = 0;
  span.OnRequestImage = [&](TAbSpanStream*, int32_t, std::string&, bool&) { ++requests; };
  span.SetSingleVolumeMode(true);
  // In the ten-byte file -22 from the end is -12 and is clamped to 0; the INT64_MAX seek from 10
  // must stop at the end although the plain sum would overflow.
  EXPECT_EQ(span.Seek(-22, soEnd), 0);
  EXPECT_EQ(span.Seek(5, soEnd), 10);
  EXPECT_EQ(span.Seek(INT64_MAX, soCurrent), 10);
  char c;
  EXPECT_EQ(span.Read(&c, 1), 0);
  EXPECT_EQ(requests, 0);
}

TEST_F(SpanStreamTest, ReadAtTheEndMovesToTheRequestedVolume) {
  struct Case {
    TAbMediaType media;
    // The number passed to the handler for the same second volume: 1 on fixed media, 2 on
    // removable ones, while VolumeNumber() is 1 for both.
    int32_t imageNumber;
  } cases[] = {{mtFixed, 1}, {mtRemovable, 2}};
  for (const Case& c : cases) {
    TAbSpanStream span(tmp / "v0", 0, c.media, fmOpenRead);
    std::vector<int32_t> asked;
    span.OnRequestImage = [&](TAbSpanStream* sender, int32_t n, std::string& name, bool&) {
      EXPECT_EQ(sender, &span);
      EXPECT_EQ(name, tmp / "v0");
      asked.push_back(n);
      name = tmp / "v1";
    };
    char buffer[16] = {};
    span.Seek(8, soBeginning);
    EXPECT_EQ(span.Read(buffer, 4), 2);  // only what is left in volume 0
    EXPECT_EQ(span.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // A single element also proves that the handler ran once for the whole switch.
    EXPECT_EQ(asked, std::vector<int32_t>{c.imageNumber});
    EXPECT_EQ(span.VolumeNumber(), 1);
    EXPECT_EQ(span.VolumeFileName(), tmp / "v1");
    EXPECT_TRUE(span.SelfSwitched());
    EXPECT_EQ(span.Size(), 6);
  }
}

TEST_F(SpanStreamTest, UnusableOrCancelledVolumeLeavesNoVolumeOpen) {
  // The second case names a volume that exists, so only the abort flag can raise its error 9.
  struct Case {
    const char* next;
    bool cancel;
    int32_t code;
  } cases[] = {{"missing", false, 25}, {"v1", true, 9}};
  for (const Case& c : cases) {
    TAbSpanStream span(tmp / "v0", 0, mtFixed, fmOpenRead);
    span.OnRequestImage = [&](TAbSpanStream*, int32_t, std::string& name, bool& abort) {
      name = tmp / c.next;
      abort = c.cancel;
    };
    span.Seek(0, soEnd);
    char buffer[4];
    try {
      span.Read(buffer, 4);
      ADD_FAILURE() << "no error for " << c.next;
    } catch (const EAbException& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
    // After the failure the stream can still be called but holds nothing: reading and seeking
    // return 0 instead of raising again.
    EXPECT_EQ(span.Volume(), nullptr);
    EXPECT_EQ(span.Read(buffer, 4), 0);
    EXPECT_EQ(span.Seek(0, soBeginning), 0);
  }
}

TEST_F(SpanStreamTest, RefusesPathsThatAreNotFull) {
  for (const std::string& name : {std::string("v0"), std::string("sub/v0"), std::string(""), std::string("C:\\x.zip")}) {
    try {
      TAbSpanStream span(name, 0, mtFixed, fmOpenRead);
      ADD_FAILURE() << "accepted " << name;
    } catch (const EAbException& e) {
      EXPECT_EQ(e.Message(), "Full Path Required");
      EXPECT_EQ(e.ErrorCode(), 0);
    }
  }
  // A full path passes the path check, so a missing file fails later, at opening, with another
  // exception type.
  EXPECT_THROW(TAbSpanStream(tmp / "missing", 0, mtFixed, fmOpenRead), EFOpenError);
}

TEST_F(SpanStreamTest, ReadWriteModeIsReadingMode) {
  TAbSpanStream span(tmp / "v0", 0, mtFixed, fmOpenReadWrite | fmShareDenyNone);
  EXPECT_FALSE(span.Writing());
  EXPECT_EQ(span.Write("zz", 2), 0);
  char buffer[3] = {};
  // Starting at "01" shows that the refused write did not move the position either.
  EXPECT_EQ(span.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer), "01");
  EXPECT_EQ(abtest::ReadFile(tmp / "v0"), "0123456789");

  TAbSpanStream writer(tmp / "w", 0, mtFixed, fmCreate);
  EXPECT_TRUE(writer.Writing());
}
