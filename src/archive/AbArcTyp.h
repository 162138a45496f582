// AbArcTyp.h - the archive engine TAbArchive with its events, plus the items and the item list
// (archive/AbArchiveItem.h, archive/AbArchiveList.h) it keeps.
//
// The engine owns the stream over one archive file and the items, carries the extraction
// settings, runs the selection loop that extracts every item matching a mask, raises the
// archive's events and keeps an optional text log. An archive kind (TAbZipArchive) derives from
// it and fills in the six abstract operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/AbArchiveItem.h"
#include "archive/AbArchiveList.h"
#include "archive/AbExcept.h"
#include "archive/AbSpanSt.h"
#include "archive/AbUtils.h"
#include "platform/Object.h"
#include "platform/Streams.h"

enum TAbArchiveState : uint8_t { stInvalid, stIdle, stBusy };

// Event types; Sender is the archive (or the component that forwards the event).
using TAbArchiveEvent = std::function<void(TObject* Sender)>;
using TAbArchiveConfirmEvent = std::function<void(TObject* Sender, bool& Confirm)>;
using TAbArchiveProgressEvent = std::function<void(TObject* Sender, uint8_t Progress, bool& Abort)>;
using TAbArchiveItemConfirmEvent =
    std::function<void(TObject* Sender, TAbArchiveItem* Item, TAbProcessType ProcessType, bool& Confirm)>;
using TAbArchiveItemFailureEvent = std::function<void(TObject* Sender, TAbArchiveItem* Item,
                                                      TAbProcessType ProcessType, TAbErrorClass ErrorClass,
                                                      int32_t ErrorCode)>;
using TAbArchiveItemProgressEvent =
    std::function<void(TObject* Sender, TAbArchiveItem* Item, uint8_t Progress, bool& Abort)>;
using TAbRequestDiskEvent = std::function<void(TObject* Sender, bool& Abort)>;
using TAbRequestImageEvent =
    std::function<void(TObject* Sender, int32_t ImageNumber, std::string& ImageName, bool& Abort)>;
using TAbRequestNthDiskEvent = std::function<void(TObject* Sender, uint8_t DiskNumber, bool& Abort)>;
using TAbNeedPasswordEvent = std::function<void(TObject* Sender, std::string& NewPassword)>;
// Progress of the item being processed, without Sender.
using TAbProgressEvent = std::function<void(uint8_t Progress, bool& Abort)>;

class TAbArchive : public TObject {
public:
  // Opens the archive file as a span stream (removable media when its drive is removable) with
  // the open mode. Raises when the name is not a full path or the file cannot be opened.
  // Nothing is read yet; Load does that.
  TAbArchive(const std::string& fileName, uint32_t mode);
  // Works on a stream the caller keeps owning; archiveName only names the archive.
  TAbArchive(TStream* stream, const std::string& archiveName);
  // Destroys the items, the list, the lock, the stream when owned and the log. Never saves.
  ~TAbArchive() override;

  // ---- Abstract operations of the archive kind ----
  virtual TAbArchiveItem* CreateItem(const std::string& fileSpec) = 0;
  virtual void ExtractItemToFile(int32_t index, const std::string& useName) = 0;
  virtual void ExtractItemToStream(int32_t index, TStream& stream) = 0;
  virtual void ReadCatalogue() = 0;
  virtual void WriteArchive() = 0;
  virtual void TestItem(int32_t index) = 0;

  // ---- Raising operations ----
  virtual void DoProcessItemFailure(TAbArchiveItem* item, TAbProcessType processType, TAbErrorClass errorClass,
                                    int32_t errorCode);
  virtual void DoArchiveSaveProgress(uint8_t progress, bool& abort);
  virtual void DoArchiveProgress(uint8_t progress, bool& abort);
  virtual void DoArchiveItemProgress(TAbArchiveItem* item, uint8_t progress, bool& abort);
  // Asks OnConfirmProcessItem (true when unset) and logs a confirmed item.
  virtual void DoConfirmProcessItem(TAbArchiveItem* item, TAbProcessType processType, bool& confirm);
  virtual void DoConfirmSave(bool& confirm);
  virtual void DoLoad();
  // Item progress of CurrentItem.
  virtual void DoProgress(uint8_t progress, bool& abort);
  virtual void DoSave();
  // Writing side: the stored name for a file specification, shaped by the store options.
  virtual std::string FixName(const std::string& fileSpec);
  virtual int32_t SpanningThreshold();
  virtual void SetSpanningThreshold(int32_t value);

  // ---- Whole-archive operations ----
  // Writing side: adds an item it then owns; a duplicate of an active name is reported as a
  // failure (ptAdd, code 7) and the item destroyed.
  virtual void Add(TAbArchiveItem* item);
  // Reads the catalogue under the lock; OnLoad fires whether it succeeded or not.
  virtual void Load();
  // Writing side: gives the item a new stored name.
  virtual void Move(TAbArchiveItem* item, const std::string& newStoredName);
  // Writes pending changes after OnConfirmSave; an archive without items is always written.
  virtual void Save();
  // Decoding progress handed to the inflate engine and the legacy decoders: raises
  // EAbAbortProgress when item progress answers abort.
  virtual void DoSparePercentDone(uint8_t percent);
  virtual void DoPercentDone(uint8_t percent);
  // The span stream's request for another volume; this engine supports no spanning.
  virtual void DoSpanImageRequest(TAbSpanStream* sender, int32_t imageNumber, std::string& imageName, bool& abort);

