// AbZipItem.h - TAbZipItem, the archive entry of a ZIP archive, answered from its central header
// (sizes, local header offset and start disk widened by its ZIP64 extra).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/AbArchiveItem.h"
#include "archive/AbArena.h"
#include "zip/AbZipNames.h"
#include "zip/AbZipRecords.h"

// The central record is kept packed: its fixed fields once (the 32- and 16-bit fields that the
// ZIP64 extra widens are kept only at full width, plus whether the record held the marker), and
// its name, extra field and comment as one run of bytes, either in the catalogue's byte storage
// (an item read by the catalogue) or owned by the item (one built for writing). The disk path
// is made from the name when asked for. A million-entry catalogue thus costs about the size of
// this object per entry, plus its bytes.
class TAbZipItem : public TAbArchiveItem {
public:
  TAbZipItem() = default;
  ~TAbZipItem() override;

  // Fills the item from the central directory record at the stream's position; a wrong
  // signature raises EAbZipInvalid and leaves the item otherwise unfilled. With name options
  // the name is read once, by them; without, as stored (flag bit 11, else the OEM code page).
  // The record's bytes go to byteStorage when given (it must outlive the item), else to a
  // block the item owns.
  void ReadFrom(TStream& stream, const TAbZipNameOptions* nameOptions = nullptr, TAbArena* byteStorage = nullptr);
  // Fills the item from a local header, as a reader front to back meets it: what the central
  // record would hold, but no external attributes (nor Unix ones: host 0) and no comment.
  void ReadFromLocalHeader(const TAbZipLocalFileHeader& local, const TAbZipNameOptions& nameOptions);

  int64_t GetPackedSize() override { return static_cast<int64_t>(packedSize_); }
  uint32_t GetStoredCrc32() override { return crc32_; }
  uint32_t GetExternalAttributes() override { return externalAttributes_; }
  // The name as read by the name options of ReadFrom; without them the stored name converted
  // from the OEM code page, unless flag bit 11 says it is UTF-8.
  std::string GetStoredName() override;
  bool GetEncrypted() override { return CentralEncrypted(); }
  uint16_t GetModDate() override { return modDate_; }
  uint16_t GetModTime() override { return modTime_; }
  int64_t GetUnpackedSize() override { return static_cast<int64_t>(unpackedSize_); }
  void SetPackedSize(int64_t value) override;
  void SetStoredCrc32(uint32_t value) override { crc32_ = value; }
  void SetExternalAttributes(uint32_t value) override { externalAttributes_ = value; }
  void SetStoredName(const std::string& value) override;
  void SetModDate(uint16_t value) override { modDate_ = value; }
  void SetModTime(uint16_t value) override { modTime_ = value; }
  void SetUnpackedSize(int64_t value) override;

  // The sizes as the central record holds them (unsigned 32-bit; the marker for a ZIP64 size).
  uint32_t PackedSize32() const { return packedMarked_ ? Ab_Zip64Marker32 : static_cast<uint32_t>(packedSize_); }
  uint32_t UnpackedSize32() const {
    return unpackedMarked_ ? Ab_Zip64Marker32 : static_cast<uint32_t>(unpackedSize_);
  }
  // The real sizes, from the ZIP64 extra where the 32-bit field holds the marker.
  uint64_t PackedSize64() const { return packedSize_; }
  uint64_t UnpackedSize64() const { return unpackedSize_; }
  // Whether the central record carries a ZIP64 extra.
  bool HasZip64Extra() const { return hasZip64Extra_; }
  // The name bytes as stored, up to the first zero byte.
  std::string RawName() const;

  // The central record's fields, readable on a const item.
  uint16_t CentralMethod() const { return method_; }
  uint32_t CentralCrc32() const { return crc32_; }
  uint32_t CentralAttributes() const { return externalAttributes_; }
  bool CentralEncrypted() const { return (flags_ & Ab_ZipFlagEncrypted) != 0; }
  // The stored bytes of the name, the extra field and the comment, every one of them.
  std::string_view NameBytes() const { return {bytes_, nameLength_}; }
  std::string_view ExtraBytes() const { return {bytes_ + nameLength_, extraLength_}; }
  std::string_view CommentBytes() const { return {bytes_ + nameLength_ + extraLength_, commentLength_}; }
  // The central record as its own object, for writing it or reading it field by field.
  TAbZipDirectoryFileHeader CentralHeader() const;

