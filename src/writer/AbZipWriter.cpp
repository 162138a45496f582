// AbZipWriter.cpp - the archive writer: a bounded pool of compressing threads ahead of one
// thread that writes members in order, then the central directory and the end records.
//
// Layout decisions. Sizes are known before a member is read, so a member gets a ZIP64 extra in
// its local header exactly when its size (with what encryption adds) does not fit 32 bits (its
// packed size never exceeds that: output a method does not make smaller is replaced by the stored
// bytes). Encrypted members carry WinZip AES's 0x9901 extra and method 99, AE-2 (no CRC-32: the
// authentication code stands for it), as 7-Zip writes them; ZipCrypto members need their CRC-32
// before the data, so a large one is read twice. The local header is
// written in front of the data and, for streamed members, filled in afterwards by seeking back;
// no data descriptors. The central directory carries a ZIP64 extra with only the fields that
// overflow, and the ZIP64 end record and locator appear only when the count, the directory's
// size or its offset overflow the classic end record.
#include "writer/AbZipWriter.h"
#include "writer/AbZipEditor.h"
#include "writer/AbZipPieces.h"

#if ABZ_WRITER_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "archive/AbExcept.h"
#include "platform/AbCrc32.h"
#include "platform/Exceptions.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/InterruptCleanup.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipNames.h"
#include "methods/AbMethods.h"
#include "zip/AbZipRecords.h"

namespace {

constexpr uint16_t kMadeByUnix = (3u << 8) | 30u;  // Unix, version 3.0 of the format
constexpr uint16_t kNeedZipCrypto = 20;
constexpr uint16_t kNeedZip64 = 45;
constexpr uint16_t kNeedAes = 51;
constexpr uint16_t kMethodAes = 99;
constexpr uint16_t kAesVersion = 2;  // AE-2
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr int32_t kPieceSize = 1 << 20;  // read size of streamed members
constexpr uint16_t kAlignmentExtra = 0xD935;  // zipalign's: the alignment, then zero padding

// ---- small byte builders --------------------------------------------------------------------

void PutLE16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void PutLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutLE64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string BytesOf(const TMemoryStream& stream) { return std::string(stream.Bytes().begin(), stream.Bytes().end()); }

// The extended timestamp block with the modification time alone (the same in both headers),
// when the time fits the signed 32-bit field most readers take it as.
std::string TimestampExtra(int64_t modified) {
  std::string block;
  if (modified < 0 || modified > 0x7FFFFFFF) return block;
  PutLE16(block, Ab_ExtraExtendedTimestamp);
  PutLE16(block, 5);
  block += '\x01';
  PutLE32(block, static_cast<uint32_t>(modified));
  return block;
}

// The calendar date and time of a Unix time in UTC (days counted from 1 March of year 0, so that
// leap days fall at the end of a year).
TLocalTime UtcOf(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  TLocalTime t;
  t.Day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  t.Month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  t.Year = static_cast<int>(yearOfEra + era * 400 + (t.Month <= 2 ? 1 : 0));
  t.Hour = static_cast<int>(rest / 3600);
  t.Minute = static_cast<int>(rest / 60 % 60);
  t.Second = static_cast<int>(rest % 60);
  return t;
}

// DOS date (high word) and time (low word) of a Unix time, in local time or UTC; 1980-01-01 for
// times the field cannot hold.
uint32_t DosDateTime(int64_t modified, bool utc) {
  TLocalTime t;
  if (utc)
    t = UtcOf(modified);
  else if (!UnixTimeToLocal(modified, t))
    t.Year = 0;
  if (t.Year < 1980 || t.Year > 2107) return (1u << 5 | 1u) << 16;
  const uint32_t date = static_cast<uint32_t>(((t.Year - 1980) << 9) | (t.Month << 5) | t.Day);
  const uint32_t time = static_cast<uint32_t>((t.Hour << 11) | (t.Minute << 5) | (t.Second / 2));
  return (date << 16) | time;
}

// ---- the run's settings and what a compressed member is ------------------------------------

// The options as one run applies them: the level resolved, level 0 turned into Store.
struct TSettings {
  TAbWriteMethod Method = TAbWriteMethod::Deflate;
  int Level = 6;
  TAbWriteEncryption Encryption = TAbWriteEncryption::None;
  std::string Password;
  std::optional<int64_t> TimeLimit;
};

TSettings SettingsOf(const TAbZipWriterOptions& options) {
  TSettings s;
  s.TimeLimit = options.TimeLimit;
  s.Method = options.Method;
  s.Level = options.Level < 0 ? AbMethodDefaultLevel(options.Method) : options.Level;
  if (s.Level == 0) s.Method = TAbWriteMethod::Store;
  if (s.Method == TAbWriteMethod::Store) s.Level = 0;
  if (!options.Password.empty()) {
    s.Encryption = options.Encryption;
    s.Password = options.Password;
  }
  return s;
}

// The member's time as written: clamped to the limit when there is one.
int64_t TimeOf(const TAbZipNewMember& m, const TSettings& s) {
  return s.TimeLimit ? std::min(m.ModifiedUnix, *s.TimeLimit) : m.ModifiedUnix;
}

// Files are encrypted when there is a password; folders and links never are.
bool Encrypts(const TAbZipNewMember& m, const TSettings& s) {
  return m.Kind == TPathKind::File && s.Encryption != TAbWriteEncryption::None;
}

// What the headers need of a member once it is written.
struct TWritten {
  TAbWriteMethod Method = TAbWriteMethod::Store;
  bool Encrypted = false;
  bool Descriptor = false;  // CRC-32 and sizes follow the data (streamed to an output that cannot seek)
  uint32_t Crc = 0;
  uint64_t PackedSize = 0;
  uint64_t Offset = 0;
};

struct TPacked : TWritten {
  std::vector<uint8_t> Data;  // the member's data, for members packed whole in memory
  std::exception_ptr Failure;
};

bool PacksWhole(const TAbZipNewMember& m, uint64_t limit) { return m.Kind != TPathKind::File || m.Size <= limit; }

std::string ChangedMessage(const std::string& path) { return path + ": changed while read: its size changed"; }

// The member's file, opened only when its path still leads to the file examined.
std::unique_ptr<TStream> OpenSource(const TAbZipNewMember& m) {
  TPathInfo listed;
  listed.Kind = TPathKind::File;
  listed.Size = m.Size;
  listed.Device = m.Device;
  listed.Inode = m.Inode;
  return OpenListedFile(m.SourcePath, listed);
}

// Reads exactly size bytes of the file and checks that nothing follows.
std::vector<uint8_t> ReadWholeFile(const TAbZipNewMember& m) {
  const std::unique_ptr<TStream> file = OpenSource(m);
  std::vector<uint8_t> bytes(static_cast<size_t>(m.Size));
  if (AbReadFully(*file, bytes.data(), static_cast<int32_t>(bytes.size())) != static_cast<int32_t>(bytes.size()))
    throw EReadError(ChangedMessage(m.SourcePath));
  uint8_t extra;
  if (file->Read(&extra, 1) != 0) throw EReadError(ChangedMessage(m.SourcePath));
  return bytes;
}

#if ABZ_WRITER_LIBDEFLATE
// A libdeflate compressor for one thread and level.
class TDeflater {
public:
  explicit TDeflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
    if (compressor_ == nullptr) throw std::bad_alloc();
  }
  ~TDeflater() { libdeflate_free_compressor(compressor_); }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  // The Deflate stream of the bytes when it is smaller than they are, else nothing.
  std::optional<std::vector<uint8_t>> Compress(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 2) return std::nullopt;
    std::vector<uint8_t> out(bytes.size() - 1);
    const size_t n = libdeflate_deflate_compress(compressor_, bytes.data(), bytes.size(), out.data(), out.size());
    if (n == 0) return std::nullopt;
    out.resize(n);
    return out;
  }