  // ---- Extraction ----
  void ExtractFiles(const std::string& fileMask);
  // Extracts every item matching the mask list and not the exclusion list, reporting archive
  // progress after each; a failing item is reported and skipped, an abort raises EAbUserAbort.
  void ExtractFilesExcluding(const std::string& fileMask, const std::string& exclusionMask);
  // Extracts one item to newName (its stored name when empty); failures of the extraction
  // itself go to OnProcessItemFailure.
  void ExtractItem(int32_t index, const std::string& newName);
  int32_t ItemCount() const;

  // ---- Properties ----
  const std::string& ArchiveName() const { return FArchiveName; }
  TStream* ArchiveStream() const { return FArchiveStream; }
  TAbArchiveState Status() const { return FStatus; }
  void SetStatus(TAbArchiveState value) { FStatus = value; }
  const std::string& BaseDirectory() const { return FBaseDirectory; }
  // Drops one trailing separator (not of a root) and raises EAbNoSuchDirectory for a missing
  // folder, keeping the old value.
  void SetBaseDirectory(const std::string& value);
  TAbExtractOptions ExtractOptions() const { return FExtractOptions; }
  void SetExtractOptions(TAbExtractOptions value) { FExtractOptions = value; }
  TAbStoreOptions StoreOptions() const { return FStoreOptions; }
  void SetStoreOptions(TAbStoreOptions value) { FStoreOptions = value; }
  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool value) { FAutoSave = value; }
  bool DOSMode() const { return FDOSMode; }
  void SetDOSMode(bool value) { FDOSMode = value; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool value) { FIsDirty = value; }
  bool IsSpanned() const { return FIsSpanned; }
  void SetIsSpanned(bool value) { FIsSpanned = value; }
  const std::string& TempDirectory() const { return FTempDirectory; }
  void SetTempDirectory(const std::string& value) { FTempDirectory = value; }
  TStream* SourceStream() const { return FSourceStream; }
  void SetSourceStream(TStream* value) { FSourceStream = value; }
  const std::string& LogFile() const { return FLogFile; }
  // Takes effect at the next SetLogging.
  void SetLogFile(const std::string& value) { FLogFile = value; }
  bool Logging() const { return FLogging; }
  // Closes an open log; on true with a LogFile creates it and writes the archive name with
  // " logging ". Raises EAbException "Error creating Log File" (code 0) when that fails.
  void SetLogging(bool value);
  uint32_t OpenMode() const { return FOpenMode; }
  bool OwnsStream() const { return FOwnsStream; }
  void SetOwnsStream(bool value) { FOwnsStream = value; }
  TAbArchiveItem* CurrentItem() const { return FCurrentItem; }
  TAbArchiveList& ItemList() { return *FItemList; }
  TAbArchiveItem* Items(int32_t index) const { return FItemList->Items(index); }
  TAbPadLock& PadLock() { return *FPadLock; }

  // ---- Events ----
  TAbArchiveItemFailureEvent OnProcessItemFailure;
  TAbArchiveProgressEvent OnArchiveProgress;
  TAbArchiveProgressEvent OnArchiveSaveProgress;
  TAbArchiveItemProgressEvent OnArchiveItemProgress;
  TAbArchiveItemConfirmEvent OnConfirmProcessItem;
  TAbConfirmOverwriteEvent OnConfirmOverwrite;
  TAbArchiveConfirmEvent OnConfirmSave;
  TAbArchiveEvent OnLoad;
  TAbArchiveEvent OnSave;
  // Set by the constructor to DoProgress; member extraction reports copy progress through it.
  TAbProgressEvent OnProgress;
  TAbRequestImageEvent OnRequestImage;

protected:
  void EnsureValid();
  void Lock();
  void Unlock();
  void SaveIfPending(TAbArchiveItem* item);
  // Appends Name, the word, the local date and time and CR LF to the log, cut to 255 bytes.
  void WriteLogLine(const std::string& name, const std::string& word);
  // Connects a span stream's volume request and progress to this archive.
  void BindSpanStream(TAbSpanStream& stream);
  // Replaces the archive stream, destroying the old one when it was owned.
  void ReplaceArchiveStream(TStream* stream, bool owns);

  TStream* FArchiveStream = nullptr;
  TAbArchiveState FStatus = stInvalid;
  std::string FArchiveName;
  bool FAutoSave = false;
  std::string FBaseDirectory;
  TAbArchiveItem* FCurrentItem = nullptr;
  bool FDOSMode = false;
  TAbExtractOptions FExtractOptions;
  TStream* FSourceStream = nullptr;
  bool FIsDirty = false;
  int32_t FSpanningThreshold = 0;
  std::unique_ptr<TAbArchiveList> FItemList;
  std::string FLogFile;
  bool FLogging = false;
  std::unique_ptr<TStream> FLogStream;
  uint32_t FOpenMode = 0;
  bool FOwnsStream = false;
  std::unique_ptr<TAbPadLock> FPadLock;
  bool FIsSpanned = false;
  TAbStoreOptions FStoreOptions;
  std::string FTempDirectory;

private:
  void InitState();
};
