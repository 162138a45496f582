// AbZipArchive.cpp - recognising ZIP content, locating the end record, reading the central
// directory and moving between the volumes of a spanned set.
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtraField.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "archive/AbUtils.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace {

constexpr int32_t kLargestWindow = 65536;
constexpr int32_t kFirstWindow = 512;
constexpr uint32_t kReadMode = fmOpenRead | fmShareDenyNone;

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
  if (AbLoadLE32(record) != Ab_ZipEndCentralDirectorySignature || AbLoadLE16(record + 20) != 0) return false;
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
      if (AbLoadLE32(&buffer[static_cast<size_t>(i)]) != Ab_ZipEndCentralDirectorySignature) continue;
      const int64_t recordPos = start + i;
      const int64_t after = size - (recordPos + Ab_ZipEndRecordFixedSize);
      if (AbLoadLE16(&buffer[static_cast<size_t>(i) + 20]) <= after) {
        stream.Seek(recordPos, soBeginning);
        return recordPos;
      }
      // A signature whose comment would run past the end is no end record: search on.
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
  return AbLoadLE32(bytes);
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

namespace {

std::string UpperExtension(const std::string& fileName) {
  const std::string name = NamePartOf(fileName);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : UpperCaseAscii(name.substr(dot));
}

TAbArchiveKind KindByContent(const std::string& fileName, const std::string& ext) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
  if (ext == ".EXE") return CheckSelfExtractingContent(stream);
  if (ext == ".ZIP") return CheckZipContent(stream);
  // TAR, GZIP and cabinet archives are not read by this kit: their content is not recognised.
  return akNone;
}

TAbArchiveKind KindByExtension(const std::string& ext) {
  if (ext == ".ZIP") return akZip;
  if (ext == ".TAR") return akTar;
  if (ext == ".GZ") return akGzip;
  if (ext == ".TGZ") return akGzippedTar;
  if (ext == ".CAB") return akCabinet;
  return akNone;
}

}  // namespace

TAbArchiveKind DetectArchiveKind(const std::string& fileName) {
  const std::string ext = UpperExtension(fileName);
  if (FileExists(fileName) && FileSizeOf(fileName) > 0) return KindByContent(fileName, ext);
  return KindByExtension(ext);
}

TAbArchiveKind DetectZipKind(const std::string& fileName) {
  TAbArchiveKind kind = DetectArchiveKind(fileName);
  if (kind == akNone && FileSizeOf(fileName) > 0) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
    kind = CheckSelfExtractingContent(stream);
    if (kind == akNone) kind = CheckZipContent(stream);
    // A local header first and no end record: a ZIP archive cut short, which opening reports so.
    uint8_t first[4];
    if (kind == akNone && FirstFourBytes(stream, first) == Ab_ZipLocalFileHeaderSignature) kind = akZip;
  }
  return kind;
}

