// ZipKitToolTest.cpp - the zipkit program from outside: archives made by Info-ZIP zip, 7-Zip and
// Python, split sets of both layouts, self-extracting files, passwords, damage and hostile names.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;

using abtest::TScratch;
using abtest::WriteFile;

// Even seconds, so the DOS time stamp holds the source files' time exactly.
const char* kStamp = "2021-06-01 10:20:30";

// Standard input is never a terminal here, so that no run waits for a typed password.
using abtest::ZipKit;

// Gives whole seconds and follows links. A failed stat gives 0, which could equal another
// failure's 0, so ExpectSameTree asserts that the file exists before it compares times.
time_t MTime(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// A tree of files with fixed contents and times: text, random bytes, an empty file, a file of
// several MiB, nested folders and an empty folder.
void MakeTree(const std::string& root) {
  // Missing parents are made too, so root itself need not exist and docs comes into being along
  // with docs/deep.
  fs::create_directories(root + "/docs/deep");
  fs::create_directories(root + "/emptydir");
  WriteFile(root + "/readme.txt", abtest::SeededText(1, 20000));
  WriteFile(root + "/random.bin", abtest::SeededBinary(2, 70000));
  WriteFile(root + "/empty.dat", "");
  WriteFile(root + "/docs/deep/big.log", abtest::SeededText(3, 3 << 20));
  WriteFile(root + "/docs/note.md", "note\n");
  // The stamping has to come last: each write or new entry above sets a fresh modification time. A
  // file added after MakeTree must be stamped again by its test, or its time is arbitrary and may
  // fall on an odd second.
  abtest::Run(root, std::string("find . -exec touch -h -d '") + kStamp + "' {} +");
}

// Walks the expected tree only, so a surplus file in the actual tree goes unnoticed. A failed
// ASSERT leaves this function but not the calling test, which runs on.
void ExpectSameTree(const std::string& expected, const std::string& actual) {
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(expected)) {
    const std::string rel = fs::relative(entry.path(), expected).string();
    const std::string other = actual + "/" + rel;
    if (entry.is_directory()) {
      EXPECT_TRUE(fs::is_directory(other)) << rel;
      // For folders only existence counts; their times are not compared, so a test may add files
      // to the source tree after it was stamped.
      continue;
    }
    ++files;
    ASSERT_TRUE(fs::exists(other)) << rel;
    // Comparing inside EXPECT_TRUE keeps the contents, up to 3 MiB of them, out of the failure
    // message; the relative name is printed instead.
    EXPECT_TRUE(ReadFile(entry.path().string()) == ReadFile(other)) << rel;
    EXPECT_EQ(MTime(entry.path().string()), MTime(other)) << rel;
  }
  // Without this an empty expected tree would pass, since the loop would have nothing to compare.
  EXPECT_GT(files, 0u);
}

// The command goes through the shell. It writes one level above the source tree, so that the
// archive does not pack itself.
struct TMaker {
  const char* name;
  const char* command;  // run in the source tree, writes ../out.zip
};

