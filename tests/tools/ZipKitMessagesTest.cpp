// ZipKitMessagesTest.cpp - what zipkit says: help, version and exit codes of the command line,
// failures in words (the component's class and code only with -v), escaped member names.
#include <gtest/gtest.h>

#include <filesystem>

#include "zip/ZipTestSupport.h"

namespace {

using abtest::TScratch;
using abtest::WriteFile;


using abtest::ZipKit;

TEST(ZipKitCommandLine, HelpVersionAndExitCodes) {
  TScratch dir;
  WriteFile(dir / "a.zip", abtest::BuildArchive({abtest::Stored("a.txt", "a"), abtest::Stored("b.md", "b")}));
  struct Case {
    std::string args;
    int exitCode;
    std::vector<std::string> expected;
  } cases[] = {
      {"", 0, {"list ", "test ", "extract ", "Examples:", "zipkit extract setup.zip -d out", "Exit codes:"}},
      {"--help", 0, {"list the members of an archive", "decode every member", "Examples:"}},
      {"extract --help", 0, {"-d,--directory", "-p,--password", "-v,--verbose"}},
      {"--version", 0, {"zipkit 0."}},
      {"frobnicate", 2, {}},
      {"extract", 2, {"ARCHIVE is required"}},
      {"list " + (dir / "a.zip") + " --no-such-option", 2, {}},
      {"extract " + (dir / "a.zip") + " -d " + (dir / "x") + " '*.txt'", 0, {}},
      {"extract " + (dir / "a.zip") + " -o -d " + (dir / "y") + " '*.txt' 'z*' '*.md'", 1, {"zipkit: z*: no member matches\n"}},
  };
  for (const auto& c : cases) {
    const auto r = ZipKit(c.args);
    EXPECT_EQ(r.ExitCode, c.exitCode) << c.args << "\n" << r.Output;
    for (const std::string& text : c.expected) EXPECT_NE(r.Output.find(text), std::string::npos) << c.args << "\n" << r.Output;
  }
  EXPECT_EQ(abtest::ReadFile(dir / "y/b.md"), "b");  // the masks that match are still extracted
}

// Each failure in words, naming the member; -v adds the component's class, code and text.
TEST(ZipKitMessages, FailuresSayWhatHappenedToWhichMember) {
  TScratch dir;
  abtest::TMember badCrc = abtest::Stored("crc.txt", "payload");
  badCrc.Crc ^= 1;
  abtest::TMember terse = abtest::Stored("terse.bin", "xx");
  terse.Method = 18;
  // Strong encryption, which needs a reader of version 5.1 and which we do not read.
  abtest::TMember future = abtest::Stored("future.txt", "later");
  future.Flags = Ab_ZipFlagEncrypted | 0x0040;
  future.NeededVersion = 51;
  // Decrypts with the right password to other data than the CRC-32 was taken of.
  abtest::TMember locked = abtest::Stored("locked.txt", "secret data");
  locked.Flags = Ab_ZipFlagEncrypted;
  locked.Data = abtest::Encrypt("right", static_cast<uint8_t>(locked.Crc >> 24), "SECRET DATA");
  // Deflate data cut short: the inflater's own account names its inner methods, which -v leaves out.
  abtest::TMember cut = abtest::Stored("cut.txt", abtest::kHelloText);
  cut.Method = 8;
  cut.Data = abtest::kHelloDeflated.substr(0, 4);
  const std::string tooLong(300, 'n');
  WriteFile(dir / "f.zip", abtest::BuildArchive({badCrc, terse, future, abtest::Stored(tooLong, "x"), locked, cut}));
  struct Case {
    const char* member;
    std::string words;
    std::string verbose;
  } cases[] = {
      {"crc.txt", "damaged data (CRC-32 mismatch); the file was kept", "[ecRivudiro, code 23: Failed CRC Check]"},
      {"terse.bin", "unsupported compression method IBM TERSE (method 18)",
       "[ecRivudiro, code 2: Cannot extract file - unsupported compression method 18 (IBM TERSE)]"},
      {"future.txt", "needs a newer ZIP reader (version 5.1) to extract it",
       "[ecRivudiro, code 1: Cannot extract file - newer version required]"},
      {"nnnnnnnnnnnnnnnnnnnn", "cannot create \"" + (dir / "out/") + tooLong + "\": File name too long",
       "[ecFileCreateError, code 0: Cannot create file"},
      {"locked.txt", "damaged data or a wrong password (CRC-32 mismatch); the file was kept",
       "[ecRivudiro, code 23: Failed CRC Check]"},
      {"cut.txt", "damaged data (the compressed data is invalid)", "[ecOther, code 0: "},
  };
  const auto plain = ZipKit("extract " + (dir / "f.zip") + " -p right -d " + (dir / "out"));
  const auto verbose = ZipKit("extract -v " + (dir / "f.zip") + " -p right -o -d " + (dir / "out"));
  EXPECT_EQ(plain.ExitCode, 1);
  EXPECT_EQ(verbose.ExitCode, 1);
  for (const auto& c : cases) {
    const std::string line = std::string(c.member).size() < 20 ? "zipkit: " + std::string(c.member) + ": " + c.words
                                                                 : c.words;
    EXPECT_NE(plain.Output.find(line + "\n"), std::string::npos) << c.member << "\n" << plain.Output;
    EXPECT_NE(verbose.Output.find(line + " " + c.verbose), std::string::npos) << c.member << "\n" << verbose.Output;
  }
  EXPECT_EQ(plain.Output.find("ecRivudiro"), std::string::npos) << plain.Output;
  EXPECT_EQ(verbose.Output.find("[TAb"), std::string::npos) << verbose.Output;
  EXPECT_EQ(plain.Output.find("code "), std::string::npos) << plain.Output;

  const auto notZip = ZipKit("list -v " + (dir / "out/crc.txt"));
  EXPECT_EQ(notZip.ExitCode, 2);
  EXPECT_NE(notZip.Output.find("cannot open " + (dir / "out/crc.txt") +
                               ": not a ZIP archive [ecRivudiro, code 35: Unhandled Archive Type]"),
            std::string::npos)
      << notZip.Output;
}

// Names with escape sequences, carriage returns, line feeds, delete and C1 controls never reach
// the terminal raw, neither in listings nor in messages.
TEST(ZipKitMessages, ControlCharactersInNamesAreShownEscaped) {
  TScratch dir;
  struct Case {
    std::string stored;
    std::string shown;
  } cases[] = {
      {"esc\x1b[31mred.txt", "esc^[[31mred.txt"},
      {"two\r\nlines.txt", "two^M^Jlines.txt"},
      {"bell\x07" "del\x7f.txt", "bell^Gdel^?.txt"},
      {"csi\xc2\x9b" "2J.txt", "csi\\u009b2J.txt"},
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},  // printable UTF-8 stays as it is
  };
  std::vector<abtest::TMember> members;
  for (const auto& c : cases) {
    abtest::TMember m = abtest::Stored(c.stored, "data");
    m.Flags = 0x0800;  // the name is UTF-8
    m.Crc ^= 1;        // every member fails its CRC check, so that it is named in a message
    members.push_back(m);
  }
  WriteFile(dir / "names.zip", abtest::BuildArchive(members));
  const auto list = ZipKit("list " + (dir / "names.zip"));
  const auto test = ZipKit("test " + (dir / "names.zip"));
  EXPECT_EQ(list.ExitCode, 0) << list.Output;
  EXPECT_EQ(test.ExitCode, 1) << test.Output;
  for (const auto& c : cases) {
    EXPECT_NE(list.Output.find(" " + c.shown + "\n"), std::string::npos) << c.shown << "\n" << list.Output;
    EXPECT_NE(test.Output.find("zipkit: " + c.shown + ": damaged data"), std::string::npos) << c.shown << "\n" << test.Output;
  }
  for (const std::string* output : {&list.Output, &test.Output}) {
    EXPECT_EQ(output->find_first_of("\x1b\r\x07\x7f"), std::string::npos) << *output;
    EXPECT_EQ(output->find("\xc2\x9b"), std::string::npos) << *output;
  }
}

// A failure while writing an archive names the archive, never the temporary name it is written
// under; paths below the destination are shown as given with -d.
TEST(ZipKitMessages, PathsAsGivenAndNoTemporaryNames) {
  TScratch dir;
  WriteFile(dir / "a.txt", "a");
  const auto create = ZipKit("create " + (dir / "missing/x.zip") + " " + (dir / "a.txt"));
  EXPECT_EQ(create.ExitCode, 1) << create.Output;
  EXPECT_EQ(create.Output, "zipkit: " + (dir / "missing/x.zip") + ": not written: cannot create \"" + (dir / "missing/x.zip") +
                               "\": No such file or directory\n");
  const std::string tooLong(300, 'n');
  WriteFile(dir / "f.zip", abtest::BuildArchive({abtest::Stored(tooLong, "x")}));
  const auto extract = abtest::Capture("cd '" + dir.Path() + "' && " + abtest::kZipKit + " extract f.zip -d out </dev/null");
  EXPECT_NE(extract.Output.find("zipkit: " + tooLong.substr(0, 20)), std::string::npos) << extract.Output;
  EXPECT_NE(extract.Output.find(": cannot create \"out/" + tooLong + "\": File name too long\n"), std::string::npos)
      << extract.Output;
}

}  // namespace
