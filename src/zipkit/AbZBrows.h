// AbZBrows.h - TAbCustomZipBrowser: the browser layer for ZIP archives (password, disk requests,
// item access).
#pragma once

#include "zipkit/AbBrowse.h"

class TAbCustomZipBrowser : public TAbBaseBrowser {
public:
  // The open archive's item at a 0-based index; without an open archive EAbNoArchive.
  TAbArchiveItem* Items(int32_t index) const;

  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value);
  const TAbRequestDiskEvent& OnRequestLastDisk() const { return FOnRequestLastDisk; }
  void SetOnRequestLastDisk(TAbRequestDiskEvent value);
  const TAbRequestNthDiskEvent& OnRequestNthDisk() const { return FOnRequestNthDisk; }
  void SetOnRequestNthDisk(TAbRequestNthDiskEvent value);

  // Reading components keep no comment of their own.
  virtual void SetArchiveComment(const std::string& value) {}
  void InitArchive() override;

protected:
  std::string FPassword;
  TAbRequestDiskEvent FOnRequestLastDisk;
  TAbRequestNthDiskEvent FOnRequestNthDisk;
};
