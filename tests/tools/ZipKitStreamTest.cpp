// ZipKitStreamTest.cpp - zipkit test - and extract - fed through a pipe: archives of Info-ZIP zip
// (from files, to a pipe, ZIP64, encrypted), 7-Zip, Python zipfile, bsdtar and our launcher packed
// with its payload must come out byte for byte as extraction from the file does; disagreements and broken streams exit non-zero. The
// member over 4 GiB is a slow case (disabled by default, run by scripts/test-slow.sh).
#include <gtest/gtest.h>

#include "zip/ZipTestSupport.h"

namespace {

using abtest::Capture;
using abtest::kZipKit;
using abtest::TScratch;
using abtest::WriteFile;

// zipkit reading the file through a pipe.
abtest::TRunResult Piped(const std::string& file, const std::string& args) {
  return Capture("cat '" + file + "' | " + kZipKit + " " + args);
}

struct TMaker {
  const char* Name;
  const char* Command;  // run in src/, holding a.txt, b.bin and sub/c.txt; writes ../out.zip
  const char* Options;  // for zipkit (a password)
  // The maker's central directory is broken (Info-ZIP's -fz to a pipe: every reader of the file
  // refuses it), so the extraction is compared with the files put in.
  bool FileUnreadable = false;
};

// Our own launcher with its payload: the launcher's code holds the local header signature.
const std::string kPackLauncher = "cp a.txt Setup.exe && '" + std::string(ABZ_BINARY_DIR) + "/tools/launcher-pack' '" +
                                  std::string(ABZ_BINARY_DIR) + "/src/launcher/launcher' . ../out.zip >/dev/null";

const TMaker kMakers[] = {
    {"infozip_files", "zip -q -r ../out.zip a.txt b.bin sub", ""},
    {"infozip_to_pipe", "(zip -q -r - a.txt b.bin sub | cat > ../out.zip)", ""},
    {"infozip_stored_to_pipe", "(zip -q -0 -r - a.txt b.bin sub | cat > ../out.zip)", ""},
    {"infozip_zip64_to_pipe", "(zip -q -fz -r - a.txt b.bin sub | cat > ../out.zip)", "", true},
    {"infozip_from_pipe", "cat b.bin | zip -q ../out.zip -", ""},
    {"infozip_encrypted_to_pipe", "(zip -q -P secret -r - a.txt b.bin sub | cat > ../out.zip)", "-p secret"},
    {"7zip_deflate", "7zz a -tzip -bd ../out.zip a.txt b.bin sub >/dev/null", ""},
    {"7zip_deflate64", "7zz a -tzip -mm=Deflate64 -bd ../out.zip a.txt b.bin sub >/dev/null", ""},
    {"7zip_bzip2", "7zz a -tzip -mm=BZip2 -bd ../out.zip a.txt b.bin sub >/dev/null", ""},
    {"7zip_aes", "7zz a -tzip -psecret -mem=AES256 -bd ../out.zip a.txt b.bin sub >/dev/null", "-p secret"},
    {"python_to_pipe",
     "(python3 -c \"import sys, zipfile\nwith zipfile.ZipFile(sys.stdout.buffer, 'w') as z:\n"
     " z.write('a.txt', compress_type=zipfile.ZIP_DEFLATED)\n z.write('b.bin', compress_type=zipfile.ZIP_STORED)\n"
     " z.write('sub/c.txt', compress_type=zipfile.ZIP_BZIP2)\n z.write('sub', compress_type=zipfile.ZIP_STORED)\n"
     " z.writestr('sub/d.txt', open('a.txt').read(), compress_type=zipfile.ZIP_LZMA)\" | cat > ../out.zip)",
     ""},
    {"bsdtar_to_pipe", "(bsdtar --format zip -cf - a.txt b.bin sub | cat > ../out.zip)", ""},
    {"launcher_packed", kPackLauncher.c_str(), ""},
};

class StreamMaker : public ::testing::TestWithParam<TMaker> {};

TEST_P(StreamMaker, ExtractsFromAPipeAsFromTheFile) {
  TScratch dir;
  abtest::Run(dir.Path(), "mkdir -p src/sub");
  WriteFile(dir / "src/a.txt", abtest::SeededText(1, 20000));
  WriteFile(dir / "src/b.bin", abtest::SeededText(2, 300000) + abtest::SeededBinary(3, 400000));
  WriteFile(dir / "src/sub/c.txt", abtest::SeededText(4, 3000));
  abtest::Run(dir / "src", GetParam().Command);
  const std::string zip = dir / "out.zip";
  const std::string options = GetParam().Options;

  const auto fromPipe = Piped(zip, "extract - -d " + (dir / "pipe") + " " + options);
  EXPECT_EQ(fromPipe.ExitCode, 0) << fromPipe.Output;
  std::string reference = dir / "src";
  if (!GetParam().FileUnreadable) {
    const auto fromFile = abtest::ZipKit("extract " + zip + " -d " + (dir / "file") + " " + options);
    ASSERT_EQ(fromFile.ExitCode, 0) << fromFile.Output;
    reference = dir / "file";
  }
  const auto diff = Capture("diff -r '" + reference + "' '" + (dir / "pipe") + "'");
  EXPECT_EQ(diff.ExitCode, 0) << diff.Output;

  const auto test = Piped(zip, "test - " + options);
  EXPECT_EQ(test.ExitCode, 0) << test.Output;
  EXPECT_NE(test.Output.find(" 0 failed"), std::string::npos) << test.Output;
}

INSTANTIATE_TEST_SUITE_P(Makers, StreamMaker, ::testing::ValuesIn(kMakers),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ZipKitStream, MasksAndOverwriteRulesAsFromAFile) {
  TScratch dir;
  WriteFile(dir / "a.txt", "new a\n");
  WriteFile(dir / "b.txt", "new b\n");
  abtest::Run(dir.Path(), "(zip -q -r - a.txt b.txt | cat > ../out.zip) && mkdir dst && (echo old > dst/a.txt)");
  const std::string zip = dir / "../out.zip";
  const auto kept = Piped(zip, "extract - -d " + (dir / "dst") + " '*.txt' nothing.here");
  EXPECT_EQ(kept.ExitCode, 1) << kept.Output;  // the mask that matched nothing
  EXPECT_NE(kept.Output.find("zipkit: 1 existing file kept (-o replaces it)\n"), std::string::npos) << kept.Output;
  EXPECT_NE(kept.Output.find("zipkit: nothing.here: no member matches"), std::string::npos) << kept.Output;
  EXPECT_EQ(abtest::ReadFile(dir / "dst/a.txt"), "old\n");
  EXPECT_EQ(abtest::ReadFile(dir / "dst/b.txt"), "new b\n");
  const auto overwritten = Piped(zip, "extract - -o -d " + (dir / "dst") + " a.txt");
  EXPECT_EQ(overwritten.ExitCode, 0) << overwritten.Output;
  EXPECT_EQ(abtest::ReadFile(dir / "dst/a.txt"), "new a\n");

  // A name met twice in a folder this run made (for the file, or by a folder entry before it):
  // the second is asked about as from the file, although folders made here hold no other files.
  for (const bool folderEntry : {false, true}) {
    std::vector<abtest::TMember> members = {abtest::Stored("new/twice.txt", "first"), abtest::Stored("new/twice.txt", "2")};
    if (folderEntry) members.insert(members.begin(), abtest::Stored("new/", ""));
    WriteFile(dir / "twice.zip", abtest::BuildArchive(members));
    const auto first = Piped(dir / "twice.zip", "extract -v - -d " + (dir / "k"));
    EXPECT_NE(first.Output.find("twice.txt: exists, kept\n"), std::string::npos) << first.Output;
    EXPECT_EQ(abtest::ReadFile(dir / "k/new/twice.txt"), "first");
    Piped(dir / "twice.zip", "extract - -o -d " + (dir / "o"));
    EXPECT_EQ(abtest::ReadFile(dir / "o/new/twice.txt"), "2");
    abtest::Run(dir.Path(), "rm -rf k o");
  }
}

TEST(ZipKitStream, DisagreementsAndBrokenStreamsExitNonZero) {
  TScratch dir;
  abtest::TMember renamed = abtest::Stored("b.txt", "bbb");
  renamed.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.SetName("../evil.txt"); };
  const std::string archive = abtest::BuildArchive({abtest::Stored("a.txt", "aaa"), renamed});
  WriteFile(dir / "renamed.zip", archive);
  WriteFile(dir / "cut.zip", archive.substr(0, 40));  // two bytes of the second local header
  WriteFile(dir / "spanned.zip", "PK\x07\x08" + archive);
  struct TCase {
    const char* File;
    const char* Args;
    int ExitCode;
    const char* Said;
  } cases[] = {
      {"renamed.zip", "test -", 1, "b.txt: the central directory names it ../evil.txt"},
      {"renamed.zip", "extract - -d dst", 1, "names it ../evil.txt"},
      {"cut.zip", "test -", 1, "the stream ends inside the local header at offset 38"},
      {"spanned.zip", "test -", 2, "cannot read -: this is a volume of a spanned set"},
      {"renamed.zip", "list -", 2, "cannot list -"},
  };
  for (const TCase& c : cases) {
    const auto r = Capture("cd '" + dir.Path() + "' && cat " + c.File + " | " + kZipKit + " " + c.Args);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << c.File << " " << c.Args << ": " << r.Output;
    EXPECT_NE(r.Output.find(c.Said), std::string::npos) << c.File << " " << c.Args << ": " << r.Output;
  }
}

