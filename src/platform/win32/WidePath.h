// WidePath.h - UTF-8 inside, UTF-16 at the Windows calls: text conversion and the long-path form.
//
// Every path and text the Win32 halves of the platform layer take or give is UTF-8; the calls
// made with them are the wide ("W") ones, so names outside the ANSI code page survive.
#pragma once

#include <string>

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
// UTF-16 to UTF-8.
std::string WideToUtf8(const wchar_t* text, size_t length);
inline std::string WideToUtf8(const std::wstring& text) { return WideToUtf8(text.data(), text.size()); }

// A path for the wide file calls. A path that is too long for the plain form (folders are
// limited to 248 characters, files to 260) is made absolute and given the "\\?\" prefix
// ("\\?\UNC\" for a share), which lifts the limit; shorter paths go as they are.
std::wstring WidePath(const std::string& path);
