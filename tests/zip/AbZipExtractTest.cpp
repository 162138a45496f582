// AbZipExtractTest.cpp - member extraction: dispatch, progress, versions, CRC routing, passwords,
// local-header test, files left behind.
#include <gtest/gtest.h>

#include "archive/AbExcept.h"
#include "zip/AbBitBkt.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "ZipTestSupport.h"

#include <sys/stat.h>
#include <ctime>

namespace {

using abtest::Stored;
using abtest::TMember;

// An archive of hand-made members, loaded, with its item progress and failures recorded.
struct TFixture {
  // Declared before the archive and so destroyed after it, when the archive no longer has t.zip in
  // use.
  abtest::TScratch dir;
  std::unique_ptr<TAbZipArchive> archive;
  // Percentages in the order they were reported; they add up over several extractions until a test
  // clears them.
  std::vector<int> progress;
  // Stays empty until RecordFailures has been called.
  std::vector<int> failures;

  explicit TFixture(const std::vector<TMember>& members) {
    abtest::WriteFile(dir / "t.zip", abtest::BuildArchive(members));
    archive = std::make_unique<TAbZipArchive>(dir / "t.zip", fmOpenRead | fmShareDenyNone);
    archive->Load();
    archive->SetBaseDirectory(dir.Path());
    // The handler keeps a pointer to this fixture, so a fixture must stay where it was built.
    archive->OnArchiveItemProgress = [this](TObject*, TAbArchiveItem*, uint8_t p, bool&) { progress.push_back(p); };
    // ExtractFiles writes members through this hook; ToMemory calls the stream extraction directly
    // and does not need it.
    archive->ExtractToFileHook = [](TAbZipArchive& a, TAbZipItem& item, const std::string& name) {
      ExtractMemberToFile(a, item, name);
    };
  }
  TAbZipItem& Item(int i) { return archive->ZipItem(i); }
  // An exception from the extraction passes through to the caller, and the bytes decoded so far
  // are lost with the local stream.
  std::string ToMemory(int i) {
    TMemoryStream out;
    ExtractMemberToStream(*archive, Item(i), &out);
    return std::string(out.Bytes().begin(), out.Bytes().end());
  }
  // Changes behaviour besides recording: with a failure handler set, a CRC mismatch is reported to
  // it instead of being raised. Tests that expect the exception must run that step before this
  // call.
  void RecordFailures() {
    archive->OnProcessItemFailure = [this](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass c, int32_t code) {
      // Packs class and code into one number; an expected value below 1000, such as 23, therefore
      // also checks that the class is 0.
      failures.push_back(c * 1000 + code);
    };
  }
};

using abtest::CodeOf;

TEST(AbZipExtract, StoredCopyReportsProgressPerChunk) {
  const std::string data = abtest::SeededBinary(3, 2500);
  TFixture f({Stored("a", data), Stored("empty", "")});
  EXPECT_EQ(f.ToMemory(0), data);
  // The figures fit chunks of 1024 bytes: 1024 of 2500 is 40.96 percent, reported as 41, 2048 is
  // 81.92, reported as 82, and the last 452 bytes bring it to 100.
  EXPECT_EQ(f.progress, (std::vector<int>{41, 82, 100}));
  f.progress.clear();
  EXPECT_EQ(f.ToMemory(1), "");
  // An empty member still reports once, at 100, although there is no size to divide by.
  EXPECT_EQ(f.progress, (std::vector<int>{100}));
}

TEST(AbZipExtract, DispatchOnTheMethodByteAndTheNeededVersion) {
  TMember deflated = Stored("d", abtest::kHelloDeflated);
  // Only the low byte, 8 for deflate, selects the decoder; the 1 in the high byte must be ignored.
  deflated.Method = 0x0108;
  // Stored was given the compressed bytes, so the CRC and size have to be replaced by those of the
  // decoded text.
  deflated.Crc = abtest::Crc(abtest::kHelloText);
  deflated.UnpackedSize = static_cast<uint32_t>(abtest::kHelloText.size());
  TMember newer = Stored("v90", "x");
  newer.NeededVersion = 0x005A;  // 9.0: a number beyond every feature we read, on a feature we read
  TMember highByte = Stored("v314", "x");
  // The low byte 0x14 is version 2.0; read as a whole, 0x0314 would be 788 and far too new.
  highByte.NeededVersion = 0x0314;
  TMember dcl = Stored("m10", "x");
  dcl.Method = 10;
  TMember zip64 = Stored("v45", "z");
  zip64.NeededVersion = 45;
  TMember strong = Stored("strong", "s");  // strong encryption: a feature we do not read
  strong.Flags = Ab_ZipFlagEncrypted | 0x0040;
  strong.NeededVersion = 51;
  TFixture f({deflated, newer, highByte, dcl, zip64, strong});
  EXPECT_EQ(f.ToMemory(0), abtest::kHelloText);
  EXPECT_EQ(f.ToMemory(1), "x");
  EXPECT_EQ(f.ToMemory(2), "x");
  EXPECT_EQ(CodeOf<EAbZipInvalidMethod>([&] { f.ToMemory(3); }), 2);
  EXPECT_EQ(f.ToMemory(4), "z");
  EXPECT_EQ(CodeOf<EAbZipVersion>([&] { f.ToMemory(5); }), 1);
  // A missing output stream is an error of its own, code 21, even for a member that extracts well.
  EXPECT_EQ(CodeOf<EAbBadStream>([&] { ExtractMemberToStream(*f.archive, f.Item(0), nullptr); }), 21);
  // The zip kit component's rules go by the number: 9.0 is refused, 4.5 and the high byte are not.
  f.archive->SetRecordRules(TAbRecordRules::Component);
  // The same member came out under the default rules above; only the record rules have changed.
  EXPECT_EQ(CodeOf<EAbZipVersion>([&] { f.ToMemory(1); }), 1);
  EXPECT_EQ(f.ToMemory(2), "x");
  EXPECT_EQ(f.ToMemory(4), "z");
}

TEST(AbZipExtract, CrcMismatchGoesToTheFailureEventWhenSetAndRaisesOtherwise) {
  TMember bad = Stored("bad.txt", "payload");
  // Flipping one bit is enough for a mismatch while the data itself stays intact.
  bad.Crc ^= 1;
  TFixture f({bad});
  EXPECT_EQ(CodeOf<EAbZipBadCRC>([&] { f.ToMemory(0); }), 23);
  f.RecordFailures();
  // With the handler set the call returns normally, and the decoded bytes are delivered in spite
  // of the mismatch.
  EXPECT_EQ(f.ToMemory(0), "payload");
  EXPECT_EQ(f.failures, (std::vector<int>{23}));  // ecRivudiro, code 23
}

TEST(AbZipExtract, FileGetsDateAndAttributesAndAFailedOneIsRemoved) {
  TMember good = Stored("sub/good.txt", "good");
  // The high word, 0x81A4, is the Unix mode: octal 100644, a regular file with permissions 644.
  good.ExternalAttributes = 0x81A40000;  // -rw-r--r--
  TMember crc = Stored("crc.txt", "kept");
  crc.Crc ^= 1;
  TMember method = Stored("method.txt", "gone");
  method.Method = 10;
  TFixture f({good, crc, method});
  f.RecordFailures();
  f.archive->ExtractFiles("*");
  // Stored as sub/good.txt but found directly in the base directory: this extraction drops the
  // stored folder.
  EXPECT_EQ(abtest::ReadFile(f.dir / "good.txt"), "good");
  // A CRC mismatch that went to the handler does not count as a failed extraction, so the file
  // stays; the unsupported method below raises, and no file remains.
  EXPECT_EQ(abtest::ReadFile(f.dir / "crc.txt"), "kept");
  EXPECT_FALSE(FileExists(f.dir / "method.txt"));
  // In archive order: 23 for the CRC, 2 for the method. The good member adds nothing.
  EXPECT_EQ(f.failures, (std::vector<int>{23, 2}));
  struct stat st {};
  ASSERT_EQ(::stat((f.dir / "good.txt").c_str(), &st), 0);
#ifndef _WIN32
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // only the permission bits of the stored Unix mode
#endif
  // ZIP's DOS times carry no time zone, so the file time is compared as local time, which holds in
  // whatever zone the test runs.
  const std::tm local = *std::localtime(&st.st_mtime);
  EXPECT_EQ(local.tm_year + 1900, 2025);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 12);
}

