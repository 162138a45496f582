// AbZipAuditTest.cpp - the audit on the table of differential archives (one per kind of finding),
// a clean archive without findings, and the warnings of the default reading from a file and from
// a stream: bytes in front (a stub is no warning), bytes behind, another archive in front or behind.
#include <gtest/gtest.h>

#include <cstring>

#include "zip/AbZipArchive.h"
#include "zip/AbZipAudit.h"
#include "zip/AbZipStreamReader.h"
#include "zip/DifferentialArchives.h"

namespace {

// Builds ZIP archives in memory and checks what the library reports about them along two routes.
// Audit loads the bytes as an archive and returns the audit's findings, plus the default reading's
// warnings when the caller passes a vector for them; StreamWarnings reads members one after
// another from the front and must finish the reader before asking for its warnings. Tests match
// findings by problem and field through Holds, and Listed turns them into readable failure output.
// The warning tables mostly share their cases, so the two routes can be compared.
std::vector<TAbZipFinding> Audit(const std::string& bytes, std::vector<TAbZipFinding>* warnings = nullptr) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The archive gets the stream by address, so the stream is declared first and outlives it.
  TAbZipArchive archive(&stream, "t.zip");
  archive.Load();
  if (warnings) *warnings = AbArchiveWarnings(archive);
  return AbAuditArchive(archive);
}

std::string Listed(const std::vector<TAbZipFinding>& findings) {
  std::string text;
  for (const TAbZipFinding& f : findings) text += "  " + f.Problem + " [" + f.Field + "] " + f.Text + "\n";
  return text;
}

// An empty field matches any field, so Holds(f, "leading-data", "") asks only whether that problem
// was found; both texts must otherwise match exactly.
bool Holds(const std::vector<TAbZipFinding>& findings, const std::string& problem, const std::string& field) {
  return std::any_of(findings.begin(), findings.end(),
                     [&](const TAbZipFinding& f) { return f.Problem == problem && (field.empty() || f.Field == field); });
}

TEST(ZipAudit, EachDifferentialArchiveGivesItsFinding) {
  for (const abtest::TDifferential& row : abtest::DifferentialArchives()) {
    SCOPED_TRACE(row.Label);
    const std::vector<TAbZipFinding> findings = Audit(row.Bytes);
    // One matching finding is enough; a row may give others too, but each of them needs a text.
    EXPECT_TRUE(Holds(findings, row.Problem, row.Field)) << Listed(findings);
    for (const TAbZipFinding& f : findings) EXPECT_FALSE(f.Text.empty());
  }
}

TEST(ZipAudit, ACleanArchiveHasNoFinding) {
  abtest::TMember streamed = abtest::Stored("streamed.txt", "with a data descriptor");
  streamed.Flags = Ab_ZipFlagDataDescriptor;
  // The local header carries zeros, as a writer that streams its output leaves them; the flag
  // announces that the real values follow the data. The audit must not take these zeros for a
  // contradiction with the central directory.
  streamed.EditLocal = [](TAbZipLocalFileHeader& h) { h.Crc32 = h.PackedSize = h.UnpackedSize = 0; };
  // The descriptor is four 4-byte fields: signature, CRC, packed size, unpacked size. The member
  // is stored, so both sizes are the length of the data, 22.
  streamed.AfterData = abtest::LE(0x08074B50, 4) + abtest::LE(streamed.Crc, 4) + abtest::LE(streamed.Data.size(), 4) +
                       abtest::LE(streamed.Data.size(), 4);
  // A name ending in a slash with no data is a folder entry; together with "dir/b" it must not
  // count as a conflict.
  abtest::TMember folder = abtest::Stored("dir/", "");
  const std::vector<TAbZipFinding> findings =
      Audit(abtest::BuildArchive({abtest::Stored("a.txt", "a"), streamed, folder, abtest::Stored("dir/b", "b")}, "comment"));
  EXPECT_TRUE(findings.empty()) << Listed(findings);
}

TEST(ZipAudit, TheLocalAndCentralValuesAreNamed) {
  abtest::TMember b = abtest::Stored("innocent.txt", "x");
  // Only the local header is renamed; the central record keeps "innocent.txt", which is also the
  // name the finding lists as its member.
  b.EditLocal = [](TAbZipLocalFileHeader& h) { h.SetName("evil.sh"); };
  const std::vector<TAbZipFinding> findings = Audit(abtest::BuildArchive({b}));
  // ASSERT rather than EXPECT, because front() on an empty vector is undefined.
  ASSERT_FALSE(findings.empty());
  const TAbZipFinding& f = findings.front();
  EXPECT_EQ(f.Member, "innocent.txt");
  EXPECT_EQ(f.Field, "name");
  EXPECT_EQ(f.Local, "evil.sh");
  EXPECT_EQ(f.Central, "innocent.txt");
  EXPECT_EQ(f.Text, "innocent.txt: the local header's name is evil.sh, the central directory's innocent.txt");
}

// What unzip and 7-Zip warn of, from a file: bytes in front that are no stub, bytes behind, another
// archive in front; a self-extracting stub is no warning (the audit still names it).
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
    std::vector<TAbZipFinding> warnings;
    // Warnings and findings come from the same loaded archive, so the checks below compare two
    // views of one reading.
    const std::vector<TAbZipFinding> findings = Audit(c.Bytes, &warnings);
    if (std::string(c.Warning).empty()) {
      EXPECT_TRUE(warnings.empty()) << Listed(warnings);
    } else {
      // A failed ASSERT leaves the whole test, so warnings[0] is not touched when the vector is
      // empty, and the remaining cases do not run.
      ASSERT_EQ(warnings.size(), 1u) << Listed(warnings);
      EXPECT_EQ(warnings[0].Problem, c.Warning);
      // Whatever the default reading warns of must also be among the audit's findings, under the
      // same problem name.
      EXPECT_TRUE(Holds(findings, c.Warning, "")) << Listed(findings);
    }
  }
  // The stub gave no warning in the loop above, yet the audit still has to report it as leading
  // data.
  EXPECT_TRUE(Holds(Audit(abtest::BuildArchive({abtest::Stored("a.txt", "a")}, "", "MZ stub code")), "leading-data", ""));
}

// Appends the name of each member read to names and returns the reader's warnings. The order
// matters: Next runs until it returns false, then Finish, then Warnings, so that bytes behind the
// last member can be reported too.
std::vector<TAbZipFinding> StreamWarnings(const std::string& bytes, std::vector<std::string>& names) {
  TMemoryStream source;
  source.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing leaves the position behind the last byte; without the rewind the reader would find
  // nothing to read.
  source.SetPosition(0);
  TAbZipStreamReader reader(source, {});
  while (reader.Next()) names.push_back(reader.Name());
  EXPECT_TRUE(reader.Finish().empty());
  return reader.Warnings();
}

// The same warnings from a pipe, which reads the first of two archives.
TEST(ZipAudit, TheStreamReaderWarnsOfBytesAroundTheArchive) {
  const std::string plain = abtest::BuildArchive({abtest::Stored("a.txt", "a")});
  // The member has a different name from the one in the first archive, so the list of names shows
  // which archive was read.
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
    // Exactly one name is expected. For "archive behind" this proves that reading stops before
    // second.txt, although the warning shows that the second archive was noticed.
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