private:
  libdeflate_compressor* compressor_;
};
#else
// Without libdeflate (the Windows cross builds), whole members go through zlib (levels above 9 are
// zlib's 9).
class TDeflater {
public:
  explicit TDeflater(int level) : level_(level) {}

  // The Deflate stream of the bytes when it is smaller than they are, else nothing.
  std::optional<std::vector<uint8_t>> Compress(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    const std::unique_ptr<TAbStreamEncoder> encoder = AbMakeEncoder(TAbWriteMethod::Deflate, level_, bytes.size());
    if (!AbEncodeWhole(*encoder, bytes, out)) return std::nullopt;
    return out;
  }

private:
  int level_;
};
#endif

// The bytes compressed with the run's method, when that makes them smaller.
bool CompressWhole(const std::vector<uint8_t>& bytes, const TSettings& s, std::unique_ptr<TDeflater>& deflater,
                   std::vector<uint8_t>& out) {
  if (s.Method == TAbWriteMethod::Deflate) {
    if (!deflater) deflater = std::make_unique<TDeflater>(s.Level);
    std::optional<std::vector<uint8_t>> deflated = deflater->Compress(bytes);
    if (deflated) out = std::move(*deflated);
    return deflated.has_value();
  }
  const std::unique_ptr<TAbStreamEncoder> encoder = AbMakeEncoder(s.Method, s.Level, bytes.size());
  return AbEncodeWhole(*encoder, bytes, out);
}

