// AbZipExtract.cpp - decoding one ZIP member: volume and local header, method dispatch,
// decryption with password retries, CRC check, time stamp, attributes and partial-file removal.
#include "zip/AbZipExtract.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "inflate/AbDfBase.h"
#include "inflate/AbDfDec.h"
#include "methods/AbMethods.h"
#include "methods/AbWinZipAes.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"
#include "platform/InterruptCleanup.h"
#include "platform/PipelinedWriteStream.h"
#include "platform/ThreadSpare.h"
#include "zip/AbBitBkt.h"
#include "zip/AbDfCryS.h"
#include "zip/AbUnzPrc.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipItem.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipMemberBounds.h"

namespace {

// The zip kit component's rules: 4.5 is what ZIP64 members declare (2.1 Deflate64, which we
// decode, is below it); members of the methods in the method table and WinZip AES members declare
// up to 6.3 (LZMA, PPMd).
constexpr uint8_t kHighestNeededVersion = 45;
constexpr uint8_t kHighestNeededVersionOfTableMethods = 63;
// The features a needed version may stand for that this reader lacks: strong encryption (bit 6)
// and the masked local header of an encrypted central directory (bit 13).
constexpr uint16_t kUnreadFeatureFlags = 0x0040 | 0x2000;
constexpr int32_t kCopyChunk = 1024;
constexpr int32_t kReadBlock = 64 * 1024;
struct TCopyBlockTag;  // the stored copy's spare block
// Traditional encryption's header in front of the data.
constexpr uint32_t kTraditionalHeaderSize = 12;

// Tolerant rules judge a member by the features it uses (a method this build lacks fails on its
// own, naming the method), never by the version number a writer put in front of them: a .NET
// library declares 6.3 on plain Deflate members, which every reader of Deflate reads.
void CheckNeededVersion(const TAbZipArchive& archive, TAbZipItem& item) {
  if (archive.RecordRules() == TAbRecordRules::Tolerant) {
    if ((item.GeneralPurposeBitFlag() & kUnreadFeatureFlags) != 0) throw EAbZipVersion();
    return;
  }
  const uint8_t method = item.CompressionMethod();
  const bool tableMethod = method == Ab_MethodWinZipAes || method > Ab_MethodDeflate64;
  const uint8_t highest = tableMethod ? kHighestNeededVersionOfTableMethods : kHighestNeededVersion;
  if ((item.VersionNeededToExtract() & 0xFF) > highest) throw EAbZipVersion();
}

// Moves a spanned archive to the volume the member starts on.
void EnsureVolume(TAbZipArchive& archive, TAbZipItem& item) {
  if (!archive.IsSpanned()) return;
  if (!dynamic_cast<TAbSpanStream*>(archive.ArchiveStream())) throw EAbZipBadSpanStream();
  if (item.StartDisk() != archive.DiskInUse()) archive.OpenVolume(item.StartDisk());
}

// done x 100 / total, rounded to the nearest whole number, halves to the even neighbour.
uint8_t RoundedPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  const uint64_t scaled = done * 100;
  uint64_t q = scaled / total;
  const uint64_t twice = (scaled % total) * 2;
  if (twice > total || (twice == total && (q & 1) != 0)) ++q;
  return static_cast<uint8_t>(q > 100 ? 100 : q);
}

void ReportProgress(TAbZipArchive& archive, uint8_t percent, bool& abort) {
  if (archive.OnProgress) archive.OnProgress(percent, abort);
}

// Builds a decrypting stream whose header verified, asking for new passwords as allowed.
std::unique_ptr<TAbDfDecryptStream> OpenDecryptingSource(TAbZipArchive& archive, uint32_t encryptionCheck) {
  TStream& source = *archive.ArchiveStream();
  std::unique_ptr<TAbDfDecryptStream> stream;
  TryPasswords(archive, [&](const std::string& password) {
    stream = std::make_unique<TAbDfDecryptStream>(source, password, encryptionCheck);
    return stream->VerifyHeader();
  });
  return stream;
}

