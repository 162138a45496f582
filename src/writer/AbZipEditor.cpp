// AbZipEditor.cpp - opening an archive for a change: its catalogue read by the ZIP engine, every
// member's local header, data and descriptor located and checked before anything is copied.
#include "writer/AbZipEditor.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipItem.h"
#include "zip/AbZipRecords.h"
#include "zip/AbZipTimes.h"

namespace {

// The part of a local header that precedes the member's name and extra field.
constexpr uint64_t kLocalFixedSize = 30;
constexpr uint32_t kDescriptorSignature = 0x08074B50u;

// The extra field without its ZIP64 block (the copy gets one of its own where it needs it).
std::string WithoutZip64(std::string_view extra) {
  std::string kept;
  for (const TAbExtraBlock& block : AbExtraBlocks(extra)) {
    if (block.Id == Ab_ExtraZip64) continue;
    // Id and size go back as two bytes each, low byte first: a block 0x5455 of 5 bytes begins 55
    // 54 05 00.
    kept += static_cast<char>(block.Id & 0xFF);
    kept += static_cast<char>(block.Id >> 8);
    kept += static_cast<char>(block.Data.size() & 0xFF);
    kept += static_cast<char>(block.Data.size() >> 8);
    kept.append(block.Data);
  }
  return kept;
}

// Moves the stream. When fewer than four bytes are left, present is false and the result 0, so a
// true zero can be told from a missing value.
uint32_t ReadLE32At(TStream& stream, uint64_t position, bool& present) {
  uint8_t bytes[4];
  stream.SetPosition(static_cast<int64_t>(position));
  present = AbReadFully(stream, bytes, 4) == 4;
  return present ? AbLoadLE32(bytes) : 0;
}

// Where the member's copy ends: after its data, and after its data descriptor when the local
// header's flag announces one (with or without its signature; 8-byte sizes with ZIP64).
uint64_t MemberEnd(TStream& stream, const TAbZipItem& item, const TAbZipLocalFileHeader& local, uint64_t dataEnd) {
  if ((local.Flags & Ab_ZipFlagDataDescriptor) == 0) return dataEnd;
  bool present = false;
  const uint32_t first = ReadLE32At(stream, dataEnd, present);
  const bool zip64 = AbFindExtraBlock(local.ExtraField().Bytes(), Ab_ExtraZip64).has_value();
  // CRC and two sizes, with or without the signature: 12 or 16 bytes, or 20 or 24 with ZIP64. Only
  // the first four bytes have been read here; a descriptor that runs into what follows is refused
  // later by CheckLayout.
  const uint64_t length = (first == kDescriptorSignature && present ? 4 : 0) + 4 + (zip64 ? 16 : 8);
  if (!present) throw EAbEditRefused("\"" + std::string(item.NameBytes()) + "\": its data descriptor lies beyond the end of the file");
  return dataEnd + length;
}

// Checks one member's catalogue entry against its local header and returns its extent in the file.
// Only copied leaves the function; c holds the values while they are checked. The stream's
// position is changed.
TAbCopiedMember Describe(TStream& stream, TAbZipItem& item, uint64_t fileSize) {
  TAbCopiedMember c;
  c.Name = item.GetStoredName();
  const std::string quoted = "\"" + c.Name + "\"";
  if (item.CentralEncrypted()) throw EAbEditRefused(quoted + " is encrypted: archives with encrypted members are not changed");
  if (item.StartDisk() != 0) throw EAbEditRefused("a spanned or split archive is not changed");
  c.Offset = item.RelativeOffset();
  c.PackedSize = item.PackedSize64();
  c.UnpackedSize = item.UnpackedSize64();
  if (c.Offset + kLocalFixedSize > fileSize) throw EAbEditRefused(quoted + ": its local header lies beyond the end of the file");
  TAbZipLocalFileHeader local;
  stream.SetPosition(static_cast<int64_t>(c.Offset));
  try {
    // Whatever this raises is told as a refusal that names the member.
    local.ReadFrom(stream);
  } catch (const std::exception&) {
    throw EAbEditRefused(quoted + ": no local header where the central directory places it");
  }
  if (local.NameField().Bytes() != item.NameBytes())
    throw EAbEditRefused(quoted + ": its local header names another member");
  // The local header's own lengths count, as its extra field may differ from the catalogue's. With
  // offset 100, a name of 8 and an extra field of 20 bytes, the data starts at 158.
  const uint64_t dataStart = c.Offset + kLocalFixedSize + local.NameLength + local.ExtraLength;
  // The first test keeps a huge packed size from wrapping the sum of the second round to a small
  // number.
  if (c.PackedSize > fileSize || dataStart + c.PackedSize > fileSize)
    throw EAbEditRefused(quoted + ": its data runs beyond the end of the file");
  TAbCopiedMember copied = AbCopiedMemberOf(item, c.Offset, MemberEnd(stream, item, local, dataStart + c.PackedSize) - c.Offset);
  copied.HeaderLength = static_cast<uint32_t>(dataStart - c.Offset);
  return copied;
}

// Members in file order must start at the file's start, follow one another without overlapping
// and end before the end records.
void CheckLayout(const std::vector<TAbCopiedMember>& members, uint64_t endRecord) {
  // Pointers are sorted instead of the members, which stay in catalogue order.
  std::vector<const TAbCopiedMember*> byOffset;
  for (const TAbCopiedMember& m : members) byOffset.push_back(&m);
  std::sort(byOffset.begin(), byOffset.end(), [](const auto* a, const auto* b) { return a->Offset < b->Offset; });
  if (!byOffset.empty() && byOffset.front()->Offset != 0)
    throw EAbEditRefused("bytes lie in front of the first member (a self-extracting archive?): not changed");
  for (size_t i = 0; i < byOffset.size(); ++i) {
    const uint64_t end = byOffset[i]->Offset + byOffset[i]->Length;
    const uint64_t limit = i + 1 < byOffset.size() ? byOffset[i + 1]->Offset : endRecord;
    // Gaps are accepted, overlaps are not: a member of 150 bytes at 0 may be followed by one at
    // 200 but not at 140. Two entries that share one local header are refused here too.
    if (end > limit)
      throw EAbEditRefused("\"" + byOffset[i]->Name + "\" overlaps " +
                           (i + 1 < byOffset.size() ? "\"" + byOffset[i + 1]->Name + "\"" : std::string("the central directory")));
  }
}

}  // namespace