// The data wrapped in the encryption's header and trailer, encrypted.
std::vector<uint8_t> EncryptWhole(std::vector<uint8_t> data, const TSettings& s, uint32_t crc) {
  const std::unique_ptr<TAbMemberEncryptor> encryptor = AbMakeEncryptor(s.Encryption, s.Password, crc);
  std::vector<uint8_t> out = encryptor->Header();
  encryptor->Encrypt(data.data(), data.size());
  out.insert(out.end(), data.begin(), data.end());
  const std::vector<uint8_t> trailer = encryptor->Trailer();
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

// Packs a member whole: reads the file (or takes the link target), computes the CRC, compresses
// when that helps and encrypts.
TPacked PackWhole(const TAbZipNewMember& m, const TSettings& s, std::unique_ptr<TDeflater>& deflater) {
  TPacked packed;
  std::vector<uint8_t> bytes;
  if (m.Kind == TPathKind::File) bytes = ReadWholeFile(m);
  if (m.Kind == TPathKind::SymbolicLink) bytes.assign(m.LinkTarget.begin(), m.LinkTarget.end());
  uint32_t crc = 0xFFFFFFFF;
  Crc32Update(crc, bytes.data(), bytes.size());
  packed.Crc = ~crc;
  if (s.Method != TAbWriteMethod::Store && m.Kind == TPathKind::File && CompressWhole(bytes, s, deflater, packed.Data))
    packed.Method = s.Method;
  if (packed.Method == TAbWriteMethod::Store) packed.Data = std::move(bytes);
  packed.Encrypted = Encrypts(m, s);
  if (packed.Encrypted) packed.Data = EncryptWhole(std::move(packed.Data), s, packed.Crc);
  packed.PackedSize = packed.Data.size();
  return packed;
}

// ---- the output file ------------------------------------------------------------------------

// Where the archive goes: a file that can be sought in, or a sink that takes bytes in order.
class TArchiveOutput {
public:
  virtual ~TArchiveOutput() = default;
  virtual bool Seekable() const = 0;
  virtual uint64_t Position() = 0;  // bytes written so far (for a file: where it stands)
  virtual void Seek(uint64_t position) = 0;
  virtual void Truncate(uint64_t size) = 0;
  virtual void Write(const void* data, size_t size) = 0;
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  virtual void Commit() = 0;  // the archive is complete
  // Appends length bytes of source from offset, the raw copy of member name of an old archive.
  virtual void CopyRange(THandleStream& source, uint64_t offset, uint64_t length, const std::string& name) {
    std::vector<uint8_t> buffer(kPieceSize);
    source.SetPosition(static_cast<int64_t>(offset));
    for (uint64_t left = length; left > 0;) {
      const int32_t want = static_cast<int32_t>(std::min<uint64_t>(left, buffer.size()));
      if (AbReadFully(source, buffer.data(), want) != want) throw ChangedWhileRead(name);
      Write(buffer.data(), static_cast<size_t>(want));
      left -= static_cast<uint64_t>(want);
    }
  }

protected:
  static EReadError ChangedWhileRead(const std::string& name) {
    return EReadError("\"" + name + "\": the archive changed while read");
  }
};

// The archive being written under a temporary name; removed unless Commit() renamed it into place,
// also by a second interrupt that ends the program meanwhile. A changed archive keeps the
// permissions of the one it replaces (a private 0600 archive stays private), as zip keeps them.
class TArchiveFile : public TArchiveOutput {
public:
  explicit TArchiveFile(const std::string& target, bool keepPermissions = false)
      : target_(target), temporary_(TemporaryName(target)), removal_(temporary_) {
    stream_ = std::make_unique<TFileStream>(temporary_, fmCreate);
    if (keepPermissions) FileCopyUnixPermissions(target_, temporary_);
  }
  ~TArchiveFile() {
    if (committed_) return;
    stream_.reset();
    DeleteFile(temporary_);
  }
  TArchiveFile(const TArchiveFile&) = delete;
  TArchiveFile& operator=(const TArchiveFile&) = delete;

  bool Seekable() const override { return true; }
  uint64_t Position() override { return static_cast<uint64_t>(stream_->Position()); }
  void Seek(uint64_t position) override { stream_->SetPosition(static_cast<int64_t>(position)); }
  void Truncate(uint64_t size) override { stream_->SetSize(static_cast<int64_t>(size)); }

  using TArchiveOutput::Write;
  // Writes all bytes or raises EInOutError naming the archive and the system's reason (a full disk).
  void Write(const void* data, size_t size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
      const int32_t chunk = static_cast<int32_t>(std::min<size_t>(size, 1u << 30));
      if (stream_->Write(p, chunk) != chunk) {
        const int error = LastOSError();
        throw EInOutError(target_ + ": " + SysErrorMessage(error), error);
      }
      p += chunk;
      size -= static_cast<size_t>(chunk);
    }
  }

  // The kernel copies where it can: a 1 GB archive loses a member in a fraction of a second.
  void CopyRange(THandleStream& source, uint64_t offset, uint64_t length, const std::string& name) override {
    const auto want = static_cast<int64_t>(length);
    if (stream_->CopyRangeFrom(source, static_cast<int64_t>(offset), want) == want) return;
    const int error = LastOSError();
    if (error == 0) throw ChangedWhileRead(name);
    throw EInOutError(target_ + ": " + SysErrorMessage(error), error);
  }

  void Commit() override {
    stream_.reset();
    if (!RenameFile(temporary_, target_)) {
      const int error = LastOSError();
      throw EInOutError(target_ + ": " + SysErrorMessage(error), error);
    }
    committed_ = true;
    removal_.Release();
  }

private:
  static std::string TemporaryName(const std::string& target) {
    std::random_device seed;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".abz%08x%08x", seed(), seed());
    return target + suffix;
  }

  std::string target_;
  std::string temporary_;
  TRemovedOnFatalInterrupt removal_;
  std::unique_ptr<TFileStream> stream_;
  bool committed_ = false;
};

// The archive handed to a sink in order; members streamed in pieces get data descriptors.
class TArchiveSink : public TArchiveOutput {
public:
  explicit TArchiveSink(const TAbArchiveSink& sink) : sink_(sink) {}
  bool Seekable() const override { return false; }
  uint64_t Position() override { return written_; }
  void Seek(uint64_t) override { throw EAbException("the archive's output cannot seek"); }
  void Truncate(uint64_t) override { throw EAbException("the archive's output cannot seek"); }
  using TArchiveOutput::Write;
  void Write(const void* data, size_t size) override {
    if (size == 0) return;
    sink_(static_cast<const uint8_t*>(data), size);
    written_ += size;
  }
  void Commit() override {}

private:
  const TAbArchiveSink& sink_;
  uint64_t written_ = 0;
};

// ---- headers --------------------------------------------------------------------------------

bool NeedsUtf8Flag(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }) &&
         AbIsUtf8(name);
}

