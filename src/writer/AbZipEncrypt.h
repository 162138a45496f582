// AbZipEncrypt.h - encrypting a member's packed data when writing: WinZip AES (128, 192, 256 bit;
// PBKDF2-HMAC-SHA1 with 1000 rounds over a random salt, AES in counter mode with the little-endian
// counter from 1, the first 10 bytes of HMAC-SHA1 over the encrypted data after it) and the
// traditional ZipCrypto cipher (weak; a 12-byte random header whose last byte is the CRC-32's top
// byte). libcrypto does the cryptography and gives the random bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class TAbWriteEncryption { None, Aes128, Aes192, Aes256, ZipCrypto };

// The AES key strength byte of the 0x9901 extra (1, 2, 3), 0 for the others.
uint8_t AbAesStrength(TAbWriteEncryption encryption);
inline bool AbIsAes(TAbWriteEncryption encryption) { return AbAesStrength(encryption) != 0; }
// Bytes encryption adds to the packed data (salt, verifier and code; ZipCrypto's header).
size_t AbEncryptionOverhead(TAbWriteEncryption encryption);
// True when this build can encrypt (libcrypto).
bool AbEncryptionAvailable();

// Encrypts one member's packed data as it passes: Header() first, then Encrypt() over all the data
// in order, then Trailer().
class TAbMemberEncryptor {
public:
  virtual ~TAbMemberEncryptor() = default;
  // What goes in front of the data (AES: salt and password verifier; ZipCrypto: its header).
  virtual std::vector<uint8_t> Header() = 0;
  virtual void Encrypt(uint8_t* data, size_t size) = 0;
  // What follows the data (AES: the authentication code; ZipCrypto: nothing).
  virtual std::vector<uint8_t> Trailer() = 0;
};

// An encryptor with fresh random salt or header. crc is the member's CRC-32 (ZipCrypto's header
// check byte). Raises EAbException when libcrypto fails or is not in the build.
std::unique_ptr<TAbMemberEncryptor> AbMakeEncryptor(TAbWriteEncryption encryption, const std::string& password,
                                                    uint32_t crc);
