// FileMetadata.h - what extraction restores beyond a file's bytes: exact modification times,
// Unix permissions through the umask, and symbolic links, plus the path checks links need.
#pragma once

#include <cstdint>
#include <string>

// Sets the last-write time of an open file from a Unix time (seconds since 1970-01-01 UTC plus
// nanoseconds). Returns success.
bool FileSetUnixTime(intptr_t handle, int64_t seconds, uint32_t nanoseconds);

// A moment in local time, as listings show it.
struct TLocalTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
// The local time of a Unix time; false when the system cannot represent it.
bool UnixTimeToLocal(int64_t seconds, TLocalTime& local);

// Applies the permission bits (0777) of a Unix mode to a file through the umask the process
// started with; the set-user-id, set-group-id and sticky bits are never set. A symbolic link is
// left alone.
// Without Unix permissions (Win32) only a mode without any write bit makes the file read-only.
bool FileSetUnixPermissions(const std::string& path, uint32_t mode);
// The same two for a file this process has just created and holds open (its permissions are
// still those of creation, 0666 through the umask): set through the handle, and only when they
// differ from what the file has already. path names the file for systems without such a call.
bool FileSetUnixPermissionsOfNew(intptr_t handle, const std::string& path, uint32_t mode);
// Gives to the permission bits (0777) of from, as they are, without the umask; false when either
// file cannot be reached. Without Unix permissions (Win32) nothing to copy: true.
bool FileCopyUnixPermissions(const std::string& from, const std::string& to);
// As FileSetAttr (FileSystem.h) for such a new file.
bool FileSetAttrOfNew(intptr_t handle, const std::string& path, int32_t attributes);

// Whether this build restores symbolic links as links (POSIX) or as files holding the target.
#ifdef _WIN32
inline constexpr bool HasSymbolicLinks = false;
#else
inline constexpr bool HasSymbolicLinks = true;
#endif

// Whether the path itself, not what it points at, is a symbolic link.
bool IsSymbolicLink(const std::string& path);
// Creates a symbolic link at path to target, replacing a file or link of that name (never a
// folder). Raises EFCreateError naming the path and the system's reason on failure.
void CreateSymbolicLink(const std::string& path, const std::string& target);
// The path with the symbolic links of its existing part resolved and "." and ".." removed; the
// part that does not exist yet is appended as written.
std::string ResolveExistingPath(const std::string& path);
