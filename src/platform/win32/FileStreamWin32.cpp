// FileStreamWin32.cpp - file handle streams on Win32 file handles.
#include "platform/win32/WinApi.h"
#include "platform/win32/WidePath.h"

#include <cstdio>
#include <random>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace {

constexpr intptr_t kInvalid = -1;  // INVALID_HANDLE_VALUE as stored in THandleStream

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

DWORD AccessOf(uint32_t mode) {
  switch (mode & 3) {
    case fmOpenWrite: return GENERIC_WRITE;
    case fmOpenReadWrite: return GENERIC_READ | GENERIC_WRITE;
    default: return GENERIC_READ;
  }
}

// The sharing part of an open mode: 0x10 exclusive, 0x20 deny write, 0x30 deny read,
// 0x40 deny none. The compatibility value 0 denies nothing either, as on POSIX, so a file being
// written (a log, an archive) can be read at the same time.
DWORD ShareOf(uint32_t mode) {
  switch (mode & 0xF0) {
    case 0x10: return 0;
    case 0x20: return FILE_SHARE_READ;
    case 0x30: return FILE_SHARE_WRITE;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}

intptr_t Open(const std::string& fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
  HANDLE h = ::CreateFileW(WidePath(fileName).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalid : reinterpret_cast<intptr_t>(h);
}

constexpr int kReplaceAttempts = 16;

// A name in the folder of fileName that nobody is likely to use: "~abz", 16 random hex digits, ".tmp".
std::string SiblingTempName(const std::string& fileName, std::mt19937_64& random) {
  const size_t delim = fileName.find_last_of("\\/:");
  const std::string folder = delim == std::string::npos ? std::string() : fileName.substr(0, delim + 1);
  char name[32];
  std::snprintf(name, sizeof name, "~abz%016llx.tmp", static_cast<unsigned long long>(random()));
  return folder + name;
}

// A new file that takes the place of whatever has the name now. It is made under a fresh name in
// the same folder and moved over the old name, so a file there, a hard link sharing its data with
// another name, or a symbolic link is replaced as a name and never written through, and the old
// name stays as it was when the move is refused (a folder, a read-only or running file). The
// handle lets the move delete-share it while open. On failure the last error tells why.
intptr_t CreateReplacing(const std::string& fileName) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) | seed());
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    const std::string temporary = SiblingTempName(fileName, random);
    const intptr_t handle = Open(temporary, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == kInvalid && (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS))
      continue;
    if (handle == kInvalid) return kInvalid;
    if (::MoveFileExW(WidePath(temporary).c_str(), WidePath(fileName).c_str(), MOVEFILE_REPLACE_EXISTING)) return handle;
    const DWORD error = ::GetLastError();
    ::CloseHandle(AsHandle(handle));
    ::DeleteFileW(WidePath(temporary).c_str());
    ::SetLastError(error);
    return kInvalid;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return kInvalid;
}

// The common case, a name not yet taken, costs one call. A link at the name is seen as the name
// itself (not followed), so CREATE_NEW never creates a file at a link's target.
intptr_t OpenForCreate(const std::string& fileName) {
  const intptr_t handle = Open(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                               FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle != kInvalid) return handle;
  const DWORD error = ::GetLastError();
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return kInvalid;
  return CreateReplacing(fileName);
}

}  // namespace

int32_t THandleStream::ReadHandle(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!::ReadFile(AsHandle(handle_), p + done, static_cast<DWORD>(count - done), &n, nullptr) || n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t THandleStream::WriteHandle(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!::WriteFile(AsHandle(handle_), p + done, static_cast<DWORD>(count - done), &n, nullptr) || n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t THandleStream::CopyRangeFrom(THandleStream& source, int64_t from, int64_t count) {
  ::SetLastError(ERROR_SUCCESS);
  return CopyRangeBuffered(source, from, count);
}

int64_t THandleStream::SizeOfHandle() {
  LARGE_INTEGER size;
  if (::GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK || !::GetFileSizeEx(AsHandle(handle_), &size)) return -1;
  return size.QuadPart;
}

int64_t THandleStream::SeekHandle(int64_t offset, TSeekOrigin origin) {
  const DWORD method = origin == soCurrent ? FILE_CURRENT : origin == soEnd ? FILE_END : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!::SetFilePointerEx(AsHandle(handle_), distance, &result, method)) return -1;
  return result.QuadPart;
}

void THandleStream::SetSize(int64_t newSize) {
  const int64_t position = Position();
  if (Seek(newSize, soBeginning) != newSize || !::SetEndOfFile(AsHandle(handle_))) {
    Seek(position, soBeginning);
    throw EStreamError("Stream size cannot be changed");
  }
  Seek(position < newSize ? position : newSize, soBeginning);
}

TFileStream::TFileStream(const std::string& fileName, uint32_t mode)
    : THandleStream(kInvalid, 0), fileName_(fileName) {
  if (mode == fmCreate) {
    handle_ = OpenForCreate(fileName);
    if (handle_ == kInvalid)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(LastOSError())}));
  } else {
    handle_ = Open(fileName, AccessOf(mode), ShareOf(mode), OPEN_EXISTING);
    if (handle_ == kInvalid)
      throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(LastOSError())}));
  }
}

TFileStream::~TFileStream() {
  if (handle_ != kInvalid) ::CloseHandle(AsHandle(handle_));
}

// The handle is read with ReadFile, so no C runtime text translation stands between it and us.
std::unique_ptr<TStream> OpenStandardInput() {
  return std::make_unique<THandleStream>(reinterpret_cast<intptr_t>(::GetStdHandle(STD_INPUT_HANDLE)));
}

// Written with WriteFile, so no C runtime text translation stands between us and the handle.
std::unique_ptr<TStream> OpenStandardOutput() {
  return std::make_unique<THandleStream>(reinterpret_cast<intptr_t>(::GetStdHandle(STD_OUTPUT_HANDLE)));
}