TAbArchiveKind DetectZipKindOf(TStream& stream, const std::string& name) {
  const std::string ext = UpperExtension(name);
  const int64_t size = stream.Size();
  if (size <= 0) return KindByExtension(ext);
  TAbArchiveKind kind = ext == ".EXE" ? CheckSelfExtractingContent(stream) : ext == ".ZIP" ? CheckZipContent(stream) : akNone;
  if (kind != akNone) return kind;
  kind = CheckSelfExtractingContent(stream);
  if (kind == akNone) kind = CheckZipContent(stream);
  uint8_t first[4];
  if (kind == akNone && FirstFourBytes(stream, first) == Ab_ZipLocalFileHeaderSignature) kind = akZip;
  stream.Seek(0, soBeginning);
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
  item->SetDiskPath(ExpandFileName(fileSpec));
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

constexpr int64_t kEndRecordSearchSpan = 0xFFFF + Ab_ZipEndRecordFixedSize;

bool CentralHeaderAt(TStream& stream, int64_t position) {
  uint8_t bytes[4];
  if (position < 0 || stream.Seek(position, soBeginning) != position || stream.Read(bytes, 4) != 4) return false;
  return AbLoadLE32(bytes) == Ab_ZipCentralDirectorySignature;
}

int64_t ClampedPosition(uint64_t value) { return value > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(value); }

// The ZIP64 end record that the locator in front of the end record names. A self-extracting stub
// put in front without adjusting the offsets leaves the locator's offset short by the stub's
// length; the record then stands right in front of the locator, where it is looked for next.
bool ReadZip64EndRecord(TStream& stream, int64_t endPosition, TAbZip64EndRecord& record, int64_t& recordPosition,
                        bool& locatorFound, bool& whereLocated) {
  locatorFound = false;
  if (endPosition < Ab_Zip64LocatorSize) return false;
  stream.Seek(endPosition - Ab_Zip64LocatorSize, soBeginning);
  TAbZip64Locator locator;
  if (!locator.ReadFrom(stream)) return false;
  locatorFound = true;
  const int64_t behind = endPosition - Ab_Zip64LocatorSize - Ab_Zip64EndRecordFixedSize;
  for (const int64_t at : {ClampedPosition(locator.EndRecordOffset), behind}) {
    if (at < 0 || at > behind || stream.Seek(at, soBeginning) != at) continue;
    if (record.ReadFrom(stream)) {
      recordPosition = at;
      whereLocated = at == ClampedPosition(locator.EndRecordOffset);
      return true;
    }
  }
  return false;
}

bool HoldsZip64Markers(const TAbZipDirectoryFileFooter& end) {
  return end.DiskNumber == Ab_Zip64Marker16 || end.DirectoryDisk == Ab_Zip64Marker16 ||
         end.DiskEntries == Ab_Zip64Marker16 || end.TotalEntries == Ab_Zip64Marker16 ||
         end.DirectorySize == Ab_Zip64Marker32 || end.DirectoryOffset == Ab_Zip64Marker32;
}

std::string Decimal(uint64_t value) { return std::to_string(value); }

}  // namespace

// Bytes put in front of an archive whose offsets were not adjusted, as when a self-extracting
// stub is simply concatenated with a ZIP file: the directory then ends right before the end
// record while its stated offset is short by the stub's length. Zero for a well-formed archive.
uint64_t TAbZipArchive::PrependedByteCount(TStream& stream, const TDirectoryFacts& directory) {
  if (directory.Size > static_cast<uint64_t>(directory.End)) return 0;
  const int64_t actualStart = directory.End - static_cast<int64_t>(directory.Size);
  if (directory.Offset >= static_cast<uint64_t>(actualStart)) return 0;
  if (directory.Size == 0 || CentralHeaderAt(stream, static_cast<int64_t>(directory.Offset))) return 0;
  return CentralHeaderAt(stream, actualStart) ? static_cast<uint64_t>(actualStart) - directory.Offset : 0;
}

void TAbZipArchive::SetZipfileComment(const std::string& value) {
  FZipfileComment = value;
  FIsDirty = true;
}

void TAbZipArchive::ReadDirectoryFacts(int64_t endPosition) {
  const TAbZipDirectoryFileFooter& end = *FEndRecord;
  TDirectoryFacts d;
  d.Entries = end.TotalEntries;
  d.Size = end.DirectorySize;
  d.Offset = end.DirectoryOffset;
  d.DiskNumber = end.DiskNumber;
  d.DirectoryDisk = end.DirectoryDisk;
  d.End = endPosition;
  d.EndRecord = endPosition;
  d.LastEndSignature = FDirectory.LastEndSignature;
  TAbZip64EndRecord zip64;
  int64_t zip64Position = 0;
  bool locatorFound = false;
  if (ReadZip64EndRecord(*FArchiveStream, endPosition, zip64, zip64Position, locatorFound, d.Zip64RecordWhereLocated)) {
    d.Entries = zip64.TotalEntries;
    d.Size = zip64.DirectorySize;
    d.Offset = zip64.DirectoryOffset;
    d.DiskNumber = zip64.DiskNumber;
    d.DirectoryDisk = zip64.DirectoryDisk;
    d.Zip64 = true;
    d.End = zip64Position;
    d.Zip64Record = zip64Position;
  } else if (locatorFound && HoldsZip64Markers(end)) {
    throw AbWithDetail<EAbZipInvalid>("the ZIP64 end record that the locator names is missing");
  }
  FDirectory = d;
}

