// CodePagesWin32.cpp - OEM and Windows-1252 texts into the system's ANSI code page.
#include "platform/win32/WinApi.h"

#include <string>

#include "platform/CodePages.h"

bool AreFileApisAnsi() { return ::AreFileApisANSI() != 0; }

std::string OemToAnsi(const std::string& oem) {
  if (oem.empty()) return {};
  std::string out(oem.size(), '\0');
  ::OemToCharBuffA(oem.data(), out.data(), static_cast<DWORD>(oem.size()));
  return out;
}

// Through UTF-16: Windows-1252 to wide characters, then to the ANSI code page.
std::string Cp1252ToSystem(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wideLength = ::MultiByteToWideChar(1252, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(1252, 0, text.data(), size, wide.data(), wideLength);
  const int length = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, out.data(), length, nullptr, nullptr);
  return out;
}
