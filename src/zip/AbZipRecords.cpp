// AbZipRecords.cpp - reading and writing the ZIP records in their little-endian file layout.
#include "zip/AbZipRecords.h"

#include <algorithm>

#include "archive/AbExcept.h"
#include "zip/AbZipExtraField.h"

namespace {

// Decodes the fixed part of a record field by field; a field that the stream did not deliver
// completely keeps its previous value.
class TFieldReader {
public:
  // delivered is the number of bytes really read; what lies behind them in the buffer is
  // uninitialised, so Take must not look there.
  TFieldReader(const uint8_t* bytes, int32_t delivered) : bytes_(bytes), delivered_(delivered) {}

  template <typename T>
  void Take(T& field) {
    // With 8 bytes of a local header delivered, signature, version and flags (4 + 2 + 2) are
    // taken, and the method, which would end at 10, keeps its value.
    if (offset_ + static_cast<int32_t>(sizeof(T)) <= delivered_) {
      T value = 0;
      // Building the value byte by byte, lowest first, works on any host byte order and alignment:
      // 50 4B 03 04 becomes 0x04034B50.
      for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes_[offset_ + i]) << (8 * i));
      field = value;
    }
    // The offset moves on for a skipped field too, so that no later, smaller field can be filled
    // from the wrong bytes.
    offset_ += static_cast<int32_t>(sizeof(T));
  }

private:
  const uint8_t* bytes_;
  int32_t delivered_;
  int32_t offset_ = 0;
};

