// AbZipMemberBounds.cpp - placement checks, the input window, the output cap and the local
// header and data descriptor comparisons of one member.
#include "zip/AbZipMemberBounds.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "archive/AbExcept.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipItem.h"

namespace {

std::string Decimal(uint64_t value) { return std::to_string(value); }

// Nine characters are eight digits and the closing zero. Leading zeros are kept, so 255 gives
// "000000ff".
std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}


// Throws in every case, so the comparisons can call it as a plain statement. A typical text ends
// "the compression method is 8 there and 0 in the central directory".
[[noreturn]] void Mismatch(const std::string& field, const std::string& local, const std::string& central) {
  throw AbWithDetail<EAbZipInvalidLFH>("the " + field + " is " + local + " there and " + central +
                                       " in the central directory");
}

// Signatures that can stand right after a member's descriptor. AbReadDataDescriptor uses them to
// tell which descriptor form ends where a new record begins.
bool IsRecordSignature(uint32_t signature) {
  return signature == Ab_ZipLocalFileHeaderSignature || signature == Ab_ZipCentralDirectorySignature ||
         signature == Ab_ZipEndCentralDirectorySignature || signature == Ab_Zip64EndRecordSignature ||
         signature == Ab_ZipDataDescriptorSignature;
}

}  // namespace

// The window keeps no position of its own but uses the source's, so moving the source moves the
// window too. Outside start_ to end_ it reads as finished. In a window from 100 to 150, a request
// for 64 bytes at 140 is cut to 10.
int32_t TAbMemberWindow::Read(void* buffer, int32_t count) {
  const int64_t position = source_.Position();
  if (count <= 0 || position >= end_ || position < start_) return 0;
  return source_.Read(buffer, static_cast<int32_t>(std::min<int64_t>(count, end_ - position)));
}

int64_t TAbMemberWindow::Seek(int64_t offset, TSeekOrigin origin) {
  // A mere question for the position must not move the source, even when it stands outside the
  // window, where the clamp below would shift it.
  if (origin == soCurrent && offset == 0) return source_.Position();
  int64_t target = offset;
  if (origin == soCurrent) target = source_.Position() + offset;
  if (origin == soEnd) target = end_ + offset;
  // Positions are those of the source, not counted from the window's start. In a window from 100
  // to 150, seeking to 0 from the beginning lands on 100, and -4 from the end lands on 146.
  return source_.Seek(std::clamp(target, start_, end_), soBeginning);
}

void TAbOutputLimit::SizeExceeded() const {
  throw EAbZipRefused(AbZipSizeExceeded, "the member decodes to more than its declared size of " +
                                             Decimal(declared_) + " bytes");
}

int32_t TAbOutputLimit::Write(const void* buffer, int32_t count) {
  // The check comes before the write, so nothing of a block that is too long reaches the output.
  // It also keeps written_ from passing declared_, without which the unsigned subtraction would
  // wrap. With 100 declared and 90 written, 10 more bytes pass and 11 raise.
  if (count > 0 && static_cast<uint64_t>(count) > declared_ - written_) SizeExceeded();
  const int32_t done = output_.Write(buffer, count);
  // Counts what the output took, which may be less than was asked.
  if (done > 0) written_ += static_cast<uint64_t>(done);
  return done;
}

TStream::TDirectSpan TAbOutputLimit::DirectSpan() {
  TDirectSpan span = output_.DirectSpan();
  // An offered span that is too large is shortened rather than refused, since offering room writes
  // nothing yet; CommitDirect counts what was really filled.
  if (span.Data != nullptr && static_cast<uint64_t>(span.Size) > declared_ - written_)
    span.Size = static_cast<int64_t>(declared_ - written_);
  return span;
}

void TAbOutputLimit::CommitDirect(int64_t count) {
  // Same limit as in Write, needed again because bytes put straight into the span never pass
  // through Write.
  if (count > 0 && static_cast<uint64_t>(count) > declared_ - written_) SizeExceeded();
  output_.CommitDirect(count);
  if (count > 0) written_ += static_cast<uint64_t>(count);
}

void AbCheckLocalHeaderOffset(TAbZipArchive& archive, TAbZipItem& item) {
  if (archive.IsSpanned()) return;
  const uint64_t size = static_cast<uint64_t>(archive.ArchiveStream()->Size());
  // The first test keeps the subtraction in the second from wrapping. With the 30-byte fixed part
  // and an archive of 1000 bytes, offset 970 is the last one accepted.
  if (item.RelativeOffset() > size || size - item.RelativeOffset() < Ab_ZipLocalHeaderFixedSize)
    throw EAbZipRefused(AbZipOutOfBounds, "The member's local header offset " + Decimal(item.RelativeOffset()) +
                                              " lies beyond the end of the archive (" + Decimal(size) + " bytes)");
}

