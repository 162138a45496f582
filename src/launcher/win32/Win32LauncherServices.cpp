// Win32LauncherServices.cpp - the launcher's operating-system services on Win32, and the DLL search restriction.
#include "launcher/PortableLauncherServices.h"
#include "launcher/win32/Win32LauncherGui.h"

#include "platform/win32/WinApi.h"
#include "platform/win32/WidePath.h"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace {

// Before anything else runs, DLLs are looked up only in the system folder: a DLL planted beside
// the launcher (typically in a download folder) is never loaded, neither now nor by the shell
// later. Resolved at run time, since systems without the update that brings
// SetDefaultDllDirectories still get the current folder removed by SetDllDirectoryA("").
__attribute__((constructor(101))) void RestrictDllSearchToSystemFolder() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  if (HMODULE kernel = ::GetModuleHandleA("kernel32.dll")) {
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  ::SetDllDirectoryA("");
}

class ERegistryException : public Exception {
public:
  using Exception::Exception;
};

// Closes a registry key when it goes out of scope, also when a read raises.
class TRegistryKey {
public:
  ~TRegistryKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

private:
  HKEY key_ = nullptr;
};

std::string WithoutLeadingBackslash(const std::string& path) {
  return !path.empty() && path[0] == '\\' ? path.substr(1) : path;
}

class TWin32LauncherServices : public TPortableLauncherServices {
public:
  using TPortableLauncherServices::TPortableLauncherServices;

