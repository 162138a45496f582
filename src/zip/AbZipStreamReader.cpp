// AbZipStreamReader.cpp - following a ZIP archive through a forward-only stream: the first local
// header (behind a self-extracting stub), each member's data and descriptor, the central
// directory compared with what came before it.
#include "zip/AbZipStreamReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "methods/AbMethods.h"
#include "platform/AbCrc32.h"
#include "platform/FileSystem.h"
#include "zip/AbBitBkt.h"
#include "zip/AbDfCryS.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipMemberBounds.h"

namespace {

constexpr int32_t kTableBlock = 64 * 1024;
constexpr int32_t kStubScanBlock = 64 * 1024;

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

bool IsRecordSignature(uint32_t signature) {
  return signature == Ab_ZipLocalFileHeaderSignature || signature == Ab_ZipCentralDirectorySignature ||
         signature == Ab_ZipEndCentralDirectorySignature || signature == Ab_Zip64EndRecordSignature ||
         signature == Ab_ZipDataDescriptorSignature;
}

bool IsDirectorySignature(uint32_t signature) {
  return signature == Ab_ZipCentralDirectorySignature || signature == Ab_ZipEndCentralDirectorySignature ||
         signature == Ab_Zip64EndRecordSignature;
}

uint64_t LoadSize(const uint8_t* p, int width) { return width == 8 ? AbLoadLE64(p) : AbLoadLE32(p); }

// A data descriptor's layout: an optional signature, the CRC-32, two sizes of 4 or 8 bytes.
struct TDescriptorForm {
  bool Signed;
  int Width;
  int32_t Length() const { return (Signed ? 4 : 0) + 4 + 2 * Width; }
};

struct TDescriptorValues {
  uint32_t Crc32;
  uint64_t PackedSize;
  uint64_t UnpackedSize;
};

TDescriptorValues ReadForm(const uint8_t* p, TDescriptorForm form) {
  const uint8_t* q = p + (form.Signed ? 4 : 0);
  return {AbLoadLE32(q), LoadSize(q + 4, form.Width), LoadSize(q + 4 + form.Width, form.Width)};
}

// Whether the bytes at p, found behind a stub, are a local header rather than the same four
// signature bytes inside the stub's code or data (a self-extractor's own code often holds them).
// Every field writers fill in must be in range; where the member's data ends within the bytes
// seen, a record must follow it. A real first member refused here still shows: the central
// directory then lists a member that never came.
bool LooksLikeLocalHeader(const uint8_t* p, int32_t available) {
  constexpr int32_t kFixed = 30;
  if (available < kFixed) return false;
  constexpr uint16_t kReservedFlags = 0xD780;  // bits 7-10, 12, 14 and 15
  const uint16_t version = AbLoadLE16(p + 4);
  const uint16_t flags = AbLoadLE16(p + 6);
  const uint16_t method = AbLoadLE16(p + 8);
  const uint16_t time = AbLoadLE16(p + 10);
  const uint16_t date = AbLoadLE16(p + 12);
  const uint16_t nameLength = AbLoadLE16(p + 26);
  const uint16_t extraLength = AbLoadLE16(p + 28);
  const bool registeredMethod = method <= 20 || (method >= 93 && method <= 99);
  const bool timeInRange = (time >> 11) < 24 && ((time >> 5) & 0x3F) < 60 && (time & 0x1F) < 30;
  const unsigned month = (date >> 5) & 0x0F;
  const bool dateInRange = date == 0 || (month >= 1 && month <= 12 && (date & 0x1F) != 0);
  if ((version & 0xFF) > 63 || (flags & kReservedFlags) != 0 || !registeredMethod || !timeInRange || !dateInRange ||
      nameLength == 0)
    return false;
  const int32_t nameEnd = kFixed + nameLength;
  if (nameEnd <= available && std::memchr(p + kFixed, 0, nameLength) != nullptr) return false;
  if ((flags & Ab_ZipFlagDataDescriptor) != 0) return true;
  const uint64_t dataEnd = static_cast<uint64_t>(nameEnd) + extraLength + AbLoadLE32(p + 18);
  if (AbLoadLE32(p + 18) == 0xFFFFFFFF || dataEnd + 4 > static_cast<uint64_t>(available)) return true;
  const uint32_t next = AbLoadLE32(p + dataEnd);
  return next == Ab_ZipLocalFileHeaderSignature || IsDirectorySignature(next) || next == Ab_Zip64LocatorSignature ||
         next == Ab_ZipDataDescriptorSignature;
}

// The stream as a member copy holds it: positions count from the start of the stream, as the
// member's offsets do; its size is not known, as from the stream itself.
class TAbMemberCopyStream : public TStream {
public:
  TAbMemberCopyStream(int64_t offset, const uint8_t* bytes, size_t length)
      : offset_(offset), bytes_(bytes), length_(static_cast<int64_t>(length)) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int64_t at = position_ - offset_;
    if (count <= 0 || at < 0 || at >= length_) return 0;
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, length_ - at));
    std::memcpy(buffer, bytes_ + at, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == soEnd) return -1;
    position_ = origin == soCurrent ? position_ + offset : offset;
    return position_;
  }
  int64_t Size() override { return -1; }

