// ZipKitOverwriteTest.cpp - what zipkit extract does with files already there, side by side with
// unzip on the same archive and the same files: -n (the default) keeps them, -o replaces them,
// -u takes members newer than the file or without one, -f only newer ones with a file; from a
// file on one thread, on workers and from a pipe alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;
using abtest::TScratch;
using abtest::WriteFile;

constexpr long kMemberTime = 1577959200;  // 2020-01-02 10:00:00 UTC
constexpr long kYear = 365L * 86400;

// The members' files, all of time kMemberTime, each holding "member NAME".
const char* const kMembers[] = {"a.txt", "b.txt", "c.txt", "d/e.txt", "new.txt", "newdir/f.txt", "s.txt"};

void SetTime(const std::string& path, long seconds) { abtest::Run("/", "touch -h -d @" + std::to_string(seconds) + " '" + path + "'"); }

// What is there before extracting: a.txt and d/e.txt older than their members, b.txt newer, c.txt
// of the same time, s.txt a link to nothing (which unzip counts as older); new.txt and the folder
// newdir are missing.
void MakeExisting(const std::string& root) {
  fs::create_directories(root + "/d");
  for (const auto& [name, age] : std::map<std::string, long>{{"a.txt", -kYear}, {"b.txt", kYear}, {"c.txt", 0}, {"d/e.txt", -kYear}}) {
    WriteFile(root + "/" + name, "existing " + name);
    SetTime(root + "/" + name, kMemberTime + age);
  }
  fs::create_symlink("nowhere", root + "/s.txt");
}

// The tree below root: each file's content, each link's target, each folder.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory()) tree[name] = "(folder)";
    else tree[name] = ReadFile(entry.path().string());
  }
  return tree;
}

// The members whose content the extraction wrote.
std::set<std::string> Written(const std::map<std::string, std::string>& tree) {
  std::set<std::string> written;
  for (const auto& [name, content] : tree)
    if (content == "member " + name) written.insert(name);
  return written;
}

std::string Shown(const std::map<std::string, std::string>& tree) {
  std::string text;
  for (const auto& [name, content] : tree) text += "\n  " + name + ": " + content;
  return text;
}

TEST(ZipKitOverwrite, KeepsReplacesUpdatesAndFreshensAsUnzipDoes) {
  TScratch dir;
  for (const char* name : kMembers) {
    const std::string path = dir / ("src/" + std::string(name));
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, std::string("member ") + name);
    SetTime(path, kMemberTime);
  }
  abtest::Run(dir / "src", "zip -q -r ../a.zip .");
  const std::set<std::string> missing = {"new.txt", "newdir/f.txt"}, older = {"a.txt", "d/e.txt", "s.txt"};
  std::set<std::string> all(std::begin(kMembers), std::end(kMembers)), updated = missing;
  updated.insert(older.begin(), older.end());
  struct Case {
    std::string zipkit, unzip;
    std::set<std::string> written;
    size_t kept;  // existing files kept unasked, as the closing line counts them
  } cases[] = {
      {"", "-n", missing, 5},
      {"-n", "-n", missing, 5},
      {"-i", "-n", missing, 5},  // no terminal to ask on: kept
      {"-o", "-o", all, 0},
      {"-u", "-uo", updated, 0},
      {"-f", "-fo", older, 0},
      {"-u -n", "-un", missing, 3},
      {"-f -n", "-fn", {}, 3},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("zipkit " + c.zipkit + ", unzip " + c.unzip);
    const std::string theirs = dir / ("unzip" + std::to_string(run));
    MakeExisting(theirs);
    abtest::Capture("unzip -qq " + c.unzip + " " + (dir / "a.zip") + " -d " + theirs + " </dev/null");
    const auto expected = Tree(theirs);
    EXPECT_EQ(Written(expected), c.written) << Shown(expected);
    for (const std::string& way : std::vector<std::string>{"-T 1 " + (dir / "a.zip"), "-T 4 " + (dir / "a.zip"), "- <" + (dir / "a.zip")}) {
      SCOPED_TRACE(way);
      const std::string ours = dir / ("zipkit" + std::to_string(run++));
      MakeExisting(ours);
      const auto r = abtest::Capture(abtest::kZipKit + " extract " + c.zipkit + " -d " + ours + " " + way +
                                     (way[0] == '-' && way[1] == ' ' ? "" : " </dev/null"));
      EXPECT_EQ(r.ExitCode, 0) << r.Output;
      EXPECT_EQ(Tree(ours), expected) << Shown(Tree(ours));
      const std::string line = "zipkit: " + std::to_string(c.kept) + " existing file" + (c.kept == 1 ? "" : "s") + " kept";
      EXPECT_EQ(r.Output.find(line) != std::string::npos, c.kept > 0) << r.Output;
      EXPECT_EQ(r.Output.find("exists, kept"), std::string::npos) << r.Output;  // never a line a file
    }
  }
}

}  // namespace
