// AbZip64Test.cpp - ZIP64 records made by hand in the forms writers use: the end record and its
// locator with and without markers, extensible data, behind a comment and a self-extracting stub,
// the 0x0001 extra holding exactly the marked fields, streamed members with 8-byte descriptors.
#include <gtest/gtest.h>

#include "archive/AbExcept.h"
#include "zip/AbBitBkt.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipExtraField.h"
#include "ZipTestSupport.h"

namespace {

constexpr auto Le = abtest::LE;

// Which 32-bit fields of a central record hold the marker (their value moves to the extra).
enum : unsigned { kUnpacked = 1, kPacked = 2, kOffset = 4, kDisk = 8 };

struct TForm {
  const char* Name;
  unsigned CentralMarkers;  // fields moved to the central ZIP64 extra
  bool EndMarkers;          // end record fields at their marker values
  bool Extensible;          // ZIP64 end record with extensible data after its fixed part
  bool LocalZip64;          // local headers with the extra and marker sizes
  std::string Comment;
  std::string Stub;         // bytes in front, offsets not adjusted
};

struct TPlain {
  std::string Name;
  std::string Plain;
  std::string Data;
  uint16_t Method;
};

std::string BuildZip64(const TForm& form, const std::vector<TPlain>& members) {
  TMemoryStream out;
  std::vector<uint64_t> offsets;
  for (const TPlain& m : members) {
    offsets.push_back(static_cast<uint64_t>(out.Position()));
    TAbZipLocalFileHeader h;
    h.NeededVersion = 45;
    h.Method = m.Method;
    h.Crc32 = abtest::Crc(m.Plain);
    h.PackedSize = static_cast<uint32_t>(m.Data.size());
    h.UnpackedSize = static_cast<uint32_t>(m.Plain.size());
    h.SetName(m.Name);
    if (form.LocalZip64) {
      h.PackedSize = h.UnpackedSize = Ab_Zip64Marker32;
      h.SetExtra(Le(Ab_ExtraZip64, 2) + Le(16, 2) + Le(m.Plain.size(), 8) + Le(m.Data.size(), 8));
    }
    h.WriteTo(out);
    out.WriteBuffer(m.Data.data(), static_cast<int32_t>(m.Data.size()));
  }
  const uint64_t directory = static_cast<uint64_t>(out.Position());
  for (size_t i = 0; i < members.size(); ++i) {
    const TPlain& m = members[i];
    TAbZipDirectoryFileHeader h;
    h.MadeByVersion = 45;
    h.NeededVersion = 45;
    h.Method = m.Method;
    h.Crc32 = abtest::Crc(m.Plain);
    h.PackedSize = static_cast<uint32_t>(m.Data.size());
    h.UnpackedSize = static_cast<uint32_t>(m.Plain.size());
    h.LocalHeaderOffset = static_cast<uint32_t>(offsets[i]);
    h.SetName(m.Name);
    std::string fields;
    if (form.CentralMarkers & kUnpacked) fields += Le(m.Plain.size(), 8), h.UnpackedSize = Ab_Zip64Marker32;
    if (form.CentralMarkers & kPacked) fields += Le(m.Data.size(), 8), h.PackedSize = Ab_Zip64Marker32;
    if (form.CentralMarkers & kOffset) fields += Le(offsets[i], 8), h.LocalHeaderOffset = Ab_Zip64Marker32;
    if (form.CentralMarkers & kDisk) fields += Le(0, 4), h.StartDisk = Ab_Zip64Marker16;
    // Another block in front of it, as writers add time stamps.
    if (!fields.empty())
      h.SetExtra(Le(Ab_ExtraExtendedTimestamp, 2) + Le(5, 2) + std::string("\x01\0\0\0\0", 5) +
                 Le(Ab_ExtraZip64, 2) + Le(fields.size(), 2) + fields);
    h.WriteTo(out);
  }
  const uint64_t directorySize = static_cast<uint64_t>(out.Position()) - directory;
  const uint64_t zip64End = static_cast<uint64_t>(out.Position());
  TAbZip64EndRecord record;
  record.RecordSize = 44 + (form.Extensible ? 10 : 0);
  record.MadeByVersion = record.NeededVersion = 45;
  record.DiskEntries = record.TotalEntries = members.size();
  record.DirectorySize = directorySize;
  record.DirectoryOffset = directory;
  record.WriteTo(out);
  if (form.Extensible) out.WriteBuffer("\x99\x99\x06\x00" "abcdef", 10);
  TAbZip64Locator locator;
  locator.EndRecordOffset = zip64End;
  locator.TotalDisks = 1;
  locator.WriteTo(out);
  TAbZipDirectoryFileFooter end;
  end.DiskEntries = end.TotalEntries = form.EndMarkers ? Ab_Zip64Marker16 : static_cast<uint16_t>(members.size());
  end.DirectorySize = form.EndMarkers ? Ab_Zip64Marker32 : static_cast<uint32_t>(directorySize);
  end.DirectoryOffset = form.EndMarkers ? Ab_Zip64Marker32 : static_cast<uint32_t>(directory);
  end.SetComment(form.Comment);
  end.WriteTo(out);
  return form.Stub + std::string(out.Bytes().begin(), out.Bytes().end());
}

std::vector<TPlain> SampleMembers() {
  return {{"a.txt", "stored bytes", "stored bytes", 0},
          {"dir/b.txt", abtest::kHelloText, abtest::kHelloDeflated, 8},
          {"empty", "", "", 0}};
}

struct TOpened {
  abtest::TScratch dir;
  std::unique_ptr<TAbZipArchive> archive;
  explicit TOpened(const std::string& bytes) {
    abtest::WriteFile(dir / "t.zip", bytes);
    archive = std::make_unique<TAbZipArchive>(dir / "t.zip", fmOpenRead | fmShareDenyNone);
    archive->TestHook = [](TAbZipArchive& a, TAbZipItem& item) { TestMember(a, item); };
    archive->Load();
  }
  std::string Extract(int i) {
    TMemoryStream out;
    ExtractMemberToStream(*archive, archive->ZipItem(i), &out);
    return std::string(out.Bytes().begin(), out.Bytes().end());
  }
};

class Zip64Forms : public ::testing::TestWithParam<TForm> {};

TEST_P(Zip64Forms, ListTestAndExtractEveryMember) {
  const std::vector<TPlain> members = SampleMembers();
  TOpened t(BuildZip64(GetParam(), members));
  ASSERT_EQ(t.archive->ItemCount(), 3);
  EXPECT_TRUE(t.archive->Directory().Zip64);
  EXPECT_EQ(t.archive->ZipfileComment(), GetParam().Comment);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(members[i].Name);
    TAbZipItem& item = t.archive->ZipItem(i);
    EXPECT_EQ(item.RawName(), members[i].Name);
    EXPECT_EQ(item.UnpackedSize64(), members[i].Plain.size());
    EXPECT_EQ(item.PackedSize64(), members[i].Data.size());
    EXPECT_EQ(item.UnpackedSize(), static_cast<int64_t>(members[i].Plain.size()));
    EXPECT_NO_THROW(t.archive->TestItem(i));
    EXPECT_EQ(t.Extract(i), members[i].Plain);
  }
}

