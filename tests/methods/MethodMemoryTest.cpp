// MethodMemoryTest.cpp - the decoders and the process's memory budget on real archives made at
// test time: LZMA members with large dictionaries on four workers (from a file and from a stream)
// hold one dictionary at a time; a Zstandard window of 1 GiB (zstd --long=30) decodes, fed in
// pieces of any size, and fails as needing more memory than allowed under a lower limit; zipkit's
// words for that and for a WinZip AES member whose authentication code does not match.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "abzip/abzip.h"
#include "methods/AbMemoryBudget.h"
#include "methods/AbMethods.h"
#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;
using abtest::TScratch;
using abtest::WriteFile;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Sets the process's budget for one test and puts the old one back.
class TBudgetScope {
public:
  explicit TBudgetScope(uint64_t limit) : saved_(TAbMemoryBudget::Process().Limit()) {
    TAbMemoryBudget::Process().SetLimit(limit);
    TAbMemoryBudget::Process().ResetHighWater();
  }
  ~TBudgetScope() { TAbMemoryBudget::Process().SetLimit(saved_); }

private:
  uint64_t saved_;
};

// Lowers the cap of a single decoder for one test.
class TCapScope {
public:
  explicit TCapScope(uint64_t cap) : saved_(AbDecoderMemoryLimit()) { AbSetDecoderMemoryLimit(cap); }
  ~TCapScope() { AbSetDecoderMemoryLimit(saved_); }

private:
  uint64_t saved_;
};

bool HasLine(const std::string& output, const std::string& line) {
  return output.find(line + "\n") != std::string::npos;
}

// Four members with 1 MiB dictionaries, a budget with room for one: four workers, from the file
// and from a stream, never hold two dictionaries at once, and every file comes out whole.
TEST(MethodMemory, LzmaDictionariesOnFourWorkersStayWithinTheBudget) {
  TScratch dir;
  fs::create_directories(dir / "src");
  for (int i = 0; i < 4; ++i) WriteFile(dir / ("src/f" + std::to_string(i) + ".txt"), abtest::SeededText(20 + i, 1300000));
  abtest::Run(dir / "src", "7zz a -tzip -mx1 -mm=LZMA:d=1m -bd ../l.zip f0.txt f1.txt f2.txt f3.txt");
  const TBudgetScope budget(3 * kMiB / 2);
  for (bool fromStream : {false, true}) {
    TAbMemoryBudget::Process().ResetHighWater();
    const std::string out = dir / (fromStream ? "stream" : "file");
    abzip::ExtractAllOptions options;
    options.threads = 4;
    abzip::ExtractSummary summary;
    if (fromStream) {
      std::ifstream input(dir / "l.zip", std::ios::binary);
      summary = abzip::extract_stream(input, out, options);
    } else {
      summary = abzip::Archive::open(dir / "l.zip").extract_all(out, options);
    }
    EXPECT_EQ(summary.files, 4u) << fromStream;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "/f" + std::to_string(i) + ".txt";
      EXPECT_TRUE(ReadFile(out + name) == ReadFile(dir / "src" + name)) << fromStream << name;
    }
    EXPECT_EQ(TAbMemoryBudget::Process().HighWater(), kMiB) << fromStream;
    EXPECT_EQ(TAbMemoryBudget::Process().Reserved(), 0u) << fromStream;
  }
}

// The zstd program's output for text read from standard input (its size unknown, so the frame
// keeps the window asked for).
std::string Zstd(const TScratch& dir, const std::string& text, const std::string& options) {
  WriteFile(dir / "in.txt", text);
  abtest::Run(dir.Path(), "zstd -q -f " + options + " -o out.zst < in.txt");
  return ReadFile(dir / "out.zst");
}

