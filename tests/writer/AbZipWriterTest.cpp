// AbZipWriterTest.cpp - the archive writer when a source changes between being examined and being
// read (vanished, grown, shrunk, swapped for a link, a pipe or another file: for members packed
// whole and for members streamed in pieces), paths that cannot become members (pipes, devices,
// sockets, names holding a backslash), comments readers would misread, cancelling and a fatal
// second interrupt, and the public abzip::create_archive, read back by our own reader: every
// method and cipher, for members packed whole and streamed in pieces, and the options refused.
#include <abzip/abzip.h>
#include <abzip/writer.h>
#include <gtest/gtest.h>

#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "archive/AbExcept.h"
#include "platform/Exceptions.h"
#include "platform/InterruptCleanup.h"
#include "platform/Terminal.h"
#include "writer/AbZipPieces.h"
#include "writer/AbZipSources.h"
#include "writer/AbZipWriter.h"
#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::TScratch;
using abtest::WriteFile;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct TChange {
  const char* Name;
  void (*Apply)(const std::string& path);
  const char* Says;
};

// Puts another file of the same size in the path's place: its bytes must never be stored.
void SwapForFileOfSameSize(const std::string& path, const std::string& place) {
  const std::string secret = path + ".secret";
  std::ofstream(secret) << "secret";
  fs::resize_file(secret, fs::file_size(path));
  fs::remove(path);
  if (place == "link") fs::create_symlink(secret, path);
  if (place == "rename") fs::rename(secret, path);
}

const TChange kChanges[] = {
    {"vanished", [](const std::string& path) { fs::remove(path); }, "No such file or directory"},
    {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }, "changed while read: its size changed"},
    {"shrunk", [](const std::string& path) { fs::resize_file(path, 10); }, "changed while read: its size changed"},
    {"link", [](const std::string& path) { SwapForFileOfSameSize(path, "link"); }, "changed while read: now a symbolic link"},
    {"other", [](const std::string& path) { SwapForFileOfSameSize(path, "rename"); }, "changed while read: now another file"},
    {"fifo", [](const std::string& path) { fs::remove(path), ::mkfifo(path.c_str(), 0644); },
     "changed while read: now a pipe, device or socket"},
    {"folder", [](const std::string& path) { fs::remove(path), fs::create_directory(path); }, "changed while read: now a folder"},
};

// Guards a test that would wait for ever if a pipe were opened for reading the ordinary way: the
// alarm's default action ends the test program, so the test fails instead of hanging.
class TAlarmGuard {
public:
  TAlarmGuard() { ::alarm(120); }
  ~TAlarmGuard() { ::alarm(0); }
};

// A file that changes after it was examined fails the run with its name, whichever way it is
// packed, and no archive or temporary file is left; an archive there before stays as it was.
TEST(WriterSourceChanges, FailNamingTheFileAndLeaveNothing) {
  const TAlarmGuard guard;
  for (const uint64_t size : {uint64_t{50000}, Ab_WriterWholeMemberLimit + 1000}) {
    for (const TChange& change : kChanges) {
      SCOPED_TRACE(std::string(change.Name) + " " + std::to_string(size));
      TScratch dir;
      ASSERT_TRUE(CreateDir(dir / "src"));
      ASSERT_TRUE(CreateDir(dir / "out"));
      WriteFile(dir / "src/a.txt", "first\n");
      WriteFile(dir / "src/b.txt", "b");
      fs::resize_file(dir / "src/b.txt", size);
      WriteFile(dir / "out/x.zip", "old");
      std::vector<TAbZipNewMember> members;
      AbCollectMembers(dir / "src", {}, members);
      change.Apply(dir / "src/b.txt");
      try {
        AbWriteZipArchive(dir / "out/x.zip", members, {});
        ADD_FAILURE() << "no failure";
      } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(dir / "src/b.txt"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(change.Says), std::string::npos) << e.what();
      }
      EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"x.zip"});
      EXPECT_EQ(abtest::ReadFile(dir / "out/x.zip"), "old");
    }
  }
}

