// AbZipExtract.h - member extraction: the file, stream and test procedures the zip kit installs
// as a TAbZipArchive's hooks, and the decoders they dispatch to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Streams.h"

class TAbZipArchive;
class TAbZipItem;

// Writes the member to the file the engine chose (resolved by PrepareDestination), dates it and
// applies its attributes; a failure removes the partly written file. A target whose folders below
// the base pass through a symbolic link is refused; a symbolic-link member made on Unix becomes a
// link when its target stays inside the base folder (see AbZipLinks.h).
void ExtractMemberToFile(TAbZipArchive& archive, TAbZipItem& item, const std::string& name);
// The two halves of ExtractMemberToFile. The first checks the target's folders against links,
// creates them and asks about an existing file; false when the member is to be kept out, else
// path holds where it goes. The second creates the file at path, writes, dates and closes it,
// and removes it when anything fails.
bool PrepareMemberTarget(TAbZipArchive& archive, const std::string& name, std::string& path);
// Runs decode into file, through a thread of its own that does the writing when the member's
// size says it is large and a second core is there.
void DecodeIntoFile(TStream& file, uint64_t size, const std::function<void(TStream&)>& decode);
// Creates the file at path, runs decode into it as DecodeIntoFile does (size: the member's
// unpacked size, 0 when unknown), dates it and gives it the item's attributes; on any failure the
// file is removed, but for a CRC-32 mismatch when keepIfCrcFails: then the file is dated and kept
// and the mismatch passes on.
void WriteDecodedFile(const std::string& path, TAbZipItem& item, uint64_t size,
                      const std::function<void(TStream&)>& decode, bool keepIfCrcFails = false);
// Makes the folder a folder entry names (with its restored path, below the base folder, after
// the checks against links). A folder this run makes is remembered as empty.
void PrepareFolderEntry(TAbZipArchive& archive, const std::string& name);
void WriteMemberFile(TAbZipArchive& archive, TAbZipItem& item, const std::string& path);
// Appends the member's data to output; raises EAbBadStream when there is no output.
void ExtractMemberToStream(TAbZipArchive& archive, TAbZipItem& item, TStream* output);
// Compares the local header with the central record and decodes the member into a sink.
void TestMember(TAbZipArchive& archive, TAbZipItem& item);

// The decoders, each standing at the member's data and returning the CRC-32 of its output.
uint32_t CopyStoredMember(TAbZipArchive& archive, TAbZipItem& item, TStream& output, uint32_t encryptionCheck);
uint32_t InflateMember(TAbZipArchive& archive, TAbZipItem& item, TStream& output, uint32_t encryptionCheck);

// Fires the archive's OnNeedPassword; an empty answer sets abort.
void AskForPassword(TAbZipArchive& archive, bool& abort);
// Makes sure the archive holds a password, asking once (counted as a try); raises
// EAbZipInvalidPassword when it stays empty.
void EnsurePassword(TAbZipArchive& archive, int& tries, bool& abort);
// The one retry loop of the decoders (the legacy ones keep their own prescribed loop): tries the
// archive's password with accepts, asking for a new one while it is refused, as often as the
// archive allows. Raises EAbZipInvalidPassword when none is accepted, EAbUserAbort when a question
// goes unanswered.
void TryPasswords(TAbZipArchive& archive, const std::function<bool(const std::string& password)>& accepts);
