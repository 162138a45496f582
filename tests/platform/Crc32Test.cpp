// Crc32Test.cpp - CRC-32: check value, byte table, and every implementation against zlib's crc32().
#include <gtest/gtest.h>

#if __has_include(<zlib.h>)
#include <zlib.h>
#define ABZ_TEST_HAVE_ZLIB 1
#else
#define ABZ_TEST_HAVE_ZLIB 0  // the Windows cross build: the byte-at-a-time reference stands in
#endif

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/AbCrc32.h"

namespace {

using UpdateFn = uint32_t (*)(uint32_t, const uint8_t*, size_t);

// The update functions here take and return the raw CRC register: neither the starting 0xFFFFFFFF
// nor the final complement is applied inside them, so a test must do both where it wants the usual
// CRC-32. The name only labels failures.
struct Path {
  const char* name;
  UpdateFn update;
};

// Crc32Update changes its first argument in place; the by-value parameter is a private copy that
// turns it into the UpdateFn shape.
uint32_t ViaPublicUpdate(uint32_t running, const uint8_t* bytes, size_t count) {
  Crc32Update(running, bytes, count);
  return running;
}

// Every implementation this processor can run.
std::vector<Path> Paths() {
  std::vector<Path> paths = {{"Crc32Update", ViaPublicUpdate},
                             {"bytewise", Crc32UpdateBytewise},
                             {"sliced", Crc32UpdateSliced}};
  // The folded versions need processor instructions that may be absent, so each joins the list
  // only after its own check at run time.
  if (Crc32FoldingSupported()) paths.push_back({"folded", Crc32UpdateFolded});
  if (Crc32WideFoldingSupported()) paths.push_back({"folded-wide", Crc32UpdateFoldedWide});
  return paths;
}

// A fixed seed gives the same mt19937 sequence everywhere, so a failing length or offset can be
// reproduced.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(count);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// zlib's crc32() takes and returns the complemented register.
uint32_t ZlibRegister(uint32_t running, const uint8_t* bytes, size_t count) {
#if ABZ_TEST_HAVE_ZLIB
  // The two complements cancel zlib's own: a register of 0xFFFFFFFF goes in as 0, zlib's usual
  // starting value, and the result comes back as a raw register.
  return ~static_cast<uint32_t>(crc32(~running, bytes, static_cast<uInt>(count)));
#else
  return Crc32UpdateBytewise(running, bytes, count);
#endif
}

TEST(Crc32, CheckValueOfDigitsOnEveryPath) {
  const char* digits = "123456789";
  for (const Path& path : Paths()) {
    // The count of 9 leaves out the string's terminating zero, which would change the CRC.
    const uint32_t crc = ~path.update(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(digits), 9);
    EXPECT_EQ(crc, 0xCBF43926u) << path.name;
  }
}

TEST(Crc32, TableIsTheReflectedPolynomialTable) {
  EXPECT_EQ(Crc32Table[0], 0u);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Bit 0 decides whether the polynomial is applied, as the register is reflected. For n = 128
    // seven plain shifts give 1, and the eighth gives 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    EXPECT_EQ(Crc32Table[n], c) << "entry " << n;
  }
}

TEST(Crc32, StepIsOneByteOfTheUpdate) {
  uint32_t running = 0x12345678;
  const uint8_t byte = 0xA5;
  // This has to come before Crc32Update, which overwrites the register both start from.
  const uint32_t stepped = Crc32Step(byte, running);
  Crc32Update(running, &byte, 1);
  EXPECT_EQ(stepped, running);
}

