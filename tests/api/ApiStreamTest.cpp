// ApiStreamTest.cpp - abzip::extract_stream: an archive read once from a std::istream comes out as
// extract_all writes it, the filter and overwrite rules hold, and the central directory's
// disagreements reach on_failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>
#include <sstream>
#include <stdexcept>

#include "abzip/abzip.h"
#include "zip/ZipTestSupport.h"

namespace {

using abtest::TScratch;

// Small archives are made in a scratch folder or in memory, then fed to the library's one-pass
// readers through an istream or a read function. The checks compare what reached the disk or the
// caller's sinks with the source bytes, and the summary counts and callback reports with the
// members that were put in. The callbacks write into locals they capture by reference, so those
// locals must outlive the call that takes the options. Some steps build on earlier ones: a second
// extraction relies on the files the first left behind, and a later message is compared with one
// collected before.
TEST(ApiStream, ExtractsAsItArrivesWithFilterAndOverwriteRules) {
  TScratch dir;
  abtest::WriteFile(dir / "a.txt", abtest::SeededText(1, 50000));
  abtest::WriteFile(dir / "b.bin", abtest::SeededBinary(2, 70000));
  // Writing through a pipe leaves zip unable to seek back and fill in its local headers, so sizes
  // and CRC-32 follow the data. That is the layout a one-pass reader has to cope with.
  abtest::Run(dir.Path(), "mkdir sub && cp a.txt sub/c.txt && (zip -q -r - a.txt b.bin sub | cat > piped.zip)");
  std::istringstream first(abtest::ReadFile(dir / "piped.zip"));
  abzip::ExtractAllOptions options;
  options.filter = [](const abzip::Entry& e) { return e.name != "b.bin"; };
  const abzip::ExtractSummary summary = abzip::extract_stream(first, dir / "out", options);
  // a.txt and sub/c.txt make the two files and sub/ the one folder; b.bin was filtered out.
  EXPECT_EQ(summary.files, 2u);
  EXPECT_EQ(summary.folders, 1u);
  EXPECT_EQ(abtest::ReadFile(dir / "out/sub/c.txt"), abtest::ReadFile(dir / "a.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/b.bin"));

  // Again with workers decoding while the input is read.
  std::istringstream second(abtest::ReadFile(dir / "piped.zip"));
  // Fresh options carry no filter and leave the overwrite rule at its default. The destination
  // must be the same folder as before: a.txt and sub/c.txt are already there and count as skipped,
  // while b.bin is the one file written.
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
  // Just the central record is changed; the local header and the data still agree. The member
  // therefore decodes correctly, and the mismatch can show up only when the directory at the end
  // is read.
  renamed.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.Crc32 = 1; };
  std::istringstream input(abtest::BuildArchive({abtest::Stored("a.txt", "aaa"), renamed}));
  std::vector<std::string> failures;
  abzip::ExtractAllOptions options;
  options.on_failure = [&](const abzip::Error& e) {
    EXPECT_EQ(e.code(), abzip::ErrorCode::Data);
    failures.push_back(e.what());
  };
  EXPECT_EQ(abzip::extract_stream(input, dir / "out", options).failed, 1u);
  // Stops the test here if nothing was reported, since failures[0] is read below and again at the
  // end.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("b.txt: the CRC-32 is"), std::string::npos) << failures[0];

  // The same disagreement as a structured value.
  std::istringstream again(abtest::BuildArchive({abtest::Stored("a.txt", "aaa"), renamed}));
  std::vector<abzip::Disagreement> found;
  abzip::StreamOptions told;
  // With this callback set, the disagreement goes to it and no longer counts as a failure, hence
  // the expected 0 where the first run gave 1.
  told.on_disagreement = [&found](const abzip::Disagreement& d) { found.push_back(d); };
  EXPECT_EQ(abzip::extract_stream(again, dir / "out3", options, told).failed, 0u);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].member, "b.txt");
  EXPECT_EQ(found[0].field, "CRC-32");
  // Eight hex digits and the terminating null. The zero padding matters: the altered value 1 must
  // read 00000001.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", abtest::Crc("bbb"));
  EXPECT_EQ(found[0].in_stream, crc);
  EXPECT_EQ(found[0].in_directory, "00000001");
  // The first run's message serves as the reference, so the text must not depend on the
  // destination, which differs between the two runs.
  EXPECT_EQ(found[0].text, failures[0]);

  // The archive behind the four-byte signature is sound; the signature at the very start is what
  // makes the call throw.
  std::istringstream spanned("PK\x07\x08" + abtest::BuildArchive({abtest::Stored("a.txt", "aaa")}));
  EXPECT_THROW(abzip::extract_stream(spanned, dir / "out2"), abzip::OpenError);
}

