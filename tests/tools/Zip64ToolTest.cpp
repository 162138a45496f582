// Zip64ToolTest.cpp - zipkit on ZIP64 and streamed archives made at test time by Info-ZIP zip
// (forced, and fed from a pipe), Python zipfile (force_zip64, more than 65,535 entries) and 7-Zip
// (to a pipe, more than 65,535 entries), and on a sparse archive over 4 GiB. The slow cases are disabled by default and run by .ci/run
// (scripts/test-slow.sh).
#include <gtest/gtest.h>

#include <filesystem>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;
using abtest::TScratch;
using abtest::WriteFile;


using abtest::ZipKit;

// Tests, lists and extracts the archive; the listing must end with the member count.
void ExpectReadable(const TScratch& dir, const std::string& archive, size_t members, const std::string& mask = "") {
  const auto test = ZipKit("test " + archive);
  EXPECT_EQ(test.ExitCode, 0) << test.Output;
  EXPECT_NE(test.Output.find(std::to_string(members) + " member(s) tested, 0 failed"), std::string::npos)
      << test.Output.substr(0, 2000);
  const auto list = ZipKit("list " + archive);
  EXPECT_EQ(list.ExitCode, 0);
  EXPECT_NE(list.Output.find(" " + std::to_string(members) + " member(s)"), std::string::npos)
      << list.Output.substr(list.Output.size() > 300 ? list.Output.size() - 300 : 0);
  const auto extract = ZipKit("extract " + archive + " -d " + (dir / "dst") + (mask.empty() ? "" : " " + mask));
  EXPECT_EQ(extract.ExitCode, 0) << extract.Output.substr(0, 2000);
}

struct TMaker {
  const char* Name;
  const char* Command;  // run in a folder holding a.txt and b.bin, writes out.zip
  const char* Member;   // a member that must come out byte for byte as b.bin
};

const TMaker kMakers[] = {
    {"infozip_forced", "zip -q -fz out.zip a.txt b.bin", "b.bin"},
    {"infozip_pipe", "cat b.bin | zip -q out.zip -", "-"},
    {"infozip_pipe_stored", "cat b.bin | zip -q -0 out.zip -", "-"},
    // 7-Zip writing to a pipe: local sizes zero and a data descriptor (7-Zip adds ZIP64 records
    // only when a count or size needs them: see the slow cases below).
    {"7zip_to_pipe", "(7z a -tzip -bd -so -sib.bin x.zip < b.bin > out.zip)", "b.bin"},
    {"python_force_zip64",
     "python3 -c \"import zipfile\nwith zipfile.ZipFile('out.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
     " z.write('a.txt')\n with z.open('b.bin','w',force_zip64=True) as f: f.write(open('b.bin','rb').read())\"",
     "b.bin"},
};

class Zip64Maker : public ::testing::TestWithParam<TMaker> {};

TEST_P(Zip64Maker, TestsListsAndExtractsByteForByte) {
  TScratch dir;
  WriteFile(dir / "a.txt", abtest::SeededText(1, 5000));
  WriteFile(dir / "b.bin", abtest::SeededText(2, 300000) + abtest::SeededBinary(3, 50000));
  abtest::Run(dir.Path(), GetParam().Command);
  const std::string command = GetParam().Command;
  ExpectReadable(dir, dir / "out.zip", command.find("a.txt") == std::string::npos ? 1 : 2);
  EXPECT_TRUE(ReadFile(dir / ("dst/" + std::string(GetParam().Member))) == ReadFile(dir / "b.bin"));
}

INSTANTIATE_TEST_SUITE_P(Makers, Zip64Maker, ::testing::ValuesIn(kMakers),
                         [](const auto& info) { return std::string(info.param.Name); });

// Python writes the ZIP64 end record once the entries outnumber the 16-bit count (slow on a
// loaded machine: the unit tests cover the count with a hand-made archive).
TEST(Zip64Entries, DISABLED_MoreThan65535FromPython) {
  TScratch dir;
  abtest::Run(dir.Path(),
              "python3 -c \"import zipfile\nwith zipfile.ZipFile('many.zip','w') as z:\n"
              " for i in range(70000): z.writestr('d%d/f%05d.txt' % (i % 7, i), 'entry %d\\n' % i)\"");
  ExpectReadable(dir, dir / "many.zip", 70000, "d6/f69999.txt");
  EXPECT_EQ(ReadFile(dir / "dst/d6/f69999.txt"), "entry 69999\n");
}

