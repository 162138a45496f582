// AbZipItem.cpp - reading a ZIP item from its central record into its packed form, converting
// its stored name and writing it back out as records.
#include "zip/AbZipItem.h"

#include <algorithm>
#include <cstring>

#include "archive/AbExcept.h"
#include "platform/CodePages.h"

namespace {

// Without a zero byte, find gives npos and min turns that into the full length, so the whole field
// is kept. The bytes "a.txt", zero, "junk" give "a.txt".
std::string UpToZero(std::string_view bytes) { return std::string(bytes.substr(0, std::min(bytes.find('\0'), bytes.size()))); }

// A value equal to the marker counts as too wide as well, since a 32-bit field holding it reads as
// "see the ZIP64 extra". 5,000,000,000 gives the marker; 70,000 stays 70,000.
uint32_t Field32(uint64_t value) { return value >= Ab_Zip64Marker32 ? Ab_Zip64Marker32 : static_cast<uint32_t>(value); }

}  // namespace

TAbZipItem::~TAbZipItem() { ReleaseBytes(); }

void TAbZipItem::ReleaseBytes() {
  // Bytes placed in a TAbArena belong to the arena and did not come from new[], so only a block of
  // the item's own is deleted here.
  if (ownsBytes_) delete[] bytes_;
  bytes_ = nullptr;
  ownsBytes_ = false;
}

// Builds one new block and makes the item its owner, even when the old bytes lay in the
// catalogue's storage. With a 5-byte name, a 4-byte extra field and a 2-byte comment, the block
// has 11 bytes, the extra field starting at 5 and the comment at 9.
void TAbZipItem::ReplaceBytes(std::string_view name, std::string_view extra, std::string_view comment) {
  const size_t total = name.size() + extra.size() + comment.size();
  char* bytes = total == 0 ? nullptr : new char[total];
  if (total != 0) {
    std::copy(name.begin(), name.end(), bytes);
    std::copy(extra.begin(), extra.end(), bytes + name.size());
    std::copy(comment.begin(), comment.end(), bytes + name.size() + extra.size());
  }
  // The old block goes only after the copying: SetStoredName and SetExtraField pass views into
  // that very block, which would dangle if it were freed earlier.
  ReleaseBytes();
  bytes_ = bytes;
  ownsBytes_ = bytes != nullptr;
  nameLength_ = static_cast<uint16_t>(name.size());
  extraLength_ = static_cast<uint16_t>(extra.size());
  commentLength_ = static_cast<uint16_t>(comment.size());
}

void TAbZipItem::ReadFrom(TStream& stream, const TAbZipNameOptions* nameOptions, TAbArena* byteStorage) {
  TAbZipDirectoryFileHeader header;
  header.ReadFixedPart(stream);
  // The name, extra field and comment in one read; what the stream does not deliver stays zero.
  const size_t total = size_t{header.NameLength} + header.ExtraLength + header.CommentLength;
  char* bytes = nullptr;
  if (total != 0) {
    // Alignment 1 will do, as these are plain bytes read through string views.
    bytes = byteStorage ? static_cast<char*>(byteStorage->Allocate(total, 1)) : new char[total];
    std::memset(bytes, 0, total);
    AbReadFully(stream, bytes, static_cast<int32_t>(total));
  }
  if (!header.SignatureMatches()) {
    if (!byteStorage) delete[] bytes;
    throw EAbZipInvalid();
  }
  // The item's former bytes are given up only now, past the signature check, so a record with a
  // wrong signature leaves them and the fields as they were.
  ReleaseBytes();
  bytes_ = bytes;
  ownsBytes_ = bytes != nullptr && !byteStorage;
  TakeRecord(header, nameOptions);
}

void TAbZipItem::ReadFromLocalHeader(const TAbZipLocalFileHeader& local, const TAbZipNameOptions& nameOptions) {
  // What a central record would say of the member, from its local header: no external attributes
  // (host 0: none to apply), no comment.
  TAbZipDirectoryFileHeader header;
  header.NeededVersion = local.NeededVersion;
  // Only the low byte is kept, so the high byte names host 0 and AbUnixMode answers 0. A needed
  // version of 0x0314 becomes 0x0014.
  header.MadeByVersion = local.NeededVersion & 0xFF;
  header.Flags = local.Flags;
  header.Method = local.Method;
  header.ModTime = local.ModTime;
  header.ModDate = local.ModDate;
  header.Crc32 = local.Crc32;
  header.PackedSize = local.PackedSize;
  header.UnpackedSize = local.UnpackedSize;
  // TakeRecord copies the lengths from this header over those ReplaceBytes sets, so they must be
  // filled in here or the views of name and extra field would not fit the block.
  header.NameLength = static_cast<uint16_t>(local.NameField().Bytes().size());
  header.ExtraLength = static_cast<uint16_t>(local.ExtraField().Bytes().size());
  ReplaceBytes(local.NameField().Bytes(), local.ExtraField().Bytes(), {});
  TakeRecord(header, &nameOptions);
}