// Takes the values from the central directory, since a local header may leave sizes and CRC to the
// descriptor. HeaderLength is not filled here; Describe sets it from the local header.
TAbCopiedMember AbCopiedMemberOf(TAbZipItem& item, uint64_t offset, uint64_t length) {
  TAbCopiedMember c;
  c.Name = item.GetStoredName();
  c.Offset = offset;
  c.Length = length;
  c.PackedSize = item.PackedSize64();
  c.UnpackedSize = item.UnpackedSize64();
  const TAbZipDirectoryFileHeader central = item.CentralHeader();
  c.MadeBy = central.MadeByVersion;
  c.Needed = central.NeededVersion;
  c.Flags = central.Flags;
  c.Method = central.Method;
  c.ModTime = central.ModTime;
  c.ModDate = central.ModDate;
  c.Crc = central.Crc32;
  c.Internal = central.InternalAttributes;
  c.External = central.ExternalAttributes;
  c.NameBytes = std::string(item.NameBytes());
  c.Extra = WithoutZip64(item.ExtraBytes());
  c.Comment = std::string(item.CommentBytes());
  // Read from the original extra field; without a time in it ExactTime keeps its default.
  if (const std::optional<TAbZipTime> exact = AbExtraModificationTime(item.ExtraBytes())) c.ExactTime = exact->Seconds;
  return c;
}

// Refuses by raising before anything is written. The stream stays open in the result, and the
// members' offsets refer to it.
TAbEditSource AbOpenForEdit(const std::string& archivePath) {
  TAbEditSource source;
  source.Stream = std::make_unique<TFileStream>(archivePath, fmOpenRead | fmShareDenyNone);
  TStream& stream = *source.Stream;
  // The engine takes a file without an end record for an empty archive; here it must be one.
  if (LocateEndRecord(stream) < 0) throw EAbEditRefused("no ZIP archive: its end record is missing");
  stream.SetPosition(0);
  if (CheckZipContent(stream) == akSpannedZip) throw EAbEditRefused("a spanned or split archive is not changed");
  TAbZipArchive zip(&stream, archivePath);
  zip.Load();
  if (zip.IsSpanned()) throw EAbEditRefused("a spanned or split archive is not changed");
  const uint64_t fileSize = static_cast<uint64_t>(stream.Size());
  for (int32_t i = 0; i < zip.ItemCount(); ++i) source.Members.push_back(Describe(stream, zip.ZipItem(i), fileSize));
  const int64_t endRecord = LocateEndRecord(stream);
  // Runs once all members are described, because an overlap shows only between neighbours in the
  // file.
  CheckLayout(source.Members, endRecord < 0 ? fileSize : static_cast<uint64_t>(endRecord));
  source.Comment = zip.ZipfileComment();
  return source;
}
