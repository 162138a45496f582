// AbZipKit.h - TAbCustomZipKit (extraction: options, password retries, overwrite and password
// events, the member-extraction hooks, ExtractFiles) and TAbZipKit, the component the launcher
// holds.
#pragma once

#include "zipkit/AbZipper.h"

class TAbCustomZipKit : public TAbCustomZipper {
public:
  // Extracts every item matching the mask list; without an open archive EAbNoArchive.
  void ExtractFiles(const std::string& fileMask);

  TAbExtractOptions ExtractOptions() const { return FExtractOptions; }
  void SetExtractOptions(TAbExtractOptions value);
  uint8_t PasswordRetries() const { return FPasswordRetries; }
  void SetPasswordRetries(uint8_t value);
  // How member names are read. The kit reads them as stored (flag bit 11, else the OEM code
  // page) unless told otherwise; a change applies from the next opened archive.
  const TAbZipNameOptions& NameOptions() const { return FNameOptions; }
  void SetNameOptions(const TAbZipNameOptions& value) { FNameOptions = value; }

  TAbConfirmOverwriteEvent OnConfirmOverwrite;
  TAbNeedPasswordEvent OnNeedPassword;

  virtual void DoConfirmOverwrite(std::string& name, bool& confirm);
  virtual void DoNeedPassword(TObject* sender, std::string& newPassword);
  void InitArchive() override;

protected:
  TAbExtractOptions FExtractOptions;
  uint8_t FPasswordRetries = 3;
  TAbZipNameOptions FNameOptions{.AsStored = true, .CodePage = {}};
};

// The zip kit as the launcher's window holds it: every property published, no behaviour added.
class TAbZipKit : public TAbCustomZipKit {};
