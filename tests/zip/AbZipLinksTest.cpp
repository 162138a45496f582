// AbZipLinksTest.cpp - what extraction restores beyond the bytes: times from the extras,
// permissions of Unix members through the umask, symbolic links only inside the destination,
// and never a member written through a link.
#include <fstream>
#include <gtest/gtest.h>

// Unix modes and symbolic links are restored by the POSIX build only (the Win32 build writes a
// link's target into a file).
#ifndef _WIN32

#include <filesystem>
#include <sys/stat.h>

#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipLinks.h"
#include "ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ExtraBlock;
using abtest::LE;
using abtest::TMember;

constexpr uint16_t kMadeOnUnix = 0x031E;
constexpr uint16_t kMadeOnDos = 0x0014;

TMember UnixMember(const std::string& name, const std::string& data, uint32_t mode) {
  TMember m = abtest::Stored(name, data);
  m.MadeByVersion = kMadeOnUnix;
  m.ExternalAttributes = mode << 16;
  return m;
}
TMember Link(const std::string& name, const std::string& target) { return UnixMember(name, target, 0120777); }

// Extracts every member of a hand-made archive below dir/dest; records failures by name.
struct TExtraction {
  abtest::TScratch dir;
  std::vector<std::string> failed;
  std::string dest;

  explicit TExtraction(const std::vector<TMember>& members) : dest(dir / "dest") {
    fs::create_directories(dest);
    fs::create_directories(dir / "outside");
    abtest::WriteFile(dir / "t.zip", abtest::BuildArchive(members));
  }
  void Run(TAbExtractOptions options = {eoCreateDirs, eoRestorePath}) {
    TAbZipArchive archive(dir / "t.zip", fmOpenRead | fmShareDenyNone);
    archive.Load();
    archive.SetBaseDirectory(dest);
    archive.SetExtractOptions(options);
    archive.ExtractToFileHook = [](TAbZipArchive& a, TAbZipItem& item, const std::string& name) {
      ExtractMemberToFile(a, item, name);
    };
    archive.OnProcessItemFailure = [this](TObject*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass c, int32_t) {
      failed.push_back(item->StoredName() + (c == ecFileCreateError ? "" : " (wrong class)"));
    };
    archive.ExtractFiles("*");
  }
  bool NothingOutside() const { return fs::is_empty(dir / "outside"); }
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The umask is the one the process started with (read once, as bsdtar does).
TEST(AbZipLinks, UnixPermissionsGoThroughTheUmaskWithoutSpecialBits) {
  const mode_t umask = ::umask(0);
  ::umask(umask);
  TMember dosMember = abtest::Stored("dos.txt", "d");
  dosMember.MadeByVersion = kMadeOnDos;
  dosMember.ExternalAttributes = (0100777u << 16) | 0x01;  // a Unix word from a DOS host does not count
  TExtraction x({UnixMember("setuid", "s", 0104755), UnixMember("setgid-sticky", "g", 0103775),
                 UnixMember("private", "p", 0100600), UnixMember("open", "o", 0100777), dosMember});
  x.Run();
  EXPECT_TRUE(x.failed.empty());
  EXPECT_EQ(ModeOf(x.dest + "/setuid"), S_IFREG | (0755u & ~umask));
  EXPECT_EQ(ModeOf(x.dest + "/setgid-sticky"), S_IFREG | (0775u & ~umask));
  EXPECT_EQ(ModeOf(x.dest + "/private"), S_IFREG | (0600u & ~umask));
  EXPECT_EQ(ModeOf(x.dest + "/open"), S_IFREG | (0777u & ~umask));
  EXPECT_EQ(ModeOf(x.dest + "/dos.txt"), S_IFREG | (0444u & ~umask));  // read-only bit of the DOS attributes
}

TEST(AbZipLinks, LinksInsideAreMadeAndEscapesRefused) {
  TExtraction x({
      abtest::Stored("data.txt", "data"),
      Link("inside", "data.txt"),
      Link("sub/up-to-data", "../data.txt"),
      Link("sub/dangling", "not-yet"),
      Link("absolute", "/etc/passwd"),
      Link("dotdot", "../outside/x"),
      Link("sub/deep-dotdot", "../../outside/x"),
      Link("climb-and-return", "sub/../../dest/data.txt"),
      Link("folder-link", "sub"),
      abtest::Stored("folder-link/through.txt", "written through a link"),
      Link("escape", "../outside"),
      abtest::Stored("escape/x.txt", "inside after all"),
      Link("empty", ""),
      Link("sub/d", ".."),
      abtest::Stored("sub/d/evil", "through a link to the base"),
      UnixMember("long", std::string(Ab_MaxLinkTarget + 1, 'a'), 0120777),
  });
  // A link already in the destination leads out; a new link through it must not be made.
  fs::create_symlink(x.dir / "outside", x.dest + "/planted");
  x.failed.clear();
  x.Run();
  EXPECT_EQ(fs::read_symlink(x.dest + "/inside"), "data.txt");
  EXPECT_EQ(abtest::ReadFile(x.dest + "/inside"), "data");
  EXPECT_EQ(abtest::ReadFile(x.dest + "/sub/up-to-data"), "data");
  EXPECT_TRUE(fs::is_symlink(x.dest + "/sub/dangling"));
  EXPECT_TRUE(fs::is_symlink(x.dest + "/folder-link"));
  EXPECT_EQ(abtest::ReadFile(x.dest + "/escape/x.txt"), "inside after all");
  const std::vector<std::string> expected = {"absolute", "dotdot", "sub/deep-dotdot", "climb-and-return",
                                             "folder-link/through.txt", "escape", "empty", "sub/d/evil", "long"};
  EXPECT_EQ(x.failed, expected);
  for (const char* name : {"absolute", "dotdot", "sub/deep-dotdot", "climb-and-return", "empty"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(x.dest + "/" + name))) << name;
  EXPECT_FALSE(fs::exists(x.dest + "/sub/through.txt"));
  EXPECT_EQ(fs::read_symlink(x.dest + "/sub/d"), "..");
  EXPECT_FALSE(fs::exists(x.dest + "/evil"));
  EXPECT_TRUE(x.NothingOutside());
}

TEST(AbZipLinks, ALinkThroughAPlantedLinkOrReplacingAFileStaysInside) {
  TExtraction x({Link("via-planted", "planted/x"), Link("f.txt", "data.txt"), abtest::Stored("planted/y.txt", "y")});
  fs::create_symlink(x.dir / "outside", x.dest + "/planted");
  abtest::WriteFile(x.dest + "/f.txt", "old");
  x.Run();
  EXPECT_EQ(x.failed, (std::vector<std::string>{"via-planted", "planted/y.txt"}));
  EXPECT_EQ(fs::read_symlink(x.dest + "/f.txt"), "data.txt");  // the engine's overwrite default: replace
  EXPECT_TRUE(x.NothingOutside());
}

TEST(AbZipLinks, JunkedPathsStillCheckTheTarget) {
  TExtraction x({Link("a/b/ok", "c"), Link("a/b/up", "../c")});
  x.Run({});
  EXPECT_TRUE(fs::is_symlink(x.dest + "/ok"));
  EXPECT_EQ(x.failed, (std::vector<std::string>{"a/b/up"}));
}

TEST(AbZipLinks, LinkDataWithAWrongCrcMakesNoLink) {
  TMember bad = Link("bad", "data.txt");
  bad.Crc ^= 1;
  TExtraction x({bad});
  x.Run();
  EXPECT_EQ(x.failed, (std::vector<std::string>{"bad (wrong class)"}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(x.dest + "/bad")));
}

TEST(AbZipLinks, ExtractedFilesGetTheExactTimeOfTheirExtras) {
  const int64_t t = 1583298367;  // 2020-03-04 05:06:07 UTC
  TMember timestamp = abtest::Stored("timestamp", "1");
  timestamp.Extra = ExtraBlock(0x5455, "\x03" + LE(t, 4) + LE(t - 100, 4));
  TMember ntfs = abtest::Stored("ntfs", "2");
  ntfs.Extra = ExtraBlock(0x000A, LE(0, 4) + LE(1, 2) + LE(24, 2) +
                                      LE(uint64_t(t + 11644473600LL) * 10000000u + 1234567, 8) + LE(0, 16));
  TMember unix = abtest::Stored("unix", "3");
  unix.Extra = ExtraBlock(0x5855, LE(0, 4) + LE(t + 60, 4));
  TExtraction x({timestamp, ntfs, unix});
  x.Run();
  struct stat st {};
  ASSERT_EQ(::stat((x.dest + "/timestamp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, t);
  ASSERT_EQ(::stat((x.dest + "/ntfs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, t);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
  ASSERT_EQ(::stat((x.dest + "/unix").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, t + 60);
}

TEST(AbZipLinks, TargetsJudgedLexicallyAndOnDisk) {
  abtest::TScratch dir;
  fs::create_directories(dir / "b/d/sub");
  fs::create_symlink("/", dir / "b/root");
  fs::create_symlink("d", dir / "b/inner");
  std::ofstream(dir / "b/file") << "f";
  struct Case {
    const char* link;
    const char* target;
    bool inside;
  };
  const Case cases[] = {
      {"b/l", "x", true},          {"b/l", ".", true},          {"b/l", "d/../x", true},
      {"b/d/l", "../x", true},     {"b/d/l", "..", true},       {"b/l", "..", false},
      {"b/l", "../b/x", false},    {"b/l", "/abs", false},      {"b/d/l", "../../x", false},
      {"b/l", "d/../../x", false}, {"b/l", "root/etc", false},  {"b/l", "", false},
      {"b/l", "./d/./x/", true},   {"b/l", "/", false},         {"b/d/l", "../d/../../x", false},
      // A ".." must leave a real folder that is there now: a missing name or a link could become
      // (or be) a link to anywhere before the run ends.
      {"b/l", "new/../x", false},  {"b/l", "new/x", true},      {"b/l", "inner/../x", false},
      {"b/l", "inner/x", true},    {"b/l", "file/../x", false}, {"b/l", "d/new/../../x", false},
      {"b/l", "inner/sub/../x", false},  // a link on the way: it could be replaced by another
      {"b/l", "d/sub/../../x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AbLinkTargetStaysInside(dir / "b", dir / c.link, c.target), c.inside) << c.link << " -> " << c.target;
  EXPECT_FALSE(AbLinkTargetStaysInside(dir / "b", dir / "b/l", std::string("a\0b", 3)));
  std::string longWay;  // the whole target counts, not a first part of it
  while (longWay.size() < 4000) longWay += "./";
  EXPECT_TRUE(AbLinkTargetStaysInside(dir / "b", dir / "b/l", longWay + "x"));
  EXPECT_FALSE(AbLinkTargetStaysInside(dir / "b", dir / "b/l", longWay + "../x"));
}

}  // namespace
#endif
