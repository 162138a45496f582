// FileTree.h - what making an archive needs from the file system: the kind, size, time, mode and
// identity of a path without following a link at it, the names in a folder, a link's target,
// opening a listed file only when it is still the file listed, and renaming.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

enum class TPathKind { Missing, File, Directory, SymbolicLink, Other };

struct TPathInfo {
  TPathKind Kind = TPathKind::Missing;
  uint64_t Size = 0;          // bytes of a file (the target's length for a link)
  int64_t ModifiedUnix = 0;   // seconds since 1970-01-01 UTC
  // The Unix mode with its type bits (0100644, 040755, 0120777); a build without Unix modes
  // makes one up from the kind and the read-only attribute.
  uint32_t Mode = 0;
  // Which file it is (device and inode number), so that opening it later can tell it is still the
  // same one; both 0 where the system does not say.
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

// Facts about the path itself (a symbolic link is reported as a link). Kind Missing when it
// cannot be examined; LastOSError() then tells why.
TPathInfo GetPathInfo(const std::string& path);
// The names in a folder, without "." and "..", in byte order. Raises EInOutError with the
// system's reason when the folder cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);
// The target a symbolic link holds. Raises EInOutError with the system's reason.
std::string ReadSymbolicLink(const std::string& path);
// Opens for reading the regular file that GetPathInfo described as listed, without following a
// link at the path and without waiting on a pipe or device put there since. Raises EFOpenError with
// the system's reason when it cannot be opened (gone, unreadable), and EReadError with a message
// holding "changed while read" and the path when the path is now a link, a pipe, a device, a
// folder or another file than the one listed.
std::unique_ptr<TStream> OpenListedFile(const std::string& path, const TPathInfo& listed);
// Gives a file a new name, replacing a file that has it. Returns success; LastOSError() tells why not.
bool RenameFile(const std::string& from, const std::string& to);