// The progress callback sees every byte counted once, and stopping in it leaves nothing.
TEST(WriterProgress, CountsAllBytesAndCancelsCleanly) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  for (int i = 0; i < 20; ++i) WriteFile(dir / ("src/f" + std::to_string(i)), abtest::SeededText(i, 1000 + i));
  std::vector<TAbZipNewMember> members;
  AbCollectMembers(dir / "src", {}, members);
  uint64_t last = 0, total = 0;
  TAbZipWriterOptions options;
  options.Threads = 3;
  options.OnProgress = [&](const TAbZipNewMember&, uint64_t done, uint64_t all) {
    EXPECT_GE(done, last);
    last = done;
    total = all;
    return true;
  };
  AbWriteZipArchive(dir / "all.zip", members, options);
  EXPECT_EQ(last, 20 * 1000 + 190u);
  EXPECT_EQ(total, last);

  int calls = 0;
  options.OnProgress = [&](const TAbZipNewMember&, uint64_t, uint64_t) { return ++calls < 5; };
  EXPECT_THROW(AbWriteZipArchive(dir / "stopped.zip", members, options), EAbUserAbort);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"all.zip", "src"}));
}

// A second interrupt while the archive is written ends the program at once, and the temporary
// archive goes with it; a file taken off the list of files to remove stays.
TEST(WriterInterruptDeathTest, SecondInterruptRemovesTheTemporaryArchive) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  ASSERT_TRUE(CreateDir(dir / "out"));
  for (int i = 0; i < 4; ++i) WriteFile(dir / ("src/f" + std::to_string(i)), abtest::SeededText(i, 5000));
  WriteFile(dir / "out/kept", "kept");
  std::vector<TAbZipNewMember> members;
  AbCollectMembers(dir / "src", {}, members);
  TAbZipWriterOptions options;
  options.OnProgress = [](const TAbZipNewMember&, uint64_t, uint64_t) {
    ::raise(SIGINT);  // noted
    ::raise(SIGINT);  // ends the program
    return true;
  };
  EXPECT_EXIT(
      {
        CatchInterrupts();
        TRemovedOnFatalInterrupt kept(dir / "out/kept");
        kept.Release();
        AbWriteZipArchive(dir / "out/x.zip", members, options);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"kept"});
}

// Paths that cannot become members: named, they fail the collection with their name and reason;
// met in a folder, they are left out (a folder with all below it) and reported, and the rest of
// the folder is collected. A pipe must not be waited on.
TEST(WriterSources, PipesDevicesSocketsAndBackslashNames) {
  const TAlarmGuard guard;
  struct TCase {
    const char* Name;  // created in src/
    bool (*Make)(const std::string& path);
    const char* Reason;
  };
  const TCase cases[] = {
      {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }, Ab_SkipNotFileFolderOrLink},
      {"socket",
       [](const std::string& path) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (path.size() >= sizeof address.sun_path) return false;
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         if (fd >= 0) ::close(fd);
         return bound;
       },
       Ab_SkipNotFileFolderOrLink},
      {"back\\slash.txt", [](const std::string& path) { return std::ofstream(path) << "x", true; }, Ab_SkipBackslashName},
      {"back\\folder",
       [](const std::string& path) { return fs::create_directory(path) && (std::ofstream(path + "/in.txt") << "x", true); },
       Ab_SkipBackslashName},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratch dir;
    ASSERT_TRUE(CreateDir(dir / "src"));
    WriteFile(dir / "src/plain.txt", "plain");
    ASSERT_TRUE(c.Make(dir / (std::string("src/") + c.Name)));

    std::vector<std::pair<std::string, std::string>> skipped;
    TAbCollectOptions options;
    options.OnSkipped = [&skipped](const std::string& path, const std::string& reason) { skipped.emplace_back(path, reason); };
    std::vector<TAbZipNewMember> members;
    AbCollectMembers(dir / "src", options, members);
    std::vector<std::string> stored;
    for (const TAbZipNewMember& m : members) stored.push_back(m.StoredName);
    const std::string prefix = AbStoredNameOf(dir / "src");
    EXPECT_EQ(stored, (std::vector<std::string>{prefix + "/", prefix + "/plain.txt"}));
    EXPECT_EQ(skipped, (std::vector<std::pair<std::string, std::string>>{{dir / (std::string("src/") + c.Name), c.Reason}}));

    try {
      members.clear();
      AbCollectMembers(dir / (std::string("src/") + c.Name), options, members);
      ADD_FAILURE() << "collected";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), dir / (std::string("src/") + c.Name) + ": " + c.Reason);
    }
  }
  std::vector<TAbZipNewMember> members;
  EXPECT_THROW(AbCollectMembers("/dev/null", {}, members), EFOpenError);
  EXPECT_TRUE(members.empty());
}

