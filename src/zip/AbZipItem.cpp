// AbZipItem.cpp - reading a ZIP item from its central record and converting its stored name.
#include "zip/AbZipItem.h"

#include "platform/CodePages.h"

void TAbZipItem::ReadFrom(TStream& stream, const TAbZipNameOptions* nameOptions) {
  header_.ReadFrom(stream);
  const TAbZip64Sizes sizes = AbResolveZip64(header_, header_.LocalHeaderOffset, header_.StartDisk, true);
  packedSize_ = sizes.PackedSize;
  unpackedSize_ = sizes.UnpackedSize;
  relativeOffset_ = sizes.LocalHeaderOffset;
  startDisk_ = sizes.StartDisk;
  hasZip64Extra_ = sizes.HasZip64Extra;
  nameDecoded_ = nameOptions != nullptr;
  nameIsRaw_ = false;
  FStoredName.clear();
  if (nameDecoded_) {
    // Most names read as stored: then the record's bytes serve, and no second copy is kept.
    std::string name = AbMemberName(header_, nameOptions);
    nameIsRaw_ = name == header_.Name();
    if (!nameIsRaw_) FStoredName = std::move(name);
  }
  std::string diskPath = GetStoredName();
  for (char& c : diskPath)
    if (c == '/') c = '\\';
  DiskPath = diskPath;
  PendingAction = ItemAction::Unchanged;
  Marked = false;
}

std::string TAbZipItem::GetStoredName() {
  if (nameDecoded_) return nameIsRaw_ ? header_.Name() : FStoredName;
  const std::string raw = header_.Name();
  if ((header_.Flags & Ab_ZipFlagUtf8) != 0 || !AreFileApisAnsi()) return raw;
  return OemToAnsi(raw);
}

void TAbZipItem::SetStoredName(const std::string& value) {
  FStoredName = value;
  nameDecoded_ = false;
  header_.SetName(value);
}

namespace {

uint32_t Field32(uint64_t value) { return value >= Ab_Zip64Marker32 ? Ab_Zip64Marker32 : static_cast<uint32_t>(value); }

}  // namespace

void TAbZipItem::SetPackedSize(int64_t value) {
  packedSize_ = static_cast<uint64_t>(value);
  header_.PackedSize = Field32(packedSize_);
}

void TAbZipItem::SetUnpackedSize(int64_t value) {
  FUnpackedSize = value;
  unpackedSize_ = static_cast<uint64_t>(value);
  header_.UnpackedSize = Field32(unpackedSize_);
}

void TAbZipItem::SetStartDisk(uint32_t value) {
  startDisk_ = value;
  header_.StartDisk = value >= Ab_Zip64Marker16 ? Ab_Zip64Marker16 : static_cast<uint16_t>(value);
}

void TAbZipItem::SetRelativeOffset(uint64_t value) {
  relativeOffset_ = value;
  header_.LocalHeaderOffset = Field32(value);
}

void TAbZipItem::SaveLFHToStream(TStream& stream) const {
  TAbZipLocalFileHeader local;
  local.NeededVersion = header_.NeededVersion;
  local.Flags = header_.Flags;
  local.Method = header_.Method;
  local.ModTime = header_.ModTime;
  local.ModDate = header_.ModDate;
  local.Crc32 = header_.Crc32;
  local.PackedSize = header_.PackedSize;
  local.UnpackedSize = header_.UnpackedSize;
  local.SetName(header_.Name());
  local.SetExtra(header_.Extra());
  local.WriteTo(stream);
}

void TAbZipItem::SaveDDToStream(TStream& stream) const {
  TAbZipDataDescriptor descriptor;
  descriptor.Crc32 = header_.Crc32;
  descriptor.PackedSize = header_.PackedSize;
  descriptor.UnpackedSize = header_.UnpackedSize;
  descriptor.WriteTo(stream);
}