TEST(AbZipExtract, AbortRemovesTheFileAndInvalidatesTheArchive) {
  TFixture f({Stored("big", std::string(5000, 'b')), Stored("next", "n")});
  f.RecordFailures();
  // Replaces the fixture's recorder. With 1024-byte chunks of 5000 the reports are 20, 41 and 61,
  // so the abort comes at the third chunk, when part of the file has already been processed.
  f.archive->OnArchiveItemProgress = [](TObject*, TAbArchiveItem*, uint8_t p, bool& abort) { abort = p > 50; };
  EXPECT_THROW(f.archive->ExtractFiles("*"), EAbNoArchive);
  EXPECT_FALSE(FileExists(f.dir / "big"));
  EXPECT_EQ(f.archive->Status(), stInvalid);
  // Only the aborted member is recorded, with code 9; "next" adds no entry, since the abort ends
  // the whole run.
  EXPECT_EQ(f.failures, (std::vector<int>{9}));
}

// Differences unzip and 7-Zip both accept are extracted and tested from the central record; a
// real contradiction fails the test (code 26) with a message naming the field.
TEST(AbZipExtract, TestComparesTheLocalHeaderInWhatExtractionReliesOn) {
  struct TCase {
    const char* What;
    // Applied to the local header alone, so the central record keeps the true values: method 0 and
    // both sizes 7, the length of "payload".
    std::function<void(TAbZipLocalFileHeader&)> Edit;
    const char* Field;  // empty: tolerated
  };
  // The first four cases differ in ways the test must tolerate, even a name with other case and a
  // backslash. The extra field is given an explicit length of 9 because its zero bytes would end a
  // plain literal early.
  const std::vector<TCase> cases = {
      {"other name spelling", [](TAbZipLocalFileHeader& h) { h.SetName("A\\x"); }, ""},
      {"empty name", [](TAbZipLocalFileHeader& h) { h.SetName(""); }, ""},
      {"own extra", [](TAbZipLocalFileHeader& h) { h.SetExtra(std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9)); }, ""},
      {"other time, version and reserved flag",
       [](TAbZipLocalFileHeader& h) { h.ModTime ^= 1, h.NeededVersion = 10, h.Flags |= 0x8000; }, ""},
      {"method", [](TAbZipLocalFileHeader& h) { h.Method = 8; }, "compression method is 8 there and 0"},
      {"crc", [](TAbZipLocalFileHeader& h) { h.Crc32 ^= 1; }, "CRC-32"},
      {"packed size", [](TAbZipLocalFileHeader& h) { h.PackedSize = 9; }, "compressed size is 9 there and 7"},
      {"unpacked size", [](TAbZipLocalFileHeader& h) { h.UnpackedSize = 1; }, "uncompressed size is 1 there and 7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TMember m = Stored("a/x", "payload");
    m.EditLocal = c.Edit;
    TMember streamed = Stored("b", "y");  // data descriptor: local CRC and sizes are not compared
    streamed.Flags = Ab_ZipFlagDataDescriptor;
    TFixture f({m, streamed});
    // The streamed member sits beside every edited one and must pass whatever was done to its
    // neighbour.
    EXPECT_NO_THROW(TestMember(*f.archive, f.Item(1)));
    if (std::string(c.Field).empty()) {
      EXPECT_NO_THROW(TestMember(*f.archive, f.Item(0)));
      // Passing the test is not enough; the tolerated difference must not disturb the extracted
      // bytes either.
      EXPECT_EQ(f.ToMemory(0), "payload");
      continue;
    }
    // Caught by hand instead of with EXPECT_THROW, because the code and the message have to be
    // inspected as well.
    try {
      TestMember(*f.archive, f.Item(0));
      ADD_FAILURE() << "no error";
    } catch (const EAbZipInvalidLFH& e) {
      EXPECT_EQ(e.ErrorCode(), 26);
      EXPECT_NE(e.Message().find("Invalid Local File Header entry: the "), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.Field), std::string::npos) << e.Message();
    }
  }
}