private:
  int64_t offset_;
  const uint8_t* bytes_;
  int64_t length_;
  int64_t position_ = 0;
};

}  // namespace

TAbZipStreamReader::TAbZipStreamReader(TStream& source, const TAbZipNameOptions& nameOptions)
    : in_(source), nameOptions_(nameOptions), context_(&in_, "-") {
  context_.SetNameOptions(nameOptions);
  // Targets are met one after another, never listed ahead.
  context_.LinkGuard().TrackTargetsAsTheyCome();
}

uint32_t TAbZipStreamReader::PeekSignature() {
  const uint8_t* p = nullptr;
  return in_.Peek(p, 4) == 4 ? AbLoadLE32(p) : 0;
}

void TAbZipStreamReader::FindFirstRecord() {
  const uint8_t* head = nullptr;
  const int32_t headLength = in_.Peek(head, 4);
  const bool stub = (headLength >= 2 && head[0] == 'M' && head[1] == 'Z') ||
                    (headLength == 4 && AbLoadLE32(head) == 0x464C457F);  // "\x7fELF"
  uint32_t signature = PeekSignature();
  // "PK00": an archive once meant to span that fitted on one volume; the records follow it.
  if (signature == Ab_ZipPossiblySpannedSignature) {
    in_.Seek(4, soCurrent);
    signature = PeekSignature();
  }
  if (signature == Ab_ZipSpannedSetSignature)
    throw EAbZipStreamError("this is a volume of a spanned set: extract the set from its files");
  if (signature == Ab_ZipEndCentralDirectorySignature) {
    // An archive without members is its end record alone.
    const uint8_t* p = nullptr;
    if (in_.Peek(p, Ab_ZipEndRecordFixedSize) == Ab_ZipEndRecordFixedSize && AbLoadLE16(p + 10) == 0) {
      reachedDirectory_ = true;
      return;
    }
  }
  if (IsDirectorySignature(signature))
    throw EAbZipStreamError("its members can only be found through the central directory: extract it from a file");
  if (signature == Ab_ZipLocalFileHeaderSignature) {
    firstLocal_ = in_.Position();
    return;
  }
  // Anything else in front of the first local header is a stub (a self-extractor) and is skipped.
  for (;;) {
    const uint8_t* p = nullptr;
    const int32_t n = in_.Peek(p, kStubScanBlock);
    int32_t i = 0;
    while (i + 4 <= n && (p[i] != 'P' || AbLoadLE32(p + i) != Ab_ZipLocalFileHeaderSignature)) ++i;
    if (i + 4 > n) {
      if (n < 4) throw EAbZipStreamError("the stream holds no ZIP member (no local header was found)");
      in_.Seek(n - 3, soCurrent);
      continue;
    }
    in_.Seek(i, soCurrent);
    const uint8_t* candidate = nullptr;
    const int32_t available = in_.Peek(candidate, TAbForwardStream::kMaxPeek);
    if (LooksLikeLocalHeader(candidate, available)) {
      firstLocal_ = in_.Position();
      if (!stub) {
        const std::string count = std::to_string(firstLocal_);
        warnings_.push_back({{}, "leading data", count, {}, "leading-data", count + " bytes in front of the first member"});
      }
      return;
    }
    in_.Seek(1, soCurrent);
  }
}