// A Deflate member whose stream is one stored block (data up to 65535 bytes).
abtest::TMember Deflated(const std::string& name, const std::string& data) {
  abtest::TMember m = abtest::Stored(name, data);
  const auto n = static_cast<uint16_t>(data.size());
  const auto notN = static_cast<uint16_t>(~n);
  m.Method = 8;
  m.Data = std::string{'\x01', static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), static_cast<char>(notN & 0xFF),
                       static_cast<char>(notN >> 8)} +
           data;
  return m;
}

// With workers, compressed members are decoded apart from the reading; what the run says, in which
// order, what it leaves on disk and its exit code are those of the run on one thread.
TEST(ZipKitStream, WorkersEndAsOneThreadDoes) {
  TScratch dir;
  std::vector<abtest::TMember> many;
  for (int i = 0; i < 40; ++i)
    many.push_back(Deflated("f" + std::to_string(i) + ".txt", abtest::SeededText(static_cast<uint32_t>(i), 5000)));
  auto withBadCrc = [&](std::vector<abtest::TMember> members, size_t at, const std::string& name) {
    abtest::TMember bad = Deflated(name, "these bytes do not match the CRC");
    bad.Crc ^= 1;
    members.insert(members.begin() + static_cast<std::ptrdiff_t>(at), bad);
    return members;
  };
  const std::string twoFailures = abtest::BuildArchive(withBadCrc(withBadCrc(many, 10, "bad1.txt"), 30, "bad2.txt"));
  WriteFile(dir / "failures.zip", twoFailures);
  WriteFile(dir / "cut.zip", twoFailures.substr(0, twoFailures.size() / 2));
  std::vector<abtest::TMember> clashes = many;
  clashes.push_back(Deflated("f3.txt", "the same name again"));
  clashes.push_back(Deflated("f5.txt/inside.txt", "below a file"));
  clashes.push_back(abtest::Stored("f7.txt/", ""));
  WriteFile(dir / "clashes.zip", abtest::BuildArchive(clashes));

  for (const char* file : {"failures.zip", "cut.zip", "clashes.zip"}) {
    for (const std::string action : {"extract - -d out", "test -"}) {
      std::string said[2];
      int exitCode[2];
      for (int run = 0; run < 2; ++run) {
        const auto r = Capture("cd '" + dir.Path() + "' && cat " + file + " | " + kZipKit + " " + action +
                               (run == 0 ? " -T 1" : " -T 3") + " 2>&1");
        said[run] = r.Output;
        exitCode[run] = r.ExitCode;
        if (action != "test -") abtest::Run(dir.Path(), "mv out out" + std::to_string(run));
      }
      EXPECT_EQ(said[1], said[0]) << file << " " << action;
      EXPECT_EQ(exitCode[1], exitCode[0]) << file << " " << action;
      // Every archive has members that fail to extract; only the clashes test cleanly.
      EXPECT_EQ(exitCode[0] != 0, action != "test -" || std::string(file) != "clashes.zip") << file << " " << action
                                                                                          << ": " << said[0];
    }
    const auto diff = Capture("cd '" + dir.Path() + "' && diff -r out0 out1 && ls out0 | wc -l");
    EXPECT_EQ(diff.ExitCode, 0) << file << ": " << diff.Output;
    EXPECT_NE(diff.Output, "0\n") << file;
    abtest::Run(dir.Path(), "rm -rf out0 out1");
  }
}

// A member of 4.2 GB of zeros written by zip to a pipe (ZIP64 descriptor), read from a pipe.
TEST(ZipKitStream, DISABLED_ZerosOver4GiBThroughPipes) {
  const auto r = Capture("head -c 4500000000 /dev/zero | zip -q - - | " + kZipKit + " test -");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("1 member(s) tested, 0 failed"), std::string::npos) << r.Output;
}

}  // namespace