namespace {

// The bytes a member's extraction reads (see AbExpectMember); empty when none can be named.
TStreamExtent MemberExtent(const TAbZipItem& item) {
  // The most a member can take: its local header with the longest name and extra field, its
  // data, and a ZIP64 data descriptor with signature; the next record's signature is looked at.
  constexpr uint64_t kHeadersAndDescriptor = Ab_ZipLocalHeaderFixedSize + 2 * 0xFFFF + 24;
  constexpr uint64_t kLookedBeyond = 8;
  const uint64_t start = item.RelativeOffset();
  // Every sum below is capped by this distance to the top of the range, so a huge offset or packed
  // size from the record cannot wrap start + most around to a small end.
  const uint64_t room = UINT64_MAX - start;
  const uint64_t packed = std::min(item.PackedSize64(), room - std::min(room, kHeadersAndDescriptor));
  const uint64_t most = std::min(room, packed + kHeadersAndDescriptor);
  uint64_t end = start + most;
  // A known limit nearer than the worst case shortens the extent. For a start of 1000, 500 packed
  // bytes and a limit of 1600, the worst case would reach past 132,000, but the extent ends at
  // 1608.
  if (item.DataLimit() > start && item.DataLimit() - start < most) end = item.DataLimit() + kLookedBeyond;
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
  // Stream positions are signed, so a start beyond their range gives an empty extent, which both
  // callers skip.
  if (start >= limit) return {};
  return {static_cast<int64_t>(start), static_cast<int64_t>(std::min(end, limit))};
}

}  // namespace

void AbExpectMember(TAbZipArchive& archive, const TAbZipItem& item) {
  if (archive.IsSpanned()) return;
  const TStreamExtent extent = MemberExtent(item);
  if (extent.End > extent.Start) archive.ArchiveStream()->Expect(extent.Start, extent.End);
}

TAbMembersAhead::TAbMembersAhead(TAbZipArchive& archive, const std::vector<int32_t>& indices) {
  if (archive.IsSpanned() || indices.empty()) return;
  std::vector<TStreamExtent> extents;
  extents.reserve(indices.size());
  for (const int32_t index : indices) {
    const TStreamExtent extent = MemberExtent(archive.ZipItem(index));
    if (extent.End > extent.Start) extents.push_back(extent);
  }
  // Set only past the early return, so the destructor withdraws the list only if this object
  // handed one over. The archive's stream must still exist then.
  stream_ = archive.ArchiveStream();
  stream_->ExpectInTurn(extents);
}

TAbMembersAhead::~TAbMembersAhead() {
  if (stream_) stream_->ExpectInTurn({});
}

// Uses subtractions after a start check instead of adding start and size, which could overflow for
// sizes taken from the record.
void AbCheckMemberPlacement(TAbZipArchive& archive, TAbZipItem& item, int64_t dataStart) {
  if (archive.IsSpanned()) return;
  const uint64_t size = static_cast<uint64_t>(archive.ArchiveStream()->Size());
  const uint64_t start = static_cast<uint64_t>(dataStart);
  const uint64_t packed = item.PackedSize64();
  if (start > size || packed > size - start)
    throw EAbZipRefused(AbZipOutOfBounds, "The member's " + Decimal(packed) + " bytes of compressed data at offset " +
                                              Decimal(start) + " run past the end of the archive (" + Decimal(size) +
                                              " bytes)");
  // A limit of 0 is a special mark for a shared local header. It is tested first because the
  // general overlap test would catch it too, but with a less exact message.
  if (item.DataLimit() == 0)
    throw EAbZipRefused(AbZipOverlap, "The member shares its local header with another member of a different name "
                                      "(overlapping members: possible zip bomb)");
  // Data may end exactly at the limit: with a start of 1900 and a limit of 2000, 100 bytes pass
  // and 101 are refused.
  if (start > item.DataLimit() || packed > item.DataLimit() - start)
    throw EAbZipRefused(AbZipOverlap, "The member's compressed data overlaps the next member or the central "
                                      "directory (overlapping members: possible zip bomb)");
}

