// AbWinZipAes.cpp - WinZip AES: the extra block, the decryptor over OpenSSL's libcrypto (PBKDF2,
// AES, HMAC-SHA1) and the decrypting stream. A build without libcrypto keeps the extra block's
// parsing and refuses the cipher.
#include "methods/AbWinZipAes.h"

#include <algorithm>
#include <cstring>

#if ABZ_LIBRARY_METHODS
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#endif

#include "platform/Exceptions.h"

namespace {

// Turns a password and a parsed extra block into a decrypted stream that can be read. Start
// derives the keys and tests the password; after that TAbAesDecryptStream pulls encrypted pieces
// through Decrypt into its buffer, and Read copies from there. Keystream position and HMAC live in
// the decryptor and move over the payload once, in order, so one successful Start serves one
// stream. When the last payload byte has been fetched, the stored code is read from the source and
// compared.
constexpr int kPbkdf2Rounds = 1000;
constexpr size_t kBlock = 16;
// Counter blocks enciphered at once: large batches let AES-NI run at full speed.
constexpr size_t kKeystreamBlocks = 512;
constexpr size_t kReadPiece = 64 * 1024;
constexpr size_t kSeekBack = 32 * 1024;

}  // namespace

// Layout by offset: 0-1 version, 2-3 vendor id, 4 strength, 5-6 method, both numbers
// little-endian. The bytes 02 00 41 45 03 08 00 give version 2, strength 3, method 8. Bytes after
// the seventh are ignored.
TAbAesInfo AbParseAesExtra(std::string_view data) {
  if (data.size() < 7) throw EAbMethodDataError("WinZip AES extra block is shorter than 7 bytes");
  TAbAesInfo info;
  // The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise
  // sign-extend and spoil the combined value.
  info.Version = static_cast<uint16_t>(static_cast<uint8_t>(data[0]) | static_cast<uint8_t>(data[1]) << 8);
  info.Strength = static_cast<uint8_t>(data[4]);
  info.Method = static_cast<uint16_t>(static_cast<uint8_t>(data[5]) | static_cast<uint8_t>(data[6]) << 8);
  if (data[2] != 'A' || data[3] != 'E') throw EAbMethodDataError("WinZip AES extra block lacks its vendor id AE");
  if (info.Version != 1 && info.Version != 2)
    throw EAbMethodDataError("WinZip AES version " + std::to_string(info.Version) + " is unknown");
  if (info.Strength < 1 || info.Strength > 3)
    throw EAbMethodDataError("WinZip AES key strength " + std::to_string(info.Strength) + " is unknown");
  return info;
}

EAbAesAuthenticationFailed::EAbAesAuthenticationFailed()
    : EAbZipException("WinZip AES authentication code does not match: the encrypted data is damaged", AbZipBadCRC) {}

#if ABZ_LIBRARY_METHODS

struct TAbAesDecryptor::TState {
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  EVP_MAC* macKind = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* mac = nullptr;
  uint64_t counter = 0;
  uint8_t keystream[kKeystreamBlocks * kBlock];
  uint8_t counters[kKeystreamBlocks * kBlock];
  // Equal to the array's size means no keystream is left, so the first byte decrypted triggers
  // NextKeystream.
  size_t keystreamUsed = sizeof(keystream);

  TState() {
    if (!cipher || !macKind) throw EAbMethodDataError("WinZip AES: libcrypto could not start");
    mac = EVP_MAC_CTX_new(macKind);
    if (!mac) throw EAbMethodDataError("WinZip AES: libcrypto could not start");
  }
  ~TState() {
    EVP_MAC_CTX_free(mac);
    EVP_MAC_free(macKind);
    EVP_CIPHER_CTX_free(cipher);
  }

