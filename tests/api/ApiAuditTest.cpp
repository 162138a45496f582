// ApiAuditTest.cpp - the public library's one canonical reading: Archive::audit names the
// findings, Archive::warnings and StreamOptions::on_warning what the default reading warns of, and
// on_entry_done tells each entry's outcome in order; the default reading tolerates a needed version
// it has the features for and a data descriptor that contradicts a central record the data prove.
#include <abzip/abzip.h>

#include <gtest/gtest.h>

#include "zip/DifferentialArchives.h"

namespace {

abzip::ReadFunction Reader(const std::string& bytes) {
  auto at = std::make_shared<std::size_t>(0);
  return [&bytes, at](std::uint8_t* buffer, std::size_t size) {
    const std::size_t n = std::min(size, bytes.size() - *at);
    std::copy_n(bytes.data() + *at, n, buffer);
    *at += n;
    return n;
  };
}

TEST(ApiAudit, FindingsNameMemberFieldValuesAndProblem) {
  abtest::TMember b = abtest::Stored("innocent.txt", "x");
  b.EditLocal = [](TAbZipLocalFileHeader& h) { h.SetName("evil.sh"); };
  const std::string bytes = abtest::BuildArchive({abtest::Stored("a.txt", "a"), b});
  abzip::Archive archive = abzip::Archive::open_memory(bytes.data(), bytes.size());
  const std::vector<abzip::Finding> findings = archive.audit();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].member, "innocent.txt");
  EXPECT_EQ(findings[0].field, "name");
  EXPECT_EQ(findings[0].local, "evil.sh");
  EXPECT_EQ(findings[0].central, "innocent.txt");
  EXPECT_EQ(findings[0].problem, "local-mismatch");
  EXPECT_TRUE(archive.warnings().empty());
  // Both entries test sound: the data are the central record's.
  EXPECT_EQ(archive.test_all().failed, 0u);

  const std::string plain = abtest::BuildArchive({abtest::Stored("a.txt", "a")});
  abzip::Archive clean = abzip::Archive::open_memory(plain.data(), plain.size());
  EXPECT_TRUE(clean.audit().empty());
}

TEST(ApiAudit, WarningsFromTheFileAndFromTheStream) {
  const std::string first = abtest::BuildArchive({abtest::Stored("first.txt", "1")});
  const std::string second = abtest::BuildArchive({abtest::Stored("second.txt", "2")});
  const std::string both = first + second;
  abzip::Archive archive = abzip::Archive::open_memory(both.data(), both.size());
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_EQ(archive[0].name, "second.txt");
  ASSERT_EQ(archive.warnings().size(), 1u);
  EXPECT_EQ(archive.warnings()[0].problem, "concatenated-archive");

  std::vector<std::string> names;
  std::vector<abzip::Finding> warnings;
  abzip::StreamOptions stream;
  stream.on_warning = [&](const abzip::Finding& w) { warnings.push_back(w); };
  abzip::ExtractAllOptions options;
  options.on_entry_done = [&](const abzip::Entry& entry, const abzip::Error* failure) {
    names.push_back(entry.name + (failure ? " failed" : ""));
  };
  EXPECT_EQ(abzip::test_stream(Reader(both), options, stream).failed, 0u);
  EXPECT_EQ(names, std::vector<std::string>{"first.txt"});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].problem, "concatenated-archive");
}

TEST(ApiAudit, EntryOutcomesComeInOrderWithTheirErrors) {
  abtest::TMember bad = abtest::Stored("bad.txt", "payload");
  bad.Crc ^= 1;
  const std::string bytes = abtest::BuildArchive({abtest::Stored("a.txt", "a"), bad, abtest::Stored("c.txt", "c")});
  for (const unsigned threads : {1u, 4u}) {
    abtest::TScratch dir;
    abtest::WriteFile(dir / "t.zip", bytes);
    abzip::Archive archive = abzip::Archive::open(dir / "t.zip");
    std::vector<std::string> outcomes;
    abzip::ExtractAllOptions options;
    options.threads = threads;
    options.on_failure = [](const abzip::Error&) {};
    options.on_entry_done = [&](const abzip::Entry& entry, const abzip::Error* failure) {
      outcomes.push_back(entry.name + ": " + (failure ? failure->reason() : "ok"));
    };
    archive.test_all(options);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"a.txt: ok", "bad.txt: damaged data (CRC-32 mismatch)", "c.txt: ok"}));
  }
}

