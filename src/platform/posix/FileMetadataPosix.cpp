// FileMetadataPosix.cpp - times, permissions and symbolic links on POSIX.
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"

namespace {

// The process umask, read once at start-up (as bsdtar does). Linux tells it in /proc without
// changing it; elsewhere it is read by setting and restoring it, safe only before other threads
// create files.
mode_t ReadUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

const mode_t kProcessUmask = ReadUmask();

}  // namespace

bool FileSetUnixTime(intptr_t handle, int64_t seconds, uint32_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
  times[1] = times[0];
  return ::futimens(static_cast<int>(handle), times) == 0;
}

bool UnixTimeToLocal(int64_t seconds, TLocalTime& local) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&t, &parts) == nullptr) return false;
  local = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
  return true;
}

bool FileSetUnixPermissions(const std::string& path, uint32_t mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return ::chmod(path.c_str(), static_cast<mode_t>(mode & 0777) & ~kProcessUmask) == 0;
}

namespace {

// A mode for a file created with 0666 through the umask, set only when it is another one.
bool SetModeOfNew(intptr_t handle, mode_t wanted) {
  const mode_t created = 0666 & ~kProcessUmask;
  if (wanted == created) return true;
  return ::fchmod(static_cast<int>(handle), wanted) == 0;
}

}  // namespace

bool FileSetUnixPermissionsOfNew(intptr_t handle, const std::string&, uint32_t mode) {
  return SetModeOfNew(handle, static_cast<mode_t>(mode & 0777) & ~kProcessUmask);
}

bool FileSetAttrOfNew(intptr_t handle, const std::string&, int32_t attributes) {
  const uint32_t value = static_cast<uint32_t>(attributes);
  const uint32_t unixMode = value >> 16;
  mode_t mode = 0666 & ~kProcessUmask;
  if (unixMode != 0) mode = static_cast<mode_t>(unixMode & 0777);  // never set-id or sticky bits
  else if (value & faReadOnly) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  return SetModeOfNew(handle, mode);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void CreateSymbolicLink(const std::string& path, const std::string& target) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  if (::symlink(target.c_str(), path.c_str()) != 0)
    throw EFCreateError("Cannot create the symbolic link \"" + path + "\". " + SysErrorMessage(errno));
}

std::string ResolveExistingPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? ExpandFileName(path) : resolved.string();
}

bool FileCopyUnixPermissions(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return false;
  return ::chmod(to.c_str(), st.st_mode & 0777) == 0;
}
