// WinApi.h - <windows.h> for the Win32 implementation files, without the macros that clash with our names.
//
// <windows.h> maps DeleteFile, GetEnvironmentVariable, MessageBox and friends to their "A"/"W"
// forms with macros; our platform functions and service methods share some of those names, so
// the macros are removed here and the "A" functions are called by their full names.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef DeleteFile
#undef GetEnvironmentVariable
#undef GetCurrentDirectory
#undef CreateMutex
#undef MessageBox
#undef ShellExecute
#undef FindResource
#undef GetVersionEx
#undef GetModuleFileName
#undef CreateWindow
#undef SetCurrentDirectory
#undef CreateDirectory
#undef GetFileAttributes
#undef SetFileAttributes
#undef GetFullPathName
#undef FindFirstFile
#undef GetDriveType
#undef RegOpenKeyEx
#undef RegCreateKeyEx
#undef RegQueryValueEx
#undef LoadString
#undef ERROR
#undef OemToAnsi
#undef AnsiToOem
#undef OemToAnsiBuff
#undef CreateSymbolicLink
