// AbZipItemTest.cpp - the packed ZIP item: its central record survives the packing byte for
// byte, and its disk path is made from the name as read.
#include <gtest/gtest.h>

#include <string>

#include "archive/AbArena.h"
#include "zip/AbZipItem.h"

namespace {

// Copies by explicit length, so the zero bytes that extra fields and comments may hold stay in the
// string; a copy as C text would end at the first one.
std::string Contents(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

std::string RecordBytes(const TAbZipDirectoryFileHeader& h) {
  TMemoryStream stream;
  h.WriteTo(stream);
  return Contents(stream);
}

// Expects an empty stream: the bytes go in at the current position, and the rewind lets the next
// read start at the record. It returns the caller's own stream, so the call can stand as an
// argument while the caller still checks the position afterwards.
TMemoryStream& StreamOf(TMemoryStream& stream, const std::string& bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

std::string Zip64Extra(uint64_t unpacked, uint64_t packed, uint64_t offset, uint32_t disk) {
  // Block id 1 and payload length 0x1C, both little-endian: 28 bytes, which is three 8-byte values
  // plus the 4-byte disk number. The length 4 is given because the literal holds zero bytes.
  std::string block("\x01\x00\x1C\x00", 4);
  for (const uint64_t v : {unpacked, packed, offset})
    for (int i = 0; i < 8; ++i) block += static_cast<char>((v >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) block += static_cast<char>((disk >> (8 * i)) & 0xFF);
  return block;
}

}  // namespace

TEST(AbZipItem, CentralRecordSurvivesThePackingByteForByte) {
  struct Case {
    const char* what;
    TAbZipDirectoryFileHeader header;
    uint64_t packed, unpacked, offset;
    uint32_t disk;
  };
  auto make = [](const std::string& name, const std::string& extra, const std::string& comment, uint32_t size32,
                 uint32_t offset32, uint16_t disk16) {
    TAbZipDirectoryFileHeader h;
    h.MadeByVersion = 0x031E;
    h.NeededVersion = 45;
    h.Flags = 0x0809;
    h.Method = 0x0108;
    h.ModTime = 0x6C21;
    h.ModDate = 0x5A8F;
    h.Crc32 = 0xCAFEBABE;
    // Both sizes share one value, so a marker of 0xFFFFFFFF stands in both fields at once.
    h.PackedSize = h.UnpackedSize = size32;
    h.InternalAttributes = 1;
    h.ExternalAttributes = 0x81A40000;
    h.LocalHeaderOffset = offset32;
    h.StartDisk = disk16;
    h.SetName(name);
    h.SetExtra(extra);
    h.SetComment(comment);
    return h;
  };
  const std::string zeros("UT\x05\0\x01\x02\0\0\x05", 9);
  // The ZIP64 values are all different and too large for the fields they replace (5 << 32 needs
  // more than 32 bits, 70000 more than 16), so a swapped or cut value shows. The extra takes the
  // unpacked size first, while a case lists the packed size first.
  Case cases[] = {
      {"zero bytes inside extra and comment", make("dir/f.txt", zeros, std::string("a\0b", 3), 77, 9, 2), 77, 77, 9, 2},
      {"ZIP64 extra widens every marked field", make("big", Zip64Extra(5ull << 32, 6ull << 32, 7ull << 32, 70000),
                                                    "", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF),
       6ull << 32, 5ull << 32, 7ull << 32, 70000},
      {"markers without the extra stay markers", make("m", "", "", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF), 0xFFFFFFFF,
       0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF},
      {"no name, extra or comment", make("", "", "", 0, 0, 0), 0, 0, 0, 0},
  };
  for (Case& c : cases) {
    const std::string bytes = RecordBytes(c.header);
    TAbArena storage;
    // Each record is read once with an arena and once with none; the results must be the same. The
    // arena is declared outside this loop and so outlives the items that were given it.
    for (TAbArena* where : {&storage, static_cast<TAbArena*>(nullptr)}) {
      TMemoryStream in;
      TAbZipItem item;
      item.ReadFrom(StreamOf(in, bytes), nullptr, where);
      EXPECT_EQ(in.Position(), in.Size()) << c.what;
      EXPECT_EQ(item.PackedSize64(), c.packed) << c.what;
      EXPECT_EQ(item.UnpackedSize64(), c.unpacked) << c.what;
      EXPECT_EQ(item.RelativeOffset(), c.offset) << c.what;
      EXPECT_EQ(item.StartDisk(), c.disk) << c.what;
      // The 32-bit getter still gives the stored field, 0xFFFFFFFF in the ZIP64 case, where
      // PackedSize64 gives 6 << 32.
      EXPECT_EQ(item.PackedSize32(), c.header.PackedSize) << c.what;
      EXPECT_EQ(item.CommentBytes(), c.header.CommentField().Bytes()) << c.what;
      TMemoryStream out;
      item.SaveCDHToStream(out);
      EXPECT_EQ(Contents(out), bytes) << c.what;
    }
  }
}

TEST(AbZipItem, DiskPathIsTheNameAsReadWithBackslashesAndKeepsItOnRename) {
  struct Case {
    const char* stored;
    uint16_t flags;
    const char* diskPath;
  } cases[] = {
      {"dir/sub/file.txt", 0, "dir\\sub\\file.txt"},
      {"a\\b/c", 0, "a\\b\\c"},
      {"dir/", 0, "dir\\"},
      {"", 0, ""},
      {"caf\x82/x", 0, "caf\xC3\xA9\\x"},          // CP437: read as the name options read it
      {"caf\xC3\xA9/x", Ab_ZipFlagUtf8, "caf\xC3\xA9\\x"},
  };
  const TAbZipNameOptions options;
  for (const Case& c : cases) {
    TAbZipDirectoryFileHeader h;
    h.Flags = c.flags;
    h.SetName(c.stored);
    TMemoryStream in;
    TAbArena storage;
    TAbZipItem item;
    item.ReadFrom(StreamOf(in, RecordBytes(h)), &options, &storage);
    EXPECT_EQ(item.DiskPath(), c.diskPath) << c.stored;
    EXPECT_EQ(item.RawName(), c.stored);
    // Renaming changes the stored name only; the disk path still comes from the name that was
    // read.
    item.SetStoredName("renamed/file");
    EXPECT_EQ(item.StoredName(), "renamed/file");
    EXPECT_EQ(item.DiskPath(), c.diskPath) << c.stored;
  }
  // An item that was never read has no disk path, even once it has a name. A path set by hand
  // comes back unchanged, with its forward slashes.
  TAbZipItem fresh;
  fresh.SetStoredName("a/b");
  EXPECT_EQ(fresh.DiskPath(), "");
  fresh.SetDiskPath("/home/u/a/b");
  EXPECT_EQ(fresh.DiskPath(), "/home/u/a/b");
}
