// CodePages.h - conversions between the code pages of stored names, messages and the system.
//
// The "system" text is UTF-8 on every build: on POSIX the system's own, on Windows the platform
// layer's inside (it calls the wide Windows functions). OEM means code page 437 on POSIX and the
// system's OEM code page on Windows.
#pragma once

#include <string>

// Whether the file functions take ANSI texts (true on Windows; POSIX has no such switch: true).
bool AreFileApisAnsi();
// Converts a name stored in the OEM code page into the system code page.
std::string OemToAnsi(const std::string& oem);
// Converts a Windows-1252 text (the launcher's built-in texts) into the system code page.
std::string Cp1252ToSystem(const std::string& text);

// Code pages named by the user for names stored without the UTF-8 flag: an iconv name on POSIX
// ("CP932", "SHIFT_JIS", "CP866", "GBK"), on Win32 a number or a common name ("932", "CP932",
// "SHIFT_JIS"). A bare number means that Windows or IBM code page on both builds.
// Whether the code page can be converted on this system.
bool CodePageAvailable(const std::string& codePage);
// Converts text in the named code page into the system code page. A byte sequence the code page
// does not define becomes U+FFFD. Raises
// Exception for a code page that is not available.
std::string CodePageToSystem(const std::string& text, const std::string& codePage);
