// AbZipSalvage.h - the members of a damaged archive found and proved: read front to back from
// their local headers (a download cut short, a central directory wiped), with the central records
// that survive, each decoded to prove its CRC-32 (or WinZip AES authentication code) and size, so
// that a repair can copy the good ones raw into a new archive.
//
// Where the central directory loads whole, it decides what the archive holds: a local header it
// does not list is no member (a hidden one is dropped and said so), a listed member whose local
// header is gone is dropped. Otherwise every local header found counts, with the central records
// found in the file's remains (matched by offset, else by name) giving what only they hold:
// external attributes, comments, the central extras. A member whose sizes follow its data and
// which no surviving record describes is followed as a pipe would follow it; one whose data does
// not show where it ends (stored and encrypted, the old methods, PPMd, WinZip AES) ends at the
// first signed data descriptor whose compressed size fits, and must decode to its values. Local
// headers inside the bytes of a member whose end is known are never taken for members.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/AbExcept.h"
#include "platform/Streams.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipItem.h"

// Why a member is dropped where no decoding said it (a local header that is cut short, not
// listed, or missing where the directory places it).
class EAbSalvageDrop : public EAbZipException {
public:
  explicit EAbSalvageDrop(const std::string& message) : EAbZipException(message) {}
};

struct TAbSalvagedMember {
  uint64_t Offset = 0;  // of its local header
  uint64_t Length = 0;  // local header, data and data descriptor; 0 when its end is not known
  // The member as its new central record describes it: the surviving central record, or one made
  // from its local header with the CRC-32 and sizes its data proved.
  std::shared_ptr<TAbZipItem> Item;
  std::string Name;
  bool Listed = false;         // a surviving central record describes it
  uint16_t Method = 0;         // as its local header gives them
  bool Encrypted = false;
  std::exception_ptr Failure;  // null: decoded and proved sound
};

class TAbZipSalvage {
public:
  // file: the damaged archive, read where it stands (not owned); name: for the context archive.
  TAbZipSalvage(TStream& file, const std::string& name, const TAbZipNameOptions& names);
  ~TAbZipSalvage();
  TAbZipSalvage(const TAbZipSalvage&) = delete;
  TAbZipSalvage& operator=(const TAbZipSalvage&) = delete;

  // The archive members decode through: its password, retries and password event.
  TAbZipArchive& Context() { return context_; }

  // Finds and proves every member, in the order of their local headers; the members of the
  // central directory that never came follow. Raises EAbSalvageDrop when the file holds no local
  // header at all.
  std::vector<TAbSalvagedMember> Run();
  // After Run: whether the central directory loaded whole, and the archive comment it had.
  bool DirectoryLoaded() const { return catalogue_ != nullptr; }
  const std::string& Comment() const { return comment_; }

private:
  void LoadDirectory();
  void ScanCentralRecords();
  int64_t NextSignature(int64_t from, uint32_t signature);
  TAbSalvagedMember Prove(int64_t offset);
  void ProveListed(TAbSalvagedMember& member, const TAbZipLocalFileHeader& local, TAbZipItem& central);
  void ProveByLocalSizes(TAbSalvagedMember& member, const TAbZipLocalFileHeader& local);
  void ProveByFollowing(TAbSalvagedMember& member);
  void ProveByDescriptor(TAbSalvagedMember& member, const TAbZipLocalFileHeader& local);
  std::shared_ptr<TAbZipItem> CentralFor(uint64_t offset, std::string_view nameBytes);

  TStream& file_;
  TAbZipNameOptions names_;
  TAbZipArchive context_;
  int64_t size_ = 0;
  std::unique_ptr<TAbZipArchive> catalogue_;  // the central directory, when it loaded whole
  std::vector<std::shared_ptr<TAbZipItem>> central_;  // its records, or those found in the remains
  std::unordered_multimap<uint64_t, size_t> byOffset_;  // central_ by local header offset
  std::vector<bool> used_;
  std::string comment_;
};