bool TAbZipStreamReader::Next() {
  if (lost_) throw EAbZipStreamError(lostReason_);
  if (reachedDirectory_) return false;
  if (inMember_) PassOver();
  if (!started_) {
    started_ = true;
    FindFirstRecord();
    if (reachedDirectory_) return false;
  }
  if (in_.AtEnd()) {
    reachedDirectory_ = true;
    return false;
  }
  const uint8_t* p = nullptr;
  const bool cutShort = in_.Peek(p, 4) < 4;
  const uint32_t signature = PeekSignature();
  if (signature == Ab_ZipLocalFileHeaderSignature || cutShort) {
    ReadLocalHeader();  // a signature cut short fails there
    return true;
  }
  if (IsDirectorySignature(signature)) {
    reachedDirectory_ = true;
    return false;
  }
  lost_ = true;
  lostReason_ = "the stream holds no ZIP record at offset " + std::to_string(in_.Position());
  throw EAbZipStreamError(lostReason_);
}

void TAbZipStreamReader::ReadLocalHeader() {
  member_ = TAbStreamMember{};
  member_.Offset = in_.Position();
  bool whole = false;
  try {
    member_.Local.ReadFrom(in_);
    whole = in_.Position() == member_.Offset + Ab_ZipLocalHeaderFixedSize + member_.Local.NameLength +
                                   member_.Local.ExtraLength;
  } catch (const std::exception&) {
  }
  if (!whole) {
    lost_ = true;
    lostReason_ = "the stream ends inside the local header at offset " + std::to_string(member_.Offset);
    throw EAbZipStreamError(lostReason_);
  }
  const TAbZipLocalFileHeader& local = member_.Local;
  member_.Zip64 = AbFindExtraBlock(local.ExtraField().Bytes(), Ab_ExtraZip64).has_value();
  member_.SizesFollow = (local.Flags & Ab_ZipFlagDataDescriptor) != 0;
  const TAbZip64Sizes sizes = AbResolveZip64(local, 0, 0, false);
  member_.PackedSize = sizes.PackedSize;
  member_.UnpackedSize = sizes.UnpackedSize;

  // Names, times and extras go through the same code as an archive's items do.
  item_ = std::make_shared<TAbZipItem>();
  item_->ReadFromLocalHeader(local, nameOptions_);
  item_->SetPackedSize(static_cast<int64_t>(member_.PackedSize));
  item_->SetUnpackedSize(static_cast<int64_t>(member_.UnpackedSize));
  item_->SetRelativeOffset(static_cast<uint64_t>(member_.Offset));
  name_ = item_->StoredName();
  inMember_ = true;
}

void TAbZipStreamReader::Record(uint32_t crc, uint64_t packed, uint64_t unpacked) {
  met_.push_back({member_.Offset, member_.Local.NameField().Bytes(), name_, member_.Local.Method, crc, packed,
                  unpacked});
}

void TAbZipStreamReader::PassOver() {
  if (member_.SizesFollow) {
    TAbBitBucketStream sink;
    Decode(sink);
    return;
  }
  inMember_ = false;
  const int64_t dataEnd = AbDataEnd(in_.Position(), member_.PackedSize);
  if (in_.Seek(dataEnd, soBeginning) != dataEnd) {
    lost_ = true;
    lostReason_ = "the stream ends inside the data of " + name_;
    throw EAbZipStreamError(lostReason_);
  }
  Record(member_.Local.Crc32, member_.PackedSize, member_.UnpackedSize);
}