// Reads a non-spanned member through a window of the archive that ends with its data, so that
// no decoder can read past it; restores the archive stream afterwards.
class TMemberWindowScope {
public:
  TMemberWindowScope(TAbZipArchive& archive, TAbZipItem& item, int64_t dataStart) : archive_(archive) {
    if (archive.IsSpanned()) return;
    TStream& stream = *archive.ArchiveStream();
    window_ = std::make_unique<TAbMemberWindow>(stream, dataStart, AbDataEnd(dataStart, item.PackedSize64()));
    saved_ = archive.ExchangeArchiveStream(window_.get());
  }
  ~TMemberWindowScope() {
    if (saved_) archive_.ExchangeArchiveStream(saved_);
  }
  TMemberWindowScope(const TMemberWindowScope&) = delete;
  TMemberWindowScope& operator=(const TMemberWindowScope&) = delete;

private:
  TAbZipArchive& archive_;
  std::unique_ptr<TAbMemberWindow> window_;
  TStream* saved_ = nullptr;
};

// Decodes packedSize bytes of source with a decoder of the method table: progress by packed bytes
// read, abort, CRC-32 of the output; output beyond the declared size counts as damage.
uint32_t DecodeWithTable(TAbZipArchive& archive, TAbMethodDecoder& decoder, TStream& source, uint64_t packedSize,
                         uint64_t declaredSize, const std::string& methodName, TStream& output) {
  std::vector<uint8_t> in(kReadBlock);
  std::vector<uint8_t> out(kReadBlock);
  TAbDecodeBuffers buffers;
  uint64_t remaining = packedSize;
  uint64_t produced = 0;
  uint32_t crc = 0xFFFFFFFF;
  uint8_t lastPercent = 0;
  bool abort = false;
  for (;;) {
    if (buffers.InSize == 0 && !buffers.InputEnds) {
      const int32_t want = static_cast<int32_t>(std::min<uint64_t>(kReadBlock, remaining));
      const int32_t got = want > 0 ? source.Read(in.data(), want) : 0;
      remaining -= static_cast<uint64_t>(std::max(got, 0));
      buffers.In = in.data();
      buffers.InSize = static_cast<size_t>(std::max(got, 0));
      buffers.InputEnds = remaining == 0 || got <= 0;
      const uint8_t percent = RoundedPercent(packedSize - remaining, packedSize);
      if (percent != lastPercent && percent < 100) {
        ReportProgress(archive, percent, abort);
        lastPercent = percent;
        if (abort) throw EAbUserAbort();
      }
    }
    const size_t inBefore = buffers.InSize;
    buffers.Out = out.data();
    buffers.OutSize = out.size();
    const bool ended = decoder.Decode(buffers);
    const size_t made = out.size() - buffers.OutSize;
    produced += made;
    if (produced > declaredSize) throw EAbMethodDataError(methodName + " data decodes to more than the member's size");
    Crc32Update(crc, out.data(), made);
    output.WriteBuffer(out.data(), static_cast<int32_t>(made));
    if (ended) break;
    if (made == 0 && buffers.InSize == inBefore) {
      if (buffers.InputEnds) throw EAbMethodDataError(methodName + " data ends before the end of its stream");
      if (buffers.InSize > 0) throw EAbMethodDataError(methodName + " data is damaged (the decoder makes no progress)");
    }
  }
  if (lastPercent < 100) ReportProgress(archive, 100, abort);
  return ~crc;
}

uint64_t DeclaredSize(TAbZipItem& item) { return item.UnpackedSize64(); }

// A member of a method-table method, plain or with traditional encryption.
uint32_t DecodeTableMember(TAbZipArchive& archive, TAbZipItem& item, uint16_t method, uint16_t flags,
                           TStream& output, uint32_t encryptionCheck) {
  const uint64_t declared = DeclaredSize(item);
  auto decoder = AbMakeDecoder({method, flags, declared});
  uint64_t packed = item.PackedSize64();
  std::unique_ptr<TAbDfDecryptStream> decrypting;
  if (item.GetEncrypted()) {
    if (packed < kTraditionalHeaderSize) throw EAbMethodDataError("encrypted member is shorter than its 12-byte header");
    decrypting = OpenDecryptingSource(archive, encryptionCheck);
    packed -= kTraditionalHeaderSize;
  }
  TStream& source = decrypting ? *decrypting : *archive.ArchiveStream();
  return DecodeWithTable(archive, *decoder, source, packed, declared, AbMethodName(method), output);
}