// Feeds the packed bytes to a fresh decoder in pieces of the sizes given, over and over.
// endsWithStream: as from a pipe, the decoder stops at the end of the first stream; left counts the
// bytes it did not take.
std::string DecodeInPieces(uint16_t method, const std::string& packed, const std::vector<size_t>& pieces,
                           bool endsWithStream = false, size_t* left = nullptr) {
  auto decoder = AbMakeDecoder({method, 0, UINT64_MAX, endsWithStream});
  std::vector<uint8_t> buffer(64 * 1024);
  std::string output;
  TAbDecodeBuffers b;
  size_t at = 0;
  for (size_t call = 0;; ++call) {
    if (b.InSize == 0 && !b.InputEnds) {
      const size_t n = std::min(pieces[call % pieces.size()], packed.size() - at);
      b.In = reinterpret_cast<const uint8_t*>(packed.data()) + at;
      b.InSize = n;
      at += n;
      b.InputEnds = at == packed.size();
    }
    const size_t inBefore = b.InSize;
    b.Out = buffer.data();
    b.OutSize = buffer.size();
    const bool ended = decoder->Decode(b);
    const size_t made = buffer.size() - b.OutSize;
    output.append(reinterpret_cast<const char*>(buffer.data()), made);
    if (ended) {
      if (left) *left = b.InSize + (packed.size() - at);
      break;
    }
    if (made == 0 && b.InSize == inBefore && b.InputEnds) {
      ADD_FAILURE() << "the decoder stopped before the end of its input";
      break;
    }
  }
  return output;
}

// A frame with libzstd's usual window, then one of 1 GiB: the second frame's window replaces the
// first's in the budget, whatever the pieces the input comes in (frame headers cut anywhere).
TEST(MethodMemory, ZstandardWindowsComeFromTheBudget) {
  TScratch dir;
  const std::string first = abtest::SeededText(30, 100000);
  const std::string second = abtest::SeededText(31, 200000);
  std::string packed = Zstd(dir, first, "");
  packed += Zstd(dir, second, "--long=30");
  for (size_t piece : {size_t{1}, size_t{7}, size_t{65536}}) {
    TAbMemoryBudget::Process().ResetHighWater();
    EXPECT_TRUE(DecodeInPieces(Ab_MethodZstd, packed, {piece}) == first + second) << piece;
    EXPECT_EQ(TAbMemoryBudget::Process().HighWater(), 1024 * kMiB) << piece;
    EXPECT_EQ(TAbMemoryBudget::Process().Reserved(), 0u) << piece;
  }
  // From a pipe: a frame shorter than a frame header's longest form, then what follows the member;
  // the decoder takes nothing past its frame, however the bytes come.
  const std::string empty = Zstd(dir, "", "--long=30");
  const std::string after = "PK\x07\x08 and more";
  for (const std::vector<size_t>& pieces : {std::vector<size_t>{1}, {3}, {5, 100}, {100}}) {
    size_t left = 0;
    EXPECT_EQ(DecodeInPieces(Ab_MethodZstd, empty + after, pieces, true, &left), "") << pieces[0];
    EXPECT_EQ(left, after.size()) << pieces[0];
  }
  const TCapScope cap(64 * kMiB);
  try {
    DecodeInPieces(Ab_MethodZstd, packed, {7});
    ADD_FAILURE() << "no exception";
  } catch (const EAbZipMemoryLimit& e) {
    EXPECT_STREQ(e.what(), "Zstandard needs 1024 MiB of memory; the limit is 64 MiB");
  }
}

