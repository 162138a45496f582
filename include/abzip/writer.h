// abzip/writer.h - writing a new ZIP archive from files and folders.
//
// Folders are added with everything below them; files are stored or compressed with Deflate,
// BZip2, LZMA, XZ or Zstandard (stored when the method does not make them smaller), optionally
// encrypted with WinZip AES (or, when asked, the weak ZipCrypto), several at once, and written in
// order. Names
// are UTF-8 (flagged when not ASCII), times and Unix permissions are kept, symbolic links are
// stored as links, and ZIP64 records appear only where a size, offset or count needs them. The
// archive is written under a temporary name beside the target and takes the target's name only
// once complete: after any failure nothing is left behind.
//
//   abzip::create_archive("backup.zip", {"docs", "notes.txt"});
//
// Builds without zlib do not have this header's functions: abzip/config.h defines ABZIP_HAS_WRITER
// to 1 when they are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "abzip/abzip.h"
#include "abzip/error.h"

namespace abzip {

struct CreateProgress {
  std::string name;           // the stored name of the member just written or being read
  std::uint64_t done = 0;     // bytes of the source files read so far
  std::uint64_t total = 0;    // bytes of all source files
};

// The compression methods: their ids 0, 8, 12, 14, 95, 93, readable by 7-Zip, bsdtar and (Store,
// Deflate, BZip2, LZMA) Python's zipfile and Info-ZIP unzip (BZip2 too).
enum class Method { Store, Deflate, BZip2, LZMA, XZ, Zstandard };

// The method named "store", "deflate", "bzip2", "lzma", "xz" or "zstd"; false for another name.
bool method_by_name(const std::string& name, Method& method);
// The levels a method takes (besides 0, which stores): Deflate 1-12, BZip2 1-9, LZMA and XZ 1-9,
// Zstandard 1-22; and the level used when none is given (6, 9, 6, 6, 3).
struct LevelRange {
  int low = 0, high = 0, default_level = 0;
};
LevelRange method_levels(Method method);

struct CreateOptions {
  Method method = Method::Deflate;
  // -1: the method's default; 0 stores every file; else a level of the method (method_levels).
  int level = -1;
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
  // Told of each member's stored name once it is written, in archive order.
  std::function<void(const std::string& stored_name)> added;
  // Files (not folders or links) are encrypted with this password when it is not empty: WinZip
  // AES (Aes128, Aes192, Aes256: AE-2) or, with Traditional, ZipCrypto, which is weak (its keys can
  // be recovered from a few known bytes of a member). Encryption (abzip/abzip.h) None: no encryption.
  std::string password;
  Encryption encryption = Encryption::Aes256;
  // Reproducible archives (SOURCE_DATE_EPOCH, seconds since 1970 UTC): member times later than it
  // are written as it, and the DOS time fields in UTC rather than local time. With it, the same
  // files (names, contents, permissions, times up to the limit) named in the same order give the
  // same bytes on every machine and with any thread count; folders are always walked in byte order
  // of the names, and owners are never stored. Encrypted archives differ every time (random salts).
  std::optional<std::int64_t> time_limit;
};

// Checks what create_archive would refuse before it reads anything: UnsupportedError for a method
// or encryption this build lacks; Error with code Other for a level outside the method's range or
// a comment that cannot be stored.
void check_create_options(const CreateOptions& options);

// Writes a new archive at archive_path (replacing a file there once complete) from the paths:
// a file under its path made relative ("/", drives, "." and ".." dropped), a folder with all
// below it. Raises FileError naming the file that cannot be read, vanished or changed while read
// (its size, or its path now leading to a link, a pipe or another file), a path named here that is
// no file, folder or link or whose name would hold a backslash, or the archive that cannot be
// written (a full disk); CancelledError when cancelled; the errors of check_create_options. A second interrupt that ends the program (zipkit's Ctrl-C handling) removes
// the temporary archive too.
void create_archive(const std::string& archive_path, const std::vector<std::string>& paths,
                    const CreateOptions& options = {});

// Receives an archive's bytes in order (a pipe, a socket, memory); it may throw to stop the run.
using ArchiveSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// Writes a new archive to the sink, front to back, never going back: the same archive as
// create_archive but that files over 8 MiB (compressed in pieces) have data descriptors after
// their data (with 8-byte sizes for files of 4 GiB or more) and keep their method even where it
// did not make them smaller. The errors of create_archive; an exception the sink throws passes
// unchanged. What the sink received before a failure is not taken back.
void create_archive_to(const ArchiveSink& sink, const std::vector<std::string>& paths,
                       const CreateOptions& options = {});

// Changing an archive: the members kept are copied raw (never decoded or compressed again), and the
// new archive is written beside the old one and renamed over it once complete, so that a failure
// or a cancel leaves the old archive as it was. Archives that cannot be copied safely are refused
// with UnsupportedError and left alone: spanned or split sets, self-extracting files (bytes before
// the first member), archives holding encrypted members, and members that overlap, lie beyond the
// end of the file or have no local header where the directory places them. An archive that cannot
// be read raises OpenError. The options' comment replaces the archive's when not empty; method,
// level, password, threads and the callbacks apply to the files added.

// Adds the paths to the archive (as create_archive names them; creates the archive when it is
// missing). A member of the same name is replaced; with only_newer, only by a file newer than it
// (and files without a member are added). Members kept stay first, in their order; added files
// follow.
void add_to_archive(const std::string& archive_path, const std::vector<std::string>& paths,
                    const CreateOptions& options = {}, bool only_newer = false);

// Removes the members whose stored name (a folder's ends in '/') the predicate accepts and returns
// their names; when it accepts none, the archive is not rewritten.
std::vector<std::string> delete_from_archive(const std::string& archive_path,
                                             const std::function<bool(const std::string& name)>& selected,
                                             const CreateOptions& options = {});

// Repairing a damaged archive (a download cut short, a damaged member, a central directory
// wiped): the members are read front to back from their local headers, with the central directory
// where it survives (for the names, attributes and sizes it alone holds); each is decoded, with
// the password for encrypted ones, to prove its CRC-32 (or WinZip AES authentication code) and
// size; the raw bytes of every member that proves sound are copied, never decoded or compressed
// again, into a new archive with a fresh central directory. Where the central directory loads
// whole it decides what the archive holds: a local header it does not list is dropped.
struct RepairOptions {
  std::string password;   // tried for every encrypted member
  std::string code_page;  // as OpenOptions::code_page
};

struct RepairedMember {
  std::string name;          // as stored (UTF-8); empty when its local header is cut short
  std::uint64_t offset = 0;  // of its local header in the damaged archive
  bool kept = false;
  // Why it was dropped, in the words of the test calls ("damaged data (CRC-32 mismatch)", "wrong
  // password", "not listed in the central directory", ...); empty when kept.
  std::string reason;
  ErrorCode code = ErrorCode::Other;  // the failure's kind, when dropped
};

struct RepairReport {
  // In the order of the damaged archive's local headers; members its central directory lists but
  // that never came follow.
  std::vector<RepairedMember> members;
  bool directory_survived = false;  // the central directory loaded whole
  std::size_t kept() const;
  std::size_t dropped() const { return members.size() - kept(); }
};

// Writes the sound members of the archive at in_path to out_path (under a temporary name renamed
// into place once complete; nothing is left after a failure), even when none proves sound. Raises
// OpenError when in_path cannot be read or holds no local header at all, Error (code Other) when
// out_path names in_path's file, FileError when out_path cannot be written.
RepairReport repair_archive(const std::string& in_path, const std::string& out_path, const RepairOptions& options = {});

}  // namespace abzip
