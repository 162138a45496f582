// AbZipSources.h - turns the paths a user names into the members of a new archive: folders are
// walked recursively in byte order, stored names are made relative and safe, links are kept as links.
//
// Only files, folders and links become members. A pipe, device or socket, and a name holding a
// backslash (on systems where it is no separator: a ZIP name separates with '/', and readers on
// Windows take '\' for a separator too, so the member would come out under another path), are
// refused when named themselves and left out, with a word to OnSkipped, when met in a folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "writer/AbZipWriter.h"

struct TAbCollectOptions {
  // Store each file under its own name alone, with no folder entries.
  bool JunkPaths = false;
  // Put a folder's contents at the top level of the archive instead of under the folder's name.
  bool ContentsOnly = false;
  // Leave out a member by its stored name (a folder's with the trailing '/'); a left-out folder's
  // contents are not visited.
  std::function<bool(const std::string& storedName)> Excluded;
  // A file never added (the archive being written, when it lies inside the tree).
  std::string SkipPath;
  // Told of each path met in a folder and left out, with the reason in words ("not a regular
  // file, folder or link", "name holds a backslash"); a left-out folder's contents are not visited.
  std::function<void(const std::string& path, const std::string& reason)> OnSkipped;
};

inline constexpr const char* Ab_SkipNotFileFolderOrLink = "not a regular file, folder or link";
inline constexpr const char* Ab_SkipBackslashName = "name holds a backslash";

// The name under which a path is stored: separators as '/', without a drive, leading separators
// and "." or ".." components.
std::string AbStoredNameOf(const std::string& path);

// Appends the members for path (a file, a link or a folder with all below it). Raises EInOutError
// naming the path when it does not exist or a folder cannot be read, EFOpenError naming it when it
// is a pipe, device or socket or its stored name would hold a backslash, and EAbException when two
// members would get the same stored name.
void AbCollectMembers(const std::string& path, const TAbCollectOptions& options, std::vector<TAbZipNewMember>& members);
// Raises when two members share a stored name (after collecting from several paths).
void AbCheckUniqueNames(const std::vector<TAbZipNewMember>& members);
