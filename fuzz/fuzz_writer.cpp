// fuzz_writer.cpp - libFuzzer target: a few members with arbitrary names and contents, a level and
// maybe a comment, written by the archive writer and read back by our own reader.
//
// Input: a flags byte (level = low four bits % 10, threads = 1 + bit 4, a comment follows when
// bit 5 is set, 1 + the top two bits records), then the records, each a name length byte, the
// name, a two-byte content length (little-endian) and the content, then the comment (the rest). Names with a zero
// byte, repeated names or an empty name are left out, and a trailing '/' is dropped (the writer
// stores folders with it). A comment the writer refuses must fail before anything is written.
// Whatever is written must load, and every member must come back under its name with its bytes;
// a difference aborts.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/AbExcept.h"
#include "platform/Streams.h"
#include "writer/AbZipSources.h"
#include "writer/AbZipWriter.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"

namespace {

namespace fs = std::filesystem;

// A folder of our own for the member files and the archive, made once and removed at exit.
class TWorkFolder {
public:
  TWorkFolder() {
    std::random_device seed;
    path_ = fs::temp_directory_path() / ("abz-fuzz-writer-" + std::to_string(seed()) + std::to_string(seed()));
    fs::create_directories(path_);
  }
  ~TWorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

private:
  fs::path path_;
};

const fs::path& WorkFolder() {
  static const TWorkFolder folder;
  return folder.Path();
}

class TReader {
public:
  TReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Bytes(size_t count) {
    count = std::min(count, size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_ + at_), count);
    at_ += count;
    return out;
  }
  std::string Rest() { return Bytes(size_ - at_); }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A difference is a finding: say which and stop.
#define ABZ_FUZZ_CHECK(condition)                                                      \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "fuzz_writer: %s does not hold (line %d)\n", #condition, __LINE__); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TReader in(data, size);
  const uint8_t flags = in.Byte();
  TAbZipWriterOptions options;
  options.Level = (flags & 0x0F) % 10;
  options.Threads = 1 + ((flags >> 4) & 1);

  std::vector<TAbZipNewMember> members;
  std::vector<std::string> contents;
  std::set<std::string> names;
  const size_t records = 1 + (flags >> 6);
  for (size_t i = 0; i < records && !in.Empty(); ++i) {
    std::string name = in.Bytes(in.Byte());
    const size_t length = in.Byte() | (size_t{in.Byte()} << 8);
    const std::string content = in.Bytes(length);
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (name.empty() || name.find('\0') != std::string::npos || !names.insert(name).second) continue;
    const fs::path file = WorkFolder() / ("m" + std::to_string(i));
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(content.data(), static_cast<std::streamsize>(content.size()));
    std::vector<TAbZipNewMember> collected;
    AbCollectMembers(file.string(), {}, collected);
    ABZ_FUZZ_CHECK(collected.size() == 1);
    collected[0].StoredName = name;
    members.push_back(collected[0]);
    contents.push_back(content);
  }
  if ((flags & 0x20) != 0) options.Comment = in.Rest();

  const std::string archivePath = (WorkFolder() / "out.zip").string();
  fs::remove(archivePath);
  try {
    AbWriteZipArchive(archivePath, members, options);
  } catch (const EAbException&) {
    // Only a comment the writer refuses may stop it, and then before anything is written.
    bool refused = false;
    try {
      AbCheckArchiveComment(options.Comment);
    } catch (const EAbException&) {
      refused = true;
    }
    ABZ_FUZZ_CHECK(refused && !fs::exists(archivePath));
    return 0;
  }

  TFileStream stream(archivePath, fmOpenRead);
  TAbZipArchive archive(&stream, archivePath);
  archive.Load();
  ABZ_FUZZ_CHECK(archive.ItemCount() == static_cast<int32_t>(members.size()));
  // The reader gives the comment up to its first zero byte.
  ABZ_FUZZ_CHECK(archive.ZipfileComment() == options.Comment.substr(0, options.Comment.find('\0')));
  for (int32_t i = 0; i < archive.ItemCount(); ++i) {
    TAbZipItem& item = archive.ZipItem(i);
    ABZ_FUZZ_CHECK(item.NameBytes() == members[static_cast<size_t>(i)].StoredName);
    TMemoryStream sink;
    ExtractMemberToStream(archive, item, &sink);
    const std::string& content = contents[static_cast<size_t>(i)];
    ABZ_FUZZ_CHECK(sink.Bytes().size() == content.size() &&
          std::equal(content.begin(), content.end(), reinterpret_cast<const char*>(sink.Bytes().data())));
  }
  return 0;
}
