// AbZipKitTest.cpp - the zip kit component: initial values, opening by kind, events, closing,
// extraction as the launcher drives it, property mirroring.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/AbExcept.h"
#include "platform/FileSystem.h"
#include "zip/ZipTestSupport.h"
#include "zipkit/AbZipKit.h"

namespace {

using abtest::BuildArchive;
using abtest::CodeOf;
using abtest::Stored;
namespace fs = std::filesystem;

// Runs the test body with the scratch folder as the current folder.
class TInFolder {
public:
  // The old folder is read before ChDir runs, so the destructor can return to it even when the
  // test body ends early.
  explicit TInFolder(const std::string& folder) : saved_(GetCurrentDir()) { ChDir(folder); }
  ~TInFolder() { ChDir(saved_); }

private:
  std::string saved_;
};

TEST(AbZipKit, InitialValues) {
  TAbZipKit kit;
  EXPECT_EQ(kit.FileName(), "");
  EXPECT_EQ(kit.BaseDirectory(), "");
  EXPECT_TRUE(kit.ExtractOptions().Empty());
  EXPECT_EQ(kit.PasswordRetries(), 3);
  EXPECT_EQ(kit.SpanningThreshold(), 0);
  EXPECT_FALSE(kit.Logging());
  EXPECT_FALSE(kit.AutoSave());
  EXPECT_FALSE(kit.DOSMode());
  EXPECT_EQ(kit.CompressionMethodToUse(), smBestMethod);
  EXPECT_EQ(kit.DeflationOption(), doNormal);
  EXPECT_TRUE(kit.StoreOptions() == (TAbStoreOptions{soStripDrive, soRemoveDots}));
  EXPECT_EQ(kit.ArchiveKind(), akNone);
  EXPECT_FALSE(kit.ForceKind());
  EXPECT_EQ(kit.Archive(), nullptr);
  kit.SetVersion("9.99");
  EXPECT_EQ(kit.Version(), "3.04");
}

// Existing files need both a fitting extension and fitting content: noext holds a whole archive
// and text.zip has the right extension, yet both must give akNone. A zero-length .zip still counts
// as akZip. The new.* names are never written to the folder, so for them the extension alone
// decides, in either letter case (new.TGZ).
TEST(AbZipKit, DetectArchiveKindByExtensionAndContent) {
  abtest::TScratch dir;
  const std::string zip = BuildArchive({Stored("a", "1")});
  abtest::WriteFile(dir / "a.ZiP", zip);
  abtest::WriteFile(dir / "noext", zip);
  abtest::WriteFile(dir / "sfx.exe", "MZ" + std::string(100, '\0') + zip);
  abtest::WriteFile(dir / "text.zip", "just text, no archive at all");
  abtest::WriteFile(dir / "empty.zip", "");
  abtest::WriteFile(dir / "plain.exe", "MZ plain program");
  struct Case {
    std::string name;
    TAbArchiveKind kind;
  } cases[] = {{"a.ZiP", akZip},       {"noext", akNone},         {"sfx.exe", akSelfExtractingZip},
               {"text.zip", akNone},   {"empty.zip", akZip},      {"plain.exe", akNone},
               {"new.zip", akZip},     {"new.tar", akTar},        {"new.gz", akGzip},
               {"new.TGZ", akGzippedTar}, {"new.cab", akCabinet}, {"new.exe", akNone}};
  for (const auto& c : cases) EXPECT_EQ(DetectArchiveKind(dir / c.name), c.kind) << c.name;
}

TEST(AbZipKit, OpeningFiresLoadThenChangeAndClosingIsHarmless) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "A.ZIP", BuildArchive({Stored("one", "1"), Stored("two", "2")}));
  TAbZipKit kit;
  std::vector<std::string> events;
  kit.OnLoad = [&](TObject*) { events.push_back("load"); };
  kit.OnChange = [&](TObject*) { events.push_back("change"); };
  kit.SetFileName(dir / "A.ZIP");
  EXPECT_EQ(events, (std::vector<std::string>{"load", "change"}));
  EXPECT_EQ(kit.ArchiveKind(), akZip);
  ASSERT_NE(kit.Archive(), nullptr);
  EXPECT_EQ(kit.Items(1)->StoredName(), "two");
  kit.CloseArchive();
  EXPECT_EQ(kit.Archive(), nullptr);
  EXPECT_EQ(kit.FileName(), "");
  // A second close with nothing open must stay silent: the list below holds one change from
  // opening and one from the first close, not a third.
  kit.CloseArchive();
  EXPECT_EQ(events, (std::vector<std::string>{"load", "change", "change"}));
  EXPECT_EQ(kit.ArchiveKind(), akZip);
}