void TAbZipStreamReader::Decode(TStream& output) {
  if (!inMember_) throw EAbZipStreamError("no member is open for decoding");
  inMember_ = false;
  const int64_t dataStart = in_.Position();
  dataEnded_ = false;
  try {
    if (member_.SizesFollow) DecodeFollowingSizes(output);
    else DecodeKnownSize(output);
  } catch (...) {
    Recover(dataStart);
    throw;
  }
}

TAbStreamMemberEnd TAbZipStreamReader::DecodedMember() {
  if (met_.empty()) throw EAbZipStreamError("no member has been decoded");
  const TMet& met = met_.back();
  return {met.Crc32, met.PackedSize, met.UnpackedSize, in_.Position()};
}

bool TAbZipStreamReader::CanTakeOut(uint64_t maxBytes) const {
  if (!inMember_ || member_.SizesFollow || member_.Local.Encrypted()) return false;
  const uint64_t header = static_cast<uint64_t>(Ab_ZipLocalHeaderFixedSize) + member_.Local.NameLength +
                          member_.Local.ExtraLength;
  return member_.PackedSize <= maxBytes && header + member_.PackedSize <= maxBytes;
}

TAbStreamMemberCopy TAbZipStreamReader::TakeOut(TAbCopyBuffer buffer) {
  if (!CanTakeOut(UINT32_MAX)) throw EAbZipStreamError("no member is open to be read out");
  inMember_ = false;
  dataEnded_ = true;
  const int64_t dataEnd = AbDataEnd(in_.Position(), member_.PackedSize);
  TAbStreamMemberCopy copy;
  copy.Offset = member_.Offset;
  const auto length = static_cast<size_t>(dataEnd - member_.Offset);
  copy.Bytes = std::move(buffer);
  copy.Bytes.Reserve(length);
  // The local header was just read: it is still within the stream's look-back.
  if (in_.Seek(member_.Offset, soBeginning) != member_.Offset)
    throw EAbZipStreamError("the local header of " + name_ + " is no longer in memory");
  const int32_t got = in_.Read(copy.Bytes.Data.get(), static_cast<int32_t>(length));
  copy.Length = static_cast<size_t>(std::max(got, 0));
  copy.Truncated = copy.Length < length;
  copy.Item = std::move(item_);
  copy.Name = name_;
  // As after a decoding: the local header's values are what the central directory is held to.
  Record(member_.Local.Crc32, member_.PackedSize, member_.UnpackedSize);
  if (copy.Truncated) {
    lost_ = true;
    lostReason_ = "the stream ends inside the data of " + name_;
  }
  return copy;
}

void TAbZipStreamReader::DecodeCopy(TAbZipArchive& context, TAbStreamMemberCopy& copy, TStream& output) {
  TAbMemberCopyStream bytes(copy.Offset, copy.Bytes.Data.get(), copy.Length);
  TStream* const saved = context.ExchangeArchiveStream(&bytes);
  try {
    ExtractMemberToStream(context, *copy.Item, &output);
  } catch (...) {
    context.ExchangeArchiveStream(saved);
    throw;
  }
  context.ExchangeArchiveStream(saved);
  if (copy.Truncated) throw EAbZipStreamError("the stream ends inside the data of " + copy.Name);
}

// After a failure: behind the member when its end is known, else reading cannot go on.
void TAbZipStreamReader::Recover(int64_t dataStart) {
  if (dataEnded_) return;
  if (member_.SizesFollow) {
    lost_ = true;
    lostReason_ = "the end of " + name_ + " cannot be found, so the rest of the stream cannot be read";
    return;
  }
  Record(member_.Local.Crc32, member_.PackedSize, member_.UnpackedSize);
  const int64_t dataEnd = AbDataEnd(dataStart, member_.PackedSize);
  if (in_.Seek(dataEnd, soBeginning) != dataEnd) {
    lost_ = true;
    lostReason_ = "the stream ends inside the data of " + name_;
  }
}

