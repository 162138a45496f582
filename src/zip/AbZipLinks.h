// AbZipLinks.h - the Unix side of member extraction: permissions of members made on Unix,
// symbolic-link members restored only when they point inside the destination, and the guard
// that keeps every member from being written through a link.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

class TAbZipArchive;
class TAbZipItem;
class TFileStream;

// Host system 3 of "version made by": the external attributes hold a Unix mode in the high word.
inline constexpr uint8_t Ab_ZipHostUnix = 3;
// The longest link target restored (as the system's PATH_MAX).
inline constexpr uint32_t Ab_MaxLinkTarget = 4096;

// The Unix mode of a member made on Unix; 0 for members of other systems.
uint32_t AbUnixMode(const TAbZipItem& item);
bool AbIsSymbolicLinkMember(const TAbZipItem& item);

// Refuses (EFCreateError) a path whose folders below base include a symbolic link: a link could
// lead outside the destination, and even one that does not is never written through. Folders
// found to be real folders are remembered, since extraction never turns a folder into a link.
class TAbLinkGuard {
public:
  // Checks every folder of folderPath that lies below base (folderPath itself included).
  void CheckFolders(const std::string& base, const std::string& folderPath);

private:
  std::mutex mutex_;
  std::unordered_set<std::string> checked_;
};

// Whether a link at linkPath with the stored target stays inside base: a relative target whose
// ".." never climb above base, and which does not lead out through a link already there.
bool AbLinkTargetStaysInside(const std::string& base, const std::string& linkPath, const std::string& target);

// Decodes a symbolic-link member and creates the link at path (already prepared); raises
// EFCreateError when the target would lead outside the destination.
void AbExtractLinkMember(TAbZipArchive& archive, TAbZipItem& item, const std::string& path);

// Dates the open extracted file (time extras first, else the DOS date and time) and applies its
// attributes (a Unix member's permissions through the umask, else the DOS attributes).
void AbRestoreTimeAndAttributes(TFileStream& file, const std::string& path, TAbZipItem& item);
