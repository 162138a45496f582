// TerminalWin32.cpp - console queries and the no-echo password read on Win32. A redirected
// handle, the NUL device included, is no console: GetConsoleMode fails on it.
#include "platform/Terminal.h"

#include "platform/win32/WinApi.h"
#include "platform/win32/WidePath.h"

#include <io.h>

#include "platform/InterruptCleanup.h"

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void WritePrompt(const std::string& text) {
  const HANDLE out = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (IsConsole(out)) {
    const std::wstring wide = Utf8ToWide(text);  // the console shows UTF-16; the text is UTF-8
    ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

volatile LONG interrupted = 0;

void DeleteListedFile(const char* path) { ::DeleteFileW(WidePath(path).c_str()); }

// The first Ctrl-C or Ctrl-Break is noted; the next one removes the listed files (those still
// open without delete sharing stay) and is left to the default handler.
BOOL WINAPI NoteInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (::InterlockedExchange(&interrupted, 1) == 0) return TRUE;
  ForEachFileToRemoveOnInterrupt(DeleteListedFile);
  return FALSE;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  return IsConsole(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))));
}

bool InputIsTerminal() { return IsConsole(::GetStdHandle(STD_INPUT_HANDLE)); }

namespace {

bool ReadConsoleLine(const std::string& prompt, std::string& line, bool hideTyping) {
  line.clear();
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!IsConsole(in) || !::GetConsoleMode(in, &mode)) return false;
  const DWORD echo = hideTyping ? 0 : static_cast<DWORD>(ENABLE_ECHO_INPUT);
  ::SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | echo | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  WritePrompt(prompt);
  bool ended = false;
  bool read = true;
  while (!ended) {
    char buffer[256];
    DWORD n = 0;
    if (!::ReadConsoleA(in, buffer, sizeof buffer, &n, nullptr) || n == 0) {
      read = false;
      break;
    }
    for (DWORD i = 0; i < n && !ended; ++i) {
      if (buffer[i] == '\n') ended = true;
      else if (buffer[i] != '\r') line += buffer[i];
    }
  }
  ::SetConsoleMode(in, mode);
  if (hideTyping) WritePrompt("\r\n");
  return read;
}

}  // namespace

bool ReadSecretLine(const std::string& prompt, std::string& line) { return ReadConsoleLine(prompt, line, true); }

bool ReadAnswerLine(const std::string& prompt, std::string& line) { return ReadConsoleLine(prompt, line, false); }

void CatchInterrupts() { ::SetConsoleCtrlHandler(NoteInterrupt, TRUE); }

bool Interrupted() { return interrupted != 0; }
