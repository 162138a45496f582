// AbFileUtilsTest.cpp - the utilities that touch the file system: folder checks and creation,
// destinations with the overwrite question, sizes, attributes; and the archive lock.
#include <gtest/gtest.h>

#include <cerrno>

#include "ArchiveTestSupport.h"
#include "archive/AbExcept.h"
#include "archive/AbUtils.h"

TEST(FileUtils, DirExistsOnlyForFolders) {
  abtest::TScratch tmp;
  abtest::WriteFile(tmp / "file", "x");
  EXPECT_TRUE(DirExists(tmp.Path()));
  EXPECT_FALSE(DirExists(tmp / "file"));
  EXPECT_FALSE(DirExists(tmp / "missing"));
  // The wildcards here and below must be taken literally: this folder holds an entry that "*"
  // would match, yet no folder bears that name.
  EXPECT_FALSE(DirExists(tmp / "*"));
  EXPECT_FALSE(DirExists(tmp.Path() + "?"));
  EXPECT_FALSE(DirExists("C:\\*"));
  EXPECT_FALSE(DirExists(""));
}

TEST(FileUtils, CreateDirectoryPathCreatesEveryMissingLevel) {
  abtest::TScratch tmp;
  const std::string deep = tmp / "a/b/c";
  CreateDirectoryPath(deep);
  EXPECT_TRUE(DirExists(deep));
  CreateDirectoryPath(deep);  // already there: nothing to do

  // A relative path must start at the current folder, so the result is looked up through the
  // scratch path instead of the relative one.
  CurrentFolderScope cwd(tmp.Path());
  CreateDirectoryPath("x/y");
  EXPECT_TRUE(DirExists(tmp / "x/y"));
}

TEST(FileUtils, CreateDirectoryPathRaisesTheOsErrorOfTheFailingLevel) {
  abtest::TScratch tmp;
  abtest::WriteFile(tmp / "file", "x");
  struct Case {
    std::string path;
    int error;
    // A folder that must exist after the failure: "made" is created before the 300-character level
    // below it is refused, and it is not removed again.
    std::string keptLevel;
  } cases[] = {
      {tmp / "file/sub/deeper", EEXIST, tmp.Path()},  // the file is in the way
      {tmp / ("made/" + std::string(300, 'n') + "/deeper"), ENAMETOOLONG, tmp / "made"},
  };
  for (const Case& c : cases) {
    try {
      CreateDirectoryPath(c.path);
      ADD_FAILURE() << "no error raised for " << c.path;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error);
      const TAbClassifiedError classified = ClassifyException(e);
      EXPECT_EQ(classified.ErrorClass, ecInOutError);
      EXPECT_EQ(classified.ErrorCode, c.error);
    }
    EXPECT_TRUE(DirExists(c.keptLevel));
  }
}

class PrepareDestinationTest : public ::testing::Test {
protected:
  abtest::TScratch tmp;
  // Counts the callback's calls. The lambdas in the case table reach it through this, so each case
  // has to start from zero.
  int asked = 0;
};

TEST_F(PrepareDestinationTest, PlacesFoldersAsTheOptionsSay) {
  std::string name = "sub/f.txt";
  EXPECT_TRUE(PrepareDestination(tmp.Path(), name, {}, nullptr));
  EXPECT_EQ(name, tmp / "f.txt");

  name = "sub/f.txt";
  // The folder is missing and may not be created, so the call raises; name and disk must both stay
  // as they were.
  EXPECT_THROW(PrepareDestination(tmp.Path(), name, {eoRestorePath}, nullptr), EAbNoSuchDirectory);
  EXPECT_EQ(name, "sub/f.txt");
  EXPECT_FALSE(DirExists(tmp / "sub"));

  // The leading ".." is dropped rather than followed, both kinds of slash separate, and the two
  // missing levels are made: the result is sub/deeper/f.txt under the base.
  name = "../sub\\deeper/f.txt";
  EXPECT_TRUE(PrepareDestination(tmp.Path(), name, {eoRestorePath, eoCreateDirs}, nullptr));
  EXPECT_EQ(name, tmp / "sub/deeper/f.txt");
  EXPECT_TRUE(DirExists(tmp / "sub/deeper"));
}