// An exception of the caller's own (no std::exception) raised by on_entry_done, for an entry that
// passed or one that failed, stops test_all with it and nothing is told after it, on one thread
// as on workers (one thread lost it: the run went on).
TEST(ApiAudit, AnExceptionFromOnEntryDoneStopsTheRunWithIt) {
  struct TStop {};
  abtest::TMember bad = abtest::Stored("bad.txt", "payload");
  bad.Crc ^= 1;
  const std::string bytes = abtest::BuildArchive({abtest::Stored("a.txt", "a"), bad, abtest::Stored("c.txt", "c")});
  for (const unsigned threads : {1u, 4u}) {
    for (const std::string stopAt : {"a.txt", "bad.txt"}) {
      abtest::TScratch dir;
      abtest::WriteFile(dir / "t.zip", bytes);
      abzip::Archive archive = abzip::Archive::open(dir / "t.zip");
      std::vector<std::string> told;
      abzip::ExtractAllOptions options;
      options.threads = threads;
      options.on_failure = [](const abzip::Error&) {};
      options.on_entry_done = [&](const abzip::Entry& entry, const abzip::Error*) {
        told.push_back(entry.name);
        if (entry.name == stopAt) throw TStop{};
      };
      EXPECT_THROW(archive.test_all(options), TStop) << threads << " " << stopAt;
      EXPECT_EQ(told.back(), stopAt) << threads;
    }
  }
}

// A .NET library writes version 6.3 on plain Deflate members; a descriptor one byte off the central
// record: unzip and 7-Zip read both, and so does the library, from memory, a file and a stream.
TEST(ApiAudit, TheDefaultReadingToleratesWhatUnzipAnd7ZipTolerate) {
  abtest::TMember v63 = abtest::Stored("d.txt", abtest::kHelloDeflated);
  v63.Method = 8;
  v63.Crc = abtest::Crc(abtest::kHelloText);
  v63.UnpackedSize = static_cast<uint32_t>(abtest::kHelloText.size());
  v63.NeededVersion = 63;
  abtest::TMember described = v63;
  described.Name = "described.txt";
  described.NeededVersion = 20;
  described.Flags = Ab_ZipFlagDataDescriptor;
  described.EditLocal = [](TAbZipLocalFileHeader& h) { h.Crc32 = h.PackedSize = h.UnpackedSize = 0; };
  described.AfterData = abtest::LE(0x08074B50, 4) + abtest::LE(described.Crc, 4) +
                        abtest::LE(described.Data.size() + 1, 4) + abtest::LE(described.UnpackedSize, 4);
  const std::string bytes = abtest::BuildArchive({v63, described, abtest::Stored("next.txt", "n")});
  abzip::Archive archive = abzip::Archive::open_memory(bytes.data(), bytes.size());
  const std::vector<std::uint8_t> hello(abtest::kHelloText.begin(), abtest::kHelloText.end());
  EXPECT_EQ(archive.extract(archive.at("d.txt")), hello);
  EXPECT_EQ(archive.test_all().failed, 0u);
  const std::vector<abzip::Finding> findings = archive.audit();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].problem, "descriptor-mismatch");
  EXPECT_EQ(findings[0].member, "described.txt");
  const abzip::ExtractSummary streamed = abzip::test_stream(Reader(bytes));
  EXPECT_EQ(streamed.failed, 0u);
  EXPECT_EQ(streamed.files, 3u);
}

}  // namespace
