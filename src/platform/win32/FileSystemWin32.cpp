// FileSystemWin32.cpp - files, folders and the running program on Win32 (wide file functions,
// UTF-8 paths; long paths through the "\\?\" form).
#include "platform/win32/WinApi.h"
#include "platform/win32/WidePath.h"

#include <sddl.h>

#include <atomic>
#include <cwchar>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

namespace {

DWORD Attributes(const std::string& path) { return ::GetFileAttributesW(WidePath(path).c_str()); }

// Calls a wide Win32 function that fills a text buffer and returns the length it needs when the
// buffer is too small; grows the buffer until the text fits. The text in UTF-8; empty on failure.
template <typename Fill>
std::string FillText(Fill fill) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return WideToUtf8(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

}  // namespace

bool FileExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool EntryExists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool IsRealDirectory(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool DeleteFile(const std::string& path) { return ::DeleteFileW(WidePath(path).c_str()) != 0; }

int32_t FileGetAttr(const std::string& path) {
  const DWORD a = Attributes(path);
  return a == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int32_t>(a);
}

// The value goes to the system unchanged, high bits included, as the archive stores it.
bool FileSetAttr(const std::string& path, int32_t attributes) {
  return ::SetFileAttributesW(WidePath(path).c_str(), static_cast<DWORD>(attributes)) != 0;
}

bool FileSetDate(intptr_t handle, uint32_t dosDateTime) {
  FILETIME local;
  FILETIME utc;
  if (!::DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16), static_cast<WORD>(dosDateTime & 0xFFFF), &local))
    return false;
  if (!::LocalFileTimeToFileTime(&local, &utc)) return false;
  return ::SetFileTime(reinterpret_cast<HANDLE>(handle), nullptr, nullptr, &utc) != 0;
}

bool CreateDir(const std::string& path) { return ::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0; }

// The current folder cannot take the "\\?\" form: a longer one fails with the system's reason.
void ChDir(const std::string& path) {
  if (!::SetCurrentDirectoryW(Utf8ToWide(path).c_str())) {
    const int error = LastOSError();
    throw EInOutError(SysErrorMessage(error), error);
  }
}

std::string GetCurrentDir() {
  return FillText([](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); });
}

std::string ExpandFileName(const std::string& path) {
  if (path.empty()) return GetCurrentDir();
  const std::wstring wide = Utf8ToWide(path);
  return FillText([&](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(wide.c_str(), size, buffer, nullptr); });
}

// Hidden, system, folder and volume entries count only when the mask asks for them.
int64_t FindFileSize(const std::string& path, int32_t attributeMask) {
  const DWORD excluded = ~static_cast<DWORD>(attributeMask) &
                         (faHidden | faSysFile | faVolumeID | faDirectory);
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(WidePath(path).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return -1;
  int64_t size = -1;
  do {
    if ((data.dwFileAttributes & excluded) == 0) {
      size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      break;
    }
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return size;
}

bool IsRemovableDriveType(const std::string& drive) {
  return ::GetDriveTypeW(Utf8ToWide(WithBackslash(drive)).c_str()) == DRIVE_REMOVABLE;
}

int LastOSError() { return static_cast<int>(::GetLastError()); }

// The system's text without its trailing line break and full stop.
std::string SysErrorMessage(int errorCode) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(errorCode), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n && text ? WideToUtf8(text, n) : std::string();
  if (text) ::LocalFree(text);
  while (!message.empty() && (static_cast<unsigned char>(message.back()) <= ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

// The buffer grows until the whole name fits: a program on a path over MAX_PATH gets its full name.
std::string ProgramFileName() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      std::string name = WideToUtf8(buffer.data(), n);
      if (name.rfind("\\\\?\\", 0) == 0) name.erase(0, 4);  // started through the long form
      return name;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string GetEnvironmentVariable(const std::string& name) {
  const std::wstring wide = Utf8ToWide(name);
  return FillText([&](wchar_t* buffer, DWORD size) { return ::GetEnvironmentVariableW(wide.c_str(), buffer, size); });
}

std::string MakeTempFolder(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  const std::string base =
      WithBackslash(FillText([](wchar_t* buffer, DWORD size) { return ::GetTempPathW(size, buffer); }));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = base + prefix + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(counter.fetch_add(1)) + "-" + std::to_string(::GetTickCount());
    if (::CreateDirectoryW(WidePath(path).c_str(), nullptr)) return path;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  const int error = LastOSError();
  throw EInOutError(SysErrorMessage(error), error);
}

namespace {

// Whether the process runs with an elevated (administrator) token.
bool RunsElevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated =
      ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
  ::CloseHandle(token);
  return elevated;
}

// The current user's SID in its string form ("S-1-5-21-..."); empty when it cannot be read.
std::string CurrentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<char> buffer(256);
  DWORD size = 0;
  std::string sid;
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size) &&
      ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) size = 0;
  }
  char* text = nullptr;
  if (size != 0 && ::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return sid;
}

// A protected access list (nothing inherited from the parent) that lets only the owners named
// change the folder and what is made in it: Administrators and SYSTEM for an elevated program,
// else the user and SYSTEM.
std::string PrivateFolderSddl() {
  const std::string user = RunsElevated() ? std::string("BA") : CurrentUserSid();
  if (user.empty()) return {};
  return "D:P(A;OICI;FA;;;" + user + ")(A;OICI;FA;;;SY)";
}

// 16 hex digits from the system's random source.
std::string RandomName() {
  std::random_device random;
  char name[24];
  std::snprintf(name, sizeof name, "abz-%08x%08x", random(), random());
  return name;
}

}  // namespace

std::string CreatePrivateFolder(const std::string& parent) {
  const std::string sddl = PrivateFolderSddl();
  if (sddl.empty()) return {};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return {};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  std::string made;
  for (int attempt = 0; attempt < 16 && made.empty(); ++attempt) {
    const std::string path = WithBackslash(parent) + RandomName();
    if (::CreateDirectoryW(WidePath(path).c_str(), &attributes)) made = path;
    else if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  const DWORD error = ::GetLastError();
  ::LocalFree(descriptor);
  ::SetLastError(error);
  return made;
}

void RemoveTree(const std::string& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return;
  const std::wstring wide = WidePath(path);
  if (a & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(wide.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (!::DeleteFileW(wide.c_str())) ::RemoveDirectoryW(wide.c_str());
    return;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(WidePath(path + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = WideToUtf8(data.cFileName, wcslen(data.cFileName));
      if (name != "." && name != "..") RemoveTree(path + "\\" + name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(wide.c_str());
}
