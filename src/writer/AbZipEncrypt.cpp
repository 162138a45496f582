// AbZipEncrypt.cpp - the WinZip AES and ZipCrypto encryptors over OpenSSL's libcrypto.
#include "writer/AbZipEncrypt.h"

#include <algorithm>
#include <cstring>

#include "archive/AbExcept.h"
#include "methods/AbMethods.h"
#include "platform/AbCrc32.h"

#if ABZ_LIBRARY_METHODS
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#endif

namespace {

// These sizes are part of the stored layout and are added up in AbEncryptionOverhead, so they must
// match what Header and Trailer return.
constexpr size_t kVerifierSize = 2;
constexpr size_t kCodeSize = 10;
constexpr size_t kZipCryptoHeaderSize = 12;

#if ABZ_LIBRARY_METHODS

constexpr int kPbkdf2Rounds = 1000;
constexpr size_t kBlock = 16;
// A batch is 512 blocks of 16 bytes, 8192 bytes of keystream for one libcrypto call.
constexpr size_t kKeystreamBlocks = 512;  // counter blocks enciphered at once

std::vector<uint8_t> RandomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw EAbException("no random bytes from libcrypto");
  return bytes;
}

// Holds the state of one member: the keystream position and the authentication code both run on
// from one Encrypt call to the next, so the data may come in chunks of any size but must come in
// order. Trailer finishes the code and is called once, after the last chunk.
class TAesEncryptor : public TAbMemberEncryptor {
public:
  // Strengths 1, 2 and 3 give keys of 16, 24 and 32 bytes and salts of 8, 12 and 16.
  TAesEncryptor(uint8_t strength, const std::string& password)
      : keySize_(8 + 8 * size_t{strength}), salt_(RandomBytes(4 + 4 * size_t{strength})) {
    cipher_ = EVP_CIPHER_CTX_new();
    macKind_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    mac_ = macKind_ ? EVP_MAC_CTX_new(macKind_) : nullptr;
    if (!cipher_ || !mac_) Fail();
    // Holds the cipher key, the authentication key and the verifier, in that order. For AES-256
    // these are bytes 0-31, 32-63 and 64-65, which fill the array; smaller keys use less of it.
    uint8_t derived[2 * 32 + kVerifierSize];
    const size_t derivedSize = 2 * keySize_ + kVerifierSize;
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt_.data(),
                               static_cast<int>(salt_.size()), kPbkdf2Rounds, static_cast<int>(derivedSize),
                               derived) != 1)
      Fail();
    verifier_.assign(derived + 2 * keySize_, derived + derivedSize);
    // ECB is used only to encipher counter blocks. libcrypto's own counter mode counts big-endian,
    // while this format needs a little-endian counter, so NextKeystream builds the blocks itself.
    const EVP_CIPHER* kind = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    const bool keyed = EVP_EncryptInit_ex(cipher_, kind, nullptr, derived, nullptr) == 1 &&
                       EVP_CIPHER_CTX_set_padding(cipher_, 0) == 1 &&
                       EVP_MAC_init(mac_, derived + keySize_, keySize_, params) == 1;
    // Wiped before keyed is tested, so that the keys do not stay on the stack when the setup
    // fails.
    OPENSSL_cleanse(derived, sizeof derived);
    if (!keyed) Fail();
  }
  ~TAesEncryptor() override {
    EVP_MAC_CTX_free(mac_);
    EVP_MAC_free(macKind_);
    EVP_CIPHER_CTX_free(cipher_);
    OPENSSL_cleanse(keystream_, sizeof keystream_);
  }

  std::vector<uint8_t> Header() override {
    std::vector<uint8_t> header = salt_;
    header.insert(header.end(), verifier_.begin(), verifier_.end());
    return header;
  }

  void Encrypt(uint8_t* data, size_t size) override {
    uint8_t* const start = data;
    const size_t total = size;
    while (size > 0) {
      if (used_ == sizeof keystream_) NextKeystream();
      // Takes what the current batch still has. A first call with 10000 bytes uses 8192, makes a
      // new batch and uses 1808 of it; the next call goes on from there.
      const size_t n = std::min(size, sizeof keystream_ - used_);
      for (size_t i = 0; i < n; ++i) data[i] ^= keystream_[used_ + i];
      used_ += n;
      data += n;
      size -= n;
    }
    // The code covers the encrypted bytes, so this must follow the XOR loop, which has moved data
    // and size; start and total still describe the whole chunk.
    if (EVP_MAC_update(mac_, start, total) != 1) Fail();
  }

  std::vector<uint8_t> Trailer() override {
    uint8_t code[EVP_MAX_MD_SIZE];
    size_t codeSize = 0;
    // HMAC-SHA1 yields 20 bytes, of which the format stores the first 10.
    if (EVP_MAC_final(mac_, code, &codeSize, sizeof code) != 1 || codeSize < kCodeSize) Fail();
    return std::vector<uint8_t>(code, code + kCodeSize);
  }

