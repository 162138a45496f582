// AbZipArchive.h - TAbZipArchive, the ZIP kind of the archive engine: recognising ZIP content,
// finding the end record, reading the central directory and following spanned volume sets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/AbArcTyp.h"
#include "zip/AbZipItem.h"
#include "zip/AbZipLinks.h"
#include "zip/AbZipNames.h"
#include "zip/AbZipRecords.h"

// The archive kinds the zip kit tells apart (one byte).
enum TAbArchiveKind : uint8_t {
  akNone,
  akZip,
  akSpannedZip,
  akSelfExtractingZip,
  akTar,
  akGzip,
  akGzippedTar,
  akCabinet,
};

enum TAbZipSupportedMethod : uint8_t { smStored, smDeflated, smBestMethod };
enum TAbZipDeflationOption : uint8_t { doInvalid, doNormal, doMaximum, doFast, doSuperFast };

class TAbZipArchive;

// The member-extraction procedures the zip kit installs.
using TAbExtractToFileHook = std::function<void(TAbZipArchive& Sender, TAbZipItem& Item, const std::string& UseName)>;
using TAbExtractToStreamHook = std::function<void(TAbZipArchive& Sender, TAbZipItem& Item, TStream& Stream)>;
using TAbTestHook = std::function<void(TAbZipArchive& Sender, TAbZipItem& Item)>;
using TAbInsertHook = std::function<void(TAbZipArchive& Sender, TAbZipItem& Item, TStream& OutStream)>;
using TAbInsertFromStreamHook =
    std::function<void(TAbZipArchive& Sender, TAbZipItem& Item, TStream& OutStream, TStream& InStream)>;

inline constexpr uint16_t Ab_DiskNotKnown = 0xFFFF;

// How a member is held to what its records declare.
enum class TAbRecordRules : uint8_t {
  // As unzip and 7-Zip read: the needed version refuses a member only when the member uses a
  // feature this reader lacks (strong encryption, a masked local header), and a data descriptor is
  // not held against data that decodes to the central record's CRC-32 and size. The audit
  // (AbZipAudit.h) names such disagreements.
  Tolerant,
  // The zip kit component's, which the launcher's verdicts rest on: a needed version above what
  // this reader implements refuses the member, and a data descriptor contradicting the central
  // record fails its test.
  Component,
};

// Stream position of the end record, or -1. On success the stream stands at the record and a
// span stream is left in single-volume mode.
int64_t LocateEndRecord(TStream& stream);
// akZip, akSpannedZip or akNone; the stream's position is kept.
TAbArchiveKind CheckZipContent(TStream& stream);
// akSelfExtractingZip for an "MZ" stub in front of a ZIP archive, else akNone; position kept.
TAbArchiveKind CheckSelfExtractingContent(TStream& stream);
// The archive kind of a file: by its extension and, for an existing non-empty file, by the
// content test that the extension selects (".EXE", ".ZIP", ".TAR", ".GZ"/".TGZ", ".CAB").
TAbArchiveKind DetectArchiveKind(const std::string& fileName);
// The kind of an existing file as a ZIP reader takes it: DetectArchiveKind, and for a name that
// says nothing, both content tests (a self-extracting stub first); a file that starts with a local
// header counts as ZIP, however short.
TAbArchiveKind DetectZipKind(const std::string& fileName);
// The same for an archive read through a stream (an archive at a URL), named by name (its last
// path component chooses the content test as the extension of a file does).
TAbArchiveKind DetectZipKindOf(TStream& stream, const std::string& name);

class TAbZipArchive : public TAbArchive {
public:
  TAbZipArchive(const std::string& fileName, uint32_t mode);
  TAbZipArchive(TStream* stream, const std::string& archiveName);

  TAbArchiveItem* CreateItem(const std::string& fileSpec) override;
  void ExtractItemToFile(int32_t index, const std::string& useName) override;
  void ExtractItemToStream(int32_t index, TStream& stream) override;
  void ReadCatalogue() override;
  void WriteArchive() override;
  void TestItem(int32_t index) override;
  std::string FixName(const std::string& fileSpec) override;
  void DoSpanImageRequest(TAbSpanStream* sender, int32_t imageNumber, std::string& imageName, bool& abort) override;

  virtual void DoRequestLastDisk(bool& abort);
  virtual void DoRequestNthDisk(uint8_t diskNumber, bool& abort);
  virtual void DoRequestBlankDisk(bool& abort);
  virtual void DoRequestImage(bool writing, int32_t imageNumber, std::string& imageName, bool& abort);

  // Replaces the archive stream by the stream over volume n (-1: the last volume of the set).
  void OpenVolume(int32_t n);
  // The file name of volume n of this set.
  std::string VolumeName(int32_t n) const;

  // Puts another stream in the archive stream's place without any change of ownership (member
  // extraction reads a member through a window of the archive); returns the one it replaced.
  TStream* ExchangeArchiveStream(TStream* stream) {
    TStream* old = FArchiveStream;
    FArchiveStream = stream;
    return old;
  }