  // The next kKeystreamBlocks counter blocks, enciphered.
  void NextKeystream() {
    std::memset(counters, 0, sizeof(counters));
    for (size_t i = 0; i < kKeystreamBlocks; ++i) {
      // Incremented before use, so the first block holds 1. Bytes go lowest first: 256 becomes 00
      // 01 followed by zeros, and the upper eight bytes of a block stay zero. Libcrypto's own CTR
      // mode counts big-endian and would diverge from the second block on.
      const uint64_t value = ++counter;
      for (size_t b = 0; b < 8; ++b) counters[i * kBlock + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    int produced = 0;
    if (EVP_EncryptUpdate(cipher, keystream, &produced, counters, static_cast<int>(sizeof(counters))) != 1 ||
        produced != static_cast<int>(sizeof(keystream)))
      throw EAbMethodDataError("WinZip AES: the cipher failed");
    keystreamUsed = 0;
  }
};

TAbAesDecryptor::TAbAesDecryptor() : state_(std::make_unique<TState>()) {}
// Defined here, where TState is complete, because unique_ptr needs the full type to delete it.
TAbAesDecryptor::~TAbAesDecryptor() = default;

bool TAbAesDecryptor::Start(const TAbAesInfo& info, const std::string& password, const uint8_t* salt,
                            const uint8_t* verifier) {
  const size_t keySize = info.KeySize();
  // Sized for strength 3, the largest AbParseAesExtra lets through: 32 bytes of cipher key, 32 of
  // HMAC key, 2 of verifier, 66 in all. Strength 1 fills only 16 + 16 + 2 = 34.
  uint8_t derived[2 * 32 + Ab_AesVerifierSize];
  const size_t derivedSize = 2 * keySize + Ab_AesVerifierSize;
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(info.SaltSize()), kPbkdf2Rounds, static_cast<int>(derivedSize),
                             derived) != 1)
    throw EAbMethodDataError("WinZip AES: key derivation failed");
  const bool matches = CRYPTO_memcmp(derived + 2 * keySize, verifier, Ab_AesVerifierSize) == 0;
  // On a mismatch the cipher and HMAC are left as they were, so Decrypt may follow only a Start
  // that returned true. Two bytes let about one wrong password in 65536 pass; the authentication
  // code catches those later.
  if (matches) {
    // ECB enciphers each counter block on its own, and XOR with the result decrypts, so the cipher
    // is set up for encryption only.
    const EVP_CIPHER* kind = info.Strength == 1 ? EVP_aes_128_ecb() : info.Strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    if (EVP_EncryptInit_ex(state_->cipher, kind, nullptr, derived, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(state_->cipher, 0) != 1 ||
        EVP_MAC_init(state_->mac, derived + keySize, keySize, params) != 1)
      throw EAbMethodDataError("WinZip AES: libcrypto refused the keys");
    state_->counter = 0;
    // Discards keystream left from an earlier Start, which was made with other keys.
    state_->keystreamUsed = sizeof(state_->keystream);
  }
  OPENSSL_cleanse(derived, sizeof(derived));
  return matches;
}

void TAbAesDecryptor::Decrypt(uint8_t* data, size_t size) {
  TState& s = *state_;
  // The HMAC covers the encrypted bytes, so it must see them before the XOR below overwrites them.
  if (EVP_MAC_update(s.mac, data, size) != 1) throw EAbMethodDataError("WinZip AES: the authentication code failed");
  while (size > 0) {
    if (s.keystreamUsed == sizeof(s.keystream)) s.NextKeystream();
    // Calls need not align with blocks or batches. After a 5-byte call, a 10000-byte call takes
    // the 8187 bytes left of the 8192-byte batch, then 1813 from the next one.
    const size_t n = std::min(size, sizeof(s.keystream) - s.keystreamUsed);
    const uint8_t* key = s.keystream + s.keystreamUsed;
    for (size_t i = 0; i < n; ++i) data[i] ^= key[i];
    s.keystreamUsed += n;
    data += n;
    size -= n;
  }
}

// Finalizes the HMAC, so it can be asked once per Start. SHA-1 yields 20 bytes, of which only the
// first 10 are stored and compared.
bool TAbAesDecryptor::CodeMatches(const uint8_t* storedCode) {
  uint8_t code[EVP_MAX_MD_SIZE];
  size_t codeSize = 0;
  if (EVP_MAC_final(state_->mac, code, &codeSize, sizeof(code)) != 1 || codeSize < Ab_AesAuthenticationCodeSize)
    throw EAbMethodDataError("WinZip AES: the authentication code failed");
  return CRYPTO_memcmp(code, storedCode, Ab_AesAuthenticationCodeSize) == 0;
}

bool AbAesAvailable() { return true; }

#else

struct TAbAesDecryptor::TState {};
// Because construction throws, no object exists in this build and the member functions below are
// never reached; they only satisfy the linker.
TAbAesDecryptor::TAbAesDecryptor() { throw EAbZipUnsupportedMethod(Ab_MethodWinZipAes); }
TAbAesDecryptor::~TAbAesDecryptor() = default;
bool TAbAesDecryptor::Start(const TAbAesInfo&, const std::string&, const uint8_t*, const uint8_t*) { return false; }
void TAbAesDecryptor::Decrypt(uint8_t*, size_t) {}
bool TAbAesDecryptor::CodeMatches(const uint8_t*) { return false; }
bool AbAesAvailable() { return false; }

#endif

// Keeps references only: source and decryptor must outlive the stream, and nothing else may move
// the source meanwhile.
TAbAesDecryptStream::TAbAesDecryptStream(TStream& source, TAbAesDecryptor& decryptor, uint64_t payloadSize)
    : source_(source), decryptor_(decryptor), payloadSize_(payloadSize) {}

// Appends the next decrypted piece. Between calls bufferStart_ + buffer_.size() equals fetched_.
// With a long payload the first call holds 65536 bytes; the second drops 32768, sets bufferStart_
// to 32768 and grows the buffer to 98304.
void TAbAesDecryptStream::Refill() {
  // Keep the last kSeekBack bytes for a reader that seeks back over what it did not use.
  if (buffer_.size() > kSeekBack) {
    const size_t drop = buffer_.size() - kSeekBack;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
    bufferStart_ += drop;
  }
  // The minimum is taken in 64 bits before narrowing. A payload of 70000 bytes is fetched as 65536
  // and then 4464, never running into the code behind it.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadPiece, payloadSize_ - fetched_));
  const size_t held = buffer_.size();
  buffer_.resize(held + want);
  const int32_t got = source_.Read(buffer_.data() + held, static_cast<int32_t>(want));
  // A short read counts as the end of the data, so the source has to fill each request in one
  // call.
  const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
  buffer_.resize(held + n);
  decryptor_.Decrypt(buffer_.data() + held, n);
  fetched_ += n;
  if (n < want) throw EAbMethodDataError("WinZip AES: the encrypted data ends before its declared size");
  // The source now stands on the stored code. The check runs before Read can copy from this last
  // piece.
  if (fetched_ == payloadSize_ && !checked_) {
    uint8_t code[Ab_AesAuthenticationCodeSize];
    if (source_.Read(code, sizeof(code)) != static_cast<int32_t>(sizeof(code)))
      throw EAbMethodDataError("WinZip AES: the authentication code is missing");
    checked_ = true;
    if (!decryptor_.CodeMatches(code)) throw EAbAesAuthenticationFailed();
  }
}

// Returns fewer than count bytes only when the payload ends, and 0 once position_ is there.
int32_t TAbAesDecryptStream::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count && position_ < payloadSize_) {
    if (position_ == bufferStart_ + buffer_.size()) Refill();
    const size_t at = static_cast<size_t>(position_ - bufferStart_);
    const size_t n = std::min<size_t>(static_cast<size_t>(count - done), buffer_.size() - at);
    std::memcpy(out + done, buffer_.data() + at, n);
    done += static_cast<int32_t>(n);
    position_ += n;
  }
  return done;
}

