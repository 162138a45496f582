// FileTreePosix.cpp - path facts, folder listings, link targets, opening listed files and
// renaming on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/FileTree.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace {

TPathKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TPathKind::File;
  if (S_ISDIR(mode)) return TPathKind::Directory;
  if (S_ISLNK(mode)) return TPathKind::SymbolicLink;
  return TPathKind::Other;
}

// Call it directly after the failed call: errno is copied before the message is built, because
// string work may change it.
[[noreturn]] void ThrowLastError(const std::string& path) {
  const int error = errno;
  throw EInOutError(path + ": " + SysErrorMessage(error), error);
}

// A listed file opened for reading; closes its descriptor.
class TListedFileStream : public THandleStream {
public:
  explicit TListedFileStream(int fd) : THandleStream(fd, 0) {}
  ~TListedFileStream() override { ::close(static_cast<int>(handle_)); }
  TListedFileStream(const TListedFileStream&) = delete;
  // A copy would close the same descriptor twice.
  TListedFileStream& operator=(const TListedFileStream&) = delete;
};

[[noreturn]] void ThrowChanged(const std::string& path, const char* now) {
  throw EReadError(path + ": changed while read: " + now);
}

}  // namespace

// Describes a link itself, not its target. When lstat fails, the TPathInfo is returned as
// constructed. Device and Inode identify the file, and OpenListedFile compares them later.
TPathInfo GetPathInfo(const std::string& path) {
  TPathInfo info;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return info;
  info.Kind = KindOf(st.st_mode);
  info.Size = static_cast<uint64_t>(st.st_size);
  info.ModifiedUnix = static_cast<int64_t>(st.st_mtime);
  info.Mode = static_cast<uint32_t>(st.st_mode);
  info.Device = static_cast<uint64_t>(st.st_dev);
  info.Inode = static_cast<uint64_t>(st.st_ino);
  return info;
}

std::unique_ptr<TStream> OpenListedFile(const std::string& path, const TPathInfo& listed) {
  // O_NONBLOCK: a pipe put at the path opens at once instead of waiting for a writer (and a
  // device does not wait for its carrier); what was opened is examined before anything is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    // With O_NOFOLLOW, a link as the last part of the path makes open fail with ELOOP.
    if (error == ELOOP) ThrowChanged(path, "now a symbolic link");
    if (error == ENXIO) ThrowChanged(path, "now a pipe, device or socket");
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {path, SysErrorMessage(error)}));
  }
  struct stat st {};
  // The descriptor is examined, not the path, so the answer is about the file that was opened even
  // if the name is replaced meanwhile. O_NONBLOCK has done its work at the open and is cleared for
  // the reads.
  if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {path, SysErrorMessage(error)}));
  }
  // Stays null only for a regular file with the listed device and inode. Size and time are not
  // compared, so a file that grew in place since the listing still opens.
  const char* now = nullptr;
  if (!S_ISREG(st.st_mode))
    now = S_ISDIR(st.st_mode) ? "now a folder" : "now a pipe, device or socket";
  else if (static_cast<uint64_t>(st.st_dev) != listed.Device || static_cast<uint64_t>(st.st_ino) != listed.Inode)
    now = "now another file";
  if (now != nullptr) {
    ::close(fd);
    ThrowChanged(path, now);
  }
  // From here on the stream owns the descriptor and closes it.
  return std::make_unique<TListedFileStream>(fd);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) ThrowLastError(path);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and only errno tells them apart. It must
  // be zero before each call, hence the second reset in the loop.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  // Kept aside because closedir may overwrite errno.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    errno = error;
    ThrowLastError(path);
  }
  // The file system returns names in no fixed order; sorting by bytes makes the listing
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadSymbolicLink(const std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) ThrowLastError(path);
    // A completely filled buffer may hold a cut-off target, so only a shorter result is accepted.
    // A target of exactly 256 bytes is read again with 512.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

// An existing file at the new name is replaced without asking. A move to another file system is
// not done by copying; it returns false.
bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