void AbCompareLocalHeader(const TAbZipItem& item, const TAbZipLocalFileHeader& local) {
  if (local.Method != item.CentralMethod())
    Mismatch("compression method", Decimal(local.Method), Decimal(item.CentralMethod()));
  if (local.Encrypted() != item.CentralEncrypted())
    Mismatch("encryption flag", local.Encrypted() ? "set" : "clear", item.CentralEncrypted() ? "set" : "clear");
  // With this flag the CRC and sizes follow the data and the local fields need not hold them, so
  // there is nothing to compare yet; AbCompareDataDescriptor does it later.
  if ((local.Flags & Ab_ZipFlagDataDescriptor) != 0) return;
  if (local.Crc32 != item.CentralCrc32()) Mismatch("CRC-32", Hex8(local.Crc32), Hex8(item.CentralCrc32()));
  // The local sizes are widened first, since a field holding the marker would never equal the real
  // size. The zeros stand for the offset and start disk a local header lacks.
  const TAbZip64Sizes sizes = AbResolveZip64(local, 0, 0, false);
  if (sizes.PackedSize != item.PackedSize64())
    Mismatch("compressed size", Decimal(sizes.PackedSize), Decimal(item.PackedSize64()));
  if (sizes.UnpackedSize != item.UnpackedSize64())
    Mismatch("uncompressed size", Decimal(sizes.UnpackedSize), Decimal(item.UnpackedSize64()));
}

// The format lets a descriptor go with or without a signature and with 4- or 8-byte sizes, so the
// form has to be worked out from what surrounds it.
TAbDataDescriptorReading AbReadDataDescriptor(TStream& stream, int64_t dataEnd, const TAbZipItem& item,
                                              bool localZip64) {
  // Room for the longest form and a look beyond: 4 bytes of signature, 20 of wide fields and 4 of
  // the next record's signature.
  uint8_t bytes[28] = {};
  stream.Seek(dataEnd, soBeginning);
  // A stream that cannot stand exactly at dataEnd, such as a window that clamps the seek, counts
  // as delivering nothing; every form is then too long and Found stays at its default.
  const int32_t n = stream.Position() == dataEnd ? AbReadFully(stream, bytes, sizeof bytes) : 0;
  const bool signature = n >= 4 && AbLoadLE32(bytes) == Ab_ZipDataDescriptorSignature;
  struct TForm {
    int32_t Skip;
    bool Wide;
  };
  auto read = [&](TForm form) {
    TAbDataDescriptorReading r;
    // The CRC takes 4 bytes, and the two sizes take 16 wide or 8 narrow. With a signature the
    // whole is 24 or 16 bytes.
    const int32_t length = form.Skip + (form.Wide ? 20 : 12);
    if (n < length) return r;
    const uint8_t* p = bytes + form.Skip;
    r.Found = true;
    r.Length = length;
    r.Crc32 = AbLoadLE32(p);
    r.PackedSize = form.Wide ? AbLoadLE64(p + 4) : AbLoadLE32(p + 4);
    r.UnpackedSize = form.Wide ? AbLoadLE64(p + 12) : AbLoadLE32(p + 8);
    return r;
  };
  auto lands = [&](TForm form) {
    const int32_t length = form.Skip + (form.Wide ? 20 : 12);
    return n >= length + 4 && IsRecordSignature(AbLoadLE32(bytes + length));
  };
  auto matches = [&](const TAbDataDescriptorReading& r) {
    return r.Found && r.Crc32 == item.CentralCrc32() && r.PackedSize == item.PackedSize64() &&
           r.UnpackedSize == item.UnpackedSize64();
  };
  const int32_t skip = signature ? 4 : 0;
  // A ZIP64 local header settles the width, so no form is tried out, and the fields are taken even
  // without a signature.
  if (localZip64) return read({skip, true});
  const std::initializer_list<TForm> forms = {{skip, false}, {skip, true}};
  // Where the next record begins is asked before the central directory's values, so a descriptor
  // with wrong values is still read in its true form and the mismatch can be reported. The narrow
  // form is tried first and wins if both land.
  for (const TForm form : forms)
    if (lands(form)) return read(form);
  for (const TForm form : forms)
    if (matches(read(form))) return read(form);
  // Without a signature and landing nowhere, what follows the data is no descriptor at all.
  return signature ? read({4, false}) : TAbDataDescriptorReading{};
}

void AbCompareDataDescriptor(const TAbZipItem& item, const TAbDataDescriptorReading& d) {
  // A descriptor that was not found passes without complaint; only values actually read are held
  // against the central directory.
  if (!d.Found) return;
  auto mismatch = [](const std::string& field, const std::string& there, const std::string& central) {
    throw AbWithDetail<EAbZipInvalidLFH>("the data descriptor's " + field + " is " + there + ", the central directory's " +
                                         central);
  };
  if (d.Crc32 != item.CentralCrc32()) mismatch("CRC-32", Hex8(d.Crc32), Hex8(item.CentralCrc32()));
  if (d.PackedSize != item.PackedSize64())
    mismatch("compressed size", Decimal(d.PackedSize), Decimal(item.PackedSize64()));
  if (d.UnpackedSize != item.UnpackedSize64())
    mismatch("uncompressed size", Decimal(d.UnpackedSize), Decimal(item.UnpackedSize64()));
}
