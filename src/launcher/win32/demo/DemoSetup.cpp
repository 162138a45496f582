// DemoSetup.cpp - the Setup.exe of the demo payload: leaves a marker file so a run can be checked.
//
// Without arguments (as the launcher starts it without switches) it writes "setup-ran.txt" into
// its current folder (the launcher starts it in the unpacking folder) holding its own path and
// that folder, one per line, and ends at once with code 0.
// With arguments (those given to the launcher after "--") it also writes each argument on a line
// of its own (UTF-8, read from the wide command line); "/code=N" then makes it behave like an
// installer that a run with /S or /wait waits for: it starts a child copy of itself first (which
// waits three seconds and then writes "child-ended.txt" beside the marker), waits two seconds
// itself and ends with the exit code N, before its child does.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? static_cast<size_t>(size) : 1u, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.resize(bytes.size() - 1);
  return bytes;
}

// The child: outlives its parent by a second, then says so.
int RunChild() {
  ::Sleep(3000);
  std::FILE* marker = std::fopen("child-ended.txt", "wb");
  if (marker == nullptr) return 1;
  std::fputs("child ended\r\n", marker);
  std::fclose(marker);
  return 0;
}

bool StartChild(const wchar_t* self) {
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" /child";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments != nullptr && count == 2 && std::wcscmp(arguments[1], L"/child") == 0) return RunChild();

  wchar_t self[MAX_PATH] = {};
  char folder[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  ::GetCurrentDirectoryA(MAX_PATH, folder);
  std::FILE* marker = std::fopen("setup-ran.txt", "wb");
  if (marker == nullptr) return 1;
  std::fprintf(marker, "%s\r\n%s\r\n", Utf8(self).c_str(), folder);
  const wchar_t* code = nullptr;
  for (int i = 1; arguments != nullptr && i < count; ++i) {
    std::fprintf(marker, "argument %d: %s\r\n", i, Utf8(arguments[i]).c_str());
    if (std::wcsncmp(arguments[i], L"/code=", 6) == 0) code = arguments[i] + 6;
  }
  std::fclose(marker);
  if (code == nullptr) return 0;
  if (!StartChild(self)) return 1;
  ::Sleep(2000);
  return static_cast<int>(std::wcstoul(code, nullptr, 10));
}
