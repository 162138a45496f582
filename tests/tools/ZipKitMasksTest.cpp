// ZipKitMasksTest.cpp - zipkit's masks side by side with unzip, 7-Zip and bsdtar: the same archive,
// the same masks and exclusions, the same files extracted (and listed). Each case names the tools
// that agree on it: 7-Zip's "*" stays in one folder without -r, so it joins the cases of folder
// names; bsdtar's --exclude matches a name at any depth, so it joins only anchored exclusions.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::TScratch;
using abtest::WriteFile;
using abtest::ZipKit;

// Nested folders, a folder of the same name elsewhere, names differing in case alone, a name
// holding ';' beside the two names it would split into.
void MakeTree(const std::string& root) {
  for (const char* folder : {"docs/sub/deeper", "Docs", "other/docs"}) fs::create_directories(root + "/" + folder);
  for (const char* file : {"docs/notes.md", "docs/numbers.txt", "docs/sub/deep.txt", "docs/sub/deeper/x.bin",
                           "Docs/UP.TXT", "other/docs/x.txt", "a;b.txt", "a", "b.txt", "README.md", "readme.MD"})
    WriteFile(root + "/" + file, std::string("data of ") + file);
}

// The files below folder, as relative paths.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  return files;
}

// The files a listing names (the last column; folder entries end with '/').
std::set<std::string> FilesListed(const std::string& listing) {
  std::set<std::string> files;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t name = line.find("  ", 60);
    if (line.rfind("zipkit:", 0) == 0 || line.find("CRC-32") != std::string::npos || name == std::string::npos) continue;
    const std::string member = line.substr(line.find_first_not_of(' ', name));
    if (!member.empty() && member.back() != '/') files.insert(member);
  }
  return files;
}

std::string Shown(const std::set<std::string>& files) {
  std::string text;
  for (const std::string& file : files) text += " " + file;
  return text.empty() ? " (none)" : text;
}

struct TMaskCase {
  std::string zipkit;                  // masks and options after the archive
  std::vector<std::string> others;     // the same with other tools; ZIP and OUT stand for the paths
  std::set<std::string> expected;      // the files all of them extract
};

