// AbWinZipAes.h - WinZip AES encryption (AE-1 and AE-2): the 0x9901 extra block, key derivation
// and password check, and a stream that decrypts a member's data and checks its authentication
// code at the end.
//
// An encrypted member's data: salt (8, 12 or 16 bytes), 2-byte password verifier, the encrypted
// packed data, 10-byte authentication code (HMAC-SHA1 of the encrypted data, first 10 bytes).
// Keys come from PBKDF2-HMAC-SHA1 with 1000 rounds; the cipher is AES in counter mode with a
// little-endian counter starting at 1. AE-2 stores no CRC: the authentication code replaces it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "methods/AbMethods.h"
#include "platform/Streams.h"

inline constexpr size_t Ab_AesVerifierSize = 2;
inline constexpr size_t Ab_AesAuthenticationCodeSize = 10;

// The 0x9901 extra block.
struct TAbAesInfo {
  uint16_t Version = 0;  // 1 = AE-1, 2 = AE-2
  uint8_t Strength = 0;  // 1, 2, 3 = AES-128, -192, -256
  uint16_t Method = 0;   // the compression method of the decrypted data

  size_t KeySize() const { return 8 + 8 * size_t{Strength}; }
  size_t SaltSize() const { return 4 + 4 * size_t{Strength}; }
  unsigned KeyBits() const { return 64 + 64 * unsigned{Strength}; }
  // Bytes the encryption adds to the packed data.
  size_t Overhead() const { return SaltSize() + Ab_AesVerifierSize + Ab_AesAuthenticationCodeSize; }
};

// Reads the block's data (without id and size); a malformed block raises EAbMethodDataError.
TAbAesInfo AbParseAesExtra(std::string_view data);

// The authentication code did not match although the password did: the data is damaged.
class EAbAesAuthenticationFailed : public EAbZipException {
public:
  EAbAesAuthenticationFailed();
};

// True when this build has the cipher (OpenSSL's libcrypto).
bool AbAesAvailable();

// The keys of one member and the running cipher and authentication code.
class TAbAesDecryptor {
public:
  TAbAesDecryptor();
  ~TAbAesDecryptor();
  TAbAesDecryptor(const TAbAesDecryptor&) = delete;
  TAbAesDecryptor& operator=(const TAbAesDecryptor&) = delete;

  // Derives the keys from password and salt; false when the verifier does not match (wrong
  // password). Restarts the counter and the authentication code.
  bool Start(const TAbAesInfo& info, const std::string& password, const uint8_t* salt, const uint8_t* verifier);
  // Adds the encrypted bytes to the authentication code, then decrypts them in place.
  void Decrypt(uint8_t* data, size_t size);
  // Compares the code over everything decrypted since Start with the stored one.
  bool CodeMatches(const uint8_t* storedCode);

private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// Reads a member's encrypted data from source (standing just after the verifier), decrypting it;
// after payloadSize bytes the authentication code that follows is read and checked, and a
// mismatch raises EAbAesAuthenticationFailed. Seeking back is possible over the last 32 KiB read.
class TAbAesDecryptStream : public TStream {
public:
  TAbAesDecryptStream(TStream& source, TAbAesDecryptor& decryptor, uint64_t payloadSize);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(payloadSize_); }
  // Decrypts what the reader left unread, so that the whole code is checked.
  void Finish();

private:
  void Refill();

  TStream& source_;
  TAbAesDecryptor& decryptor_;
  uint64_t payloadSize_;
  uint64_t fetched_ = 0;     // payload bytes read from source so far
  uint64_t bufferStart_ = 0; // payload position of buffer_[0]
  uint64_t position_ = 0;    // payload position of the next byte Read returns
  std::vector<uint8_t> buffer_;
  bool checked_ = false;
};
