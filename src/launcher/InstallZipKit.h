// InstallZipKit.h - the three zip-kit operations the install window drives, as it sees them.
//
// The window's kit holds AutoSave false, DOSMode false and an empty ExtractOptions set; whoever
// implements this interface applies those settings when it is made.
#pragma once

#include <string>

class IInstallZipKit {
public:
  virtual ~IInstallZipKit() = default;
  // Opens the archive file: recognises its kind and reads its catalogue; raises when it cannot.
  virtual void SetFileName(const std::string& fileName) = 0;
  // Extracts every member matching the mask into the current folder under its file-name part.
  virtual void ExtractFiles(const std::string& fileMask) = 0;
  // Releases the open archive without writing to it; does nothing when none is open.
  virtual void CloseArchive() = 0;
};