// Sizes known: the data is decoded exactly as from a file, the local header standing in for the
// central record.
void TAbZipStreamReader::DecodeToFile(const std::string& path, bool keepIfCrcFails) {
  // A member whose sizes follow its data has no size to go by.
  WriteDecodedFile(path, Item(), EndKnown() ? member_.UnpackedSize : 0, [this](TStream& output) { Decode(output); },
                   keepIfCrcFails);
}

void TAbZipStreamReader::DecodeKnownSize(TStream& output) {
  const int64_t dataEnd = AbDataEnd(in_.Position(), member_.PackedSize);
  ExtractMemberToStream(context_, *item_, &output);
  if (in_.Seek(dataEnd, soBeginning) != dataEnd) throw EAbZipStreamError("the stream ends inside the data of " + name_);
  dataEnded_ = true;
  Record(member_.Local.Crc32, member_.PackedSize, member_.UnpackedSize);
}

void TAbZipStreamReader::DecodeFollowingSizes(TStream& output) {
  const int64_t dataStart = in_.Position();
  const uint8_t method = member_.Local.MethodByte();
  const bool encrypted = member_.Local.Encrypted();
  TAbOutputLimit counted(output, UINT64_MAX);
  uint32_t crc = 0;
  uint64_t packed = 0;
  if (method == Ab_MethodDeflate || method == Ab_MethodDeflate64) {
    // The packed size only scales the progress reports here, and is not known.
    item_->SetPackedSize(INT32_MAX);
    crc = InflateMember(context_, *item_, counted, uint32_t{member_.Local.ModTime} << 16);
    packed = static_cast<uint64_t>(in_.Position() - dataStart);
  } else if (method == Ab_MethodStored && !encrypted) {
    crc = CopyStoredUntilDescriptor(counted, packed);
  } else if (method == Ab_MethodStored || method <= 6 || method == Ab_MethodWinZipAes || method == Ab_MethodPpmd ||
             (method == Ab_MethodLzma && (member_.Local.Flags & Ab_ZipFlagLzmaEndMarker) == 0)) {
    throw EAbZipStreamError("the data of " + name_ + " (" + AbMethodName(method) + (encrypted ? ", encrypted" : "") +
                            ") does not show where it ends and its sizes follow it: extract it from a file");
  } else {
    crc = DecodeWithTable(counted, packed);
  }
  dataEnded_ = true;
  ReadDescriptor(crc, packed, counted.Written());
}

// Stored data ends at the first descriptor that a record signature (or the end of the stream)
// follows and whose CRC-32 and sizes are those of the bytes before it. Bytes are written once no
// descriptor can start at them, so the look-ahead stays within one peek. The CRC-32 is carried
// forward from one candidate to the next, so that data full of would-be descriptors (each costs
// a CRC check) is still read in linear time.
uint32_t TAbZipStreamReader::CopyStoredUntilDescriptor(TStream& output, uint64_t& packed) {
  const int width = member_.Zip64 ? 8 : 4;
  const TDescriptorForm forms[] = {{true, width}, {false, width}};
  const int32_t tail = forms[0].Length() + 4;
  uint32_t running = 0xFFFFFFFF;  // over the bytes before p + upTo
  uint64_t done = 0;
  for (;;) {
    const uint8_t* p = nullptr;
    const int32_t n = in_.Peek(p, TAbForwardStream::kMaxPeek);
    const bool sourceEnds = n < TAbForwardStream::kMaxPeek;
    const int32_t last = sourceEnds ? n : n - tail;
    int32_t upTo = 0;
    for (int32_t e = 0; e <= last; ++e) {
      for (const TDescriptorForm& form : forms) {
        const int32_t after = e + form.Length();
        if (after > n) continue;
        const uint64_t size = done + static_cast<uint64_t>(e);
        // The low word of the packed size rules out almost every position at the cost of one load.
        if (AbLoadLE32(p + e + (form.Signed ? 8 : 4)) != static_cast<uint32_t>(size)) continue;
        if (form.Signed && AbLoadLE32(p + e) != Ab_ZipDataDescriptorSignature) continue;
        const TDescriptorValues v = ReadForm(p + e, form);
        if (v.PackedSize != size || v.UnpackedSize != size) continue;
        const bool followed = (after == n && sourceEnds) || (after + 4 <= n && IsRecordSignature(AbLoadLE32(p + after)));
        if (!followed) continue;
        Crc32Update(running, p + upTo, static_cast<size_t>(e - upTo));
        upTo = e;
        if (~running != v.Crc32) continue;
        output.WriteBuffer(p, e);
        in_.Seek(e, soCurrent);
        packed = v.PackedSize;
        return ~running;
      }
    }
    if (sourceEnds)
      throw EAbZipStreamError("the stream ends inside the stored data of " + name_ +
                              " (no data descriptor matches it)");
    Crc32Update(running, p + upTo, static_cast<size_t>(last - upTo));
    output.WriteBuffer(p, last);
    in_.Seek(last, soCurrent);
    done += static_cast<uint64_t>(last);
  }
}

