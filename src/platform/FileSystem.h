// FileSystem.h - files, folders and the running program, as the archive side and launcher need them.
//
// Attributes use the DOS bit values on every platform (0x01 read-only, 0x10 directory,
// 0x20 archive); the POSIX build maps its modes onto them.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t faReadOnly = 0x01;
inline constexpr int32_t faHidden = 0x02;
inline constexpr int32_t faSysFile = 0x04;
inline constexpr int32_t faVolumeID = 0x08;
inline constexpr int32_t faDirectory = 0x10;
inline constexpr int32_t faArchive = 0x20;
inline constexpr int32_t faAnyFile = 0x3F;

// The path conventions of this build. Stored member names may use '/' or '\' on every build;
// the archive utilities turn both into PathDelim before touching the file system.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
inline constexpr bool HasDrives = true;
#else
inline constexpr char PathDelim = '/';
inline constexpr bool HasDrives = false;
#endif
inline constexpr char DriveDelim = ':';

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Whether anything is at the name itself: a file, a folder, a link (dangling or not), a device.
// A link is not followed, so a link to nothing still counts.
bool EntryExists(const std::string& path);
// Whether the path itself is a folder: not a link to one, not missing.
bool IsRealDirectory(const std::string& path);
// Deletes a file; false when it could not be deleted.
bool DeleteFile(const std::string& path);
// Attributes of a path, or -1 when the path does not exist.
int32_t FileGetAttr(const std::string& path);
// Sets the attributes. On POSIX a value whose high 16 bits hold a Unix mode applies only its
// permission bits (0777); otherwise the read-only bit removes write permission. Returns success.
bool FileSetAttr(const std::string& path, int32_t attributes);
// Sets the last-write time of an open file from a DOS date (high word) and time (low word),
// taken as local time. Returns success.
bool FileSetDate(intptr_t handle, uint32_t dosDateTime);
// Creates one folder level; false on failure, LastOSError() then tells why.
bool CreateDir(const std::string& path);
// Changes the current folder; raises EInOutError with the OS error number on failure.
void ChDir(const std::string& path);
std::string GetCurrentDir();
// Makes a path absolute against the current folder and removes "." and ".." components.
std::string ExpandFileName(const std::string& path);
// Size of the first file that matches the path and attribute mask, or -1 when none does.
int64_t FindFileSize(const std::string& path, int32_t attributeMask);
// Whether the drive (such as "A:") is removable. No drive is removable on POSIX.
bool IsRemovableDriveType(const std::string& drive);
// The error number of the last failed operating-system call on this thread.
int LastOSError();
// The text the operating system gives for an error number.
std::string SysErrorMessage(int errorCode);
// Full path of the running program file.
std::string ProgramFileName();
// Value of an environment variable; empty when unset.
std::string GetEnvironmentVariable(const std::string& name);
// A new, empty folder for temporary files; the caller removes it.
std::string MakeTempFolder(const std::string& prefix);
// A new folder of random name inside `parent` that only this program's user may use: created so
// that the call fails when the name exists (another name is then tried), never reached through a
// link. On Windows only Administrators and SYSTEM may write to it when the program runs elevated,
// else the current user and SYSTEM; on POSIX its mode is 0700. Returns its path, or empty on
// failure (LastOSError() then tells why).
std::string CreatePrivateFolder(const std::string& parent);
// Removes a folder with everything in it; errors are ignored.
void RemoveTree(const std::string& path);
