// LegacyExtractTest.cpp - legacy members through a loaded TAbZipArchive: DecodeLegacyMember at
// the member's local header and member extraction's dispatch for every legacy member of the
// corpus, with the archive's progress;
// encrypted shrunk members with right, wrong and re-asked passwords.
#include <gtest/gtest.h>

#include "archive/AbExcept.h"
#include "LegacyTestSupport.h"
#include "ZipTestSupport.h"
#include "zip/AbUnzPrc.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipTyp.h"

using namespace legacytest;

namespace {
const std::string kLegacy = std::string(ABZ_TEST_DATA_DIR) + "/corpus/legacy/";

// Positions the archive stream at the member's data, as member extraction does, and decodes it.
uint32_t DecodeAt(TAbZipArchive& archive, int32_t index, TStream& out) {
  TAbZipItem& item = archive.ZipItem(index);
  archive.ArchiveStream()->Seek(item.RelativeOffset(), soBeginning);
  TAbZipLocalFileHeader local;
  local.ReadFrom(*archive.ArchiveStream());
  const uint32_t check = (local.Flags & 0x0008) ? uint32_t{local.ModTime} << 16 : item.GetStoredCrc32();
  return DecodeLegacyMember(archive, item, out, check);
}

// A one-member archive holding `data` as method `method` with the given flags.
Bytes OneMemberZip(uint16_t method, uint16_t flags, uint32_t crc, uint32_t size, const Bytes& data) {
  abtest::TMember m = abtest::Stored("member.txt", std::string(data.begin(), data.end()));
  m.Method = method;
  m.Flags = flags;
  m.Crc = crc;
  m.UnpackedSize = size;
  const std::string zip = abtest::BuildArchive({m});
  return Bytes(zip.begin(), zip.end());
}

// Traditional encryption: a 12-byte header ending in the CRC's high byte, then the data.
Bytes Encrypt(const std::string& password, uint32_t crc, const Bytes& data) {
  const std::string out = abtest::Encrypt(password, static_cast<uint8_t>(crc >> 24), std::string(data.begin(), data.end()));
  return Bytes(out.begin(), out.end());
}

struct TArchiveInMemory {
  explicit TArchiveInMemory(const Bytes& zip) {
    stream.Write(zip.data(), static_cast<int32_t>(zip.size()));
    stream.SetPosition(0);
    archive = std::make_unique<TAbZipArchive>(&stream, "memory.zip");
    archive->Load();
  }
  TMemoryStream stream;
  std::unique_ptr<TAbZipArchive> archive;
};
}  // namespace

TEST(LegacyExtract, EveryCorpusLegacyMemberDecodesInsideItsArchive) {
  int decoded = 0;
  for (const char* name : {"Zip.reduce1.zip", "Zip.reduce2.zip", "Zip.reduce3.zip", "Zip.reduce4.zip",
                           "Zip.shrink.zip", "SHRUNK.ZIP", "imploding-4Kdict-2trees.zip",
                           "imploding-8Kdict-3trees.zip", "legacy_shrink.zip", "legacy_reduce.zip",
                           "legacy_implode.zip"}) {
    TAbZipArchive archive(kLegacy + name, fmOpenRead | fmShareDenyNone);
    archive.Load();
    std::vector<int> reports;
    archive.OnProgress = [&](uint8_t percent, bool&) { reports.push_back(percent); };
    for (int32_t i = 0; i < archive.ItemCount(); ++i) {
      TAbZipItem& item = archive.ZipItem(i);
      if (item.CompressionMethod() < 1 || item.CompressionMethod() > 6) continue;
      SCOPED_TRACE(std::string(name) + ":" + item.StoredName());
      reports.clear();
      TMemoryStream out;
      EXPECT_EQ(DecodeAt(archive, i, out), item.GetStoredCrc32());
      EXPECT_EQ(out.Size(), item.GetUnpackedSize());
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports.back(), 100);
      EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
      // Member extraction dispatches the same member here and checks its CRC itself.
      TMemoryStream extracted;
      ExtractMemberToStream(archive, item, &extracted);
      EXPECT_TRUE(extracted.Bytes() == out.Bytes());
      ++decoded;
    }
  }
  EXPECT_EQ(decoded, 21);
}

TEST(LegacyExtract, EncryptedShrunkMembersNeedTheirPassword) {
  // The shrunk TEST1.XML of SHRUNK.ZIP, encrypted with "secret".
  TAbZipArchive source(kLegacy + "SHRUNK.ZIP", fmOpenRead | fmShareDenyNone);
  source.Load();
  TAbZipItem& item = source.ZipItem(0);
  source.ArchiveStream()->Seek(item.RelativeOffset(), soBeginning);
  TAbZipLocalFileHeader local;
  local.ReadFrom(*source.ArchiveStream());
  Bytes packed(static_cast<size_t>(item.GetPackedSize()));
  source.ArchiveStream()->ReadBuffer(packed.data(), item.GetPackedSize());
  const uint32_t crc = item.GetStoredCrc32();
  const Bytes zip = OneMemberZip(1, 0x0001, crc, static_cast<uint32_t>(item.GetUnpackedSize()),
                                 Encrypt("secret", crc, packed));

  struct TCase {
    const char* what;
    std::string preset;
    std::vector<std::string> answers;  // what OnNeedPassword says, in turn (none: no handler)
    bool succeeds;
    size_t asked;
  };
  const TCase cases[] = {
      {"right password", "secret", {}, true, 0},
      {"wrong password and no handler fails after the first attempt", "wrong", {}, false, 0},
      {"a handler asked after each failed attempt, three in all", "wrong", {"bad1", "bad2", "bad3", "bad4"}, false, 3},
      {"a handler that answers right the second time", "", {"bad", "secret"}, true, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TArchiveInMemory mem(zip);
    mem.archive->SetPassword(c.preset);
    size_t asked = 0;
    if (!c.answers.empty()) {
      mem.archive->OnNeedPassword = [&](TObject*, std::string& newPassword) {
        newPassword = c.answers.at(asked++);
      };
    }
    TMemoryStream out;
    if (c.succeeds) {
      EXPECT_EQ(DecodeAt(*mem.archive, 0, out), crc);
      EXPECT_EQ(out.Size(), item.GetUnpackedSize());
    } else {
      try {
        DecodeAt(*mem.archive, 0, out);
        ADD_FAILURE() << "decoded with a wrong password";
      } catch (const EAbZipInvalidPassword& e) {
        EXPECT_EQ(e.ErrorCode(), 4);
      }
      EXPECT_EQ(out.Size(), 0) << "a wrong password never produces output";
    }
    EXPECT_EQ(asked, c.asked);
  }
}
