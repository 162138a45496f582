// AbZipArchiveTest.cpp - end-record search, content checks, catalogue, names and volumes.
#include <gtest/gtest.h>

#include "archive/AbExcept.h"
#include "zip/AbZipArchive.h"
#include "ZipTestSupport.h"

namespace {

using abtest::BuildArchive;
using abtest::Stored;

// Leaves the stream at position 3, neither its start nor its end, so that a function which should
// restore the position can be told from one that rewinds or stays at the end.
TMemoryStream& Fill(TMemoryStream& s, const std::string& bytes) {
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(3);
  return s;
}

// Each expected value is the file size less the comment length and the 22 bytes of the record's
// fixed part; -1 stands for no record.
TEST(AbZipArchive, LocateEndRecordFindsTheRecordThatFits) {
  const std::string plain = BuildArchive({Stored("a.txt", "abc")});
  const std::string withComment = BuildArchive({Stored("a.txt", "abc")}, std::string(100, 'c'));
  // 65535 is the most the 16-bit comment length can hold, so the record starts 65557 bytes before
  // the end, the farthest back a search has to reach.
  const std::string longComment = BuildArchive({Stored("a.txt", "abc")}, std::string(65535, 'c'));
  // A record-like signature in the comment whose comment length runs past the end is passed
  // over; the search goes on to the real record.
  std::string fake = BuildArchive({Stored("a.txt", "abc")}, std::string(2000, 'x'));
  const int64_t realPosition = static_cast<int64_t>(fake.size()) - 2000 - 22;
  // The fake is a full 22-byte record whose length field, FF 00 in little-endian order, claims 255
  // bytes of comment. The explicit counts keep the zero bytes in the strings.
  const std::string badRecord = std::string("PK\x05\x06", 4) + std::string(16, '\0') + std::string("\xff\x00", 2);
  // Placed 30 bytes before the end, the fake has 8 bytes after it, far short of the 255 it claims.
  // Replacing equal lengths keeps the file size, so realPosition still holds.
  fake.replace(fake.size() - 30, badRecord.size(), badRecord);
  struct Case {
    const char* what;
    std::string bytes;
    int64_t expected;
  } cases[] = {
      {"no comment", plain, static_cast<int64_t>(plain.size()) - 22},
      {"100-byte comment", withComment, static_cast<int64_t>(withComment.size()) - 122},
      {"largest comment", longComment, static_cast<int64_t>(longComment.size()) - 65535 - 22},
      {"fake record in the comment", fake, realPosition},
      {"no record", std::string(3000, 'z'), -1},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    Fill(s, c.bytes);
    EXPECT_EQ(LocateEndRecord(s), c.expected) << c.what;
    // On success the stream is left on the record, ready to be read; on failure it goes back to
    // the 3 set by Fill.
    EXPECT_EQ(s.Position(), c.expected >= 0 ? c.expected : 3) << c.what;
  }
}

// The file is 10 bytes long, less than the 22-byte fixed part, so the signature at its start does
// not make a record.
TEST(AbZipArchive, LocateEndRecordOnATinyFile) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "tiny", "PK\x05\x06 short");
  TFileStream s(dir / "tiny", fmOpenRead);
  EXPECT_EQ(LocateEndRecord(s), -1);
}

TEST(AbZipArchive, ContentChecksKeepThePosition) {
  const std::string zip = BuildArchive({Stored("a", "1")});
  struct Case {
    const char* what;
    std::string bytes;
    // One expected kind for each check. The stub case is a zip to the first and self-extracting to
    // the second, while a plain zip is akNone to the second. The spanned marker case has no end
    // record, so its four leading bytes decide, and "PK00" takes precedence over the complete
    // archive behind it.
    TAbArchiveKind zipKind, sfxKind;
  } cases[] = {
      {"plain", zip, akZip, akNone},
      {"stub", "MZ" + std::string(500, '\x90') + zip, akZip, akSelfExtractingZip},
      {"spanned marker", std::string("PK\x07\x08", 4) + std::string(40, 'x'), akSpannedZip, akNone},
      {"single-piece marker", std::string("PK00", 4) + zip, akSpannedZip, akNone},
      {"text", std::string(400, 't'), akNone, akNone},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    Fill(s, c.bytes);
    EXPECT_EQ(CheckZipContent(s), c.zipKind) << c.what;
    EXPECT_EQ(CheckSelfExtractingContent(s), c.sfxKind) << c.what;
    // Both checks ran on the same stream, so this covers the two together.
    EXPECT_EQ(s.Position(), 3) << c.what;
  }
}