// A method of the method table, fed from the stream until its decoder says the data ended; what it
// did not consume is handed back.
uint32_t TAbZipStreamReader::DecodeWithTable(TStream& output, uint64_t& packed) {
  const int64_t dataStart = in_.Position();
  const uint8_t method = member_.Local.MethodByte();
  auto decoder = AbMakeDecoder({method, member_.Local.Flags, UINT64_MAX, true});
  std::unique_ptr<TAbDfDecryptStream> decrypting;
  if (member_.Local.Encrypted()) {
    const uint32_t check = uint32_t{member_.Local.ModTime} << 16;
    TryPasswords(context_, [&](const std::string& password) {
      decrypting = std::make_unique<TAbDfDecryptStream>(in_, password, check);
      return decrypting->VerifyHeader();
    });
  }
  TStream& source = decrypting ? static_cast<TStream&>(*decrypting) : in_;
  const std::string methodName = AbMethodName(method);
  std::vector<uint8_t> in(kTableBlock);
  std::vector<uint8_t> out(kTableBlock);
  TAbDecodeBuffers buffers;
  uint32_t crc = 0xFFFFFFFF;
  for (;;) {
    if (buffers.InSize == 0 && !buffers.InputEnds) {
      const int32_t got = source.Read(in.data(), kTableBlock);
      buffers.In = in.data();
      buffers.InSize = static_cast<size_t>(std::max(got, 0));
      buffers.InputEnds = got <= 0;
    }
    const size_t inBefore = buffers.InSize;
    buffers.Out = out.data();
    buffers.OutSize = out.size();
    const bool ended = decoder->Decode(buffers);
    const size_t made = out.size() - buffers.OutSize;
    Crc32Update(crc, out.data(), made);
    output.WriteBuffer(out.data(), static_cast<int32_t>(made));
    if (ended) break;
    if (made == 0 && buffers.InSize == inBefore) {
      if (buffers.InputEnds) throw EAbMethodDataError(methodName + " data ends before the end of its stream");
      if (buffers.InSize > 0) throw EAbMethodDataError(methodName + " data is damaged (the decoder makes no progress)");
    }
  }
  in_.Seek(-static_cast<int64_t>(buffers.InSize), soCurrent);
  packed = static_cast<uint64_t>(in_.Position() - dataStart);
  return ~crc;
}

