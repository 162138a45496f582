// AbZipKitAdapterTest.cpp - the install window's real zip kit through the contract the workflow drives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/AbZipKitAdapter.h"
#include "launcher/LauncherFakes.h"

namespace {

class AbZipKitAdapterTest : public ::testing::Test {
public:
  AbZipKitAdapterTest() { ::ChDir(folder.Path()); }
  ~AbZipKitAdapterTest() override { ::ChDir(startFolder); }
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the archives are made by python3 through a POSIX shell";
#endif
  }

  // An archive made by Python's zipfile: a member with a folder part, a folder entry, a plain one.
  void MakeArchive(const std::string& name) {
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('docs/', '')\n"
        "    z.writestr('docs/manual.txt', 'manual\\n' * 100)\n"
        "    z.writestr('readme.txt', 'read me\\n')\n";
    abtest::WriteFile(folder / "make.py", script);
    ASSERT_EQ(std::system(("python3 '" + (folder / "make.py") + "' '" + name + "'").c_str()), 0);
  }

  std::string startFolder = GetCurrentDir();
  abtest::TScratch folder;
};

TEST_F(AbZipKitAdapterTest, HoldsTheWindowsSettingsAndExtractsFileNamePartsIntoTheCurrentFolder) {
  MakeArchive(folder / "_Install.zip");
  abtest::WriteFile(folder / "readme.txt", "an older, longer readme that is overwritten\n");
  TAbZipKitAdapter kit;
  EXPECT_FALSE(kit.AbZipKit1.AutoSave());
  EXPECT_FALSE(kit.AbZipKit1.DOSMode());
  EXPECT_FALSE(kit.AbZipKit1.ExtractOptions().Contains(eoCreateDirs));
  EXPECT_FALSE(kit.AbZipKit1.ExtractOptions().Contains(eoRestorePath));

  kit.SetFileName(folder / "_Install.zip");
  kit.ExtractFiles("*.*");
  kit.CloseArchive();
  kit.CloseArchive();  // twice is harmless

  EXPECT_EQ(abtest::ReadFile(folder / "readme.txt"), "read me\n");
  std::string manual;
  for (int i = 0; i < 100; ++i) manual += "manual\n";
  EXPECT_EQ(abtest::ReadFile(folder / "manual.txt"), manual);
  EXPECT_FALSE(DirectoryExists(folder / "docs"));
  // Closing wrote nothing to the archive, so it can go (the workflow deletes it next).
  EXPECT_TRUE(DeleteFile(folder / "_Install.zip"));
}

// The catalogue lists every member with its size and CRC-32; a member is compared with a file by
// decoding it, so two members of equal size and CRC-32 but other bytes are told apart.
TEST_F(AbZipKitAdapterTest, CatalogueAndComparisonOfAMemberWithAFile) {
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('docs/', '')\n"
      "    z.writestr('a/notes.txt', b'hello, world, one')\n"
      "    z.writestr('b/notes.txt', b')c\\x1d\\xb7n, world, one')\n";
  abtest::WriteFile(folder / "make.py", script);
  ASSERT_EQ(std::system(("python3 '" + (folder / "make.py") + "' '" + (folder / "p.zip") + "'").c_str()), 0);
  TAbZipKitAdapter kit;
  kit.SetFileName(folder / "p.zip");
  const std::vector<TInstallCatalogueEntry> catalogue = kit.Catalogue();
  ASSERT_EQ(catalogue.size(), 3u);
  EXPECT_EQ(catalogue[1].Member, "a/notes.txt");
  EXPECT_EQ(catalogue[1].Size, 17);
  EXPECT_EQ(catalogue[1].Crc32, catalogue[2].Crc32);  // forged alike

  abtest::WriteFile(folder / "same.txt", "hello, world, one");
  abtest::WriteFile(folder / "longer.txt", "hello, world, one and more");
  EXPECT_TRUE(kit.MemberMatchesFile(1, folder / "same.txt"));
  EXPECT_FALSE(kit.MemberMatchesFile(2, folder / "same.txt"));
  EXPECT_FALSE(kit.MemberMatchesFile(1, folder / "longer.txt"));
  EXPECT_THROW(kit.MemberMatchesFile(1, folder / "missing.txt"), EFOpenError);
  kit.CloseArchive();
}

TEST_F(AbZipKitAdapterTest, FileThatIsNotARecognisedArchiveRaises) {
  MakeArchive(folder / "payload.bin");  // a ZIP, but not named like one
  abtest::WriteFile(folder / "_Install.zip", "no archive at all");
  TAbZipKitAdapter kit;
  for (const std::string& name : {folder / "payload.bin", folder / "_Install.zip"}) {
    try {
      kit.SetFileName(name);
      ADD_FAILURE() << "opened " << name;
    } catch (const Exception& error) {
      EXPECT_STREQ(error.what(), "Unhandled Archive Type") << name;
    }
  }
}

// The kit's own events tell the adapter each member's outcome: a CRC mismatch (two bytes of a
// stored member changed) keeps its file, a member whose file cannot be created (a folder holds
// the name) keeps nothing; the members around them come out whole.
TEST_F(AbZipKitAdapterTest, LearnsEachMembersOutcomeFromTheKitsEvents) {
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
      "    z.writestr('Setup.exe', 'SETUP-PROGRAM-BYTES' * 10)\n"
      "    z.writestr('sub/blocked.txt', 'blocked')\n"
      "    z.writestr('readme.txt', 'read me\\n')\n"
      "data = bytearray(open(sys.argv[1], 'rb').read())\n"
      "at = data.index(b'SETUP-PROGRAM-BYTES') + 40\n"
      "data[at] ^= 1; data[at + 1] ^= 1\n"
      "open(sys.argv[1], 'wb').write(data)\n";
  abtest::WriteFile(folder / "make.py", script);
  ASSERT_EQ(std::system(("python3 '" + (folder / "make.py") + "' '" + (folder / "_Install.zip") + "'").c_str()), 0);
  ASSERT_TRUE(CreateDir(folder / "blocked.txt"));

  TAbZipKitAdapter kit;
  kit.SetFileName(folder / "_Install.zip");
  kit.ExtractFiles("*.*");
  kit.CloseArchive();
  const std::vector<TInstallMemberResult>& members = kit.LastExtraction();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].Member, "Setup.exe");
  EXPECT_EQ(members[0].FileName, "Setup.exe");
  EXPECT_TRUE(members[0].Failed);
  EXPECT_EQ(members[0].Reason, "Failed CRC Check");
  EXPECT_TRUE(members[0].FileKept);
  EXPECT_TRUE(FileExists(folder / "Setup.exe"));

  EXPECT_EQ(members[1].Member, "sub/blocked.txt");
  EXPECT_EQ(members[1].FileName, "blocked.txt");
  EXPECT_TRUE(members[1].Failed);
  EXPECT_EQ(members[1].Reason.rfind("Cannot create file", 0), 0u) << members[1].Reason;
  EXPECT_FALSE(members[1].FileKept);
  EXPECT_TRUE(DirectoryExists(folder / "blocked.txt"));

  EXPECT_EQ(members[2].FileName, "readme.txt");
  EXPECT_FALSE(members[2].Failed);
  EXPECT_EQ(abtest::ReadFile(folder / "readme.txt"), "read me\n");

  // A second extraction starts a new record.
  kit.SetFileName(folder / "_Install.zip");
  kit.ExtractFiles("readme.txt");
  kit.CloseArchive();
  ASSERT_EQ(kit.LastExtraction().size(), 1u);
  EXPECT_FALSE(kit.LastExtraction()[0].Failed);
}

}  // namespace