const TForm kForms[] = {
    {"all_marked", kUnpacked | kPacked | kOffset | kDisk, true, false, false, "", ""},
    {"offset_only", kOffset, true, false, false, "", ""},
    {"sizes_only_end_unmarked", kUnpacked | kPacked, false, false, false, "", ""},
    {"no_extra_end_marked", 0, true, false, false, "", ""},
    {"extensible_data", kPacked, true, true, false, "", ""},
    {"local_extra", kUnpacked | kPacked, true, false, true, "", ""},
    {"behind_comment", kOffset, true, false, false, "a comment PK\x05\x06 with a signature in it", ""},
    {"self_extracting_unadjusted", kOffset, true, false, false, "", std::string("MZ stub ") + std::string(300, 'x')},
};

INSTANTIATE_TEST_SUITE_P(Hand, Zip64Forms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.Name); });

// 64-bit values beyond what 32 bits hold survive the extra; fields without the marker are not
// looked for in it (a writer may add the extra with nothing in it).
TEST(Zip64Extra, HoldsExactlyTheMarkedFieldsInTheStandardOrder) {
  TAbZipDirectoryFileHeader h;
  h.PackedSize = Ab_Zip64Marker32;
  h.UnpackedSize = 7;
  h.SetExtra(Le(Ab_ExtraZip64, 2) + Le(16, 2) + Le(0x100000000ull, 8) + Le(0x123456789ull, 8));
  TAbZip64Sizes s = AbResolveZip64(h, Ab_Zip64Marker32, 0, true);
  EXPECT_EQ(s.UnpackedSize, 7u);
  EXPECT_EQ(s.PackedSize, 0x100000000ull);
  EXPECT_EQ(s.LocalHeaderOffset, 0x123456789ull);
  // Too short for the offset: the marker stays and the member is refused later as out of bounds.
  h.SetExtra(Le(Ab_ExtraZip64, 2) + Le(8, 2) + Le(0xFFFFFFFFull, 8));
  s = AbResolveZip64(h, Ab_Zip64Marker32, 0, true);
  EXPECT_EQ(s.PackedSize, 0xFFFFFFFFull);
  EXPECT_EQ(s.LocalHeaderOffset, 0xFFFFFFFFull);
  // An empty extra leaves real 32-bit values alone.
  h.PackedSize = 5;
  h.SetExtra(Le(Ab_ExtraZip64, 2) + Le(0, 2));
  s = AbResolveZip64(h, 99, 0, true);
  EXPECT_TRUE(s.HasZip64Extra);
  EXPECT_EQ(s.PackedSize, 5u);
  EXPECT_EQ(s.LocalHeaderOffset, 99u);
}

