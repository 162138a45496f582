// StreamsTest.cpp - file and memory streams: exact transfers, seeking, errors, symlink safety;
// the file stream's remembered position and the read-ahead view checked against a memory model.
#include <gtest/gtest.h>

#include <random>
#include <vector>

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

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  return bytes;
}

// A file stream answers position queries from what its own transfers and seeks did; a random
// run of writes, reads, seeks from all three origins, size queries and truncations must leave it
// exactly where a memory stream doing the same stands, with the same bytes under it.
TEST(FileStream, RemembersItsPositionLikeAMemoryStream) {
  TempDir dir;
  TFileStream file(dir.path + "/model.bin", fmCreate);
  TMemoryStream model;
  std::mt19937 rng(7);
  const std::vector<uint8_t> bytes = Pattern(3000);
  std::vector<uint8_t> a(3000), b(3000);
  for (int step = 0; step < 2000; ++step) {
    const int64_t size = model.Size();
    const int32_t count = static_cast<int32_t>(rng() % 3000);
    switch (rng() % 6) {
      case 0: EXPECT_EQ(file.Write(bytes.data(), count), model.Write(bytes.data(), count)); break;
      case 1: {
        const int32_t n = model.Read(a.data(), count);
        ASSERT_EQ(file.Read(b.data(), count), n);
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + n, b.begin())) << "step " << step;
        break;
      }
      case 2: {
        const int64_t target = static_cast<int64_t>(rng() % (size + 1));
        EXPECT_EQ(file.Seek(target, soBeginning), model.Seek(target, soBeginning));
        break;
      }
      case 3: {
        const int64_t back = -static_cast<int64_t>(rng() % (size + 1));
        EXPECT_EQ(file.Seek(back, soEnd), model.Seek(back, soEnd));
        break;
      }
      case 4: {
        const int64_t back = -static_cast<int64_t>(rng() % (model.Position() + 1));
        EXPECT_EQ(file.Seek(back, soCurrent), model.Seek(back, soCurrent));
        break;
      }
      case 5:
        if (rng() % 4 == 0) {
          const int64_t newSize = static_cast<int64_t>(rng() % (size + 1));
          file.SetSize(newSize);
          model.SetSize(newSize);
        }
        EXPECT_EQ(file.Size(), model.Size());
        break;
    }
    ASSERT_EQ(file.Position(), model.Position()) << "step " << step;
  }
  EXPECT_EQ(file.Seek(-1, soBeginning), -1);  // a failed seek reports -1 ...
  EXPECT_EQ(file.Position(), model.Position());  // ... and the position is still right
}

// The read-ahead view reads like its source, across block edges, for reads smaller and larger
// than a block, after seeks backwards and forwards and at the end.
TEST(ReadAheadStream, ReadsLikeItsSource) {
  const std::vector<uint8_t> bytes = Pattern(5 * TReadAheadStream::kBlockSize / 2 + 123);
  auto source = std::make_unique<TMemoryStream>();
  source->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  source->SetPosition(10);
  TMemoryStream model;
  model.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  model.SetPosition(10);
  TReadAheadStream view(std::move(source));
  EXPECT_EQ(view.Position(), 10);
  EXPECT_EQ(view.Size(), model.Size());
  std::mt19937 rng(11);
  std::vector<uint8_t> a(bytes.size()), b(bytes.size());
  for (int step = 0; step < 3000; ++step) {
    const uint32_t kind = rng() % 4;
    if (kind == 0) {
      const int64_t target = static_cast<int64_t>(rng() % (bytes.size() + 100));
      EXPECT_EQ(view.Seek(target, soBeginning), model.Seek(target, soBeginning));
    } else if (kind == 1) {
      const int64_t back = static_cast<int64_t>(rng() % 40);
      if (back <= model.Position()) {
        EXPECT_EQ(view.Seek(-back, soCurrent), model.Seek(-back, soCurrent));
      } else {
        EXPECT_EQ(view.Seek(-back, soCurrent), -1);  // before the start: refused, not moved
      }
    } else {
      const int32_t count = kind == 2 ? static_cast<int32_t>(rng() % 100)
                                      : static_cast<int32_t>(rng() % (2 * TReadAheadStream::kBlockSize));
      const int32_t n = model.Read(a.data(), count);
      ASSERT_EQ(view.Read(b.data(), count), n) << "step " << step;
      ASSERT_TRUE(std::equal(a.begin(), a.begin() + n, b.begin())) << "step " << step;
    }
    ASSERT_EQ(view.Position(), model.Position()) << "step " << step;
  }
  EXPECT_EQ(view.Seek(-1, soBeginning), -1);
  EXPECT_EQ(view.Position(), model.Position());
  EXPECT_EQ(view.Write("x", 1), 0);
  EXPECT_EQ(view.Size(), model.Size());
}

}  // namespace
