// AbZipWriterTest.cpp - the archive writer when a source changes between being examined and being
// read (vanished, grown, shrunk: for members packed whole and for members streamed in pieces),
// when cancelled, and through the public abzip::create_archive, read back by our own reader.
#include <abzip/abzip.h>
#include <abzip/writer.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/AbExcept.h"
#include "platform/Exceptions.h"
#include "writer/AbZipSources.h"
#include "writer/AbZipWriter.h"
#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::TScratch;
using abtest::WriteFile;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct TChange {
  const char* Name;
  void (*Apply)(const std::string& path);
  const char* Says;
};

const TChange kChanges[] = {
    {"vanished", [](const std::string& path) { fs::remove(path); }, "No such file or directory"},
    {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }, "changed size"},
    {"shrunk", [](const std::string& path) { fs::resize_file(path, 10); }, "changed size"},
};

// A file that changes after it was examined fails the run with its name, whichever way it is
// packed, and no archive or temporary file is left; an archive there before stays as it was.
TEST(WriterSourceChanges, FailNamingTheFileAndLeaveNothing) {
  for (const uint64_t size : {uint64_t{50000}, Ab_WriterWholeMemberLimit + 1000}) {
    for (const TChange& change : kChanges) {
      SCOPED_TRACE(std::string(change.Name) + " " + std::to_string(size));
      TScratch dir;
      ASSERT_TRUE(CreateDir(dir / "src"));
      ASSERT_TRUE(CreateDir(dir / "out"));
      WriteFile(dir / "src/a.txt", "first\n");
      WriteFile(dir / "src/b.txt", "b");
      fs::resize_file(dir / "src/b.txt", size);
      WriteFile(dir / "out/x.zip", "old");
      std::vector<TAbZipNewMember> members;
      AbCollectMembers(dir / "src", {}, members);
      change.Apply(dir / "src/b.txt");
      try {
        AbWriteZipArchive(dir / "out/x.zip", members, {});
        ADD_FAILURE() << "no failure";
      } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(dir / "src/b.txt"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(change.Says), std::string::npos) << e.what();
      }
      EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"x.zip"});
      EXPECT_EQ(abtest::ReadFile(dir / "out/x.zip"), "old");
    }
  }
}

// The progress callback sees every byte counted once, and stopping in it leaves nothing.
TEST(WriterProgress, CountsAllBytesAndCancelsCleanly) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  for (int i = 0; i < 20; ++i) WriteFile(dir / ("src/f" + std::to_string(i)), abtest::SeededText(i, 1000 + i));
  std::vector<TAbZipNewMember> members;
  AbCollectMembers(dir / "src", {}, members);
  uint64_t last = 0, total = 0;
  TAbZipWriterOptions options;
  options.Threads = 3;
  options.OnProgress = [&](const TAbZipNewMember&, uint64_t done, uint64_t all) {
    EXPECT_GE(done, last);
    last = done;
    total = all;
    return true;
  };
  AbWriteZipArchive(dir / "all.zip", members, options);
  EXPECT_EQ(last, 20 * 1000 + 190u);
  EXPECT_EQ(total, last);

  int calls = 0;
  options.OnProgress = [&](const TAbZipNewMember&, uint64_t, uint64_t) { return ++calls < 5; };
  EXPECT_THROW(AbWriteZipArchive(dir / "stopped.zip", members, options), EAbUserAbort);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"all.zip", "src"}));
}

TEST(WriterStoredNames, RelativeWithoutDotsOrDrives) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.txt", "a/b.txt"}, {"/abs/x", "abs/x"}, {"./a/./b", "a/b"}, {"../../up/x", "up/x"},
      {"a//b/", "a/b"},       {".", ""},
  };
  for (const auto& [path, stored] : cases) EXPECT_EQ(AbStoredNameOf(path), stored) << path;
}

// The public entry: a round trip through abzip::Archive with the comment, and the error classes.
TEST(CreateArchiveApi, RoundTripAndErrors) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  const std::string big = abtest::SeededText(5, 300000);
  WriteFile(dir / "src/big.txt", big);
  WriteFile(dir / "src/skip.o", "object");
  abzip::CreateOptions options;
  options.comment = "a comment";
  options.exclude = [](const std::string& name) { return name.size() > 2 && name.substr(name.size() - 2) == ".o"; };
  abzip::create_archive(dir / "out.zip", {dir / "src"}, options);

  abzip::Archive archive = abzip::Archive::open(dir / "out.zip");
  EXPECT_EQ(archive.comment(), "a comment");
  const std::string prefix = AbStoredNameOf(dir / "src");
  ASSERT_EQ(archive.size(), 2u);
  const abzip::Entry& entry = archive.at(prefix + "/big.txt");
  EXPECT_EQ(entry.method, 8);
  EXPECT_LT(entry.packed_size, entry.size);
  const std::vector<uint8_t> bytes = archive.extract(entry);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);

  EXPECT_THROW(abzip::create_archive(dir / "none.zip", {dir / "missing"}), abzip::FileError);
  options.progress = [](const abzip::CreateProgress&) { return false; };
  EXPECT_THROW(abzip::create_archive(dir / "none.zip", {dir / "src"}, options), abzip::CancelledError);
  EXPECT_FALSE(FileExists(dir / "none.zip"));
}

}  // namespace
