// AbZipCoding.h - how a member's data is coded, as listings show it: the compression method (for
// WinZip AES members the one inside the encryption) and the kind of encryption.
#pragma once

#include <cstdint>

class TAbZipItem;

enum class TAbMemberEncryption : uint8_t { None, Traditional, Aes };

struct TAbMemberCoding {
  uint16_t Method = 0;
  TAbMemberEncryption Encryption = TAbMemberEncryption::None;
  // 128, 192 or 256 for WinZip AES; 0 when its 0x9901 extra block is missing or malformed
  // (the method then stays 99).
  unsigned AesKeyBits = 0;
};

// Read from the central record; never raises for a malformed AES block.
TAbMemberCoding AbMemberCoding(const TAbZipItem& item);
