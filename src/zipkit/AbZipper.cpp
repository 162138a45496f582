// AbZipper.cpp - opening archive files by name and the zipper layer's settings and bridges.
#include "zipkit/AbZipper.h"

#include "platform/FileSystem.h"

namespace {

constexpr uint32_t kOpenExisting = fmOpenRead | fmShareDenyNone;  // 0x40

bool IsZipKind(TAbArchiveKind kind) {
  return kind == akZip || kind == akSpannedZip || kind == akSelfExtractingZip;
}

}  // namespace

void TAbCustomZipper::CreateArchive(TAbArchiveKind kind, const std::string& fileName, uint32_t mode) {
  // TAR, GZIP and cabinet archives are outside this kit.
  if (!IsZipKind(kind)) throw EAbUnhandledType();
  // FArchive must be set before InitArchive, because each layer's InitArchive works on it. On
  // return the settings and events are in place, so the Load that follows in SetFileName already
  // runs with them.
  FArchive = std::make_unique<TAbZipArchive>(fileName, mode);
  InitArchive();
}

void TAbCustomZipper::SetFileName(const std::string& value) {
  // Stored before anything can throw, so after a failed opening FileName() gives the new name
  // while no archive is open.
  FFileName = value;
  if (FDesigning) return;
  // Saving comes before reset, so the old archive object still exists if Save throws.
  if (FArchive) FArchive->Save();
  FArchive.reset();
  TAbArchiveKind kind = FArchiveKind;
  if (!value.empty()) {
    // Detection replaces the kind set by the caller unless ForceKind is on. With ForceKind on and
    // the kind still akNone, CreateArchive refuses an existing file.
    if (!FForceKind) kind = DetectArchiveKind(value);
    if (FileExists(value)) {
      CreateArchive(kind, value, kOpenExisting);
      FArchive->Load();
    } else {
      // A new file can only be a plain ZIP archive. The spanned and self-extracting kinds pass
      // CreateArchive, but are accepted here just for files that exist.
      if (kind != akZip) throw EAbUnhandledType();
      CreateArchive(kind, value, fmCreate);
    }
    // Reached when opening succeeded; a refused file or a failing Load leaves the earlier kind in
    // place.
    FArchiveKind = kind;
  }
  // Fires for closing as well as for opening, but not at design time and not after an exception.
  DoChange();
}

void TAbCustomZipper::SetAutoSave(bool value) {
  FAutoSave = value;
  if (Live()) ZipArchive().SetAutoSave(value);
}

void TAbCustomZipper::SetDOSMode(bool value) {
  FDOSMode = value;
  if (Live()) ZipArchive().SetDOSMode(value);
}

void TAbCustomZipper::SetStoreOptions(TAbStoreOptions value) {
  FStoreOptions = value;
  if (Live()) ZipArchive().SetStoreOptions(value);
}

void TAbCustomZipper::SetCompressionMethodToUse(TAbZipSupportedMethod value) {
  FCompressionMethodToUse = value;
  if (Live()) ZipArchive().SetCompressionMethodToUse(value);
}

void TAbCustomZipper::SetDeflationOption(TAbZipDeflationOption value) {
  FDeflationOption = value;
  if (Live()) ZipArchive().SetDeflationOption(value);
}

void TAbCustomZipper::SetOnRequestBlankDisk(TAbRequestDiskEvent value) {
  FOnRequestBlankDisk = std::move(value);
  if (Live()) ZipArchive().OnRequestBlankDisk = FOnRequestBlankDisk;
}

void TAbCustomZipper::SetArchiveComment(const std::string& value) {
  // No field keeps a comment for later, so one needs an open archive. Testing first gives
  // EAbNoArchive where ZipArchive would raise an invalid-cast error.
  if (!FArchive) throw EAbNoArchive();
  ZipArchive().SetZipfileComment(value);
}

void TAbCustomZipper::ResetMeters() {
  // TAbBaseBrowser::InitArchive calls this virtual method, so opening an archive resets the save
  // meter along with the other two.
  TAbCustomZipBrowser::ResetMeters();
  if (FArchiveSaveProgressMeter) FArchiveSaveProgressMeter->ResetMeter();
}

void TAbCustomZipper::MeterRemoved(TAbMeterLink* meter) {
  TAbCustomZipBrowser::MeterRemoved(meter);
  // The same meter may also be linked as item or archive meter, so this link is cleared whatever
  // the base call found.
  if (FArchiveSaveProgressMeter == meter) FArchiveSaveProgressMeter = nullptr;
}

void TAbCustomZipper::DoConfirmSave(TObject*, bool& confirm) {
  // Saving goes ahead unless a handler objects.
  confirm = true;
  if (OnConfirmSave) OnConfirmSave(this, confirm);
}

void TAbCustomZipper::DoSave(TObject*) {
  if (OnSave) OnSave(this);
}

void TAbCustomZipper::DoArchiveSaveProgress(TObject*, uint8_t progress, bool& abort) {
  abort = false;
  if (FArchiveSaveProgressMeter) FArchiveSaveProgressMeter->ShowProgress(progress);
  if (OnArchiveSaveProgress) OnArchiveSaveProgress(this, progress, abort);
}

void TAbCustomZipper::InitArchive() {
  // The base layers go first and hand over the common settings; the test after them keeps
  // ZipArchive from throwing.
  TAbCustomZipBrowser::InitArchive();
  if (!IsZipArchive()) return;
  TAbZipArchive& zip = ZipArchive();
  zip.SetAutoSave(FAutoSave);
  zip.SetCompressionMethodToUse(FCompressionMethodToUse);
  zip.SetDeflationOption(FDeflationOption);
  zip.SetDOSMode(FDOSMode);
  zip.SetStoreOptions(FStoreOptions);
  zip.OnArchiveSaveProgress = [this](TObject* s, uint8_t p, bool& abort) { DoArchiveSaveProgress(s, p, abort); };
  zip.OnConfirmSave = [this](TObject* s, bool& confirm) { DoConfirmSave(s, confirm); };
  zip.OnSave = [this](TObject* s) { DoSave(s); };
  zip.OnRequestBlankDisk = FOnRequestBlankDisk;
  // The writing side's insertion hooks stay empty: this kit does not compress.
}
