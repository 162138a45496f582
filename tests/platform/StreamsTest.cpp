// StreamsTest.cpp - file and memory streams: exact transfers, seeking, errors, symlink safety.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

namespace {

struct TempDir {
  std::string path = MakeTempFolder("abz-platform-");
  ~TempDir() { RemoveTree(path); }
};

TEST(MemoryStream, ReadsWritesSeeksAndReportsShortReads) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Seek(-2, soEnd), 3);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "lo");
  EXPECT_EQ(m.Read(buf, 8), 0);
  m.SetPosition(4);
  EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);
}

TEST(FileStream, CreateWriteReopenAndCopy) {
  TempDir dir;
  const std::string name = dir.path + "/f.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abcdef", 6);
    EXPECT_EQ(f.Size(), 6);
  }
  TFileStream in(name, fmOpenRead | fmShareDenyNone);
  in.Seek(2, soBeginning);
  TMemoryStream copy;
  EXPECT_EQ(copy.CopyFrom(in, 3), 3);
  EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "cde");
  EXPECT_EQ(copy.CopyFrom(in, 0), 6);  // 0 copies the whole source from its start
  EXPECT_THROW(copy.CopyFrom(in, 1), EReadError);
}

TEST(FileStream, OpenAndCreateFailuresHaveTheirOwnKinds) {
  TempDir dir;
  EXPECT_THROW(TFileStream(dir.path + "/missing", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(dir.path + "/no/such/dir/f", fmCreate), EFCreateError);
}

#ifndef _WIN32  // symbolic links at the last component are a POSIX concern
TEST(FileStream, CreateReplacesASymlinkInsteadOfWritingThroughIt) {
  TempDir dir;
  const std::string target = dir.path + "/target";
  { TFileStream t(target, fmCreate); t.WriteBuffer("keep", 4); }
  ASSERT_EQ(::symlink(target.c_str(), (dir.path + "/link").c_str()), 0);
  { TFileStream f(dir.path + "/link", fmCreate); f.WriteBuffer("new", 3); }
  struct stat st {};
  ASSERT_EQ(::lstat((dir.path + "/link").c_str(), &st), 0);
  EXPECT_FALSE(S_ISLNK(st.st_mode));
  TMemoryStream m;
  m.LoadFromFile(target);
  EXPECT_EQ(m.Size(), 4);
}
#endif

}  // namespace
