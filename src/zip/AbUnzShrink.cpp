// AbUnzShrink.cpp - method 1, Shrinking: dynamic LZW with 9- to 13-bit codes and partial clearing.
#include <vector>

#include "archive/AbExcept.h"
#include "zip/AbUnzPrc.h"

namespace {
constexpr int kTableSize = 8193;  // codes 0 to 8191 and one spare entry
constexpr int kCodeLimit = 8192;
constexpr int kFirstFree = 257;
constexpr int kControlCode = 256;
constexpr int kMaxCodeSize = 13;
constexpr uint16_t kFree = 0xFFFF;
constexpr uint16_t kMark = 0x8000;

struct TShrinkTables {
  std::vector<uint16_t> prefix = std::vector<uint16_t>(kTableSize, kFree);
  std::vector<uint8_t> suffix = std::vector<uint8_t>(kTableSize, 0);
  std::vector<uint8_t> stack = std::vector<uint8_t>(kTableSize);
  int stackTop = 0;
  int nextFree = kFirstFree;

  TShrinkTables() {
    for (int c = 0; c < 256; ++c) {
      prefix[c] = 0;
      suffix[c] = static_cast<uint8_t>(c);
    }
  }

  // A chain longer than the stack cannot come from valid data (it loops through free codes).
  void Push(uint8_t b) {
    if (stackTop == kTableSize) throw EAbReadError();
    stack[stackTop++] = b;
  }

  void AdvanceNextFree() {
    while (nextFree < kCodeLimit && prefix[nextFree] != kFree) ++nextFree;
  }

  // Frees every code from 257 to nextFree - 1 that is not the prefix of another such code.
  void PartialClear() {
    for (int c = kFirstFree; c < nextFree; ++c) prefix[c] |= kMark;
    for (int c = kFirstFree; c < nextFree; ++c) {
      const int p = prefix[c] & ~kMark;
      // A free entry (all ones) names no prefix; and a free code stays free even when corrupt
      // data made it the prefix of another entry.
      if (p >= kFirstFree && p < kTableSize && prefix[p] != kFree) prefix[p] &= static_cast<uint16_t>(~kMark);
    }
    for (int c = kFirstFree; c < nextFree; ++c)
      if (prefix[c] & kMark) prefix[c] = kFree;
    nextFree = kFirstFree;
    AdvanceNextFree();
  }
};
}  // namespace

void TAbUnzipHelper::DecodeShrunk() {
  TShrinkTables t;
  int codeSize = 9;
  uint32_t old = TakeBits(codeSize);
  if (InExhausted()) return;
  auto lastChar = static_cast<uint8_t>(old & 0xFF);
  PutByte(lastChar);

  while (!InExhausted()) {
    uint32_t code = TakeBits(codeSize);
    while (code == kControlCode && !InExhausted()) {
      const uint32_t sub = TakeBits(codeSize);
      if (sub == 1) {
        // A fifth widening would make codes that index past the tables.
        if (codeSize == kMaxCodeSize) {
          if (!InExhausted()) throw EAbReadError();
        } else {
          ++codeSize;
        }
      } else if (sub == 2) {
        t.PartialClear();
      }
      code = TakeBits(codeSize);
    }
    if (InExhausted()) return;
    const uint32_t current = code;

    t.stackTop = 0;
    if (t.prefix[code] == kFree) {  // the code being defined right now
      t.Push(lastChar);
      code = old;
    }
    while (code >= kFirstFree) {
      if (t.prefix[code] == kFree) {
        t.Push(lastChar);
        code = old;
      } else {
        t.Push(t.suffix[code]);
        code = t.prefix[code];
      }
    }
    lastChar = t.suffix[code];
    PutByte(lastChar);
    while (t.stackTop > 0) PutByte(t.stack[--t.stackTop]);

    if (t.nextFree < kCodeLimit) {
      t.prefix[t.nextFree] = static_cast<uint16_t>(old);
      t.suffix[t.nextFree] = lastChar;
      t.AdvanceNextFree();
    }
    old = current;
  }
}