TEST(ZipKitMasks, ChooseTheMembersUnzipSevenZipAndBsdtarChoose) {
  TScratch dir;
  MakeTree(dir / "src");
  abtest::Run(dir / "src", "zip -q -r ../a.zip .");
  const std::set<std::string> docs = {"docs/notes.md", "docs/numbers.txt", "docs/sub/deep.txt", "docs/sub/deeper/x.bin"};
  const std::string unzip = "unzip -qq ZIP ", sevenZip = "7z x -y ZIP -oOUT ", bsdtar = "bsdtar -xf ZIP -C OUT ";
  const TMaskCase cases[] = {
      // A folder's files at every depth, however the folder is named.
      {"'docs/*'", {unzip + "'docs/*' -d OUT", sevenZip + "'docs/*'", bsdtar + "'docs/*'"}, docs},
      {"docs", {sevenZip + "docs", bsdtar + "docs"}, docs},
      {"docs/", {sevenZip + "docs/", bsdtar + "docs/"}, docs},
      {"'d?cs'", {sevenZip + "'d?cs'", bsdtar + "'d?cs'"}, docs},
      {"'d?cs/*'", {unzip + "'d?cs/*' -d OUT", sevenZip + "'d?cs/*'", bsdtar + "'d?cs/*'"}, docs},
      {"'*/docs/*'", {unzip + "'*/docs/*' -d OUT", sevenZip + "'*/docs/*'", bsdtar + "'*/docs/*'"}, {"other/docs/x.txt"}},
      // '*' crosses '/'.
      {"'*.txt'", {unzip + "'*.txt' -d OUT", bsdtar + "'*.txt'"},
       {"a;b.txt", "b.txt", "docs/numbers.txt", "docs/sub/deep.txt", "other/docs/x.txt"}},
      {"'?'", {unzip + "'?' -d OUT", bsdtar + "'?'"}, {"a"}},
      // Case matters unless -C; ';' is a character of the name.
      {"'Docs/*'", {unzip + "'Docs/*' -d OUT", sevenZip + "'Docs/*'", bsdtar + "'Docs/*'"}, {"Docs/UP.TXT"}},
      {"readme.md", {unzip + "readme.md -d OUT", sevenZip + "readme.md", bsdtar + "readme.md"}, {}},
      {"-C readme.md", {"unzip -C -qq ZIP readme.md -d OUT", "7z x -y -ssc- ZIP -oOUT readme.md"}, {"README.md", "readme.MD"}},
      {"'a;b.txt'", {unzip + "'a;b.txt' -d OUT", sevenZip + "'a;b.txt'", bsdtar + "'a;b.txt'"}, {"a;b.txt"}},
      // Exclusions.
      {"-x 'docs/*' '*.md'", {unzip + "-d OUT -x 'docs/*' '*.md'", sevenZip + "'-x!docs' '-xr!*.md'"},
       {"Docs/UP.TXT", "a", "a;b.txt", "b.txt", "other/docs/x.txt", "readme.MD"}},
      {"docs -x docs/sub",
       {unzip + "'docs/*' -d OUT -x 'docs/sub/*'", sevenZip + "docs '-x!docs/sub'", bsdtar + "--exclude docs/sub docs"},
       {"docs/notes.md", "docs/numbers.txt"}},
  };
  int run = 0;
  for (const TMaskCase& c : cases) {
    SCOPED_TRACE(c.zipkit);
    const std::string out = dir / ("zipkit" + std::to_string(run));
    const auto extract = ZipKit("extract " + (dir / "a.zip") + " -d " + out + " " + c.zipkit);
    EXPECT_EQ(extract.ExitCode, c.expected.empty() ? 1 : 0) << extract.Output;
    EXPECT_EQ(FilesBelow(out), c.expected) << Shown(FilesBelow(out));
    const auto list = ZipKit("list " + (dir / "a.zip") + " " + c.zipkit);
    EXPECT_EQ(list.ExitCode, c.expected.empty() ? 1 : 0) << list.Output;
    EXPECT_EQ(FilesListed(list.Output), c.expected) << list.Output;
    if (c.expected.empty()) {
      EXPECT_NE(extract.Output.find("zipkit: readme.md: no member matches\n"), std::string::npos) << extract.Output;
    }
    for (const std::string& other : c.others) {
      const std::string otherOut = dir / ("other" + std::to_string(run++));
      fs::create_directories(otherOut);
      std::string command = other;
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"ZIP", dir / "a.zip"}, {"OUT", otherOut}})
        for (size_t at = command.find(from); at != std::string::npos; at = command.find(from, at + to.size()))
          command.replace(at, from.size(), to);
      abtest::Capture(command + " </dev/null >/dev/null");
      EXPECT_EQ(FilesBelow(otherOut), FilesBelow(out)) << command << "\n" << Shown(FilesBelow(otherOut));
    }
  }
}

// The masks choose what test decodes too, and a mask that matches nothing fails each command.
TEST(ZipKitMasks, TestTakesMasksAndEveryCommandNamesAMaskThatMatchesNothing) {
  TScratch dir;
  MakeTree(dir / "src");
  abtest::Run(dir / "src", "zip -q -r ../a.zip .");
  auto r = ZipKit("test " + (dir / "a.zip") + " docs -x '*.md'");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // docs/, docs/sub/, docs/sub/deeper/ and three of the four files.
  EXPECT_NE(r.Output.find("6 member(s) tested, 0 failed"), std::string::npos) << r.Output;
  for (const std::string& command : std::vector<std::string>{"list", "test", "extract -d " + (dir / "x")}) {
    r = ZipKit(command + " " + (dir / "a.zip") + " 'docs/*' nothing 'a;b'");
    EXPECT_EQ(r.ExitCode, 1) << command << "\n" << r.Output;
    EXPECT_NE(r.Output.find("zipkit: nothing: no member matches\n"), std::string::npos) << command << "\n" << r.Output;
    EXPECT_NE(r.Output.find("zipkit: a;b: no member matches\n"), std::string::npos) << command << "\n" << r.Output;
    EXPECT_EQ(r.Output.find("docs/*: no member"), std::string::npos) << command << "\n" << r.Output;
  }
}

}  // namespace
