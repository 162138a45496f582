// AbZipWriter.h - writes a new ZIP archive from files, folders and links: members stored or
// compressed with Deflate (libdeflate), BZip2, LZMA, XZ or Zstandard (a member is stored when the
// method does not make it smaller), optionally encrypted (WinZip AES or ZipCrypto), UTF-8 names,
// the extended timestamp and Unix permissions, ZIP64 records only where a size, offset or count
// needs them, and an archive comment.
//
// Members are compressed on several threads, each whole in memory up to a limit, and written in
// their order by the calling thread; larger members are streamed in pieces there. The archive is
// written under a temporary name beside the target and renamed into place once complete; any
// failure removes it, so only complete archives are ever left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/AbExcept.h"
#include "platform/FileTree.h"
#include "writer/AbZipEncoders.h"
#include "writer/AbZipEncrypt.h"

// One member of the archive to be written.
struct TAbZipNewMember {
  std::string StoredName;  // '/' between components, UTF-8; a folder's name ends in '/'
  std::string SourcePath;  // the file to read (files only)
  TPathKind Kind = TPathKind::File;  // File, Directory or SymbolicLink
  uint64_t Size = 0;                 // of the file as examined; reading more or less fails
  int64_t ModifiedUnix = 0;
  uint32_t Mode = 0100644;           // Unix mode with its type bits
  std::string LinkTarget;            // what a symbolic link holds
  // Which file was examined (GetPathInfo's Device and Inode): a file is read only while its path
  // still leads to that very file.
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

// Members compressed whole in memory up to this size by default; larger ones are streamed in pieces.
inline constexpr uint64_t Ab_WriterWholeMemberLimit = 8u << 20;

struct TAbZipWriterOptions {
  TAbWriteMethod Method = TAbWriteMethod::Deflate;
  int Level = -1;        // -1: the method's default; 0 stores every member; else within the method's range
  // Files (not folders or links) are encrypted when a password is given.
  TAbWriteEncryption Encryption = TAbWriteEncryption::Aes256;
  std::string Password;
  uint64_t WholeMemberLimit = Ab_WriterWholeMemberLimit;  // files above it are streamed in pieces
  // When set (SOURCE_DATE_EPOCH), member times later than it are written as it, and the DOS time
  // fields in UTC rather than local time, so that neither the files' times nor the time zone
  // change the archive's bytes.
  std::optional<int64_t> TimeLimit;
  unsigned Threads = 0;  // members compressed at once; 0: one per core
  std::string Comment;   // the archive's comment (at most 65,535 bytes; see AbCheckArchiveComment)
  // Told of the bytes of source read so far and of all of them, after each member and while a
  // large member is read; returning false stops the run with EAbUserAbort.
  std::function<bool(const TAbZipNewMember& member, uint64_t done, uint64_t total)> OnProgress;
  // Told of each member once it is written, in archive order.
  std::function<void(const TAbZipNewMember& member)> OnWritten;
};


// Raises EAbException when the comment cannot be stored: longer than 65,535 bytes, or holding the
// signature of a ZIP record ("PK" and 1 2, 3 4, 5 6, 6 6 or 6 7), which readers that search the
// archive's tail for its end would take for a record and so fail to open the archive.
void AbCheckArchiveComment(const std::string& comment);

// A method or encryption this build cannot write.
class EAbWriteUnsupported : public EAbException {
public:
  explicit EAbWriteUnsupported(const std::string& reason) : EAbException(reason) {}
};

// Raises when the options cannot be applied: the comment (above) or a level outside the method's
// range (EAbException), a method or encryption this build lacks (EAbWriteUnsupported).
void AbCheckWriterOptions(const TAbZipWriterOptions& options);

// Writes the archive at archivePath, replacing a file of that name only once it is complete.
// Failures raise the platform's kinds with messages naming the file concerned (EFOpenError,
// EInOutError, EReadError for a file that changed while read: another size, or its path now a
// link, a pipe, a device or another file than the one examined) or EAbUserAbort when stopped;
// nothing is left at archivePath or beside it then. The temporary file is also removed when a
// second interrupt ends the program (RemoveOnFatalInterrupt).
void AbWriteZipArchive(const std::string& archivePath, const std::vector<TAbZipNewMember>& members,
                       const TAbZipWriterOptions& options);

// Receives the archive's bytes in order; raising stops the run.
using TAbArchiveSink = std::function<void(const uint8_t* data, size_t size)>;

// Writes the archive to a sink that cannot seek (a pipe): members streamed in pieces carry data
// descriptors (with 8-byte sizes when the member needs ZIP64) and keep the method's output even
// when it is not smaller. What the sink received before a failure stays with it.
void AbWriteZipArchiveTo(const TAbArchiveSink& sink, const std::vector<TAbZipNewMember>& members,
                         const TAbZipWriterOptions& options);