TEST(AbZipKit, UnrecognisedFilesAreUnhandledTypes) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "archive", BuildArchive({Stored("a", "1")}));
  abtest::WriteFile(dir / "text.zip", std::string(300, 't'));
  TAbZipKit kit;
  bool changed = false;
  kit.OnChange = [&](TObject*) { changed = true; };
  // One kit takes all three failures in turn. The name stays set even when opening fails, which is
  // why FileName() ends as missing.exe, the last one tried.
  for (const char* name : {"archive", "text.zip", "missing.exe"})
    EXPECT_EQ(CodeOf<EAbUnhandledType>([&] { kit.SetFileName(dir / name); }), 35) << name;
  EXPECT_FALSE(changed);
  EXPECT_EQ(kit.Archive(), nullptr);
  EXPECT_EQ(kit.FileName(), dir / "missing.exe");
}

TEST(AbZipKit, NewAndEmptyZipFiles) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "empty.zip", "");
  TAbZipKit kit;
  int loads = 0;
  kit.OnLoad = [&](TObject*) { ++loads; };
  kit.SetFileName(dir / "empty.zip");
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(kit.Archive()->ItemCount(), 0);
  // new.zip does not exist yet, so it is created rather than loaded and the count stays at 1 from
  // empty.zip. The new name also replaces an archive that is still open.
  kit.SetFileName(dir / "new.zip");
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(FileExists(dir / "new.zip"));
  EXPECT_EQ(kit.Archive()->ItemCount(), 0);
  kit.CloseArchive();
  // Closing saved the empty archive: a lone end record that opens again.
  EXPECT_EQ(FileSizeOf(dir / "new.zip"), 22);
  kit.SetFileName(dir / "new.zip");
  EXPECT_EQ(kit.Archive()->ItemCount(), 0);
}

TEST(AbZipKit, ExtractsLikeTheInstallWindow) {
  abtest::TScratch dir;
  abtest::TMember bad = Stored("bad.bin", "broken");
  // bad.bin is stored ahead of Setup.exe and marked with a method its data was not written with.
  // Setup.exe must still come out, so one failed member may not end the run.
  bad.Method = 10;
  abtest::WriteFile(dir / "_Install.zip", BuildArchive({Stored("docs/readme.txt", "read me"), Stored("folder/", ""),
                                                        bad, Stored("Setup.exe", "#!/bin/sh\n")}));
  abtest::WriteFile(dir / "Setup.exe", "old contents");
  // The kit gets no base directory, so members land in the current folder. Declared after dir,
  // this object is destroyed first, and the old folder is current again by then.
  TInFolder here(dir.Path());
  TAbZipKit kit;
  EXPECT_EQ(CodeOf<EAbNoArchive>([&] { kit.ExtractFiles("*.*"); }), 27);
  kit.SetFileName(dir / "_Install.zip");
  // eoCreateDirs is not set, so stored folders are dropped: docs/readme.txt becomes readme.txt,
  // and folder/ leaves nothing behind. The Setup.exe already there is overwritten.
  kit.ExtractFiles("*.*");
  EXPECT_EQ(abtest::ReadFile(dir / "readme.txt"), "read me");
  EXPECT_EQ(abtest::ReadFile(dir / "Setup.exe"), "#!/bin/sh\n");
  EXPECT_FALSE(FileExists(dir / "bad.bin"));
  EXPECT_FALSE(DirectoryExists(dir / "docs"));
  EXPECT_FALSE(DirectoryExists(dir / "folder"));
  kit.CloseArchive();
  EXPECT_TRUE(DeleteFile(dir / "_Install.zip"));
}

