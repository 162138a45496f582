// StreamsTest.cpp - file and memory streams: exact transfers, seeking, errors, replacing what holds a name;
// the file stream's remembered position and the read-ahead view checked against a memory model;
// the pipelined writer and the prefetching reader deliver every byte in order and pass failures on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "platform/win32/WinApi.h"
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/TestFiles.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/PipelinedWriteStream.h"
#include "platform/Streams.h"

namespace {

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

// Fixed memory takes writes and in-place commits up to its capacity and refuses what lies beyond,
// writing only what fits; it reads back what was written.
TEST(FixedMemoryStream, WritesAndCommitsUpToItsCapacity) {
  char memory[8] = {};
  TFixedMemoryStream m(memory, 8);
  m.WriteBuffer("abc", 3);
  TStream::TDirectSpan span = m.DirectSpan();
  ASSERT_EQ(span.Data, reinterpret_cast<uint8_t*>(memory) + 3);
  ASSERT_EQ(span.Size, 5);
  std::memcpy(span.Data, "de", 2);
  m.CommitDirect(2);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_THROW(m.CommitDirect(4), EWriteError);
  EXPECT_THROW(m.WriteBuffer("fghi", 4), EWriteError);
  EXPECT_EQ(m.Size(), 8);
  EXPECT_EQ(std::string(memory, 8), "abcdefgh");
  EXPECT_EQ(m.DirectSpan().Size, 0);
  EXPECT_EQ(m.Seek(9, soBeginning), -1);
  m.SetPosition(2);
  char back[8] = {};
  EXPECT_EQ(m.Read(back, 8), 6);
  EXPECT_EQ(std::string(back, 6), "cdefgh");
  TMemoryStream growable;
  EXPECT_EQ(growable.DirectSpan().Data, nullptr);
  EXPECT_THROW(growable.CommitDirect(1), EStreamError);
}

TEST(FileStream, CreateWriteReopenAndCopy) {
  abtest::TScratch dir;
  const std::string name = dir.Path() + "/f.bin";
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

// The range copy the archive editor uses: bytes land at the target's position, which moves past
// them; a source that ends early gives fewer bytes and no system error.
TEST(FileStream, CopiesARangeOfAnotherFileToItsPosition) {
  abtest::TScratch dir;
  std::vector<uint8_t> bytes(3 << 20);
  std::mt19937 random(7);
  std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<uint8_t>(random()); });
  const std::string from = dir.Path() + "/from.bin", to = dir.Path() + "/to.bin";
  {
    TFileStream f(from, fmCreate);
    f.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  TFileStream source(from, fmOpenRead | fmShareDenyNone);
  source.Seek(5, soBeginning);
  TFileStream target(to, fmCreate);
  target.WriteBuffer("head", 4);
  const int64_t length = (2 << 20) + 3;
  EXPECT_EQ(target.CopyRangeFrom(source, 1000, length), length);
  EXPECT_EQ(target.Position(), 4 + length);
  EXPECT_EQ(source.Position(), 5) << "the source's own position is not the copy's";
  EXPECT_EQ(target.CopyRangeFrom(source, static_cast<int64_t>(bytes.size()) - 10, 100), 10);
  EXPECT_EQ(LastOSError(), 0);
  // From an offset in step with the target's position modulo 4 KiB (the head goes first).
  const int64_t inStep = 4096 * 5 + target.Position() % 4096, stepLength = 100000;
  EXPECT_EQ(target.CopyRangeFrom(source, inStep, stepLength), stepLength);
  target.WriteBuffer("tail", 4);
  std::vector<uint8_t> expected = {'h', 'e', 'a', 'd'};
  expected.insert(expected.end(), bytes.begin() + 1000, bytes.begin() + 1000 + length);
  expected.insert(expected.end(), bytes.end() - 10, bytes.end());
  expected.insert(expected.end(), bytes.begin() + inStep, bytes.begin() + inStep + stepLength);
  expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
  TFileStream check(to, fmOpenRead);
  std::vector<uint8_t> written(static_cast<size_t>(check.Size()));
  check.ReadBuffer(written.data(), static_cast<int32_t>(written.size()));
  EXPECT_TRUE(written == expected);
}

TEST(FileStream, OpenAndCreateFailuresHaveTheirOwnKinds) {
  abtest::TScratch dir;
  EXPECT_THROW(TFileStream(dir.Path() + "/missing", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(dir.Path() + "/no/such/dir/f", fmCreate), EFCreateError);
}

std::string ReadAll(const std::string& name) {
  TMemoryStream m;
  m.LoadFromFile(name);
  return std::string(m.Bytes().begin(), m.Bytes().end());
}

void WriteAll(const std::string& name, const std::string& bytes) {
  TFileStream f(name, fmCreate);
  f.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool MakeHardLink(const std::string& existing, const std::string& link) {
#ifdef _WIN32
  return ::CreateHardLinkA(link.c_str(), existing.c_str(), nullptr) != 0;
#else
  return ::link(existing.c_str(), link.c_str()) == 0;
#endif
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
#else
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    ::closedir(dir);
  }
#endif
  std::sort(names.begin(), names.end());
  return names;
}

// Creating a file never writes through what already holds its name: a file, a hard link sharing
// its data with a name elsewhere, a symbolic link (also one pointing nowhere) are replaced as
// names, and the file or link target behind them keeps its bytes. A folder there is refused and
// stays. No temporary name is left behind either way.
TEST(FileStream, CreateReplacesWhateverHoldsTheNameAndNeverWritesThroughIt) {
  enum TKind { kNothing, kFile, kHardLink, kSymbolicLink, kDanglingLink, kFolder };
  const std::pair<TKind, const char*> cases[] = {
      {kNothing, "nothing"}, {kFile, "a longer file"}, {kHardLink, "a hard link"},
      {kSymbolicLink, "a symbolic link"}, {kDanglingLink, "a link to nothing"}, {kFolder, "a folder"},
  };
  for (const auto& [kind, what] : cases) {
    SCOPED_TRACE(what);
    abtest::TScratch dir;
    const std::string name = dir.Path() + PathDelim + "Setup.exe";
    const std::string elsewhere = dir.Path() + PathDelim + "elsewhere";
    WriteAll(elsewhere, "shared bytes that must stay");
    switch (kind) {
      case kNothing: break;
      case kFile: WriteAll(name, "an older and longer file"); break;
      case kHardLink: ASSERT_TRUE(MakeHardLink(elsewhere, name)); break;
      case kFolder: ASSERT_TRUE(CreateDir(name)); break;
      case kSymbolicLink:
      case kDanglingLink:
#ifdef _WIN32
        continue;  // making symbolic links needs a privilege that ordinary Windows users lack
#else
        ASSERT_EQ(::symlink(kind == kSymbolicLink ? elsewhere.c_str() : "nowhere", name.c_str()), 0);
        break;
#endif
    }
    const std::vector<std::string> before = FolderNames(dir.Path());
    if (kind == kFolder) {
      EXPECT_THROW(WriteAll(name, "new"), EFCreateError);
      EXPECT_TRUE(DirectoryExists(name));
    } else {
      WriteAll(name, "new");
      EXPECT_EQ(ReadAll(name), "new");
#ifndef _WIN32
      struct stat st {};
      ASSERT_EQ(::lstat(name.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_nlink, 1u);
#endif
    }
    EXPECT_EQ(ReadAll(elsewhere), "shared bytes that must stay");
    if (kind == kNothing) {
      EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"Setup.exe", "elsewhere"}));
    } else {
      EXPECT_EQ(FolderNames(dir.Path()), before);
    }
  }
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  return bytes;
}