// The 0x9901 block of the local header, else of the central record.
TAbAesInfo AesInfoOf(const TAbZipLocalFileHeader& local, TAbZipItem& item) {
  auto block = AbFindExtraBlock(local.ExtraField().Bytes(), Ab_ExtraWinZipAes);
  if (!block) block = AbFindExtraBlock(item.ExtraBytes(), Ab_ExtraWinZipAes);
  if (!block) throw EAbMethodDataError("WinZip AES member without its 0x9901 extra block");
  return AbParseAesExtra(*block);
}

// Starts the decryptor on the member's salt and verifier, asking for new passwords as allowed.
void StartAesDecryptor(TAbZipArchive& archive, TAbAesDecryptor& decryptor, const TAbAesInfo& info) {
  uint8_t saltAndVerifier[16 + Ab_AesVerifierSize];
  const size_t saltSize = info.SaltSize();
  archive.ArchiveStream()->ReadBuffer(saltAndVerifier, static_cast<int32_t>(saltSize + Ab_AesVerifierSize));
  TryPasswords(archive, [&](const std::string& password) {
    return decryptor.Start(info, password, saltAndVerifier, saltAndVerifier + saltSize);
  });
}

// A WinZip AES member: the real method's decoder reads through the decrypting stream, whose
// authentication code is checked before the member counts as good.
uint32_t DecodeAesMember(TAbZipArchive& archive, TAbZipItem& item, const TAbAesInfo& info, TStream& output) {
  const uint64_t packed = item.PackedSize64();
  if (packed < info.Overhead())
    throw EAbMethodDataError("WinZip AES member is shorter than its salt, verifier and authentication code");
  const uint8_t method = static_cast<uint8_t>(info.Method & 0xFF);
  std::unique_ptr<TAbMethodDecoder> decoder;
  if (method != Ab_MethodStored && method != Ab_MethodDeflate && method != Ab_MethodDeflate64)
    decoder = AbMakeDecoder({method, item.GeneralPurposeBitFlag(), DeclaredSize(item)});
  if (!AbAesAvailable()) throw EAbZipUnsupportedMethod(Ab_MethodWinZipAes);
  TAbAesDecryptor decryptor;
  StartAesDecryptor(archive, decryptor, info);
  const uint64_t payload = packed - info.Overhead();
  TAbAesDecryptStream source(*archive.ArchiveStream(), decryptor, payload);
  uint32_t crc = 0;
  if (decoder) {
    crc = DecodeWithTable(archive, *decoder, source, payload, DeclaredSize(item), AbMethodName(method), output);
  } else if (method == Ab_MethodStored) {
    crc = DecodeWithTable(archive, *AbMakeStoredCopier(), source, payload, DeclaredSize(item), "Stored", output);
  } else {
    auto helper = std::make_unique<TAbDeflateHelper>();
    int32_t options = helper->OptionFlags();
    if (dynamic_cast<TAbBitBucketStream*>(&output)) options |= CountOnly;
    if (method == Ab_MethodDeflate64) options |= Deflate64Mode;
    helper->SetOptionFlags(options);
    helper->SetProgressTotal(static_cast<int32_t>(payload));
    helper->OnPercentDone = [&archive](int32_t percent) { archive.DoPercentDone(static_cast<uint8_t>(percent)); };
    crc = Inflate(source, output, helper.get());
  }
  source.Finish();
  return crc;
}

}  // namespace

void AskForPassword(TAbZipArchive& archive, bool& abort) {
  abort = false;
  if (!archive.OnNeedPassword) return;
  std::string answer;
  archive.OnNeedPassword(&archive, answer);
  if (answer.empty()) abort = true;
  else archive.SetPassword(answer);
}

void EnsurePassword(TAbZipArchive& archive, int& tries, bool& abort) {
  if (archive.Password().empty()) {
    AskForPassword(archive, abort);
    ++tries;
  }
  if (archive.Password().empty()) throw EAbZipInvalidPassword();
}