// bytes_ must already point to the record's bytes. The three lengths are taken first because
// ExtraBytes, used below to resolve the ZIP64 values, finds its place through them.
void TAbZipItem::TakeRecord(const TAbZipDirectoryFileHeader& header, const TAbZipNameOptions* nameOptions) {
  nameLength_ = header.NameLength;
  extraLength_ = header.ExtraLength;
  commentLength_ = header.CommentLength;
  madeByVersion_ = header.MadeByVersion;
  neededVersion_ = header.NeededVersion;
  flags_ = header.Flags;
  method_ = header.Method;
  modTime_ = header.ModTime;
  modDate_ = header.ModDate;
  internalAttributes_ = header.InternalAttributes;
  crc32_ = header.Crc32;
  externalAttributes_ = header.ExternalAttributes;
  const TAbZip64Sizes sizes = AbResolveZip64(ExtraBytes(), header.UnpackedSize, header.PackedSize,
                                             header.LocalHeaderOffset, header.StartDisk, true);
  packedSize_ = sizes.PackedSize;
  unpackedSize_ = sizes.UnpackedSize;
  relativeOffset_ = sizes.LocalHeaderOffset;
  startDisk_ = sizes.StartDisk;
  // The marks follow the record's own fields, not the widened values. A record that holds the
  // marker for a size of only 100 is thus written back with the marker, in keeping with its ZIP64
  // extra.
  packedMarked_ = header.PackedSize == Ab_Zip64Marker32;
  unpackedMarked_ = header.UnpackedSize == Ab_Zip64Marker32;
  offsetMarked_ = header.LocalHeaderOffset == Ab_Zip64Marker32;
  diskMarked_ = header.StartDisk == Ab_Zip64Marker16;
  hasZip64Extra_ = sizes.HasZip64Extra;
  nameDecoded_ = nameOptions != nullptr;
  nameIsRaw_ = false;
  readFromCatalogue_ = true;
  if (nameDecoded_) {
    // Most names read as stored: then the record's bytes serve, and no second copy is kept.
    std::string name = AbMemberName(*this, nameOptions);
    nameIsRaw_ = name == RawName();
    // The base's setter is called by name: this class's own override would rebuild the bytes and
    // clear nameDecoded_.
    if (!nameIsRaw_) TAbArchiveItem::SetStoredName(name);
  } else {
    // Read as stored, the name depends on how the process's file functions work at the time
    // it is read; the disk path is fixed now, as the name reads now.
    SetDiskPath(DerivedDiskPath());
  }
  PendingAction = ItemAction::Unchanged;
  Marked = false;
}

std::string TAbZipItem::RawName() const { return UpToZero(NameBytes()); }

std::string TAbZipItem::ExtraField() const { return UpToZero(ExtraBytes()); }

std::string TAbZipItem::GetStoredName() {
  if (nameDecoded_) return nameIsRaw_ ? RawName() : TAbArchiveItem::GetStoredName();
  const std::string raw = RawName();
  // Conversion takes place only for names without the UTF-8 flag and while the process's file
  // functions use the ANSI code page. A change of that mode therefore changes the answer for the
  // same bytes.
  if ((flags_ & Ab_ZipFlagUtf8) != 0 || !AreFileApisAnsi()) return raw;
  return OemToAnsi(raw);
}

