// AbZipRecordsTest.cpp - the ZIP records read and write their file layout and check signatures.
#include <gtest/gtest.h>

#include "archive/AbExcept.h"
#include "zip/AbZipRecords.h"

namespace {

// Nearly every field has a value of its own, so two fields swapped in reading or writing would
// show. The high byte of Method is set on purpose: MethodByte must give 8 for 0x0108.
TAbZipDirectoryFileHeader SampleCentral() {
  TAbZipDirectoryFileHeader h;
  h.MadeByVersion = 0x031E;
  h.NeededVersion = 20;
  h.Flags = 0x0806;
  h.Method = 0x0108;
  h.ModTime = 0x6C21;
  h.ModDate = 0x5A8F;
  h.Crc32 = 0xCAFEBABE;
  h.PackedSize = 1234;
  h.UnpackedSize = 56789;
  h.SetName("dir/sub/file.txt");
  h.SetExtra(std::string("UT\x05\0\x01\x02\x03\x04\x05", 9));
  h.SetComment("a comment");
  h.StartDisk = 2;
  h.InternalAttributes = 1;
  h.ExternalAttributes = 0x81A40000;
  h.LocalHeaderOffset = 0x12345678;
  return h;
}

TEST(AbZipRecords, CentralHeaderRoundTripsAndKeepsEveryStoredByte) {
  TMemoryStream stream;
  SampleCentral().WriteTo(stream);
  // The fixed part takes 46 bytes, followed by the name (16), the extra (9) and the comment (9),
  // 80 in all.
  ASSERT_EQ(stream.Size(), 46 + 16 + 9 + 9);
  stream.SetPosition(0);
  TAbZipDirectoryFileHeader h;
  h.ReadFrom(stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(h.MadeByVersion, 0x031E);
  EXPECT_EQ(h.Flags, 0x0806);
  EXPECT_EQ(h.Crc32, 0xCAFEBABEu);
  EXPECT_EQ(h.UnpackedSize, 56789u);
  EXPECT_EQ(h.Name(), "dir/sub/file.txt");
  EXPECT_EQ(h.ExtraLength, 9);
  EXPECT_EQ(h.ExtraField().Bytes().size(), 9u);
  EXPECT_EQ(h.Extra(), "UT\x05");  // as text the extra field ends at its first zero byte
  EXPECT_EQ(h.Comment(), "a comment");
  EXPECT_EQ(h.StartDisk, 2);
  EXPECT_EQ(h.ExternalAttributes, 0x81A40000u);
  EXPECT_EQ(h.LocalHeaderOffset, 0x12345678u);
  EXPECT_EQ(h.MethodByte(), 8);
}

TEST(AbZipRecords, WrongSignatureRaisesAfterTheWholeRecordWasConsumed) {
  TMemoryStream stream;
  SampleCentral().WriteTo(stream);
  stream.Memory()[2] = 3;  // PK 03 02
  stream.SetPosition(0);
  TAbZipDirectoryFileHeader h;
  // Caught by hand because the error code is checked as well as the type.
  try {
    h.ReadFrom(stream);
    FAIL() << "no exception";
  } catch (const EAbZipInvalid& e) {
    EXPECT_EQ(e.ErrorCode(), 28);
  }
  // The reader went past name, extra and comment before it raised, so the stream stands at the end
  // of the record.
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(AbZipRecords, LocalHeaderWithEmptyNameAndEndRecordWithoutComment) {
  TAbZipLocalFileHeader local;
  local.Method = 0;
  TMemoryStream stream;
  local.WriteTo(stream);
  TAbZipDirectoryFileFooter end;
  end.TotalEntries = end.DiskEntries = 3;
  end.DirectoryOffset = 77;
  end.WriteTo(stream);
  // Only the fixed parts are there, 30 and 22 bytes. Both records are read back from one stream,
  // so the first read must stop exactly at byte 30 for the second to find its signature.
  EXPECT_EQ(stream.Size(), 30 + 22);
  stream.SetPosition(0);
  TAbZipLocalFileHeader readLocal;
  readLocal.ReadFrom(stream);
  // An empty name still counts as present after reading, whereas the empty comment of the end
  // record below does not.
  EXPECT_TRUE(readLocal.NameField().Present());
  EXPECT_EQ(readLocal.Name(), "");
  TAbZipDirectoryFileFooter readEnd;
  readEnd.ReadFrom(stream);
  EXPECT_EQ(readEnd.TotalEntries, 3);
  EXPECT_EQ(readEnd.DirectoryOffset, 77u);
  EXPECT_FALSE(readEnd.CommentField().Present());
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(AbZipRecords, TruncatedRecordKeepsOldFieldsAndFailsOnTheSignature) {
  TMemoryStream stream;
  // Three bytes, one short of a signature. Fields the stream does not reach keep their values, so
  // TotalEntries is still 9 after the exception.
  stream.WriteBuffer("PK\x05", 3);
  stream.SetPosition(0);
  TAbZipDirectoryFileFooter end;
  end.TotalEntries = 9;
  EXPECT_THROW(end.ReadFrom(stream), EAbZipInvalid);
  EXPECT_EQ(end.TotalEntries, 9);
}

TEST(AbZipRecords, MethodDerivedValues) {
  struct Case {
    uint16_t method, flags;
    // Only method 6 gives values other than 0, and it is judged by the low byte, so 0x0106 counts
    // as 6. Flag 2 raises the dictionary kind from 1 to 2, and flag 4 the tree count from 2 to 3;
    // flags 6 do both.
    uint8_t dictionary, trees;
  } cases[] = {{6, 0, 1, 2}, {6, 2, 2, 2}, {6, 4, 1, 3}, {6, 6, 2, 3}, {8, 6, 0, 0}, {0x0106, 6, 2, 3}};
  for (const auto& c : cases) {
    TAbZipLocalFileHeader h;
    h.Method = c.method;
    h.Flags = c.flags;
    EXPECT_EQ(h.DictionaryKind(), c.dictionary) << c.method << "/" << c.flags;
    EXPECT_EQ(h.TreeCount(), c.trees) << c.method << "/" << c.flags;
  }
}

TEST(AbZipRecords, DataDescriptorIsTwelveBytes) {
  TAbZipDataDescriptor d;
  d.Crc32 = 0x01020304;
  TMemoryStream stream;
  d.WriteTo(stream);
  // Three 4-byte fields and no signature in front: the first byte is already the lowest byte of
  // the CRC, 4 of 0x01020304.
  ASSERT_EQ(stream.Size(), 12);
  EXPECT_EQ(stream.Memory()[0], 4);
}

}  // namespace
