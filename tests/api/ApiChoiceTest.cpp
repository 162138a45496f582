// ApiChoiceTest.cpp - which entries a run takes, through the public library: masks and exclusions
// (abzip::matches_mask, abzip::MaskSelection) on one thread, on workers and from a stream.
#include <abzip/abzip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Collects regular files only, as paths relative to the folder, so folders a run creates don't
// count and the order of the walk doesn't matter. The iterator throws if the folder does not
// exist, so a run that takes no entry must still have created its output folder.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  return files;
}

// The names are picked for the masks: "Docs/C.TXT" differs from "docs/" in case,
// "other/docs/d.txt" has docs below the top, and "a;b" holds a semicolon. The expected sets need a
// case-sensitive file system, since otherwise "Docs" and "docs" would be one folder.
std::string NestedArchive() {
  std::vector<abtest::TMember> members;
  for (const char* name : {"docs/", "docs/a.md", "docs/sub/", "docs/sub/b.txt", "Docs/C.TXT", "other/docs/d.txt", "a;b"})
    members.push_back(abtest::Stored(name, std::string("data of ") + name));
  return abtest::BuildArchive(members);
}

TEST(ApiChoice, MaskSelectionChoosesAlikeEveryWayAndNamesMasksThatMatchNothing) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "a.zip", NestedArchive());
  struct Case {
    std::vector<std::string> masks, exclusions;
    bool ignoreCase;
    std::set<std::string> files;
    std::vector<std::string> unmatched;
  } cases[] = {
      {{"docs"}, {}, false, {"docs/a.md", "docs/sub/b.txt"}, {}},
      {{"docs/*"}, {"*.md"}, false, {"docs/sub/b.txt"}, {}},
      {{"docs/"}, {}, true, {"docs/a.md", "docs/sub/b.txt", "Docs/C.TXT"}, {}},
      {{"*.txt", "*.TXT", "a", "a;b"}, {"docs/sub"}, false, {"Docs/C.TXT", "other/docs/d.txt", "a;b"}, {"a"}},
      {{}, {"*"}, false, {}, {}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.masks) + " -x " + testing::PrintToString(c.exclusions));
    for (const unsigned threads : {1u, 4u}) {
      abzip::Archive archive = abzip::Archive::open(dir / "a.zip");
      abzip::MaskSelection selection(c.masks, c.exclusions, {.ignore_case = c.ignoreCase});
      abzip::ExtractAllOptions options;
      options.threads = threads;
      // The reference makes the run call this very object, the one asked for unmatched()
      // afterwards.
      options.filter = std::ref(selection);
      // The counter gives each run a folder of its own (the first case uses out0, out1 and
      // stream2), so files left by an earlier run can't enter the comparison.
      const std::string out = dir / ("out" + std::to_string(run++));
      archive.extract_all(out, options);
      EXPECT_EQ(FilesBelow(out), c.files) << threads;
      EXPECT_EQ(selection.unmatched(), c.unmatched);
    }
    abzip::MaskSelection selection(c.masks, c.exclusions, {.ignore_case = c.ignoreCase});
    abzip::ExtractAllOptions options;
    options.filter = std::ref(selection);
    std::ifstream input(dir / "a.zip", std::ios::binary);
    const std::string out = dir / ("stream" + std::to_string(run++));
    abzip::extract_stream(input, out, options);
    EXPECT_EQ(FilesBelow(out), c.files);
    EXPECT_EQ(selection.unmatched(), c.unmatched);
  }
  EXPECT_TRUE(abzip::matches_mask("docs/sub/b.txt", "docs"));
  EXPECT_FALSE(abzip::matches_mask("Docs/C.TXT", "docs"));
  EXPECT_TRUE(abzip::matches_mask("Docs/C.TXT", "docs", {.ignore_case = true}));
}

}  // namespace