// A comment holding a record's signature would make readers take it for that record (and find no
// archive); it is refused before anything is written. "PK" with other bytes is only text.
TEST(WriterComment, RecordSignaturesRefused) {
  TScratch dir;
  WriteFile(dir / "a.txt", "a");
  std::vector<TAbZipNewMember> members;
  AbCollectMembers(dir / "a.txt", {}, members);
  for (const char* signature : {"PK\x01\x02", "PK\x03\x04", "PK\x05\x06", "PK\x06\x06", "PK\x06\x07"}) {
    TAbZipWriterOptions options;
    options.Comment = "before " + std::string(signature, 4) + " after";
    SCOPED_TRACE(options.Comment);
    try {
      AbWriteZipArchive(dir / "x.zip", members, options);
      ADD_FAILURE() << "written";
    } catch (const EAbException& e) {
      EXPECT_NE(std::string(e.what()).find("signature"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"a.txt"});
  }
  TAbZipWriterOptions options;
  options.Comment = "PKZIP PK\x07\x08 PK\x05";
  AbWriteZipArchive(dir / "x.zip", members, options);
  EXPECT_EQ(abzip::Archive::open(dir / "x.zip").comment(), options.Comment);
}

TEST(WriterStoredNames, RelativeWithoutDotsOrDrives) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.txt", "a/b.txt"}, {"/abs/x", "abs/x"}, {"./a/./b", "a/b"}, {"../../up/x", "up/x"},
      {"a//b/", "a/b"},       {".", ""},
  };
  for (const auto& [path, stored] : cases) EXPECT_EQ(AbStoredNameOf(path), stored) << path;
}

// The public entry: a round trip through abzip::Archive with the comment, and the error classes.
TEST(CreateArchiveApi, RoundTripAndErrors) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  const std::string big = abtest::SeededText(5, 300000);
  WriteFile(dir / "src/big.txt", big);
  WriteFile(dir / "src/skip.o", "object");
  abzip::CreateOptions options;
  options.comment = "a comment";
  options.exclude = [](const std::string& name) { return name.size() > 2 && name.substr(name.size() - 2) == ".o"; };
  abzip::create_archive(dir / "out.zip", {dir / "src"}, options);

  abzip::Archive archive = abzip::Archive::open(dir / "out.zip");
  EXPECT_EQ(archive.comment(), "a comment");
  const std::string prefix = AbStoredNameOf(dir / "src");
  ASSERT_EQ(archive.size(), 2u);
  const abzip::Entry& entry = archive.at(prefix + "/big.txt");
  EXPECT_EQ(entry.method, 8);
  EXPECT_LT(entry.packed_size, entry.size);
  const std::vector<uint8_t> bytes = archive.extract(entry);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);

  EXPECT_THROW(abzip::create_archive(dir / "none.zip", {dir / "missing"}), abzip::FileError);
  EXPECT_THROW(abzip::create_archive(dir / "none.zip", {"/dev/null"}), abzip::FileError);
  abzip::CreateOptions signed_comment;
  signed_comment.comment = std::string("PK\x05\x06", 4);
  try {
    abzip::create_archive(dir / "none.zip", {dir / "src"}, signed_comment);
    ADD_FAILURE() << "written";
  } catch (const abzip::Error& e) {
    EXPECT_EQ(e.code(), abzip::ErrorCode::Other);
  }
  ASSERT_EQ(::mkfifo((dir / "src/fifo").c_str(), 0644), 0);
  std::vector<std::string> skipped;
  abzip::CreateOptions told;
  told.skipped = [&skipped](const std::string& path, const std::string& reason) { skipped.push_back(path + ": " + reason); };
  abzip::create_archive(dir / "skipped.zip", {dir / "src"}, told);
  EXPECT_EQ(skipped, std::vector<std::string>{dir / "src/fifo" + ": not a regular file, folder or link"});
  EXPECT_EQ(abzip::Archive::open(dir / "skipped.zip").size(), 3u);
  options.progress = [](const abzip::CreateProgress&) { return false; };
  EXPECT_THROW(abzip::create_archive(dir / "none.zip", {dir / "src"}, options), abzip::CancelledError);
  EXPECT_FALSE(FileExists(dir / "none.zip"));
}

