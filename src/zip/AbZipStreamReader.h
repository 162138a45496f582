// AbZipStreamReader.h - TAbZipStreamReader: a ZIP archive read front to back from a stream that
// cannot seek (a pipe), member after member from the local headers, then checked against the
// central directory when the stream reaches it.
//
// A member's sizes come from its local header, or, when flag bit 3 says they follow the data, from
// the data descriptor behind it (with or without its signature; 8-byte sizes when the local header
// has a ZIP64 extra). Such a member must end by itself: Deflate, Deflate64, BZip2, Zstandard, XZ and
// LZMA with its end marker do; stored data ends at the first descriptor whose CRC-32 and size match
// what came before it and which a record signature (or the end of the stream) follows; the old
// methods 1 to 6, PPMd (its decoder reads ahead) and WinZip AES cannot be followed that way and
// fail, ending the reading. Members with known sizes
// are decoded by the same member extraction as from a file, through a context archive whose
// archive stream is the forward stream.
//
// The central directory is compared with what the stream held: a member it does not list, lists
// under another name, method, CRC-32 or size, or lists but never appeared (a local header it places
// where none was) each becomes one disagreement. Memory is bounded: the stream buffer is fixed,
// and per member only its name, offset and checked values are kept for that comparison (and,
// when extracting, a hash of its target path: a file met again gets the existence probe).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/AbExcept.h"
#include "platform/Streams.h"
#include "zip/AbForwardStream.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipAudit.h"
#include "zip/AbZipItem.h"
#include "zip/AbZipNames.h"
#include "zip/AbZipRecords.h"

// The stream cannot be read as a ZIP archive from front to back (a spanned set, members only
// the central directory finds, no local header at all), or reading had to stop inside it.
class EAbZipStreamError : public EAbZipException {
public:
  explicit EAbZipStreamError(std::string message) : EAbZipException(std::move(message)) {}
};

// One member as its local header describes it.
struct TAbStreamMember {
  int64_t Offset = 0;  // of the local header, counted from the first byte of the stream
  TAbZipLocalFileHeader Local;
  bool Zip64 = false;        // the local header carries a ZIP64 extra
  bool SizesFollow = false;  // flag bit 3: CRC-32 and sizes are in the data descriptor
  uint64_t PackedSize = 0;   // from the local header (ZIP64 extra applied); 0 or unreliable when SizesFollow
  uint64_t UnpackedSize = 0;
};

// Memory for member copies, reused from one to the next: grown when short, never cleared.
struct TAbCopyBuffer {
  std::unique_ptr<uint8_t[]> Data;
  size_t Capacity = 0;
  void Reserve(size_t size) {
    if (size <= Capacity) return;
    Capacity = std::max(size, Capacity * 2);
    Data = std::make_unique_for_overwrite<uint8_t[]>(Capacity);
  }
};

// A member read out of the stream whole (local header and data) to be decoded elsewhere, on
// another thread, from memory.
struct TAbStreamMemberCopy {
  int64_t Offset = 0;    // of the local header in the stream; Bytes hold the stream from there on
  TAbCopyBuffer Bytes;   // the first Length bytes count
  size_t Length = 0;
  bool Truncated = false;  // the stream ended before the member's data did
  std::shared_ptr<TAbZipItem> Item;
  std::string Name;
};

// What reading a member through showed: its CRC-32 and sizes, and the position behind it.
struct TAbStreamMemberEnd {
  uint32_t Crc32 = 0;
  uint64_t PackedSize = 0;
  uint64_t UnpackedSize = 0;
  int64_t End = 0;  // behind its data and data descriptor
};

// One way the central directory disagrees with what the stream held.
struct TAbStreamDisagreement {
  std::string Member;       // the member's name as met (or as listed); empty for the stream as a whole
  std::string Field;        // "name", "method", "CRC-32", "sizes", "offset" or "listing"; empty for the stream
  std::string InStream;     // the stream's value (empty where it has none)
  std::string InDirectory;  // the central directory's value (empty where it has none)
  // The disagreement in words, the member first.
  std::string Text() const;
};

class TAbZipStreamReader {
public:
  TAbZipStreamReader(TStream& source, const TAbZipNameOptions& nameOptions);
  TAbZipStreamReader(const TAbZipStreamReader&) = delete;
  TAbZipStreamReader& operator=(const TAbZipStreamReader&) = delete;

  // The archive whose password, password event, retries, progress event, base folder, extract
  // options and overwrite question member decoding and target preparation use. It holds no items.
  TAbZipArchive& Context() { return context_; }