// Entries handed to the caller's sinks instead of files, from a read function: each file entry's
// bytes as stored, folder entries passed over, a damaged entry told to on_failure after its bytes.
TEST(ApiStream, EntriesGoToTheCallersSinks) {
  TScratch dir;
  abtest::TMember damaged = abtest::Stored("c.txt", "ccc");
  // One flipped bit in the checksum leaves the data whole, so the sink still receives ccc before
  // the check fails.
  damaged.Crc ^= 1;
  const std::string bytes = abtest::BuildArchive({abtest::Stored("d/", ""), abtest::Stored("d/a.txt", abtest::SeededText(4, 90000)),
                                                  abtest::Stored("b.txt", "bbb"), damaged});
  size_t at = 0;
  const abzip::ReadFunction read = [&](std::uint8_t* buffer, std::size_t size) {
    // Hands out at most 777 bytes however many are asked for, so short reads must not be taken for
    // the end. Once at reaches the size, n is 0, which marks the end of input.
    const size_t n = std::min<size_t>({size, bytes.size() - at, 777});
    std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return n;
  };
  std::map<std::string, std::string> got;
  std::vector<std::string> failed;
  abzip::ExtractAllOptions options;
  options.threads = 4;
  options.filter = [](const abzip::Entry& e) { return e.name != "b.txt"; };
  options.on_failure = [&](const abzip::Error& e) { failed.push_back(e.member() + ": " + e.reason()); };
  const abzip::ExtractSummary summary = abzip::stream_entries(read, [&](const abzip::Entry& entry) -> abzip::Sink {
    // The name is copied into the sink because the sink is used after this lambda has returned.
    // Bytes are appended, as a member may arrive in several pieces.
    return [&got, name = entry.name](const std::uint8_t* data, std::size_t size) { got[name].append(reinterpret_cast<const char*>(data), size); };
  }, options);
  // Comparing the whole map also proves that neither the filtered b.txt nor the folder d/
  // delivered bytes.
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"d/a.txt", abtest::SeededText(4, 90000)}, {"c.txt", "ccc"}}));
  EXPECT_EQ(failed, std::vector<std::string>{"c.txt: damaged data (CRC-32 mismatch)"});
  // Just d/a.txt counts: c.txt failed its check although its bytes were delivered.
  EXPECT_EQ(summary.files, 1u);
  EXPECT_EQ(summary.folders, 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "d"));

  // A source that fails for good ends the call with its failure (told to on_failure once at most
  // for the entry it cut short), however many workers.
  for (const unsigned threads : {1u, 4u}) {
    size_t served = 0;
    const abzip::ReadFunction dying = [&](std::uint8_t* buffer, std::size_t size) -> std::size_t {
      // The 90000-byte text makes up nearly all of the archive, so the halfway point falls inside
      // that member and the source dies in the middle of its data.
      if (served > bytes.size() / 2) throw std::runtime_error("the source died");
      const size_t n = std::min<size_t>({size, bytes.size() - served, 500});
      std::memcpy(buffer, bytes.data() + served, n);
      served += n;
      return n;
    };
    abzip::ExtractAllOptions told;
    told.threads = threads;
    int failures = 0;
    told.on_failure = [&failures](const abzip::Error&) { ++failures; };
    try {
      abzip::test_stream(dying, told);
      ADD_FAILURE() << "a dead source read to its end";
    } catch (const abzip::Error& e) {
      // The source's own exception must come out as an abzip::Error that still carries its text;
      // another exception type would escape this handler and fail the test.
      EXPECT_NE(std::string(e.what()).find("the source died"), std::string::npos) << e.what();
    }
    EXPECT_LE(failures, 1);
  }
}

// The overwrite question comes in the archive's order with the entry and its path, whichever way
// the archive is read; All answers it for the rest, and the summary counts what stayed.
TEST(ApiStream, TheOverwriteQuestionIsAskedInOrderEveryWay) {
  TScratch dir;
  std::vector<abtest::TMember> members;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) members.push_back(abtest::Stored(name, "new"));
  abtest::WriteFile(dir / "m.zip", abtest::BuildArchive(members));
  for (const std::string& way : std::vector<std::string>{"stream", "file -T 1", "file -T 4"}) {
    SCOPED_TRACE(way);
    const std::string out = dir / way;
    std::filesystem::create_directories(out);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) abtest::WriteFile(out + "/" + name, "old");
    // Three answers for four existing files: All given for c.txt must settle d.txt without a
    // question. The callback takes from the front and has nothing left for a fourth call.
    std::vector<abzip::OverwriteAnswer> answers = {abzip::OverwriteAnswer::Yes, abzip::OverwriteAnswer::No,
                                                   abzip::OverwriteAnswer::All};
    std::string asked;
    abzip::ExtractAllOptions options;
    options.overwrite = abzip::Overwrite::Ask;
    options.threads = way == "file -T 4" ? 4 : 1;
    options.on_overwrite = [&](const abzip::Entry& entry, const std::string& path) {
      // A path other than the expected target adds a marker to the string, so one comparison below
      // checks order, names and paths together.
      asked += entry.name + (path == out + "/" + entry.name ? " " : " (elsewhere?) ");
      const abzip::OverwriteAnswer answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
    abzip::ExtractSummary summary;
    if (way == "stream") {
      std::istringstream input(abtest::ReadFile(dir / "m.zip"));
      summary = abzip::extract_stream(input, out, options);
    } else {
      summary = abzip::Archive::open(dir / "m.zip").extract_all(out, options);
    }
    EXPECT_EQ(asked, "a.txt b.txt c.txt ");
    // a.txt, c.txt and d.txt are replaced; the No for b.txt is the one skip, which is why old
    // stands second in the joined contents.
    EXPECT_EQ(summary.files, 3u);
    EXPECT_EQ(summary.skipped, 1u);
    std::string contents;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) contents += abtest::ReadFile(out + "/" + name);
    EXPECT_EQ(contents, "newoldnewnew");
  }
}

}  // namespace
