// AbCrc32Folded.cpp - CRC-32 by carry-less multiplication: four 128-bit lanes folded across
// 64-byte blocks (PCLMULQDQ), or sixteen lanes in four 512-bit registers across 256-byte blocks
// (AVX-512 with VPCLMULQDQ), reduced to 32 bits with a Barrett step. x86-64 only.
//
// Notation. P = x^32 + ... + 1 is the CRC polynomial (0x104C11DB7, bit i = coefficient of x^i).
// The CRC of a message M with the running value folded into its first 32 bits is M·x^32 mod P.
// The data are reflected: in a 128-bit lane loaded from memory, bit i holds the coefficient of
// x^(127-i), so the low quadword holds the high half H and the high quadword the low half L of
// the lane polynomial A = H·x^64 + L. A carry-less product of two reflected 64-bit operands
// carries one extra factor x; a constant stored as reflect32(K) << 1 therefore multiplies by
// K·x^32. Moving a lane forward by F bits multiplies it by x^F:
//   A·x^F = H·x^(F+64) + L·x^F  ≡  H·(x^(F+32) mod P)·x^32 + L·(x^(F-32) mod P)·x^32,
// two products of at most 127 bits that are added to the lane F bits further on.
#include "platform/AbCrc32.h"

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER))
#define ABZ_CRC32_FOLDING 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define ABZ_TARGET_PCLMUL
#else
#define ABZ_TARGET_PCLMUL __attribute__((target("pclmul,sse2")))
#endif
#else
#define ABZ_CRC32_FOLDING 0
#endif

// 512-bit lanes need AVX-512 with VPCLMULQDQ. Not on Windows: GCC there does not align the stack
// for spills of 64-byte vectors.
#if ABZ_CRC32_FOLDING && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define ABZ_CRC32_WIDE 1
#define ABZ_TARGET_VPCLMUL __attribute__((target("avx512f,vpclmulqdq,pclmul,sse2")))
#else
#define ABZ_CRC32_WIDE 0
#endif

