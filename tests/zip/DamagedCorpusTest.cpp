// DamagedCorpusTest.cpp - every damaged archive of the public corpus, replayed with the outcome
// it must have: the archive refused at opening (exception family, code, words of the message), or
// which members test sound and how each of the others fails. A fixture added to corrupt/ without
// a row here fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/AbExcept.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "ZipTestSupport.h"

namespace {

using TIsA = bool (*)(const std::exception&);

template <typename E>
bool IsA(const std::exception& e) {
  return dynamic_cast<const E*>(&e) != nullptr;
}

// How one thing (opening the archive, or testing one member) ends.
struct TOutcome {
  TIsA Family = nullptr;  // nullptr: no exception
  int32_t Code = 0;
  std::string Says;  // a part of the message
};

const TOutcome kSound{};

struct TFixture {
  const char* Path;  // below corpus/
  TOutcome Open;     // when it fails, Members stays empty
  std::map<std::string, TOutcome> Members;
};

TOutcome Failed(TIsA family, int32_t code, std::string says) { return {family, code, std::move(says)}; }

const TOutcome kNotZip = Failed(IsA<EAbZipInvalid>, AbErrZipInvalid, "Invalid file - not a PKZip file");
const TOutcome kNoEndRecord = Failed(IsA<EAbFileNotFound>, AbFileNotFound, "File not found");
TOutcome Lfh(const std::string& field) {
  return Failed(IsA<EAbZipInvalidLFH>, AbInvalidLFH, "Invalid Local File Header entry: the " + field);
}
TOutcome Beyond(const std::string& says) { return Failed(IsA<EAbZipRefused>, AbZipOutOfBounds, says); }
const TOutcome kBadCrc = Failed(IsA<EAbZipBadCRC>, AbZipBadCRC, "Failed CRC Check");

const std::vector<TFixture>& Fixtures() {
  static const std::vector<TFixture> fixtures = {
      // The archive comment runs past the end of the file: no end record is found.
      {"corrupt/incons-archive-comment-longer.zip", kNoEndRecord, {}},
      {"corrupt/incons-central-compsize-smaller.zip", kSound, {{"aaaaaaaaa", Lfh("compressed size is 5 there and 3")}}},
      // The date is not compared: extraction does not rely on it.
      {"corrupt/incons-central-date.zip", kSound, {{"a", kSound}}},
      {"corrupt/incons-central-file-comment-longer.zip", kSound, {{"a", kSound}}},
      {"corrupt/incons-central-file-comment-shorter.zip", kNotZip, {}},
      {"corrupt/incons-central-magic-bad.zip",
       Failed(IsA<EAbZipInvalid>, AbErrZipInvalid, "no central directory where the end record says"), {}},
      {"corrupt/incons-central-size-larger.zip", kSound, {{"a", Lfh("uncompressed size is 1 there and 32")}}},
      {"corrupt/incons-data.zip", kSound, {{"a", kBadCrc}}},
      {"corrupt/incons-ef-local-dupe-utf8comment.zip", kSound, {{"test", kSound}}},
      {"corrupt/incons-ef-local-dupe-zip64-v1.zip", kSound, {{"-", Lfh("compressed size is 3 there and 2")}}},
      {"corrupt/incons-ef-local-dupe-zip64-v2.zip", kSound, {{"-", kSound}}},
      {"corrupt/incons-ef-local-id.zip", kSound, {{"a", kSound}}},
      {"corrupt/incons-eocd64-gap.zip", kNotZip, {}},
      {"corrupt/incons-eocd64.zip", kSound, {{"-", kSound}}},
      {"corrupt/incons-file-count-high.zip",
       Failed(IsA<EAbZipInvalid>, AbErrZipInvalid, "claims 32 entries, but its 71 bytes hold at most 1"), {}},
      // The end record's count is low; the directory itself is read to its end.
      {"corrupt/incons-file-count-low.zip", kSound, {{"file1", kSound}, {"file2", kSound}, {"file3", kSound}}},
      // The stored name "te\0t" is cut at its NUL byte; the data are sound.
      {"corrupt/incons-filename-nul-byte.zip", kSound, {{"te", kSound}}},
      {"corrupt/incons-local-compsize-larger.zip", kSound, {{"a", Lfh("compressed size is 32 there and 1")}}},
      {"corrupt/incons-local-compsize-smaller.zip", kSound, {{"aaaaaaaaa", Lfh("compressed size is 3 there and 5")}}},
      {"corrupt/incons-local-crc.zip", kSound, {{"a", Lfh("CRC-32 is f8b7be43 there and e8b7be43")}}},
      // The local header gives the name no length: the data are read one byte early and fail their CRC.
      {"corrupt/incons-local-filename-short.zip", kSound, {{"a", kBadCrc}}},
      {"corrupt/incons-local-filename.zip", kSound, {{"a", kSound}}},
      {"corrupt/incons-local-magic-bad.zip", kSound, {{"a", kNotZip}}},
      // The data descriptor's compressed size is 5, the central directory's 4: the data decode
      // to the central record's CRC-32 and size, and unzip and 7-Zip read it (the audit names it,
      // and the zip kit component's rules refuse it: ComponentRulesRefuseADisagreeingDescriptor).
      {"corrupt/incons-streamed.zip", kSound, {{"-", kSound}}},
      {"corrupt/incons-trailing-garbage.zip", kSound, {{"test", kSound}}},
      {"corrupt/incons-zip64-checkcons-overflow.zip", kSound,
       {{"A", Beyond("18446744073709551615 bytes of compressed data at offset 51 run past the end")}}},
      {"corrupt/invalid-zip.zip", kNotZip, {}},
      {"corrupt/invalid_offset.zip",
       Failed(IsA<EAbZipInvalid>, AbErrZipInvalid, "no central directory where the end record says"), {}},
      {"corrupt/invalid_offset2.zip",
       Failed(IsA<EAbZipInvalid>, AbErrZipInvalid, "the ZIP64 end record that the locator names is missing"), {}},
      // libzip's list of what is wrong with each of its fixtures: not an archive.
      {"corrupt/open_incons.test", kNotZip, {}},
      // Damaged Deflate64 archives kept beside the sound ones.
      {"deflate64/deflate64_issue_25.zip", kNoEndRecord, {}},
      {"deflate64/raw_deflate64_index_out_of_bounds.zip", kSound,
       {{"", Beyond("394571 bytes of compressed data at offset 121 run past the end of the archive")}}},
  };
  return fixtures;
}

// The outcome of an action, for comparison with the expected one.
template <typename Action>
::testing::AssertionResult EndsAs(const TOutcome& expected, Action action) {
  try {
    action();
  } catch (const std::exception& e) {
    if (expected.Family == nullptr) return ::testing::AssertionFailure() << "unexpected failure: " << e.what();
    if (!expected.Family(e)) return ::testing::AssertionFailure() << "other exception family: " << e.what();
    const auto* coded = dynamic_cast<const EAbException*>(&e);
    if (coded == nullptr || coded->ErrorCode() != expected.Code)
      return ::testing::AssertionFailure() << "code " << (coded ? coded->ErrorCode() : -1) << ": " << e.what();
    if (std::string(e.what()).find(expected.Says) == std::string::npos)
      return ::testing::AssertionFailure() << "message without \"" << expected.Says << "\": " << e.what();
    return ::testing::AssertionSuccess();
  }
  if (expected.Family != nullptr) return ::testing::AssertionFailure() << "no failure, expected: " << expected.Says;
  return ::testing::AssertionSuccess();
}

TEST(DamagedCorpus, EachFixtureEndsAsItsRowSays) {
  for (const TFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.Path);
    std::unique_ptr<TAbZipArchive> archive;
    ASSERT_TRUE(EndsAs(fixture.Open, [&] {
      archive = std::make_unique<TAbZipArchive>(abtest::CorpusPath(fixture.Path), fmOpenRead | fmShareDenyNone);
      archive->Load();
    }));
    if (fixture.Open.Family != nullptr) continue;
    std::set<std::string> seen;
    for (int32_t i = 0; i < archive->ItemCount(); ++i) {
      TAbZipItem& item = archive->ZipItem(i);
      const std::string name = item.StoredName();
      SCOPED_TRACE(name);
      seen.insert(name);
      const auto row = fixture.Members.find(name);
      ASSERT_NE(row, fixture.Members.end()) << "a member the row does not name";
      EXPECT_TRUE(EndsAs(row->second, [&] { TestMember(*archive, item); }));
    }
    EXPECT_EQ(seen.size(), fixture.Members.size()) << "members named by the row are missing";
  }
}

TEST(DamagedCorpus, ComponentRulesRefuseADisagreeingDescriptor) {
  TAbZipArchive archive(abtest::CorpusPath("corrupt/incons-streamed.zip"), fmOpenRead | fmShareDenyNone);
  archive.Load();
  archive.SetRecordRules(TAbRecordRules::Component);
  EXPECT_TRUE(EndsAs(Lfh("data descriptor's compressed size is 5, the central directory's 4"),
                     [&] { TestMember(archive, archive.ZipItem(0)); }));
}

TEST(DamagedCorpus, EveryFixtureOfTheCorruptFolderHasARow) {
  std::set<std::string> rows;
  for (const TFixture& fixture : Fixtures()) rows.insert(fixture.Path);
  for (const auto& entry : std::filesystem::directory_iterator(abtest::CorpusPath("corrupt")))
    EXPECT_TRUE(rows.count("corrupt/" + entry.path().filename().string())) << entry.path();
}

}  // namespace
