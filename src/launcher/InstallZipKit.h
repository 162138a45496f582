// InstallZipKit.h - the three zip-kit operations the install window drives, as it sees them, and
// what the window learns of an extraction.
//
// The window's kit holds AutoSave false, DOSMode false and an empty ExtractOptions set; whoever
// implements this interface applies those settings when it is made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One member of the open archive as its catalogue lists it.
struct TInstallCatalogueEntry {
  std::string Member;    // the stored name
  int64_t Size = 0;      // unpacked size
  uint32_t Crc32 = 0;    // the CRC-32 the catalogue records
  uint16_t Method = 0;   // compression method id
};

// One member that ExtractFiles took on.
struct TInstallMemberResult {
  std::string Member;    // the stored name
  std::string FileName;  // the file it was written to, relative to the current folder
  bool Failed = false;   // not created, not decoded, or its CRC-32 did not match
  std::string Reason;    // why it failed, in words
  bool FileKept = false; // a failed member whose written file the kit left in place (a CRC mismatch)
};

class IInstallZipKit {
public:
  virtual ~IInstallZipKit() = default;
  // Opens the archive file: recognises its kind and reads its catalogue; raises when it cannot.
  virtual void SetFileName(const std::string& fileName) = 0;
  // The open archive's members, in archive order (the index of each is its place here).
  virtual std::vector<TInstallCatalogueEntry> Catalogue() = 0;
  // Whether the member at `index` decodes to exactly the bytes of the file `fileName`; raises
  // when the member cannot be decoded or the file cannot be read.
  virtual bool MemberMatchesFile(size_t index, const std::string& fileName) = 0;
  // Extracts every member matching the mask into the current folder under its file-name part.
  virtual void ExtractFiles(const std::string& fileMask) = 0;
  // Called by ExtractFiles before each member it takes on (the window handles its messages there).
  virtual void SetBeforeEachMember(std::function<void()> callback) = 0;
  // Releases the open archive without writing to it; does nothing when none is open.
  virtual void CloseArchive() = 0;
  // The members the last ExtractFiles took on, in archive order, each with its outcome.
  virtual const std::vector<TInstallMemberResult>& LastExtraction() const = 0;
};
