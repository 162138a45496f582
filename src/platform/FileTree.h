// FileTree.h - what making an archive needs from the file system: the kind, size, time and mode
// of a path without following a link at it, the names in a folder, a link's target, and renaming.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TPathKind { Missing, File, Directory, SymbolicLink, Other };

struct TPathInfo {
  TPathKind Kind = TPathKind::Missing;
  uint64_t Size = 0;          // bytes of a file (the target's length for a link)
  int64_t ModifiedUnix = 0;   // seconds since 1970-01-01 UTC
  // The Unix mode with its type bits (0100644, 040755, 0120777); a build without Unix modes
  // makes one up from the kind and the read-only attribute.
  uint32_t Mode = 0;
};

// Facts about the path itself (a symbolic link is reported as a link). Kind Missing when it
// cannot be examined; LastOSError() then tells why.
TPathInfo GetPathInfo(const std::string& path);
// The names in a folder, without "." and "..", in byte order. Raises EInOutError with the
// system's reason when the folder cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);
// The target a symbolic link holds. Raises EInOutError with the system's reason.
std::string ReadSymbolicLink(const std::string& path);
// Gives a file a new name, replacing a file that has it. Returns success; LastOSError() tells why not.
bool RenameFile(const std::string& from, const std::string& to);
