// AbZipAuditTest.cpp - the warnings of the default reading from a file and from a stream: bytes in
// front (a stub is no warning), bytes behind, another archive in front or behind.
#include <gtest/gtest.h>

#include <cstring>

#include "zip/AbZipArchive.h"
#include "zip/AbZipAudit.h"
#include "zip/AbZipStreamReader.h"
#include "zip/ZipTestSupport.h"

namespace {

std::vector<TAbZipFinding> Warnings(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  TAbZipArchive archive(&stream, "t.zip");
  archive.Load();
  return AbArchiveWarnings(archive);
}

std::string Listed(const std::vector<TAbZipFinding>& findings) {
  std::string text;
  for (const TAbZipFinding& f : findings) text += "  " + f.Problem + " [" + f.Field + "] " + f.Text + "\n";
  return text;
}

// What unzip and 7-Zip warn of, from a file: bytes in front that are no stub, bytes behind, another
// archive in front; a self-extracting stub is no warning.
TEST(ZipAudit, TheDefaultReadingWarnsOfBytesAroundTheArchive) {
  const std::string plain = abtest::BuildArchive({abtest::Stored("a.txt", "a")});
  const std::string first = abtest::BuildArchive({abtest::Stored("first.txt", "1")});
  struct TCase {
    const char* What;
    std::string Bytes;
    const char* Warning;  // empty: none
  } cases[] = {
      {"plain", plain, ""},
      {"garbage in front", abtest::BuildArchive({abtest::Stored("a.txt", "a")}, "", "GARBAGE"), "leading-data"},
      {"stub in front", abtest::BuildArchive({abtest::Stored("a.txt", "a")}, "", "MZ stub code"), ""},
      {"bytes behind", plain + "TRAILING", "trailing-data"},
      {"archive in front", first + plain, "concatenated-archive"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<TAbZipFinding> warnings = Warnings(c.Bytes);
    if (std::string(c.Warning).empty()) {
      EXPECT_TRUE(warnings.empty()) << Listed(warnings);
    } else {
      ASSERT_EQ(warnings.size(), 1u) << Listed(warnings);
      EXPECT_EQ(warnings[0].Problem, c.Warning);
    }
  }
}

std::vector<TAbZipFinding> StreamWarnings(const std::string& bytes, std::vector<std::string>& names) {
  TMemoryStream source;
  source.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  source.SetPosition(0);
  TAbZipStreamReader reader(source, {});
  while (reader.Next()) names.push_back(reader.Name());
  EXPECT_TRUE(reader.Finish().empty());
  return reader.Warnings();
}

// The same warnings from a pipe, which reads the first of two archives.
TEST(ZipAudit, TheStreamReaderWarnsOfBytesAroundTheArchive) {
  const std::string plain = abtest::BuildArchive({abtest::Stored("a.txt", "a")});
  const std::string second = abtest::BuildArchive({abtest::Stored("second.txt", "2")});
  struct TCase {
    const char* What;
    std::string Bytes;
    const char* Warning;
    const char* Member;  // the member the stream reads
  } cases[] = {
      {"plain", plain, "", "a.txt"},
      {"garbage in front", abtest::BuildArchive({abtest::Stored("a.txt", "a")}, "", "GARBAGE"), "leading-data", "a.txt"},
      {"stub in front", abtest::BuildArchive({abtest::Stored("a.txt", "a")}, "", "MZ stub code"), "", "a.txt"},
      {"bytes behind", plain + "TRAILING", "trailing-data", "a.txt"},
      {"archive behind", plain + second, "concatenated-archive", "a.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> names;
    const std::vector<TAbZipFinding> warnings = StreamWarnings(c.Bytes, names);
    EXPECT_EQ(names, std::vector<std::string>{c.Member});
    if (std::string(c.Warning).empty()) {
      EXPECT_TRUE(warnings.empty()) << Listed(warnings);
    } else {
      ASSERT_EQ(warnings.size(), 1u) << Listed(warnings);
      EXPECT_EQ(warnings[0].Problem, c.Warning);
    }
  }
}

}  // namespace