// Reads the descriptor behind data that decoded to crc and unpacked bytes from packed bytes. The
// local header's ZIP64 extra says 8-byte sizes; a descriptor of the other width or without its
// signature is taken when it, and not the expected form, agrees with the data.
void TAbZipStreamReader::ReadDescriptor(uint32_t crc, uint64_t packed, uint64_t unpacked) {
  const uint8_t* p = nullptr;
  const int32_t n = in_.Peek(p, 24);
  const int width = member_.Zip64 ? 8 : 4;
  const int other = 12 - width;
  const bool signature = n >= 4 && AbLoadLE32(p) == Ab_ZipDataDescriptorSignature;
  const TDescriptorForm candidates[] = {{signature, width}, {!signature, width}, {signature, other}, {!signature, other}};
  const TDescriptorForm* chosen = nullptr;
  for (const TDescriptorForm& form : candidates) {
    if (form.Signed && !signature) continue;
    if (form.Length() > n) continue;
    if (!chosen) chosen = &form;
    const TDescriptorValues v = ReadForm(p, form);
    if (v.Crc32 == crc && v.PackedSize == packed && v.UnpackedSize == unpacked) {
      chosen = &form;
      break;
    }
  }
  if (!chosen) {
    lost_ = true;
    lostReason_ = "the stream ends inside the data descriptor of " + name_;
    throw EAbZipStreamError(lostReason_);
  }
  const TDescriptorValues v = ReadForm(p, *chosen);
  in_.Seek(chosen->Length(), soCurrent);
  Record(crc, packed, unpacked);
  if (v.Crc32 != crc)
    throw AbWithDetail<EAbZipBadCRC>("the data's CRC-32 is " + Hex8(crc) + ", its data descriptor says " +
                                     Hex8(v.Crc32));
  // A compressed size that disagrees with data that ended by itself, decoding to the CRC-32 and
  // size its descriptor gives, is tolerated as unzip and 7-Zip tolerate it (the central directory
  // is still held to the bytes read).
  const bool packedTolerated = context_.RecordRules() == TAbRecordRules::Tolerant;
  if ((v.PackedSize != packed && !packedTolerated) || v.UnpackedSize != unpacked)
    throw AbWithDetail<EAbZipInvalidLFH>("the data descriptor gives " + std::to_string(v.PackedSize) + " packed and " +
                                         std::to_string(v.UnpackedSize) + " unpacked bytes; the data has " +
                                         std::to_string(packed) + " and " + std::to_string(unpacked));
}

std::string TAbStreamDisagreement::Text() const {
  const std::string who = Member.empty() ? std::string() : Member + ": ";
  if (Field.empty()) return InStream;  // about the stream as a whole, said by the stream's side
  if (Field == "listing") return who + "not listed in the central directory";
  if (Field == "name") return who + "the central directory names it " + InDirectory;
  if (Field == "offset") {
    std::string text = who + "the central directory places its local header at offset " + InDirectory +
                       ", where the stream has no member";
    if (!InStream.empty()) text += " (a member of that name came at offset " + InStream + ")";
    return text;
  }
  if (Field == "sizes") return who + "the sizes are " + InStream + " in the stream and " + InDirectory + " in the central directory";
  return who + "the " + Field + " is " + InStream + " in the stream and " + InDirectory + " in the central directory";
}