// 7-Zip over the same limit (slow: the files are made on disk).
TEST(Zip64Entries, DISABLED_MoreThan65535From7Zip) {
  TScratch dir;
  abtest::Run(dir.Path(), "mkdir src && cd src && python3 -c \"\nfor i in range(66000): open('f%05d' % i,'w').write(str(i))\" "
                          "&& 7z a -tzip -mx0 -bd ../seven.zip . >/dev/null");
  ExpectReadable(dir, dir / "seven.zip", 66000, "f65999");
  EXPECT_EQ(ReadFile(dir / "dst/f65999"), "65999");
}

// A sparse archive over 4 GiB: a stored member of 4.5 GiB of zeros, then a small member whose
// local header lies beyond 4 GiB. Only the small one is extracted; test decodes both.
TEST(Zip64Large, DISABLED_MemberAndOffsetsBeyond4GiB) {
  TScratch dir;
  abtest::Run(dir.Path(),
              "python3 -c \"\nimport struct, zlib\n"
              "big = (9 << 29)\n"
              "crc = 0\nblock = bytes(1 << 24)\n"
              "for _ in range(big >> 24): crc = zlib.crc32(block, crc)\n"
              "f = open('big.zip', 'wb')\n"
              "z64 = struct.pack('<HHQQ', 1, 16, big, big)\n"
              "f.write(struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0x21, crc, 0xffffffff, 0xffffffff, 7, len(z64)) + b'big.bin' + z64)\n"
              "f.seek(big, 1)\n"
              "off2 = f.tell()\n"
              "small = b'beyond four gibibytes\\n'\n"
              "f.write(struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0x21, zlib.crc32(small), len(small), len(small), 9, 0) + b'small.txt' + small)\n"
              "cd = f.tell()\n"
              "e1 = struct.pack('<HHQQQ', 1, 24, big, big, 0)\n"
              "f.write(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 0, 0, 0x21, crc, 0xffffffff, 0xffffffff, 7, len(e1), 0, 0, 0, 0, 0) + b'big.bin' + e1)\n"
              "e2 = struct.pack('<HHQ', 1, 8, off2)\n"
              "f.write(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 0, 0, 0x21, zlib.crc32(small), len(small), len(small), 9, len(e2), 0, 0, 0, 0, 0xffffffff) + b'small.txt' + e2)\n"
              "end64 = f.tell()\n"
              "f.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 2, 2, end64 - cd, cd))\n"
              "f.write(struct.pack('<IIQI', 0x07064b50, 0, end64, 1))\n"
              "f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, 0xffffffff, 0xffffffff, 0))\"");
  ASSERT_GT(fs::file_size(dir / "big.zip"), uint64_t{1} << 32);
  const auto list = ZipKit("list " + (dir / "big.zip"));
  EXPECT_NE(list.Output.find("4831838208 4831838208"), std::string::npos) << list.Output;
  EXPECT_NE(list.Output.find("4831838230 2 member(s)"), std::string::npos) << list.Output;
  const auto test = ZipKit("test " + (dir / "big.zip"));
  EXPECT_EQ(test.ExitCode, 0) << test.Output;
  const auto extract = ZipKit("extract " + (dir / "big.zip") + " -d " + (dir / "dst") + " small.txt");
  EXPECT_EQ(extract.ExitCode, 0) << extract.Output;
  EXPECT_EQ(ReadFile(dir / "dst/small.txt"), "beyond four gibibytes\n");
}

// `zip -fz` used to list as an empty archive and exit 0: the failure must never read as success.
TEST(Zip64Entries, ForcedZip64IsNeverAnEmptyArchive) {
  TScratch dir;
  WriteFile(dir / "x.txt", "x\n");
  abtest::Run(dir.Path(), "zip -q -fz out.zip x.txt");
  const auto list = ZipKit("list " + (dir / "out.zip"));
  EXPECT_NE(list.Output.find("1 member(s)"), std::string::npos) << list.Output;
}

}  // namespace