void TryPasswords(TAbZipArchive& archive, const std::function<bool(const std::string& password)>& accepts) {
  int tries = 0;
  bool abort = false;
  EnsurePassword(archive, tries, abort);
  while (!accepts(archive.Password())) {
    if (tries >= archive.PasswordRetries()) throw EAbZipInvalidPassword();
    AskForPassword(archive, abort);
    if (abort) throw EAbUserAbort();
    ++tries;
  }
}

uint32_t CopyStoredMember(TAbZipArchive& archive, TAbZipItem& item, TStream& output, uint32_t encryptionCheck) {
  // Exactly the member's own bytes: its compressed size less the encryption header.
  const uint64_t header = item.GetEncrypted() ? Ab_ZipEncryptionHeaderSize : 0;
  const uint64_t total = item.PackedSize64() > header ? item.PackedSize64() - header : 0;
  uint64_t remaining = total;
  uint64_t done = 0;
  uint32_t crc = 0xFFFFFFFF;
  uint8_t lastPercent = 0;
  bool abort = false;
  // Read in large blocks, but count progress, CRC and abort in chunks of kCopyChunk bytes, so
  // the reports are those of a copy chunk by chunk. The block is the last stored copy's on this
  // thread.
  TThreadSpare<uint8_t[], TCopyBlockTag> spare([] { return std::make_unique_for_overwrite<uint8_t[]>(kReadBlock); });
  uint8_t* const block = spare.Item().get();
  try {
    std::unique_ptr<TAbDfDecryptStream> decrypting;
    if (item.GetEncrypted()) decrypting = OpenDecryptingSource(archive, encryptionCheck);
    TStream& source = decrypting ? *decrypting : *archive.ArchiveStream();
    while (!abort && remaining > 0) {
      const int32_t n = source.Read(block, static_cast<int32_t>(std::min<uint64_t>(kReadBlock, remaining)));
      if (n <= 0) break;
      int32_t processed = 0;
      while (processed < n && !abort) {
        const int32_t chunk = std::min(kCopyChunk, n - processed);
        done += static_cast<uint64_t>(chunk);
        remaining -= static_cast<uint64_t>(chunk);
        const uint8_t percent = RoundedPercent(done, total);
        if (percent != lastPercent) {
          ReportProgress(archive, percent, abort);
          lastPercent = percent;
        }
        Crc32Update(crc, block + processed, static_cast<size_t>(chunk));
        processed += chunk;
      }
      output.WriteBuffer(block, processed);
    }
  } catch (const EAbUserAbort&) {
    abort = true;
  }
  if (lastPercent < 100) {
    bool ignored = false;
    ReportProgress(archive, 100, ignored);
  }
  if (abort) throw EAbUserAbort();
  return ~crc;
}

uint32_t InflateMember(TAbZipArchive& archive, TAbZipItem& item, TStream& output, uint32_t encryptionCheck) {
  auto helper = std::make_unique<TAbDeflateHelper>();
  int32_t options = helper->OptionFlags();
  if (dynamic_cast<TAbBitBucketStream*>(&output)) options |= CountOnly;
  if (item.CompressionMethod() == 9) options |= Deflate64Mode;
  helper->SetOptionFlags(options);
  helper->SetProgressTotal(static_cast<int32_t>(std::min<uint64_t>(item.PackedSize64(), INT32_MAX)));
  helper->OnPercentDone = [&archive](int32_t percent) { archive.DoPercentDone(static_cast<uint8_t>(percent)); };
  TStream& source = *archive.ArchiveStream();
  if (!item.GetEncrypted()) return Inflate(source, output, helper.get());

  helper->Decryptor = OpenDecryptedSource;
  // The decryptor checks the password as the decoding starts: a refused one ends that decoding.
  uint32_t crc = 0;
  TryPasswords(archive, [&](const std::string& password) {
    helper->SetDecryptPassword(password);
    helper->SetEncryptionCheck(encryptionCheck);
    try {
      crc = Inflate(source, output, helper.get());
      return true;
    } catch (const EAbInflatePasswordError&) {
      return false;
    }
  });
  return crc;
}