  uint8_t CompressionMethod() const { return static_cast<uint8_t>(method_ & 0xFF); }
  void SetCompressionMethod(uint8_t value) { method_ = value; }
  uint16_t GeneralPurposeBitFlag() const { return flags_; }
  void SetGeneralPurposeBitFlag(uint16_t value) { flags_ = value; }
  uint32_t StartDisk() const { return startDisk_; }
  void SetStartDisk(uint32_t value);
  uint64_t RelativeOffset() const { return relativeOffset_; }
  void SetRelativeOffset(uint64_t value);
  // Where the member's data must end: the next member's local header or the central directory
  // (the catalogue sets it; unlimited until then). Data running past it overlaps other data.
  uint64_t DataLimit() const { return dataLimit_; }
  void SetDataLimit(uint64_t value) { dataLimit_ = value; }
  uint16_t VersionNeededToExtract() const { return neededVersion_; }
  void SetVersionNeededToExtract(uint16_t value) { neededVersion_ = value; }
  uint16_t VersionMadeBy() const { return madeByVersion_; }
  void SetVersionMadeBy(uint16_t value) { madeByVersion_ = value; }
  uint16_t InternalFileAttributes() const { return internalAttributes_; }
  void SetInternalFileAttributes(uint16_t value) { internalAttributes_ = value; }
  uint8_t DictionaryKind() const;
  uint8_t TreeCount() const;
  // The extra field as text, up to its first zero byte.
  std::string ExtraField() const;
  void SetExtraField(const std::string& value);

  // Writers of the archive-writing side.
  void SaveLFHToStream(TStream& stream) const;
  void SaveCDHToStream(TStream& stream) const { CentralHeader().WriteTo(stream); }
  void SaveDDToStream(TStream& stream) const;

protected:
  // The stored name with every "/" turned into "\", for an item read from a catalogue.
  std::string DerivedDiskPath() override;

private:
  // Puts name, extra field and comment in a block of the item's own.
  void ReplaceBytes(std::string_view name, std::string_view extra, std::string_view comment);
  void ReleaseBytes();
  // Takes the fixed fields of a record whose name, extra field and comment bytes_ already hold.
  void TakeRecord(const TAbZipDirectoryFileHeader& header, const TAbZipNameOptions* nameOptions);

  // Flags first: they fill the base's tail.
  bool packedMarked_ : 1 = false;    // the 32-bit fields held the ZIP64 marker
  bool unpackedMarked_ : 1 = false;
  bool offsetMarked_ : 1 = false;
  bool diskMarked_ : 1 = false;      // the 16-bit start disk did
  bool hasZip64Extra_ : 1 = false;
  bool ownsBytes_ : 1 = false;
  bool readFromCatalogue_ : 1 = false;  // the disk path follows the name
  bool nameDecoded_ : 1 = false;  // the name options read the name: the base's name holds it, or
  bool nameIsRaw_ : 1 = false;    // it reads as the record's own bytes (the base holds none)
  uint16_t madeByVersion_ = 0;
  uint16_t neededVersion_ = 0;
  uint16_t flags_ = 0;
  uint16_t method_ = 0;
  uint16_t modTime_ = 0;
  uint16_t modDate_ = 0;
  uint16_t internalAttributes_ = 0;
  uint16_t nameLength_ = 0;
  uint16_t extraLength_ = 0;
  uint16_t commentLength_ = 0;
  uint32_t crc32_ = 0;
  uint32_t externalAttributes_ = 0;
  uint32_t startDisk_ = 0;
  const char* bytes_ = nullptr;  // name, extra field, comment, one after the other
  uint64_t packedSize_ = 0;
  uint64_t unpackedSize_ = 0;
  uint64_t relativeOffset_ = 0;
  uint64_t dataLimit_ = UINT64_MAX;
};
