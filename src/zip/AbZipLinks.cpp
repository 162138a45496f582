// AbZipLinks.cpp - permissions, time stamps and symbolic links of extracted members.
#include "zip/AbZipLinks.h"

#include <algorithm>
#include <functional>

#include <vector>

#include "platform/AbCrc32.h"
#include "archive/AbUtils.h"
#include "platform/Exceptions.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipExtract.h"
#include "zip/AbZipItem.h"
#include "zip/AbZipTimes.h"

namespace {

constexpr uint32_t kFileTypeMask = 0170000;
constexpr uint32_t kSymbolicLinkType = 0120000;

std::vector<std::string> Components(const std::string& path, char delimiter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(delimiter, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The part of path after base and its separator; empty when path does not lie below base.
std::string BelowBase(const std::string& base, const std::string& path) {
  if (base.empty()) return path;
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return {};
  return path.substr(base.back() == PathDelim ? base.size() : base.size() + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind(PathDelim);
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool LiesWithin(const std::string& root, const std::string& path) {
  if (path == root) return true;
  const std::string prefix = root.back() == PathDelim ? root : root + PathDelim;
  return path.compare(0, prefix.size(), prefix) == 0;
}

// Whether every ".." of target, read step by step from the folder from, leaves a folder reached
// through real folders alone, each there now. The lexical reading of ".." is then the system's,
// whatever this run makes later: a folder is never replaced, while a name that does not exist yet
// could become a link leading anywhere, and a link on the way could be replaced by another (-o).
// That is how two links, each harmless alone, could lead out together.
bool StepsBackLeaveRealFolders(const std::string& from, const std::string& target) {
  std::string start = from;  // below base, so its own folders were checked to be real
  std::vector<std::pair<std::string, bool>> entered;  // folders entered from start, seen real yet
  for (const std::string& step : Components(target, '/')) {
    if (step == ".") continue;
    if (step != "..") {
      entered.emplace_back((entered.empty() ? start : entered.back().first) + PathDelim + step, false);
      continue;
    }
    if (entered.empty()) {
      start = FolderOf(start);
      continue;
    }
    for (auto& [path, real] : entered)
      if (!real && !(real = IsRealDirectory(path))) return false;
    entered.pop_back();
  }
  return true;
}

}  // namespace

uint32_t AbUnixMode(const TAbZipItem& item) {
  if ((item.VersionMadeBy() >> 8) != Ab_ZipHostUnix) return 0;
  return item.CentralAttributes() >> 16;
}

bool AbIsSymbolicLinkMember(const TAbZipItem& item) { return (AbUnixMode(item) & kFileTypeMask) == kSymbolicLinkType; }

void TAbLinkGuard::CheckFolders(const std::string& base, const std::string& folderPath) {
  const std::string below = BelowBase(base, folderPath);
  std::string path = base.empty() || base.back() == PathDelim ? base : base + PathDelim;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& folder : Components(below, PathDelim)) {
    path += folder;
    if (!checked_.contains(path)) {
      if (IsSymbolicLink(path))
        throw EFCreateError(Format("Cannot create \"%s\". the folder \"%s\" is a symbolic link", {path, folder}));
      if (DirectoryExists(path)) checked_.insert(path);
    }
    path += PathDelim;
  }
}

bool TAbLinkGuard::KnownFolder(const std::string& folderPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  return checked_.contains(folderPath);
}

void TAbLinkGuard::NoteMadeFolder(const std::string& folderPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  checked_.insert(folderPath);
  made_.insert(folderPath);
}

void TAbLinkGuard::ExpectTarget(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  expected_.push_back(std::hash<std::string>{}(path));
}

void TAbLinkGuard::EndOfTargets() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::sort(expected_.begin(), expected_.end());
  for (size_t i = 1; i < expected_.size(); ++i)
    if (expected_[i] == expected_[i - 1]) repeatedTargets_.insert(expected_[i]);
  expected_ = {};
  targetsKnown_ = true;
}

void TAbLinkGuard::TrackTargetsAsTheyCome() {
  std::lock_guard<std::mutex> lock(mutex_);
  trackingTargets_ = true;
}

bool TAbLinkGuard::SurelyNew(const std::string& folderPath, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t hash = std::hash<std::string>{}(path);
  // A folder this run made is there, whatever the list says (a folder entry, then a file of its name).
  if (made_.contains(path)) return false;
  if (trackingTargets_) return metTargets_.insert(hash).second && made_.contains(folderPath);
  return targetsKnown_ && made_.contains(folderPath) && !repeatedTargets_.contains(hash);
}

bool AbLinkTargetStaysInside(const std::string& base, const std::string& linkPath, const std::string& target) {
  if (target.empty() || target.find('\0') != std::string::npos || target.front() == '/') return false;
  if (HasDrives && (target.front() == '\\' || target.find(DriveDelim) != std::string::npos)) return false;
  // Lexically: the link's own folders below base, then the target's steps.
  size_t depth = Components(BelowBase(base, FolderOf(linkPath)), PathDelim).size();
  for (const std::string& step : Components(target, '/')) {
    if (step == ".") continue;
    if (step != "..") {
      ++depth;
    } else if (depth-- == 0) {
      return false;
    }
  }
  const std::string folder = FolderOf(linkPath);
  const std::string from = folder.empty() ? GetCurrentDir() : folder;
  if (!StepsBackLeaveRealFolders(from, target)) return false;
  // On disk: links already inside the destination may lead elsewhere.
  const std::string root = ResolveExistingPath(base.empty() ? GetCurrentDir() : base);
  return LiesWithin(root, ResolveExistingPath(from + PathDelim + target));
}

void AbExtractLinkMember(TAbZipArchive& archive, TAbZipItem& item, const std::string& path) {
  if (item.UnpackedSize32() > Ab_MaxLinkTarget)
    throw EFCreateError(Format("Cannot create the symbolic link \"%s\". its target is longer than %d bytes",
                               {path, int64_t{Ab_MaxLinkTarget}}));
  TMemoryStream data;
  ExtractMemberToStream(archive, item, &data);
  const std::string target(data.Bytes().begin(), data.Bytes().end());
  uint32_t crc = 0xFFFFFFFF;
  Crc32Update(crc, target.data(), target.size());
  // A wrong CRC has been reported through the failure event already; no link from such data.
  if (~crc != item.GetStoredCrc32()) return;
  if (target.find('\0') != std::string::npos)
    throw EFCreateError(Format("Cannot create the symbolic link \"%s\". its target holds a zero byte", {path}));
  if (!AbLinkTargetStaysInside(archive.BaseDirectory(), path, target))
    throw EFCreateError(Format("Cannot create the symbolic link \"%s\". its target \"%s\" lies outside the destination folder",
                               {path, target}));
  CreateSymbolicLink(path, target);
}

void AbRestoreTimeAndAttributes(TFileStream& file, const std::string& path, TAbZipItem& item) {
  if (const auto time = AbExtraModificationTime(item.ExtraBytes()))
    FileSetUnixTime(file.Handle(), time->Seconds, time->Nanoseconds);
  else
    FileSetDate(file.Handle(), item.LastModFileDateTime());
  if (const uint32_t mode = AbUnixMode(item); mode != 0)
    FileSetUnixPermissionsOfNew(file.Handle(), path, mode);
  else
    FileSetAttrOfNew(file.Handle(), path, static_cast<int32_t>(item.GetExternalAttributes() & 0xFFFF));
}