int32_t TAbAesDecryptStream::Write(const void*, int32_t) { throw EStreamError("WinZip AES stream is read-only"); }

int64_t TAbAesDecryptStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? static_cast<int64_t>(position_) : static_cast<int64_t>(payloadSize_);
  const int64_t target = base + offset;
  // The lower bound is the oldest byte still buffered, since keystream and HMAC cannot run
  // backwards. Seeking exactly to the end is allowed.
  if (target < static_cast<int64_t>(bufferStart_) || target > static_cast<int64_t>(payloadSize_))
    throw EStreamError("WinZip AES stream cannot seek to " + std::to_string(target));
  while (static_cast<uint64_t>(target) > bufferStart_ + buffer_.size()) {
    // Refill may drop the bytes position_ pointed at. Moving it to the buffer's end first keeps it
    // inside the buffer even if Refill throws. Skipped bytes are still decrypted, as the HMAC
    // needs them.
    position_ = bufferStart_ + buffer_.size();
    Refill();
  }
  position_ = static_cast<uint64_t>(target);
  return target;
}

void TAbAesDecryptStream::Finish() {
  while (fetched_ < payloadSize_) {
    position_ = bufferStart_ + buffer_.size();
    Refill();
  }
  position_ = payloadSize_;
  if (!checked_) {
    // An empty payload: nothing was read, the code still has to be checked.
    uint8_t code[Ab_AesAuthenticationCodeSize];
    if (source_.Read(code, sizeof(code)) != static_cast<int32_t>(sizeof(code)))
      throw EAbMethodDataError("WinZip AES: the authentication code is missing");
    checked_ = true;
    if (!decryptor_.CodeMatches(code)) throw EAbAesAuthenticationFailed();
  }
}
