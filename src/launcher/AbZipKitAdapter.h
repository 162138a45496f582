// AbZipKitAdapter.h - the install window's zip kit: a TAbZipKit with the window's settings behind IInstallZipKit.
#pragma once

#include <string>

#include "launcher/InstallZipKit.h"
#include "zipkit/AbZipKit.h"

class TAbZipKitAdapter : public IInstallZipKit {
public:
  // AutoSave false, DOSMode false, no extract options; every other setting at its initial value.
  TAbZipKitAdapter();

  void SetFileName(const std::string& fileName) override { AbZipKit1.SetFileName(fileName); }
  void ExtractFiles(const std::string& fileMask) override { AbZipKit1.ExtractFiles(fileMask); }
  void CloseArchive() override { AbZipKit1.CloseArchive(); }

  TAbZipKit AbZipKit1;
};
