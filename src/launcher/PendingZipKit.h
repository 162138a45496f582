// PendingZipKit.h - the stand-in the launcher program uses until the zip kit component is built in.
#pragma once

#include <cstdio>
#include <string>

#include "launcher/InstallZipKit.h"

// Opens the archive file as the kit would (so a missing or unreadable file fails the same way)
// but extracts nothing: it says so on the given output instead.
class TPendingZipKit : public IInstallZipKit {
public:
  explicit TPendingZipKit(std::FILE* out = stderr) : out_(out) {}
  void SetFileName(const std::string& fileName) override;
  void ExtractFiles(const std::string& fileMask) override;
  void CloseArchive() override { fileName_.clear(); }

private:
  std::FILE* out_;
  std::string fileName_;
};