namespace {

// Why a directory as the end records describe it cannot be this archive's, or empty when it can.
std::string DirectoryMismatch(TStream& stream, const TAbZipArchive::TDirectoryFacts& d, uint64_t prepended) {
  if (d.Entries > d.Size / Ab_ZipCentralHeaderFixedSize)
    return "the central directory claims " + Decimal(d.Entries) + " entries, but its " + Decimal(d.Size) +
           " bytes hold at most " + Decimal(d.Size / Ab_ZipCentralHeaderFixedSize);
  if (d.Entries == 0 && d.Size == 0) return {};
  const uint64_t start = d.Offset + prepended;
  if (start < d.Offset || start >= static_cast<uint64_t>(d.End) || !CentralHeaderAt(stream, static_cast<int64_t>(start)))
    return "there is no central directory where the end record says";
  return {};
}

}  // namespace

// A record that fits: its comment ends within the file and the directory it describes is where
// it says. An empty record is taken only when no earlier record describes members (a comment
// can hold the bytes of an empty end record).
int64_t TAbZipArchive::ChooseFittingEndRecord(int64_t endPosition) {
  TStream& stream = *FArchiveStream;
  const int64_t size = stream.Size();
  struct TVerdict {
    bool Fits = false;
    bool Empty = false;
    std::string Why;
  };
  auto judge = [&](int64_t position) {
    TVerdict v;
    stream.Seek(position, soBeginning);
    FEndRecord->ReadFrom(stream);
    if (position + Ab_ZipEndRecordFixedSize + FEndRecord->CommentLength > size) {
      v.Why = "the archive comment runs past the end of the file";
      return v;
    }
    try {
      ReadDirectoryFacts(position);
    } catch (const EAbZipInvalid& e) {
      v.Why = e.Message();
      return v;
    }
    v.Why = DirectoryMismatch(stream, FDirectory, PrependedByteCount(stream, FDirectory));
    v.Fits = v.Why.empty();
    v.Empty = FDirectory.Entries == 0 && FDirectory.Size == 0;
    return v;
  };
  const TVerdict last = judge(endPosition);
  int64_t chosen = last.Fits ? endPosition : -1;
  const int64_t from = std::max<int64_t>(0, size - kEndRecordSearchSpan - Ab_ZipEndRecordFixedSize);
  if ((!last.Fits || last.Empty) && endPosition > from) {
    std::vector<uint8_t> tail(static_cast<size_t>(endPosition - from) + 3);
    stream.Seek(from, soBeginning);
    const int32_t n = AbReadFully(stream, tail.data(), static_cast<int32_t>(tail.size()));
    for (int64_t i = static_cast<int64_t>(n) - 4; i >= 0; --i) {
      if (from + i >= endPosition || AbLoadLE32(&tail[static_cast<size_t>(i)]) != Ab_ZipEndCentralDirectorySignature)
        continue;
      const TVerdict earlier = judge(from + i);
      if (earlier.Fits && (!earlier.Empty || chosen < 0)) chosen = from + i;
      if (earlier.Fits && !earlier.Empty) break;
    }
  }
  if (chosen < 0) throw AbWithDetail<EAbZipInvalid>(last.Why);
  judge(chosen);
  return chosen;
}