// Streamed members: local sizes zero, data descriptor after the data in each of its forms; test
// reads it in the form that fits and, under the zip kit component's rules, reports a descriptor
// that contradicts the directory (tolerant rules hold the data to the central record alone, as
// unzip and 7-Zip do).
TEST(DataDescriptor, EveryFormIsReadAndADisagreeingOneIsReported) {
  struct TCase {
    const char* What;
    bool Signature;
    bool Wide;
    bool LocalZip64;
    uint32_t CrcXor;
  };
  const TCase cases[] = {{"signed 4-byte", true, false, false, 0},   {"bare 4-byte", false, false, false, 0},
                         {"signed 8-byte", true, true, false, 0},    {"bare 8-byte", false, true, false, 0},
                         {"8-byte by local extra", true, true, true, 0}, {"bare 8-byte by extra", false, true, true, 0},
                         {"wrong CRC", true, false, false, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    abtest::TMember m = abtest::Stored("s.txt", "streamed payload");
    m.Flags = Ab_ZipFlagDataDescriptor;
    const uint64_t size = m.Data.size();
    m.EditLocal = [&](TAbZipLocalFileHeader& h) {
      h.Crc32 = 0, h.PackedSize = 0, h.UnpackedSize = 0;
      if (c.LocalZip64) h.SetExtra(Le(Ab_ExtraZip64, 2) + Le(16, 2) + Le(0, 16));
    };
    m.AfterData = (c.Signature ? Le(Ab_ZipDataDescriptorSignature, 4) : "") + Le(m.Crc ^ c.CrcXor, 4) +
                  Le(size, c.Wide ? 8 : 4) + Le(size, c.Wide ? 8 : 4);
    TOpened t(abtest::BuildArchive({m, abtest::Stored("next", "n")}));
    EXPECT_EQ(t.Extract(0), "streamed payload");
    EXPECT_NO_THROW(t.archive->TestItem(0));
    t.archive->SetRecordRules(TAbRecordRules::Component);
    if (c.CrcXor == 0) {
      EXPECT_NO_THROW(t.archive->TestItem(0));
    } else {
      try {
        t.archive->TestItem(0);
        ADD_FAILURE() << "no error";
      } catch (const EAbZipInvalidLFH& e) {
        EXPECT_NE(e.Message().find("data descriptor's CRC-32"), std::string::npos) << e.Message();
      }
    }
    EXPECT_NO_THROW(t.archive->TestItem(1));
  }
}

}  // namespace

namespace {

// More entries than the end record's 16-bit count holds: with the ZIP64 end record, and without
// it (old writers let the count wrap; the directory's extent still tells where it ends).
TEST(Zip64Entries, MoreThan65535EntriesWithAndWithoutTheZip64Record) {
  std::vector<TPlain> members;
  for (int i = 0; i < 65537; ++i) members.push_back({"f" + std::to_string(i), "x", "x", 0});
  const TForm zip64 = {"many", 0, true, false, false, "", ""};
  TOpened t(BuildZip64(zip64, members));
  ASSERT_EQ(t.archive->ItemCount(), 65537);
  EXPECT_EQ(t.archive->Directory().Entries, 65537u);
  EXPECT_EQ(t.archive->ZipItem(65536).RawName(), "f65536");
  EXPECT_EQ(t.Extract(65536), "x");

  std::vector<abtest::TMember> plain;
  for (int i = 0; i < 65537; ++i) plain.push_back(abtest::Stored("f" + std::to_string(i), "y"));
  TOpened wrapped(abtest::BuildArchive(plain));
  ASSERT_EQ(wrapped.archive->ItemCount(), 65537);
  EXPECT_EQ(wrapped.Extract(65536), "y");
}

}  // namespace