// Collects the fixed part of a record for one write.
class TFieldWriter {
public:
  template <typename T>
  void Put(T value) {
    for (size_t i = 0; i < sizeof(T); ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  // Appends exactly count bytes, cutting a longer string and padding a shorter one with zeros:
  // "ab" with count 5 gives the two letters and three zero bytes. The part written thus always has
  // the length the record's fixed part states.
  void PutBytes(const std::string& bytes, size_t count) {
    bytes_.append(bytes, 0, count);
    bytes_.append(count - std::min(count, bytes.size()), '\0');
  }
  void WriteTo(TStream& stream) const {
    stream.WriteBuffer(bytes_.data(), static_cast<int32_t>(bytes_.size()));
  }

private:
  std::string bytes_;
};

// Reads a variable part of the given length into a field (a short read leaves zero bytes).
void ReadVariable(TStream& stream, TAbZipField& field, uint16_t length) {
  std::string bytes(length, '\0');
  if (length > 0) AbReadFully(stream, bytes.data(), length);
  field.Assign(std::move(bytes));
}

// The fields local and central headers share, in the order both store them (the central header
// has its made-by version in front of them).
void ReadCommonHeader(TFieldReader& in, TAbZipFileHeader& h) {
  in.Take(h.NeededVersion);
  in.Take(h.Flags);
  in.Take(h.Method);
  in.Take(h.ModTime);
  in.Take(h.ModDate);
  in.Take(h.Crc32);
  in.Take(h.PackedSize);
  in.Take(h.UnpackedSize);
  in.Take(h.NameLength);
  in.Take(h.ExtraLength);
}

// Gives a variable part its bytes and the fixed part its length (an empty part holds nothing).
void SetVariable(TAbZipField& field, uint16_t& length, const std::string& value) {
  // The length field has 16 bits, so value may be at most 65535 bytes long; 65540 bytes would be
  // recorded as 4.
  length = static_cast<uint16_t>(value.size());
  if (value.empty()) field.Reset();
  else field.Assign(value);
}

// The order must stay the same as in ReadCommonHeader, and the type of each field decides how many
// bytes it takes in the file.
void WriteCommonHeader(TFieldWriter& out, const TAbZipFileHeader& h) {
  out.Put(h.NeededVersion);
  out.Put(h.Flags);
  out.Put(h.Method);
  out.Put(h.ModTime);
  out.Put(h.ModDate);
  out.Put(h.Crc32);
  out.Put(h.PackedSize);
  out.Put(h.UnpackedSize);
  out.Put(h.NameLength);
  out.Put(h.ExtraLength);
}

}  // namespace

// Repeats Read until count bytes have arrived, since a stream may deliver less than asked for. The
// end of the data or a negative result ends the loop; the return value is then smaller than count,
// and the record readers use it to tell which fields are present.
int32_t AbReadFully(TStream& stream, void* buffer, int32_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int32_t n = stream.Read(p + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// The name is cut at its first zero byte, which is also where reading a name ends.
// SetVariableBytes stores its bytes uncut.
void TAbZipFileHeader::SetName(const std::string& value) {
  SetVariable(name_, NameLength, value.substr(0, value.find('\0')));
}

void TAbZipFileHeader::SetExtra(const std::string& value) { SetVariable(extra_, ExtraLength, value); }

void TAbZipFileHeader::SetVariableBytes(std::string_view name, std::string_view extra) {
  SetVariable(name_, NameLength, std::string(name));
  SetVariable(extra_, ExtraLength, std::string(extra));
}

// Flag bits 1 and 2 describe the dictionary and the trees only for method 6 (imploding); other
// methods give these bits other meanings, hence the 0. Flags of 0x0006 give kind 2 here and 3 from
// TreeCount.
uint8_t TAbZipFileHeader::DictionaryKind() const {
  if (MethodByte() != 6) return 0;
  return (Flags & 0x0002) != 0 ? 2 : 1;
}

uint8_t TAbZipFileHeader::TreeCount() const {
  if (MethodByte() != 6) return 0;
  return (Flags & 0x0004) != 0 ? 3 : 2;
}

void TAbZipLocalFileHeader::ReadFrom(TStream& stream) {
  uint8_t fixed[Ab_ZipLocalHeaderFixedSize];
  TFieldReader in(fixed, AbReadFully(stream, fixed, sizeof fixed));
  in.Take(FoundSignature);
  ReadCommonHeader(in, *this);
  ReadVariable(stream, name_, NameLength);
  if (ExtraLength > 0) ReadVariable(stream, extra_, ExtraLength);
  // The signature is checked last, so when this raises, the fields are already overwritten and the
  // stream has moved past the header.
  if (!SignatureMatches()) throw EAbZipInvalid();
}

// Writes the expected signature, not the one found while reading. The lengths of name and extra
// come from the length fields, so the setters have to keep those in step with the bytes.
void TAbZipLocalFileHeader::WriteTo(TStream& stream) const {
  TFieldWriter out;
  out.Put(ExpectedSignature());
  WriteCommonHeader(out, *this);
  out.PutBytes(name_.Bytes(), NameLength);
  out.PutBytes(extra_.Bytes(), ExtraLength);
  out.WriteTo(stream);
}

void TAbZipDirectoryFileHeader::SetComment(const std::string& value) { SetVariable(comment_, CommentLength, value); }

void TAbZipDirectoryFileHeader::SetCommentBytes(std::string_view bytes) {
  SetVariable(comment_, CommentLength, std::string(bytes));
}

// Leaves the stream at the first byte of the name and does not judge the signature; ReadFrom does
// that after the variable parts, and a caller using this method alone has to check it itself.
void TAbZipDirectoryFileHeader::ReadFixedPart(TStream& stream) {
  uint8_t fixed[Ab_ZipCentralHeaderFixedSize];
  TFieldReader in(fixed, AbReadFully(stream, fixed, sizeof fixed));
  in.Take(FoundSignature);
  in.Take(MadeByVersion);
  ReadCommonHeader(in, *this);
  in.Take(CommentLength);
  in.Take(StartDisk);
  in.Take(InternalAttributes);
  in.Take(ExternalAttributes);
  in.Take(LocalHeaderOffset);
}

void TAbZipDirectoryFileHeader::ReadFrom(TStream& stream) {
  ReadFixedPart(stream);
  // The parts have no markers between them, so they must be read in file order: name, extra,
  // comment.
  ReadVariable(stream, name_, NameLength);
  if (ExtraLength > 0) ReadVariable(stream, extra_, ExtraLength);
  if (CommentLength > 0) ReadVariable(stream, comment_, CommentLength);
  if (!SignatureMatches()) throw EAbZipInvalid();
}

void TAbZipDirectoryFileHeader::WriteTo(TStream& stream) const {
  TFieldWriter out;
  out.Put(ExpectedSignature());
  out.Put(MadeByVersion);
  WriteCommonHeader(out, *this);
  out.Put(CommentLength);
  out.Put(StartDisk);
  out.Put(InternalAttributes);
  out.Put(ExternalAttributes);
  out.Put(LocalHeaderOffset);
  out.PutBytes(name_.Bytes(), NameLength);
  out.PutBytes(extra_.Bytes(), ExtraLength);
  out.PutBytes(comment_.Bytes(), CommentLength);
  out.WriteTo(stream);
}

void TAbZipDirectoryFileFooter::SetComment(const std::string& value) { SetVariable(comment_, CommentLength, value); }

void TAbZipDirectoryFileFooter::ReadFrom(TStream& stream) {
  uint8_t fixed[Ab_ZipEndRecordFixedSize];
  TFieldReader in(fixed, AbReadFully(stream, fixed, sizeof fixed));
  in.Take(FoundSignature);
  in.Take(DiskNumber);
  in.Take(DirectoryDisk);
  in.Take(DiskEntries);
  in.Take(TotalEntries);
  in.Take(DirectorySize);
  in.Take(DirectoryOffset);
  in.Take(CommentLength);
  if (CommentLength > 0) ReadVariable(stream, comment_, CommentLength);
  if (!SignatureMatches()) throw EAbZipInvalid();
}

void TAbZipDirectoryFileFooter::WriteTo(TStream& stream) const {
  TFieldWriter out;
  out.Put(ExpectedSignature());
  out.Put(DiskNumber);
  out.Put(DirectoryDisk);
  out.Put(DiskEntries);
  out.Put(TotalEntries);
  out.Put(DirectorySize);
  out.Put(DirectoryOffset);
  out.Put(CommentLength);
  out.PutBytes(comment_.Bytes(), CommentLength);
  out.WriteTo(stream);
}

// Only the CRC-32 and the sizes go out; a caller that wants the optional signature in front has to
// write it first.
void TAbZipDataDescriptor::WriteTo(TStream& stream) const {
  TFieldWriter out;
  out.Put(Crc32);
  out.Put(PackedSize);
  out.Put(UnpackedSize);
  out.WriteTo(stream);
}

// Reports a record that is cut short or not of this kind by returning false instead of raising.
// The fields may have been overwritten even then, so they count only after true.
bool TAbZip64EndRecord::ReadFrom(TStream& stream) {
  uint8_t fixed[Ab_Zip64EndRecordFixedSize];
  const int32_t delivered = AbReadFully(stream, fixed, sizeof fixed);
  if (delivered != Ab_Zip64EndRecordFixedSize) return false;
  TFieldReader in(fixed, delivered);
  uint32_t signature = 0;
  in.Take(signature);
  in.Take(RecordSize);
  in.Take(MadeByVersion);
  in.Take(NeededVersion);
  in.Take(DiskNumber);
  in.Take(DirectoryDisk);
  in.Take(DiskEntries);
  in.Take(TotalEntries);
  in.Take(DirectorySize);
  in.Take(DirectoryOffset);
  // RecordSize leaves out the signature and itself, 4 + 8 = 12 bytes, so a fixed part of 56 bytes
  // needs at least 44. A larger value is accepted, and the additional data stays unread in the
  // stream.
  return signature == Ab_Zip64EndRecordSignature && RecordSize >= Ab_Zip64EndRecordFixedSize - 12;
}

void TAbZip64EndRecord::WriteTo(TStream& stream) const {
  TFieldWriter out;
  out.Put(Ab_Zip64EndRecordSignature);
  out.Put(RecordSize);
  out.Put(MadeByVersion);
  out.Put(NeededVersion);
  out.Put(DiskNumber);
  out.Put(DirectoryDisk);
  out.Put(DiskEntries);
  out.Put(TotalEntries);
  out.Put(DirectorySize);
  out.Put(DirectoryOffset);
  out.WriteTo(stream);
}

// False is an ordinary answer here, as an archive without ZIP64 records has no locator; as with
// the end record, the fields count only after true.
bool TAbZip64Locator::ReadFrom(TStream& stream) {
  uint8_t fixed[Ab_Zip64LocatorSize];
  const int32_t delivered = AbReadFully(stream, fixed, sizeof fixed);
  if (delivered != Ab_Zip64LocatorSize) return false;
  TFieldReader in(fixed, delivered);
  uint32_t signature = 0;
  in.Take(signature);
  in.Take(EndRecordDisk);
  in.Take(EndRecordOffset);
  in.Take(TotalDisks);
  return signature == Ab_Zip64LocatorSignature;
}

void TAbZip64Locator::WriteTo(TStream& stream) const {
  TFieldWriter out;
  out.Put(Ab_Zip64LocatorSignature);
  out.Put(EndRecordDisk);
  out.Put(EndRecordOffset);
  out.Put(TotalDisks);
  out.WriteTo(stream);
}

TAbZip64Sizes AbResolveZip64(const TAbZipFileHeader& header, uint32_t localHeaderOffset, uint16_t startDisk,
                             bool withOffsetAndDisk) {
  return AbResolveZip64(header.ExtraField().Bytes(), header.UnpackedSize, header.PackedSize, localHeaderOffset,
                        startDisk, withOffsetAndDisk);
}

// Starts from the header's own values and replaces those that hold the ZIP64 marker. The block
// stores only the replaced fields, without tags, always in the order unpacked size, packed size,
// offset, disk. If the unpacked size and the offset are marked and the packed size is 1000, the
// first 8 bytes are the unpacked size, the next 8 the offset, and 1000 stands.
TAbZip64Sizes AbResolveZip64(std::string_view extra, uint32_t unpackedSize, uint32_t packedSize,
                             uint32_t localHeaderOffset, uint16_t startDisk, bool withOffsetAndDisk) {
  TAbZip64Sizes sizes;
  sizes.UnpackedSize = unpackedSize;
  sizes.PackedSize = packedSize;
  sizes.LocalHeaderOffset = localHeaderOffset;
  sizes.StartDisk = startDisk;
  const std::optional<std::string_view> block = AbFindExtraBlock(extra, Ab_ExtraZip64);
  if (!block) return sizes;
  sizes.HasZip64Extra = true;
  std::string_view data = *block;
  auto take64 = [&data](uint64_t& field) {
    // A block too short for the field leaves the marker value from the header in place.
    if (data.size() < 8) return;
    field = AbLoadLE64(data.data());
    data.remove_prefix(8);
  };
  if (unpackedSize == Ab_Zip64Marker32) take64(sizes.UnpackedSize);
  if (packedSize == Ab_Zip64Marker32) take64(sizes.PackedSize);
  // A local header has neither an offset nor a disk number, so its reading ends with the sizes.
  if (!withOffsetAndDisk) return sizes;
  if (localHeaderOffset == Ab_Zip64Marker32) take64(sizes.LocalHeaderOffset);
  // The disk number takes 2 bytes in the header but 4 in the block, hence the different marker and
  // size check.
  if (startDisk == Ab_Zip64Marker16 && data.size() >= 4) sizes.StartDisk = AbLoadLE32(data.data());
  return sizes;
}
