// AbZipAudit.cpp - the bytes around an archive: in front of its first member, behind its end record.
#include "zip/AbZipAudit.h"

#include <algorithm>
#include <string>

#include "zip/AbZipArchive.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipItem.h"
#include "zip/AbZipRecords.h"

namespace {

std::string Decimal(uint64_t value) { return std::to_string(value); }

bool IsStub(const uint8_t* bytes, int32_t n) {
  return (n >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') ||
         (n >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F');
}

int32_t ReadAt(TStream& stream, int64_t position, uint8_t* bytes, int32_t count) {
  if (stream.Seek(position, soBeginning) != position) return 0;
  return AbReadFully(stream, bytes, count);
}

// Collects findings; the text starts with the member's name where there is one.
class TFindings {
public:
  void Add(std::string member, std::string field, std::string local, std::string central, std::string problem,
           const std::string& words) {
    std::string text = member.empty() ? words : member + ": " + words;
    list_.push_back({std::move(member), std::move(field), std::move(local), std::move(central), std::move(problem),
                     std::move(text)});
  }
  std::vector<TAbZipFinding> Take() { return std::move(list_); }

private:
  std::vector<TAbZipFinding> list_;
};

// The first member's local header, or the directory when there is no member: where the archive's
// own bytes begin.
uint64_t FirstRecord(TAbZipArchive& archive) {
  uint64_t first = archive.Directory().Offset;
  for (int32_t i = 0; i < archive.ItemCount(); ++i) first = std::min(first, archive.ZipItem(i).RelativeOffset());
  return first;
}

// Bytes in front of the first record and behind the end record: a stub, another archive, or
// anything else; a self-extracting stub (MZ, ELF) is no warning.
void CheckEnds(TAbZipArchive& archive, TFindings& findings) {
  TStream& stream = *archive.ArchiveStream();
  const int64_t size = stream.Size();
  const uint64_t first = FirstRecord(archive);
  uint8_t head[4] = {};
  if (first > 0) {
    const int32_t n = ReadAt(stream, 0, head, 4);
    const std::string count = Decimal(first);
    if (n == 4 && AbLoadLE32(head) == Ab_ZipLocalFileHeaderSignature)
      findings.Add({}, "leading data", count, {}, "concatenated-archive",
                   "the " + count + " bytes in front of the first member hold another ZIP archive: reading from the "
                   "front (a pipe) finds its members, reading from the end this archive's");
    else if (!IsStub(head, n))
      findings.Add({}, "leading data", count, {}, "leading-data", count + " bytes in front of the first member");
  }
  const TAbZipArchive::TDirectoryFacts& d = archive.Directory();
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

}  // namespace

std::vector<TAbZipFinding> AbArchiveWarnings(TAbZipArchive& archive) {
  TFindings findings;
  if (!archive.IsSpanned()) CheckEnds(archive, findings);
  return findings.Take();
}
