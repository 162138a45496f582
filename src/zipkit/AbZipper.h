// AbZipper.h - TAbCustomZipper: opening and closing archive files by name (the FileName setter)
// and the settings of the writing side.
#pragma once

#include "zipkit/AbZBrows.h"

class TAbCustomZipper : public TAbCustomZipBrowser {
public:
  TAbCustomZipper() = default;

  // Saves and destroys an open archive, then opens the named file (creating a new archive when
  // it does not exist) after detecting its kind unless ForceKind is set; fires OnChange.
  void SetFileName(const std::string& value) override;

  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool value);
  bool DOSMode() const { return FDOSMode; }
  void SetDOSMode(bool value);
  TAbStoreOptions StoreOptions() const { return FStoreOptions; }
  void SetStoreOptions(TAbStoreOptions value);
  TAbZipSupportedMethod CompressionMethodToUse() const { return FCompressionMethodToUse; }
  void SetCompressionMethodToUse(TAbZipSupportedMethod value);
  TAbZipDeflationOption DeflationOption() const { return FDeflationOption; }
  void SetDeflationOption(TAbZipDeflationOption value);
  const TAbRequestDiskEvent& OnRequestBlankDisk() const { return FOnRequestBlankDisk; }
  void SetOnRequestBlankDisk(TAbRequestDiskEvent value);
  TAbMeterLink* ArchiveSaveProgressMeter() const { return FArchiveSaveProgressMeter; }
  void SetArchiveSaveProgressMeter(TAbMeterLink* value) { FArchiveSaveProgressMeter = value; }

  TAbArchiveProgressEvent OnArchiveSaveProgress;
  TAbArchiveConfirmEvent OnConfirmSave;
  TAbArchiveEvent OnSave;

  // Without an open archive EAbNoArchive; otherwise the ZIP archive's comment.
  void SetArchiveComment(const std::string& value) override;
  void ResetMeters() override;
  void MeterRemoved(TAbMeterLink* meter) override;
  virtual void DoConfirmSave(TObject* sender, bool& confirm);
  virtual void DoSave(TObject* sender);
  void InitArchive() override;

protected:
  void DoArchiveSaveProgress(TObject* sender, uint8_t progress, bool& abort);
  // Creates the archive object for a kind this kit reads, or raises EAbUnhandledType.
  void CreateArchive(TAbArchiveKind kind, const std::string& fileName, uint32_t mode);

  bool FAutoSave = false;
  bool FDOSMode = false;
  TAbStoreOptions FStoreOptions{soStripDrive, soRemoveDots};
  TAbZipSupportedMethod FCompressionMethodToUse = smBestMethod;
  TAbZipDeflationOption FDeflationOption = doNormal;
  TAbRequestDiskEvent FOnRequestBlankDisk;
  TAbMeterLink* FArchiveSaveProgressMeter = nullptr;
};
