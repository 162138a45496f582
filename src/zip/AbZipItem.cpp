// AbZipItem.cpp - reading a ZIP item from its central record and converting its stored name.
#include "zip/AbZipItem.h"

#include "platform/CodePages.h"

void TAbZipItem::ReadFrom(TStream& stream, const TAbZipNameOptions* nameOptions) {
  header_.ReadFrom(stream);
  nameDecoded_ = nameOptions != nullptr;
  FStoredName = nameDecoded_ ? AbMemberName(header_, nameOptions) : header_.Name();
  std::string diskPath = GetStoredName();
  for (char& c : diskPath)
    if (c == '/') c = '\\';
  DiskPath = diskPath;
  PendingAction = ItemAction::Unchanged;
  Marked = false;
}

std::string TAbZipItem::GetStoredName() {
  if (nameDecoded_) return FStoredName;
  const std::string raw = header_.Name();
  if ((header_.Flags & Ab_ZipFlagUtf8) != 0 || !AreFileApisAnsi()) return raw;
  return OemToAnsi(raw);
}

void TAbZipItem::SetStoredName(const std::string& value) {
  FStoredName = value;
  nameDecoded_ = false;
  header_.SetName(value);
}

void TAbZipItem::SetUnpackedSize(int32_t value) {
  FUnpackedSize = value;
  header_.UnpackedSize = static_cast<uint32_t>(value);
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
