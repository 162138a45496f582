// CodePages.h - conversions between the code pages of stored names, messages and the system.
//
// On POSIX the system code page is UTF-8 and OEM means code page 437; on Windows the conversions
// use the system's ANSI and OEM code pages.
#pragma once

#include <string>

// Whether the file functions take ANSI texts (true on Windows; POSIX has no such switch: true).
bool AreFileApisAnsi();
// Converts a name stored in the OEM code page into the system code page.
std::string OemToAnsi(const std::string& oem);
// Converts a Windows-1252 text (the launcher's built-in texts) into the system code page.
std::string Cp1252ToSystem(const std::string& text);