std::vector<TAbStreamDisagreement> TAbZipStreamReader::Finish() {
  std::vector<TAbStreamDisagreement> problems;
  const auto aboutTheStream = [&problems](std::string text) { problems.push_back({{}, {}, std::move(text), {}}); };
  if (lost_) {
    aboutTheStream(lostReason_);
    return problems;
  }
  if (!reachedDirectory_) throw EAbZipStreamError("the members have not all been read");
  if (PeekSignature() != Ab_ZipCentralDirectorySignature && met_.size() > 0) {
    aboutTheStream("the stream ends without a central directory, so its members cannot be checked against it");
    return problems;
  }
  std::unordered_map<int64_t, size_t> byOffset;
  for (size_t i = 0; i < met_.size(); ++i) byOffset.emplace(met_[i].Offset, i);
  std::vector<bool> listed(met_.size(), false);
  // Offsets count from the start of the archive, which a stub in front may not be part of.
  int64_t shift = -1;
  while (PeekSignature() == Ab_ZipCentralDirectorySignature) {
    TAbZipItem central;
    const int64_t start = in_.Position();
    bool whole = false;
    try {
      central.ReadFrom(in_, &nameOptions_);
      const auto variable = central.NameBytes().size() + central.ExtraBytes().size() + central.CommentBytes().size();
      whole = in_.Position() == start + Ab_ZipCentralHeaderFixedSize + static_cast<int64_t>(variable);
    } catch (const std::exception&) {
    }
    if (!whole) {
      aboutTheStream("the stream ends inside the central directory");
      break;
    }
    const auto offset = static_cast<int64_t>(central.RelativeOffset());
    if (shift < 0) shift = byOffset.count(offset) != 0 || firstLocal_ <= 0 ? 0 : firstLocal_;
    const std::string name = central.StoredName();
    const auto found = byOffset.find(offset + shift);
    if (found == byOffset.end()) {
      std::string cameAt;
      for (const TMet& m : met_)
        if (m.RawName == central.NameBytes()) {
          cameAt = std::to_string(m.Offset);
          break;
        }
      problems.push_back({name, "offset", cameAt, std::to_string(offset + shift)});
      continue;
    }
    const TMet& m = met_[found->second];
    listed[found->second] = true;
    if (m.RawName != central.NameBytes()) {
      // Another member's record: its other fields say nothing about this one.
      problems.push_back({m.Name, "name", m.Name, name});
      continue;
    }
    if (m.Method != central.CentralMethod())
      problems.push_back({m.Name, "method", AbMethodName(m.Method), AbMethodName(central.CentralMethod())});
    if (m.Crc32 != central.CentralCrc32()) problems.push_back({m.Name, "CRC-32", Hex8(m.Crc32), Hex8(central.CentralCrc32())});
    if (m.PackedSize != central.PackedSize64() || m.UnpackedSize != central.UnpackedSize64())
      problems.push_back({m.Name, "sizes",
                          std::to_string(m.PackedSize) + " packed, " + std::to_string(m.UnpackedSize) + " unpacked",
                          std::to_string(central.PackedSize64()) + ", " + std::to_string(central.UnpackedSize64())});
  }
  for (size_t i = 0; i < met_.size(); ++i)
    if (!listed[i]) problems.push_back({met_[i].Name, "listing", met_[i].Name, {}});
  ReadEndRecords();
  return problems;
}

// Behind the central directory: the ZIP64 end record and its locator, the end record with its
// comment, and whatever follows them, which a reader of the file would not take for this archive.
void TAbZipStreamReader::ReadEndRecords() {
  const uint8_t* p = nullptr;
  if (PeekSignature() == Ab_Zip64EndRecordSignature) {
    if (in_.Peek(p, 12) < 12) return;
    const uint64_t size = AbLoadLE64(p + 4);
    if (size > UINT32_MAX) return;
    in_.Seek(12 + static_cast<int64_t>(size), soCurrent);
  }
  if (PeekSignature() == Ab_Zip64LocatorSignature) in_.Seek(Ab_Zip64LocatorSize, soCurrent);
  if (PeekSignature() != Ab_ZipEndCentralDirectorySignature ||
      in_.Peek(p, Ab_ZipEndRecordFixedSize) < Ab_ZipEndRecordFixedSize)
    return;
  const int64_t after = in_.Position() + Ab_ZipEndRecordFixedSize + AbLoadLE16(p + 20);
  if (in_.Seek(after, soBeginning) != after || in_.AtEnd()) return;
  if (PeekSignature() == Ab_ZipLocalFileHeaderSignature) {
    const std::string at = std::to_string(after);
    warnings_.push_back({{}, "trailing data", at, {}, "concatenated-archive",
                         "another ZIP archive follows the end record at offset " + at +
                             ": this reading passes it over, a reader of the file takes its members"});
    return;
  }
  uint64_t count = 0;
  std::vector<uint8_t> sink(kTableBlock);
  for (int32_t n; (n = in_.Read(sink.data(), kTableBlock)) > 0;) count += static_cast<uint64_t>(n);
  const std::string bytes = std::to_string(count);
  warnings_.push_back({{}, "trailing data", bytes, {}, "trailing-data", bytes + " bytes follow the end record"});
}