bool IsAes(const TWritten& w, const TSettings& s) { return w.Encrypted && AbIsAes(s.Encryption); }

uint16_t NeededVersion(const TWritten& w, const TSettings& s, bool zip64) {
  uint16_t needed = AbMethodNeededVersion(w.Method);
  if (w.Encrypted) needed = std::max(needed, IsAes(w, s) ? kNeedAes : kNeedZipCrypto);
  return zip64 ? std::max(needed, kNeedZip64) : needed;
}

void FillCommon(TAbZipFileHeader& h, const TAbZipNewMember& m, const TWritten& w, const TSettings& s, bool zip64) {
  h.NeededVersion = NeededVersion(w, s, zip64);
  h.Flags = NeedsUtf8Flag(m.StoredName) ? Ab_ZipFlagUtf8 : 0;
  if (w.Encrypted) h.Flags |= Ab_ZipFlagEncrypted;
  if (w.Method == TAbWriteMethod::Lzma) h.Flags |= Ab_ZipFlagLzmaEndMarker;
  if (w.Descriptor) h.Flags |= Ab_ZipFlagDataDescriptor;
  h.Method = IsAes(w, s) ? kMethodAes : AbMethodId(w.Method);
  const uint32_t dos = DosDateTime(TimeOf(m, s), s.TimeLimit.has_value());
  h.ModDate = static_cast<uint16_t>(dos >> 16);
  h.ModTime = static_cast<uint16_t>(dos & 0xFFFF);
  h.Crc32 = IsAes(w, s) ? 0 : w.Crc;
  h.SetName(m.StoredName);
}

// The extra blocks both headers end with: the time, and for AES the cipher and the real method.
std::string CommonExtra(const TAbZipNewMember& m, const TWritten& w, const TSettings& s) {
  std::string extra = TimestampExtra(TimeOf(m, s));
  if (!IsAes(w, s)) return extra;
  PutLE16(extra, Ab_ExtraWinZipAes);
  PutLE16(extra, 7);
  PutLE16(extra, kAesVersion);
  extra += "AE";
  extra += static_cast<char>(AbAesStrength(s.Encryption));
  PutLE16(extra, AbMethodId(w.Method));
  return extra;
}

// Whether the local header carries the sizes in a ZIP64 extra: when the packed data might reach
// 4 GiB. It depends on the size alone, so a streamed member's header is rewritten in place.
bool LocalZip64(const TAbZipNewMember& m, const TSettings& s) {
  return m.Size + (Encrypts(m, s) ? AbEncryptionOverhead(s.Encryption) : 0) >= kMax32;
}

// With a data descriptor, the CRC-32 and sizes are left 0 here (ZIP64's too: its extra then says
// that the descriptor's sizes take 8 bytes).
std::string LocalHeader(const TAbZipNewMember& m, const TWritten& w, const TSettings& s) {
  const bool zip64 = LocalZip64(m, s);
  TAbZipLocalFileHeader h;
  FillCommon(h, m, w, s, zip64);
  std::string extra;
  if (zip64) {
    PutLE16(extra, Ab_ExtraZip64);
    PutLE16(extra, 16);
    PutLE64(extra, w.Descriptor ? 0 : m.Size);
    PutLE64(extra, w.Descriptor ? 0 : w.PackedSize);
  }
  extra += CommonExtra(m, w, s);
  h.SetExtra(extra);
  h.PackedSize = zip64 ? Ab_Zip64Marker32 : static_cast<uint32_t>(w.PackedSize);
  h.UnpackedSize = zip64 ? Ab_Zip64Marker32 : static_cast<uint32_t>(m.Size);
  if (w.Descriptor) {
    h.Crc32 = 0;
    if (!zip64) h.PackedSize = h.UnpackedSize = 0;
  }
  TMemoryStream out;
  h.WriteTo(out);
  return BytesOf(out);
}

// The data descriptor after a streamed member's data: signature, CRC-32 and both sizes, in 8 bytes
// each when the local header has the ZIP64 extra.
std::string DataDescriptor(const TAbZipNewMember& m, const TWritten& w, const TSettings& s) {
  std::string out;
  PutLE32(out, 0x08074B50u);
  PutLE32(out, IsAes(w, s) ? 0 : w.Crc);
  if (LocalZip64(m, s)) {
    PutLE64(out, w.PackedSize);
    PutLE64(out, m.Size);
  } else {
    PutLE32(out, static_cast<uint32_t>(w.PackedSize));
    PutLE32(out, static_cast<uint32_t>(m.Size));
  }
  return out;
}

// What ZipCrypto's header ends with: the CRC-32's top byte, or with a data descriptor (the CRC-32
// comes after the data) the DOS time's, as readers then check it.
uint32_t ZipCryptoCheck(const TAbZipNewMember& m, const TWritten& w, const TSettings& s) {
  if (!w.Descriptor) return w.Crc;
  return (DosDateTime(TimeOf(m, s), s.TimeLimit.has_value()) & 0xFFFF) << 16;
}

uint32_t ExternalAttributes(const TAbZipNewMember& m) {
  uint32_t dos = m.Kind == TPathKind::Directory ? 0x10u : 0u;
  if ((m.Mode & 0222u) == 0) dos |= 0x01u;
  return (m.Mode << 16) | dos;
}

