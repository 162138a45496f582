// FileStreamPosix.cpp - file handle streams on POSIX file descriptors.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace {

constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int kReplaceAttempts = 16;

// A name in the folder of fileName that nobody is likely to use: ".abz" and 16 random hex digits.
std::string SiblingTempName(const std::string& fileName, std::mt19937_64& random) {
  const size_t slash = fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".abz%016llx", static_cast<unsigned long long>(random()));
  return folder + suffix;
}

// A new file that takes the place of whatever has the name now. It is made under a fresh name in
// the same folder and renamed over the old name, so a file there, a hard link sharing its data
// with another name, or a symbolic link is replaced as a name and never written through, and the
// old name stays as it was when the rename is refused (a folder, another user's file in a
// sticky folder). On failure errno tells why.
int CreateReplacing(const std::string& fileName) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) | seed());
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    const std::string temporary = SiblingTempName(fileName, random);
    const int fd = ::open(temporary.c_str(), kCreateFlags, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    if (::rename(temporary.c_str(), fileName.c_str()) == 0) return fd;
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    errno = error;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

// The common case, a name not yet taken, costs one system call.
int OpenForCreate(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), kCreateFlags, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  return CreateReplacing(fileName);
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

int64_t THandleStream::CopyRangeFrom(THandleStream& source, int64_t from, int64_t count) {
  int64_t done = 0;
#ifdef __linux__
  off_t in = static_cast<off_t>(from);
  off_t out = static_cast<off_t>(Position());
  // File systems that share extents clone only from block-aligned offsets; when both sides agree
  // modulo the block, the bytes up to the next block boundary go first so the rest can be cloned.
  constexpr int64_t kBlock = 4096;
  const int64_t head = in % kBlock == out % kBlock && in % kBlock != 0 ? kBlock - in % kBlock : 0;
  while (done < count) {
    errno = 0;
    const int64_t step = done < head ? head - done : int64_t{1} << 30;
    const ssize_t n = ::copy_file_range(static_cast<int>(source.handle_), &in, static_cast<int>(handle_), &out,
                                        static_cast<size_t>(std::min<int64_t>(count - done, step)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  const int error = errno;
  Seek(static_cast<int64_t>(out), soBeginning);
  errno = error;
  // Kernels and file systems that cannot copy between these files say so at once; the rest goes
  // through a buffer. A source that ended (0 with no error) or a failed write ends the copy.
  const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
  if (done == count || !unsupported) return done;
#endif
  errno = 0;
  return done + CopyRangeBuffered(source, from + done, count - done);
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

std::unique_ptr<TStream> OpenStandardInput() {
#ifdef F_SETPIPE_SZ
  // A larger pipe lets the writer run further ahead: fewer sleeps and wake-ups on both ends.
  // Not every system allows it (a limit below 1 MiB); the default size then stays.
  struct stat info;
  if (fstat(STDIN_FILENO, &info) == 0 && S_ISFIFO(info.st_mode)) fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
  return std::make_unique<THandleStream>(STDIN_FILENO);
}

std::unique_ptr<TStream> OpenStandardOutput() { return std::make_unique<THandleStream>(STDOUT_FILENO); }
