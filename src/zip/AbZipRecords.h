// AbZipRecords.h - the on-disk ZIP records (local header, central header, end record, data
// descriptor), each reading and writing itself over a TStream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Streams.h"

inline constexpr uint32_t Ab_ZipLocalFileHeaderSignature = 0x04034B50;
inline constexpr uint32_t Ab_ZipCentralDirectorySignature = 0x02014B50;
inline constexpr uint32_t Ab_ZipEndCentralDirectorySignature = 0x06054B50;
inline constexpr uint32_t Ab_ZipSpannedSetSignature = 0x08074B50;
inline constexpr uint32_t Ab_ZipPossiblySpannedSignature = 0x30304B50;
inline constexpr uint32_t Ab_Zip64EndRecordSignature = 0x06064B50;
inline constexpr uint32_t Ab_Zip64LocatorSignature = 0x07064B50;
inline constexpr uint32_t Ab_ZipDataDescriptorSignature = 0x08074B50;

inline constexpr int32_t Ab_ZipLocalHeaderFixedSize = 30;
inline constexpr int32_t Ab_ZipCentralHeaderFixedSize = 46;
inline constexpr int32_t Ab_ZipEndRecordFixedSize = 22;
inline constexpr int32_t Ab_Zip64EndRecordFixedSize = 56;
inline constexpr int32_t Ab_Zip64LocatorSize = 20;

// The values of the 32- and 16-bit fields that say "the real value is in a ZIP64 record".
inline constexpr uint32_t Ab_Zip64Marker32 = 0xFFFFFFFF;
inline constexpr uint16_t Ab_Zip64Marker16 = 0xFFFF;

inline constexpr uint16_t Ab_ZipFlagEncrypted = 0x0001;
inline constexpr uint16_t Ab_ZipFlagDataDescriptor = 0x0008;
inline constexpr uint16_t Ab_ZipFlagUtf8 = 0x0800;

// A variable part of a record (name, extra field, comment): the stored bytes, every one of them,
// plus whether a buffer exists. Used as text it ends at the first zero byte.
class TAbZipField {
public:
  bool Present() const { return present_; }
  const std::string& Bytes() const { return bytes_; }
  std::string Text() const { return bytes_.substr(0, bytes_.find('\0')); }
  void Assign(std::string bytes) { bytes_ = std::move(bytes); present_ = true; }
  void Reset() { bytes_.clear(); present_ = false; }

private:
  std::string bytes_;
  bool present_ = false;
};

// The part common to the local and the central file header.
class TAbZipFileHeader {
public:
  explicit TAbZipFileHeader(uint32_t expectedSignature) : expectedSignature_(expectedSignature) {}
  virtual ~TAbZipFileHeader() = default;

  uint32_t ExpectedSignature() const { return expectedSignature_; }
  uint32_t FoundSignature = 0;
  uint16_t NeededVersion = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t ModTime = 0;
  uint16_t ModDate = 0;
  uint32_t Crc32 = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  // Stored bytes of the name and extra field; Name() and Extra() end at the first zero byte.
  const TAbZipField& NameField() const { return name_; }
  const TAbZipField& ExtraField() const { return extra_; }
  std::string Name() const { return name_.Text(); }
  std::string Extra() const { return extra_.Text(); }
  // Replace the field by the text and set its length; an empty extra field leaves no buffer.
  void SetName(const std::string& value);
  void SetExtra(const std::string& value);
  // Replace name and extra field by these bytes, zero bytes included, and set their lengths.
  void SetVariableBytes(std::string_view name, std::string_view extra);

  uint8_t MethodByte() const { return static_cast<uint8_t>(Method & 0xFF); }
  uint8_t DictionaryKind() const;
  uint8_t TreeCount() const;
  bool Encrypted() const { return (Flags & Ab_ZipFlagEncrypted) != 0; }
  bool SignatureMatches() const { return FoundSignature == expectedSignature_; }

  // Reads the record at the stream's position; raises EAbZipInvalid on a wrong signature,
  // after the whole record has been consumed.
  virtual void ReadFrom(TStream& stream) = 0;
  virtual void WriteTo(TStream& stream) const = 0;

protected:
  TAbZipField name_;
  TAbZipField extra_;

private:
  uint32_t expectedSignature_;
};

