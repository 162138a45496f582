// AbZBrows.cpp - the ZIP browser layer: ZIP-only settings handed to the archive.
#include "zipkit/AbZBrows.h"

TAbArchiveItem* TAbCustomZipBrowser::Items(int32_t index) const {
  if (!FArchive) throw EAbNoArchive();
  return FArchive->Items(index);
}

void TAbCustomZipBrowser::SetPassword(const std::string& value) {
  FPassword = value;
  // The value is already stored when ZipArchive throws for an archive of another kind.
  if (Live()) ZipArchive().SetPassword(value);
}

void TAbCustomZipBrowser::SetOnRequestLastDisk(TAbRequestDiskEvent value) {
  FOnRequestLastDisk = std::move(value);
  if (Live()) ZipArchive().OnRequestLastDisk = FOnRequestLastDisk;
}

void TAbCustomZipBrowser::SetOnRequestNthDisk(TAbRequestNthDiskEvent value) {
  FOnRequestNthDisk = std::move(value);
  if (Live()) ZipArchive().OnRequestNthDisk = FOnRequestNthDisk;
}

void TAbCustomZipBrowser::InitArchive() {
  TAbBaseBrowser::InitArchive();
  // The common settings above suit every kind of archive; from here on ZipArchive would throw for
  // another kind or for none.
  if (!IsZipArchive()) return;
  TAbZipArchive& zip = ZipArchive();
  zip.SetPassword(FPassword);
  // Both handlers are copies, which is why their setters must assign them again to an open
  // archive.
  zip.OnRequestLastDisk = FOnRequestLastDisk;
  zip.OnRequestNthDisk = FOnRequestNthDisk;
}