namespace {

constexpr uint64_t kPoly = 0x104C11DB7;

// x^k mod P, bit i = coefficient of x^i.
constexpr uint32_t XPowModP(unsigned k) {
  uint64_t r = 1;
  for (unsigned i = 0; i < k; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= kPoly;
  }
  return static_cast<uint32_t>(r);
}

// floor(x^64 / P), a polynomial of degree 32.
constexpr uint64_t X64DivP() {
  uint64_t quotient = 0, window = 0;
  for (int i = 64; i >= 0; --i) {
    window = (window << 1) | (i == 64 ? 1 : 0);
    if (window & (uint64_t{1} << 32)) {
      window ^= kPoly;
      quotient |= uint64_t{1} << i;
    }
  }
  return quotient;
}

// The low `bits` bits of v in reverse order.
constexpr uint64_t Reflect(uint64_t v, unsigned bits) {
  uint64_t r = 0;
  for (unsigned i = 0; i < bits; ++i)
    if ((v >> i) & 1) r |= uint64_t{1} << (bits - 1 - i);
  return r;
}

// Multiplier constant for x^e (e >= 32) in the form described above.
constexpr uint64_t FoldConstant(unsigned e) { return Reflect(XPowModP(e - 32), 32) << 1; }

constexpr uint64_t kFold2048High = FoldConstant(2112);
constexpr uint64_t kFold2048Low = FoldConstant(2048);
constexpr uint64_t kFold512High = FoldConstant(576);  // the low quadword, H, moves by 512 bits
constexpr uint64_t kFold512Low = FoldConstant(512);   // the high quadword, L
constexpr uint64_t kFold128High = FoldConstant(192);
constexpr uint64_t kFold128Low = FoldConstant(128);
constexpr uint64_t kReduce96 = FoldConstant(96);
// reflect64(x^63 mod P): a 32-bit operand X times it gives X·x·(x^63 mod P) ≡ X·x^64, short
// enough (64 bits) to stay within one quadword.
constexpr uint64_t kReduce63 = Reflect(XPowModP(63), 32) << 32;
constexpr uint64_t kBarrettMu = Reflect(X64DivP(), 33);
constexpr uint64_t kBarrettPoly = Reflect(kPoly, 33);

// Pinned so that a change to the generator above cannot slip through unnoticed.
static_assert(kFold2048High == 0x11542778A && kFold2048Low == 0x1322D1430);
static_assert(kFold512High == 0x154442BD4 && kFold512Low == 0x1C6E41596);
static_assert(kFold128High == 0x1751997D0 && kFold128Low == 0x0CCAA009E);
static_assert(kReduce96 == 0x163CD6124 && kReduce63 == 0xB8BC676500000000);
static_assert(kBarrettMu == 0x1F7011641 && kBarrettPoly == 0x1DB710641);

#if ABZ_CRC32_FOLDING

ABZ_TARGET_PCLMUL inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// lane·x^F + next, with k holding the two constants for the distance F.
ABZ_TARGET_PCLMUL inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The CRC register of a lane A with nothing after it: A·x^32 mod P, reflected.
ABZ_TARGET_PCLMUL inline uint32_t Reduce(__m128i a) {
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i k96 = _mm_set_epi64x(0, static_cast<long long>(kReduce96));
  const __m128i k63 = _mm_set_epi64x(0, static_cast<long long>(kReduce63));
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrettPoly), static_cast<long long>(kBarrettMu));
  // A = H·x^64 + L: W = H·(x^64 mod P) + L, with W·x^32 ≡ A·x^32; W (95 bits) sits in bits 0..95.
  __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(a, k96, 0x00), _mm_slli_si128(_mm_srli_si128(a, 8), 4));
  // W = Wh·x^64 + Wl (Wh: bits 0..31): U = Wh·x·(x^63 mod P) + Wl, 64 bits in bits 32..95.
  v = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(v, low32), k63, 0x00), _mm_andnot_si128(low32, v));
  // U = Uh·x^32 + Ul: T = Uh·x·(x^63 mod P) + Ul·x^32 ≡ U·x^32, 64 bits in the high quadword.
  v = _mm_xor_si128(_mm_clmulepi64_si128(v, k63, 0x00), v);
  const __m128i t = _mm_srli_si128(v, 8);
  // Barrett: q = floor(floor(T / x^32)·floor(x^64 / P) / x^32); T mod P = low 32 bits of T + q·P.
  const __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00), low32);
  const __m128i r = _mm_xor_si128(_mm_clmulepi64_si128(q, barrett, 0x10), t);
  return static_cast<uint32_t>(static_cast<uint64_t>(_mm_cvtsi128_si64(r)) >> 32);
}

ABZ_TARGET_PCLMUL inline __m128i Constants(uint64_t high, uint64_t low) {
  return _mm_set_epi64x(static_cast<long long>(low), static_cast<long long>(high));
}

// Four consecutive lanes folded into the last one.
ABZ_TARGET_PCLMUL inline __m128i MergeLanes(__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
  const __m128i k128 = Constants(kFold128High, kFold128Low);
  return Fold(Fold(Fold(x0, k128, x1), k128, x2), k128, x3);
}

// Folds the whole 16-byte blocks that follow the lane, reduces it and feeds the last bytes.
ABZ_TARGET_PCLMUL inline uint32_t FinishLane(__m128i x, const uint8_t* p, size_t count) {
  const __m128i k128 = Constants(kFold128High, kFold128Low);
  for (; count >= 16; p += 16, count -= 16) x = Fold(x, k128, Load(p));
  return Crc32UpdateSliced(Reduce(x), p, count);
}

// count >= 64.
ABZ_TARGET_PCLMUL uint32_t FoldBlocks(uint32_t running, const uint8_t* p, size_t count) {
  const __m128i k512 = Constants(kFold512High, kFold512Low);
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(running)));
  __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
  p += 64;
  count -= 64;
  for (; count >= 64; p += 64, count -= 64) {
    x0 = Fold(x0, k512, Load(p));
    x1 = Fold(x1, k512, Load(p + 16));
    x2 = Fold(x2, k512, Load(p + 32));
    x3 = Fold(x3, k512, Load(p + 48));
  }
  return FinishLane(MergeLanes(x0, x1, x2, x3), p, count);
}

