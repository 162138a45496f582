// AbZipArchive.cpp - recognising ZIP content, locating the end record, reading the central
// directory and moving between the volumes of a spanned set.
#include "zip/AbZipArchive.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/FileSystem.h"

namespace {

constexpr int32_t kLargestWindow = 65536;
constexpr int32_t kFirstWindow = 512;
constexpr uint32_t kReadMode = fmOpenRead | fmShareDenyNone;

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Restores a span stream's single-volume mode unless the search succeeded.
class TSingleVolumeScope {
public:
  explicit TSingleVolumeScope(TStream& stream) : span_(dynamic_cast<TAbSpanStream*>(&stream)) {
    if (span_) {
      saved_ = span_->SingleVolumeMode();
      span_->SetSingleVolumeMode(true);
    }
  }
  ~TSingleVolumeScope() {
    if (span_ && !keep_) span_->SetSingleVolumeMode(saved_);
  }
  void Keep() { keep_ = true; }
  bool IsSpan() const { return span_ != nullptr; }

private:
  TAbSpanStream* span_;
  bool saved_ = false;
  bool keep_ = false;
};

// The end record in the last 22 bytes of the stream, without a comment.
bool FastPath(TStream& stream, int64_t& found) {
  const int64_t pos = stream.Seek(-Ab_ZipEndRecordFixedSize, soEnd);
  if (pos < 0) return false;
  uint8_t record[Ab_ZipEndRecordFixedSize];
  stream.ReadBuffer(record, sizeof record);
  if (Le32(record) != Ab_ZipEndCentralDirectorySignature || Le16(record + 20) != 0) return false;
  stream.Seek(pos, soBeginning);
  found = pos;
  return true;
}

// Windows of growing size, overlapping by 4 bytes, scanned backwards from the end.
int64_t WindowScan(TStream& stream, int64_t largest) {
  const int64_t size = stream.Seek(0, soEnd);
  std::vector<uint8_t> buffer(static_cast<size_t>(largest));
  int64_t window = kFirstWindow;
  int64_t back = kFirstWindow;
  for (;;) {
    int64_t start = stream.Seek(-back, soEnd);
    const bool last = start <= 0;
    if (last) start = stream.Seek(0, soBeginning);
    const int32_t n = AbReadFully(stream, buffer.data(), static_cast<int32_t>(std::min(window, largest)));
    for (int32_t i = n - Ab_ZipEndRecordFixedSize; i >= 0; --i) {
      if (Le32(&buffer[static_cast<size_t>(i)]) != Ab_ZipEndCentralDirectorySignature) continue;
      const int64_t recordPos = start + i;
      const int64_t after = size - (recordPos + Ab_ZipEndRecordFixedSize);
      if (Le16(&buffer[static_cast<size_t>(i) + 20]) <= after) {
        stream.Seek(recordPos, soBeginning);
        return recordPos;
      }
      break;
    }
    if (last) return -1;
    if (window < largest) window = std::min(window * 2, largest);
    back += window - 4;
  }
}

uint32_t FirstFourBytes(TStream& stream, uint8_t (&bytes)[4]) {
  stream.Seek(0, soBeginning);
  std::fill(std::begin(bytes), std::end(bytes), 0);
  AbReadFully(stream, bytes, 4);
  return Le32(bytes);
}

bool IsSpanMarker(uint32_t signature) {
  return signature == Ab_ZipSpannedSetSignature || signature == Ab_ZipPossiblySpannedSignature;
}

}  // namespace

int64_t LocateEndRecord(TStream& stream) {
  TSingleVolumeScope scope(stream);
  int64_t largest = kLargestWindow;
  if (scope.IsSpan()) {
    const int64_t size = stream.Size();
    if (size > 0 && size < kLargestWindow) largest = size;
  }
  const int64_t start = stream.Position();
  int64_t found = -1;
  if (!FastPath(stream, found)) found = WindowScan(stream, largest);
  if (found >= 0) {
    scope.Keep();
    return found;
  }
  stream.Seek(start, soBeginning);
  return -1;
}