TEST(AbZipKit, SettingsReachTheOpenArchive) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "a.zip", BuildArchive({Stored("a", "1")}));
  TAbZipKit kit;
  kit.SetPassword("early");
  kit.SetExtractOptions({eoCreateDirs});
  kit.SetFileName(dir / "a.zip");
  // The cast relies on a.zip having opened as a ZIP archive. The reference is to the kit's current
  // archive, so use it only while that stays open.
  auto& zip = static_cast<TAbZipArchive&>(*kit.Archive());
  EXPECT_EQ(zip.Password(), "early");
  EXPECT_TRUE(zip.ExtractOptions() == TAbExtractOptions{eoCreateDirs});
  EXPECT_EQ(zip.BaseDirectory(), "");
  kit.SetPasswordRetries(5);
  kit.SetPassword("late");
  EXPECT_EQ(zip.PasswordRetries(), 5);
  EXPECT_EQ(zip.Password(), "late");
  kit.SetBaseDirectory(dir.Path() + PathDelim);
  EXPECT_EQ(kit.BaseDirectory(), dir.Path());
  EXPECT_EQ(CodeOf<EAbNoSuchDirectory>([&] { kit.SetBaseDirectory(dir / "missing"); }), 19);
  EXPECT_EQ(kit.BaseDirectory(), dir.Path());
  // The user's password handler is asked through the bridge and its answer kept.
  kit.OnNeedPassword = [](TObject*, std::string& pw) { pw = "asked"; };
  std::string answer;
  // The kit's handler was assigned after the archive opened, so the archive's event has to find it
  // at call time. The answer replaces "late" as the kit's password.
  zip.OnNeedPassword(&zip, answer);
  EXPECT_EQ(kit.Password(), "asked");
}

}  // namespace

#ifndef _WIN32
// The component reads names as stored (flag bit 11, else OEM) unless its user asks for more;
// times, permissions and link safety come from the library's extraction for every caller.
TEST(AbZipKit, NamesAsStoredUnlessAskedAndLinksNeverLeaveTheBase) {
  abtest::TScratch dir;
  const std::string cp437 = "caf\x82.txt";
  abtest::TMember unicode = Stored(cp437, "1");
  uint32_t crc = 0xFFFFFFFF;
  // The Unicode path field carries the CRC-32 of the header name, which ties it to that name. The
  // running value starts at all ones and is inverted when stored.
  Crc32Update(crc, cp437.data(), cp437.size());
  const std::string text = "\x01" + abtest::LE(~crc, 4) + "naïve.txt";
  unicode.Extra = abtest::ExtraBlock(0x7075, text);
  abtest::TMember link = Stored("link", "../outside");
  link.MadeByVersion = 0x031E;
  link.ExternalAttributes = 0120777u << 16;
  // The second name is the UTF-8 form of ü without flag bit 11, so as stored its bytes read as two
  // OEM characters: C3 gives ├ and BC gives ╝.
  abtest::WriteFile(dir / "n.zip", BuildArchive({unicode, Stored("\xC3\xBC.txt", "2"), link}));
  TAbZipKit kit;
  EXPECT_TRUE(kit.NameOptions().AsStored);
  kit.SetFileName(dir / "n.zip");
  EXPECT_EQ(kit.Items(0)->StoredName(), "café.txt");
  EXPECT_EQ(kit.Items(1)->StoredName(), "├╝.txt");
  std::vector<int32_t> failures;
  kit.OnProcessItemFailure = [&](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass c, int32_t) {
    failures.push_back(c);
  };
  fs::create_directories(dir / "base");
  kit.SetBaseDirectory(dir / "base");
  kit.ExtractFiles("link");
  EXPECT_EQ(failures, (std::vector<int32_t>{ecFileCreateError}));
  // symlink_status looks at the link itself. A plain exists would follow it to the absent
  // ../outside and report false even if the link had been made.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "base/link")));
  kit.CloseArchive();

  // The options change while no archive is open, and the file is then opened again, so its names
  // are decoded afresh under them.
  kit.SetNameOptions({.AsStored = false, .CodePage = {}});
  kit.SetFileName(dir / "n.zip");
  EXPECT_EQ(kit.Items(0)->StoredName(), "naïve.txt");
  EXPECT_EQ(kit.Items(1)->StoredName(), "ü.txt");
}
#endif
