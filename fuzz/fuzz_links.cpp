// fuzz_links.cpp - libFuzzer target: a run of link, file and folder members, with names and link
// targets made of a few path words, extracted into a scratch folder with the member procedures
// every way of extracting shares. Whatever the members, no link the run made may resolve outside
// the destination and nothing may appear beside it; a breach aborts (a finding).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/AbCrc32.h"
#include "platform/Streams.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipRecords.h"

namespace {

namespace fs = std::filesystem;

// Path words: short names that collide often, and the steps that move about.
const char* const kWords[] = {"a", "b", "u", "..", ".", "a/b", "../..", "x.txt", "u/..", "b/a"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

struct TFuzzMember {
  std::string Name;
  std::string Data;  // a link's target, or a file's bytes
  bool Link = false;
};

// Each member takes a kind byte, then word counts and words for its name and its data.
std::vector<TFuzzMember> MembersOf(const uint8_t* data, size_t size) {
  std::vector<TFuzzMember> members;
  size_t at = 0;
  const auto words = [&](size_t most) {
    std::string path;
    const size_t count = at < size ? 1 + data[at++] % most : 1;
    for (size_t i = 0; i < count && at < size; ++i) path += std::string(path.empty() ? "" : "/") + kWords[data[at++] % kWordCount];
    return path;
  };
  while (at < size && members.size() < 10) {
    const uint8_t kind = data[at++];
    TFuzzMember m;
    m.Link = (kind & 3) == 1;
    m.Name = words(4) + ((kind & 3) == 2 ? "/" : "");
    m.Data = m.Link ? words(12) : "data";
    if ((kind & 4) && m.Link) m.Data = std::string(kind >> 3 & 7, '.') + "/" + m.Data;  // odd dots, absolute, "//"
    members.push_back(m);
  }
  return members;
}

std::string ArchiveOf(const std::vector<TFuzzMember>& members) {
  TMemoryStream out;
  std::vector<uint32_t> offsets;
  const auto crcOf = [](const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    Crc32Update(crc, bytes.data(), bytes.size());
    return ~crc;
  };
  const auto fill = [&](TAbZipFileHeader& h, const TFuzzMember& m) {
    h.NeededVersion = 20;
    h.Crc32 = crcOf(m.Data);
    h.PackedSize = h.UnpackedSize = static_cast<uint32_t>(m.Data.size());
    h.SetName(m.Name);
  };
  for (const TFuzzMember& m : members) {
    offsets.push_back(static_cast<uint32_t>(out.Position()));
    TAbZipLocalFileHeader h;
    fill(h, m);
    h.WriteTo(out);
    out.WriteBuffer(m.Data.data(), static_cast<int32_t>(m.Data.size()));
  }
  const auto directory = static_cast<uint32_t>(out.Position());
  for (size_t i = 0; i < members.size(); ++i) {
    TAbZipDirectoryFileHeader h;
    fill(h, members[i]);
    h.MadeByVersion = 3 << 8;
    h.ExternalAttributes = (members[i].Link ? 0120777u : 0100644u) << 16;
    h.LocalHeaderOffset = offsets[i];
    h.WriteTo(out);
  }
  TAbZipDirectoryFileFooter end;
  end.DiskEntries = end.TotalEntries = static_cast<uint16_t>(members.size());
  end.DirectoryOffset = directory;
  end.DirectorySize = static_cast<uint32_t>(out.Position()) - directory;
  end.WriteTo(out);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// A scratch folder of this process: scratch/dest is the destination, scratch itself must hold
// nothing else afterwards.
const fs::path& Scratch() {
  static const fs::path scratch = [] {
    std::string pattern = (fs::temp_directory_path() / "abz-fuzz-links-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(Scratch(), ignored);
    });
    return fs::path(pattern);
  }();
  return scratch;
}

void ExpectNothingLeadsOut(const fs::path& dest) {
  const fs::path top = fs::canonical(dest);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink()) continue;
    // From the link's own text: a link to nothing yet would otherwise count as its own name.
    // A loop of links leads nowhere: the system cannot follow it either.
    std::error_code loop;
    const fs::path resolved = fs::weakly_canonical(it->path().parent_path() / fs::read_symlink(it->path()), loop);
    if (loop) continue;
    const std::string r = resolved.string(), t = top.string();
    if (r != t && r.rfind(t + "/", 0) != 0) {
      std::fprintf(stderr, "link %s leads out to %s\n", it->path().c_str(), r.c_str());
      std::abort();
    }
  }
  for (const auto& entry : fs::directory_iterator(Scratch()))
    if (entry.path().filename() != "dest") {
      std::fprintf(stderr, "%s appeared beside the destination\n", entry.path().c_str());
      std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<TFuzzMember> members = MembersOf(data, size);
  if (members.empty()) return 0;
  const std::string bytes = ArchiveOf(members);
  const fs::path dest = Scratch() / "dest";
  fs::remove_all(dest);
  fs::create_directories(dest);
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  try {
    TAbZipArchive archive(&stream, (Scratch() / "links.zip").string());
    archive.Load();
    archive.SetBaseDirectory(dest.string());
    archive.SetExtractOptions({eoCreateDirs, eoRestorePath});
    archive.OnConfirmOverwrite = [&](std::string&, bool& confirm) { confirm = data[0] & 0x80; };
    for (int32_t i = 0; i < archive.ItemCount(); ++i) {
      TAbZipItem& item = archive.ZipItem(i);
      try {
        if (!item.StoredName().empty() && item.StoredName().back() == '/') PrepareFolderEntry(archive, item.StoredName());
        else ExtractMemberToFile(archive, item, item.StoredName());
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  ExpectNothingLeadsOut(dest);
  return 0;
}
