// ExitCode.cpp - exitcode.exe PROGRAM [ARGUMENTS...]: runs the program with the rest of its own
// command line as it was written, waits for it and prints its exit code in decimal. Wine hands a
// Windows program's exit code to Linux cut to 8 bits; scripts/test-windows.sh reads the whole
// 32-bit code (1602, 3010, 1641, 0x20000005) through this program instead.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  // The command tail after this program's own name, quoted or not, exactly as it came.
  const wchar_t* tail = ::GetCommandLineW();
  bool quoted = false;
  for (; *tail != L'\0' && (quoted || (*tail != L' ' && *tail != L'\t')); ++tail)
    if (*tail == L'"') quoted = !quoted;
  while (*tail == L' ' || *tail == L'\t') ++tail;
  std::wstring commandLine = tail;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "exitcode: cannot start the program (error %lu)\n", ::GetLastError());
    return 255;
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  std::printf("%lu\n", code);
  return 0;
}
