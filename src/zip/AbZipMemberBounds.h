// AbZipMemberBounds.h - what keeps one member's extraction inside its own bytes: the check of
// where its header and data lie, the window of the archive it is read through, the cap on what
// it may decode to, and the comparison of its local header and data descriptor with its central
// record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "zip/AbZipRecords.h"

class TAbZipArchive;
class TAbZipItem;

// Where a member's data ends: dataStart plus its packed size, or the largest position when a
// hostile (ZIP64) size would take it further. No stream reaches that position, so reading or
// seeking up to it finds the data cut short.
inline int64_t AbDataEnd(int64_t dataStart, uint64_t packedSize) {
  const auto room = static_cast<uint64_t>(INT64_MAX - dataStart);
  return packedSize > room ? INT64_MAX : dataStart + static_cast<int64_t>(packedSize);
}

// A read-only view of [start, end) of a source stream, positioned in the source's coordinates:
// reads stop at end, seeks are held inside the window.
class TAbMemberWindow : public TStream {
public:
  TAbMemberWindow(TStream& source, int64_t start, int64_t end) : source_(source), start_(start), end_(end) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return end_; }

private:
  TStream& source_;
  int64_t start_;
  int64_t end_;
};

// Passes writes on to the output until the declared size is reached; a write beyond it raises
// EAbZipRefused (AbZipSizeExceeded) before anything of it is written.
class TAbOutputLimit : public TStream {
public:
  TAbOutputLimit(TStream& output, uint64_t declared) : output_(output), declared_(declared) {}
  int32_t Read(void* buffer, int32_t count) override { return output_.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return output_.Seek(offset, origin); }
  int64_t Size() override { return output_.Size(); }
  uint64_t Written() const { return written_; }
  // The output's own span, no longer than what the declared size leaves.
  TDirectSpan DirectSpan() override;
  void CommitDirect(int64_t count) override;

private:
  [[noreturn]] void SizeExceeded() const;
  TStream& output_;
  uint64_t declared_;
  uint64_t written_ = 0;
};

// Raises EAbZipRefused before any decoding when the member's local header offset or its data
// lies beyond the end of the archive (AbZipOutOfBounds) or its data runs into the next member or
// the central directory (AbZipOverlap). dataStart is the position right after the local header.
void AbCheckMemberPlacement(TAbZipArchive& archive, TAbZipItem& item, int64_t dataStart);
// Raises EAbZipRefused (AbZipOutOfBounds) when the local header cannot start where the central
// record says.
void AbCheckLocalHeaderOffset(TAbZipArchive& archive, TAbZipItem& item);

// Tells the archive stream which bytes the member's extraction will read (TStream::Expect): its
// local header, data and data descriptor, up to where the next member or the central directory
// starts, and the few bytes after that the descriptor's reading looks at. A stream that fetches
// ahead (an archive read by range requests) then fetches the member in one piece and no further.
void AbExpectMember(TAbZipArchive& archive, const TAbZipItem& item);

// Tells the archive stream, for as long as it lives, which members a run will read and in which
// order (TStream::ExpectInTurn), so that a stream that fetches ahead fetches the next ones while
// one is decoded. Indices count the archive's items.
class TAbMembersAhead {
public:
  TAbMembersAhead(TAbZipArchive& archive, const std::vector<int32_t>& indices);
  ~TAbMembersAhead();
  TAbMembersAhead(const TAbMembersAhead&) = delete;
  TAbMembersAhead& operator=(const TAbMembersAhead&) = delete;

private:
  TStream* stream_ = nullptr;
};

// Raises EAbZipInvalidLFH, naming the field, when the local header contradicts the central
// record in what extraction relies on: method, encryption, and (without a data descriptor) CRC-32
// and sizes. Names, times, versions and extra fields may differ, as other readers allow.
void AbCompareLocalHeader(const TAbZipItem& item, const TAbZipLocalFileHeader& local);

// The data descriptor behind a member's data, read in whichever of its forms (with or without
// signature, 4- or 8-byte sizes) fits: 8-byte when the local header has a ZIP64 extra, else the
// reading that lands on the next record's signature or matches the central record.
struct TAbDataDescriptorReading {
  bool Found = false;
  int32_t Length = 0;  // of the form read: 12, 16, 20 or 24 bytes
  uint32_t Crc32 = 0;
  uint64_t PackedSize = 0;
  uint64_t UnpackedSize = 0;
};
TAbDataDescriptorReading AbReadDataDescriptor(TStream& stream, int64_t dataEnd, const TAbZipItem& item,
                                              bool localZip64);
// Raises EAbZipInvalidLFH naming the field when a found descriptor contradicts the central record.
void AbCompareDataDescriptor(const TAbZipItem& item, const TAbDataDescriptorReading& descriptor);
