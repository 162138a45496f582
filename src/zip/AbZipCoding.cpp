// AbZipCoding.cpp - a member's method and encryption from its central record and AES extra.
#include "zip/AbZipCoding.h"

#include "methods/AbMethods.h"
#include "methods/AbWinZipAes.h"
#include "zip/AbZipExtraField.h"
#include "zip/AbZipItem.h"

// Starts from the central record's method and encrypted flag; for WinZip AES, the extra block then
// supplies the real method and key bits.
TAbMemberCoding AbMemberCoding(const TAbZipItem& item) {
  TAbMemberCoding coding;
  coding.Method = item.CompressionMethod();
  if (item.CentralEncrypted()) coding.Encryption = TAbMemberEncryption::Traditional;
  if (coding.Method != Ab_MethodWinZipAes) return coding;
  coding.Encryption = TAbMemberEncryption::Aes;
  if (auto block = AbFindExtraBlock(item.ExtraBytes(), Ab_ExtraWinZipAes)) {
    try {
      // Parsing comes before both assignments, so a block it rejects leaves Method at 99 and
      // AesKeyBits at 0.
      const TAbAesInfo info = AbParseAesExtra(*block);
      coding.Method = info.Method;
      coding.AesKeyBits = info.KeyBits();
    } catch (const EAbMethodDataError&) {
    }
  }
  return coding;
}