// Each row becomes one test case. With -X, zip leaves out the extra fields, so the time must come
// from the DOS stamp alone. In the streamed row, class W has no seek, so Python's zipfile cannot
// go back to fill in the local headers and puts sizes and CRC in data descriptors after the data.
const TMaker kMakers[] = {
    {"infozip-deflate", "zip -q -r -X ../out.zip ."},
    {"infozip-stored", "zip -q -r -0 ../out.zip ."},
    {"infozip-best", "zip -q -r -9 ../out.zip ."},
    {"7zip-deflate", "7z a -tzip -bd ../out.zip . >/dev/null"},
    {"7zip-stored", "7z a -tzip -mx0 -bd ../out.zip . >/dev/null"},
    // 7-Zip marks Deflate64 members as needing version 2.1.
    {"7zip-deflate64", "7z a -tzip -mm=Deflate64 -bd ../out.zip . >/dev/null"},
    {"python-deflate",
     "python3 -c \"import zipfile,os\nwith zipfile.ZipFile('../out.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
     " z.comment=b'made by python'\n for r,ds,fs in sorted(os.walk('.')):\n"
     "  for d in sorted(ds): z.write(os.path.join(r,d))\n  for f in sorted(fs): z.write(os.path.join(r,f))\""},
    {"python-stored-streamed",
     "python3 -c \"import zipfile,os,sys\nf=open('../out.zip','wb')\nclass W:\n"
     " def __init__(s): s.n=0\n def write(s,b): s.n+=len(b); return f.write(b)\n def tell(s): return s.n\n"
     " def flush(s): f.flush()\nwith zipfile.ZipFile(W(),'w',zipfile.ZIP_STORED) as z:\n"
     " for r,ds,fs in sorted(os.walk('.')):\n  for d in sorted(ds): z.write(os.path.join(r,d))\n"
     "  for x in sorted(fs): z.write(os.path.join(r,x))\""},
};

// GoogleTest shows a failing case's parameter by its maker's name, not as a byte dump.
void PrintTo(const TMaker& maker, std::ostream* os) { *os << maker.name; }

class ToolMadeArchive : public ::testing::TestWithParam<TMaker> {};

// Runs both commands on the same archive: test has to accept it without a target folder, then
// extract has to reproduce the tree. The dst folder is not made beforehand, so extract must create
// it.
TEST_P(ToolMadeArchive, TestsAndExtractsByteForByteWithTimes) {
  TScratch dir;
  MakeTree(dir / "src");
  abtest::Run(dir / "src", GetParam().command);
  const auto test = ZipKit("test " + (dir / "out.zip"));
  EXPECT_EQ(test.ExitCode, 0) << test.Output;
  const auto extract = ZipKit("extract " + (dir / "out.zip") + " -d " + (dir / "dst"));
  EXPECT_EQ(extract.ExitCode, 0) << extract.Output;
  ExpectSameTree(dir / "src", dir / "dst");
}