  TLauncherHandle CreateNamedMutex(const std::string& name) override {
    return reinterpret_cast<TLauncherHandle>(::CreateMutexA(nullptr, TRUE, name.c_str()));
  }
  uint32_t GetLastError() override { return ::GetLastError(); }
  void CloseHandle(TLauncherHandle handle) override { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

  uint32_t VersionPlatformId() override {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;  // the 148-byte record
    ::GetVersionExA(&version);
    return version.dwPlatformId;
  }

  // Read as UTF-16 and handed on in UTF-8, so a Windows folder outside the ANSI code page survives.
  std::string ReadMachineRegistryString(const std::string& keyPath, const std::string& valueName) override {
    TRegistryKey key;
    DWORD disposition = 0;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, Utf8ToWide(WithoutLeadingBackslash(keyPath)).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.Out(), &disposition) != ERROR_SUCCESS)
      return {};
    const std::wstring name = Utf8ToWide(valueName);
    DWORD type = 0;
    DWORD size = 0;
    LONG result = ::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (result == ERROR_FILE_NOT_FOUND) return {};
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
      throw ERegistryException(Format("Invalid data type for '%s'", {valueName}));
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    result = ::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (result != ERROR_SUCCESS) throw ERegistryException(Format("Invalid data type for '%s'", {valueName}));
    data.resize(size / sizeof(wchar_t));
    return WideToUtf8(data.substr(0, data.find(L'\0')));
  }

  // The resource stays where the loader mapped the program file; it is written from there in
  // pieces of 1 MiB, so memory holds no copy of it beyond the pages being written.
  void SaveResourceToFile(const std::string& name, uint32_t type, const std::string& fileName) override {
    HMODULE module = ::GetModuleHandleA(nullptr);
    HRSRC resource = ::FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(type));
    if (resource == nullptr) throw EResNotFound(Format("Resource %s not found", {name}));
    HGLOBAL loaded = ::LoadResource(module, resource);
    const auto* bytes = static_cast<const uint8_t*>(::LockResource(loaded));
    const DWORD size = ::SizeofResource(module, resource);
    if (bytes == nullptr) throw EResNotFound(Format("Resource %s not found", {name}));
    TFileStream file(fileName, fmCreate);
    constexpr DWORD kPiece = 1u << 20;
    for (DWORD done = 0; done < size;) {
      const DWORD piece = std::min(kPiece, size - done);
      file.WriteBuffer(bytes + done, static_cast<int32_t>(piece));
      done += piece;
    }
  }

  // The shell may load COM handlers for the verb, so the thread joins a single-threaded apartment first.
  intptr_t ShellExecuteFile(const std::string& verb, const std::string& file, const std::string& parameters,
                            const std::string& directory, int32_t showMode) override {
    if (!comInitialized_) comInitialized_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    HINSTANCE result = ::ShellExecuteW(nullptr, Utf8ToWide(verb).c_str(), Utf8ToWide(file).c_str(),
                                       Utf8ToWide(parameters).c_str(), Utf8ToWide(directory).c_str(), showMode);
    return reinterpret_cast<intptr_t>(result);
  }

  // Created suspended, put in a job object of its own and only then let run: every process it
  // starts belongs to the job too (none may break away: the job does not allow it). A setup
  // program that asks for more rights than the launcher has (ERROR_ELEVATION_REQUIRED) goes
  // through the shell instead, which asks for them, and joins the job once it runs.
  TLauncherHandle StartProgram(const std::string& file, const std::string& parameters,
                               const std::string& directory) override {
    CloseJob();
    job_ = ::CreateJobObjectW(nullptr, nullptr);
    const std::wstring program = Utf8ToWide(file);
    const std::wstring folder = Utf8ToWide(directory);
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!parameters.empty()) commandLine += L" " + Utf8ToWide(parameters);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                         CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                         folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
      if (job_ != nullptr) ::AssignProcessToJobObject(job_, process.hProcess);
      ::ResumeThread(process.hThread);
      ::CloseHandle(process.hThread);
      return reinterpret_cast<TLauncherHandle>(process.hProcess);
    }
    constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED, missing from mingw's headers
    if (::GetLastError() != kElevationRequired) return kNullHandle;
    if (!comInitialized_) comInitialized_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    const std::wstring tail = Utf8ToWide(parameters);
    SHELLEXECUTEINFOW shell{};
    shell.cbSize = sizeof shell;
    shell.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    shell.lpVerb = L"open";
    shell.lpFile = program.c_str();
    shell.lpParameters = tail.c_str();
    shell.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    shell.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&shell) || shell.hProcess == nullptr) return kNullHandle;
    if (job_ != nullptr) ::AssignProcessToJobObject(job_, shell.hProcess);
    return reinterpret_cast<TLauncherHandle>(shell.hProcess);
  }

  // The program's end, then the job's last process; the window's messages every 50 ms meanwhile.
  int32_t WaitForProgram(TLauncherHandle program, bool processMessages) override {
    HANDLE process = reinterpret_cast<HANDLE>(program);
    for (;;) {
      if (processMessages) ProcessMessages();
      const DWORD pause = processMessages ? 50 : 100;
      if (::WaitForSingleObject(process, pause) == WAIT_OBJECT_0 && JobIsEmpty()) break;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    CloseJob();
    return static_cast<int32_t>(code);
  }

  void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
  void Halt(int32_t exitCode) override { ::ExitProcess(static_cast<UINT>(exitCode)); }

  ~TWin32LauncherServices() override { CloseJob(); }

private:
  // No process left in the job; also when there is no job, or it cannot be asked.
  bool JobIsEmpty() {
    if (job_ == nullptr) return true;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!::QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr))
      return true;
    return info.ActiveProcesses == 0;
  }
  void CloseJob() {
    if (job_ != nullptr) ::CloseHandle(job_);
    job_ = nullptr;
  }

  bool comInitialized_ = false;
  HANDLE job_ = nullptr;
};

}  // namespace

std::vector<std::string> LauncherArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(WideToUtf8(wide[i], std::wcslen(wide[i])));
  ::LocalFree(wide);
  return arguments;
}

// The real window unless a window part is handed in (tests hand in a recording one).
std::unique_ptr<ILauncherServices> MakeLauncherServices(std::unique_ptr<ILauncherGui> gui) {
  if (!gui) gui = std::make_unique<TWin32LauncherGui>();
  return std::make_unique<TWin32LauncherServices>(std::move(gui));
}