void TAbZipArchive::ReadCatalogue() {
  FAutoImageNames = false;
  FLastVolumeIsArchiveFile = false;
  FDuplicateEntries.clear();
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
    // A handler that keeps naming volumes without an end record, or names one twice, would
    // make this search go round for ever.
    std::vector<std::string> searched;
    while (endPosition < 0) {
      OpenVolume(-1);
      endPosition = LocateEndRecord(*FArchiveStream);
      auto* span = dynamic_cast<TAbSpanStream*>(FArchiveStream);
      if (endPosition < 0 && span) {
        if (std::find(searched.begin(), searched.end(), span->VolumeFileName()) != searched.end()) {
          FStatus = stInvalid;
          throw AbWithDetail<EAbZipInvalid>("the volumes of the spanned set lead back to " + span->VolumeFileName());
        }
        searched.push_back(span->VolumeFileName());
      }
    }
    FIsSpanned = true;
  }
  FArchiveStream->Seek(endPosition, soBeginning);
  FEndRecord->ReadFrom(*FArchiveStream);
  FDirectory = {};
  FDirectory.LastEndSignature = endPosition;
  if (!FIsSpanned && FEndRecord->DiskNumber == 0) {
    try {
      endPosition = ChooseFittingEndRecord(endPosition);
    } catch (const EAbZipInvalid&) {
      FStatus = stInvalid;
      throw;
    }
  } else {
    ReadDirectoryFacts(endPosition);
  }
  FZipfileComment = FEndRecord->Comment();
  FDiskInUse = static_cast<uint16_t>(std::min<uint32_t>(FDirectory.DiskNumber, Ab_DiskNotKnown - 1));
  FStreamBaseDisk = FDiskInUse;
  if (FDirectory.DiskNumber > 0) {
    FIsSpanned = true;
    FLastVolumeIsArchiveFile = inOpenedFile;
  }
  ReadEndRecordAndDirectory(endPosition);
}

void TAbZipArchive::ReadEndRecordAndDirectory(int64_t) {
  TDirectoryFacts& d = FDirectory;
  if (d.Entries > d.Size / Ab_ZipCentralHeaderFixedSize) {
    FStatus = stInvalid;
    throw AbWithDetail<EAbZipInvalid>(DirectoryMismatch(*FArchiveStream, d, 0));
  }
  if (FIsSpanned && d.DirectoryDisk > d.DiskNumber) {
    FStatus = stInvalid;
    throw AbWithDetail<EAbZipInvalid>("the central directory starts on a volume after the last one");
  }
  if (FIsSpanned && d.DirectoryDisk != FDiskInUse) OpenVolume(static_cast<int32_t>(d.DirectoryDisk));
  const uint64_t prepended = FIsSpanned ? 0 : PrependedByteCount(*FArchiveStream, d);
  // The whole directory is read next: a stream that fetches ahead fetches it at once.
  if (!FIsSpanned) FArchiveStream->Expect(ClampedPosition(d.Offset + prepended), d.End);
  FArchiveStream->Seek(ClampedPosition(d.Offset + prepended), soBeginning);
  uint64_t count = 0;
  while (FArchiveStream->Position() < d.End || FDiskInUse != d.DiskNumber) {
    // A directory continued on the next volume (an exhausted stream moves on by itself only
    // when it is not held to one volume).
    if (FIsSpanned && FArchiveStream->Position() >= FArchiveStream->Size()) {
      if (FDiskInUse >= d.DiskNumber) {
        FStatus = stInvalid;
        throw AbWithDetail<EAbZipInvalid>("the central directory runs past the last volume");
      }
      OpenVolume(FDiskInUse + 1);
    }
    // The items and their records' bytes are placed in the list's storage: no allocation of
    // their own, which is most of what a large catalogue would cost.
    std::unique_ptr<TAbZipItem> item(TAbArchiveItem::NewIn<TAbZipItem>(FItemList->ItemStorage()));
    item->ReadFrom(*FArchiveStream, &FNameOptions, &FItemList->ByteStorage());
    if (prepended != 0) item->SetRelativeOffset(item->RelativeOffset() + prepended);
    item->PendingAction = ItemAction::Unchanged;
    FItemList->Add(item.release());
    ++count;
    bool abort = false;
    const uint8_t progress = d.Entries == 0 ? 0 : static_cast<uint8_t>(std::min<uint64_t>(100, count * 100 / d.Entries));
    DoArchiveProgress(progress, abort);
    if (abort) {
      FStatus = stInvalid;
      throw EAbUserAbort();
    }
  }
  d.Offset += prepended;
  d.Prepended = prepended;
  d.RecordsRead = count;
  d.RecordsEnd = FArchiveStream->Position();
  MapMemberExtents();
  bool ignored = false;
  DoArchiveProgress(100, ignored);
  FIsDirty = false;
}

