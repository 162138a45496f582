// FileTreePosix.cpp - path facts, folder listings, link targets and renaming on POSIX.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/FileTree.h"

namespace {

TPathKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TPathKind::File;
  if (S_ISDIR(mode)) return TPathKind::Directory;
  if (S_ISLNK(mode)) return TPathKind::SymbolicLink;
  return TPathKind::Other;
}

[[noreturn]] void ThrowLastError(const std::string& path) {
  const int error = errno;
  throw EInOutError(path + ": " + SysErrorMessage(error), error);
}

}  // namespace

TPathInfo GetPathInfo(const std::string& path) {
  TPathInfo info;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return info;
  info.Kind = KindOf(st.st_mode);
  info.Size = static_cast<uint64_t>(st.st_size);
  info.ModifiedUnix = static_cast<int64_t>(st.st_mtime);
  info.Mode = static_cast<uint32_t>(st.st_mode);
  return info;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) ThrowLastError(path);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    errno = error;
    ThrowLastError(path);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadSymbolicLink(const std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) ThrowLastError(path);
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