TEST_F(PrepareDestinationTest, EmptyBaseIsTheCurrentFolder) {
  CurrentFolderScope cwd(tmp.Path());
  std::string name = "sub/f.txt";
  // With an empty base nothing is put in front of the name, so "f.txt" comes back bare.
  EXPECT_TRUE(PrepareDestination("", name, {}, nullptr));
  EXPECT_EQ(name, "f.txt");
  name = "a/b/c.txt";
  EXPECT_TRUE(PrepareDestination("", name, {eoRestorePath, eoCreateDirs}, nullptr));
  EXPECT_EQ(name, "a/b/c.txt");
  EXPECT_TRUE(DirExists(tmp / "a/b"));
}

TEST_F(PrepareDestinationTest, AsksOnlyForExistingFiles) {
  abtest::WriteFile(tmp / "f.txt", "old");
  struct Case {
    const char* stored;
    TAbConfirmOverwriteEvent callback;
    bool result;
    // The name expected afterwards: the stored one if the callback refused, otherwise the full
    // destination with the callback's change, as in "f.txt.new".
    std::string name;
    int asks;
  } cases[] = {
      {"f.txt", [this](std::string&, bool& confirm) { ++asked, confirm = false; }, false, "f.txt", 1},
      {"f.txt", [this](std::string& n, bool&) { ++asked, n += ".new"; }, true, tmp / "f.txt.new", 1},
      {"f.txt", [this](std::string&, bool&) { ++asked; }, true, tmp / "f.txt", 1},
      {"f.txt", nullptr, true, tmp / "f.txt", 0},
      {"g.txt", [this](std::string&, bool& confirm) { ++asked, confirm = false; }, true, tmp / "g.txt", 0},
  };
  for (Case& c : cases) {
    asked = 0;
    std::string name = c.stored;
    EXPECT_EQ(PrepareDestination(tmp.Path(), name, {}, c.callback), c.result) << c.stored;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(asked, c.asks);
  }
}

TEST(FileUtils, FileSizeAndAttributes) {
  abtest::TScratch tmp;
  abtest::WriteFile(tmp / "five", "12345");
  EXPECT_EQ(FileSizeOf(tmp / "five"), 5);
  // -1 tells a missing file from an empty one, whose size would be 0.
  EXPECT_EQ(FileSizeOf(tmp / "missing"), -1);

  ApplyFileAttributes(tmp / "five", faReadOnly);
  EXPECT_NE(FileGetAttr(tmp / "five") & faReadOnly, 0);
  // The low word holds only the archive bit, so this call must also clear the read-only bit set
  // above, not just add attributes.
  ApplyFileAttributes(tmp / "five", (0100644u << 16) | faArchive);  // a Unix mode in the high word
  EXPECT_EQ(FileGetAttr(tmp / "five") & faReadOnly, 0);
  ApplyFileAttributes(tmp / "missing", faArchive);  // reports nothing
}

TEST(FileUtils, NothingIsRemovableWithoutDrives) {
  EXPECT_FALSE(IsRemovableDrive("/media/floppy/set.zip", PosixPathStyle));
  EXPECT_FALSE(IsRemovableDrive("relative.zip", PosixPathStyle));
  EXPECT_FALSE(IsRemovableDrive("", WindowsPathStyle));
}

TEST(PadLock, HoldsOnlyOnceASecondThreadRuns) {
  TAbPadLock lock;
  // While multithreading is off, taking the lock leaves the count at zero.
  lock.SetHeld(true);
  EXPECT_EQ(lock.HoldCount(), 0);
  lock.SetHeld(false);

  SetMultiThread(true);
  lock.SetHeld(true);
  lock.SetHeld(true);
  EXPECT_EQ(lock.HoldCount(), 2);
  lock.SetHeld(false);
  lock.SetHeld(false);
  lock.SetHeld(false);  // without a hold: ignored
  EXPECT_EQ(lock.HoldCount(), 0);
  // The switch is not part of the lock object, so it is put back for tests that run later in the
  // process.
  SetMultiThread(false);
}
