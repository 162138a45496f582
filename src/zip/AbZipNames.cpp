// AbZipNames.cpp - the reading order of a member's name: flag, Unicode extra, UTF-8, code page.
#include "zip/AbZipNames.h"

#include "platform/AbCrc32.h"
#include "platform/CodePages.h"
#include "platform/Text.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipItem.h"
#include "zip/AbZipRecords.h"

namespace {

// Turns the stored bytes of a member's name or comment into text by trying one reading after
// another until one applies. The overloads for headers and items only pick the field, flags, extra
// field and block id; AbDecodeZipText does the choosing. A block from the extra field counts only
// when its checksum ties it to the very bytes it replaces, and the code page conversion is the
// last resort. No state is kept between calls.
constexpr uint8_t kUnicodeExtraVersion = 1;
constexpr size_t kUnicodeExtraHeaderSize = 5;  // version, CRC-32

// Without a zero byte find returns npos, and substr then keeps the whole field.
std::string_view UpToZero(std::string_view field) { return field.substr(0, field.find('\0')); }

bool HasNonAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return true;
  return false;
}

std::string FromCodePage(std::string_view text, const TAbZipNameOptions* options) {
  const std::string bytes(text);
  if (!AreFileApisAnsi()) return bytes;
  // Plain ASCII text skips the chosen code page and takes the OEM conversion below.
  if (options && !options->CodePage.empty() && HasNonAscii(text)) return CodePageToSystem(bytes, options->CodePage);
  return OemToAnsi(bytes);
}

}  // namespace

bool AbIsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    // Zero stands for a malformed sequence; without this return the loop would never advance.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> AbUnicodeExtraText(std::string_view extra, uint16_t blockId, std::string_view field) {
  const std::optional<std::string_view> block = AbFindExtraBlock(extra, blockId);
  if (!block || block->size() < kUnicodeExtraHeaderSize) return std::nullopt;
  if (static_cast<uint8_t>((*block)[0]) != kUnicodeExtraVersion) return std::nullopt;
  // The CRC-32 covers the whole header field, including what follows a zero byte. When a tool has
  // renamed the member but left the block alone, the sums differ and the stale text is ignored.
  uint32_t crc = 0xFFFFFFFF;
  Crc32Update(crc, field.data(), field.size());
  if (~crc != AbLoadLE32(block->data() + 1)) return std::nullopt;
  const std::string_view text = UpToZero(block->substr(kUnicodeExtraHeaderSize));
  if (text.empty() || !AbIsUtf8(text)) return std::nullopt;
  return std::string(text);
}

std::string AbDecodeZipText(std::string_view field, uint16_t flags, std::string_view extra, uint16_t unicodeBlockId,
                            const TAbZipNameOptions* options) {
  const std::string_view stored = UpToZero(field);
  if ((flags & Ab_ZipFlagUtf8) != 0) return std::string(stored);
  if (options && !options->AsStored) {
    if (std::optional<std::string> unicode = AbUnicodeExtraText(extra, unicodeBlockId, field)) return *unicode;
    // The bytes C3 A9 pass as UTF-8 and are returned unchanged; a lone E9 fails and goes to the
    // code page.
    if (HasNonAscii(stored) && AbIsUtf8(stored)) return std::string(stored);
  }
  return FromCodePage(stored, options);
}

std::string AbMemberName(const TAbZipDirectoryFileHeader& header, const TAbZipNameOptions* options) {
  return AbDecodeZipText(header.NameField().Bytes(), header.Flags, header.ExtraField().Bytes(), Ab_ExtraUnicodePath,
                         options);
}

std::string AbMemberComment(const TAbZipDirectoryFileHeader& header, const TAbZipNameOptions* options) {
  return AbDecodeZipText(header.CommentField().Bytes(), header.Flags, header.ExtraField().Bytes(),
                         Ab_ExtraUnicodeComment, options);
}

std::string AbMemberName(const TAbZipItem& item, const TAbZipNameOptions* options) {
  return AbDecodeZipText(item.NameBytes(), item.GeneralPurposeBitFlag(), item.ExtraBytes(), Ab_ExtraUnicodePath,
                         options);
}

std::string AbMemberComment(const TAbZipItem& item, const TAbZipNameOptions* options) {
  return AbDecodeZipText(item.CommentBytes(), item.GeneralPurposeBitFlag(), item.ExtraBytes(), Ab_ExtraUnicodeComment,
                         options);
}
