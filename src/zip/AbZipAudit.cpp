// AbZipAudit.cpp - the archive's ends, its directory records, each member's local header and data
// descriptor against its central record, names, and the layout of the members in the file.
#include "zip/AbZipAudit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "zip/AbZipArchive.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipItem.h"
#include "zip/AbZipMemberBounds.h"
#include "zip/AbZipRecords.h"

namespace {

// Step of the gap scan in CheckGap, in bytes. The buffer there is three bytes longer, so that a
// four-byte signature lying across two steps is still seen whole.
constexpr int32_t kScanBlock = 64 * 1024;
// Unlisted local headers named in one gap; more are counted in the gap's own finding.
constexpr int kMostUnlistedPerGap = 16;

std::string Decimal(uint64_t value) { return std::to_string(value); }

// Pads with zeros on the left to the given number of digits, so Hex(0x800, 4) gives "0800".
// Callers pass 4 for the 16-bit header fields and 8 for a CRC-32; the buffer has room for both and
// the closing NUL.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

// n is the count of bytes really read, so a file too short for a magic number is not judged by the
// zeros left in the buffer.
bool IsStub(const uint8_t* bytes, int32_t n) {
  return (n >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') ||
         (n >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F');
}

// A failed seek counts as zero bytes read, so callers test one number for both failures. The
// stream is left wherever the read ended; code that reads afterwards has to set the position
// itself.
int32_t ReadAt(TStream& stream, int64_t position, uint8_t* bytes, int32_t count) {
  if (stream.Seek(position, soBeginning) != position) return 0;
  return AbReadFully(stream, bytes, count);
}

// Collects findings; the text starts with the member's name where there is one.
class TFindings {
public:
  void Add(std::string member, std::string field, std::string local, std::string central, std::string problem,
           const std::string& words) {
    // The text has to be built before the next statement moves member away; afterwards the name
    // could be empty. An empty member stands for the archive as a whole and gets no prefix.
    std::string text = member.empty() ? words : member + ": " + words;
    list_.push_back({std::move(member), std::move(field), std::move(local), std::move(central), std::move(problem),
                     std::move(text)});
  }
  // Moves the list out, so it is called once, when all checks have added their findings.
  std::vector<TAbZipFinding> Take() { return std::move(list_); }

private:
  std::vector<TAbZipFinding> list_;
};

// The first member's local header, or the directory when there is no member: where the archive's
// own bytes begin.
uint64_t FirstRecord(TAbZipArchive& archive) {
  // Starting from the directory's offset gives an empty archive a sensible answer and keeps
  // members placed behind the directory from raising the result. Items are not in file order, so
  // each one has to be looked at.
  uint64_t first = archive.Directory().Offset;
  for (int32_t i = 0; i < archive.ItemCount(); ++i) first = std::min(first, archive.ZipItem(i).RelativeOffset());
  return first;
}

// Bytes in front of the first record and behind the end record: a stub, another archive, or
// anything else; a stub counts only withStubs.
void CheckEnds(TAbZipArchive& archive, TFindings& findings, bool withStubs) {
  TStream& stream = *archive.ArchiveStream();
  const int64_t size = stream.Size();
  const uint64_t first = FirstRecord(archive);
  uint8_t head[4] = {};
  if (first > 0) {
    // The first four bytes settle which finding it is: a local header signature means another
    // archive, an MZ or ELF start a stub, and everything else, a short read included, plain
    // leading data.
    const int32_t n = ReadAt(stream, 0, head, 4);
    const std::string count = Decimal(first);
    if (n == 4 && AbLoadLE32(head) == Ab_ZipLocalFileHeaderSignature)
      findings.Add({}, "leading data", count, {}, "concatenated-archive",
                   "the " + count + " bytes in front of the first member hold another ZIP archive: reading from the "
                   "front (a pipe) finds its members, reading from the end this archive's");
    else if (!IsStub(head, n))
      findings.Add({}, "leading data", count, {}, "leading-data", count + " bytes in front of the first member");
    else if (withStubs)
      findings.Add({}, "leading data", count, {}, "leading-data",
                   count + " bytes in front of the first member (a self-extracting stub)");
  }
  const TAbZipArchive::TDirectoryFacts& d = archive.Directory();
  // First byte behind the end record and its comment. With the end record at 1000, its 22 fixed
  // bytes and a comment of 10, this is 1032; in a file of 1040 bytes, 8 bytes trail.
  const int64_t end = d.EndRecord + Ab_ZipEndRecordFixedSize + archive.EndRecord().CommentLength;
  if (end < size) {
    const std::string count = Decimal(static_cast<uint64_t>(size - end));
    const int32_t n = ReadAt(stream, end, head, 4);
    if (n == 4 && AbLoadLE32(head) == Ab_ZipLocalFileHeaderSignature)
      findings.Add({}, "trailing data", count, {}, "concatenated-archive",
                   "another ZIP archive follows the end record (" + count + " bytes): this reading passes it over");
    else
      findings.Add({}, "trailing data", count, {}, "trailing-data", count + " bytes follow the end record");
  }
}

// End record, ZIP64 records and the directory as read.
void CheckDirectory(TAbZipArchive& archive, TFindings& findings) {
  const TAbZipArchive::TDirectoryFacts& d = archive.Directory();
  const TAbZipDirectoryFileFooter& end = archive.EndRecord();
  // All disagreements found here share one problem kind and differ by their field. The value a
  // record states goes into Local, the value it is held against into Central.
  auto mismatch = [&](const std::string& field, const std::string& stated, const std::string& found,
                      const std::string& words) { findings.Add({}, field, stated, found, "directory-mismatch", words); };
  // Entries is the stated count and RecordsRead the number of records met while reading, so a
  // directory with more or fewer records than announced shows up here.
  if (d.RecordsRead != d.Entries)
    mismatch("entries", Decimal(d.Entries), Decimal(d.RecordsRead),
             "the end record counts " + Decimal(d.Entries) + " entries, the central directory holds " +
                 Decimal(d.RecordsRead));
  // In a spanned set the last disk may well hold fewer entries than the whole, so the two counts
  // need to agree in a single-disk archive only.
  if (end.DiskEntries != end.TotalEntries && !archive.IsSpanned())
    mismatch("disk entries", Decimal(end.DiskEntries), Decimal(end.TotalEntries),
             "the end record counts " + Decimal(end.DiskEntries) + " entries on this disk and " +
                 Decimal(end.TotalEntries) + " in all, in an archive of one disk");
  if (!archive.IsSpanned()) {
    // Both offsets are positions in the file, so their difference is the space the records really
    // take: records from 1200 to 1500 take 300 bytes, whatever size is stated.
    const uint64_t read = static_cast<uint64_t>(d.RecordsEnd) - d.Offset;
    if (read != d.Size)
      mismatch("directory size", Decimal(d.Size), Decimal(read),
               "the end record gives the central directory " + Decimal(d.Size) + " bytes, its records take " +
                   Decimal(read));
    if (d.RecordsEnd != d.End)
      mismatch("directory end", Decimal(static_cast<uint64_t>(d.End)), Decimal(static_cast<uint64_t>(d.RecordsEnd)),
               "the central directory's records end at offset " + Decimal(static_cast<uint64_t>(d.RecordsEnd)) +
                   ", the end records start at " + Decimal(static_cast<uint64_t>(d.End)));
  }
  // Offset is where the directory was found, and Prepended how far that lies behind the stated
  // place. Found at 1200 with 200 prepended, the end record had said 1000.
  if (d.Prepended != 0)
    mismatch("directory offset", Decimal(d.Offset - d.Prepended), Decimal(d.Offset),
             "the end record places the central directory at offset " + Decimal(d.Offset - d.Prepended) +
                 ", it lies at " + Decimal(d.Offset) + " (offsets not adjusted to the bytes in front)");
  if (d.Zip64) {
    // A field of the ordinary end record that holds its all-ones marker refers the reader to the
    // ZIP64 record and states nothing itself, so it is left out. A field holding a real number has
    // to equal the ZIP64 value, as readers may use either.
    auto compare = [&](const char* field, bool marked, uint64_t stated, uint64_t zip64) {
      if (!marked && stated != zip64)
        mismatch(std::string(field) + " (ZIP64)", Decimal(stated), Decimal(zip64),
                 std::string("the end record's ") + field + " is " + Decimal(stated) + ", the ZIP64 end record's " +
                     Decimal(zip64));
    };
    compare("entries", end.TotalEntries == Ab_Zip64Marker16, end.TotalEntries, d.Entries);
    compare("directory size", end.DirectorySize == Ab_Zip64Marker32, end.DirectorySize, d.Size);
    // The prepended bytes are taken off again so that two stated offsets are compared; the shift
    // itself already has its own finding above.
    compare("directory offset", end.DirectoryOffset == Ab_Zip64Marker32, end.DirectoryOffset, d.Offset - d.Prepended);
    // Bytes in front put the locator's offset out as well, and that is already reported as a
    // directory offset mismatch. The locator is therefore reported by itself only when nothing is
    // prepended.
    if (!d.Zip64RecordWhereLocated && d.Prepended == 0)
      mismatch("ZIP64 locator", {}, Decimal(static_cast<uint64_t>(d.Zip64Record)),
               "the ZIP64 locator does not point at the ZIP64 end record (found at offset " +
                   Decimal(static_cast<uint64_t>(d.Zip64Record)) + ")");
  }
  if (d.LastEndSignature != d.EndRecord)
    findings.Add({}, "archive comment", Decimal(static_cast<uint64_t>(d.LastEndSignature)),
                 Decimal(static_cast<uint64_t>(d.EndRecord)), "comment-length",
                 "an end record signature at offset " + Decimal(static_cast<uint64_t>(d.LastEndSignature)) +
                     " lies behind the end record read at " + Decimal(static_cast<uint64_t>(d.EndRecord)) +
                     ": a reader searching from the end may take it");
  const std::string& comment = end.CommentField().Bytes();
  // Positions count from the start of the comment. Searching on from at + 1 finds each further
  // signature and ends with npos.
  for (size_t at = comment.find("PK\x05\x06"); at != std::string::npos; at = comment.find("PK\x05\x06", at + 1)) {
    // Turns the comment position into a file offset: byte 5 of the comment behind an end record at
    // 1000 is 1000 + 22 + 5 = 1027. The last signature in the file was reported just above and is
    // not named twice.
    if (static_cast<int64_t>(at) + d.EndRecord + Ab_ZipEndRecordFixedSize == d.LastEndSignature) continue;
    findings.Add({}, "archive comment", Decimal(at), {}, "comment-length",
                 "the archive comment holds an end record signature at its byte " + Decimal(at));
  }
}

// Lower case for ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals, as Windows folds
// them when it compares names.
uint32_t FoldCase(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  // In these ranges the small letter lies 32 code points higher. U+00D7 is the multiplication sign
  // and U+03A2 is unassigned, so neither has a small form.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 32;
  // This Cyrillic block lies 80 below its small letters: U+0401 becomes U+0451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  // Capitals and small letters alternate here. The excluded code points do not pair with a
  // neighbour, so adding one would turn them into an unrelated letter.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // True in the two stretches where the capitals have the odd code points instead of the even
    // ones.
    const bool oddLowers = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Steps to the next code point when c is the capital of its pair. U+0100 is even in an
    // ordinary stretch and becomes U+0101; U+0139 is odd in a swapped one and becomes U+013A,
    // which then stays as it is.
    return (c % 2 == 0) != oddLowers ? c + 1 : c;
  }
  return c;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte carries the upper bits and each following byte six more: U+00E9 gives 0xC0 | 3
    // and 0x80 | 0x29, that is C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The file a Windows extraction makes of a (UTF-8) name: `\` and `/` alike, letters of either case
// alike, trailing dots and spaces of each component dropped, a folder's trailing separator too.
std::string WindowsFileOf(const std::string& name) {
  // Works in two passes: the first folds letters and separators over the whole name, the second
  // splits it at `/` and trims each component. "Docs\Read.TXT. " ends as "docs/read.txt". The
  // result serves as a key for comparing, not as a path to open.
  std::string folded;
  for (size_t i = 0; i < name.size();) {
    const auto lead = static_cast<uint8_t>(name[i]);
    // Sequence length by lead byte. A stray continuation byte (0x80 to 0xBF) counts as length 1
    // and is handled as a single byte.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the name also goes byte by byte, which keeps the loop below
    // from reading past the string. Folding a value below 0x100 here stays below 0x100, so it
    // still fits one char.
    if (length == 1 || i + length > name.size()) {
      const char c = name[i] == '\\' ? '/' : name[i];
      folded += static_cast<char>(FoldCase(static_cast<uint8_t>(c)) & 0xFF);
      ++i;
      continue;
    }
    // The mask drops the length bits of the lead byte. For C3 89 it is 0x1F: 0xC3 gives 3, and 3
    // << 6 | 9 is U+00C9, which folds to U+00E9.
    uint32_t c = lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<uint8_t>(name[i + k]) & 0x3F);
    AppendUtf8(folded, FoldCase(c));
    i += length;
  }
  std::string result;
  size_t start = 0;
  // The test is <= so that the piece behind the last separator is taken too; stop + 1 then passes
  // the size and ends the loop.
  while (start <= folded.size()) {
    size_t stop = folded.find('/', start);
    if (stop == std::string::npos) stop = folded.size();
    std::string component = folded.substr(start, stop - start);
    // "." and ".." consist of dots but have a meaning of their own, so trimming stops at them.
    while (!component.empty() && (component.back() == '.' || component.back() == ' ') && component != "." &&
           component != "..")
      component.pop_back();
    // Empty components vanish, so "a//b", "/a/b" and "a/b/" all give "a/b".
    if (!component.empty()) result += (result.empty() ? "" : "/") + component;
    start = stop + 1;
  }
  return result;
}

// Why the stored name could lead out of the destination, or empty.
std::string UnsafeName(std::string_view bytes) {
  // The first reason that applies is returned, so a name yields at most one unsafe-name finding
  // even when several hold.
  if (bytes.find('\0') != std::string_view::npos) return "holds a NUL byte";
  if (!bytes.empty() && (bytes.front() == '/' || bytes.front() == '\\')) return "is an absolute path";
  // The cast is needed because isalpha is undefined for negative values, which a char above 0x7F
  // may be.
  if (bytes.size() >= 2 && bytes[1] == ':' && std::isalpha(static_cast<unsigned char>(bytes[0])))
    return "starts with a drive";
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t stop = bytes.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = bytes.size();
    // Compares whole components, split at either separator: "a/../b" and "a\..\b" are caught,
    // while "a..b" is an ordinary name.
    if (bytes.substr(start, stop - start) == "..") return "has a \"..\" component";
    start = stop + 1;
  }
  return {};
}

void CheckNames(TAbZipArchive& archive, TFindings& findings) {
  // Two maps from a name to the index of the first item that has it: one keyed by the exact stored
  // bytes, the other by the file Windows would make of it.
  std::unordered_map<std::string, int32_t> byRaw;
  std::unordered_map<std::string, int32_t> byFile;
  for (const std::string& name : archive.DuplicateEntries())
    findings.Add(name, "name", {}, name, "duplicate-name", "listed twice in the central directory for the same data");
  for (int32_t i = 0; i < archive.ItemCount(); ++i) {
    TAbZipItem& item = archive.ZipItem(i);
    const std::string name = item.StoredName();
    const std::string why = UnsafeName(item.NameBytes());
    if (!why.empty()) findings.Add(name, "name", {}, name, "unsafe-name", "the name " + why);
    // emplace leaves an existing entry alone, so a third copy is reported against the first, not
    // the second. Entry numbers in the text count from 1: indexes 0 and 2 read "entries 1 and 3".
    const auto [raw, newRaw] = byRaw.emplace(std::string(item.NameBytes()), i);
    if (!newRaw) {
      findings.Add(name, "name", {}, name, "duplicate-name",
                   "listed twice in the central directory (entries " + Decimal(static_cast<uint64_t>(raw->second) + 1) +
                       " and " + Decimal(static_cast<uint64_t>(i) + 1) + ")");
      // Equal bytes would also fold to the same file; skipping the second map keeps one duplicate
      // from yielding two findings.
      continue;
    }
    const auto [file, newFile] = byFile.emplace(WindowsFileOf(name), i);
    if (!newFile) {
      const std::string other = archive.ZipItem(file->second).StoredName();
      findings.Add(name, "name", other, name, "folded-duplicate",
                   "the same file as " + other + " where letter case, \\ and / or trailing dots do not count (Windows)");
    }
  }
}

// Where a member's bytes lie in the file: its local header, data and data descriptor.
struct TExtent {
  // The range is half open: End is the first byte behind the member, so a neighbour that follows
  // directly starts at exactly that value.
  uint64_t Start = 0;
  uint64_t End = 0;
  // The item's place in the archive, which finds its name again after the extents are sorted by
  // position.
  int32_t Index = 0;
};

// The local header, data and descriptor of one member against its central record; the extent the
// member takes when its local header is there.
bool CheckMember(TAbZipArchive& archive, TAbZipItem& item, TFindings& findings, TExtent& extent) {
  TStream& stream = *archive.ArchiveStream();
  const uint64_t size = static_cast<uint64_t>(stream.Size());
  const std::string name = item.StoredName();
  const uint64_t offset = item.RelativeOffset();
  // Testing offset > size first keeps the unsigned subtraction from wrapping. A return of false
  // here and below means the member has no extent, so CheckLayout does not count its bytes as
  // accounted for.
  if (offset > size || size - offset < Ab_ZipLocalHeaderFixedSize) {
    findings.Add(name, "offset", {}, Decimal(offset), "outside-archive",
                 "its local header offset " + Decimal(offset) + " lies beyond the end of the file (" + Decimal(size) +
                     " bytes)");
    return false;
  }
  TAbZipLocalFileHeader local;
  stream.SetPosition(static_cast<int64_t>(offset));
  // A header that cannot be read becomes a finding, not an error, so the audit goes on with the
  // next member.
  try {
    local.ReadFrom(stream);
  } catch (const std::exception&) {
    findings.Add(name, "offset", {}, Decimal(offset), "no-local-header",
                 "no local header at offset " + Decimal(offset) + ", where the central directory places it");
    return false;
  }
  // Uses the local header's own name and extra lengths, since these may differ from the central
  // record's. An offset of 100, a name of 5 and an extra field of 4 put the data at 100 + 30 + 5 +
  // 4 = 139.
  const uint64_t dataStart = offset + Ab_ZipLocalHeaderFixedSize + local.NameLength + local.ExtraLength;
  const uint64_t packed = item.PackedSize64();
  const TAbZipDirectoryFileHeader central = item.CentralHeader();
  auto differ = [&](const char* field, const std::string& there, const std::string& listed) {
    findings.Add(name, field, there, listed, "local-mismatch",
                 std::string("the local header's ") + field + " is " + there + ", the central directory's " + listed);
  };
  // The raw bytes are compared, so a difference that decoding would hide still counts. The
  // temporary item serves to decode the local name for the message, under the archive's own name
  // options.
  if (local.NameField().Bytes() != item.NameBytes()) {
    TAbZipItem shown;
    shown.ReadFromLocalHeader(local, archive.NameOptions());
    differ("name", shown.StoredName(), name);
  }
  // Versions up to 4.5 (ZIP64) every reader of today takes, and writers differ in them between the
  // records (Info-ZIP's -fz: 4.5 in the local header of a folder, 1.0 in its central record); a
  // difference beyond them is one that some reader refuses on one side only.
  const int higherVersion = std::max(local.NeededVersion & 0xFF, central.NeededVersion & 0xFF);
  // The low byte holds the version times ten. 45 against 10 passes; 51 against 20 is reported,
  // because the higher of the two exceeds 45.
  if (local.NeededVersion != central.NeededVersion && higherVersion > 45)
    differ("version needed", Decimal(local.NeededVersion), Decimal(central.NeededVersion));
  if (local.Flags != central.Flags) differ("flags", Hex(local.Flags, 4), Hex(central.Flags, 4));
  if (local.Method != central.Method) differ("method", Decimal(local.Method), Decimal(central.Method));
  if (local.ModTime != central.ModTime) differ("time", Hex(local.ModTime, 4), Hex(central.ModTime, 4));
  if (local.ModDate != central.ModDate) differ("date", Hex(local.ModDate, 4), Hex(central.ModDate, 4));
  const bool follows = (local.Flags & Ab_ZipFlagDataDescriptor) != 0;
  const TAbZip64Sizes sizes = AbResolveZip64(local, 0, 0, false);
  // With a data descriptor the local header may hold zeros where the values follow the data.
  if (local.Crc32 != item.CentralCrc32() && !(follows && local.Crc32 == 0))
    differ("CRC-32", Hex(local.Crc32, 8), Hex(item.CentralCrc32(), 8));
  // Zero is the one value the descriptor flag excuses: any other size has to match the central
  // record even when a descriptor follows, and without the flag zero has to match as well.
  if (sizes.PackedSize != packed && !(follows && sizes.PackedSize == 0))
    differ("compressed size", Decimal(sizes.PackedSize), Decimal(packed));
  if (sizes.UnpackedSize != item.UnpackedSize64() && !(follows && sizes.UnpackedSize == 0))
    differ("uncompressed size", Decimal(sizes.UnpackedSize), Decimal(item.UnpackedSize64()));
  // The central record's packed size is taken as the length of the data. With a file of 1000 bytes
  // and data from 900, 150 packed bytes exceed the 100 left. The first test again guards the
  // subtraction.
  if (dataStart > size || packed > size - dataStart) {
    findings.Add(name, "compressed size", {}, Decimal(packed), "outside-archive",
                 "its " + Decimal(packed) + " bytes of data at offset " + Decimal(dataStart) +
                     " run past the end of the file (" + Decimal(size) + " bytes)");
    return false;
  }
  uint64_t end = dataStart + packed;
  if (follows) {
    // Descriptor sizes take 8 bytes each in ZIP64 form and 4 otherwise; the ZIP64 block in the
    // local header tells the reader which form to expect.
    const bool localZip64 = AbFindExtraBlock(local.ExtraField().Bytes(), Ab_ExtraZip64).has_value();
    const TAbDataDescriptorReading d =
        AbReadDataDescriptor(stream, static_cast<int64_t>(end), item, localZip64);
    auto descriptor = [&](const char* field, const std::string& there, const std::string& listed) {
      findings.Add(name, field, there, listed, "descriptor-mismatch",
                   std::string("the data descriptor's ") + field + " is " + there + ", the central directory's " +
                       listed);
    };
    if (!d.Found) {
      findings.Add(name, "data descriptor", {}, {}, "descriptor-mismatch",
                   "flag bit 3 announces a data descriptor, but none follows the data");
    } else {
      if (d.Crc32 != item.CentralCrc32()) descriptor("CRC-32", Hex(d.Crc32, 8), Hex(item.CentralCrc32(), 8));
      if (d.PackedSize != packed) descriptor("compressed size", Decimal(d.PackedSize), Decimal(packed));
      if (d.UnpackedSize != item.UnpackedSize64())
        descriptor("uncompressed size", Decimal(d.UnpackedSize), Decimal(item.UnpackedSize64()));
      // The descriptor belongs to the member; left out, its bytes would be reported as a gap. When
      // none is found, the member ends with its data.
      end += static_cast<uint64_t>(d.Length);
    }
  }
  extent.Start = offset;
  extent.End = end;
  return true;
}

// Bytes no member accounts for: a local header there is a member the directory hides.
void CheckGap(TAbZipArchive& archive, uint64_t from, uint64_t to, const std::string& after, TFindings& findings) {
  TStream& stream = *archive.ArchiveStream();
  std::vector<uint8_t> block(kScanBlock + 3);
  int found = 0;
  // A scan that meets no failed read and no limit ends through n < 4: each step leaves three bytes
  // to read again. A gap of 100000 bytes from offset 0 is read at 0, at 65536 and at 99997, where
  // 3 bytes remain, too few for a signature.
  for (uint64_t at = from; at < to && found < kMostUnlistedPerGap;) {
    const auto want = static_cast<int32_t>(std::min<uint64_t>(block.size(), to - at));
    const int32_t n = ReadAt(stream, static_cast<int64_t>(at), block.data(), want);
    if (n < 4) break;
    for (int32_t i = 0; i + 4 <= n && found < kMostUnlistedPerGap; ++i) {
      // The test of one byte spares the four-byte load at most positions.
      if (block[static_cast<size_t>(i)] != 'P' || AbLoadLE32(&block[static_cast<size_t>(i)]) != Ab_ZipLocalFileHeaderSignature)
        continue;
      TAbZipLocalFileHeader local;
      // Reading the header moves the stream, which does no harm to the scan: the block is already
      // in memory and ReadAt seeks to an absolute position for the next one.
      stream.SetPosition(static_cast<int64_t>(at) + i);
      try {
        local.ReadFrom(stream);
      } catch (const std::exception&) {
        // The four signature bytes can occur by chance in other data, so a place where no header
        // can be read is not reported as a member.
        continue;
      }
      TAbZipItem shown;
      shown.ReadFromLocalHeader(local, archive.NameOptions());
      const std::string position = Decimal(at + static_cast<uint64_t>(i));
      findings.Add(shown.StoredName(), "listing", position, {}, "unlisted-member",
                   "a local header at offset " + position + " that the central directory does not list");
      // The scan goes on at the next byte, not behind this member's data, so a further header
      // inside that data is named too.
      ++found;
    }
    if (n < want) break;
    // Goes back three bytes so that each start position is tested exactly once: the last one
    // tested in this block was n - 4.
    at += static_cast<uint64_t>(n - 3);
  }
  // The gap itself is reported whether or not headers were found in it. Callers pass from < to, so
  // the count is above zero.
  const std::string count = Decimal(to - from);
  findings.Add({}, "layout", Decimal(from), {}, "gap",
               count + " bytes at offset " + Decimal(from) + " (" + after + ") belong to no listed member");
}

void CheckLayout(TAbZipArchive& archive, std::vector<TExtent> extents, TFindings& findings) {
  const TAbZipArchive::TDirectoryFacts& d = archive.Directory();
  // The index breaks ties because std::sort does not keep the order of equal elements; members
  // sharing one offset are thus reported in the same order each time.
  std::sort(extents.begin(), extents.end(),
            [](const TExtent& a, const TExtent& b) { return a.Start != b.Start ? a.Start < b.Start : a.Index < b.Index; });
  const uint64_t directory = d.Offset;
  const uint64_t directoryEnd = static_cast<uint64_t>(d.RecordsEnd);
  // End of the bytes accounted for so far. Starting at the first record keeps the bytes in front
  // of it, which CheckEnds handles, from being reported again as a gap.
  uint64_t reached = FirstRecord(archive);
  std::string previous = "in front of the first member";
  for (size_t k = 0; k < extents.size(); ++k) {
    const TExtent& e = extents[k];
    const std::string name = archive.ZipItem(e.Index).StoredName();
    if (e.Start >= directory) {
      if (e.Start < directoryEnd)
        findings.Add(name, "offset", {}, Decimal(e.Start), "overlap",
                     "its local header lies inside the central directory");
      else
        findings.Add(name, "offset", {}, Decimal(e.Start), "misplaced-member",
                     "it lies after the central directory, where a reader from the front never looks");
      // A member at or behind the directory's start leaves reached alone; otherwise it would hide
      // a gap in front of the directory.
      continue;
    }
    // With reached at 500, a start at 450 is an overlap, a start at 520 leaves a gap of 20 bytes
    // to scan, and a start at 500 is in order.
    if (e.Start < reached) {
      findings.Add(name, "offset", {}, Decimal(e.Start), "overlap",
                   "its local header at offset " + Decimal(e.Start) + " lies inside the bytes of " + previous);
    } else if (e.Start > reached) {
      CheckGap(archive, reached, e.Start, "before " + name, findings);
    }
    if (e.End > directory)
      findings.Add(name, "compressed size", {}, Decimal(archive.ZipItem(e.Index).PackedSize64()), "overlap",
                   "its data runs into the central directory");
    // A member lying inside a larger one may end earlier, so the maximum is kept: with 900
    // reached, an end at 600 must not bring back bytes already accounted for.
    reached = std::max(reached, e.End);
    previous = name;
  }
  // The stretch between the last member and the directory has no following member to trigger its
  // check in the loop.
  if (reached < directory) CheckGap(archive, reached, directory, "before the central directory", findings);
}

}  // namespace

std::vector<TAbZipFinding> AbArchiveWarnings(TAbZipArchive& archive) {
  TFindings findings;
  // Passing false leaves out the finding for a self-extracting stub, which is a usual thing to
  // have in front of an archive.
  if (!archive.IsSpanned()) CheckEnds(archive, findings, false);
  return findings.Take();
}

std::vector<TAbZipFinding> AbAuditArchive(TAbZipArchive& archive) {
  TFindings findings;
  const bool spanned = archive.IsSpanned();
  if (!spanned) CheckEnds(archive, findings, true);
  CheckDirectory(archive, findings);
  CheckNames(archive, findings);
  // The checks below treat offsets as positions in one file, which they are not in a spanned set.
  if (spanned) return findings.Take();
  std::vector<TExtent> extents;
  for (int32_t i = 0; i < archive.ItemCount(); ++i) {
    TExtent extent;
    // Set here because CheckMember fills in Start and End only.
    extent.Index = i;
    if (CheckMember(archive, archive.ZipItem(i), findings, extent)) extents.push_back(extent);
  }
  CheckLayout(archive, std::move(extents), findings);
  return findings.Take();
}
