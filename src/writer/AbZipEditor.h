// AbZipEditor.h - changing an existing archive: members kept are copied raw (their local header,
// data and data descriptor byte for byte, never decoded; a large member moved by a deletion may
// gain an alignment block in its local extra field), new files are compressed as by the
// writer, and the result is written beside the archive and renamed over it once complete, so a
// failure or an interrupt leaves the old archive as it was.
//
// Only archives whose members can be copied safely are changed: one file (not a spanned or split
// set), no bytes in front of the first member (a self-extracting stub), no encrypted member, and
// every member where its central record says, inside the file and apart from the others.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/AbExcept.h"
#include "platform/Streams.h"
#include "writer/AbZipWriter.h"

// The archive cannot be changed safely (spanned, self-extracting, encrypted, or its members lie
// where they cannot be copied); the message says why. Nothing was written.
class EAbEditRefused : public EAbException {
public:
  explicit EAbEditRefused(const std::string& reason) : EAbException(reason) {}
};

// A member of the old archive to copy as it is.
struct TAbCopiedMember {
  std::string Name;         // the stored name as read (UTF-8)
  std::optional<int64_t> ExactTime;  // from the exact time extras, when it has one
  uint64_t Offset = 0;      // of its local header in the old archive
  uint64_t Length = 0;      // local header, data and data descriptor
  uint32_t HeaderLength = 0;  // of its local header: fixed part, name and extra field
  uint64_t PackedSize = 0, UnpackedSize = 0;
  // The central record's fields and variable parts, the ZIP64 block taken out of the extra.
  uint16_t MadeBy = 0, Needed = 0, Flags = 0, Method = 0, ModTime = 0, ModDate = 0, Internal = 0;
  uint32_t Crc = 0, External = 0;
  std::string NameBytes, Extra, Comment;
};

class TAbZipItem;

// The member the item describes (its central record, or one made from its local header), whose
// local header, data and data descriptor take length bytes from offset, as a copy would write it.
TAbCopiedMember AbCopiedMemberOf(TAbZipItem& item, uint64_t offset, uint64_t length);

// The old archive, open for reading, with its members in stored order.
struct TAbEditSource {
  std::unique_ptr<TFileStream> Stream;
  std::vector<TAbCopiedMember> Members;
  std::string Comment;
};

// Opens and checks the archive. Raises EAbEditRefused when it cannot be changed safely, and the
// reader's exceptions when it cannot be read at all.
TAbEditSource AbOpenForEdit(const std::string& archivePath);

// Whether the file is newer than the member: by the member's exact time when it has one, else by
// the DOS time fields (local time, 2-second steps).
bool AbFileIsNewer(const TAbZipNewMember& file, const TAbCopiedMember& member);

// Writes the archive anew at archivePath: the kept members copied raw, in their order, then the
// added ones. The comment of options is the archive's (callers pass the old one to keep it).
void AbRewriteZipArchive(const std::string& archivePath, TAbEditSource& source, const std::vector<size_t>& kept,
                         const std::vector<TAbZipNewMember>& added, const TAbZipWriterOptions& options);
