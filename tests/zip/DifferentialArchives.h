// DifferentialArchives.h - one small archive for each kind of finding of the audit: archives that
// a reader following the central directory and one following the local headers (or a reader on
// Windows and one elsewhere) read differently. Each row names the finding it must produce.
#pragma once

#include <string>
#include <vector>

#include "zip/ZipTestSupport.h"

namespace abtest {

struct TDifferential {
  const char* Label;
  const char* Problem;  // the finding's kind
  const char* Field;    // the finding's field (empty: not checked)
  std::string Bytes;    // the archive
};

// value as 16 little-endian bits at position at of bytes.
inline void Patch16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

inline void Patch32(std::string& bytes, size_t at, uint32_t value) {
  Patch16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  Patch16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// The archive with a ZIP64 end record and its locator put in front of its end record, both telling
// what the end record tells unless edit changes them.
inline std::string WithZip64Records(const std::string& archive,
                                    const std::function<void(TAbZip64EndRecord&, TAbZip64Locator&)>& edit) {
  const size_t end = archive.size() - Ab_ZipEndRecordFixedSize;
  TAbZip64EndRecord record;
  record.RecordSize = Ab_Zip64EndRecordFixedSize - 12;
  record.MadeByVersion = record.NeededVersion = 45;
  record.DiskEntries = record.TotalEntries = LoadLE(archive, end + 10, 2);
  record.DirectorySize = LoadLE(archive, end + 12, 4);
  record.DirectoryOffset = LoadLE(archive, end + 16, 4);
  TAbZip64Locator locator;
  locator.EndRecordOffset = end;
  locator.TotalDisks = 1;
  edit(record, locator);
  TMemoryStream out;
  record.WriteTo(out);
  locator.WriteTo(out);
  return archive.substr(0, end) + std::string(out.Bytes().begin(), out.Bytes().end()) + archive.substr(end);
}

// Every archive below holds a.txt and b.txt (stored) unless it says otherwise.
inline std::vector<TDifferential> DifferentialArchives() {
  const TMember a = Stored("a.txt", "alpha alpha alpha\n");
  const TMember b = Stored("b.txt", "bravo\n");
  const std::string plain = BuildArchive({a, b});
  std::vector<TDifferential> rows;
  auto edited = [&](const char* label, const char* problem, const char* field,
                    const std::function<void(TMember&)>& edit) {
    TMember changed = b;
    edit(changed);
    rows.push_back({label, problem, field, BuildArchive({a, changed})});
  };
  edited("local name", "local-mismatch", "name",
         [](TMember& m) { m.EditLocal = [](TAbZipLocalFileHeader& h) { h.SetName("evil.sh"); }; });
  edited("local flags", "local-mismatch", "flags",
         [](TMember& m) { m.EditLocal = [](TAbZipLocalFileHeader& h) { h.Flags |= 0x0002; }; });
  edited("local time", "local-mismatch", "time",
         [](TMember& m) { m.EditLocal = [](TAbZipLocalFileHeader& h) { h.ModTime ^= 1; }; });
  edited("local version", "local-mismatch", "version needed",
         [](TMember& m) { m.EditLocal = [](TAbZipLocalFileHeader& h) { h.NeededVersion = 63; }; });
  edited("descriptor off by one", "descriptor-mismatch", "compressed size", [](TMember& m) {
    m.Flags = Ab_ZipFlagDataDescriptor;
    m.EditLocal = [](TAbZipLocalFileHeader& h) { h.Crc32 = h.PackedSize = h.UnpackedSize = 0; };
    m.AfterData = LE(0x08074B50, 4) + LE(m.Crc, 4) + LE(m.Data.size() + 1, 4) + LE(m.Data.size(), 4);
  });
  edited("no local header", "no-local-header", "offset",
         [](TMember& m) { m.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.LocalHeaderOffset = 4; }; });
  edited("outside", "outside-archive", "offset",
         [](TMember& m) { m.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.LocalHeaderOffset = 1u << 20; }; });
  edited("gap", "gap", "layout", [](TMember& m) { m.AfterData = "padding that no member accounts for"; });
  edited("shared local header", "overlap", "offset",
         [](TMember& m) { m.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.LocalHeaderOffset = 0; }; });
  edited("dot-dot", "unsafe-name", "name", [](TMember& m) { m.Name = "../b.txt"; });
  edited("absolute", "unsafe-name", "name", [](TMember& m) { m.Name = "/etc/b.txt"; });
  edited("drive", "unsafe-name", "name", [](TMember& m) { m.Name = "C:\\b.txt"; });
  edited("same name twice", "duplicate-name", "name", [](TMember& m) { m.Name = "a.txt"; });
  edited("letter case", "folded-duplicate", "name", [](TMember& m) { m.Name = "A.TXT"; });
  edited("trailing dot", "folded-duplicate", "name", [](TMember& m) { m.Name = "a.txt."; });
  rows.push_back({"backslash", "folded-duplicate", "name",
                  BuildArchive({Stored("d/x.txt", "one\n"), Stored("d\\x.txt", "two\n")})});
  {
    TMember hidden = Stored("hidden.sh", "echo hidden\n");
    hidden.Unlisted = true;
    rows.push_back({"hidden member", "unlisted-member", "listing", BuildArchive({a, hidden, b})});
  }
  {
    std::string bytes = plain;
    Patch16(bytes, bytes.size() - 12, 1);  // the end record's total entries: 1 of the 2 listed
    Patch16(bytes, bytes.size() - 14, 1);
    rows.push_back({"end record count", "directory-mismatch", "entries", bytes});
  }
  {
    std::string bytes = plain;
    Patch16(bytes, bytes.size() - 14, 1);  // entries on this disk
    rows.push_back({"disk entries", "directory-mismatch", "disk entries", bytes});
  }
  {
    std::string bytes = plain;
    const size_t sizeField = bytes.size() - 10;
    Patch16(bytes, sizeField, static_cast<uint16_t>(LoadLE(bytes, sizeField, 2) + 40));
    rows.push_back({"directory size", "directory-mismatch", "directory size", bytes});
  }
  {
    // A comment that is itself an empty end record: a reader searching from the end takes it.
    const std::string fake = LE(0x06054B50, 4) + std::string(18, '\0');
    rows.push_back({"end record in comment", "comment-length", "archive comment", BuildArchive({a, b}, fake)});
  }
  {
    // b's local header moved into the archive comment, behind the end record, where the central
    // directory places it and no reader from the front looks.
    const size_t localA = Ab_ZipLocalHeaderFixedSize + a.Name.size() + a.Data.size();
    const size_t localB = Ab_ZipLocalHeaderFixedSize + b.Name.size() + b.Data.size();
    const size_t directory = plain.size() - Ab_ZipEndRecordFixedSize - localA - localB;
    std::string bytes = plain.substr(0, localA) + plain.substr(localA + localB) + plain.substr(localA, localB);
    const size_t centralB = localA + Ab_ZipCentralHeaderFixedSize + a.Name.size();
    const size_t end = localA + directory;
    Patch32(bytes, centralB + 42, static_cast<uint32_t>(end + Ab_ZipEndRecordFixedSize));
    Patch32(bytes, end + 16, static_cast<uint32_t>(localA));
    Patch16(bytes, end + 20, static_cast<uint16_t>(localB));
    rows.push_back({"behind the directory", "misplaced-member", "offset", bytes});
  }
  edited("into the directory", "overlap", "compressed size", [](TMember& m) {
    m.EditLocal = [](TAbZipLocalFileHeader& h) { h.PackedSize += 10; };
    m.EditCentral = [](TAbZipDirectoryFileHeader& h) { h.PackedSize += 10; };
  });
  rows.push_back({"zip64 directory size", "directory-mismatch", "directory size (ZIP64)",
                  WithZip64Records(plain, [](TAbZip64EndRecord& r, TAbZip64Locator&) { r.DirectorySize += 46; })});
  rows.push_back({"zip64 locator", "directory-mismatch", "ZIP64 locator",
                  WithZip64Records(plain, [](TAbZip64EndRecord&, TAbZip64Locator& l) { l.EndRecordOffset = 0; })});
  rows.push_back({"leading data", "leading-data", "leading data", BuildArchive({a, b}, "", "GARBAGE IN FRONT")});
  rows.push_back({"trailing data", "trailing-data", "trailing data", plain + "TRAILING"});
  rows.push_back({"concatenated", "concatenated-archive", "leading data",
                  BuildArchive({Stored("first.txt", "first\n")}) + plain});
  return rows;
}

}  // namespace abtest
