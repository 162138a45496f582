// bench_aes.cpp - WinZip AES decryption: throughput of the decryptor (AES-CTR with the WinZip
// counter plus HMAC-SHA1 over the encrypted data, as extraction runs them) in MB/s (1e6 bytes) of
// data, per key size and for the pieces extraction reads (64 KiB); and the cost of the key
// derivation (PBKDF2-HMAC-SHA1, 1000 rounds) each member pays once.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "methods/AbWinZipAes.h"

namespace {

constexpr size_t kData = 64u << 20;
constexpr size_t kPiece = 64u << 10;

void StartDecryptor(TAbAesDecryptor& decryptor, const TAbAesInfo& info) {
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The verifier is the last two bytes the key derivation gives.
  uint8_t derived[2 * 32 + 2];
  const int size = static_cast<int>(2 * info.KeySize() + 2);
  PKCS5_PBKDF2_HMAC_SHA1("bench password", 14, salt, static_cast<int>(info.SaltSize()), 1000, size, derived);
  if (!decryptor.Start(info, "bench password", salt, derived + size - 2)) throw std::runtime_error("verifier");
}

void BM_AesDecrypt(benchmark::State& state) {
  TAbAesInfo info;
  info.Version = 2;
  info.Strength = static_cast<uint8_t>(state.range(0));
  TAbAesDecryptor decryptor;
  StartDecryptor(decryptor, info);
  std::vector<uint8_t> data(kData, 0x5A);
  for (auto _ : state) {
    for (size_t at = 0; at < kData; at += kPiece) decryptor.Decrypt(data.data() + at, kPiece);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kData));
  state.SetLabel("AES-" + std::to_string(info.KeyBits()));
}
BENCHMARK(BM_AesDecrypt)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AesKeyDerivation(benchmark::State& state) {
  TAbAesInfo info;
  info.Version = 2;
  info.Strength = 3;
  TAbAesDecryptor decryptor;
  const uint8_t salt[16] = {};
  const uint8_t verifier[2] = {};
  for (auto _ : state) benchmark::DoNotOptimize(decryptor.Start(info, "bench password", salt, verifier));
}
BENCHMARK(BM_AesKeyDerivation)->Unit(benchmark::kMicrosecond);

}  // namespace
