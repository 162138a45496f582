// ZipKitStrictTest.cpp - the default reading tolerates what unzip and 7-Zip tolerate and warns
// where they warn, from the file and from a pipe.
#include <gtest/gtest.h>

#include "zip/ZipTestSupport.h"

namespace {

using abtest::Capture;
using abtest::kZipKit;
using abtest::TScratch;
using abtest::WriteFile;

// Version 6.3 on Deflate and stored members (as a .NET library writes) and a data descriptor one
// byte off the central record are read, from the file and from a pipe, as unzip and 7-Zip read them.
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