std::string CentralHeader(const TAbZipNewMember& m, const TWritten& w, const TSettings& s) {
  const bool bigSize = m.Size >= kMax32, bigPacked = w.PackedSize >= kMax32, bigOffset = w.Offset >= kMax32;
  std::string zip64;
  if (bigSize) PutLE64(zip64, m.Size);
  if (bigPacked) PutLE64(zip64, w.PackedSize);
  if (bigOffset) PutLE64(zip64, w.Offset);
  TAbZipDirectoryFileHeader h;
  FillCommon(h, m, w, s, !zip64.empty() || bigSize);
  std::string extra;
  if (!zip64.empty()) {
    PutLE16(extra, Ab_ExtraZip64);
    PutLE16(extra, static_cast<uint16_t>(zip64.size()));
    extra += zip64;
  }
  extra += CommonExtra(m, w, s);
  h.SetExtra(extra);
  h.MadeByVersion = kMadeByUnix;
  h.PackedSize = bigPacked ? Ab_Zip64Marker32 : static_cast<uint32_t>(w.PackedSize);
  h.UnpackedSize = bigSize ? Ab_Zip64Marker32 : static_cast<uint32_t>(m.Size);
  h.LocalHeaderOffset = bigOffset ? Ab_Zip64Marker32 : static_cast<uint32_t>(w.Offset);
  h.ExternalAttributes = ExternalAttributes(m);
  TMemoryStream out;
  h.WriteTo(out);
  return BytesOf(out);
}

std::string EndRecords(uint64_t count, uint64_t directoryOffset, uint64_t directorySize, const std::string& comment) {
  TMemoryStream out;
  const bool zip64 = count >= Ab_Zip64Marker16 || directoryOffset >= kMax32 || directorySize >= kMax32;
  if (zip64) {
    const uint64_t recordOffset = directoryOffset + directorySize;
    TAbZip64EndRecord record;
    record.RecordSize = Ab_Zip64EndRecordFixedSize - 12;
    record.MadeByVersion = kMadeByUnix;
    record.NeededVersion = kNeedZip64;
    record.DiskEntries = record.TotalEntries = count;
    record.DirectorySize = directorySize;
    record.DirectoryOffset = directoryOffset;
    record.WriteTo(out);
    TAbZip64Locator locator;
    locator.EndRecordOffset = recordOffset;
    locator.TotalDisks = 1;
    locator.WriteTo(out);
  }
  TAbZipDirectoryFileFooter footer;
  const uint16_t count16 = count >= Ab_Zip64Marker16 ? Ab_Zip64Marker16 : static_cast<uint16_t>(count);
  footer.DiskEntries = footer.TotalEntries = count16;
  footer.DirectorySize = directorySize >= kMax32 ? Ab_Zip64Marker32 : static_cast<uint32_t>(directorySize);
  footer.DirectoryOffset = directoryOffset >= kMax32 ? Ab_Zip64Marker32 : static_cast<uint32_t>(directoryOffset);
  footer.SetComment(comment);
  footer.WriteTo(out);
  return BytesOf(out);
}

// The central record of a member copied raw from an old archive, at its new offset: its own
// fields and variable parts, with a ZIP64 block where a size or the offset needs one.
std::string CopiedCentralHeader(const TAbCopiedMember& c, uint64_t offset) {
  const bool bigSize = c.UnpackedSize >= kMax32, bigPacked = c.PackedSize >= kMax32, bigOffset = offset >= kMax32;
  std::string zip64;
  if (bigSize) PutLE64(zip64, c.UnpackedSize);
  if (bigPacked) PutLE64(zip64, c.PackedSize);
  if (bigOffset) PutLE64(zip64, offset);
  std::string extra;
  if (!zip64.empty()) {
    PutLE16(extra, Ab_ExtraZip64);
    PutLE16(extra, static_cast<uint16_t>(zip64.size()));
    extra += zip64;
  }
  extra += c.Extra;
  if (extra.size() > 0xFFFF) throw EAbException("\"" + c.Name + "\": its extra field is too long to copy");
  TAbZipDirectoryFileHeader h;
  h.MadeByVersion = c.MadeBy;
  h.NeededVersion = zip64.empty() ? c.Needed : std::max(c.Needed, kNeedZip64);
  h.Flags = c.Flags;
  h.Method = c.Method;
  h.ModTime = c.ModTime;
  h.ModDate = c.ModDate;
  h.Crc32 = c.Crc;
  h.SetVariableBytes(c.NameBytes, extra);
  h.SetCommentBytes(c.Comment);
  h.PackedSize = bigPacked ? Ab_Zip64Marker32 : static_cast<uint32_t>(c.PackedSize);
  h.UnpackedSize = bigSize ? Ab_Zip64Marker32 : static_cast<uint32_t>(c.UnpackedSize);
  h.LocalHeaderOffset = bigOffset ? Ab_Zip64Marker32 : static_cast<uint32_t>(offset);
  h.InternalAttributes = c.Internal;
  h.ExternalAttributes = c.External;
  TMemoryStream out;
  h.WriteTo(out);
  return BytesOf(out);
}

// The members of an old archive copied in front of the new ones.
struct TEditCopy {
  TAbEditSource* Source = nullptr;
  const std::vector<size_t>* Kept = nullptr;
};

// ---- the run --------------------------------------------------------------------------------

class TWriterRun {
public:
  TWriterRun(std::unique_ptr<TArchiveOutput> out, const std::vector<TAbZipNewMember>& members,
             const TAbZipWriterOptions& options, TEditCopy copy = {})
      : members_(members), options_(options), settings_(SettingsOf(options)), out_(std::move(out)), copy_(copy) {
    for (const TAbZipNewMember& m : members_) total_ += m.Kind == TPathKind::File ? m.Size : 0;
    if (copy_.Source)
      for (size_t index : *copy_.Kept) total_ += copy_.Source->Members.at(index).Length;
  }