std::string TAbZipItem::DerivedDiskPath() {
  // An item built for writing has no path derived from its name; it gets an empty one.
  if (!readFromCatalogue_) return {};
  std::string path = GetStoredName();
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The order matters: the disk path has to be derived while GetStoredName still answers with the
// old name.
void TAbZipItem::SetStoredName(const std::string& value) {
  // The disk path was made from the name as read; a new name does not move it.
  if (readFromCatalogue_ && !HasOwnDiskPath()) SetDiskPath(DerivedDiskPath());
  TAbArchiveItem::SetStoredName(value);
  // From here on GetStoredName reads the name from the new bytes, by the flags then in force, and
  // no longer from the base.
  nameDecoded_ = false;
  const std::string name = UpToZero(value);
  ReplaceBytes(name, ExtraBytes(), CommentBytes());
}

void TAbZipItem::SetExtraField(const std::string& value) { ReplaceBytes(NameBytes(), value, CommentBytes()); }

void TAbZipItem::SetPackedSize(int64_t value) {
  packedSize_ = static_cast<uint64_t>(value);
  // Going through Field32 marks the marker value itself too. The extra field is not touched, so
  // the wide value of a marked size is not stored there by this call.
  packedMarked_ = Field32(packedSize_) == Ab_Zip64Marker32;
}

void TAbZipItem::SetUnpackedSize(int64_t value) {
  TAbArchiveItem::SetUnpackedSize(value);
  unpackedSize_ = static_cast<uint64_t>(value);
  unpackedMarked_ = Field32(unpackedSize_) == Ab_Zip64Marker32;
}

void TAbZipItem::SetStartDisk(uint32_t value) {
  startDisk_ = value;
  // The 16-bit field can hold disks up to 65534; 65535 is the marker itself, so it is marked along
  // with all higher numbers.
  diskMarked_ = value >= Ab_Zip64Marker16;
}

void TAbZipItem::SetRelativeOffset(uint64_t value) {
  relativeOffset_ = value;
  offsetMarked_ = Field32(value) == Ab_Zip64Marker32;
}

// Flag bits 1 and 2 describe the dictionary and the trees only for method 6, ZIP's implode; other
// methods give them other meanings, hence the 0. Flags of 0x0006 give kind 2 here and 3 trees in
// TreeCount.
uint8_t TAbZipItem::DictionaryKind() const {
  if (CompressionMethod() != 6) return 0;
  return (flags_ & 0x0002) != 0 ? 2 : 1;
}

uint8_t TAbZipItem::TreeCount() const {
  if (CompressionMethod() != 6) return 0;
  return (flags_ & 0x0004) != 0 ? 3 : 2;
}

TAbZipDirectoryFileHeader TAbZipItem::CentralHeader() const {
  TAbZipDirectoryFileHeader h;
  // A fresh header has no signature read from a stream. An item filled from a record passes for
  // one that had the right signature, so SignatureMatches holds for the copy.
  if (readFromCatalogue_) h.FoundSignature = h.ExpectedSignature();
  h.MadeByVersion = madeByVersion_;
  h.NeededVersion = neededVersion_;
  h.Flags = flags_;
  h.Method = method_;
  h.ModTime = modTime_;
  h.ModDate = modDate_;
  h.Crc32 = crc32_;
  h.PackedSize = PackedSize32();
  h.UnpackedSize = UnpackedSize32();
  // The cast drops nothing for a disk set through SetStartDisk, because each number that does not
  // fit is marked there.
  h.StartDisk = diskMarked_ ? Ab_Zip64Marker16 : static_cast<uint16_t>(startDisk_);
  h.InternalAttributes = internalAttributes_;
  h.ExternalAttributes = externalAttributes_;
  h.LocalHeaderOffset = offsetMarked_ ? Ab_Zip64Marker32 : static_cast<uint32_t>(relativeOffset_);
  h.SetVariableBytes(NameBytes(), ExtraBytes());
  h.SetCommentBytes(CommentBytes());
  return h;
}

// Sizes pass through PackedSize32 and UnpackedSize32, so a marked size goes out as the marker.
// Offset and start disk are left out, as a local header has no fields for them.
void TAbZipItem::SaveLFHToStream(TStream& stream) const {
  TAbZipLocalFileHeader local;
  local.NeededVersion = neededVersion_;
  local.Flags = flags_;
  local.Method = method_;
  local.ModTime = modTime_;
  local.ModDate = modDate_;
  local.Crc32 = crc32_;
  local.PackedSize = PackedSize32();
  local.UnpackedSize = UnpackedSize32();
  local.SetName(RawName());
  local.SetExtra(ExtraField());
  local.WriteTo(stream);
}

void TAbZipItem::SaveDDToStream(TStream& stream) const {
  TAbZipDataDescriptor descriptor;
  descriptor.Crc32 = crc32_;
  descriptor.PackedSize = PackedSize32();
  descriptor.UnpackedSize = UnpackedSize32();
  descriptor.WriteTo(stream);
}