class TAbZipLocalFileHeader : public TAbZipFileHeader {
public:
  TAbZipLocalFileHeader() : TAbZipFileHeader(Ab_ZipLocalFileHeaderSignature) {}
  void ReadFrom(TStream& stream) override;
  void WriteTo(TStream& stream) const override;
};

class TAbZipDirectoryFileHeader : public TAbZipFileHeader {
public:
  TAbZipDirectoryFileHeader() : TAbZipFileHeader(Ab_ZipCentralDirectorySignature) {}
  uint16_t MadeByVersion = 0;
  uint16_t CommentLength = 0;
  uint16_t StartDisk = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;

  const TAbZipField& CommentField() const { return comment_; }
  std::string Comment() const { return comment_.Text(); }
  void SetComment(const std::string& value);
  void SetCommentBytes(std::string_view bytes);

  // Reads only the fixed part of the record, the signature unchecked; the stream then stands at
  // the name.
  void ReadFixedPart(TStream& stream);
  void ReadFrom(TStream& stream) override;
  void WriteTo(TStream& stream) const override;

private:
  TAbZipField comment_;
};

// The end-of-central-directory record.
class TAbZipDirectoryFileFooter {
public:
  uint32_t ExpectedSignature() const { return Ab_ZipEndCentralDirectorySignature; }
  uint32_t FoundSignature = 0;
  uint16_t DiskNumber = 0;
  uint16_t DirectoryDisk = 0;
  uint16_t DiskEntries = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirectorySize = 0;
  uint32_t DirectoryOffset = 0;
  uint16_t CommentLength = 0;

  const TAbZipField& CommentField() const { return comment_; }
  std::string Comment() const { return comment_.Text(); }
  void SetComment(const std::string& value);
  bool SignatureMatches() const { return FoundSignature == ExpectedSignature(); }

  void ReadFrom(TStream& stream);
  void WriteTo(TStream& stream) const;

private:
  TAbZipField comment_;
};

// The 12-byte record behind a member's data when its sizes were not known in advance.
class TAbZipDataDescriptor {
public:
  uint32_t Crc32 = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  void WriteTo(TStream& stream) const;
};

// The ZIP64 end-of-central-directory record. Its extensible data (version 2 of the record, or
// any bytes a writer appends) are skipped.
struct TAbZip64EndRecord {
  uint64_t RecordSize = 0;  // the size field: the bytes after it
  uint16_t MadeByVersion = 0;
  uint16_t NeededVersion = 0;
  uint32_t DiskNumber = 0;
  uint32_t DirectoryDisk = 0;
  uint64_t DiskEntries = 0;
  uint64_t TotalEntries = 0;
  uint64_t DirectorySize = 0;
  uint64_t DirectoryOffset = 0;
  // Reads the fixed part at the stream's position; false when the signature or the length is wrong.
  bool ReadFrom(TStream& stream);
  void WriteTo(TStream& stream) const;
};

// The ZIP64 end-record locator, right in front of the end record.
struct TAbZip64Locator {
  uint32_t EndRecordDisk = 0;
  uint64_t EndRecordOffset = 0;
  uint32_t TotalDisks = 0;
  bool ReadFrom(TStream& stream);
  void WriteTo(TStream& stream) const;
};

// The 64-bit facts of a member once the ZIP64 extra (0x0001) replaced the 32-bit fields that hold
// the marker. The extra holds exactly those fields, in the order unpacked size, packed size,
// local header offset, start disk; a field the extra is too short for keeps its marker.
struct TAbZip64Sizes {
  uint64_t UnpackedSize = 0;
  uint64_t PackedSize = 0;
  uint64_t LocalHeaderOffset = 0;
  uint32_t StartDisk = 0;
  bool HasZip64Extra = false;
};
TAbZip64Sizes AbResolveZip64(const TAbZipFileHeader& header, uint32_t localHeaderOffset, uint16_t startDisk,
                             bool withOffsetAndDisk);
// The same from the extra field's bytes and the record's 32- and 16-bit fields.
TAbZip64Sizes AbResolveZip64(std::string_view extra, uint32_t unpackedSize, uint32_t packedSize,
                             uint32_t localHeaderOffset, uint16_t startDisk, bool withOffsetAndDisk);

// Reads up to count bytes, going on after short reads until the stream delivers nothing more.
int32_t AbReadFully(TStream& stream, void* buffer, int32_t count);
