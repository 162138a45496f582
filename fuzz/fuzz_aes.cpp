// fuzz_aes.cpp - libFuzzer target for WinZip AES: the 0x9901 extra block and the decrypting stream
// with its authentication-code check, read in pieces and with the seeks back a decoder makes.
//
// Input layout: bytes 0-6 the extra block's data; byte 7 chooses whether the password verifier is
// made right (so that the stream is reached) and the read pattern; the rest is the member's data
// (salt, verifier, encrypted data, authentication code). Malformed blocks and short data end in
// EAbMethodDataError, a mismatching code in EAbAesAuthenticationFailed; anything else is a finding.
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "methods/AbWinZipAes.h"
#include "platform/Exceptions.h"

namespace {

const std::string kPassword = "fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  try {
    const TAbAesInfo info = AbParseAesExtra(std::string_view(reinterpret_cast<const char*>(data), 7));
    const uint8_t mode = data[7];
    std::vector<uint8_t> member(data + 8, data + size);
    if (member.size() < info.Overhead()) return 0;  // extraction refuses such members before decrypting
    const size_t saltSize = info.SaltSize();
    if (mode & 1) {
      uint8_t derived[2 * 32 + 2];
      const size_t derivedSize = 2 * info.KeySize() + 2;
      PKCS5_PBKDF2_HMAC_SHA1(kPassword.data(), static_cast<int>(kPassword.size()), member.data(),
                             static_cast<int>(saltSize), 1000, static_cast<int>(derivedSize), derived);
      std::memcpy(member.data() + saltSize, derived + 2 * info.KeySize(), 2);
    }
    TAbAesDecryptor decryptor;
    if (!decryptor.Start(info, kPassword, member.data(), member.data() + saltSize)) return 0;
    TMemoryStream source;
    source.Write(member.data() + saltSize + 2, static_cast<int32_t>(member.size() - saltSize - 2));
    source.SetPosition(0);
    TAbAesDecryptStream stream(source, decryptor, member.size() - info.Overhead());
    std::vector<uint8_t> buffer(40000);
    const int32_t piece = 1 + (mode >> 1) * 300;
    while (stream.Read(buffer.data(), piece) == piece) {
      if (mode & 0x80) stream.Seek(-(piece / 2), soCurrent);
    }
    stream.Finish();
  } catch (const EAbMethodDataError&) {
  } catch (const EAbAesAuthenticationFailed&) {
  }
  return 0;
}