  // Moves to the next member (passing over the data of the current one when it was not decoded)
  // and reads its local header; false once the central directory or the end of the stream comes.
  // Raises EAbZipStreamError when the stream is no ZIP archive read this way or cannot be followed.
  bool Next();
  const TAbStreamMember& Member() const { return member_; }
  // The member in the shape member extraction takes: name (read with the name options), times
  // and extras from the local header; no external attributes (only the central directory has them).
  TAbZipItem& Item() { return *item_; }
  // The same item, to be kept beyond the next call of Next.
  std::shared_ptr<TAbZipItem> SharedItem() const { return item_; }
  const std::string& Name() { return name_; }

  // Decodes the member's data into output and checks its CRC-32 and size against the local header
  // or the data descriptor. After a failure the stream is moved behind the member when its end is
  // known; when it is not, the next call of Next raises.
  void Decode(TStream& output);
  // Decodes the member into a new file at path and gives it the member's time and attributes; on
  // any failure the file is removed (a file whose CRC-32 alone failed stays when keepIfCrcFails).
  void DecodeToFile(const std::string& path, bool keepIfCrcFails);
  // Whether Next can pass over the member's data without decoding it (its sizes are known); else
  // Next decodes it into nothing, and a failure of that decoding comes from Next.
  bool EndKnown() const { return !member_.SizesFollow; }
  // After a Decode that succeeded: the CRC-32 and sizes the data proved (those of its data
  // descriptor, when its sizes follow it), and where the member ended.
  TAbStreamMemberEnd DecodedMember();

  // Whether the member can be read out whole by TakeOut: its sizes are known, it is not encrypted
  // (a password question belongs to the reading thread) and it takes at most maxBytes.
  bool CanTakeOut(uint64_t maxBytes) const;
  // Reads the member's local header and data into a copy, which DecodeCopy then decodes exactly
  // as Decode would have; the stream moves on behind the member. Item() is gone with the copy.
  // buffer: memory of an earlier copy to reuse (grown when short).
  TAbStreamMemberCopy TakeOut(TAbCopyBuffer buffer = {});
  // Decodes a copy into output through context (an archive holding no items, one per thread),
  // with the checks and failures Decode has.
  static void DecodeCopy(TAbZipArchive& context, TAbStreamMemberCopy& copy, TStream& output);

  // Reads the central directory and end records (after Next returned false) and compares them with
  // the members met; empty when everything agrees.
  std::vector<TAbStreamDisagreement> Finish();
  // What the default reading warns of, as unzip and 7-Zip do (AbZipAudit.h's kinds leading-data,
  // trailing-data, concatenated-archive): bytes in front of the first member that are no
  // self-extracting stub, and, once Finish read the end record, what follows it.
  const std::vector<TAbZipFinding>& Warnings() const { return warnings_; }

private:
  // What the comparison with the central directory needs of a member met: the CRC-32 and sizes
  // found by decoding, or the local header's for a member passed over.
  struct TMet {
    int64_t Offset;
    std::string RawName;
    std::string Name;
    uint16_t Method;
    uint32_t Crc32;
    uint64_t PackedSize;
    uint64_t UnpackedSize;
  };

  void FindFirstRecord();
  void ReadLocalHeader();
  void PassOver();
  void DecodeKnownSize(TStream& output);
  void DecodeFollowingSizes(TStream& output);
  uint32_t CopyStoredUntilDescriptor(TStream& output, uint64_t& packed);
  uint32_t DecodeWithTable(TStream& output, uint64_t& packed);
  void ReadDescriptor(uint32_t crc, uint64_t packed, uint64_t unpacked);
  void Recover(int64_t dataStart);
  uint32_t PeekSignature();
  void Record(uint32_t crc, uint64_t packed, uint64_t unpacked);
  void ReadEndRecords();

  TAbForwardStream in_;
  TAbZipNameOptions nameOptions_;
  TAbZipArchive context_;
  TAbStreamMember member_;
  std::shared_ptr<TAbZipItem> item_;
  std::string name_;
  bool started_ = false;
  bool inMember_ = false;  // a local header was read and its data not yet passed
  bool dataEnded_ = false; // the current member's data (and descriptor) have been read through
  bool lost_ = false;      // the end of a member could not be found
  std::string lostReason_;
  bool reachedDirectory_ = false;
  int64_t firstLocal_ = -1;
  std::vector<TMet> met_;
  std::vector<TAbZipFinding> warnings_;
};
