// FileTreeWin32.cpp - path facts, folder listings, opening listed files and renaming on Win32
// (wide file functions, UTF-8 paths).
// Windows has no Unix modes: they are made up from the kind and the read-only attribute, and a
// link (reparse point) is reported as what it points at.
#include "platform/win32/WinApi.h"
#include "platform/win32/WidePath.h"

#include <algorithm>
#include <cwchar>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/FileTree.h"
#include "platform/Streams.h"

namespace {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

int64_t UnixSeconds(const FILETIME& time) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - kUnixEpochTicks) / 10000000;
}

[[noreturn]] void ThrowLastError(const std::string& path) {
  const int error = static_cast<int>(::GetLastError());
  throw EInOutError(path + ": " + SysErrorMessage(error), error);
}

}  // namespace

TPathInfo GetPathInfo(const std::string& path) {
  TPathInfo info;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return info;
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.Kind = folder ? TPathKind::Directory : TPathKind::File;
  info.Size = folder ? 0 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.ModifiedUnix = UnixSeconds(data.ftLastWriteTime);
  info.Mode = folder ? 040755u : (readOnly ? 0100444u : 0100644u);
  return info;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(WidePath(path + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) ThrowLastError(path);
  std::vector<std::string> names;
  do {
    const std::string name = WideToUtf8(data.cFileName, wcslen(data.cFileName));
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileW(find, &data));
  const DWORD error = ::GetLastError();
  ::FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    ::SetLastError(error);
    ThrowLastError(path);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadSymbolicLink(const std::string& path) {
  throw EInOutError(path + ": " + SysErrorMessage(ERROR_NOT_SUPPORTED), ERROR_NOT_SUPPORTED);
}

// No file identity is recorded here: the path must still name a file, not a folder.
std::unique_ptr<TStream> OpenListedFile(const std::string& path, const TPathInfo&) {
  if (GetPathInfo(path).Kind == TPathKind::Directory) throw EReadError(path + ": changed while read: now a folder");
  return std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyNone);
}

bool RenameFile(const std::string& from, const std::string& to) {
  return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