  ~TWriterRun() { StopWorkers(); }

  void Run() {
    const std::vector<uint64_t> copiedOffsets = CopyKept();
    StartWorkers();
    std::vector<TWritten> written;
    written.reserve(members_.size());
    for (size_t i = 0; i < members_.size(); ++i) {
      const TAbZipNewMember& m = members_[i];
      TWritten w;
      w.Offset = out_->Position();
      if (PacksWhole(m, options_.WholeMemberLimit)) {
        TPacked packed = TakePacked(i);
        if (packed.Failure) std::rethrow_exception(packed.Failure);
        packed.Offset = w.Offset;
        w = packed;
        out_->Write(LocalHeader(m, w, settings_));
        out_->Write(packed.Data.data(), packed.Data.size());
      } else {
        TakePacked(i);  // keeps the pool's count of handed-out places right
        if (out_->Seekable())
          WriteStreamed(m, w);
        else
          WriteStreamedWithDescriptor(m, w);
      }
      if (m.Kind == TPathKind::File) done_ += m.Size;
      Report(m);
      if (options_.OnWritten) options_.OnWritten(m);
      written.push_back(w);
    }
    StopWorkers();
    const uint64_t directoryOffset = out_->Position();
    std::string directory;
    for (size_t i = 0; i < copiedOffsets.size(); ++i)
      directory += CopiedCentralHeader(copy_.Source->Members[(*copy_.Kept)[i]], copiedOffsets[i]);
    for (size_t i = 0; i < members_.size(); ++i) {
      directory += CentralHeader(members_[i], written[i], settings_);
      if (directory.size() >= (1u << 20)) {
        out_->Write(directory);
        directory.clear();
      }
    }
    out_->Write(directory);
    const uint64_t directorySize = out_->Position() - directoryOffset;
    out_->Write(EndRecords(copiedOffsets.size() + members_.size(), directoryOffset, directorySize, options_.Comment));
    // The old archive is closed before the new one takes its name (Windows renames no open file).
    if (copy_.Source) copy_.Source->Stream.reset();
    out_->Commit();
  }

private:
  // Copies the kept members of the old archive byte for byte (a large member's local header may
  // gain an alignment block, see AlignedHeader); returns their new offsets.
  std::vector<uint64_t> CopyKept() {
    std::vector<uint64_t> offsets;
    if (!copy_.Source) return offsets;
    TFileStream& source = *copy_.Source->Stream;
    for (size_t index : *copy_.Kept) {
      const TAbCopiedMember& c = copy_.Source->Members.at(index);
      offsets.push_back(out_->Position());
      const std::string header = AlignedHeader(source, c, out_->Position());
      if (header.empty()) {
        out_->CopyRange(source, c.Offset, c.Length, c.Name);
      } else {
        out_->Write(header);
        out_->CopyRange(source, c.Offset + c.HeaderLength, c.Length - c.HeaderLength, c.Name);
      }
      done_ += c.Length;
      TAbZipNewMember shown;
      shown.StoredName = c.Name;
      Report(shown);
    }
    return offsets;
  }

  // File systems that share extents between files (XFS, Btrfs) clone a copied range instead of
  // writing it, but only between offsets that agree modulo their block size. Once a member is
  // deleted the members after it move by an arbitrary amount, so the first large one among them
  // gets an alignment block in its local header's extra field (the id and layout Android's
  // zipalign uses: the alignment, then zeros) that puts its data back in step; the shift is then a
  // whole number of blocks and every later member keeps its alignment unchanged. Returns the
  // header to write, or nothing when the member is copied as it is.
  static std::string AlignedHeader(TFileStream& source, const TAbCopiedMember& c, uint64_t at) {
    constexpr uint64_t kBlock = 4096;
    constexpr uint64_t kWorthAligning = 1u << 20;
    constexpr size_t kExtraLengthField = 28;
    if (c.HeaderLength < Ab_ZipLocalHeaderFixedSize || c.Length - c.HeaderLength < kWorthAligning) return {};
    uint64_t padding = (c.Offset - at) % kBlock;
    if (padding == 0) return {};
    if (padding < 6) padding += kBlock;
    std::string header(c.HeaderLength, '\0');
    source.SetPosition(static_cast<int64_t>(c.Offset));
    if (AbReadFully(source, header.data(), static_cast<int32_t>(header.size())) != static_cast<int32_t>(header.size()))
      throw EReadError("\"" + c.Name + "\": the archive changed while read");
    const uint64_t extraLength = (static_cast<uint8_t>(header[kExtraLengthField]) |
                                  static_cast<uint8_t>(header[kExtraLengthField + 1]) << 8) + padding;
    if (extraLength > 0xFFFF) return {};
    header[kExtraLengthField] = static_cast<char>(extraLength & 0xFF);
    header[kExtraLengthField + 1] = static_cast<char>(extraLength >> 8);
    PutLE16(header, kAlignmentExtra);
    PutLE16(header, static_cast<uint16_t>(padding - 4));
    PutLE16(header, static_cast<uint16_t>(kBlock));
    header.append(padding - 6, '\0');
    return header;
  }

  void Report(const TAbZipNewMember& m) {
    if (options_.OnProgress && !options_.OnProgress(m, done_, total_)) throw EAbUserAbort();
  }

