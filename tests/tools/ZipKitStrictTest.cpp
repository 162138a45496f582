// ZipKitStrictTest.cpp - zipkit test --strict and --json: every differential archive (one per kind
// of finding) is refused with its finding in the JSON report, read back by Python's json module;
// archives written by Info-ZIP zip (to a file, with -fz, from and to a pipe), 7-Zip, Python's
// zipfile and bsdtar pass, from the file and from a pipe. The default reading tolerates what unzip
// and 7-Zip tolerate and warns where they warn, from the file and from a pipe.
#include <gtest/gtest.h>

#include "zip/DifferentialArchives.h"

namespace {

using abtest::Capture;
using abtest::kZipKit;
using abtest::TScratch;
using abtest::WriteFile;

// zipkit's exit code, and what Python makes of its JSON report: "problem|field" for each finding,
// then "verdict|name" for each member; or Python's complaint.
abtest::TRunResult JsonReport(const std::string& folder, const std::string& args) {
  const std::string python =
      "import json, sys\n"
      "r = json.load(open('report.json'))\n"
      "assert set(r) >= {'archive', 'findings', 'members'}, r\n"
      "for f in r['findings']:\n"
      "    assert set(f) >= {'member', 'field', 'local', 'central', 'problem'}, f\n"
      "    print(f['problem'] + '|' + f['field'])\n"
      "for m in r['members']:\n"
      "    assert set(m) >= {'name', 'name_hex', 'verdict', 'reason'}, m\n"
      "    print(m['verdict'] + '|' + m['name'])\n";
  return Capture("cd '" + folder + "' && { " + kZipKit + " " + args +
                 " >report.json </dev/null; rc=$?; python3 -c \"" + python + "\" || exit 99; exit $rc; }");
}

TEST(ZipKitStrict, EachDifferentialArchiveIsRefusedWithItsFinding) {
  TScratch dir;
  for (const abtest::TDifferential& row : abtest::DifferentialArchives()) {
    SCOPED_TRACE(row.Label);
    WriteFile(dir / "d.zip", row.Bytes);
    const auto report = JsonReport(dir.Path(), "test --strict --json d.zip");
    EXPECT_EQ(report.ExitCode, 1) << report.Output;
    EXPECT_NE(report.Output.find(std::string(row.Problem) + "|" + row.Field + "\n"), std::string::npos) << report.Output;
    // Without --strict the findings stay in the report but fail nothing of themselves.
    const auto plain = abtest::ZipKit("test --strict " + (dir / "d.zip"));
    EXPECT_EQ(plain.ExitCode, 1) << plain.Output;
    EXPECT_NE(plain.Output.find("zipkit: finding: "), std::string::npos) << plain.Output;
  }
}

TEST(ZipKitStrict, ReportsEachMemberAndExitsTwoWhenTheArchiveCannotBeOpened) {
  TScratch dir;
  abtest::TMember bad = abtest::Stored("bad.txt", "payload");
  bad.Crc ^= 1;
  WriteFile(dir / "m.zip", abtest::BuildArchive({abtest::Stored("good.txt", "good"), bad}));
  const auto report = JsonReport(dir.Path(), "test --json m.zip");
  EXPECT_EQ(report.ExitCode, 1) << report.Output;
  EXPECT_EQ(report.Output, "ok|good.txt\nfailed|bad.txt\n");
  WriteFile(dir / "clean.zip", abtest::BuildArchive({abtest::Stored("good.txt", "good")}));
  const auto clean = JsonReport(dir.Path(), "test --strict --json clean.zip");
  EXPECT_EQ(clean.ExitCode, 0) << clean.Output;
  EXPECT_EQ(clean.Output, "ok|good.txt\n");

  WriteFile(dir / "none.zip", "not an archive at all");
  const auto none = JsonReport(dir.Path(), "test --strict --json none.zip");
  EXPECT_EQ(none.ExitCode, 2) << none.Output;
  const auto error = Capture("python3 -c \"import json; print(json.load(open('" + (dir / "report.json") +
                             "'))['error'])\"");
  EXPECT_EQ(error.Output, "not a ZIP archive\n");
}

struct TWriter {
  const char* Name;
  const char* Command;  // run in src/, holding a.txt, b.bin and sub/c.txt; writes ../out.zip
};

const TWriter kWriters[] = {
    {"infozip", "zip -q -r ../out.zip a.txt b.bin sub"},
    {"infozip_zip64", "zip -q -fz -r ../out.zip a.txt b.bin sub"},
    {"infozip_from_pipe", "cat b.bin | zip -q ../out.zip -"},
    {"infozip_to_pipe", "(zip -q -r - a.txt b.bin sub | cat > ../out.zip)"},
    {"7zip", "7zz a -tzip -bd ../out.zip a.txt b.bin sub >/dev/null"},
    {"python",
     "python3 -c \"import zipfile\nwith zipfile.ZipFile('../out.zip', 'w') as z:\n"
     " z.write('a.txt', compress_type=zipfile.ZIP_DEFLATED)\n z.write('b.bin')\n z.write('sub')\n"
     " z.write('sub/c.txt', compress_type=zipfile.ZIP_BZIP2)\""},
    {"bsdtar", "bsdtar --format zip -cf ../out.zip a.txt b.bin sub"},
};

class StrictWriter : public ::testing::TestWithParam<TWriter> {};

TEST_P(StrictWriter, PassesStrictFromTheFileAndFromAPipe) {
  TScratch dir;
  abtest::Run(dir.Path(), "mkdir -p src/sub");
  WriteFile(dir / "src/a.txt", abtest::SeededText(1, 20000));
  WriteFile(dir / "src/b.bin", abtest::SeededText(2, 30000) + abtest::SeededBinary(3, 40000));
  WriteFile(dir / "src/sub/c.txt", abtest::SeededText(4, 3000));
  abtest::Run(dir / "src", GetParam().Command);
  const auto report = JsonReport(dir.Path(), "test --strict --json out.zip");
  EXPECT_EQ(report.ExitCode, 0) << report.Output;
  EXPECT_EQ(report.Output.find("failed|"), std::string::npos) << report.Output;
  EXPECT_NE(report.Output.find("ok|"), std::string::npos) << report.Output;
  const auto piped = Capture("cat '" + (dir / "out.zip") + "' | " + kZipKit + " test --strict -");
  EXPECT_EQ(piped.ExitCode, 0) << piped.Output;
  EXPECT_NE(piped.Output.find(" 0 failed, 0 finding(s)"), std::string::npos) << piped.Output;
}

INSTANTIATE_TEST_SUITE_P(Writers, StrictWriter, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.Name); });