// A file stream answers position queries from what its own transfers and seeks did; a random
// run of writes, reads, seeks from all three origins, size queries and truncations must leave it
// exactly where a memory stream doing the same stands, with the same bytes under it.
TEST(FileStream, RemembersItsPositionLikeAMemoryStream) {
  abtest::TScratch dir;
  TFileStream file(dir.Path() + "/model.bin", fmCreate);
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

// A memory stream that refuses to grow past a limit, as a full disk refuses a file.
class TLimitedStream : public TMemoryStream {
public:
  explicit TLimitedStream(int64_t limit) : limit_(limit) {}
  int32_t Write(const void* buffer, int32_t count) override {
    const int64_t room = std::max<int64_t>(limit_ - Position(), 0);
    return TMemoryStream::Write(buffer, static_cast<int32_t>(std::min<int64_t>(count, room)));
  }

private:
  int64_t limit_;
};

// Writes in pieces of the given sizes, cycling, until total bytes went in.
void WriteInPieces(TStream& stream, const std::vector<uint8_t>& data, const std::vector<size_t>& pieces) {
  size_t at = 0;
  for (size_t i = 0; at < data.size(); ++i) {
    const size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
    stream.WriteBuffer(data.data() + at, static_cast<int32_t>(n));
    at += n;
  }
}

TEST(PipelinedWriteStream, DeliversEveryByteInOrderAndReportsARefusedWrite) {
  constexpr size_t kBlock = TPipelinedWriteStream::kBlockSize;
  std::mt19937 random(5);
  std::vector<uint8_t> data(3 * kBlock + 12345);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  const std::vector<std::vector<size_t>> patterns = {{4093, 1, 7}, {kBlock}, {kBlock - 1, 2}, {data.size()}};
  for (const auto& pieces : patterns) {
    TMemoryStream target;
    TPipelinedWriteStream pipeline(target);
    WriteInPieces(pipeline, data, pieces);
    EXPECT_EQ(pipeline.Position(), static_cast<int64_t>(data.size()));
    pipeline.Finish();
    EXPECT_EQ(target.Bytes(), data) << pieces[0];
    EXPECT_EQ(pipeline.Size(), static_cast<int64_t>(data.size()));
  }

  // The target takes a block and a half: the failure comes out of a later Write or out of
  // Finish, and the target holds no byte out of order.
  for (const size_t limit : {kBlock / 2, kBlock + kBlock / 2}) {
    TLimitedStream target(static_cast<int64_t>(limit));
    bool raised = false;
    try {
      TPipelinedWriteStream pipeline(target);
      WriteInPieces(pipeline, data, {65536});
      pipeline.Finish();
    } catch (const EWriteError&) {
      raised = true;
    }
    EXPECT_TRUE(raised) << limit;
    ASSERT_LE(target.Bytes().size(), limit);
    EXPECT_TRUE(std::equal(target.Bytes().begin(), target.Bytes().end(), data.begin())) << limit;
  }
}

}  // namespace
