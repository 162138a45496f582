// AbZipItem.h - TAbZipItem, the archive entry of a ZIP archive, answered from its central header
// (sizes, local header offset and start disk widened by its ZIP64 extra).
#pragma once

#include <cstdint>
#include <string>

#include "archive/AbArchiveItem.h"
#include "zip/AbZipNames.h"
#include "zip/AbZipRecords.h"

class TAbZipItem : public TAbArchiveItem {
public:
  TAbZipItem() = default;

  TAbZipDirectoryFileHeader& DirectoryHeader() { return header_; }
  const TAbZipDirectoryFileHeader& DirectoryHeader() const { return header_; }

  // Fills the item from the central directory record at the stream's position; a wrong
  // signature raises EAbZipInvalid and leaves the item otherwise unfilled. With name options
  // the name is read once, by them; without, as stored (flag bit 11, else the OEM code page).
  void ReadFrom(TStream& stream, const TAbZipNameOptions* nameOptions = nullptr);

  int64_t GetPackedSize() override { return static_cast<int64_t>(packedSize_); }
  uint32_t GetStoredCrc32() override { return header_.Crc32; }
  uint32_t GetExternalAttributes() override { return header_.ExternalAttributes; }
  // The name as read by the name options of ReadFrom; without them the stored name converted
  // from the OEM code page, unless flag bit 11 says it is UTF-8.
  std::string GetStoredName() override;
  bool GetEncrypted() override { return header_.Encrypted(); }
  uint16_t GetModDate() override { return header_.ModDate; }
  uint16_t GetModTime() override { return header_.ModTime; }
  int64_t GetUnpackedSize() override { return static_cast<int64_t>(unpackedSize_); }
  void SetPackedSize(int64_t value) override;
  void SetStoredCrc32(uint32_t value) override { header_.Crc32 = value; }
  void SetExternalAttributes(uint32_t value) override { header_.ExternalAttributes = value; }
  void SetStoredName(const std::string& value) override;
  void SetModDate(uint16_t value) override { header_.ModDate = value; }
  void SetModTime(uint16_t value) override { header_.ModTime = value; }
  void SetUnpackedSize(int64_t value) override;

  // The sizes as the central record holds them (unsigned 32-bit; the marker for a ZIP64 size).
  uint32_t PackedSize32() const { return header_.PackedSize; }
  uint32_t UnpackedSize32() const { return header_.UnpackedSize; }
  // The real sizes, from the ZIP64 extra where the 32-bit field holds the marker.
  uint64_t PackedSize64() const { return packedSize_; }
  uint64_t UnpackedSize64() const { return unpackedSize_; }
  // Whether the central record carries a ZIP64 extra.
  bool HasZip64Extra() const { return hasZip64Extra_; }
  // The name bytes as stored, up to the first zero byte.
  std::string RawName() const { return header_.Name(); }

  uint8_t CompressionMethod() const { return header_.MethodByte(); }
  void SetCompressionMethod(uint8_t value) { header_.Method = value; }
  uint16_t GeneralPurposeBitFlag() const { return header_.Flags; }
  void SetGeneralPurposeBitFlag(uint16_t value) { header_.Flags = value; }
  uint32_t StartDisk() const { return startDisk_; }
  void SetStartDisk(uint32_t value);
  uint64_t RelativeOffset() const { return relativeOffset_; }
  void SetRelativeOffset(uint64_t value);
  // Where the member's data must end: the next member's local header or the central directory
  // (the catalogue sets it; unlimited until then). Data running past it overlaps other data.
  uint64_t DataLimit() const { return dataLimit_; }
  void SetDataLimit(uint64_t value) { dataLimit_ = value; }
  uint16_t VersionNeededToExtract() const { return header_.NeededVersion; }
  void SetVersionNeededToExtract(uint16_t value) { header_.NeededVersion = value; }
  uint16_t VersionMadeBy() const { return header_.MadeByVersion; }
  void SetVersionMadeBy(uint16_t value) { header_.MadeByVersion = value; }
  void SetInternalFileAttributes(uint16_t value) { header_.InternalAttributes = value; }
  uint8_t DictionaryKind() const { return header_.DictionaryKind(); }
  uint8_t TreeCount() const { return header_.TreeCount(); }
  std::string ExtraField() const { return header_.Extra(); }
  void SetExtraField(const std::string& value) { header_.SetExtra(value); }

  // Writers of the archive-writing side.
  void SaveLFHToStream(TStream& stream) const;
  void SaveCDHToStream(TStream& stream) const { header_.WriteTo(stream); }
  void SaveDDToStream(TStream& stream) const;

private:
  TAbZipDirectoryFileHeader header_;
  uint64_t packedSize_ = 0;
  uint64_t unpackedSize_ = 0;
  uint64_t relativeOffset_ = 0;
  uint64_t dataLimit_ = UINT64_MAX;
  uint32_t startDisk_ = 0;
  bool hasZip64Extra_ = false;
  bool nameDecoded_ = false;  // the name options read the name: FStoredName holds it, or
  bool nameIsRaw_ = false;    // it reads as the record's own bytes (FStoredName stays empty)
};
