// ZipKitCatTest.cpp - members to standard output (zipkit cat, extract -c) byte for byte as unzip -p
// writes them, with nothing else there; and the command line's traps: -p is the password, create
// does not replace an archive unasked, a mistyped command names itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;
using abtest::TScratch;
using abtest::TSplitRun;
using abtest::WriteFile;
using abtest::ZipKit;

TSplitRun Split(const TScratch& dir, const std::string& command) { return abtest::CaptureApart(dir.Path(), command); }

TEST(ZipKitCat, WritesWhatUnzipPWritesAndNothingElse) {
  TScratch dir;
  fs::create_directories(dir / "src/docs/sub");
  WriteFile(dir / "src/docs/a.txt", abtest::SeededText(1, 30000));
  WriteFile(dir / "src/docs/sub/b.bin", abtest::SeededBinary(2, 70000));
  WriteFile(dir / "src/empty", "");
  WriteFile(dir / "src/z.txt", "last\n");
  fs::create_symlink("docs/a.txt", dir / "src/link");
  abtest::Run(dir / "src", "zip -q -r -y ../a.zip . && zip -q -r -y -P secret ../enc.zip . && zip -q -r -y -Z bzip2 ../bz.zip .");
  const std::string kit = abtest::kZipKit;
  struct Case {
    std::string zipkit, unzip;
  } cases[] = {
      {kit + " cat " + (dir / "a.zip"), "unzip -p " + (dir / "a.zip")},
      {kit + " cat " + (dir / "a.zip") + " 'docs/*' link", "unzip -p " + (dir / "a.zip") + " 'docs/*' link"},
      {kit + " extract -c " + (dir / "a.zip") + " docs -x '*.txt'", "unzip -p " + (dir / "a.zip") + " 'docs/*' -x '*.txt'"},
      {kit + " cat - 'docs/*' <" + (dir / "a.zip"), "unzip -p " + (dir / "a.zip") + " 'docs/*'"},
      {kit + " cat " + (dir / "enc.zip") + " -p secret", "unzip -p -P secret " + (dir / "enc.zip")},
      {kit + " cat " + (dir / "bz.zip") + " z.txt 'docs/*'", "unzip -p " + (dir / "bz.zip") + " z.txt 'docs/*'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zipkit);
    const auto ours = Split(dir, c.zipkit);
    const auto theirs = Split(dir, c.unzip);
    EXPECT_EQ(ours.ExitCode, 0) << ours.Err;
    EXPECT_EQ(ours.Err, "");
    EXPECT_GT(theirs.Out.size(), 0u);
    EXPECT_TRUE(ours.Out == theirs.Out) << ours.Out.size() << " bytes against " << theirs.Out.size();
  }
  // A mask that matches nothing and a damaged member are said on standard error alone.
  const auto missing = Split(dir, kit + " cat " + (dir / "a.zip") + " z.txt nothing");
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Out, "last\n");
  EXPECT_EQ(missing.Err, "zipkit: nothing: no member matches\n");
  const auto wrong = Split(dir, kit + " cat " + (dir / "enc.zip") + " z.txt -p wrong");
  EXPECT_EQ(wrong.ExitCode, 1);
  EXPECT_EQ(wrong.Err, "zipkit: z.txt: wrong password\n");
}

TEST(ZipKitTraps, PasswordCreateAndCommandNames) {
  TScratch dir;
  WriteFile(dir / "hello.txt", "hello\n");
  abtest::Run(dir.Path(), "zip -q a.zip hello.txt");
  // unzip's -p habit: hello.txt is taken as the password, and zipkit says it was not needed.
  auto r = ZipKit("extract " + (dir / "a.zip") + " -p hello.txt -d " + (dir / "out"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "zipkit: " + (dir / "a.zip") + ": no member is encrypted: the password given with -p was not "
                      "needed (zipkit cat, or extract -c, writes members to standard output)\n");
  // create leaves an archive that exists alone unless -o says to replace it.
  const std::string before = ReadFile(dir / "a.zip");
  r = ZipKit("create " + (dir / "a.zip") + " " + (dir / "hello.txt"));
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Output, "zipkit: " + (dir / "a.zip") + ": not written: it exists (-o replaces it; zipkit add adds to it)\n");
  EXPECT_TRUE(ReadFile(dir / "a.zip") == before);
  r = ZipKit("create -o " + (dir / "a.zip") + " " + (dir / "out"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_FALSE(ReadFile(dir / "a.zip") == before);
  r = ZipKit("create " + (dir / "out") + " " + (dir / "hello.txt"));
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Output, "zipkit: " + (dir / "out") + ": not written: it is a folder\n");
  // list shows the archive's comment, one written by create -z too, each line escaped.
  r = ZipKit("create -o " + (dir / "a.zip") + " " + (dir / "hello.txt") + " -z 'made by zipkit'");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  r = ZipKit("list " + (dir / "a.zip"));
  EXPECT_NE(r.Output.find(" 1 member(s)\ncomment: made by zipkit\n"), std::string::npos) << r.Output;
  abtest::Run(dir.Path(), "python3 -c \"import zipfile\nwith zipfile.ZipFile('c.zip','w') as z: z.comment=b'one\\r\\n\\x1b[2Jtwo'; "
                          "z.writestr('x', 'x')\"");
  r = ZipKit("list " + (dir / "c.zip"));
  EXPECT_NE(r.Output.find("comment: one\n         ^[[2Jtwo\n"), std::string::npos) << r.Output;
  // A mistyped command names itself and the commands there are; every complaint starts with zipkit:.
  r = ZipKit("lst " + (dir / "a.zip"));
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Output.rfind("zipkit: lst: no such command; the commands are list, test, extract, cat, create", 0), 0u) << r.Output;
  r = ZipKit("extract");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Output, "zipkit: ARCHIVE is required (zipkit extract --help shows the options)\n");
  // launcher-pack without arguments shows its usage.
  r = abtest::Capture(std::string(ABZ_BINARY_DIR) + "/tools/launcher-pack");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Output.find("Usage: launcher-pack [OPTIONS] LAUNCHER PAYLOAD OUTPUT"), std::string::npos) << r.Output;
}

}  // namespace