// Encrypted members made with a chosen header byte, so wrong passwords fail deterministically.
TMember EncryptedStored(const std::string& name, const std::string& plain, const std::string& password) {
  TMember m = Stored(name, plain);
  m.Flags = Ab_ZipFlagEncrypted;
  // The check byte is the top byte of the plain text's CRC, which Stored computed before Data is
  // replaced here. A random header would let a wrong password pass the one-byte check about once
  // in 256 runs.
  m.Data = abtest::Encrypt(password, static_cast<uint8_t>(m.Crc >> 24), plain);
  return m;
}

TMember EncryptedDeflated(const std::string& password) {
  TMember m = Stored("d", "");
  m.Method = 8;
  m.Flags = Ab_ZipFlagEncrypted;
  // Stored saw an empty text, so CRC and size are set by hand. Both describe the decoded text, not
  // the deflated bytes, and the CRC must be set before Encrypt takes its check byte from it.
  m.Crc = abtest::Crc(abtest::kHelloText);
  m.UnpackedSize = static_cast<uint32_t>(abtest::kHelloText.size());
  m.Data = abtest::Encrypt(password, static_cast<uint8_t>(m.Crc >> 24), abtest::kHelloDeflated);
  return m;
}

TEST(AbZipExtract, PasswordRetriesOfStoredAndDeflatedMembers) {
  for (const TMember& member : {EncryptedStored("s", abtest::kHelloText, "right"), EncryptedDeflated("right")}) {
    // A new fixture for each member, so no password or handler carries over from the previous
    // round.
    TFixture f({member});
    // No password and nobody to ask.
    EXPECT_EQ(CodeOf<EAbZipInvalidPassword>([&] { f.ToMemory(0); }), 4);
    // A wrong preset password and a handler that keeps answering wrong: four tries, three asks.
    int asked = 0;
    f.archive->SetPassword("wrong");
    // The handler answers by overwriting the string it is given.
    f.archive->OnNeedPassword = [&](TObject*, std::string& pw) { ++asked, pw = "still wrong"; };
    EXPECT_EQ(CodeOf<EAbZipInvalidPassword>([&] { f.ToMemory(0); }), 4);
    EXPECT_EQ(asked, 3);
    // An empty answer after a wrong password cancels.
    f.archive->SetPassword("wrong");
    f.archive->OnNeedPassword = [](TObject*, std::string& pw) { pw.clear(); };
    // Cancelling is told apart from running out of tries: code 9 here, code 4 above.
    EXPECT_EQ(CodeOf<EAbUserAbort>([&] { f.ToMemory(0); }), 9);
    // The handler's right answer is used.
    f.archive->SetPassword("");
    f.archive->OnNeedPassword = [](TObject*, std::string& pw) { pw = "right"; };
    EXPECT_EQ(f.ToMemory(0), abtest::kHelloText);
    // The accepted answer is kept as the archive's password.
    EXPECT_EQ(f.archive->Password(), "right");
  }
}

TEST(AbZipExtract, TestDecodesIntoTheSinkWithoutWritingAnything) {
  TFixture f({Stored("a", "abc")});
  TestMember(*f.archive, f.Item(0));
  TAbBitBucketStream sink;
  EXPECT_EQ(sink.Write("xyz", 3), 3);
  EXPECT_EQ(sink.Position(), 3);
  // Reading gives 0 bytes even after a write, so the null buffer is not filled.
  EXPECT_EQ(sink.Read(nullptr, 3), 0);
}

}  // namespace