void ExtractMemberToStream(TAbZipArchive& archive, TAbZipItem& item, TStream* output) {
  if (!output) throw EAbBadStream();
  CheckNeededVersion(archive, item);
  EnsureVolume(archive, item);
  AbCheckLocalHeaderOffset(archive, item);
  AbExpectMember(archive, item);
  TStream& stream = *archive.ArchiveStream();
  stream.Seek(static_cast<int64_t>(item.RelativeOffset()), soBeginning);
  TAbZipLocalFileHeader local;
  local.ReadFrom(stream);
  AbCheckMemberPlacement(archive, item, stream.Position());
  const uint32_t encryptionCheck =
      (local.Flags & Ab_ZipFlagDataDescriptor) != 0 ? uint32_t{local.ModTime} << 16 : item.GetStoredCrc32();

  uint32_t crc = 0;
  TAbOutputLimit limited(*output, item.UnpackedSize64());
  bool crcVouchedFor = false;
  {
    TMemberWindowScope window(archive, item, stream.Position());
    const uint8_t method = local.MethodByte();
    if (method == Ab_MethodWinZipAes) {
      const TAbAesInfo info = AesInfoOf(local, item);
      crc = DecodeAesMember(archive, item, info, limited);
      // AE-2 stores no CRC: the authentication code, checked already, vouches for the data.
      crcVouchedFor = info.Version == 2;
    } else if (method == Ab_MethodStored) {
      crc = CopyStoredMember(archive, item, limited, encryptionCheck);
    } else if (method == Ab_MethodDeflate || method == Ab_MethodDeflate64) {
      crc = InflateMember(archive, item, limited, encryptionCheck);
    } else if (method <= 6) {
      crc = DecodeLegacyMember(archive, item, limited, encryptionCheck);
    } else {
      crc = DecodeTableMember(archive, item, method, local.Flags, limited, encryptionCheck);
    }
  }
  // A member shorter than declared is an error of its own, whatever its CRC says.
  if (limited.Written() != item.UnpackedSize64())
    throw EAbZipRefused(AbZipSizeShort, "the member decodes to " + std::to_string(limited.Written()) +
                                            " bytes, not its declared " + std::to_string(item.UnpackedSize64()));
  if (crcVouchedFor || crc == item.GetStoredCrc32()) return;
  if (archive.OnProcessItemFailure) {
    archive.OnProcessItemFailure(&archive, &item, ptExtract, ecRivudiro, AbZipBadCRC);
    return;
  }
  throw EAbZipBadCRC();
}

bool PrepareMemberTarget(TAbZipArchive& archive, const std::string& name, std::string& path) {
  const std::string& base = archive.BaseDirectory();
  std::string destination = DestinationPath(base, name, archive.ExtractOptions());
  std::string folder = DirectoryPartOf(destination);
  if (!folder.empty() && folder.back() == PathDelim) folder.pop_back();
  TAbLinkGuard& guard = archive.LinkGuard();
  guard.CheckFolders(base, folder);
  // Folders already seen need no second look (CheckFolders remembers the real ones).
  if (!folder.empty() && folder != base && !guard.KnownFolder(folder) && !DirExists(folder)) {
    if (!archive.ExtractOptions().Contains(eoCreateDirs)) throw EAbNoSuchDirectory();
    CreateDirectoryPath(folder);
    guard.NoteMadeFolder(folder);
  }
  // Asked whatever the handler: the guard may be keeping track of the targets as they come.
  const bool surelyNew = guard.SurelyNew(folder, destination);
  bool confirm = true;
  if (archive.OnConfirmOverwrite && !surelyNew && EntryExists(destination))
    archive.OnConfirmOverwrite(destination, confirm);
  if (confirm) path = destination;
  return confirm;
}

void PrepareFolderEntry(TAbZipArchive& archive, const std::string& name) {
  const std::string& base = archive.BaseDirectory();
  std::string folder = DestinationPath(base, name, archive.ExtractOptions());
  while (folder.size() > base.size() && folder.back() == PathDelim) folder.pop_back();
  TAbLinkGuard& guard = archive.LinkGuard();
  guard.CheckFolders(base, folder);
  if (DirExists(folder)) return;
  CreateDirectoryPath(folder);
  guard.NoteMadeFolder(folder);
}

