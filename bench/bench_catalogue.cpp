// bench_catalogue.cpp - memory of a loaded catalogue: writes an archive of N empty stored members
// (names "d123/f0001234.txt", 17 bytes, with the ZIP64 end records once N passes 65,535) and
// reports what loading its central directory adds to the resident set, per entry, where it goes,
// and how long the loading took.
//   bench_catalogue [ENTRIES, default 1000000]
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/FileSystem.h"
#include "zip/AbZipArchive.h"

namespace {

// Resident set size in bytes, from /proc/self/status.
long long ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  // Each pass takes the first word of a line and skips the rest, so the number is read only once
  // its key has matched. The kernel reports it in kB, hence the factor 1024. If the file cannot be
  // opened or lacks the key, the result is 0.
  while (status >> key) {
    if (key == "VmRSS:") {
      long long kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// Makes two passes over the same index range, local headers first and then the directory. Names
// are generated again from the index and offsets are summed up again, so nothing is kept per
// entry. This works only while both loops build identical names and no member has data.
void WriteArchive(const std::string& path, uint64_t entries) {
  TFileStream out(path, fmCreate);
  char name[32];
  // Index 1234 gives "d234/f0001234.txt". Seven digits is a minimum width: from index 10,000,000
  // on, names grow past 17 bytes.
  for (uint64_t i = 0; i < entries; ++i) {
    TAbZipLocalFileHeader h;
    h.NeededVersion = 20;
    std::snprintf(name, sizeof name, "d%03llu/f%07llu.txt", static_cast<unsigned long long>(i % 1000),
                  static_cast<unsigned long long>(i));
    h.SetName(name);
    h.WriteTo(out);
  }
  const uint64_t directory = static_cast<uint64_t>(out.Position());
  uint64_t offset = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    TAbZipDirectoryFileHeader h;
    h.MadeByVersion = h.NeededVersion = 20;
    std::snprintf(name, sizeof name, "d%03llu/f%07llu.txt", static_cast<unsigned long long>(i % 1000),
                  static_cast<unsigned long long>(i));
    h.SetName(name);
    h.LocalHeaderOffset = static_cast<uint32_t>(offset);
    // Steps over one local header and its name, the whole of an empty member.
    offset += Ab_ZipLocalHeaderFixedSize + h.NameLength;
    h.WriteTo(out);
  }
  const uint64_t size = static_cast<uint64_t>(out.Position()) - directory;
  // Taken before the record is written, because the locator must point at the record's first byte.
  const uint64_t zip64 = static_cast<uint64_t>(out.Position());
  TAbZip64EndRecord record;
  // Counts the record without its 12 leading bytes, the signature and this size field itself.
  record.RecordSize = 44;
  record.MadeByVersion = record.NeededVersion = 45;
  record.DiskEntries = record.TotalEntries = entries;
  record.DirectorySize = size;
  record.DirectoryOffset = directory;
  record.WriteTo(out);
  TAbZip64Locator locator;
  locator.EndRecordOffset = zip64;
  locator.TotalDisks = 1;
  locator.WriteTo(out);
  TAbZipDirectoryFileFooter end;
  // The marker sends a reader to the ZIP64 record for the real count. It is written for every N,
  // small ones included.
  end.DiskEntries = end.TotalEntries = Ab_Zip64Marker16;
  end.DirectorySize = static_cast<uint32_t>(size);
  end.DirectoryOffset = static_cast<uint32_t>(directory);
  end.WriteTo(out);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const std::string folder = MakeTempFolder("abz-bench-catalogue");
  const std::string path = folder + "/many.zip";
  WriteArchive(path, entries);
  long long directoryBytes = 0;
  long long grown = 0;
  int32_t count = 0;
  size_t itemStorage = 0, byteStorage = 0;
  double seconds = 0;
  {
    TAbZipArchive archive(path, fmOpenRead | fmShareDenyNone);
    // Sampled after the archive is constructed and again while it is still alive, so the
    // difference covers what Load leaves resident. The results are copied out before the scope
    // destroys the archive.
    const long long before = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    archive.Load();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    grown = ResidentBytes() - before;
    count = archive.ItemCount();
    itemStorage = archive.ItemList().ItemStorage().Reserved();
    byteStorage = archive.ItemList().ByteStorage().Reserved();
    directoryBytes = static_cast<long long>(archive.Directory().Size);
  }
  RemoveTree(folder);
  std::printf("entries %d, central directory %lld bytes (%.1f per entry)\n", count, directoryBytes,
              static_cast<double>(directoryBytes) / static_cast<double>(count));
  std::printf("resident set grew by %lld bytes on loading: %.1f bytes per entry (name 17 bytes)\n", grown,
              static_cast<double>(grown) / static_cast<double>(count));
  std::printf("loading took %.3f s wall (%.0f ns per entry)\n", seconds, seconds * 1e9 / static_cast<double>(count));
  const double perEntry = count == 0 ? 1.0 : static_cast<double>(count);
  // The list figure is computed, not measured: one pointer per slot, slots rounded up to a power
  // of two. With 8-byte pointers, 1,000,000 entries give 1,048,576 slots, about 8.4 bytes per
  // entry.
  std::printf("of it: item objects %zu bytes each (storage %.1f per entry), record bytes %.1f per entry, "
              "list about %.1f per entry\n",
              sizeof(TAbZipItem), static_cast<double>(itemStorage) / perEntry,
              static_cast<double>(byteStorage) / perEntry, static_cast<double>(sizeof(void*)) * std::bit_ceil(
                  static_cast<unsigned long long>(count)) / perEntry);
  // A loaded count that differs from the number written makes the run fail.
  return count == static_cast<int32_t>(entries) ? 0 : 1;
}
