// ZipKitNamesTimesTest.cpp - zipkit on archives made today: names in UTF-8 with and without the
// flag and in a chosen code page, exact times in the listing and on extracted files, Unix
// permissions and symbolic links from Info-ZIP zip, 7-Zip and Python's zipfile.
#include <gtest/gtest.h>

// The makers, links, Unix modes and UTF-8 names are those of the POSIX build.
#ifndef _WIN32

#include <filesystem>
#include <sys/stat.h>

#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;
using abtest::TScratch;
using abtest::WriteFile;

constexpr int64_t kOddSecond = 1583298367;  // 2020-03-04 05:06:07 UTC: the DOS field cannot hold it

abtest::TRunResult ZipKit(const std::string& args, const std::string& tz = "UTC") {
  return abtest::ZipKit(args, "TZ=" + tz + " ");
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

mode_t ProcessUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Files every maker gets: a UTF-8 name, a set-user-id program, a link inside, a link that
// leads out, a link to a folder and a file behind it (as a later member through the link).
void MakeSource(const std::string& src) {
  fs::create_directories(src + "/sub");
  WriteFile(src + "/café.txt", "café\n");
  WriteFile(src + "/tool", "#!/bin/sh\n");
  fs::create_symlink("café.txt", src + "/inside");
  fs::create_symlink("../../outside/x", src + "/leads-out");
  fs::create_symlink("sub", src + "/folder-link");
  abtest::Run(src, "chmod 4755 tool && touch -h -d @" + std::to_string(kOddSecond) + ".123456789 café.txt");
}

void ExpectSafeExtraction(const TScratch& dir, const abtest::TRunResult& r) {
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_TRUE(Contains(r.Output, "leads-out: cannot create \"" + (dir / "dst/leads-out") +
                                     "\": its target \"../../outside/x\" lies outside the destination folder"))
      << r.Output;
  EXPECT_EQ(ReadFile(dir / "dst/café.txt"), "café\n");
  EXPECT_EQ(fs::read_symlink(dir / "dst/inside"), "café.txt");
  EXPECT_EQ(fs::read_symlink(dir / "dst/folder-link"), "sub");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst/leads-out")));
  EXPECT_EQ(StatOf(dir / "dst/tool").st_mode, S_IFREG | (0755u & ~ProcessUmask()));
  EXPECT_EQ(StatOf(dir / "dst/café.txt").st_mtim.tv_sec, kOddSecond);
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

TEST(ZipKitNamesTimes, InfoZipOnLinux) {
  TScratch dir;
  MakeSource(dir / "src");
  fs::create_directories(dir / "outside");
  // Info-ZIP stores the UTF-8 name without the flag and the time in its 0x5455 extra.
  abtest::Run(dir / "src", "LC_ALL=C.UTF-8 zip -q -y ../a.zip café.txt tool inside leads-out folder-link");
  auto r = ZipKit("list " + (dir / "a.zip"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(Contains(r.Output, "2020-03-04 05:06:07 ") && Contains(r.Output, " café.txt\n")) << r.Output;
  r = ZipKit("list " + (dir / "a.zip"), "JST-9");
  EXPECT_TRUE(Contains(r.Output, "2020-03-04 14:06:07 ")) << r.Output;
  ExpectSafeExtraction(dir, ZipKit("extract " + (dir / "a.zip") + " -d " + (dir / "dst")));
}

TEST(ZipKitNamesTimes, SevenZipKeepsTheTimeTo100Nanoseconds) {
  TScratch dir;
  MakeSource(dir / "src");
  abtest::Run(dir / "src", "7z a -tzip -bd ../a.zip café.txt tool");
  auto r = ZipKit("list " + (dir / "a.zip"));
  EXPECT_TRUE(Contains(r.Output, "2020-03-04 05:06:07 ") && Contains(r.Output, " café.txt\n")) << r.Output;
  r = ZipKit("extract " + (dir / "a.zip") + " -d " + (dir / "dst"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  const struct stat st = StatOf(dir / "dst/café.txt");
  EXPECT_EQ(st.st_mtim.tv_sec, kOddSecond);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
  EXPECT_EQ(StatOf(dir / "dst/tool").st_mode, S_IFREG | (0755u & ~ProcessUmask()));
}

TEST(ZipKitNamesTimes, PythonLinksThenAMemberThroughALink) {
  TScratch dir;
  fs::create_directories(dir / "outside");
  abtest::Run(dir.Path(),
              "python3 -c \"import zipfile\n"
              "def link(z, name, target):\n"
              " i = zipfile.ZipInfo(name, (2020, 3, 4, 5, 6, 8)); i.create_system = 3\n"
              " i.external_attr = 0o120777 << 16; z.writestr(i, target)\n"
              "with zipfile.ZipFile('p.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
              " link(z, 'absolute', '/etc/passwd'); link(z, 'up', '../outside/x'); link(z, 'folder-link', 'sub')\n"
              " z.writestr('folder-link/through.txt', 'via the link'); link(z, 'naïve', 'sub/ok.txt')\n"
              " link(z, 'later', 'sub/../sub')\n"
              " z.writestr('sub/ok.txt', 'ok')\"");
  const auto r = ZipKit("extract " + (dir / "p.zip") + " -d " + (dir / "dst"));
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  // "later" goes back out of a folder that does not exist yet when the link is made.
  for (const char* refused : {"absolute: cannot create", "up: cannot create",
                              "folder-link/through.txt: cannot create", "later: cannot create"})
    EXPECT_TRUE(Contains(r.Output, refused)) << refused << "\n" << r.Output;
  EXPECT_EQ(fs::read_symlink(dir / "dst/naïve"), "sub/ok.txt");
  EXPECT_EQ(ReadFile(dir / "dst/sub/ok.txt"), "ok");
  EXPECT_FALSE(fs::exists(dir / "dst/sub/through.txt"));
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

TEST(ZipKitNamesTimes, CodePageOption) {
  TScratch dir;
  const std::string shiftJis = "\x83\x65\x83\x58\x83\x67.txt";  // テスト.txt
  WriteFile(dir / "sjis.zip", abtest::BuildArchive({abtest::Stored(shiftJis, "sjis")}));
  auto r = ZipKit("list -O CP932 " + (dir / "sjis.zip"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(Contains(r.Output, " テスト.txt\n")) << r.Output;
  r = ZipKit("list " + (dir / "sjis.zip"));
  EXPECT_TRUE(Contains(r.Output, " âeâXâg.txt\n")) << r.Output;  // code page 437 by default
  r = ZipKit("extract --codepage SHIFT_JIS " + (dir / "sjis.zip") + " -d " + (dir / "dst"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(ReadFile(dir / "dst/テスト.txt"), "sjis");
  r = ZipKit("list -O NO-SUCH-PAGE " + (dir / "sjis.zip"));
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_TRUE(Contains(r.Output, "NO-SUCH-PAGE")) << r.Output;
}

}  // namespace
#endif
