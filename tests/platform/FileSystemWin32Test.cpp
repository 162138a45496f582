// FileSystemWin32Test.cpp - the Win32 file services: times, attributes, folders, sizes, sharing.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/win32/WinApi.h"
#include "common/TestFiles.h"

namespace {

// The DOS stamp read back through the system's own conversions, local time as stored.
uint32_t DosStampOf(const std::string& name) {
  TFileStream f(name, fmOpenRead | fmShareDenyNone);
  FILETIME utc, local;
  WORD date = 0, time = 0;
  ::GetFileTime(reinterpret_cast<HANDLE>(f.Handle()), nullptr, nullptr, &utc);
  ::FileTimeToLocalFileTime(&utc, &local);
  ::FileTimeToDosDateTime(&local, &date, &time);
  // Date in the high word, time in the low one, the layout FileSetDate takes. 0x58A1 splits into
  // 44 (1980 + 44 = 2024), month 5, day 1; 0x7C2E into 15, 33 and 14, the last counted in steps of
  // two seconds, hence 28.
  return (static_cast<uint32_t>(date) << 16) | time;
}

TEST(Win32FileSystem, FileDateIsTheDosStampInLocalTime) {
  abtest::TScratch dir;
  const std::string name = dir / "stamp.txt";
  abtest::WriteFile(name, "x");
  const uint32_t stamps[] = {0x58A17C2Eu /* 2024-05-01 15:33:28 */, 0x00210000u /* 1980-01-01 00:00 */};
  for (uint32_t stamp : stamps) {
    {
      // The inner block closes this stream before DosStampOf opens the file again.
      TFileStream f(name, fmOpenReadWrite | fmShareDenyNone);
      EXPECT_TRUE(FileSetDate(f.Handle(), stamp));
    }
    EXPECT_EQ(DosStampOf(name), stamp);
  }
  TFileStream f(name, fmOpenReadWrite);
  EXPECT_FALSE(FileSetDate(f.Handle(), 0x00000000u));  // month 0 is no date
}

TEST(Win32FileSystem, AttributesGoToTheSystemUnchanged) {
  abtest::TScratch dir;
  const std::string name = dir / "a.txt";
  abtest::WriteFile(name, "x");
  EXPECT_TRUE(FileSetAttr(name, faReadOnly | faHidden | faArchive));
  // The mask drops other attribute bits the file system may have set itself.
  EXPECT_EQ(FileGetAttr(name) & (faReadOnly | faHidden | faArchive), faReadOnly | faHidden | faArchive);
  EXPECT_FALSE(DeleteFile(name));
  // Setting faArchive alone replaces the whole set and so clears read-only, which made Windows
  // refuse the deletion above.
  EXPECT_TRUE(FileSetAttr(name, faArchive));
  EXPECT_TRUE(DeleteFile(name));
  // -1 has every bit set, so a caller must compare with it before testing single attributes.
  EXPECT_EQ(FileGetAttr(name), -1);
  EXPECT_EQ(FileGetAttr(dir.Path()) & faDirectory, faDirectory);
}

TEST(Win32FileSystem, FoldersAndCurrentDirectory) {
  abtest::TScratch dir;
  const std::string sub = dir / "sub";
  EXPECT_TRUE(CreateDir(sub));
  EXPECT_FALSE(CreateDir(sub));
  // The error code has to be read right after the failed call, before another system call can
  // replace it.
  EXPECT_EQ(LastOSError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDir(dir / "no\\such\\level"));
  EXPECT_TRUE(DirectoryExists(sub));
  EXPECT_FALSE(FileExists(sub));

  // The current folder belongs to the whole process. It is put back because relative names
  // elsewhere depend on it, and Windows does not remove a folder that is some process's current
  // one.
  const std::string before = GetCurrentDir();
  ChDir(sub);
  EXPECT_EQ(ExpandFileName("..\\x.txt"), dir / "x.txt");
  EXPECT_EQ(ExpandFileName("x.txt"), sub + "\\x.txt");
  ChDir(before);
  try {
    ChDir(dir / "missing");
    ADD_FAILURE() << "changing into a missing folder must raise";
  } catch (const EInOutError& e) {
    EXPECT_TRUE(e.ErrorCode() == ERROR_FILE_NOT_FOUND || e.ErrorCode() == ERROR_PATH_NOT_FOUND) << e.ErrorCode();
    EXPECT_FALSE(e.Message().empty());
  }
}

TEST(Win32FileSystem, FindFileSizeHonoursTheAttributeMask) {
  abtest::TScratch dir;
  const std::string name = dir / "big.bin";
  {
    TFileStream f(name, fmCreate);
    // 5 GiB does not fit in 32 bits: a size built from the low half alone would come out as 1 GiB.
    f.SetSize(int64_t{5} << 30);  // sparse enough on NTFS and on the host file system under wine
  }
  EXPECT_EQ(FindFileSize(name, faAnyFile), int64_t{5} << 30);
  FileSetAttr(name, faHidden);
  // FileSetAttr left only faHidden, which this mask does not admit, so an existing file gives the
  // same -1 as a missing one.
  EXPECT_EQ(FindFileSize(name, faArchive), -1);
  EXPECT_EQ(FindFileSize(name, faAnyFile), int64_t{5} << 30);
  EXPECT_EQ(FindFileSize(dir / "missing", faAnyFile), -1);
  EXPECT_EQ(FindFileSize(dir.Path(), faArchive), -1);
}

TEST(Win32FileSystem, StreamsShareAsTheirModeSays) {
  abtest::TScratch dir;
  const std::string name = dir / "s.bin";
  abtest::WriteFile(name, "abcdef");
  {
    TFileStream writer(name, fmOpenReadWrite | fmShareDenyNone);
    TFileStream reader(name, fmOpenRead | fmShareDenyNone);
    writer.SetSize(3);
    // The reader was opened while the file held 6 bytes, so its size has to come from the file
    // now, not from the time of opening.
    EXPECT_EQ(reader.Size(), 3);
  }
  {
    TFileStream exclusive(name, fmOpenRead | 0x10);
    // The second open asks only to read and shares with everyone, yet fails: the mode of the
    // handle already open decides.
    EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone), EFOpenError);
  }
}

TEST(Win32FileSystem, ProgramDrivesAndErrorTexts) {
  const std::string self = ProgramFileName();
  EXPECT_TRUE(FileExists(self)) << self;
  EXPECT_EQ(self.substr(self.size() - 4), ".exe");
  EXPECT_FALSE(IsRemovableDriveType("C:"));
  const std::string text = SysErrorMessage(ERROR_FILE_NOT_FOUND);
  // back() on an empty string is undefined, so the test must stop here. Windows' own messages
  // usually end in a full stop and a line break, which SysErrorMessage must not pass on.
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
#endif
