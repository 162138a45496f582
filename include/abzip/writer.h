// abzip/writer.h - writing a new ZIP archive from files and folders.
//
// Folders are added with everything below them; files are stored or compressed with Deflate
// (stored when Deflate does not make them smaller), several at once, and written in order. Names
// are UTF-8 (flagged when not ASCII), times and Unix permissions are kept, symbolic links are
// stored as links, and ZIP64 records appear only where a size, offset or count needs them. The
// archive is written under a temporary name beside the target and takes the target's name only
// once complete: after any failure nothing is left behind.
//
//   abzip::create_archive("backup.zip", {"docs", "notes.txt"});
//
// Builds without the compression libraries (the Windows cross builds) do not have this header's
// functions; CMake users of abzip::abzip get ABZIP_HAS_WRITER defined when they are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "abzip/error.h"

namespace abzip {

struct CreateProgress {
  std::string name;           // the stored name of the member just written or being read
  std::uint64_t done = 0;     // bytes of the source files read so far
  std::uint64_t total = 0;    // bytes of all source files
};

struct CreateOptions {
  int level = 6;         // 0 stores every file; 1 (fastest) to 9 (smallest) compress with Deflate
  unsigned threads = 0;  // files compressed at once; 0: one per core
  // The archive's comment: at most 65,535 bytes, and without the signature of a ZIP record ("PK"
  // followed by bytes 1 2, 3 4, 5 6, 6 6 or 6 7), which would keep readers from opening the archive.
  std::string comment;
  bool store_paths = true;  // false: every file under its own name alone, no folder entries
  // Leaves out the files and folders (with all below them) whose stored name it accepts; a
  // folder's name ends in '/'.
  std::function<bool(const std::string& stored_name)> exclude;
  // Reports progress; returning false cancels (CancelledError; no archive is left).
  std::function<bool(const CreateProgress& progress)> progress;
  // Told of each path met in a folder and left out, with the reason: a pipe, device or socket ("not
  // a regular file, folder or link"), or a name holding a backslash, which readers on Windows would
  // take for a separator ("name holds a backslash"). Unset: they are left out silently.
  std::function<void(const std::string& path, const std::string& reason)> skipped;
};

// Writes a new archive at archive_path (replacing a file there once complete) from the paths:
// a file under its path made relative ("/", drives, "." and ".." dropped), a folder with all
// below it. Raises FileError naming the file that cannot be read, vanished or changed while read
// (its size, or its path now leading to a link, a pipe or another file), a path named here that is
// no file, folder or link or whose name would hold a backslash, or the archive that cannot be
// written (a full disk); CancelledError when cancelled; Error with code Other for a comment that
// cannot be stored. A second interrupt that ends the program (zipkit's Ctrl-C handling) removes
// the temporary archive too.
void create_archive(const std::string& archive_path, const std::vector<std::string>& paths,
                    const CreateOptions& options = {});

}  // namespace abzip