private:
  [[noreturn]] static void Fail() { throw EAbException("WinZip AES: libcrypto failed"); }

  void NextKeystream() {
    uint8_t counters[sizeof keystream_] = {};
    for (size_t i = 0; i < kKeystreamBlocks; ++i) {
      // Incremented before use, so the first block is number 1. The number fills the low 8 bytes,
      // lowest first, and the other 8 stay zero: block 256 begins 00 01.
      const uint64_t value = ++counter_;
      for (size_t b = 0; b < 8; ++b) counters[i * kBlock + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    int produced = 0;
    if (EVP_EncryptUpdate(cipher_, keystream_, &produced, counters, static_cast<int>(sizeof counters)) != 1 ||
        produced != static_cast<int>(sizeof keystream_))
      Fail();
    used_ = 0;
  }

  size_t keySize_;
  std::vector<uint8_t> salt_, verifier_;
  EVP_CIPHER_CTX* cipher_ = nullptr;
  EVP_MAC* macKind_ = nullptr;
  EVP_MAC_CTX* mac_ = nullptr;
  uint64_t counter_ = 0;
  uint8_t keystream_[kKeystreamBlocks * kBlock];
  // Starting as fully used makes the first Encrypt call generate a batch.
  size_t used_ = sizeof keystream_;
};

// The traditional cipher: three keys stirred by each plain byte.
class TZipCryptoEncryptor : public TAbMemberEncryptor {
public:
  TZipCryptoEncryptor(const std::string& password, uint32_t crc) : crc_(crc) {
    for (char c : password) Update(static_cast<uint8_t>(c));
  }

  // Call it exactly once, before the data: encrypting the header also advances the keys, and a
  // reader gets the same keys for the data only by decrypting these 12 bytes first.
  std::vector<uint8_t> Header() override {
    std::vector<uint8_t> header = RandomBytes(kZipCryptoHeaderSize);
    // Lets a reader check the password: for a CRC-32 of 0x12345678 the last byte decrypts to 0x12.
    header.back() = static_cast<uint8_t>(crc_ >> 24);
    Encrypt(header.data(), header.size());
    return header;
  }

  void Encrypt(uint8_t* data, size_t size) override {
    for (size_t i = 0; i < size; ++i) {
      const uint32_t t = (k2_ | 2) & 0xFFFF;
      // Saved because the next line overwrites it, and the keys must be stirred by the plain byte,
      // not the encrypted one.
      const uint8_t plain = data[i];
      data[i] = static_cast<uint8_t>(plain ^ (((t * (t ^ 1)) >> 8) & 0xFF));
      Update(plain);
    }
  }

  std::vector<uint8_t> Trailer() override { return {}; }

private:
  // The order matters: k1_ takes in the new k0_, and k2_ the top byte of the new k1_.
  void Update(uint8_t plain) {
    k0_ = Crc32Step(plain, k0_);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = Crc32Step(static_cast<uint8_t>(k1_ >> 24), k2_);
  }

  uint32_t crc_;
  uint32_t k0_ = 0x12345678u, k1_ = 0x23456789u, k2_ = 0x34567890u;
};

#endif

}  // namespace

uint8_t AbAesStrength(TAbWriteEncryption encryption) {
  switch (encryption) {
    case TAbWriteEncryption::Aes128: return 1;
    case TAbWriteEncryption::Aes192: return 2;
    case TAbWriteEncryption::Aes256: return 3;
    // AbIsAes relies on 0 here for None and ZipCrypto.
    default: return 0;
  }
}

size_t AbEncryptionOverhead(TAbWriteEncryption encryption) {
  if (encryption == TAbWriteEncryption::None) return 0;
  if (encryption == TAbWriteEncryption::ZipCrypto) return kZipCryptoHeaderSize;
  // AES-128 adds 8 + 2 + 10 = 20 bytes and AES-256 adds 16 + 2 + 10 = 28. None and ZipCrypto must
  // have returned already, as strength 0 would give 16.
  return 4 + 4 * size_t{AbAesStrength(encryption)} + kVerifierSize + kCodeSize;
}

bool AbEncryptionAvailable() { return ABZ_LIBRARY_METHODS; }

std::unique_ptr<TAbMemberEncryptor> AbMakeEncryptor(TAbWriteEncryption encryption, const std::string& password,
                                                    uint32_t crc) {
#if ABZ_LIBRARY_METHODS
  if (encryption == TAbWriteEncryption::ZipCrypto) return std::make_unique<TZipCryptoEncryptor>(password, crc);
  if (AbIsAes(encryption)) return std::make_unique<TAesEncryptor>(AbAesStrength(encryption), password);
#else
  (void)password;
  (void)crc;
#endif
  // None also ends here, so callers ask for an encryptor only when the member is to be encrypted.
  throw EAbException("this build cannot encrypt (it has no libcrypto)");
}