// Every method and cipher, on members packed whole and streamed in pieces (over the whole-member
// limit, lowered here), read back by our own reader with the password: the entry names the method
// and cipher asked for, and a member the method cannot shrink is stored (still encrypted; when
// streamed, the cipher starts again on the stored bytes).
TEST(WriterMethods, EveryMethodAndCipherWholeAndStreamed) {
  struct TCase {
    TAbWriteMethod Method;
    TAbWriteEncryption Encryption;
    uint16_t Id;
    abzip::Encryption Read;
  };
  const TCase cases[] = {
      {TAbWriteMethod::Deflate, TAbWriteEncryption::None, 8, abzip::Encryption::None},
      {TAbWriteMethod::BZip2, TAbWriteEncryption::None, 12, abzip::Encryption::None},
      {TAbWriteMethod::Lzma, TAbWriteEncryption::None, 14, abzip::Encryption::None},
      {TAbWriteMethod::Xz, TAbWriteEncryption::None, 95, abzip::Encryption::None},
      {TAbWriteMethod::Zstd, TAbWriteEncryption::None, 93, abzip::Encryption::None},
      {TAbWriteMethod::Deflate, TAbWriteEncryption::Aes256, 8, abzip::Encryption::Aes256},
      {TAbWriteMethod::Zstd, TAbWriteEncryption::Aes128, 93, abzip::Encryption::Aes128},
      {TAbWriteMethod::Lzma, TAbWriteEncryption::Aes192, 14, abzip::Encryption::Aes192},
      {TAbWriteMethod::Deflate, TAbWriteEncryption::ZipCrypto, 8, abzip::Encryption::Traditional},
      {TAbWriteMethod::BZip2, TAbWriteEncryption::ZipCrypto, 12, abzip::Encryption::Traditional},
  };
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  const std::map<std::string, std::string> files = {
      {"small.txt", abtest::SeededText(3, 100000)},   // whole
      {"large.txt", abtest::SeededText(4, 2600000)},  // streamed, in three pieces
      {"noise.bin", abtest::SeededBinary(5, 300000)}, // streamed, stored
      {"tiny.bin", abtest::SeededBinary(6, 1000)},    // whole, stored
      {"empty", ""},
  };
  for (const auto& [name, bytes] : files) WriteFile(dir / ("src/" + name), bytes);
  TAbCollectOptions collect;
  collect.JunkPaths = true;
  std::vector<TAbZipNewMember> members;
  AbCollectMembers(dir / "src", collect, members);
  for (const TCase& c : cases) {
    SCOPED_TRACE(AbMethodName(c.Method) + " encryption " + std::to_string(static_cast<int>(c.Encryption)));
    TAbZipWriterOptions options;
    options.Method = c.Method;
    options.Level = 1;
    options.Encryption = c.Encryption;
    if (c.Encryption != TAbWriteEncryption::None) options.Password = "p\xC3\xA4ss";
    options.WholeMemberLimit = 200000;
    AbWriteZipArchive(dir / "out.zip", members, options);
    abzip::Archive archive = abzip::Archive::open(dir / "out.zip");
    archive.set_password(options.Password);
    ASSERT_EQ(archive.size(), files.size());
    for (const abzip::Entry& entry : archive.entries()) {
      SCOPED_TRACE(entry.name);
      EXPECT_EQ(entry.encryption, c.Read);
      const bool shrinks = entry.name == "small.txt" || entry.name == "large.txt";
      EXPECT_EQ(entry.method, shrinks ? c.Id : 0);
      const std::vector<uint8_t> bytes = archive.extract(entry);
      EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == files.at(entry.name));
    }
  }
}

// An archive handed to a sink reads back whole (a streamed member with its data descriptor among
// whole ones); a failure the sink raises comes back unchanged.
TEST(CreateArchiveApi, ToASink) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  const std::string large = abtest::SeededText(9, Ab_WriterWholeMemberLimit + 3000);
  WriteFile(dir / "src/a.txt", "a\n");
  WriteFile(dir / "src/large.txt", large);
  std::string bytes;
  abzip::CreateOptions options;
  options.store_paths = false;
  options.level = 1;
  abzip::create_archive_to([&bytes](const uint8_t* data, size_t size) { bytes.append(reinterpret_cast<const char*>(data), size); },
                           {dir / "src"}, options);
  abzip::Archive archive = abzip::Archive::open_memory(bytes.data(), bytes.size());
  ASSERT_EQ(archive.size(), 2u);
  const std::vector<uint8_t> out = archive.extract(archive.at("large.txt"));
  EXPECT_TRUE(std::string(out.begin(), out.end()) == large);
  EXPECT_EQ(archive.extract(archive.at("a.txt")), (std::vector<uint8_t>{'a', '\n'}));

  struct TFull : std::runtime_error {
    TFull() : std::runtime_error("the sink is full") {}
  };
  size_t taken = 0;
  EXPECT_THROW(abzip::create_archive_to(
                   [&taken](const uint8_t*, size_t size) {
                     if ((taken += size) > 100000) throw TFull();
                   },
                   {dir / "src"}, options),
               TFull);
}

