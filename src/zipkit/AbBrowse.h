// AbBrowse.h - TAbBaseBrowser, the component layer that owns the archive object, its file name
// and kind, the progress meters, the settings every archive kind takes and the common event
// bridges (DetectArchiveKind, which it uses, is in zip/AbZipArchive.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/AbArcTyp.h"
#include "zip/AbZipArchive.h"
#include "zipkit/AbBase.h"

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TAbBaseBrowser : public TAbBaseComponent {
public:
  TAbBaseBrowser() = default;
  // Destroys the archive object without saving it.
  ~TAbBaseBrowser() override;

  TAbArchive* Archive() const { return FArchive.get(); }
  const std::string& FileName() const { return FFileName; }
  // Opens (non-empty name) or closes (empty name) the archive.
  virtual void SetFileName(const std::string& value) = 0;
  // Sets FileName to the empty text when a file is open.
  void CloseArchive();

  TAbArchiveKind ArchiveKind() const { return FArchiveKind; }
  void SetArchiveKind(TAbArchiveKind value) { FArchiveKind = value; }
  bool ForceKind() const { return FForceKind; }
  void SetForceKind(bool value) { FForceKind = value; }

  const std::string& BaseDirectory() const { return FBaseDirectory; }
  void SetBaseDirectory(const std::string& value);
  const std::string& TempDirectory() const { return FTempDirectory; }
  void SetTempDirectory(const std::string& value);
  int32_t SpanningThreshold() const { return FSpanningThreshold; }
  void SetSpanningThreshold(int32_t value);
  const std::string& LogFile() const { return FLogFile; }
  void SetLogFile(const std::string& value);
  bool Logging() const { return FLogging; }
  void SetLogging(bool value);

  TAbMeterLink* ItemProgressMeter() const { return FItemProgressMeter; }
  void SetItemProgressMeter(TAbMeterLink* value) { FItemProgressMeter = value; }
  TAbMeterLink* ArchiveProgressMeter() const { return FArchiveProgressMeter; }
  void SetArchiveProgressMeter(TAbMeterLink* value) { FArchiveProgressMeter = value; }
  // A linked meter is going away: clear the links to it.
  virtual void MeterRemoved(TAbMeterLink* meter);

  const TAbRequestImageEvent& OnRequestImage() const { return FOnRequestImage; }
  void SetOnRequestImage(TAbRequestImageEvent value);

  TAbArchiveProgressEvent OnArchiveProgress;
  TAbArchiveItemProgressEvent OnArchiveItemProgress;
  TAbArchiveItemConfirmEvent OnConfirmProcessItem;
  TAbArchiveEvent OnLoad;
  TAbArchiveItemFailureEvent OnProcessItemFailure;
  TNotifyEvent OnChange;

  virtual void ResetMeters();
  virtual void DoArchiveItemProgress(TObject* sender, TAbArchiveItem* item, uint8_t progress, bool& abort);
  virtual void DoArchiveProgress(TObject* sender, uint8_t progress, bool& abort);
  virtual void DoChange();
  virtual void DoConfirmProcessItem(TObject* sender, TAbArchiveItem* item, TAbProcessType processType,
                                    bool& confirm);
  virtual void DoLoad(TObject* sender);
  virtual void DoProcessItemFailure(TObject* sender, TAbArchiveItem* item, TAbProcessType processType,
                                    TAbErrorClass errorClass, int32_t errorCode);
  // Hands the settings to a new archive and connects its events; each layer adds its own.
  virtual void InitArchive();
  // Called after loading from a stored definition.
  void Loaded() { DoChange(); }

protected:
  // The open archive as a ZIP archive; any other kind is the platform's invalid-cast error.
  TAbZipArchive& ZipArchive() const;
  bool IsZipArchive() const { return dynamic_cast<TAbZipArchive*>(FArchive.get()) != nullptr; }
  bool Live() const { return !FDesigning && FArchive != nullptr; }

  std::unique_ptr<TAbArchive> FArchive;
  std::string FFileName;
  TAbArchiveKind FArchiveKind = akNone;
  bool FForceKind = false;
  std::string FBaseDirectory;
  std::string FTempDirectory;
  int32_t FSpanningThreshold = 0;
  std::string FLogFile;
  bool FLogging = false;
  TAbMeterLink* FItemProgressMeter = nullptr;
  TAbMeterLink* FArchiveProgressMeter = nullptr;
  TAbRequestImageEvent FOnRequestImage;
};