// Opens the archive but leaves Load to the test, which can then catch its exception and still
// inspect the archive afterwards. Members are destroyed in reverse order, so the archive goes
// before the directory that holds its file.
struct TLoaded {
  abtest::TScratch dir;
  std::unique_ptr<TAbZipArchive> archive;
  std::vector<int> progress;

  explicit TLoaded(const std::string& bytes, const std::string& name = "t.zip") {
    abtest::WriteFile(dir / name, bytes);
    archive = std::make_unique<TAbZipArchive>(dir / name, fmOpenRead | fmShareDenyNone);
    // The handler captures this, so the object has to stay at its address for as long as the
    // archive may report progress.
    archive->OnArchiveProgress = [this](TObject*, uint8_t p, bool&) { progress.push_back(p); };
  }
};

TEST(AbZipArchive, ReadsTheCatalogueInOrderWithProgress) {
  std::vector<abtest::TMember> members;
  for (int i = 0; i < 4; ++i) members.push_back(Stored("dir/sub/f" + std::to_string(i) + ".txt", "x"));
  TLoaded t(BuildArchive(members, "comment"));
  t.archive->Load();
  ASSERT_EQ(t.archive->ItemCount(), 4);
  EXPECT_EQ(t.archive->Items(2)->StoredName(), "dir/sub/f2.txt");
  EXPECT_EQ(t.archive->Items(2)->DiskPath(), "dir\\sub\\f2.txt");
  // Four entries give one report each, at 25, 50, 75 and 100 percent, and a closing 100 follows
  // them.
  EXPECT_EQ(t.progress, (std::vector<int>{25, 50, 75, 100, 100}));
  EXPECT_EQ(t.archive->ZipfileComment(), "comment");
  EXPECT_FALSE(t.archive->IsSpanned());
  EXPECT_EQ(t.archive->Status(), stIdle);
}

// A file of zero length counts as an archive without members, whereas 1000 bytes with no end
// record raise code 28 and leave the status at stInvalid.
TEST(AbZipArchive, EmptyFileLoadsWithoutItemsAndGarbageIsRefused) {
  TLoaded empty("");
  empty.archive->Load();
  EXPECT_EQ(empty.archive->ItemCount(), 0);

  TLoaded garbage(std::string(1000, 'g'));
  try {
    garbage.archive->Load();
    FAIL();
  } catch (const EAbZipInvalid& e) {
    EXPECT_EQ(e.ErrorCode(), 28);
  }
  EXPECT_EQ(garbage.archive->Status(), stInvalid);
}

TEST(AbZipArchive, BadCentralSignatureKeepsTheItemsReadSoFar) {
  std::string bytes = BuildArchive({Stored("a", "1"), Stored("b", "2")});
  // Searching from the back finds the central record of "b", the last one in the directory. Local
  // headers and the end record have other signatures.
  const size_t second = bytes.rfind(std::string("PK\x01\x02", 4));
  // Changes the signature's fourth byte from 2 to 9, so reading fails at the second record after
  // "a" has already been added.
  bytes[second + 3] = 9;
  TLoaded t(bytes);
  EXPECT_THROW(t.archive->Load(), EAbZipInvalid);
  EXPECT_EQ(t.archive->ItemCount(), 1);
}

TEST(AbZipArchive, NamesAreConvertedFromCp437UnlessFlaggedUtf8) {
  // The literal is split because a hex escape takes in every hex digit after it, and the "be" of
  // "ber" would become part of the number.
  abtest::TMember oem = Stored("\x81" "ber.txt", "1");  // CP437 0x81 is u-umlaut
  abtest::TMember utf8 = Stored("\xc3\xbc" "ber.txt", "2");
  utf8.Flags = Ab_ZipFlagUtf8;
  TLoaded t(BuildArchive({oem, utf8}));
  t.archive->Load();
  EXPECT_EQ(t.archive->Items(0)->StoredName(), "\xc3\xbc" "ber.txt");
  // RawName keeps the byte as stored, while StoredName gives the same UTF-8 text for both members.
  EXPECT_EQ(t.archive->ZipItem(0).RawName(), "\x81" "ber.txt");
  EXPECT_EQ(t.archive->Items(1)->StoredName(), "\xc3\xbc" "ber.txt");
}

