// AbZipNames.h - reading member names and comments: the UTF-8 flag, the Info-ZIP Unicode path
// and comment extras, names that are UTF-8 without saying so, and the archive's code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How a ZIP archive's unflagged names are read. Names with general-purpose flag bit 11 are
// UTF-8 in every mode.
struct TAbZipNameOptions {
  // Only the flag and the OEM code page, as the zip kit component has always read names.
  bool AsStored = false;
  // The code page of unflagged names that are neither given by a Unicode extra nor valid UTF-8;
  // empty: the OEM code page (437).
  std::string CodePage;
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool AbIsUtf8(std::string_view text);

// The UTF-8 text of an Info-ZIP Unicode path (0x7075) or comment (0x6375) block in the extra
// field, when the block is version 1, its CRC-32 matches the header's own field bytes and its
// text is well-formed, non-empty UTF-8; otherwise nothing, and the header's field stands.
std::optional<std::string> AbUnicodeExtraText(std::string_view extra, uint16_t blockId, std::string_view field);

// A name or comment of a header in the system code page. field: the stored bytes (the text ends
// at the first zero byte); flags: the header's general-purpose flags; unicodeBlockId: the
// Unicode extra that may replace it. With options null the reading is that of AsStored.
std::string AbDecodeZipText(std::string_view field, uint16_t flags, std::string_view extra, uint16_t unicodeBlockId,
                            const TAbZipNameOptions* options);

class TAbZipDirectoryFileHeader;
class TAbZipItem;
// The member's name and comment as a central record, or the item read from one, gives them.
std::string AbMemberName(const TAbZipDirectoryFileHeader& header, const TAbZipNameOptions* options);
std::string AbMemberComment(const TAbZipDirectoryFileHeader& header, const TAbZipNameOptions* options);
std::string AbMemberName(const TAbZipItem& item, const TAbZipNameOptions* options);
std::string AbMemberComment(const TAbZipItem& item, const TAbZipNameOptions* options);