void DecodeIntoFile(TStream& file, uint64_t size, const std::function<void(TStream&)>& decode) {
  // Large members are written by a thread of their own while the next blocks decode, where a
  // second core is there to take it.
  constexpr uint64_t kPipelinedSize = 8u << 20;
  if (size >= kPipelinedSize && std::thread::hardware_concurrency() > 1) {
    TPipelinedWriteStream pipeline(file);
    decode(pipeline);
    pipeline.Finish();
  } else {
    decode(file);
  }
}

void WriteDecodedFile(const std::string& path, TAbZipItem& item, uint64_t size,
                      const std::function<void(TStream&)>& decode, bool keepIfCrcFails) {
  // Listed before it exists: an interrupt that ends the program at once must not leave a part of
  // the member under its own name, looking whole.
  TRemovedOnFatalInterrupt inFlight(path);
  auto file = std::make_unique<TFileStream>(path, fmCreate);
  try {
    DecodeIntoFile(*file, size, decode);
    AbRestoreTimeAndAttributes(*file, path, item);
    file.reset();
    inFlight.Release();
  } catch (const EAbZipBadCRC&) {
    // Every byte was written; only the check failed.
    if (keepIfCrcFails) {
      AbRestoreTimeAndAttributes(*file, path, item);
      file.reset();
      inFlight.Release();
      throw;
    }
    file.reset();
    if (FileExists(path)) DeleteFile(path);
    throw;
  } catch (...) {
    file.reset();
    if (FileExists(path)) DeleteFile(path);
    throw;
  }
}

void WriteMemberFile(TAbZipArchive& archive, TAbZipItem& item, const std::string& path) {
  try {
    WriteDecodedFile(path, item, item.UnpackedSize64(),
                     [&](TStream& output) { ExtractMemberToStream(archive, item, &output); });
  } catch (const EAbUserAbort&) {
    archive.SetStatus(stInvalid);
    throw;
  }
}

void ExtractMemberToFile(TAbZipArchive& archive, TAbZipItem& item, const std::string& name) {
  std::string path;
  if (!PrepareMemberTarget(archive, name, path)) return;
  if (HasSymbolicLinks && AbIsSymbolicLinkMember(item)) {
    AbExtractLinkMember(archive, item, path);
    return;
  }
  WriteMemberFile(archive, item, path);
}

void TestMember(TAbZipArchive& archive, TAbZipItem& item) {
  CheckNeededVersion(archive, item);
  if (archive.IsSpanned()) {
    if (!dynamic_cast<TAbSpanStream*>(archive.ArchiveStream())) throw EAbZipBadSpanStream();
    archive.OpenVolume(item.StartDisk());
  }
  TAbBitBucketStream sink;
  TAbZipLocalFileHeader local;
  AbCheckLocalHeaderOffset(archive, item);
  AbExpectMember(archive, item);
  TStream& stream = *archive.ArchiveStream();
  stream.Seek(static_cast<int64_t>(item.RelativeOffset()), soBeginning);
  local.ReadFrom(stream);
  const int64_t dataStart = stream.Position();
  stream.Seek(static_cast<int64_t>(item.RelativeOffset()), soBeginning);
  AbCompareLocalHeader(item, local);
  ExtractMemberToStream(archive, item, &sink);
  // Data that decoded to the central record's CRC-32 and size is good whatever its descriptor says
  // under tolerant rules, as unzip and 7-Zip read it.
  if (archive.RecordRules() == TAbRecordRules::Component && !archive.IsSpanned() &&
      (local.Flags & Ab_ZipFlagDataDescriptor) != 0) {
    const bool localZip64 = AbFindExtraBlock(local.ExtraField().Bytes(), Ab_ExtraZip64).has_value();
    const int64_t dataEnd = AbDataEnd(dataStart, item.PackedSize64());
    AbCompareDataDescriptor(item, AbReadDataDescriptor(*archive.ArchiveStream(), dataEnd, item, localZip64));
  }
}