  TAbZipItem& ZipItem(int32_t index) { return static_cast<TAbZipItem&>(*Items(index)); }
  TAbZipDirectoryFileFooter& EndRecord() { return *FEndRecord; }
  // The central directory as the end records describe it, ZIP64 values where present.
  struct TDirectoryFacts {
    uint64_t Entries = 0;
    uint64_t Size = 0;
    uint64_t Offset = 0;
    uint32_t DiskNumber = 0;
    uint32_t DirectoryDisk = 0;
    bool Zip64 = false;
    // Stream position where the directory ends (the ZIP64 end record, else the end record).
    int64_t End = 0;
    // What the catalogue met on its way, for the audit: the end record's position; the last end
    // record signature found from the end (a different one when an earlier record fitted better);
    // the ZIP64 end record's position (-1 without one) and whether the locator named it; the bytes
    // put in front of an archive whose offsets were not adjusted (added to Offset already); the
    // records read and where the last one ended.
    int64_t EndRecord = 0;
    int64_t LastEndSignature = 0;
    int64_t Zip64Record = -1;
    bool Zip64RecordWhereLocated = true;
    uint64_t Prepended = 0;
    uint64_t RecordsRead = 0;
    int64_t RecordsEnd = 0;
  };
  const TDirectoryFacts& Directory() const { return FDirectory; }
  // Names listed more than once with the same local header: each was kept once.
  const std::vector<std::string>& DuplicateEntries() const { return FDuplicateEntries; }
  TAbRecordRules RecordRules() const { return FRecordRules; }
  void SetRecordRules(TAbRecordRules value) { FRecordRules = value; }
  uint16_t DiskInUse() const { return FDiskInUse; }
  void SetDiskInUse(uint16_t value) { FDiskInUse = value; }
  bool OnRemovableDrive() const { return FOnRemovableDrive; }
  bool AutoImageNames() const { return FAutoImageNames; }
  // True for a set whose end record lies in the opened file and whose earlier volumes are
  // NAME.z01, NAME.z02, ... (the layout of today's splitting tools).
  bool LastVolumeIsArchiveFile() const { return FLastVolumeIsArchiveFile; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value) { FPassword = value; }
  uint8_t PasswordRetries() const { return FPasswordRetries; }
  void SetPasswordRetries(uint8_t value) { FPasswordRetries = value; }
  TAbZipSupportedMethod CompressionMethodToUse() const { return FCompressionMethodToUse; }
  void SetCompressionMethodToUse(TAbZipSupportedMethod value) { FCompressionMethodToUse = value; }
  TAbZipDeflationOption DeflationOption() const { return FDeflationOption; }
  void SetDeflationOption(TAbZipDeflationOption value) { FDeflationOption = value; }
  const std::string& ZipfileComment() const { return FZipfileComment; }
  // How member names are read; takes effect at the next Load.
  const TAbZipNameOptions& NameOptions() const { return FNameOptions; }
  void SetNameOptions(const TAbZipNameOptions& value) { FNameOptions = value; }
  // Keeps extraction from writing through symbolic links below the base folder.
  TAbLinkGuard& LinkGuard() { return FLinkGuard; }
  void SetZipfileComment(const std::string& value);

  TAbNeedPasswordEvent OnNeedPassword;
  TAbRequestDiskEvent OnRequestLastDisk;
  TAbRequestNthDiskEvent OnRequestNthDisk;
  TAbRequestDiskEvent OnRequestBlankDisk;
  TAbExtractToFileHook ExtractToFileHook;
  TAbExtractToStreamHook ExtractToStreamHook;
  TAbTestHook TestHook;
  TAbInsertHook InsertHook;
  TAbInsertFromStreamHook InsertFromStreamHook;
  // Opens the archive's bytes once more for a worker of a parallel run (an archive read through a
  // range source: another connection). Unset, workers open the archive file again by its name.
  std::function<std::unique_ptr<TStream>()> ReopenHook;

private:
  void InitZipState();
  void ReadEndRecordAndDirectory(int64_t endPosition);
  // Fills FDirectory from the end record at endPosition and the ZIP64 records in front of it.
  void ReadDirectoryFacts(int64_t endPosition);
  // A single-volume archive: the end record at endPosition, or an earlier one that fits better.
  int64_t ChooseFittingEndRecord(int64_t endPosition);
  static uint64_t PrependedByteCount(TStream& stream, const TDirectoryFacts& directory);
  // Sets each item's data limit and drops exact duplicates.
  void MapMemberExtents();
  void ReplaceBySpanStream(const std::string& fileName, TAbMediaType media, int32_t disk);
  bool LocateOnCurrentStream();

  std::unique_ptr<TAbZipDirectoryFileFooter> FEndRecord;
  TDirectoryFacts FDirectory;
  std::vector<std::string> FDuplicateEntries;
  TAbRecordRules FRecordRules = TAbRecordRules::Tolerant;
  uint16_t FDiskInUse = Ab_DiskNotKnown;
  // Volume the current archive stream was opened on (volumes it moved to on its own count on).
  int32_t FStreamBaseDisk = -1;
  bool FOnRemovableDrive = false;
  bool FAutoImageNames = false;
  bool FLastVolumeIsArchiveFile = false;
  std::string FPassword;
  uint8_t FPasswordRetries = 3;
  TAbZipSupportedMethod FCompressionMethodToUse = smBestMethod;
  TAbZipDeflationOption FDeflationOption = doNormal;
  std::string FZipfileComment;
  TAbZipNameOptions FNameOptions;
  TAbLinkGuard FLinkGuard;
};
