// AbUnzReduce.cpp - methods 2 to 5, Reducing with compression factors 1 to 4: follower sets that
// predict each byte from the one before, and a 144-marker scheme for back-references.
#include <array>

#include "archive/AbExcept.h"
#include "zip/AbUnzPrc.h"

namespace {
constexpr int kMaxFollowers = 32;
constexpr uint8_t kMarker = 144;
constexpr std::array<uint8_t, 5> kLengthMask = {0, 0x7F, 0x3F, 0x1F, 0x0F};  // by factor

struct TFollowerSet {
  uint8_t count = 0;
  std::array<uint8_t, kMaxFollowers> bytes{};
};

// Bits of an index into a set of n followers: the bits of n - 1, at least 1.
int BitsForCount(int n) {
  int bits = 1;
  while (bits < 8 && ((n - 1) & 0xFF) >> bits) ++bits;
  return bits;
}
}  // namespace

void TAbUnzipHelper::DecodeReduced() {
  const int factor = MethodCode - 1;
  const uint8_t mask = kLengthMask[factor];

  std::array<TFollowerSet, 256> sets;
  for (int value = 255; value >= 0; --value) {
    TFollowerSet& set = sets[value];
    const auto count = static_cast<int>(TakeBits(6));
    if (InExhausted()) return;
    if (count > kMaxFollowers) throw EAbReadError();
    set.count = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) set.bytes[i] = static_cast<uint8_t>(TakeBits(8));
  }
  if (InExhausted()) return;

  int state = 0;
  uint8_t last = 0;
  uint8_t v = 0;
  int32_t length = 0;
  while (!InExhausted() && OutputPosition() < UnpackedSize) {
    const TFollowerSet& set = sets[last];
    uint8_t c;
    if (set.count == 0 || TakeBits(1) == 1) {
      c = static_cast<uint8_t>(TakeBits(8));
    } else {
      const uint32_t index = TakeBits(BitsForCount(set.count));
      if (InExhausted()) break;
      if (index >= set.count) throw EAbReadError();
      c = set.bytes[index];
    }
    last = c;
    if (InExhausted()) break;

    switch (state) {
      case 0:
        if (c != kMarker)
          PutByte(c);
        else
          state = 1;
        break;
      case 1:
        if (c == 0) {
          PutByte(kMarker);
          state = 0;
        } else {
          v = c;
          length = c & mask;
          state = length == mask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        const int32_t back = ((v >> (8 - factor)) & ((1 << factor) - 1)) * 256 + c + 1;
        CopyEarlierBytes(back, length + 3);
        state = 0;
        break;
      }
    }
  }
}
