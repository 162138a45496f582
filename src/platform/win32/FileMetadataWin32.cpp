// FileMetadataWin32.cpp - times and the read-only bit on Win32; symbolic links are not made here
// (extraction writes the link's target into a file instead).
#include "platform/win32/WinApi.h"
#include "platform/win32/WidePath.h"

#include <ctime>

#include "platform/Exceptions.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

}  // namespace

// Only the last-write time is set; the two null arguments leave the creation and access times
// alone. A moment before 1601 gives a negative count and returns false.
bool FileSetUnixTime(intptr_t handle, int64_t seconds, uint32_t nanoseconds) {
  // One tick is 100 ns, so 1 s and 250 ns add 10000002 ticks to the epoch offset; the last 50 ns
  // are dropped.
  const int64_t ticks = seconds * 10000000LL + nanoseconds / 100 + kUnixEpochAsFileTime;
  if (ticks < 0) return false;
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  utc.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ::SetFileTime(reinterpret_cast<HANDLE>(handle), nullptr, nullptr, &utc) != 0;
}

bool UnixTimeToLocal(int64_t seconds, TLocalTime& local) {
  const time_t t = static_cast<time_t>(seconds);
  const std::tm* found = std::localtime(&t);
  if (found == nullptr) return false;
  // Copied at once, since localtime returns storage that a later call may overwrite.
  const std::tm parts = *found;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
  local = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
  return true;
}

bool FileSetUnixPermissions(const std::string& path, uint32_t mode) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // SetFileAttributesW replaces the whole set, so the current bits are carried over: 0444 adds
  // read-only, 0644 clears it.
  const DWORD wanted = (mode & 0222) == 0 ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
  return ::SetFileAttributesW(WidePath(path).c_str(), wanted) != 0;
}

// Attributes go by name here; a new file is written through its handle only.
bool FileSetUnixPermissionsOfNew(intptr_t, const std::string& path, uint32_t mode) {
  return FileSetUnixPermissions(path, mode);
}

bool FileSetAttrOfNew(intptr_t, const std::string& path, int32_t attributes) { return FileSetAttr(path, attributes); }

bool IsSymbolicLink(const std::string& path) {
  // The attributes are those of the link itself, so one whose target is gone still counts.
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void CreateSymbolicLink(const std::string& path, const std::string&) {
  throw EFCreateError("Cannot create the symbolic link \"" + path + "\". not supported on this system");
}

// Made absolute from the text alone: links are not followed, and an empty path gives the current
// folder.
std::string ResolveExistingPath(const std::string& path) { return ExpandFileName(path); }

bool FileCopyUnixPermissions(const std::string&, const std::string&) { return true; }