// Version 6.3 on Deflate and stored members (as a .NET library writes) and a data descriptor one
// byte off the central record are read, from the file and from a pipe, as unzip and 7-Zip read them;
// --strict names the descriptor.
TEST(ZipKitStrict, TheDefaultReadingToleratesWhatUnzipAnd7ZipTolerate) {
  TScratch dir;
  abtest::TMember deflated = abtest::Stored("d.txt", abtest::kHelloDeflated);
  deflated.Method = 8;
  deflated.Crc = abtest::Crc(abtest::kHelloText);
  deflated.UnpackedSize = static_cast<uint32_t>(abtest::kHelloText.size());
  deflated.NeededVersion = 63;
  abtest::TMember stored = abtest::Stored("s.txt", "stored");
  stored.NeededVersion = 63;
  WriteFile(dir / "v63.zip", abtest::BuildArchive({deflated, stored}));
  abtest::TMember described = deflated;
  described.NeededVersion = 20;
  described.Flags = Ab_ZipFlagDataDescriptor;
  described.EditLocal = [](TAbZipLocalFileHeader& h) { h.Crc32 = h.PackedSize = h.UnpackedSize = 0; };
  described.AfterData = abtest::LE(0x08074B50, 4) + abtest::LE(described.Crc, 4) +
                        abtest::LE(described.Data.size() + 1, 4) + abtest::LE(described.UnpackedSize, 4);
  WriteFile(dir / "descriptor.zip", abtest::BuildArchive({described, abtest::Stored("next.txt", "n")}));
  for (const char* file : {"v63.zip", "descriptor.zip"}) {
    SCOPED_TRACE(file);
    const auto test = abtest::ZipKit("test " + (dir / file));
    EXPECT_EQ(test.ExitCode, 0) << test.Output;
    const auto piped = Capture("cat '" + (dir / file) + "' | " + kZipKit + " test -");
    EXPECT_EQ(piped.ExitCode, 0) << piped.Output;
    const auto extract = abtest::ZipKit("extract " + (dir / file) + " -d " + (dir / "out"));
    EXPECT_EQ(extract.ExitCode, 0) << extract.Output;
    EXPECT_EQ(abtest::ReadFile(dir / "out/d.txt"), abtest::kHelloText);
  }
  EXPECT_EQ(abtest::ZipKit("test --strict " + (dir / "v63.zip")).ExitCode, 0);
  const auto strict = JsonReport(dir.Path(), "test --strict --json descriptor.zip");
  EXPECT_EQ(strict.ExitCode, 1);
  EXPECT_NE(strict.Output.find("descriptor-mismatch|compressed size\n"), std::string::npos) << strict.Output;
}