TAbArchiveKind CheckZipContent(TStream& stream) {
  const int64_t saved = stream.Position();
  uint8_t first[4];
  TAbArchiveKind kind = akNone;
  if (IsSpanMarker(FirstFourBytes(stream, first))) {
    kind = akSpannedZip;
  } else if (LocateEndRecord(stream) >= 0) {
    TAbZipDirectoryFileFooter footer;
    try {
      footer.ReadFrom(stream);
      kind = akZip;
    } catch (const EAbZipInvalid&) {
    }
  }
  stream.Seek(saved, soBeginning);
  return kind;
}

TAbArchiveKind CheckSelfExtractingContent(TStream& stream) {
  const int64_t saved = stream.Position();
  uint8_t first[4];
  FirstFourBytes(stream, first);
  const bool stub = first[0] == 'M' && first[1] == 'Z';
  const TAbArchiveKind kind = stub && CheckZipContent(stream) == akZip ? akSelfExtractingZip : akNone;
  stream.Seek(saved, soBeginning);
  return kind;
}

TAbZipArchive::TAbZipArchive(const std::string& fileName, uint32_t mode) : TAbArchive(fileName, mode) {
  InitZipState();
}

TAbZipArchive::TAbZipArchive(TStream* stream, const std::string& archiveName) : TAbArchive(stream, archiveName) {
  InitZipState();
}

void TAbZipArchive::InitZipState() {
  FCompressionMethodToUse = smBestMethod;
  FEndRecord = std::make_unique<TAbZipDirectoryFileFooter>();
  FStoreOptions.Include(soStripDrive);
  FDeflationOption = doNormal;
  FPasswordRetries = 3;
  FTempDirectory.clear();
  SetSpanningThreshold(0);
  FDiskInUse = Ab_DiskNotKnown;
}

TAbArchiveItem* TAbZipArchive::CreateItem(const std::string& fileSpec) {
  auto item = std::make_unique<TAbZipItem>();
  item->SetCompressionMethod(8);
  item->SetGeneralPurposeBitFlag(0);
  item->DiskPath = ExpandFileName(fileSpec);
  item->SetStoredName(FixName(fileSpec));
  item->SetRelativeOffset(0);
  return item.release();
}

