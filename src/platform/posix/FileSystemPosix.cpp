// FileSystemPosix.cpp - files, folders and the running program on POSIX.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

// FileExists and DirectoryExists follow symbolic links, so a dangling link is neither. EntryExists
// and IsRealDirectory look at the name itself: a dangling link is an entry, and a link to a folder
// is not a real directory.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsRealDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// Read-only means that no write bit is set for anyone: 0444 counts, 0644 does not. It does not
// tell whether this process may write. A failed stat gives -1, which callers must test before
// looking at single bits.
int32_t FileGetAttr(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return faDirectory;
  int32_t attributes = faArchive;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= faReadOnly;
  return attributes;
}

// The upper 16 bits may carry a Unix mode, which then wins over faReadOnly: 0x81A40000 gives
// 0x81A4, octal 100644, and sets 0644.
bool FileSetAttr(const std::string& path, int32_t attributes) {
  const uint32_t value = static_cast<uint32_t>(attributes);
  const uint32_t unixMode = value >> 16;
  struct stat st {};
  // chmod follows links, so a link is refused here; otherwise the permissions of its target would
  // change.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  mode_t mode;
  if (unixMode != 0) {
    mode = static_cast<mode_t>(unixMode & 0777);  // never set-id or sticky bits
  } else {
    // Without a Unix mode the present permissions are the base, and faReadOnly turns 0644 into
    // 0444. When faReadOnly is absent, write bits already missing are not given back.
    mode = st.st_mode & 0777;
    if (value & faReadOnly) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  return ::chmod(path.c_str(), mode) == 0;
}

namespace {
// The local time's seconds since the epoch, as glibc's mktime() with tm_isdst = -1 gives them:
// the fields read as UTC, less the zone's offset in force then. Around a change of offset the
// offsets of the day before and the day after are tried: a time both can give (the repeated hour)
// takes standard time, a time neither gives (the skipped hour) is read with the standard offset.
// mktime() stats the time-zone file on every call; localtime_r() loads it once per process.
std::time_t LocalToSeconds(std::tm local) {
  constexpr std::time_t kFailed = static_cast<std::time_t>(-1);
  // timegm also normalizes the fields, so 30 February becomes a day in early March instead of an
  // error.
  const std::time_t asUtc = ::timegm(&local);
  if (asUtc == kFailed) return kFailed;
  const auto zoneAt = [](std::time_t moment, std::tm& zone) { return ::localtime_r(&moment, &zone) != nullptr; };
  std::tm before{}, after{};
  // Zone offsets are smaller than a day, so the moment sought lies between these two probes.
  if (!zoneAt(asUtc - 86400, before) || !zoneAt(asUtc + 86400, after)) return kFailed;
  const std::time_t early = asUtc - before.tm_gmtoff, late = asUtc - after.tm_gmtoff;
  if (before.tm_gmtoff == after.tm_gmtoff) return early;
  std::tm check{};
  // A candidate holds only when the zone really has, at that moment, the offset used to compute
  // it.
  const bool earlyHolds = zoneAt(early, check) && check.tm_gmtoff == before.tm_gmtoff;
  const bool lateHolds = zoneAt(late, check) && check.tm_gmtoff == after.tm_gmtoff;
  const bool beforeIsStandard = before.tm_isdst == 0 && after.tm_isdst != 0;
  const bool afterIsStandard = after.tm_isdst == 0 && before.tm_isdst != 0;
  // Example: clocks go back from 03:00 to 02:00 as +2 h becomes +1 h. For 02:30, early is 00:30
  // UTC and late is 01:30 UTC; both hold, and late is standard time. When neither side alone is
  // standard, the later moment is taken.
  if (earlyHolds && lateHolds) return beforeIsStandard ? early : afterIsStandard ? late : std::max(early, late);
  if (earlyHolds) return early;
  if (lateHolds) return late;
  // Example: clocks skip from 02:00 to 03:00 as +1 h becomes +2 h. For 02:30 neither candidate
  // holds; the standard offset gives 01:30 UTC, which the clock shows as 03:30.
  return afterIsStandard ? late : early;
}
}  // namespace

// The date is in the upper half and the time in the lower. 0x5D8F5E40 has year 46 (1980 + 46),
// month 12, day 15 and 11:50:00, so it is 2026-12-15 11:50:00 local time.
bool FileSetDate(intptr_t handle, uint32_t dosDateTime) {
  const uint32_t date = dosDateTime >> 16;
  const uint32_t time = dosDateTime & 0xFFFF;
  std::tm local{};
  local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  local.tm_min = static_cast<int>((time >> 5) & 0x3F);
  // Seconds are stored in steps of two. The stored values 30 and 31 give 60 and 62, which timegm
  // carries into the next minute.
  local.tm_sec = static_cast<int>((time & 0x1F) * 2);
  local.tm_isdst = -1;
  // A zero month or day, as in an all-zero field, is no date; carrying it over would silently
  // yield a day in the month before.
  if (local.tm_mon < 0 || local.tm_mday == 0) return false;
  const std::time_t seconds = LocalToSeconds(local);
  if (seconds == static_cast<std::time_t>(-1)) return false;
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return ::futimens(static_cast<int>(handle), times) == 0;
}

bool CreateDir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

void ChDir(const std::string& path) {
  if (::chdir(path.c_str()) != 0) {
    // Saved first, so that the message and the code in the exception come from the same error.
    const int error = errno;
    throw EInOutError(SysErrorMessage(error), error);
  }
}

std::string GetCurrentDir() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}

// Works on the text alone and never asks the disk about the parts, so ".." drops the part before
// it even if that is a symbolic link. "/a/./b/../c/" becomes "/a/c/".
std::string ExpandFileName(const std::string& path) {
  std::string full = (!path.empty() && path[0] == '/') ? path : GetCurrentDir() + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to drop, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const auto& part : parts) result += "/" + part;
  // The root has no parts and still needs its slash; otherwise a trailing slash is kept only if
  // the caller wrote one.
  if (result.empty() || (!path.empty() && path.back() == '/')) result += "/";
  return result;
}

int64_t FindFileSize(const std::string& path, int32_t attributeMask) {
  struct stat st {};
  // A name with wildcards is refused, even if a file with exactly that name exists.
  if (path.find_first_of("*?") != std::string::npos) return -1;
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode) && !(attributeMask & faDirectory)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool IsRemovableDriveType(const std::string&) { return false; }

int LastOSError() { return errno; }

std::string SysErrorMessage(int errorCode) { return std::strerror(errorCode); }

std::string ProgramFileName() {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink adds no terminating zero, so the text is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string GetEnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

std::string MakeTempFolder(const std::string& prefix) {
  std::string base = GetEnvironmentVariable("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string pattern = base + "/" + prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw EInOutError(SysErrorMessage(errno), errno);
  return buffer.data();
}

// mkdtemp makes the folder with mode 0700 and fails on a name that exists, trying others.
std::string CreatePrivateFolder(const std::string& parent) {
  std::string pattern = parent;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "abz-XXXXXX";  // mkdtemp fills exactly six
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // Failure is reported as an empty path, whereas MakeTempFolder throws; callers must check before
  // they use the result.
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  return buffer.data();
}

// Failures are not reported. An entry that cannot be removed stays, and with it each folder above
// it, since rmdir takes only empty folders.
void RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  // Based on lstat, so a link to a folder is unlinked as a name and the folder it points to keeps
  // its content.
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = ::opendir(path.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") RemoveTree(path + "/" + name);
      }
      ::closedir(dir);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}
