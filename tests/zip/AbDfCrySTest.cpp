// AbDfCrySTest.cpp - traditional decryption: header check, decrypting stream, legacy decoder retries.
#include <gtest/gtest.h>

#include "archive/AbExcept.h"
#include "zip/AbDfCryS.h"
#include "zip/AbZipRecords.h"
#include "ZipTestSupport.h"

namespace {

using abtest::Encrypt;

// The two bytes "xx" put the encryption header at offset 2, so the position check after the failed
// password shows a return to where the header began, not to the start of the source.
TEST(AbDfCryS, StreamDecryptsAfterHeaderAndRewindsOnWrongPassword) {
  TMemoryStream source;
  const std::string cipher = Encrypt("secret", 0xAB, "hello, world");
  source.WriteBuffer("xx", 2);
  source.WriteBuffer(cipher.data(), static_cast<int32_t>(cipher.size()));
  source.SetPosition(2);

  // The check value carries the byte given to Encrypt in its top eight bits: 0xAB becomes
  // 0xAB000000. The password differs from the real one in the case of one letter.
  TAbDfDecryptStream wrong(source, "Secret", 0xAB000000);
  EXPECT_FALSE(wrong.VerifyHeader());
  EXPECT_EQ(source.Position(), 2);
  // Reading before a header has been accepted is an assertion failure, even for zero bytes.
  EXPECT_THROW(wrong.Read(nullptr, 0), EAssertionFailed);

  // This stream shares the source with the one above and relies on its rewind; without it the
  // header would be read from the wrong offset.
  TAbDfDecryptStream right(source, "secret", 0xAB000000);
  ASSERT_TRUE(right.VerifyHeader());
  char out[12];
  ASSERT_EQ(right.Read(out, 12), 12);
  EXPECT_EQ(std::string(out, 12), "hello, world");
  EXPECT_THROW(right.Write(out, 1), EAssertionFailed);
}

TEST(AbDfCryS, EngineComparesOnlyTheHighestCheckByteAndNeedsAPassphrase) {
  const std::string cipher = Encrypt("pw", 0x5A, "");
  TAbZipDecryptEngine engine;
  uint8_t buf[1] = {0};
  EXPECT_THROW(engine.Decode(buf, 1), EAssertionFailed);
  // Both check values have the same low 24 bits, all ones, so the result turns on the top byte
  // alone: 0x5A matches the header and 0x5B does not.
  EXPECT_TRUE(engine.VerifyHeader(reinterpret_cast<const uint8_t*>(cipher.data()), "pw", 0x5AFFFFFF));
  EXPECT_FALSE(engine.VerifyHeader(reinterpret_cast<const uint8_t*>(cipher.data()), "pw", 0x5BFFFFFF));
  EXPECT_THROW(engine.VerifyHeader(reinterpret_cast<const uint8_t*>(cipher.data()), "", 0), EAssertionFailed);
}

// Five bytes cannot fill the 12-byte header. The source's own EReadError comes through, so a
// truncated member is not mistaken for a wrong password, which returns false.
TEST(AbDfCryS, ShortHeaderIsTheStreamReadError) {
  TMemoryStream source;
  source.WriteBuffer("12345", 5);
  source.SetPosition(0);
  TAbDfDecryptStream s(source, "pw", 0);
  EXPECT_THROW(s.VerifyHeader(), EReadError);
}

TEST(AbDfCryS, ZDecoderAsksAfterEveryFailedTryAndTakesTheAnswer) {
  TMemoryStream source;
  const std::string cipher = Encrypt("third", 0x11, "payload");
  source.WriteBuffer(cipher.data(), static_cast<int32_t>(cipher.size()));
  source.SetPosition(0);
  TAbZDecoder decoder("first", true, 0x11000000, source);
  int asked = 0;
  // The constructor's "first" fails, call 1 answers "second", which fails too, and call 2 answers
  // "third".
  decoder.OnNeedPassword = [&](TObject*, std::string& pw) { pw = ++asked == 1 ? "second" : "third"; };
  decoder.DecodeHeader();
  EXPECT_EQ(asked, 2);
  // However many tries it took, the source ends just past the 12-byte header, so the next read
  // starts at the encrypted data.
  EXPECT_EQ(source.Position(), 12);
  uint8_t data[7];
  source.ReadBuffer(data, 7);
  // Decoding works in place and carries on from the key state that the accepted header left
  // behind.
  decoder.DecodeBuffer(data, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 7), "payload");
}

TEST(AbDfCryS, ZDecoderGivesUpWithCodeFour) {
  TMemoryStream source;
  const std::string cipher = Encrypt("right", 0x11, "x");
  source.WriteBuffer(cipher.data(), static_cast<int32_t>(cipher.size()));
  {
    source.SetPosition(0);
    TAbZDecoder noEvent("wrong", true, 0x11000000, source);
    // With no handler to ask, the failed constructor password ends in the exception directly.
    EXPECT_THROW(noEvent.DecodeHeader(), EAbZipInvalidPassword);
  }
  source.SetPosition(0);
  TAbZDecoder decoder("wrong", true, 0x11000000, source);
  int asked = 0;
  decoder.OnNeedPassword = [&](TObject*, std::string& pw) { ++asked; pw = "still wrong"; };
  try {
    decoder.DecodeHeader();
    FAIL();
  } catch (const EAbZipInvalidPassword& e) {
    EXPECT_EQ(e.ErrorCode(), 4);
  }
  // A handler that keeps giving wrong answers is called three times before the exception ends the
  // loop.
  EXPECT_EQ(asked, 3);
}

TEST(AbDfCryS, DecryptsAStoredMemberMadeByInfoZip) {
  abtest::TScratch dir;
  const std::string text = abtest::SeededText(7, 3000);
  abtest::WriteFile(dir / "a.txt", text);
  // Level -0 stores the text, so the decrypted bytes can be compared with it without inflating.
  abtest::Run(dir.Path(), "zip -q -0 -P 'pa ss' a.zip a.txt");
  TFileStream archive(dir / "a.zip", fmOpenRead);
  TAbZipLocalFileHeader local;
  local.ReadFrom(archive);
  ASSERT_TRUE(local.Encrypted());
  // Info-ZIP writes a data descriptor when encrypting, so the check byte comes from the time.
  const uint32_t check = (local.Flags & Ab_ZipFlagDataDescriptor) ? uint32_t(local.ModTime) << 16 : local.Crc32;
  // ReadFrom has left the archive just past the local header, where the encryption header starts.
  // The shift by 16 moves the time's high byte to the top: 0x6A35 gives 0x6A350000, hence check
  // byte 0x6A.
  TAbDfDecryptStream s(archive, "pa ss", check);
  ASSERT_TRUE(s.VerifyHeader());
  std::string out(text.size(), '\0');
  ASSERT_EQ(s.Read(out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
  EXPECT_EQ(out, text);
}

}  // namespace