#if ABZ_CRC32_WIDE

ABZ_TARGET_VPCLMUL inline __m512i Load512(const uint8_t* p) { return _mm512_loadu_si512(p); }

ABZ_TARGET_VPCLMUL inline __m512i Constants512(uint64_t high, uint64_t low) {
  // The masked forms: GCC 12's unmasked ones trip -Wuninitialized inside its own header.
  return _mm512_maskz_broadcast_i32x4(0xFFFF, Constants(high, low));
}

// The four 128-bit lanes of `lane`, each moved forward by the distance of k, plus next.
ABZ_TARGET_VPCLMUL inline __m512i Fold512(__m512i lane, __m512i k, __m512i next) {
  const __m512i high = _mm512_clmulepi64_epi128(lane, k, 0x00);
  const __m512i low = _mm512_clmulepi64_epi128(lane, k, 0x11);
  return _mm512_ternarylogic_epi64(high, low, next, 0x96);  // three-way exclusive or
}

// The same folding with sixteen 128-bit lanes in four 512-bit registers: 256 bytes per step.
// count >= 256.
ABZ_TARGET_VPCLMUL uint32_t FoldBlocksWide(uint32_t running, const uint8_t* p, size_t count) {
  const __m512i k2048 = Constants512(kFold2048High, kFold2048Low);
  const __m512i k512 = Constants512(kFold512High, kFold512Low);
  const __m512i start = _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(static_cast<int>(running)), 0);
  __m512i z0 = _mm512_xor_si512(Load512(p), start);
  __m512i z1 = Load512(p + 64), z2 = Load512(p + 128), z3 = Load512(p + 192);
  p += 256;
  count -= 256;
  for (; count >= 256; p += 256, count -= 256) {
    z0 = Fold512(z0, k2048, Load512(p));
    z1 = Fold512(z1, k2048, Load512(p + 64));
    z2 = Fold512(z2, k2048, Load512(p + 128));
    z3 = Fold512(z3, k2048, Load512(p + 192));
  }
  __m512i z = Fold512(Fold512(Fold512(z0, k512, z1), k512, z2), k512, z3);
  for (; count >= 64; p += 64, count -= 64) z = Fold512(z, k512, Load512(p));
  return FinishLane(MergeLanes(_mm512_maskz_extracti32x4_epi32(0xF, z, 0), _mm512_maskz_extracti32x4_epi32(0xF, z, 1),
                               _mm512_maskz_extracti32x4_epi32(0xF, z, 2), _mm512_maskz_extracti32x4_epi32(0xF, z, 3)),
                    p, count);
}

bool DetectWideFolding() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("vpclmulqdq");
}

#endif

bool DetectFolding() {
#if defined(_MSC_VER) && !defined(__clang__)
  int regs[4];
  __cpuid(regs, 1);
  return (regs[2] & (1 << 1)) != 0;  // ECX bit 1: PCLMULQDQ
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul");
#endif
}

#endif

}  // namespace

bool Crc32FoldingSupported() {
#if ABZ_CRC32_FOLDING
  static const bool supported = DetectFolding();
  return supported;
#else
  return false;
#endif
}

bool Crc32WideFoldingSupported() {
#if ABZ_CRC32_WIDE
  static const bool supported = DetectWideFolding();
  return supported;
#else
  return false;
#endif
}

uint32_t Crc32UpdateFoldedWide(uint32_t running, const uint8_t* bytes, size_t count) {
#if ABZ_CRC32_WIDE
  if (count >= 256) return FoldBlocksWide(running, bytes, count);
#endif
  return Crc32UpdateFolded(running, bytes, count);
}

uint32_t Crc32UpdateFolded(uint32_t running, const uint8_t* bytes, size_t count) {
#if ABZ_CRC32_FOLDING
  // Below a few blocks the set-up and the reduction cost more than the slicing tables.
  if (count >= 64) return FoldBlocks(running, bytes, count);
#endif
  return Crc32UpdateSliced(running, bytes, count);
}