// Every length from 0 to 600 at every offset 0..7, with several starting registers: covers the
// slicing tails, the 16-, 64- and 256-byte folding thresholds and their remainders, and unaligned data.
TEST(Crc32, EveryPathMatchesZlibForShortLengthsAndOffsets) {
  // The 8 spare bytes make room for the offsets: the furthest read ends at 7 + 600 = 607 of 608.
  const std::vector<uint8_t> data = RandomBytes(600 + 8, 1);
  const uint32_t starts[] = {0xFFFFFFFF, 0x00000000, 0x89ABCDEF};
  for (const Path& path : Paths())
    for (uint32_t start : starts)
      for (size_t offset = 0; offset < 8; ++offset)
        for (size_t length = 0; length <= 600; ++length) {
          const uint8_t* p = data.data() + offset;
          // ASSERT stops at the first mismatch; otherwise one broken path could report up to 3 * 8
          // * 601 = 14424 failures.
          ASSERT_EQ(path.update(start, p, length), ZlibRegister(start, p, length))
              << path.name << " start " << std::hex << start << std::dec << " offset " << offset << " length "
              << length;
        }
}

TEST(Crc32, EveryPathMatchesZlibOnMegabytes) {
  const std::vector<uint8_t> data = RandomBytes((5 << 20) + 64, 2);
  struct Case {
    size_t offset, length;
  };
  // The third case ends exactly at the buffer's end: 1 + 5 MiB + 63 is 5 MiB + 64. A longer case
  // needs a larger buffer.
  const Case cases[] = {{0, 1 << 20}, {3, (3 << 20) + 13}, {1, (5 << 20) + 63}, {7, (2 << 20) - 1}};
  for (const Path& path : Paths())
    for (const Case& c : cases) {
      const uint8_t* p = data.data() + c.offset;
      EXPECT_EQ(path.update(0xFFFFFFFF, p, c.length), ZlibRegister(0xFFFFFFFF, p, c.length))
          << path.name << " offset " << c.offset << " length " << c.length;
    }
}

// Long runs of one byte value stress the folding carries differently from random data.
TEST(Crc32, EveryPathMatchesZlibOnUniformData) {
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
    // 70000 bytes are 273 blocks of 256 with 112 left over, so the remainder is covered too. The
    // register must not start at 0 here: zero bytes would leave it 0, and the 0x00 fill would
    // prove nothing.
    const std::vector<uint8_t> data(70000, fill);
    for (const Path& path : Paths())
      EXPECT_EQ(path.update(0xFFFFFFFF, data.data(), data.size()),
                ZlibRegister(0xFFFFFFFF, data.data(), data.size()))
          << path.name << " fill " << int(fill);
  }
}

TEST(Crc32, FoldedPathIsAvailableOnThisProcessor) {
  if (!Crc32FoldingSupported()) GTEST_SKIP() << "no carry-less multiplication: the sliced path serves";
  const std::vector<uint8_t> data = RandomBytes(4096, 3);
  EXPECT_EQ(Crc32UpdateFolded(0xFFFFFFFF, data.data(), data.size()),
            Crc32UpdateBytewise(0xFFFFFFFF, data.data(), data.size()));
}

// Feeding a buffer in pieces of arbitrary sizes gives the one-shot result.
TEST(Crc32, IncrementalUpdatesEqualOneShot) {
  const std::vector<uint8_t> data = RandomBytes(200000, 4);
  const uint32_t whole = ZlibRegister(0xFFFFFFFF, data.data(), data.size());
  std::mt19937 gen(5);
  for (int round = 0; round < 20; ++round) {
    // Alternate small pieces (tails, sub-block sizes) with large ones (whole folding blocks).
    const size_t maxPiece = round % 2 ? 100 : 20000;
    uint32_t running = 0xFFFFFFFF;
    size_t done = 0;
    while (done < data.size()) {
      // A piece may be empty, which leaves done where it was and simply draws again; the minimum
      // cuts the last piece to what remains. The register passes from piece to piece without being
      // complemented.
      const size_t piece = std::min<size_t>(gen() % (maxPiece + 1), data.size() - done);
      Crc32Update(running, data.data() + done, piece);
      done += piece;
    }
    ASSERT_EQ(running, whole) << "round " << round;
  }
}

TEST(Crc32, ZeroCountLeavesTheRunningValue) {
  uint32_t running = 0xDEADBEEF;
  // With a count of 0 the pointer may be null, so no implementation may read a byte before
  // checking the count.
  Crc32Update(running, nullptr, 0);
  EXPECT_EQ(running, 0xDEADBEEFu);
}

}  // namespace