// Changing an archive: a cancel (as zipkit's Ctrl-C asks through the progress callback) while the
// kept members are copied or the new ones written leaves the old archive byte for byte and
// nothing beside it; a refusal is an UnsupportedError.
TEST(EditArchiveApi, CancelLeavesTheOldArchive) {
  TScratch dir;
  ASSERT_TRUE(CreateDir(dir / "src"));
  ASSERT_TRUE(CreateDir(dir / "out"));
  for (int i = 0; i < 6; ++i) WriteFile(dir / ("src/f" + std::to_string(i)), abtest::SeededText(i, 20000));
  abzip::create_archive(dir / "out/x.zip", {dir / "src"});
  const std::string old = abtest::ReadFile(dir / "out/x.zip");
  for (int after : {1, 4}) {
    int calls = 0;
    abzip::CreateOptions options;
    options.progress = [&](const abzip::CreateProgress&) { return ++calls < after; };
    EXPECT_THROW(abzip::add_to_archive(dir / "out/x.zip", {dir / "src/f0"}, options), abzip::CancelledError);
    calls = 0;
    EXPECT_THROW(abzip::delete_from_archive(dir / "out/x.zip", [](const std::string& name) { return name.back() == '3'; }, options),
                 abzip::CancelledError);
    EXPECT_TRUE(abtest::ReadFile(dir / "out/x.zip") == old);
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"x.zip"});
  }
  abzip::CreateOptions locked;
  locked.password = "pw";
  abzip::create_archive(dir / "out/e.zip", {dir / "src"}, locked);
  EXPECT_THROW(abzip::delete_from_archive(dir / "out/e.zip", [](const std::string&) { return true; }), abzip::UnsupportedError);
}

// A large Deflate member is compressed in pieces on all the threads: the archive is the same for
// any thread count, reads back whole (the pieces joined into one stream, whatever block ends each:
// text here, and random bytes, which go in stored blocks, across a piece's end; the CRC-32s joined
// right), and is within 1 % of the member compressed whole by the same compressor.
TEST(WriterPieces, SameBytesForAnyThreadCountAndNearOneStream) {
  TScratch dir;
  std::string text = abtest::SeededText(11, 2 * Ab_DeflatePieceSize - 3000);
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i) text += static_cast<char>(random());
  text += abtest::SeededText(12, Ab_DeflatePieceSize + 12345);
  WriteFile(dir / "big.txt", text);
  std::vector<TAbZipNewMember> members;
  AbCollectMembers(dir / "big.txt", {}, members);
  auto packedSize = [&](const std::string& archive) { return abzip::Archive::open(archive)[0].packed_size; };
  std::string first;
  for (unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    TAbZipWriterOptions options;
    options.Threads = threads;
    options.WholeMemberLimit = 1u << 20;
    AbWriteZipArchive(dir / "out.zip", members, options);
    const std::string bytes = abtest::ReadFile(dir / "out.zip");
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first);
  }
  abzip::Archive archive = abzip::Archive::open(dir / "out.zip");
  const std::vector<uint8_t> back = archive.extract(archive[0]);
  EXPECT_TRUE(std::string(back.begin(), back.end()) == text);
  TAbZipWriterOptions whole;
  whole.WholeMemberLimit = text.size();
  AbWriteZipArchive(dir / "whole.zip", members, whole);
  EXPECT_LT(static_cast<double>(packedSize(dir / "out.zip")), 1.01 * static_cast<double>(packedSize(dir / "whole.zip")));
  EXPECT_LT(packedSize(dir / "out.zip"), text.size() / 4) << "the text compressed";
}

// Options the writer cannot apply are refused before anything is read or written.
TEST(CreateArchiveApi, OptionsRefused) {
  TScratch dir;
  WriteFile(dir / "a.txt", "a");
  const std::pair<abzip::Method, int> levels[] = {
      {abzip::Method::Deflate, 13}, {abzip::Method::BZip2, 10}, {abzip::Method::XZ, 10}, {abzip::Method::Zstandard, 23},
      {abzip::Method::Deflate, -2}};
  for (const auto& [method, level] : levels) {
    abzip::CreateOptions options;
    options.method = method;
    options.level = level;
    try {
      abzip::create_archive(dir / "x.zip", {dir / "a.txt"}, options);
      ADD_FAILURE() << "written at level " << level;
    } catch (const abzip::Error& e) {
      EXPECT_EQ(e.code(), abzip::ErrorCode::Other);
      EXPECT_NE(std::string(e.what()).find("level " + std::to_string(level) + " is not one of"), std::string::npos)
          << e.what();
    }
  }
  abzip::CreateOptions top;
  top.method = abzip::Method::Zstandard;
  top.level = 22;
  abzip::create_archive(dir / "x.zip", {dir / "a.txt"}, top);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a.txt", "x.zip"}));
}

}  // namespace