// Two archives one behind the other: the file reading takes the second, the pipe the first, and
// both say so; bytes in front or behind are warned of too. None of it fails the default reading.
TEST(ZipKitStrict, TheDefaultReadingWarnsOfBytesAroundTheArchiveFromTheFileAndThePipe) {
  TScratch dir;
  const std::string first = abtest::BuildArchive({abtest::Stored("first.txt", "1")});
  const std::string second = abtest::BuildArchive({abtest::Stored("second.txt", "2")});
  WriteFile(dir / "cat.zip", first + second);
  WriteFile(dir / "lead.zip", abtest::BuildArchive({abtest::Stored("a.txt", "a")}, "", std::string(128, 'G')));
  WriteFile(dir / "trail.zip", second + "TRAILING");
  struct TCase {
    const char* Command;
    const char* Said;
    const char* Extracted;  // a file and what it holds
    const char* Holds;
  } cases[] = {
      {"extract cat.zip -d f", "bytes in front of the first member hold another ZIP archive", "f/second.txt", "2"},
      {"cat cat.zip | ZIPKIT extract - -d p", "zipkit: warning: another ZIP archive follows the end record", "p/first.txt", "1"},
      {"test lead.zip", "zipkit: warning: 128 bytes in front of the first member", nullptr, nullptr},
      {"cat lead.zip | ZIPKIT test -", "zipkit: warning: 128 bytes in front of the first member", nullptr, nullptr},
      {"test trail.zip", "zipkit: warning: 8 bytes follow the end record", nullptr, nullptr},
      {"cat trail.zip | ZIPKIT test -", "zipkit: warning: 8 bytes follow the end record", nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    std::string command = c.Command;
    if (command.find("ZIPKIT") != std::string::npos) command.replace(command.find("ZIPKIT"), 6, kZipKit);
    else command = kZipKit + " " + command + " </dev/null";
    const auto r = Capture("cd '" + dir.Path() + "' && " + command);
    EXPECT_EQ(r.ExitCode, 0) << c.Command << ": " << r.Output;
    EXPECT_NE(r.Output.find(c.Said), std::string::npos) << c.Command << ": " << r.Output;
    if (c.Extracted) {
      EXPECT_EQ(abtest::ReadFile(dir / c.Extracted), c.Holds) << c.Command;
    }
  }
}

}  // namespace