  // ---- the pool: workers take members in order, at most window_ ahead of the writer ----
  unsigned ThreadCount() const {
    if (options_.Threads > 0) return options_.Threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
  }

  void StartWorkers() {
    const unsigned threads = ThreadCount();
    window_ = threads + 1;
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
  }

  void StopWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  void Work() {
    std::unique_ptr<TDeflater> deflater;
    for (;;) {
      size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || (next_ < members_.size() && next_ < taken_ + window_); });
        if (stopping_) return;
        index = next_++;
      }
      TPacked packed;
      if (PacksWhole(members_[index], options_.WholeMemberLimit)) {
        try {
          packed = PackWhole(members_[index], settings_, deflater);
        } catch (...) {
          packed.Failure = std::current_exception();
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.emplace(index, std::move(packed));
      }
      changed_.notify_all();
    }
  }

  TPacked TakePacked(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, index] { return ready_.count(index) != 0; });
    TPacked packed = std::move(ready_.at(index));
    ready_.erase(index);
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    return packed;
  }

  // ---- a large member, read and compressed in pieces on this thread ----
  void WriteStreamed(const TAbZipNewMember& m, TWritten& w) {
    w.Encrypted = Encrypts(m, settings_);
    // ZipCrypto's header holds a byte of the CRC-32: a first reading finds it.
    const bool crcFirst = w.Encrypted && settings_.Encryption == TAbWriteEncryption::ZipCrypto;
    if (crcFirst) w.Crc = CrcOfFile(m);
    out_->Write(LocalHeader(m, w, settings_));  // a placeholder of the final length
    const uint64_t dataStart = out_->Position();
    const uint64_t overhead = w.Encrypted ? AbEncryptionOverhead(settings_.Encryption) : 0;
    uint32_t crc = 0xFFFFFFFF;
    w.Method = settings_.Method;
    w.PackedSize = StreamData(m, w, crc);
    if (w.Method != TAbWriteMethod::Store && w.PackedSize >= m.Size + overhead) {
      // The method did not make it smaller: the stored bytes replace the stream.
      out_->Seek(dataStart);
      out_->Truncate(dataStart);
      w.Method = TAbWriteMethod::Store;
      crc = 0xFFFFFFFF;
      w.PackedSize = StreamData(m, w, crc);
    }
    if (crcFirst && ~crc != w.Crc) throw EReadError(m.SourcePath + ": changed while read: its contents changed");
    w.Crc = ~crc;
    const uint64_t end = out_->Position();
    out_->Seek(w.Offset);
    out_->Write(LocalHeader(m, w, settings_));
    out_->Seek(end);
  }

  // The same to an output that cannot seek: the CRC-32 and sizes go into a data descriptor, and
  // the method's output stays even when it is not smaller.
  void WriteStreamedWithDescriptor(const TAbZipNewMember& m, TWritten& w) {
    w.Encrypted = Encrypts(m, settings_);
    w.Descriptor = true;
    w.Method = settings_.Method;
    out_->Write(LocalHeader(m, w, settings_));
    uint32_t crc = 0xFFFFFFFF;
    w.PackedSize = StreamData(m, w, crc);
    w.Crc = ~crc;
    out_->Write(DataDescriptor(m, w, settings_));
  }

  // Reads the file once for its CRC-32.
  static uint32_t CrcOfFile(const TAbZipNewMember& m) {
    const std::unique_ptr<TStream> file = OpenSource(m);
    std::vector<uint8_t> in(kPieceSize);
    uint32_t crc = 0xFFFFFFFF;
    uint64_t read = 0;
    while (read < m.Size) {
      const int32_t want = static_cast<int32_t>(std::min<uint64_t>(kPieceSize, m.Size - read));
      if (AbReadFully(*file, in.data(), want) != want) throw EReadError(ChangedMessage(m.SourcePath));
      Crc32Update(crc, in.data(), static_cast<size_t>(want));
      read += static_cast<uint64_t>(want);
    }
    return ~crc;
  }

  // Copies the file through the member's method and encryption; returns the bytes written.
  uint64_t StreamData(const TAbZipNewMember& m, const TWritten& w, uint32_t& crc) {
    const std::unique_ptr<TStream> file = OpenSource(m);
    TStream& source = *file;
    std::vector<uint8_t> in(kPieceSize), scratch;
    // Deflate goes in pieces on all the threads; the other methods stream on this one.
    std::unique_ptr<TAbStreamEncoder> encoder;
    TAbPieceDeflater* pieces = nullptr;
    if (w.Method == TAbWriteMethod::Deflate) {
      auto deflater = std::make_unique<TAbPieceDeflater>(settings_.Level, ThreadCount());
      pieces = deflater.get();
      encoder = std::move(deflater);
    } else if (w.Method != TAbWriteMethod::Store) {
      encoder = AbMakeEncoder(w.Method, settings_.Level, m.Size);
    }
    std::unique_ptr<TAbMemberEncryptor> encryptor;
    uint64_t written = 0;
    const TAbEncodedSink sink = [&](const uint8_t* data, size_t size) {
      if (encryptor) {
        scratch.assign(data, data + size);
        encryptor->Encrypt(scratch.data(), size);
        data = scratch.data();
      }
      out_->Write(data, size);
      written += size;
    };
    if (w.Encrypted) {
      encryptor = AbMakeEncryptor(settings_.Encryption, settings_.Password, ZipCryptoCheck(m, w, settings_));
      const std::vector<uint8_t> header = encryptor->Header();
      out_->Write(header.data(), header.size());
      written += header.size();
    }
    uint64_t read = 0;
    const uint64_t before = done_;
    for (;;) {
      const int32_t want = static_cast<int32_t>(std::min<uint64_t>(kPieceSize, m.Size - read));
      const int32_t got = want > 0 ? AbReadFully(source, in.data(), want) : 0;
      if (got != want) throw EReadError(ChangedMessage(m.SourcePath));
      read += static_cast<uint64_t>(got);
      if (!pieces) Crc32Update(crc, in.data(), static_cast<size_t>(got));
      const bool last = read == m.Size;
      if (last && source.Read(in.data() + got, 1) != 0) throw EReadError(ChangedMessage(m.SourcePath));
      if (encoder)
        encoder->Encode(in.data(), static_cast<size_t>(got), last, sink);
      else
        sink(in.data(), static_cast<size_t>(got));
      done_ = before + read;
      Report(m);
      if (last) break;
    }
    if (pieces) crc = ~pieces->Crc();  // the pieces' CRC-32s, joined
    if (encryptor) {
      const std::vector<uint8_t> trailer = encryptor->Trailer();
      out_->Write(trailer.data(), trailer.size());
      written += trailer.size();
    }
    return written;
  }

  const std::vector<TAbZipNewMember>& members_;
  const TAbZipWriterOptions& options_;
  const TSettings settings_;
  std::unique_ptr<TArchiveOutput> out_;
  TEditCopy copy_;
  uint64_t total_ = 0, done_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> workers_;
  std::map<size_t, TPacked> ready_;
  size_t next_ = 0;   // the next member a worker takes
  size_t taken_ = 0;  // members the writer has taken
  size_t window_ = 1;
  bool stopping_ = false;
};

}  // namespace