TEST(AbZipArchive, ItemReportsItsCentralRecord) {
  abtest::TMember m = Stored("f", "12345");
  m.ExternalAttributes = 0x81ED0020;
  // CompressionMethod reports the low byte, so 0x0108 comes back as 8. The data is really stored,
  // which does not matter here because nothing is extracted.
  m.Method = 0x0108;
  TLoaded t(BuildArchive({m}));
  t.archive->Load();
  TAbZipItem& item = t.archive->ZipItem(0);
  EXPECT_EQ(item.ExternalAttributes(), 0x81ED0020u);
  EXPECT_EQ(item.CompressionMethod(), 8);
  EXPECT_EQ(item.UnpackedSize(), 5);
  EXPECT_EQ(item.StoredCrc32(), abtest::Crc("12345"));
  item.SetEncrypted(true);
  EXPECT_FALSE(item.Encrypted());
}

// A set split by today's tools: NAME.z01, NAME.z02 and NAME.zip holding the end record.
class AbZipSpannedSet : public ::testing::Test {
protected:
  // The layouts differ in file names alone, so the same three corpus pieces serve for both.
  void CopyVolume(const std::string& from, const std::string& to) {
    abtest::WriteFile(dir_ / to, abtest::ReadFile(abtest::CorpusPath("split/" + from)));
  }
  // Load runs here, so its exceptions reach the test that called Open.
  std::unique_ptr<TAbZipArchive> Open(const std::string& name) {
    auto archive = std::make_unique<TAbZipArchive>(dir_ / name, fmOpenRead | fmShareDenyNone);
    archive->Load();
    return archive;
  }
  abtest::TScratch dir_;
};

// Volumes count from 0: .z01 is volume 0, .z02 is volume 1, and the file being opened is volume 2,
// the last.
TEST_F(AbZipSpannedSet, TodaysLayoutReadsTheDirectoryFromTheVolumeTheEndRecordNames) {
  CopyVolume("split_zip_created_by_zip.z01", "set.z01");
  CopyVolume("split_zip_created_by_zip.z02", "set.z02");
  CopyVolume("split_zip_created_by_zip.zip", "set.zip");
  auto archive = Open("set.zip");
  EXPECT_TRUE(archive->IsSpanned());
  EXPECT_TRUE(archive->LastVolumeIsArchiveFile());
  EXPECT_EQ(archive->ItemCount(), 272);
  EXPECT_EQ(archive->VolumeName(0), dir_ / "set.z01");
  EXPECT_EQ(archive->VolumeName(2), dir_ / "set.zip");
}

// The same pieces in the order .zip, .z01, .z02. The file being opened is now the first volume and
// has no end record, so Load must get to old.z02 to find the directory, and still lists the same
// 272 entries.
TEST_F(AbZipSpannedSet, OldLayoutFindsTheLastVolumeAndSwitchesToAnyOther) {
  CopyVolume("split_zip_created_by_zip.z01", "old.zip");
  CopyVolume("split_zip_created_by_zip.z02", "old.z01");
  CopyVolume("split_zip_created_by_zip.zip", "old.z02");
  auto archive = Open("old.zip");
  EXPECT_TRUE(archive->IsSpanned());
  EXPECT_FALSE(archive->LastVolumeIsArchiveFile());
  EXPECT_EQ(archive->ItemCount(), 272);
  // The current volume holds the end record; asking for volume 0 still moves there.
  archive->OpenVolume(0);
  // Fetched after OpenVolume, so that the name checked is that of the volume now in use.
  auto* span = dynamic_cast<TAbSpanStream*>(archive->ArchiveStream());
  ASSERT_NE(span, nullptr);
  EXPECT_EQ(span->VolumeFileName(), dir_ / "old.zip");
  EXPECT_EQ(archive->DiskInUse(), 0);
}

// This is the first piece that loads in the old layout above; without its companions the search
// for the last volume ends in code 25.
TEST_F(AbZipSpannedSet, MissingVolumeIsFileNotFound) {
  CopyVolume("split_zip_created_by_zip.z01", "gone.zip");
  try {
    Open("gone.zip");
    FAIL();
  } catch (const EAbFileNotFound& e) {
    EXPECT_EQ(e.ErrorCode(), 25);
  }
}

}  // namespace
