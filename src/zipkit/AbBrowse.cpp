// AbBrowse.cpp - archive-kind detection and the browser layer's settings and event bridges.
#include "zipkit/AbBrowse.h"

#include "archive/AbUtils.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

// Nothing here calls Save. A caller that wants pending changes kept must close the archive first,
// since CloseArchive goes through SetFileName, which in TAbCustomZipper saves before it destroys.
TAbBaseBrowser::~TAbBaseBrowser() = default;

void TAbBaseBrowser::CloseArchive() {
  // The test makes a second close do nothing; without it SetFileName would run again and fire
  // OnChange although no file was open.
  if (!FFileName.empty()) SetFileName("");
}

TAbZipArchive& TAbBaseBrowser::ZipArchive() const {
  // dynamic_cast of a null pointer gives null, so having no archive at all raises the same
  // EInvalidCast as an archive of another kind.
  auto* zip = dynamic_cast<TAbZipArchive*>(FArchive.get());
  if (!zip) throw EInvalidCast("Invalid class typecast");
  return *zip;
}

void TAbBaseBrowser::SetBaseDirectory(const std::string& value) {
  if (Live()) {
    FArchive->SetBaseDirectory(value);
    // Read back from the archive, so that BaseDirectory() reports what the archive holds rather
    // than the text passed in.
    FBaseDirectory = FArchive->BaseDirectory();
  } else {
    FBaseDirectory = value;
  }
}

void TAbBaseBrowser::SetTempDirectory(const std::string& value) {
  FTempDirectory = value;
  if (Live()) FArchive->SetTempDirectory(value);
}

void TAbBaseBrowser::SetSpanningThreshold(int32_t value) {
  FSpanningThreshold = value;
  if (Live()) FArchive->SetSpanningThreshold(value);
}

void TAbBaseBrowser::SetLogFile(const std::string& value) {
  FLogFile = value;
  // At design time the name is stored but FLogging stays as it was; otherwise a name switches
  // logging on and an empty one switches it off.
  if (FDesigning) return;
  if (FArchive) FArchive->SetLogFile(value);
  SetLogging(!value.empty());
}

void TAbBaseBrowser::SetLogging(bool value) {
  FLogging = value;
  if (Live()) FArchive->SetLogging(value);
}

void TAbBaseBrowser::MeterRemoved(TAbMeterLink* meter) {
  if (FItemProgressMeter == meter) FItemProgressMeter = nullptr;
  // Tested separately, not as an else, because one meter may be linked in both places and no
  // dangling pointer may stay behind.
  if (FArchiveProgressMeter == meter) FArchiveProgressMeter = nullptr;
}

void TAbBaseBrowser::SetOnRequestImage(TAbRequestImageEvent value) {
  FOnRequestImage = std::move(value);
  if (FArchive) FArchive->OnRequestImage = FOnRequestImage;
}

void TAbBaseBrowser::ResetMeters() {
  if (FArchiveProgressMeter) FArchiveProgressMeter->ResetMeter();
  if (FItemProgressMeter) FItemProgressMeter->ResetMeter();
}

void TAbBaseBrowser::DoArchiveItemProgress(TObject*, TAbArchiveItem* item, uint8_t progress, bool& abort) {
  // Set before the handler runs, so that work goes on when no handler is connected or the handler
  // leaves the value alone.
  abort = false;
  if (FItemProgressMeter) FItemProgressMeter->ShowProgress(progress);
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TAbBaseBrowser::DoArchiveProgress(TObject*, uint8_t progress, bool& abort) {
  abort = false;
  if (FArchiveProgressMeter) FArchiveProgressMeter->ShowProgress(progress);
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TAbBaseBrowser::DoChange() {
  if (OnChange) OnChange(this);
}

void TAbBaseBrowser::DoConfirmProcessItem(TObject*, TAbArchiveItem* item, TAbProcessType processType, bool& confirm) {
  confirm = true;
  // The item meter restarts with the question, whatever the handler then answers.
  if (FItemProgressMeter) FItemProgressMeter->ResetMeter();
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, processType, confirm);
}

void TAbBaseBrowser::DoLoad(TObject*) {
  if (OnLoad) OnLoad(this);
}

void TAbBaseBrowser::DoProcessItemFailure(TObject*, TAbArchiveItem* item, TAbProcessType processType,
                                          TAbErrorClass errorClass, int32_t errorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, processType, errorClass, errorCode);
}

void TAbBaseBrowser::InitArchive() {
  ResetMeters();
  if (!FArchive) return;
  TAbArchive& a = *FArchive;
  a.SetSpanningThreshold(FSpanningThreshold);
  // The log file name goes in before the switch, the same order SetLogFile uses.
  a.SetLogFile(FLogFile);
  a.SetLogging(FLogging);
  a.SetTempDirectory(FTempDirectory);
  a.SetBaseDirectory(FBaseDirectory);
  // The bridges are virtual and look up the handler when they run, so a handler assigned while an
  // archive is open takes effect at once.
  a.OnArchiveProgress = [this](TObject* s, uint8_t p, bool& abort) { DoArchiveProgress(s, p, abort); };
  a.OnArchiveItemProgress = [this](TObject* s, TAbArchiveItem* i, uint8_t p, bool& abort) {
    DoArchiveItemProgress(s, i, p, abort);
  };
  a.OnConfirmProcessItem = [this](TObject* s, TAbArchiveItem* i, TAbProcessType t, bool& confirm) {
    DoConfirmProcessItem(s, i, t, confirm);
  };
  a.OnLoad = [this](TObject* s) { DoLoad(s); };
  a.OnProcessItemFailure = [this](TObject* s, TAbArchiveItem* i, TAbProcessType t, TAbErrorClass c, int32_t code) {
    DoProcessItemFailure(s, i, t, c, code);
  };
  // This handler is copied instead of bridged, so a later change reaches the open archive just
  // through SetOnRequestImage, which assigns it again.
  a.OnRequestImage = FOnRequestImage;
}