void AbCheckArchiveComment(const std::string& comment) {
  if (comment.size() > 0xFFFF) throw EAbException("the archive comment is longer than 65,535 bytes");
  static const char* const kSignatures[] = {"PK\x01\x02", "PK\x03\x04", "PK\x05\x06", "PK\x06\x06", "PK\x06\x07"};
  for (const char* signature : kSignatures)
    if (comment.find(std::string(signature, 4)) != std::string::npos)
      throw EAbException("the archive comment holds a ZIP record's signature (\"PK\" and bytes " +
                         std::to_string(signature[2]) + ", " + std::to_string(signature[3]) +
                         "): readers would not open the archive");
}

namespace {

void CheckNames(const std::vector<TAbZipNewMember>& members) {
  for (const TAbZipNewMember& m : members)
    if (m.StoredName.empty() || m.StoredName.size() > 0xFFFF)
      throw EAbException("\"" + m.SourcePath + "\": no name, or a name longer than 65,535 bytes, to store");
}

}  // namespace

void AbCheckWriterOptions(const TAbZipWriterOptions& options) {
  AbCheckArchiveComment(options.Comment);
  const std::string name = AbMethodName(options.Method);
  if (!AbMethodAvailable(options.Method))
    throw EAbWriteUnsupported("this build cannot write " + name + " (it has no libbz2, liblzma and libzstd)");
  const int low = AbMethodMinLevel(options.Method), high = AbMethodMaxLevel(options.Method);
  if (options.Level != -1 && options.Level != 0 && (options.Level < low || options.Level > high))
    throw EAbException("level " + std::to_string(options.Level) + " is not one of " + name + "'s (" +
                       std::to_string(low) + " to " + std::to_string(high) + ", or 0 to store)");
  if (!options.Password.empty() && options.Encryption != TAbWriteEncryption::None && !AbEncryptionAvailable())
    throw EAbWriteUnsupported("this build cannot encrypt (it has no libcrypto)");
}

void AbWriteZipArchive(const std::string& archivePath, const std::vector<TAbZipNewMember>& members,
                       const TAbZipWriterOptions& options) {
  AbCheckWriterOptions(options);
  CheckNames(members);
  TWriterRun run(std::make_unique<TArchiveFile>(archivePath), members, options);
  run.Run();
}

void AbWriteZipArchiveTo(const TAbArchiveSink& sink, const std::vector<TAbZipNewMember>& members,
                         const TAbZipWriterOptions& options) {
  AbCheckWriterOptions(options);
  CheckNames(members);
  TWriterRun run(std::make_unique<TArchiveSink>(sink), members, options);
  run.Run();
}

bool AbFileIsNewer(const TAbZipNewMember& file, const TAbCopiedMember& member) {
  if (member.ExactTime) return file.ModifiedUnix > *member.ExactTime;
  return DosDateTime(file.ModifiedUnix, false) > (uint32_t{member.ModDate} << 16 | member.ModTime);
}

void AbRewriteZipArchive(const std::string& archivePath, TAbEditSource& source, const std::vector<size_t>& kept,
                         const std::vector<TAbZipNewMember>& added, const TAbZipWriterOptions& options) {
  AbCheckWriterOptions(options);
  CheckNames(added);
  // An archive named through a symbolic link is changed where the link leads, as zip changes it:
  // the link stays a link.
  const std::string target = IsSymbolicLink(archivePath) ? ResolveExistingPath(archivePath) : archivePath;
  TWriterRun run(std::make_unique<TArchiveFile>(target, true), added, options, TEditCopy{&source, &kept});
  run.Run();
}
