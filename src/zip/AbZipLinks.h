// AbZipLinks.h - the Unix side of member extraction: permissions of members made on Unix,
// symbolic-link members restored only when they point inside the destination, and the guard
// that keeps every member from being written through a link.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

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
//
// It also remembers what spares system calls per member: the folders known to be real (no second
// look before a file is made in them), and the folders this run made itself. In a folder this run
// made, a file exists only when this run wrote it, so no existence probe is needed before
// creating a file there, unless the caller said that target may be met twice (ExpectTargets).
class TAbLinkGuard {
public:
  // Checks every folder of folderPath that lies below base (folderPath itself included).
  void CheckFolders(const std::string& base, const std::string& folderPath);
  // Whether folderPath was found to be a real folder by CheckFolders, or noted as made.
  bool KnownFolder(const std::string& folderPath);
  // This run made folderPath (it was empty then).
  void NoteMadeFolder(const std::string& folderPath);
  // The caller announces every target path it will extract to, then ends the list; paths met
  // more than once are remembered (as hashes: a collision only costs a probe). Without the list
  // no probe is skipped.
  void ExpectTarget(const std::string& path);
  void EndOfTargets();
  // Instead of that list (a stream, whose members are not known ahead): every path SurelyNew is
  // asked about from now on is remembered (as a hash), and a path met again gets the probe.
  void TrackTargetsAsTheyCome();
  // Whether a file at path can exist only if this run wrote it there, and no earlier member of
  // this run has that path: the existence probe may be skipped.
  bool SurelyNew(const std::string& folderPath, const std::string& path);

private:
  std::mutex mutex_;
  std::unordered_set<std::string> checked_;
  std::unordered_set<std::string> made_;
  std::vector<size_t> expected_;
  std::unordered_set<size_t> repeatedTargets_;
  std::unordered_set<size_t> metTargets_;
  bool targetsKnown_ = false;
  bool trackingTargets_ = false;
};

// Whether a link at linkPath with the stored target stays inside base: a relative target whose
// ".." never climb above base, and which does not lead out through a link already there.
bool AbLinkTargetStaysInside(const std::string& base, const std::string& linkPath, const std::string& target);

// Decodes a symbolic-link member and creates the link at path (already prepared); raises
// EFCreateError when the target would lead outside the destination.
void AbExtractLinkMember(TAbZipArchive& archive, TAbZipItem& item, const std::string& path);

// Dates the extracted file, just created and still open, (time extras first, else the DOS date and time) and applies its
// attributes (a Unix member's permissions through the umask, else the DOS attributes).
void AbRestoreTimeAndAttributes(TFileStream& file, const std::string& path, TAbZipItem& item);
