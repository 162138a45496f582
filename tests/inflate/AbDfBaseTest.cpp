// AbDfBaseTest.cpp - run options and their setter rules, the text log, Adler-32, error texts.
#include <gtest/gtest.h>

#include <cstdio>

#include "InflateTestSupport.h"
#include "inflate/AbDfBase.h"

using namespace inflatetest;

// TakeSettingsFrom copies the options a caller sets, the progress callback included, but not the
// counts a run leaves behind.
TEST(AbDeflateHelper, DefaultsAndTakeSettingsFrom) {
  TAbDeflateHelper h;
  EXPECT_EQ(h.OptionFlags(), 0x0F);
  EXPECT_EQ(h.EncryptionCheck(), 0xFFFFFFFFu);
  EXPECT_EQ(h.WindowBytes(), 32768);
  EXPECT_EQ(h.LevelCode(), 'n');
  EXPECT_EQ(h.TuneGoodLength(), 8);
  EXPECT_EQ(h.TuneChainLimit(), 32);
  EXPECT_EQ(h.TuneLazyLimit(), 16);
  EXPECT_TRUE(h.LogFileName().empty() && h.DecryptPassword().empty());
  // The OR is 0 just when each of the four numbers is 0, so one check covers them all.
  EXPECT_EQ(h.PartLimit() | h.ConsumedSize() | h.ProducedSize() | h.ProgressTotal(), 0);
  EXPECT_FALSE(h.OnPercentDone);

  TAbDeflateHelper other;
  other.SetPartLimit(77);
  other.SetDecryptPassword("pw");
  other.SetConsumedSize(5);
  other.SetProducedSize(6);
  other.OnPercentDone = [](int32_t) {};
  // These differ from the other helper's 5 and 6, so a count copied by mistake would show below.
  h.SetConsumedSize(1);
  h.SetProducedSize(2);
  h.TakeSettingsFrom(other);
  EXPECT_EQ(h.PartLimit(), 77);
  EXPECT_EQ(h.DecryptPassword(), "pw");
  EXPECT_TRUE(h.OnPercentDone);
  EXPECT_EQ(h.ConsumedSize(), 1);
  EXPECT_EQ(h.ProducedSize(), 2);
}

TEST(AbDeflateHelper, SetterRules) {
  TAbDeflateHelper h;
  // A chain limit of 2 is raised to 4, while -1 further down is kept as it is. Either call turns
  // the level code into '?', since the values no longer belong to a named level.
  h.SetTuneChainLimit(2);
  EXPECT_EQ(h.TuneChainLimit(), 4);
  EXPECT_EQ(h.LevelCode(), '?');
  // Back to 'n' first, so that the '?' after the next setter can come from that setter alone.
  h.SetLevelCode('n');
  h.SetTuneChainLimit(-1);
  EXPECT_EQ(h.TuneChainLimit(), -1);
  EXPECT_EQ(h.LevelCode(), '?');

  h.SetLevelCode('X');
  EXPECT_EQ(h.LevelCode(), 'x');
  EXPECT_EQ(h.TuneGoodLength(), 64);
  EXPECT_EQ(h.TuneChainLimit(), 4096);
  EXPECT_EQ(h.TuneLazyLimit(), 258);
  // An unknown letter is ignored: the level set before it stays.
  h.SetLevelCode('q');
  EXPECT_EQ(h.LevelCode(), 'x');

  TAbDeflateHelper tuned;  // 'n' again leaves hand-tuned values alone
  tuned.SetLevelCode('s');
  tuned.SetLevelCode('n');
  tuned.SetTuneLazyLimit(100);
  tuned.SetLevelCode('N');  // LevelCode is '?' now, so this applies the 'n' values
  EXPECT_EQ(tuned.TuneLazyLimit(), 24);
  tuned.SetTuneLazyLimit(100);
  EXPECT_EQ(tuned.LevelCode(), '?');
  // A new helper reports 'n' with a lazy limit of 16, yet applying 'n' sets 24: the starting
  // values are not those of the level.
  TAbDeflateHelper same;
  same.SetTuneLazyLimit(100);
  same.SetLevelCode('n');  // not 'n' any more ('?'), so it applies
  EXPECT_EQ(same.TuneLazyLimit(), 24);
  TAbDeflateHelper untouched;
  untouched.SetOptionFlags(0x0F);  // same value: no change
  EXPECT_EQ(untouched.LevelCode(), 'n');
  untouched.SetLevelCode('n');
  EXPECT_EQ(untouched.TuneGoodLength(), 8);  // already 'n': nothing applied

  TAbDeflateHelper zero;
  // '0' clears the bits 0x0E, so 0x3F becomes 0x31; 'f' then sets 0x06 and gives 0x37. The bits
  // 0x31 pass through both level changes.
  zero.SetOptionFlags(0x3F);
  zero.SetLevelCode('0');
  EXPECT_EQ(zero.OptionFlags(), 0x31);
  zero.SetLevelCode('f');
  EXPECT_EQ(zero.OptionFlags(), 0x37);
  EXPECT_EQ(zero.TuneLazyLimit(), 6);
}