// zstd --long=30 (a 1 GiB window, beyond libzstd's default limit of 128 MiB) as method 93: it
// extracts, from the file and from a pipe; under ABZIP_MEMORY_LIMIT=64M it needs more memory than
// allowed, and zipkit says so rather than calling the data damaged.
TEST(MethodMemory, ZstandardLongWindowThroughZipKit) {
  TScratch dir;
  const std::string text = abtest::SeededText(32, 3 << 20);
  abtest::TMember member;
  member.Name = "big.txt";
  member.Data = Zstd(dir, text, "--long=30");
  member.Method = Ab_MethodZstd;
  member.NeededVersion = 63;
  member.Crc = abtest::Crc(text);
  member.UnpackedSize = static_cast<uint32_t>(text.size());
  WriteFile(dir / "z.zip", abtest::BuildArchive({member, abtest::Stored("small.txt", "small\n")}));

  auto r = abtest::ZipKit("extract " + (dir / "z.zip") + " -d " + (dir / "out"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(ReadFile(dir / "out/big.txt") == text);
  r = abtest::Capture("cat " + (dir / "z.zip") + " | " + abtest::kZipKit + " test -");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;

  const std::string refused =
      "zipkit: big.txt: needs more memory than allowed (Zstandard needs 1024 MiB of memory; the limit is 64 MiB)";
  r = abtest::ZipKit("test " + (dir / "z.zip"), "ABZIP_MEMORY_LIMIT=64M ");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(HasLine(r.Output, refused)) << r.Output;
  EXPECT_EQ(r.Output.find("small.txt:"), std::string::npos) << r.Output;
  r = abtest::Capture("cat " + (dir / "z.zip") + " | ABZIP_MEMORY_LIMIT=64M " + abtest::kZipKit + " test -");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(HasLine(r.Output, refused)) << r.Output;
}

// An LZMA dictionary above the cap fails the member the same way, before anything is allocated.
TEST(MethodMemory, LzmaDictionaryAboveTheCap) {
  TScratch dir;
  fs::create_directories(dir / "src");
  WriteFile(dir / "src/a.txt", abtest::SeededText(40, 1300000));
  abtest::Run(dir / "src", "7zz a -tzip -mx1 -mm=LZMA:d=1m -bd ../l.zip a.txt");
  const std::string refused = "zipkit: a.txt: needs more memory than allowed (LZMA needs 1 MiB of memory; the limit is 512 KiB)";
  // The same limit from the environment and from the command line.
  for (const auto& [environment, option] : {std::pair<std::string, std::string>{"ABZIP_MEMORY_LIMIT=512K ", ""},
                                            {"", " --memory-limit 512K"}}) {
    const auto r = abtest::ZipKit("test " + (dir / "l.zip") + option, environment);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(HasLine(r.Output, refused)) << r.Output;
  }
  const auto wrong = abtest::ZipKit("test " + (dir / "l.zip") + " --memory-limit plenty");
  EXPECT_EQ(wrong.ExitCode, 2);
  EXPECT_TRUE(HasLine(wrong.Output, "zipkit: --memory-limit plenty: not a size (such as 512M or 2G)")) << wrong.Output;

  // The library: the entry is refused as beyond this build's limits, and decodes once it is raised.
  abzip::set_memory_limit(512 << 10);
  abzip::Archive archive = abzip::Archive::open(dir / "l.zip");
  try {
    archive.extract(archive.at("a.txt"));
    ADD_FAILURE() << "decoded within 512 KiB";
  } catch (const abzip::Error& e) {
    EXPECT_EQ(e.code(), abzip::ErrorCode::Unsupported);
    // The same words zipkit shows.
    EXPECT_EQ(e.reason(), "needs more memory than allowed (LZMA needs 1 MiB of memory; the limit is 512 KiB)");
  }
  abzip::set_memory_limit(uint64_t{64} << 20);
  EXPECT_EQ(archive.extract(archive.at("a.txt")).size(), 1300000u);
  TAbMemoryBudget::Process().SetLimit(TAbMemoryBudget::kDefaultLimit);
  AbSetDecoderMemoryLimit(kAbDefaultDecoderMemoryLimit);
}

// A WinZip AES member whose data or authentication code was changed: AE-2 has no CRC-32, so the
// words name the authentication code, from a file and from a pipe.
TEST(MethodMemory, AesAuthenticationCodeMismatchIsWordedAsSuch) {
  TScratch dir;
  fs::create_directories(dir / "src");
  WriteFile(dir / "src/readme.txt", abtest::SeededText(11, 30000));
  WriteFile(dir / "src/tiny.txt", "tiny\n");
  abtest::Run(dir / "src", "7zz a -tzip -mm=LZMA -pright -mem=AES256 -bd ../a.zip readme.txt tiny.txt");
  const std::string patch = std::string("python3 ") + ABZ_TEST_DATA_DIR + "/methods/zip-patch.py";
  const std::string line = "zipkit: readme.txt: damaged data or a wrong password (authentication code mismatch)";
  for (const char* at : {"-1", "40"}) {
    abtest::Run(dir / "src", "cp ../a.zip ../d.zip && " + patch + " flip ../d.zip readme.txt " + at);
    auto r = abtest::ZipKit("test " + (dir / "d.zip") + " -p right");
    EXPECT_EQ(r.ExitCode, 1) << at;
    EXPECT_TRUE(HasLine(r.Output, line)) << at << r.Output;
    EXPECT_EQ(r.Output.find("tiny.txt:"), std::string::npos) << r.Output;
    r = abtest::Capture("cat " + (dir / "d.zip") + " | " + abtest::kZipKit + " test - -p right");
    EXPECT_EQ(r.ExitCode, 1) << at;
    EXPECT_TRUE(HasLine(r.Output, line)) << at << r.Output;
  }
}

}  // namespace