// Orders the members by where their local headers lie. Each member's data must end before the
// next member's header, and before the central directory when it lies in front of it; a member
// placed after the directory (an unusual but harmless layout) may reach the end records.
// Members sharing one local header under different names are overlapping by construction (the
// zip-bomb trick); the same name twice at one header is a harmless duplicate, kept once.
void TAbZipArchive::MapMemberExtents() {
  struct TPlace {
    uint32_t Disk;
    uint64_t Offset;
    int32_t Index;
  };
  const int32_t count = ItemCount();
  std::vector<TPlace> places;
  places.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) places.push_back({ZipItem(i).StartDisk(), ZipItem(i).RelativeOffset(), i});
  std::sort(places.begin(), places.end(), [](const TPlace& a, const TPlace& b) {
    return a.Disk != b.Disk ? a.Disk < b.Disk : a.Offset != b.Offset ? a.Offset < b.Offset : a.Index < b.Index;
  });
  const TDirectoryFacts& d = FDirectory;
  std::vector<bool> duplicate(static_cast<size_t>(count), false);
  bool anyDuplicate = false;
  for (size_t g = 0; g < places.size();) {
    size_t next = g + 1;
    while (next < places.size() && places[next].Disk == places[g].Disk && places[next].Offset == places[g].Offset) ++next;
    uint64_t limit = UINT64_MAX;
    if (next < places.size() && places[next].Disk == places[g].Disk) limit = places[next].Offset;
    if (places[g].Disk == d.DirectoryDisk) {
      const uint64_t directoryBound = places[g].Offset < d.Offset ? d.Offset : static_cast<uint64_t>(d.End);
      limit = std::min(limit, directoryBound);
    } else if (!FIsSpanned) {
      limit = std::min(limit, static_cast<uint64_t>(d.End));
    }
    TAbZipItem& first = ZipItem(places[g].Index);
    bool sameName = true;
    for (size_t k = g + 1; k < next; ++k) sameName = sameName && ZipItem(places[k].Index).RawName() == first.RawName();
    for (size_t k = g; k < next; ++k) {
      ZipItem(places[k].Index).SetDataLimit(sameName ? limit : 0);
      if (sameName && k > g) {
        duplicate[static_cast<size_t>(places[k].Index)] = true;
        anyDuplicate = true;
      }
    }
    g = next;
  }
  if (!anyDuplicate) return;
  std::vector<TAbArchiveItem*> kept;
  kept.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (duplicate[static_cast<size_t>(i)]) {
      FDuplicateEntries.push_back(ZipItem(i).StoredName());
      delete Items(i);
    } else {
      kept.push_back(Items(i));
    }
  }
  FItemList->Clear();
  for (TAbArchiveItem* item : kept) FItemList->Add(item);
}

std::string TAbZipArchive::VolumeName(int32_t n) const {
  std::string name = FArchiveName;
  if (FLastVolumeIsArchiveFile) {
    if (static_cast<uint32_t>(n) >= FDirectory.DiskNumber) return name;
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
