// CodePagesWin32.cpp - OEM, Windows-1252 and other code pages into the text of the Windows build,
// which is UTF-8 inside (the platform layer hands it to the wide Windows calls).
#include "platform/win32/WinApi.h"
#include "platform/win32/WidePath.h"

#include <string>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"

bool AreFileApisAnsi() { return ::AreFileApisANSI() != 0; }

namespace {

// Through UTF-16: the code page's text to wide characters, then to UTF-8.
std::string ToUtf8(UINT codePage, const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wideLength = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), wideLength);
  return WideToUtf8(wide);
}

}  // namespace

std::string OemToAnsi(const std::string& oem) { return ToUtf8(CP_OEMCP, oem); }

std::string Cp1252ToSystem(const std::string& text) { return ToUtf8(1252, text); }

namespace {

// The Windows code page number of a name: a number, "CPnnn", "IBMnnn", "WINDOWS-nnnn" or one of
// the common names; 0 when unknown.
UINT CodePageNumber(const std::string& codePage) {
  std::string name;
  for (char c : codePage) name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  struct TNamed {
    const char* Name;
    UINT Number;
  };
  static const TNamed kNamed[] = {{"SHIFT_JIS", 932}, {"SHIFT-JIS", 932}, {"SJIS", 932},   {"GBK", 936},
                                  {"GB2312", 936},    {"BIG5", 950},      {"EUC-KR", 949}, {"KOI8-R", 20866},
                                  {"UTF-8", 65001}};
  for (const TNamed& named : kNamed)
    if (name == named.Name) return named.Number;
  for (const char* prefix : {"CP", "IBM", "WINDOWS-"}) {
    const std::string p = prefix;
    if (name.rfind(p, 0) == 0) {
      name = name.substr(p.size());
      break;
    }
  }
  if (name.empty() || name.size() > 5 || name.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<UINT>(std::stoul(name));
}

}  // namespace

bool CodePageAvailable(const std::string& codePage) {
  const UINT number = CodePageNumber(codePage);
  return number != 0 && ::IsValidCodePage(number) != 0;
}

std::string CodePageToSystem(const std::string& text, const std::string& codePage) {
  if (!CodePageAvailable(codePage)) throw Exception("The code page \"" + codePage + "\" is not available");
  return ToUtf8(CodePageNumber(codePage), text);
}