std::string TAbZipArchive::FixName(const std::string& fileSpec) {
  std::string name = fileSpec;
  if (FStoreOptions.Contains(soStripPath)) name = NamePartOf(name);
  if (FStoreOptions.Contains(soStripDrive) && name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  std::replace(name.begin(), name.end(), '\\', '/');
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name;
}

void TAbZipArchive::ExtractItemToFile(int32_t index, const std::string& useName) {
  if (!ExtractToFileHook) throw EAbZipNoExtraction();
  ExtractToFileHook(*this, ZipItem(index), useName);
}

void TAbZipArchive::ExtractItemToStream(int32_t index, TStream& stream) {
  if (!ExtractToStreamHook) throw EAbZipNoExtraction();
  ExtractToStreamHook(*this, ZipItem(index), stream);
}

void TAbZipArchive::TestItem(int32_t index) {
  if (!TestHook) throw EAbZipNoExtraction();
  TestHook(*this, ZipItem(index));
}

void TAbZipArchive::WriteArchive() {
  if (FIsSpanned) throw EAbZipSpanOverwrite();
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (Items(i)->PendingAction != ItemAction::Unchanged) throw EAbZipNoInsertion();
  // An archive without items is written as a lone end record; one opened for reading has
  // nothing that could be written.
  auto* span = dynamic_cast<TAbSpanStream*>(FArchiveStream);
  if (span && !span->Writing()) return;
  if (ItemCount() == 0) {
    TAbZipDirectoryFileFooter footer;
    footer.SetComment(FZipfileComment);
    FArchiveStream->Seek(0, soBeginning);
    footer.WriteTo(*FArchiveStream);
  }
}

namespace {

bool CentralHeaderAt(TStream& stream, int64_t position) {
  uint8_t bytes[4];
  if (position < 0 || stream.Seek(position, soBeginning) != position || stream.Read(bytes, 4) != 4) return false;
  return Le32(bytes) == Ab_ZipCentralDirectorySignature;
}

}  // namespace

// Bytes put in front of an archive whose offsets were not adjusted, as when a self-extracting
// stub is simply concatenated with a ZIP file: the directory then ends right before the end
// record while its stated offset is short by the stub's length. Zero for a well-formed archive.
uint32_t TAbZipArchive::PrependedByteCount(TStream& stream, const TAbZipDirectoryFileFooter& end,
                                           int64_t endPosition) {
  const int64_t actualStart = endPosition - int64_t{end.DirectorySize};
  const int64_t shift = actualStart - int64_t{end.DirectoryOffset};
  if (shift <= 0 || shift > int64_t{UINT32_MAX} - end.DirectoryOffset) return 0;
  if (end.TotalEntries == 0 || CentralHeaderAt(stream, end.DirectoryOffset)) return 0;
  return CentralHeaderAt(stream, actualStart) ? static_cast<uint32_t>(shift) : 0;
}

void TAbZipArchive::SetZipfileComment(const std::string& value) {
  FZipfileComment = value;
  FIsDirty = true;
}

void TAbZipArchive::ReadCatalogue() {
  FAutoImageNames = false;
  FLastVolumeIsArchiveFile = false;
  if (FArchiveStream->Size() == 0) return;
  uint8_t first[4];
  const uint32_t signature = FirstFourBytes(*FArchiveStream, first);
  if (dynamic_cast<TAbSpanStream*>(FArchiveStream)) FOnRemovableDrive = IsRemovableDrive(FArchiveName);
  int64_t endPosition = IsSpanMarker(signature) ? -1 : LocateEndRecord(*FArchiveStream);
  const bool inOpenedFile = endPosition >= 0;
  if (!inOpenedFile) {
    if (first[0] != 'P' || first[1] != 'K') {
      FStatus = stInvalid;
      throw EAbZipInvalid();
    }
    while (endPosition < 0) {
      OpenVolume(-1);
      endPosition = LocateEndRecord(*FArchiveStream);
    }
    FIsSpanned = true;
  }
  FArchiveStream->Seek(endPosition, soBeginning);
  FEndRecord->ReadFrom(*FArchiveStream);
  FZipfileComment = FEndRecord->Comment();
  FDiskInUse = FEndRecord->DiskNumber;
  FStreamBaseDisk = FDiskInUse;
  if (FEndRecord->DiskNumber > 0) {
    FIsSpanned = true;
    FLastVolumeIsArchiveFile = inOpenedFile;
  }
  ReadEndRecordAndDirectory(endPosition);
}

void TAbZipArchive::ReadEndRecordAndDirectory(int64_t endPosition) {
  const TAbZipDirectoryFileFooter& end = *FEndRecord;
  if (FIsSpanned && end.DirectoryDisk != FDiskInUse) OpenVolume(end.DirectoryDisk);
  const uint32_t prepended = FIsSpanned ? 0 : PrependedByteCount(*FArchiveStream, end, endPosition);
  FArchiveStream->Seek(int64_t{end.DirectoryOffset} + prepended, soBeginning);
  int32_t count = 0;
  while (FArchiveStream->Position() < endPosition || FDiskInUse != end.DiskNumber) {
    // A directory continued on the next volume (an exhausted stream moves on by itself only
    // when it is not held to one volume).
    if (FIsSpanned && FArchiveStream->Position() >= FArchiveStream->Size()) OpenVolume(FDiskInUse + 1);
    auto item = std::make_unique<TAbZipItem>();
    item->ReadFrom(*FArchiveStream, &FNameOptions);
    if (prepended != 0) item->SetRelativeOffset(item->RelativeOffset() + prepended);
    item->PendingAction = ItemAction::Unchanged;
    FItemList->Add(item.release());
    ++count;
    bool abort = false;
    const uint8_t progress =
        end.TotalEntries == 0 ? 0 : static_cast<uint8_t>(std::min<int64_t>(100, int64_t{count} * 100 / end.TotalEntries));
    DoArchiveProgress(progress, abort);
    if (abort) {
      FStatus = stInvalid;
      throw EAbUserAbort();
    }
  }
  bool ignored = false;
  DoArchiveProgress(100, ignored);
  FIsDirty = false;
}

std::string TAbZipArchive::VolumeName(int32_t n) const {
  std::string name = FArchiveName;
  if (FLastVolumeIsArchiveFile) {
    if (n >= FEndRecord->DiskNumber) return name;
    SpanImageName(name, static_cast<uint16_t>(n + 1));
    return name;
  }
  if (n > 0) SpanImageName(name, static_cast<uint16_t>(n));
  return name;
}

void TAbZipArchive::ReplaceBySpanStream(const std::string& fileName, TAbMediaType media, int32_t disk) {
  auto stream = std::make_unique<TAbSpanStream>(fileName, FSpanningThreshold, media, kReadMode);
  BindSpanStream(*stream);
  ReplaceArchiveStream(stream.release(), true);
  FStreamBaseDisk = disk;
  if (disk >= 0) FDiskInUse = static_cast<uint16_t>(disk);
}

bool TAbZipArchive::LocateOnCurrentStream() { return FArchiveStream && LocateEndRecord(*FArchiveStream) >= 0; }

void TAbZipArchive::OpenVolume(int32_t n) {
  bool abort = false;
  if (FOnRemovableDrive) {
    if (n > -1) {
      DoRequestNthDisk(static_cast<uint8_t>(n + 1), abort);
      if (abort) throw EAbUserAbort();
    }
    ReplaceBySpanStream(FArchiveName, mtRemovable, n);
    if (FDiskInUse == Ab_DiskNotKnown && !LocateOnCurrentStream()) {
      DoRequestLastDisk(abort);
      if (abort) throw EAbUserAbort();
    }
    return;
  }
  if (n == -1) {
    if (LocateOnCurrentStream()) return;
    if (OnRequestImage) {
      std::string name = FArchiveName;
      OnRequestImage(this, n, name, abort);
      if (abort) throw EAbUserAbort();
      ReplaceBySpanStream(name, mtFixed, -1);
      return;
    }
    FAutoImageNames = true;
    for (uint16_t i = 1; i <= 99; ++i) {
      std::string name = FArchiveName;
      SpanImageName(name, i);
      if (!FileExists(name)) throw EAbFileNotFound();
      ReplaceBySpanStream(name, mtFixed, -1);
      if (LocateOnCurrentStream()) return;
    }
    throw EAbFileNotFound();
  }
  // A member or directory part on another volume: always move to the volume it is on.
  if (OnRequestImage) {
    std::string name = FArchiveName;
    OnRequestImage(this, n, name, abort);
    if (abort) throw EAbUserAbort();
    ReplaceBySpanStream(name, mtFixed, n);
    return;
  }
  const std::string name = VolumeName(n);
  if (!FileExists(name)) throw EAbFileNotFound();
  ReplaceBySpanStream(name, mtFixed, n);
}

void TAbZipArchive::DoSpanImageRequest(TAbSpanStream* sender, int32_t imageNumber, std::string& imageName,
                                       bool& abort) {
  abort = false;
  const bool writing = sender && sender->Writing();
  const bool removable = sender && sender->Media() == mtRemovable;
  if (writing && removable) return DoRequestBlankDisk(abort);
  if (writing) return DoRequestImage(true, imageNumber, imageName, abort);
  if (removable) return DoRequestNthDisk(static_cast<uint8_t>(imageNumber), abort);
  // Reading moved past the end of a volume: the next one of this set, named by its layout.
  if (FStreamBaseDisk >= 0 && !OnRequestImage && sender) {
    const int32_t disk = FStreamBaseDisk + sender->VolumeNumber();
    imageName = VolumeName(disk);
    FDiskInUse = static_cast<uint16_t>(disk);
    return;
  }
  DoRequestImage(false, imageNumber, imageName, abort);
}

void TAbZipArchive::DoRequestLastDisk(bool& abort) {
  abort = false;
  if (OnRequestLastDisk) OnRequestLastDisk(this, abort);
}

void TAbZipArchive::DoRequestNthDisk(uint8_t diskNumber, bool& abort) {
  abort = false;
  if (OnRequestNthDisk) OnRequestNthDisk(this, diskNumber, abort);
}

void TAbZipArchive::DoRequestBlankDisk(bool& abort) {
  abort = false;
  FIsSpanned = true;
  if (OnRequestBlankDisk) OnRequestBlankDisk(this, abort);
}

void TAbZipArchive::DoRequestImage(bool writing, int32_t imageNumber, std::string& imageName, bool& abort) {
  abort = false;
  if (OnRequestImage) {
    OnRequestImage(this, imageNumber, imageName, abort);
    return;
  }
  // Without a handler the next image's name is generated; there is no prompt to fall back on.
  if (!writing) SpanImageName(imageName, static_cast<uint16_t>(imageNumber));
}