TEST(AbLogger, BuffersWritesAndReportsTheLoggedCount) {
  const std::string path = std::string(ABZ_BINARY_DIR) + "/ablogger-test.txt";
  {
    // The inner scope destroys the log before the file is read back, so no text is still waiting
    // in its buffer.
    TAbLogger log(path);
    const Bytes data = MixedData(5000, 3);
    EXPECT_EQ(log.Write(data.data(), 5000), 5000);
    EXPECT_EQ(log.Seek(0, soEnd), 5000);
    EXPECT_EQ(log.Seek(0, soCurrent), 5000);
    EXPECT_THROW(log.Seek(1, soBeginning), EAssertionFailed);
    uint8_t b;
    EXPECT_THROW(log.Read(&b, 1), EAssertionFailed);
    log.LogLine("end");
    log.LogLine("");
  }
  const Bytes written = ReadBytes(path);
  // The 7 bytes are "end" with CR LF (5) and the empty line's CR LF (2).
  ASSERT_EQ(written.size(), 5000u + 7u);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 5000), MixedData(5000, 3));
  EXPECT_EQ(std::string(written.begin() + 5000, written.end()), "end\r\n\r\n");
  std::remove(path.c_str());
  EXPECT_THROW(TAbLogger(""), EAssertionFailed);
}

TEST(Adler32, MatchesZlibAcrossChunks) {
  const Bytes data = MixedData(100000, 5);
  // Bytes of 0xFF make the sums grow fastest. Over the last chunk of 8990 bytes the second sum
  // would pass 10 billion, more than 32 bits hold, so it must be reduced within the call.
  const Bytes ones(9000, 0xFF);
  for (const Bytes* input : {&data, &ones}) {
    uint32_t running = 1;
    UpdateAdler32(running, input->data(), 10);
    // An empty chunk must leave the running value as it was.
    UpdateAdler32(running, input->data() + 10, 0);
    UpdateAdler32(running, input->data() + 10, static_cast<int32_t>(input->size() - 10));
    EXPECT_EQ(running, adler32(1, input->data(), static_cast<uInt>(input->size())));
  }
}

TEST(InflateErrors, MessagesCarryTheirFixedTexts) {
  // The decoder tests build their expected messages from this same prefix, so a change of wording
  // has to be made in both places.
  EXPECT_STREQ(EAbInflateError("cause").what(),
               "Rivudiro inflate error, possibly a corrupted compressed stream. (Internal cause: cause)");
  EXPECT_STREQ(EAbDeflateError("x").what(), "Rivudiro deflate error. (Internal cause: x)");
  EXPECT_STREQ(EAbInflatePasswordError().what(), "Inflate: stream is encrypted but passphrase is wrong");
  EXPECT_STREQ(EAbPartSizedInflate().what(), "");
}