INSTANTIATE_TEST_SUITE_P(Makers, ToolMadeArchive, ::testing::ValuesIn(kMakers),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so "7zip-deflate64" becomes "7zip_deflate64". Names
                           // must stay distinct after this change.
                           std::string n = info.param.name;
                           for (auto& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

TEST(ZipKitTool, SplitSetsOfBothLayouts) {
  TScratch dir;
  MakeTree(dir / "src");
  // Random bytes do not compress, so this file alone takes 300000 / 65536, or about 4.6 volumes of
  // 64 KiB, which makes sure that the set is split. It is written after MakeTree and is therefore
  // stamped separately below.
  WriteFile(dir / "src/random2.bin", abtest::SeededBinary(9, 300000));
  abtest::Run(dir / "src", std::string("touch -d '") + kStamp + "' random2.bin && zip -q -r -s 64k ../set.zip .");
  ASSERT_TRUE(fs::exists(dir / "set.z01"));
  auto r = ZipKit("extract " + (dir / "set.zip") + " -d " + (dir / "today"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  ExpectSameTree(dir / "src", dir / "today");

  // The older layout: the first volume is NAME.zip, then NAME.z01, ...; the last holds the end record.
  fs::create_directories(dir / "old");
  // Counts the numbered volumes up to the first gap. The number tried is volumes + 1, hence the
  // limit of 9 for the padding: 8 looks for set.z09 and 9 looks for set.z10.
  int volumes = 0;
  while (fs::exists(dir / ("set.z" + std::string(volumes < 9 ? "0" : "") + std::to_string(volumes + 1)))) ++volumes;
  // Renames by shifting each volume one place. With five numbered volumes, set.z01 becomes
  // old/set.zip, set.z02 becomes old/set.z01, and so on to set.z05 as old/set.z04; the last round,
  // i == volumes, copies set.zip to old/set.z05.
  for (int i = 0; i <= volumes; ++i) {
    const std::string from = i < volumes ? (dir / ("set.z" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1)))
                                         : (dir / "set.zip");
    // The number here is i itself, not i + 1, so the padding ends at 10 and not at 9 as in the
    // source name.
    const std::string to = i == 0 ? "old/set.zip" : "old/set.z" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    fs::copy_file(from, dir / to);
  }
  r = ZipKit("test " + (dir / "old/set.zip"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  r = ZipKit("extract " + (dir / "old/set.zip") + " -d " + (dir / "older"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  ExpectSameTree(dir / "src", dir / "older");
}

// A directory entry takes 46 bytes plus the name. The 2000 names add up to 110,890 bytes, so the
// directory needs at least 202,890 bytes, more than three volumes of 65,536. It cannot fit on the
// last volume beside the end record, and the reader has to begin it further back and cross volume
// borders.
TEST(ZipKitTool, SplitSetWhoseDirectoryStartsOnAnEarlierVolume) {
  TScratch dir;
  fs::create_directories(dir / "src");
  // Sizes run from 0 to 39 bytes and repeat, so empty members are included. Number 1999 gets 1999
  // % 40 = 39 bytes, which the last check relies on.
  for (int i = 0; i < 2000; ++i)
    WriteFile(dir / ("src/a_rather_long_member_name_to_fill_the_directory_" + std::to_string(i) + ".txt"),
              std::string(static_cast<size_t>(i % 40), 'x'));
  abtest::Run(dir / "src", "zip -q -s 64k ../many.zip *");
  ASSERT_TRUE(fs::exists(dir / "many.z03"));
  const auto r = ZipKit("extract " + (dir / "many.zip") + " -d " + (dir / "out"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // The count does not descend into folders; the members were packed by bare name and all lie at
  // the top.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2000);
  EXPECT_EQ(ReadFile(dir / "out/a_rather_long_member_name_to_fill_the_directory_1999.txt"), std::string(39, 'x'));
}

TEST(ZipKitTool, SelfExtractingFileWithAnyName) {
  TScratch dir;
  MakeTree(dir / "src");
  abtest::Run(dir / "src", "zip -q -r ../plain.zip .");
  // The stub is 4002 bytes long, the two letters plus 4000 random bytes, so the offsets stated in
  // joined.exe are 4002 too small.
  WriteFile(dir / "stub", "MZ" + abtest::SeededBinary(4, 4000));
  // setup.exe has its offsets adjusted by zip -A; joined.exe is the plain concatenation, whose
  // stated offsets are short by the stub's length.
  abtest::Run(dir.Path(), "cat stub plain.zip > setup.exe && cp setup.exe joined.exe && zip -q -A setup.exe && "
                          "cp setup.exe setup");
  // The file setup is copied after the offsets were adjusted, so it differs from setup.exe in name
  // only and shows that the extension plays no part. Each run gets its own folder, so one run's
  // files cannot satisfy the check of another.
  for (const char* name : {"setup.exe", "setup", "joined.exe"}) {
    const auto r = ZipKit(std::string("extract ") + (dir / name) + " -d " + (dir / (std::string("x-") + name)));
    EXPECT_EQ(r.ExitCode, 0) << name << r.Output;
    ExpectSameTree(dir / "src", dir / (std::string("x-") + name));
  }
}

TEST(ZipKitTool, PasswordsRightAndWrong) {
  TScratch dir;
  MakeTree(dir / "src");
  // The password holds a blank, and the single quotes make the shell pass it as one argument, both
  // here and to zipkit.
  abtest::Run(dir / "src", "zip -q -r -P 'se cret' ../enc.zip .");
  auto r = ZipKit("extract " + (dir / "enc.zip") + " -p 'se cret' -d " + (dir / "ok"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  ExpectSameTree(dir / "src", dir / "ok");

  // A wrong password fails that member with code 4; the plain member still extracts.
  abtest::TMember secret = abtest::Stored("secret.txt", "classified");
  secret.Flags = Ab_ZipFlagEncrypted;
  // Traditional ZIP encryption ends its 12-byte header with a check byte, here the top byte of the
  // CRC-32 of the plain text. The reader compares that byte to recognise a wrong password before
  // it decrypts the data.
  secret.Data = abtest::Encrypt("right", static_cast<uint8_t>(secret.Crc >> 24), "classified");
  WriteFile(dir / "mixed.zip", abtest::BuildArchive({secret, abtest::Stored("plain.txt", "open")}));
  r = ZipKit("extract " + (dir / "mixed.zip") + " -p wrong -d " + (dir / "mixed"));
  // The run as a whole exits with 1 when a member fails; the member's own code shows only in the
  // message. The failing member comes first, so plain.txt proves that extraction went on after it.
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("zipkit: secret.txt: wrong password\n"), std::string::npos) << r.Output;
  EXPECT_FALSE(fs::exists(dir / "mixed/secret.txt"));
  EXPECT_EQ(ReadFile(dir / "mixed/plain.txt"), "open");

  // Public archives with their known passwords.
  r = ZipKit("test " + abtest::CorpusPath("crypto/zipcrypto.zip") + " -p test");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  r = ZipKit("test " + abtest::CorpusPath("crypto/Zip.deflate.pkware.zip") + " -p 12345678");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  r = ZipKit("test " + abtest::CorpusPath("crypto/zipcrypto_test_pw-test.zip") + " -p nottest");
  // Unlike the two runs before, this one passes a password that must not work, and expects the
  // failure exit.
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
}

TEST(ZipKitTool, DamagedMemberIsNamedAndItsPartialFileRemoved) {
  TScratch dir;
  WriteFile(dir / "a.txt", abtest::SeededText(5, 50000));
  WriteFile(dir / "b.txt", "intact\n");
  abtest::Run(dir.Path(), "zip -q -9 d.zip a.txt b.txt");
  // The first byte of a.txt's deflate data becomes a block of the reserved type.
  std::string bytes = ReadFile(dir / "d.zip");
  // In a local header the name length is at bytes 26 and 27 and the extra field length at 28 and
  // 29, low byte first. The casts matter where char is signed: a byte of 0x80 or more would
  // otherwise extend its sign into the high bits.
  const uint16_t nameLen = static_cast<uint8_t>(bytes[26]) | static_cast<uint8_t>(bytes[27]) << 8;
  const uint16_t extraLen = static_cast<uint8_t>(bytes[28]) | static_cast<uint8_t>(bytes[29]) << 8;
  // The fixed header is 30 bytes, so with a name of 5 and an extra field of 28 the data would
  // start at 63. Deflate reads from the low bit: 0xff gives a final block (1) of type 3, the
  // reserved one. This holds only while a.txt is the first member.
  bytes[30 + nameLen + extraLen] = '\xff';
  WriteFile(dir / "d.zip", bytes);
  const auto r = ZipKit("extract " + (dir / "d.zip") + " -d " + (dir / "out"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("a.txt: damaged data (the compressed data is invalid)"), std::string::npos) << r.Output;
  EXPECT_FALSE(fs::exists(dir / "out/a.txt"));
  EXPECT_EQ(ReadFile(dir / "out/b.txt"), "intact\n");

  // A stored member whose CRC does not match keeps its file, as the failure event was told.
  abtest::TMember bad = abtest::Stored("crc.txt", "payload");
  // Flipping one bit guarantees a different CRC while the data stays intact. The outcome differs
  // from the deflate case above: the bytes could all be written out, so the file is kept.
  bad.Crc ^= 0x10;
  WriteFile(dir / "crc.zip", abtest::BuildArchive({bad}));
  const auto c = ZipKit("extract " + (dir / "crc.zip") + " -d " + (dir / "crc"));
  EXPECT_EQ(c.ExitCode, 1);
  EXPECT_NE(c.Output.find("crc.txt: damaged data (CRC-32 mismatch); the file was kept"), std::string::npos) << c.Output;
  EXPECT_TRUE(fs::exists(dir / "crc/crc.txt"));
}

TEST(ZipKitTool, ArchivesThatCannotBeOpenedExitWithTwo) {
  TScratch dir;
  MakeTree(dir / "src");
  abtest::Run(dir / "src", "zip -q -r ../whole.zip .");
  const std::string whole = ReadFile(dir / "whole.zip");
  // The central directory and end record stand at the end of a ZIP file, so the first half has
  // local headers and data but no directory.
  WriteFile(dir / "truncated.zip", whole.substr(0, whole.size() / 2));
  WriteFile(dir / "garbage.zip", abtest::SeededBinary(6, 5000));
  WriteFile(dir / "tiny", "PK");
  // The expected text may appear anywhere in the output. An empty one is found in any output, so
  // the rows with the unknown command and the missing argument check the exit code alone.
  struct Case {
    std::string args;
    std::string expected;
  } cases[] = {
      {"test " + (dir / "truncated.zip"), "cannot open " + (dir / "truncated.zip") + ": ends early (truncated?)"},
      {"extract " + (dir / "truncated.zip") + " -d " + (dir / "t"),
       "; zipkit extract - <" + (dir / "truncated.zip") + " reads the complete members\n"},
      {"list " + (dir / "src"), "cannot open " + (dir / "src") + ": is a folder\n"},
      {"list " + (dir / "garbage.zip"), "not a ZIP archive"},
      {"test " + (dir / "tiny"), "not a ZIP archive"},
      {"test " + (dir / "missing.zip"), "no such file"},
      {"frobnicate " + (dir / "whole.zip"), ""},
      {"extract", ""},
  };
  for (const auto& c : cases) {
    const auto r = ZipKit(c.args);
    EXPECT_EQ(r.ExitCode, 2) << c.args << "\n" << r.Output;
    EXPECT_NE(r.Output.find(c.expected), std::string::npos) << c.args << "\n" << r.Output;
  }
  // The refused extract must not have written members before it gave up.
  EXPECT_FALSE(fs::exists(dir / "t/readme.txt"));
  // As the hint says: read front to back, the cut archive gives the members it holds whole.
  const auto salvaged = abtest::Capture(abtest::kZipKit + " extract - -d " + (dir / "s") + " <" + (dir / "truncated.zip"));
  // The exit is 1, not 2 as for the same file opened by name: members were recovered, yet the run
  // still counts as failed.
  EXPECT_EQ(salvaged.ExitCode, 1) << salvaged.Output;
  EXPECT_EQ(ReadFile(dir / "s/readme.txt"), ReadFile(dir / "src/readme.txt"));
}

TEST(ZipKitTool, HostileNamesNeverLeaveTheTargetFolder) {
  TScratch dir;
  const std::vector<std::string> names = {"../up1.txt",       "../../up2.txt",  "/tmp/abs-zipkit-test.txt",
                                          "..\\..\\up3.txt",  "a/../../up4.txt", "a\\b\\..\\..\\..\\up5.txt",
                                          "C:\\drive.txt",    "./ok/./fine.txt", "link/through.txt",
                                          "link/folder/"};
  std::vector<abtest::TMember> members;
  // The data repeats the member's original name, so a file found under a cleaned name can be
  // traced to the member it came from.
  for (const auto& n : names) members.push_back(abtest::Stored(n, "data of " + n));
  WriteFile(dir / "evil.zip", abtest::BuildArchive(members));
  fs::create_directories(dir / "outside");
  fs::create_directories(dir / "base/target");
  fs::create_symlink(dir / "outside", dir / "base/target/link");
  const auto r = ZipKit("extract " + (dir / "evil.zip") + " -d " + (dir / "base/target"));
  EXPECT_EQ(r.ExitCode, 1) << r.Output;  // only the members through the link fail
  // Both messages name the link inside the target and not the path of the member, so one text
  // serves for the file and for the folder.
  const std::string refusal = ": cannot create \"" + (dir / "base/target/link") + "\": the folder \"link\" is a symbolic link";
  EXPECT_NE(r.Output.find("link/through.txt" + refusal), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("link/folder/" + refusal), std::string::npos) << r.Output;
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  EXPECT_FALSE(fs::exists("/tmp/abs-zipkit-test.txt"));
  // Sweeps the whole scratch folder for strays. The iterator does not follow folder links by
  // default, so outside is visited under its own path and a file written there would be reported.
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    const std::string p = entry.path().string();
    const bool inside = p.rfind(dir / "base/target", 0) == 0;
    EXPECT_TRUE(inside || p == dir / "evil.zip" || p == dir / "base" || p == dir / "outside") << p;
  }
  // Leading ".." parts are dropped and not resolved, "." parts vanish, and an absolute name loses
  // its leading slash and lands below the target.
  EXPECT_EQ(ReadFile(dir / "base/target/up1.txt"), "data of ../up1.txt");
  EXPECT_EQ(ReadFile(dir / "base/target/ok/fine.txt"), "data of ./ok/./fine.txt");
  EXPECT_TRUE(fs::exists(dir / "base/target/tmp/abs-zipkit-test.txt"));
}

TEST(ZipKitTool, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
  TScratch dir;
  WriteFile(dir / "secret", "untouched");
  WriteFile(dir / "f.zip", abtest::BuildArchive({abtest::Stored("f.txt", "new")}));
  fs::create_directories(dir / "t");
  fs::create_symlink(dir / "secret", dir / "t/f.txt");
  auto r = ZipKit("extract " + (dir / "f.zip") + " -d " + (dir / "t"));
  // A link in the member's place counts as an existing file. Keeping it is no failure, so the exit
  // stays 0 and only the notice tells of it.
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("zipkit: 1 existing file kept (-o replaces it)\n"), std::string::npos) << r.Output;
  r = ZipKit("extract " + (dir / "f.zip") + " -o -d " + (dir / "t"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_FALSE(fs::is_symlink(dir / "t/f.txt"));
  EXPECT_EQ(ReadFile(dir / "t/f.txt"), "new");
  // Had -o opened the path for writing, the new data would have gone through the link into this
  // file.
  EXPECT_EQ(ReadFile(dir / "secret"), "untouched");
}

TEST(ZipKitTool, JunkPathsMasksOverwriteAndList) {
  TScratch dir;
  MakeTree(dir / "src");
  abtest::Run(dir / "src", "zip -q -r ../a.zip .");
  // The quotes keep the shell from expanding the masks. The mask *.md has to match docs/note.md,
  // so it is not limited to the top folder, and -j then drops the docs part.
  auto r = ZipKit("extract " + (dir / "a.zip") + " -j -d " + (dir / "flat") + " '*.md' '*.txt'");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(fs::exists(dir / "flat/note.md"));
  EXPECT_TRUE(fs::exists(dir / "flat/readme.txt"));
  EXPECT_FALSE(fs::exists(dir / "flat/random.bin"));
  EXPECT_FALSE(fs::exists(dir / "flat/docs"));

  // Contents unlike the archive's make it visible whether the next two runs kept the file or
  // replaced it.
  WriteFile(dir / "flat/note.md", "mine");
  r = ZipKit("extract " + (dir / "a.zip") + " -j -d " + (dir / "flat") + " '*.md'");
  EXPECT_EQ(ReadFile(dir / "flat/note.md"), "mine");
  r = ZipKit("extract " + (dir / "a.zip") + " -j -o -d " + (dir / "flat") + " '*.md'");
  EXPECT_EQ(ReadFile(dir / "flat/note.md"), "note\n");

  r = ZipKit("list " + (dir / "a.zip"));
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("docs/deep/big.log"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("2021-06-01 10:20:30"), std::string::npos) << r.Output;
}

TEST(ZipKitTool, CorpusArchivesExtractAsUnzipDoes) {
  struct Case {
    const char* archive;
    // 0 means that all went well, 1 that the archive was opened but something in it failed, and 2
    // that it could not be opened.
    int exitCode;
  } cases[] = {
      {"misc/COMPRESS-219.zip", 0},        {"misc/test-winzip.zip", 0},       {"misc/Zip.LongComment.zip", 0},
      {"misc/archive_with_trailer.zip", 0}, {"misc/data_descriptor.zip", 0},  {"misc/files_and_dirs.zip", 0},
      {"deflate64/COMPRESS-380-dd.zip", 0}, {"split/COMPRESS-208.zip", 0},    {"corrupt/incons-data.zip", 1},
      {"deflate64/COMPRESS-380.zip", 0},    {"deflate64/Zip.deflate64.zip", 0},
      {"corrupt/invalid-zip.zip", 2},       {"corrupt/incons-local-magic-bad.zip", 1},
  };
  for (const auto& c : cases) {
    TScratch dir;
    const auto r = ZipKit("extract " + abtest::CorpusPath(c.archive) + " -d " + (dir / "x"));
    EXPECT_EQ(r.ExitCode, c.exitCode) << c.archive << "\n" << r.Output;
  }
  // The old methods: shrunk, reduced and imploded members come out as the originals; a tokenized
  // member is refused with code 2.
  for (const char* set : {"Zip.reduce1.zip", "Zip.reduce4.zip", "Zip.shrink.zip"}) {
    TScratch dir;
    const auto r = ZipKit("extract " + abtest::CorpusPath(std::string("legacy/") + set) + " -d " + (dir / "x"));
    EXPECT_EQ(r.ExitCode, 0) << set << "\n" << r.Output;
    EXPECT_TRUE(ReadFile(dir / "x/TEST.EXE") == ReadFile(abtest::CorpusPath("legacy/sharpcompress-original-test.exe")))
        << set;
    EXPECT_TRUE(ReadFile(dir / "x/TEST.JPG") == ReadFile(abtest::CorpusPath("legacy/sharpcompress-original-test.jpg")))
        << set;
  }
  const auto moby = ZipKit("test " + abtest::CorpusPath("legacy/moby.zip"));
  // The refused member's code 2 stays with that member; the program exits with 1, as for other
  // member failures.
  EXPECT_EQ(moby.ExitCode, 1);
  EXPECT_NE(moby.Output.find("README: unsupported compression method Tokenize (method 7)"), std::string::npos)
      << moby.Output;

  // UTF-8 flagged names stay as they are; CP437 names become UTF-8.
  TScratch dir;
  ZipKit("extract " + abtest::CorpusPath("misc/COMPRESS-219.zip") + " -d " + (dir / "u"));
  // The escapes spell ä/ü.txt in UTF-8, where C3 A4 is ä and C3 BC is ü.
  EXPECT_TRUE(fs::exists(dir / "u/\xc3\xa4/\xc3\xbc.txt"));
  ZipKit("extract " + abtest::CorpusPath("misc/testfile-cp437.zip") + " -d " + (dir / "c"));
  // Each accented letter is one byte in CP437 and two in UTF-8: ü is 0x81 there, U+00FC in
  // Unicode, and so C3 BC on disk.
  EXPECT_TRUE(fs::exists(dir / "c/\xc3\xbc\xc3\xa9\xc3\xa2\xc3\xa4\xc3\xa0\xc3\xa5\xc3\xa7\xc3\xaa\xc3\xab\xc3\xa8\xc3\xaf\xc3\xae\xc3\xac\xc3\x84\xc3\x85\xc3\x89"));
}

}  // namespace
