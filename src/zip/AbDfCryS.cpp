// AbDfCryS.cpp - traditional ZIP decryption: key schedule, header check, decrypting stream.
#include "zip/AbDfCryS.h"

#include "platform/AbCrc32.h"
#include "archive/AbExcept.h"

// Each call starts from the same three constants, so state left by an earlier password or member
// is gone. The password bytes then run through Update as if they were plaintext.
void TAbZipKeys::Init(const std::string& password) {
  k0_ = 0x12345678;
  k1_ = 0x23456789;
  k2_ = 0x34567890;
  for (const char c : password) Update(static_cast<uint8_t>(c));
}

// The order matters: k1_ takes the low byte of the new k0_, and k2_ the top byte of the new k1_.
// The 32-bit wraparound is part of the cipher. Because plaintext drives the keys, bytes must be
// decrypted in order, without gaps or repeats.
void TAbZipKeys::Update(uint8_t plain) {
  k0_ = Crc32Step(plain, k0_);
  k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
  k2_ = Crc32Step(static_cast<uint8_t>(k1_ >> 24), k2_);
}

uint8_t TAbZipKeys::DecryptByte(uint8_t c) {
  // With k2_ at 0x34567890, temp is 0x7892, the product's second byte is 0xAB, and c is XORed with
  // that. The 1u keeps the product unsigned, as two 16-bit factors can exceed a signed int.
  const uint16_t temp = static_cast<uint16_t>(k2_ | 2);
  const uint8_t plain = static_cast<uint8_t>(c ^ static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8));
  Update(plain);
  return plain;
}

bool TAbZipDecryptEngine::VerifyHeader(const uint8_t* header, const std::string& passphrase, uint32_t checkValue) {
  AbAssert(!passphrase.empty(), "TAbZipDecryptEngine.VerifyHeader: need a passphrase");
  // Decrypting a copy leaves the caller's header as ciphertext.
  uint8_t work[Ab_ZipEncryptionHeaderSize];
  for (int i = 0; i < Ab_ZipEncryptionHeaderSize; ++i) work[i] = header[i];
  keys_.Init(passphrase);
  keys_.Decrypt(work, Ab_ZipEncryptionHeaderSize);
  // For checkValue 0xA1B2C3D4 the last byte must be 0xA1. One byte lets about one wrong password
  // in 256 through, so success does not prove the password. The keys now stand just past the
  // header, where Decode continues.
  ready_ = work[Ab_ZipEncryptionHeaderSize - 1] == static_cast<uint8_t>(checkValue >> 24);
  return ready_;
}

void TAbZipDecryptEngine::Decode(uint8_t* buffer, int32_t count) {
  AbAssert(ready_, "TAbZipDecryptEngine.Decode: must successfully call VerifyHeader first");
  keys_.Decrypt(buffer, count);
}

TAbDfDecryptStream::TAbDfDecryptStream(TStream& source, std::string passphrase, uint32_t checkValue)
    : source_(source), passphrase_(std::move(passphrase)), checkValue_(checkValue),
      engine_(std::make_unique<TAbZipDecryptEngine>()) {}

bool TAbDfDecryptStream::VerifyHeader() {
  uint8_t header[Ab_ZipEncryptionHeaderSize];
  source_.ReadBuffer(header, Ab_ZipEncryptionHeaderSize);
  ready_ = engine_->VerifyHeader(header, passphrase_, checkValue_);
  if (!ready_) source_.Seek(-Ab_ZipEncryptionHeaderSize, soCurrent);
  return ready_;
}

std::unique_ptr<TStream> OpenDecryptedSource(TStream& source, const std::string& passphrase, uint32_t checkValue) {
  auto stream = std::make_unique<TAbDfDecryptStream>(source, passphrase, checkValue);
  if (!stream->VerifyHeader()) return nullptr;
  // The stream keeps a reference to source, which must outlive it.
  return stream;
}

int32_t TAbDfDecryptStream::Read(void* buffer, int32_t count) {
  AbAssert(ready_, "TAbDfDecryptStream.Read: the stream header has not been verified");
  const int32_t n = source_.Read(buffer, count);
  if (n > 0) engine_->Decode(static_cast<uint8_t*>(buffer), n);
  return n;
}

int32_t TAbDfDecryptStream::Write(const void*, int32_t) {
  AbAssert(false, "TAbDfDecryptStream.Write: the stream is read-only");
  return 0;
}

// Moves only the source. The keys stay where the last Read left them, so further bytes decrypt
// correctly only from that point.
int64_t TAbDfDecryptStream::Seek(int64_t offset, TSeekOrigin origin) { return source_.Seek(offset, origin); }

TAbZDecoder::TAbZDecoder(std::string password, bool oneByteCheck, uint32_t checkValue, TStream& source)
    : password_(std::move(password)), oneByteCheck_(oneByteCheck), checkValue_(checkValue), source_(source) {}

bool TAbZDecoder::TryHeader(int64_t position) {
  keys_.Init(password_);
  source_.Seek(position, soBeginning);
  // Zeroed so that a short read still leaves defined bytes to decrypt.
  uint8_t header[Ab_ZipEncryptionHeaderSize] = {};
  source_.Read(header, Ab_ZipEncryptionHeaderSize);
  keys_.Decrypt(header, Ab_ZipEncryptionHeaderSize);
  const uint8_t last = header[Ab_ZipEncryptionHeaderSize - 1];
  if (oneByteCheck_) return last == static_cast<uint8_t>(checkValue_ >> 24);
  // The two-byte form also compares the second-highest byte (never used by extraction).
  return last == static_cast<uint8_t>(checkValue_ >> 24) &&
         header[Ab_ZipEncryptionHeaderSize - 2] == static_cast<uint8_t>(checkValue_ >> 16);
}

void TAbZDecoder::AskForNewPassword() {
  if (!OnNeedPassword) throw EAbZipInvalidPassword();
  // The handler starts from the current password; if it leaves that unchanged, the same one is
  // tried again.
  std::string answer = password_;
  OnNeedPassword(this, answer);
  password_ = answer;
}

void TAbZDecoder::DecodeHeader() {
  // Remembered because every attempt must read the same 12 bytes again.
  const int64_t start = source_.Position();
  for (int attempt = 0; attempt < Retries; ++attempt) {
    if (TryHeader(start)) return;
    AskForNewPassword();
  }
  throw EAbZipInvalidPassword();
}
