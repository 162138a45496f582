// AbUtils.h - utilities shared by the archive engine, the ZIP reader and the decoders: path
// splitting and classification, wildcard masks, destination paths, DOS time stamps, percentages,
// the CRC-32 (platform/AbCrc32.h) and the archive lock TAbPadLock.
//
// The path functions are written once against a path style: the separator of the file system
// and whether paths carry drives ("C:") and server shares ("\\srv\share"). The default is the
// style of this build; tests run the Windows and the POSIX style side by side. Stored member
// names and masks may use "/" or "\" on every style; both separate components.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/AbCrc32.h"
#include "platform/FileSystem.h"
#include "platform/Locks.h"

// ---- Enumerations of the archive side --------------------------------------------------------

// A small set of enumeration members, stored as bits (member n is bit n).
template <typename E>
class TAbSet {
public:
  constexpr TAbSet() = default;
  constexpr TAbSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }
  static constexpr TAbSet FromBits(uint32_t bits) {
    TAbSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr bool Contains(E m) const { return (bits_ >> static_cast<unsigned>(m)) & 1u; }
  constexpr TAbSet& Include(E m) {
    bits_ |= 1u << static_cast<unsigned>(m);
    return *this;
  }
  constexpr TAbSet& Exclude(E m) {
    bits_ &= ~(1u << static_cast<unsigned>(m));
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint32_t Bits() const { return bits_; }
  friend constexpr bool operator==(TAbSet a, TAbSet b) { return a.bits_ == b.bits_; }
  friend constexpr TAbSet operator+(TAbSet a, TAbSet b) { return FromBits(a.bits_ | b.bits_); }

private:
  uint32_t bits_ = 0;
};

enum TAbExtractOption : uint8_t { eoCreateDirs, eoRestorePath };
using TAbExtractOptions = TAbSet<TAbExtractOption>;

enum TAbStoreOption : uint8_t { soStripDrive, soStripPath, soRemoveDots, soRecurse, soFreshen, soReplace };
using TAbStoreOptions = TAbSet<TAbStoreOption>;

enum TAbProcessType : uint8_t { ptAdd, ptDelete, ptExtract, ptFreshen, ptMove, ptReplace, ptFoundUnhandled };

// Asked before an existing file is overwritten: Name is the full destination path and may be
// changed; clearing Confirm skips the member.
using TAbConfirmOverwriteEvent = std::function<void(std::string& Name, bool& Confirm)>;

// ---- Path style ------------------------------------------------------------------------------

struct TAbPathStyle {
  char Delim;      // separator of file-system paths
  bool HasDrives;  // "C:" drives and "\\server\share" roots exist
};

inline constexpr TAbPathStyle WindowsPathStyle{'\\', true};
inline constexpr TAbPathStyle PosixPathStyle{'/', false};
inline constexpr TAbPathStyle DefaultPathStyle{PathDelim, HasDrives};

enum TAbPathKind : uint8_t { NameOnly, RelativePath, AbsolutePath };

// ---- Paths -----------------------------------------------------------------------------------

// Turns every "/" and "\" into the style's separator (on Windows: "/" becomes "\").
void SlashesToBackslashes(std::string& s, const TAbPathStyle& style = DefaultPathStyle);

// Number of characters before the n-th separator of s, or |s| when s has fewer than n.
int32_t NthBackslashOffset(const std::string& s, int32_t n, const TAbPathStyle& style = DefaultPathStyle);

// NameOnly, RelativePath or AbsolutePath. Windows: "\\" anywhere or a ":" makes a path absolute;
// POSIX: a leading "/" does.
TAbPathKind PathKind(const std::string& s, const TAbPathStyle& style = DefaultPathStyle);

// Everything up to and including the last separator (or drive ":"); empty when there is none.
std::string DirectoryPartOf(const std::string& path, const TAbPathStyle& style = DefaultPathStyle);
// Everything after the last separator (or drive ":").
std::string NamePartOf(const std::string& path, const TAbPathStyle& style = DefaultPathStyle);

struct TAbFileSpec {
  std::string Root;       // drive ("C:"), share ("\\SRV\SHARE") or, on POSIX, "/"; may be empty
  std::string Directory;  // relative to the root, ends with a separator when not empty
  std::string Name;
};

// Splits a path into root, directory and name; "/" is taken as a separator.
TAbFileSpec SplitFileSpec(const std::string& fileSpec, const TAbPathStyle& style = DefaultPathStyle);

// ---- Masks -----------------------------------------------------------------------------------

// Matches the name s from the 1-based position i against the pattern p from position j: "*" is
// any run of characters (separators included), "?" exactly one, every other byte itself.
// An empty name matches only an empty pattern; the whole patterns "*" and "*.*" match every
// other name. Runs in time |s| x |p| at worst, without recursion.
bool PatternMatch(const std::string& s, int32_t i, const std::string& p, int32_t j);

// Case-insensitive (ASCII letters only) match of directory and name parts; a mask without
// directory part matches names in any directory.
bool MatchPathMask(const std::string& name, const std::string& mask, const TAbPathStyle& style = DefaultPathStyle);
// As MatchPathMask after unifying separators and dropping the mask's drive or share root.
bool MatchesMask(const std::string& name, const std::string& mask, const TAbPathStyle& style = DefaultPathStyle);
// True when any ";"-separated mask of the list matches; an empty list matches nothing.
bool MatchesMaskList(const std::string& name, const std::string& masks,
                     const TAbPathStyle& style = DefaultPathStyle);

// The masks of the Unix tools (zipkit, unzip, 7-Zip, bsdtar), for the public library; the rules
// above stay the zip kit component's. Matches the whole of name against mask: '*' is any run of
// characters and '?' one character (a UTF-8 sequence counts as one), both across '/' as unzip
// takes them; every other byte is itself, ASCII letters of either case alike when ignoreCase.
// Runs in time |name| x |mask| at worst, without recursion.
bool GlobMatch(std::string_view name, std::string_view mask, bool ignoreCase);
// Whether the stored name (backslashes taken as '/') is matched by mask, or lies below a folder
// the mask matches: "docs", "docs/" and "d?cs" all take docs/ and everything below it, as 7-Zip
// and bsdtar take a folder's name. A ';' is a character like any other; an empty mask matches
// nothing.
bool MatchesUnixMask(std::string_view name, std::string_view mask, bool ignoreCase);

// ---- File system -----------------------------------------------------------------------------

// Whether the path names an existing folder; false for any path holding "*" or "?".
bool DirExists(const std::string& path);

// Creates every missing folder level of the path. Raises EInOutError with the OS error number
// of the first level that cannot be created; levels created before stay.
void CreateDirectoryPath(const std::string& path, const TAbPathStyle& style = DefaultPathStyle);

// The path below baseDir (relative to the current folder when empty) that a stored member name is
// extracted to: with eoRestorePath the stored path without drive, leading separators and dot
// components, otherwise only its name part. Never leaves baseDir. Touches no file system.
std::string DestinationPath(const std::string& baseDir, const std::string& name, TAbExtractOptions options,
                            const TAbPathStyle& style = DefaultPathStyle);

// Turns a stored member name into the path that extraction writes, below baseDir. Without
// eoRestorePath only the name part is used; with it the stored path too, stripped of drive,
// leading separators and ".." components so the result never leaves baseDir. A missing folder
// is created with eoCreateDirs and raises EAbNoSuchDirectory without. For an existing file the
// callback may rename the target or refuse; on refusal the result is false and name unchanged,
// otherwise name becomes the destination path.
bool PrepareDestination(const std::string& baseDir, std::string& name, TAbExtractOptions options,
                        const TAbConfirmOverwriteEvent& confirmOverwrite,
                        const TAbPathStyle& style = DefaultPathStyle);

// A base folder without its final separator, except for a root ("C:\\", "\\", "/").
std::string TrimBaseDirectory(const std::string& value, const TAbPathStyle& style = DefaultPathStyle);

// Whether the path lies on a removable drive; never on a style without drives.
bool IsRemovableDrive(const std::string& path, const TAbPathStyle& style = DefaultPathStyle);

// Size of the file or folder, or -1 when it is not found.
int64_t FileSizeOf(const std::string& path);

// Hands the stored attribute value to the platform; its result is not used.
void ApplyFileAttributes(const std::string& path, uint32_t attributes);

// The name of image n of a spanned image set: the extension becomes its first letter plus n mod
// 100 in two digits (BACKUP.ZIP, 1 -> BACKUP.Z01; SET, 5 -> SET.05).
void SpanImageName(std::string& fileName, uint16_t n, const TAbPathStyle& style = DefaultPathStyle);

// ---- Numbers ---------------------------------------------------------------------------------

// part x 100 / total, truncated and kept within 0..100; 0 for total <= 0. Totals above
// 16384000 are scaled down by 256 first, as the archive records' counters always were.
uint8_t Percentage(int32_t part, int32_t total);

// MS-DOS date word (high 16 bits) and time word (low 16 bits) as one value.
constexpr uint32_t DosDateTime(uint16_t date, uint16_t time) { return (uint32_t{date} << 16) | time; }
constexpr uint16_t DosDateOf(uint32_t dosDateTime) { return static_cast<uint16_t>(dosDateTime >> 16); }
constexpr uint16_t DosTimeOf(uint32_t dosDateTime) { return static_cast<uint16_t>(dosDateTime & 0xFFFF); }

// ---- The archive lock ------------------------------------------------------------------------

// Serialises the operations of one archive between threads. It touches its recursive critical
// section only once the process runs a second thread; single-threaded it does nothing at all.
class TAbPadLock {
public:
  TAbPadLock() = default;
  TAbPadLock(const TAbPadLock&) = delete;
  TAbPadLock& operator=(const TAbPadLock&) = delete;

  // true: take one hold (multi-threaded only); false: give one up, ignored without a hold.
  void SetHeld(bool value);
  int32_t HoldCount() const { return count_; }

private:
  int32_t count_ = 0;
  TCriticalSection section_;
};
