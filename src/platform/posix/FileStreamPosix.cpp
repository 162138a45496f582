// FileStreamPosix.cpp - file handle streams on POSIX file descriptors.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace {

int OpenForCreate(const std::string& fileName) {
  const int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(fileName.c_str(), flags, 0666);
  if (fd < 0 && errno == ELOOP) {
    // The last component is a symbolic link: replace the link, never write through it.
    if (::unlink(fileName.c_str()) == 0) fd = ::open(fileName.c_str(), flags | O_EXCL, 0666);
  }
  return fd;
}

int OpenExisting(const std::string& fileName, uint32_t mode) {
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  return ::open(fileName.c_str(), flags);
}

}  // namespace

int32_t THandleStream::ReadHandle(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(static_cast<int>(handle_), p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t THandleStream::WriteHandle(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(static_cast<int>(handle_), p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t THandleStream::SeekHandle(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
  const off_t result = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

int64_t THandleStream::SizeOfHandle() {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

void THandleStream::SetSize(int64_t newSize) {
  if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(newSize)) != 0)
    throw EStreamError("Stream size cannot be changed");
  if (Position() > newSize) Seek(newSize, soBeginning);
}

TFileStream::TFileStream(const std::string& fileName, uint32_t mode)
    : THandleStream(-1, 0), fileName_(fileName) {
  if (mode == fmCreate) {
    handle_ = OpenForCreate(fileName);
    if (handle_ < 0)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(errno)}));
  } else {
    handle_ = OpenExisting(fileName, mode);
    if (handle_ < 0)
      throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(errno)}));
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}
