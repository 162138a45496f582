// AbZipNamesTest.cpp - how member names and comments are read: the UTF-8 flag, the Unicode path
// and comment extras (only with a matching CRC), unflagged UTF-8, the OEM and a chosen code page.
#include <gtest/gtest.h>

#include "zip/AbZipArchive.h"
#include "zip/AbZipNames.h"
#include "ZipTestSupport.h"

namespace {

using abtest::ExtraBlock;
using abtest::LE;

// An Info-ZIP Unicode block for a header field; crcXor spoils the CRC.
std::string UnicodeBlock(uint16_t id, const std::string& field, const std::string& text, uint8_t version = 1,
                         uint32_t crcXor = 0) {
  // The payload is one version byte, the CRC-32 of the field as stored in four little-endian
  // bytes, then the text without a terminator. "naïve.txt" is 10 bytes in UTF-8, which makes 15 in
  // all. A crcXor of 0 leaves the CRC right; any other value makes it wrong.
  return ExtraBlock(id, std::string(1, static_cast<char>(version)) + LE(abtest::Crc(field) ^ crcXor, 4) + text);
}

TEST(AbZipNames, Utf8Validation) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  // The refused cases each break another rule: a sequence cut short, a lone continuation byte, a
  // lead byte followed by plain "(", and a five-byte form. F4 90 80 80 would decode to 0x110000,
  // one past the last code point, 0x10FFFF.
  const Case cases[] = {
      {"plain.txt", true},          {"caf\xC3\xA9", true},          {"\xE3\x83\x86\xE3\x82\xB9", true},
      {"\xF0\x9F\x98\x80", true},   {"caf\xC3", false},             {"\xC0\xAF", false},  // overlong "/"
      {"\xE0\x80\xAF", false},      {"\xED\xA0\x80", false},        // surrogate
      {"\xF4\x90\x80\x80", false},  {"\x82", false},                {"\xC3\x28", false},
      {"\xF8\x88\x80\x80\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AbIsUtf8(c.bytes), c.valid) << c.bytes;
}

// The expected names are UTF-8, the system code page of the POSIX build; the Win32 build converts
// into its ANSI code page instead (and keeps UTF-8 names as they are).
#ifndef _WIN32
struct TNameCase {
  const char* label;
  // The name's bytes as the header holds them, in whatever encoding the case is about.
  std::string stored;
  uint16_t flags;
  std::string extra;
  TAbZipNameOptions options;
  std::string expected;
};

// Pins which source of a name wins. The UTF-8 flag beats everything, even a valid Unicode extra.
// Without it, a valid extra and valid UTF-8 both come before the code page, which is the chosen
// one or else 437. With AsStored only the flag counts, and other names are read as code page 437.
TEST(AbZipNames, ReadingOrderOfAName) {
  // The byte 0x82 alone is not valid UTF-8, so this name cannot be taken for UTF-8 and shows the
  // fallback to the code page.
  const std::string cp437 = "caf\x82.txt";  // é in code page 437
  const std::string utf8 = "caf\xC3\xA9.txt";
  const TAbZipNameOptions modern{};
  const TAbZipNameOptions asStored{.AsStored = true, .CodePage = {}};
  const TAbZipNameOptions cp932{.AsStored = false, .CodePage = "CP932"};
  const TAbZipNameOptions cp866{.AsStored = false, .CodePage = "CP866"};
  // An extra that fails a check is dropped without an error, and reading goes on as if it were
  // absent, hence "café.txt" in those cases. The one cut short has fewer than the five bytes that
  // version and CRC need. In the as-stored case the two bytes C3 A9 become two characters of code
  // page 437.
  const std::vector<TNameCase> cases = {
      {"flagged UTF-8", utf8, 0x0800, "", modern, "café.txt"},
      {"unflagged valid UTF-8", utf8, 0, "", modern, "café.txt"},
      {"unflagged OEM", cp437, 0, "", modern, "café.txt"},
      {"Unicode path extra", cp437, 0, UnicodeBlock(0x7075, cp437, "naïve.txt"), modern, "naïve.txt"},
      {"Unicode path extra behind another block", cp437, 0,
       ExtraBlock(0x5455, "\x01" + LE(0, 4)) + UnicodeBlock(0x7075, cp437, "naïve.txt"), modern, "naïve.txt"},
      {"Unicode path extra, wrong CRC", cp437, 0, UnicodeBlock(0x7075, cp437, "naïve.txt", 1, 1), modern, "café.txt"},
      {"Unicode path extra, CRC of another name", cp437, 0, UnicodeBlock(0x7075, "other", "naïve.txt"), modern,
       "café.txt"},
      {"Unicode path extra, unknown version", cp437, 0, UnicodeBlock(0x7075, cp437, "naïve.txt", 2), modern,
       "café.txt"},
      {"Unicode path extra, text not UTF-8", cp437, 0, UnicodeBlock(0x7075, cp437, "na\xEF.txt"), modern, "café.txt"},
      {"Unicode path extra, empty", cp437, 0, UnicodeBlock(0x7075, cp437, ""), modern, "café.txt"},
      {"Unicode path extra, cut short", cp437, 0, ExtraBlock(0x7075, "\x01\x00\x00"), modern, "café.txt"},
      {"comment extra is not a name", cp437, 0, UnicodeBlock(0x6375, cp437, "naïve.txt"), modern, "café.txt"},
      {"flag wins over the extra", "a.txt", 0x0800, UnicodeBlock(0x7075, "a.txt", "b.txt"), modern, "a.txt"},
      {"as stored: no extra, no guessing", utf8, 0, UnicodeBlock(0x7075, utf8, "naïve.txt"), asStored,
       "caf├⌐.txt"},
      {"as stored: flag still counts", utf8, 0x0800, "", asStored, "café.txt"},
      {"Shift-JIS", "\x83\x65\x83\x58\x83\x67.txt", 0, "", cp932, "テスト.txt"},
      {"CP866", "\x8F\xE0\xA8\xA2\xA5\xE2.txt", 0, "", cp866, "Привет.txt"},
      {"code page after UTF-8", utf8, 0, "", cp932, "café.txt"},
      {"code page after the extra", cp437, 0, UnicodeBlock(0x7075, cp437, "naïve.txt"), cp932, "naïve.txt"},
      {"bytes the code page lacks", "a\xFF.txt", 0, "", cp932, "a\xEF\xBF\xBD.txt"},
  };
  for (const TNameCase& c : cases) {
    TAbZipDirectoryFileHeader header;
    header.Flags = c.flags;
    header.SetName(c.stored);
    header.SetExtra(c.extra);
    EXPECT_EQ(AbMemberName(header, &c.options), c.expected) << c.label;
  }
}

TEST(AbZipNames, CommentFromItsOwnExtraOnlyWithTheRightCrc) {
  // The replacement text ends in a check mark that code page 437 does not have, so the result
  // tells whether the extra or the stored bytes were read.
  const std::string stored = "r\x82sum\x82";  // résumé in code page 437
  TAbZipDirectoryFileHeader header;
  header.SetName("a.txt");
  header.SetComment(stored);
  const TAbZipNameOptions modern{};
  header.SetExtra(UnicodeBlock(0x6375, stored, "résumé ✓"));
  EXPECT_EQ(AbMemberComment(header, &modern), "résumé ✓");
  EXPECT_EQ(AbMemberName(header, &modern), "a.txt");
  // Flipping a single bit of the CRC is enough for the extra to be ignored.
  header.SetExtra(UnicodeBlock(0x6375, stored, "résumé ✓", 1, 0x100));
  EXPECT_EQ(AbMemberComment(header, &modern), "résumé");
  // The CRC matches the comment here, but the block has the id of the path extra, so it must not
  // supply a comment.
  header.SetExtra(UnicodeBlock(0x7075, stored, "résumé ✓"));
  EXPECT_EQ(AbMemberComment(header, &modern), "résumé");
}

TEST(AbZipNames, ArchiveReadsNamesOnceWithItsOptionsAndDiskPathFollows) {
  abtest::TScratch dir;
  const std::string cp437 = "dir/caf\x82.txt";
  abtest::TMember withExtra = abtest::Stored(cp437, "1");
  withExtra.Extra = UnicodeBlock(0x7075, cp437, "dir/naïve.txt");
  abtest::TMember spoiled = abtest::Stored("x\x82.txt", "2");
  // The CRC is off by one bit, so "../evil.txt" must not become the name; item 2 is read from its
  // stored bytes as "xé.txt".
  spoiled.Extra = UnicodeBlock(0x7075, "x\x82.txt", "../evil.txt", 1, 1);
  abtest::WriteFile(dir / "n.zip", abtest::BuildArchive({withExtra, abtest::Stored("\xC3\xBC.txt", "3"), spoiled}));

  TAbZipArchive library(dir / "n.zip", fmOpenRead | fmShareDenyNone);
  library.Load();
  EXPECT_EQ(library.Items(0)->StoredName(), "dir/naïve.txt");
  // The disk path follows the name taken from the extra, not the stored bytes, with the slash
  // turned into a backslash.
  EXPECT_EQ(library.Items(0)->DiskPath(), "dir\\naïve.txt");
  EXPECT_EQ(library.Items(1)->StoredName(), "ü.txt");
  EXPECT_EQ(library.Items(2)->StoredName(), "xé.txt");
  EXPECT_EQ(library.ZipItem(0).RawName(), cp437);  // the stored bytes stay as they are

  TAbZipArchive asStored(dir / "n.zip", fmOpenRead | fmShareDenyNone);
  // The options are set before Load, on a second archive object over the same file. Item 0 now
  // loses its extra although the CRC is right, and the two UTF-8 bytes of "ü" are read as two
  // characters.
  asStored.SetNameOptions({.AsStored = true, .CodePage = {}});
  asStored.Load();
  EXPECT_EQ(asStored.Items(0)->StoredName(), "dir/café.txt");
  EXPECT_EQ(asStored.Items(1)->StoredName(), "├╝.txt");
}

#endif

}  // namespace
