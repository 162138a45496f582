// AbDfCryS.h - traditional PKWARE ZIP decryption: the key engine, the decrypting stream used
// for stored and deflated members, and the decoder that the legacy methods call per buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Object.h"
#include "platform/Streams.h"

inline constexpr int32_t Ab_ZipEncryptionHeaderSize = 12;

// The three 32-bit keys of the traditional cipher.
class TAbZipKeys {
public:
  void Init(const std::string& password);
  uint8_t DecryptByte(uint8_t c);
  void Decrypt(uint8_t* buffer, int32_t count) {
    for (int32_t i = 0; i < count; ++i) buffer[i] = DecryptByte(buffer[i]);
  }

private:
  void Update(uint8_t plain);
  uint32_t k0_ = 0, k1_ = 0, k2_ = 0;
};

class TAbZipDecryptEngine {
public:
  // Decrypts the 12-byte header with keys made from the passphrase and compares its last byte
  // with the highest byte of checkValue; the result also becomes the ready flag.
  bool VerifyHeader(const uint8_t* header, const std::string& passphrase, uint32_t checkValue);
  // Decrypts in place, continuing the key state. Only after a successful VerifyHeader.
  void Decode(uint8_t* buffer, int32_t count);
  bool Ready() const { return ready_; }

private:
  TAbZipKeys keys_;
  bool ready_ = false;
};

// A read-only stream that decrypts what it reads from its source (not owned).
class TAbDfDecryptStream : public TStream {
public:
  TAbDfDecryptStream(TStream& source, std::string passphrase, uint32_t checkValue);
  // Reads the 12 header bytes and verifies them; on failure the source is moved back 12 bytes
  // so that another attempt can read the same header.
  bool VerifyHeader();
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  bool IsValid() const { return ready_; }

private:
  TStream& source_;
  std::string passphrase_;
  uint32_t checkValue_;
  bool ready_ = false;
  std::unique_ptr<TAbZipDecryptEngine> engine_;
};

// Reads and verifies the encryption header at source's position and returns the decrypting
// stream over the rest, or nullptr (source moved back) when the password does not verify. This is
// the decryptor handed to Inflate.
std::unique_ptr<TStream> OpenDecryptedSource(TStream& source, const std::string& passphrase, uint32_t checkValue);

// The decoder the legacy methods (shrink, reduce, implode) decrypt through.
class TAbZDecoder : public TObject {
public:
  // Asked for a new password after a failed header check, with the decoder as Sender; the
  // answer becomes the password (the archive's TAbNeedPasswordEvent has this shape).
  using TPasswordEvent = std::function<void(TObject* Sender, std::string& NewPassword)>;

  TAbZDecoder(std::string password, bool oneByteCheck, uint32_t checkValue, TStream& source);

  // Verifies the header, asking for new passwords up to Retries attempts in all; raises
  // EAbZipInvalidPassword when no attempt verified. On success the source stands behind it.
  void DecodeHeader();
  void DecodeBuffer(uint8_t* buffer, int32_t count) { keys_.Decrypt(buffer, count); }

  const std::string& Password() const { return password_; }
  int Retries = 3;
  TPasswordEvent OnNeedPassword;

private:
  bool TryHeader(int64_t position);
  void AskForNewPassword();

  TAbZipKeys keys_;
  std::string password_;
  bool oneByteCheck_;
  uint32_t checkValue_;
  TStream& source_;
};
