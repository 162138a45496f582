// PosixNamedMutex.cpp - a named, system-wide existence marker: an advisory lock on a file named after it.
#include "launcher/posix/PosixNamedMutex.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/LauncherServices.h"
#include "platform/FileSystem.h"

namespace {

// A folder of our own: a real folder (not a link), owned by us, closed to everybody else.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

// Mutex names may hold separators (a Windows namespace prefix); the file name must not.
std::string LockFileName(const std::string& name) {
  std::string fileName = name;
  for (char& c : fileName)
    if (c == '/' || c == '\\') c = '_';
  return fileName + ".lock";
}

}  // namespace

std::string UserRuntimeFolder() {
  const std::string runtime = GetEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime.front() == '/' && DirectoryExists(runtime)) return runtime;
  const std::string own = "/tmp/abzip-launcher-" + std::to_string(::getuid());
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(own) ? own : std::string();
}

int CreatePosixNamedMutex(const std::string& name, uint32_t& lastError) {
  const std::string folder = UserRuntimeFolder();
  if (folder.empty()) {
    lastError = static_cast<uint32_t>(errno);
    return -1;
  }
  const std::string path = folder + "/" + LockFileName(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    lastError = static_cast<uint32_t>(errno);
    return -1;
  }
  if (fd == 0) {
    // Descriptor 0 would read as the null handle; move it out of the way.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    if (moved < 0) {
      lastError = static_cast<uint32_t>(errno);
      return -1;
    }
    fd = moved;
  }
  // The lock belongs to this open file and dies with the process, so a crashed copy never blocks.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lastError = 0;
  } else {
    lastError = (errno == EWOULDBLOCK) ? ERROR_ALREADY_EXISTS : static_cast<uint32_t>(errno);
  }
  return fd;
}
