// ApiStreamTest.cpp - abzip::extract_stream: an archive read once from a std::istream comes out as
// extract_all writes it, the filter and overwrite rules hold, and the central directory's
// disagreements reach on_failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "abzip/abzip.h"
#include "zip/ZipTestSupport.h"

namespace {

using abtest::TScratch;

TEST(ApiStream, ExtractsAsItArrivesWithFilterAndOverwriteRules) {
  TScratch dir;
  abtest::WriteFile(dir / "a.txt", abtest::SeededText(1, 50000));
  abtest::WriteFile(dir / "b.bin", abtest::SeededBinary(2, 70000));
  abtest::Run(dir.Path(), "mkdir sub && cp a.txt sub/c.txt && (zip -q -r - a.txt b.bin sub | cat > piped.zip)");
  std::istringstream first(abtest::ReadFile(dir / "piped.zip"));
  abzip::ExtractAllOptions options;
  options.filter = [](const abzip::Entry& e) { return e.name != "b.bin"; };
  const abzip::ExtractSummary summary = abzip::extract_stream(first, dir / "out", options);
  EXPECT_EQ(summary.files, 2u);
  EXPECT_EQ(summary.folders, 1u);
  EXPECT_EQ(abtest::ReadFile(dir / "out/sub/c.txt"), abtest::ReadFile(dir / "a.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/b.bin"));

  // Again with the input read on a thread of its own.
  std::istringstream second(abtest::ReadFile(dir / "piped.zip"));
  abzip::ExtractAllOptions prefetching;
  prefetching.threads = 2;
  const abzip::ExtractSummary again = abzip::extract_stream(second, dir / "out", prefetching);
  EXPECT_EQ(again.skipped, 2u);
  EXPECT_EQ(again.files, 1u);
  EXPECT_EQ(abtest::ReadFile(dir / "out/b.bin"), abtest::ReadFile(dir / "b.bin"));
}

TEST(ApiStream, DisagreementsAndUnreadableStreams) {
  TScratch dir;
  abtest::TMember renamed = abtest::Stored("b.txt", "bbb");
  renamed.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.Crc32 = 1; };
  std::istringstream input(abtest::BuildArchive({abtest::Stored("a.txt", "aaa"), renamed}));
  std::vector<std::string> failures;
  abzip::ExtractAllOptions options;
  options.on_failure = [&](const abzip::Error& e) {
    EXPECT_EQ(e.code(), abzip::ErrorCode::Data);
    failures.push_back(e.what());
  };
  EXPECT_EQ(abzip::extract_stream(input, dir / "out", options).failed, 1u);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("b.txt: the CRC-32 is"), std::string::npos) << failures[0];

  std::istringstream spanned("PK\x07\x08" + abtest::BuildArchive({abtest::Stored("a.txt", "aaa")}));
  EXPECT_THROW(abzip::extract_stream(spanned, dir / "out2"), abzip::OpenError);
}

}  // namespace
