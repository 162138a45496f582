// AbDfDec.cpp - the inflate driver: block loop, stored, fixed and dynamic blocks, code-length
// reading, the symbol decoding loop and the translation of internal failures.
//
// Symbols are decoded by two loops that leave identical results, positions and errors:
//  - the careful loop takes one symbol through the bit reader's peek/discard and the window's
//    append operations, exactly as the reader and the window define them;
//  - the fast loop runs while the reader's buffer holds enough unread bytes that no refill, pad
//    or end of input can fall due, and while the window's memory has room (without a part limit
//    it runs past slide points; the window catches up with them afterwards, in the same 32 KiB
//    pieces). Both bounds become one output limit, tested once a round. It keeps the bits in a
//    64-bit register refilled without branches, looks up each symbol once (literal, length base
//    or distance base plus extra bits, consumed with one shift), copies matches a word at a time,
//    tests distances only while the output is shorter than the window, and on leaving puts back
//    the reader state that the careful loop would have reached. Anything unusual (end of block, a
//    bad symbol, a far distance, a long Deflate64 match near the limit) rewinds to the symbol's
//    start and is left to the careful loop.
#include "inflate/AbDfDec.h"

#include <bit>
#include <cstring>
#include <memory>

#include "inflate/AbDfHufD.h"
#include "inflate/AbDfLookupTable.h"
#include "inflate/AbDfOutW.h"
#include "inflate/AbDfStrm.h"
#include "platform/ThreadSpare.h"

static_assert(std::endian::native == std::endian::little, "the decoding loop loads little-endian words");

namespace {

#if defined(__GNUC__) || defined(__clang__)
#define ABZ_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ABZ_ALWAYS_INLINE inline
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ABZ_INFLATE_BMI2 1
// gcc would keep the constant -1 of the extra-bit masks in a register (moving it out of the
// loop) and then no longer see the bzhi in them; the loop has nothing else to move out.
#if defined(__clang__)
#define ABZ_TARGET_BMI2 __attribute__((target("bmi2")))
#else
#define ABZ_TARGET_BMI2 __attribute__((target("bmi2"), optimize("no-move-loop-invariants")))
#endif
#else
#define ABZ_INFLATE_BMI2 0
#endif

// The order in which the code-length code's lengths are sent.
constexpr int32_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr int32_t kMaxLengthCodes = 286;
constexpr int32_t kWorkingLengths = 318;  // 286 literal/length plus 32 distance code lengths
static_assert(kWorkingLengths == kMaxLengthCodes + 32);

// Unread input bytes the fast loop needs before a round: one 8-byte refill, a second one before
// a match, and room so that the reader itself would not have refilled either.
constexpr ptrdiff_t kFastInputMargin = 32;
static_assert(kFastInputMargin < TAbDfInBitStream::BufferSize, "a full input buffer lets the fast loop run");
constexpr int32_t kMaxDeflateMatch = 258;

// Builds the fixed tables when the program starts, not inside the first run.
[[maybe_unused]] const bool kFixedCodesReady = (StaticLiteralTable(), StaticDistanceTable(),
                                                 TAbDfLookupTable::FixedLiteral(false), TAbDfLookupTable::FixedLiteral(true),
                                                 TAbDfLookupTable::FixedDistance(false),
                                                 TAbDfLookupTable::FixedDistance(true), true);

[[noreturn]] void Corrupt(const char* cause) { throw EAbInternalInflateError(cause); }

inline uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t LoadLE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Copy8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }

// Copies a match inside the window memory. Distances of 8 or more: five words without a test
// (most matches are at most 40 bytes long), then five words a step while bytes remain; the words
// are copied one after another, so a word may read what the one before it wrote. Writes up to
// kCopyStep - 1 bytes past the end it returns; distances 1 to 7 up to 15.
constexpr uint32_t kCopyStep = 40;
ABZ_ALWAYS_INLINE void CopyStep(uint8_t* to, const uint8_t* from) {
  Copy8(to, from);
  Copy8(to + 8, from + 8);
  Copy8(to + 16, from + 16);
  Copy8(to + 24, from + 24);
  Copy8(to + 32, from + 32);
}
ABZ_ALWAYS_INLINE uint8_t* CopyMatch(uint8_t* out, uint32_t length, uint32_t distance) {
  const uint8_t* from = out - distance;
  uint8_t* const end = out + length;
  if (distance >= 8) [[likely]] {
    CopyStep(out, from);
    if (length > kCopyStep) [[unlikely]] {
      do {
        out += kCopyStep;
        from += kCopyStep;
        CopyStep(out, from);
      } while (out + kCopyStep < end);
    }
  } else if (distance == 1) {
    const uint64_t v = 0x0101010101010101ull * *from;
    do {
      std::memcpy(out, &v, 8);
      std::memcpy(out + 8, &v, 8);
      out += 16;
    } while (out < end);
  } else {
    // Distances 2 to 7: the first 8 bytes one at a time, then whole words copied from the
    // smallest multiple of the distance that is at least 8 back (the pattern repeats there too).
    // The smallest multiple of each distance 2-7 that is at least 8.
    static constexpr uint8_t kPeriod[8] = {0, 0, 8, 9, 8, 10, 12, 14};
    for (int i = 0; i < 8; ++i) out[i] = from[i];
    const uint32_t period = kPeriod[distance];
    for (uint8_t* to = out + 8; to < end; to += 8) Copy8(to, to - period);
  }
  return end;
}

// The fast loop's budget. A refill leaves at least kRefillBits bits held; a code takes at most
// kMaxCodeBits.
constexpr uint32_t kRefillBits = 56;
constexpr uint32_t kMaxCodeBits = 15;
constexpr uint32_t kMaxLengthExtra = 5, kMaxLengthExtra64 = 16;
constexpr uint32_t kMaxDistanceExtra = 13, kMaxDistanceExtra64 = 14;
constexpr int32_t kLiteralRounds = 4;  // literals per refill
// Literals taken straight from the main table are at most LiteralMainBits long: four of them
// and the main-table lookup of the next symbol fit one refill.
static_assert((kLiteralRounds + 1) * TAbDfLookupTable::LiteralMainBits <= static_cast<int32_t>(kRefillBits));
// A length is decoded from a refill; then a distance and the main-table lookup of the next
// symbol need kDistanceBits(64) + kLitBits more, and a second refill comes first when fewer
// are held (after a long length, and after most Deflate64 ones).
constexpr uint32_t kDistanceBits = kMaxCodeBits + kMaxDistanceExtra;
constexpr uint32_t kDistanceBits64 = kMaxCodeBits + kMaxDistanceExtra64;
static_assert(kMaxCodeBits + kMaxLengthExtra <= kRefillBits && kMaxCodeBits + kMaxLengthExtra64 <= kRefillBits);
static_assert(kDistanceBits64 + TAbDfLookupTable::LiteralMainBits <= kRefillBits);
// A refill loads 8 bytes and takes at most 7; two refills a round stay inside the input margin.
static_assert(2 * 8 <= kFastInputMargin);
// FastRefill adds whole bytes until 56 to 63 bits are held; that count is bitsLeft | kRefillBits
// only while kRefillBits is 64 - 8.
static_assert(kRefillBits == 64 - 8);
// A round's literals, or one Deflate match, stay below the stop. CopyMatch writes its first
// kCopyStep bytes whatever the length (still below the stop) and a longer match up to
// kCopyStep - 1 bytes past the end it reports, into the window's overrun slack.
constexpr ptrdiff_t kOutMargin = kMaxDeflateMatch + 8;
static_assert(kLiteralRounds + kMaxDeflateMatch <= kOutMargin);
static_assert(kCopyStep <= kOutMargin && kCopyStep - 1 <= TAbDfOutputWindow::OverrunSlack && 15 <= kCopyStep - 1);
static_assert(TAbDfLookupTable::LiteralMainBits <= static_cast<int32_t>(kMaxCodeBits) &&
              TAbDfLookupTable::DistanceMainBits <= static_cast<int32_t>(kMaxCodeBits));
// The loop tests only the output against its limit; that limit is set so that the input cannot
// run out first. A symbol takes at most kBitsPerByte bits per byte it writes: a literal at most
// kMaxCodeBits for one byte, a match a length and a distance with their extra bits for at least 3.
constexpr uint32_t kBitsPerByte = 16, kBitsPerByte64 = 20;
static_assert(kMaxCodeBits <= kBitsPerByte && kMaxCodeBits <= kBitsPerByte64);
static_assert(kMaxCodeBits + kMaxLengthExtra + kDistanceBits <= 3 * kBitsPerByte);
static_assert(kMaxCodeBits + kMaxLengthExtra64 + kDistanceBits64 <= 3 * kBitsPerByte64);
// Distances never reach further back than this; once as many bytes are written, no distance
// needs a test.
constexpr ptrdiff_t kMaxDistance = 32768, kMaxDistance64 = 65536;

// What the fast loop works on: taken from the reader and the window, handed back after.
struct TFastRun {
  const uint8_t* in;
  const uint8_t* inFastEnd;   // unread input the loop may stand on at the end of a round
  uint8_t* out;
  uint8_t* outStop;           // the output limit of the window (a round ends below it)
  const uint8_t* stop;
  const uint8_t* history;
  uint64_t bitBuf;
  uint32_t bitsLeft;
  const uint32_t* litEntries;
  const uint32_t* distEntries;
  bool rewound = false;  // stopped at an unusual symbol, in/bitsLeft name its start
};

// The output limit of a stretch of the loop: below the window's limit (and, while distances are
// tested, the first kMaxDistance bytes), and close enough that the input margin holds at any
// round's end: after a refill in * 8 is at most the bits taken plus 63, and the bits taken grow
// by at most BitsPerByte a byte written.
template <uint32_t BitsPerByte>
ABZ_ALWAYS_INLINE uint8_t* FastOutLimit(const uint8_t* in, const uint8_t* inFastEnd, uint8_t* out, uint8_t* outStop) {
  const ptrdiff_t bits = (inFastEnd - in) * 8 - 63;
  if (bits <= 0) return out;
  const ptrdiff_t bytes = bits / BitsPerByte;
  return outStop - out < bytes ? outStop : out + bytes;
}

// The tables the fast loop runs on have main tables of exactly MainBits (only an oversubscribed
// code, in corrupt data, has another width; it is left to the careful loop).
constexpr int32_t kLitBits = TAbDfLookupTable::LiteralMainBits;
constexpr int32_t kDistBits = TAbDfLookupTable::DistanceMainBits;
template <int32_t MainBits>
ABZ_ALWAYS_INLINE uint32_t SubtableEntry(const uint32_t* entries, uint32_t link, uint64_t bits) {
  return entries[(link >> 16) + ((bits >> MainBits) & ((1u << ((link >> 8) & 31)) - 1))];
}
// EntryExtraValue for a length or distance entry: such an entry has no flag set, so bits 8 up to
// 13 hold just the code length. The mask takes the entry's low byte (a count below 64) as it is,
// which compilers turn into one bzhi where BMI2 is at hand; the shift takes bits 8-13 unmasked.
ABZ_ALWAYS_INLINE uint32_t FastExtraValue(uint32_t entry, uint64_t bits) {
  return static_cast<uint32_t>((bits & ((uint64_t{1} << static_cast<uint8_t>(entry)) - 1)) >> ((entry >> 8) & 63));
}
static_assert((dfe_Special >> 8) < 64 && (dfe_Subtable >> 8) >= 64 && (dfe_Literal >> 8) >= 64,
              "only the special flag lies in bits 8-13, and valued entries never carry it");
// A length or distance entry that is not a plain value carries one of these.
constexpr uint32_t kUnusual = dfe_Subtable | dfe_Special;

// The refill keeps every bit below bitsLeft and adds whole bytes above; afterwards at least
// kRefillBits are held. Bits above bitsLeft are the input's next bits, so OR-ing them again is
// harmless. Only the low byte of bitsLeft counts (consuming subtracts whole entries, whose bits
// above the low byte do not matter); it is at most 63.
ABZ_ALWAYS_INLINE void FastRefill(const uint8_t*& in, uint64_t& bitBuf, uint32_t& bitsLeft) {
  bitBuf |= LoadLE64(in) << (bitsLeft & 63);
  in += 7 - ((bitsLeft >> 3) & 7);
  bitsLeft |= kRefillBits;
}

// The loop proper. Checked: the output may still be within kMaxDistance of its start, so every
// distance is tested against it.
template <bool D64, bool Checked>
ABZ_ALWAYS_INLINE void FastBody(TFastRun& r) {
  constexpr uint32_t kLitMask = (1u << kLitBits) - 1;
  constexpr uint32_t kDistMask = (1u << kDistBits) - 1;
  constexpr uint32_t kBits = D64 ? kBitsPerByte64 : kBitsPerByte;
  const uint8_t* in = r.in;
  uint8_t* out = r.out;
  uint64_t bitBuf = r.bitBuf;
  uint32_t bitsLeft = r.bitsLeft;
  const uint32_t* const litEntries = r.litEntries;
  const uint32_t* const distEntries = r.distEntries;
  // Takes the bits of the entry's symbol (with its extra bits). The count is below 64, so the
  // shift uses the entry's low byte as it is, and subtracting the whole entry leaves the right
  // low byte in bitsLeft.
  auto consume = [&](uint32_t entry) {
    bitBuf >>= static_cast<uint8_t>(entry);
    bitsLeft -= entry;
  };
  // An unusual symbol is given back to the careful loop: in/bitsLeft with these bits added
  // (those of the symbol taken so far) name its start, since a refill adds as many bits as it
  // advances in.
  uint32_t rewindBits;
  uint8_t* outFastEnd = FastOutLimit<kBits>(in, r.inFastEnd, out, r.outStop);
  if (out >= outFastEnd) goto leave;

  // Each round starts with at least kRefillBits held and the main-table entry of the next symbol
  // already loaded (a refill only adds bits above the held ones, so a loaded entry stays valid),
  // and ends with a refill and the next entry loaded.
  FastRefill(in, bitBuf, bitsLeft);
  {
    uint32_t entry = litEntries[bitBuf & kLitMask];
    for (;;) {
      do {
        if (entry & dfe_Literal) {
          // Literals straight from the main table take at most kLitBits each.
          consume(entry);
          *out++ = static_cast<uint8_t>(entry >> 16);
          entry = litEntries[bitBuf & kLitMask];
          for (int32_t round = 1; round < kLiteralRounds && (entry & dfe_Literal); ++round) {
            consume(entry);
            *out++ = static_cast<uint8_t>(entry >> 16);
            entry = litEntries[bitBuf & kLitMask];
          }
          FastRefill(in, bitBuf, bitsLeft);
          continue;
        }
        if (entry & kUnusual) [[unlikely]] {
          if (entry & dfe_Subtable) {
            entry = SubtableEntry<kLitBits>(litEntries, entry, bitBuf);
            if (entry & dfe_Literal) {
              consume(entry);
              *out++ = static_cast<uint8_t>(entry >> 16);
              FastRefill(in, bitBuf, bitsLeft);
              entry = litEntries[bitBuf & kLitMask];
              continue;
            }
          }
          if (entry & dfe_Special) goto giveBack;
        }
        {
          const uint32_t lengthBits = static_cast<uint8_t>(entry);
          const uint32_t length = (entry >> 16) + FastExtraValue(entry, bitBuf);
          consume(entry);
          // The distance and the next symbol's main-table entry are taken from bits held here, so
          // that the entry after the match loads without waiting for the refill.
          if ((bitsLeft & 0xFF) < (D64 ? kDistanceBits64 : kDistanceBits) + kLitBits) FastRefill(in, bitBuf, bitsLeft);
          entry = distEntries[bitBuf & kDistMask];
          if (entry & kUnusual) [[unlikely]] {
            if (entry & dfe_Subtable) entry = SubtableEntry<kDistBits>(distEntries, entry, bitBuf);
            if (entry & dfe_Special) {
              rewindBits = lengthBits;
              goto rewind;
            }
          }
          const uint32_t distance = (entry >> 16) + FastExtraValue(entry, bitBuf);
          consume(entry);
          if ((Checked && distance > static_cast<uint32_t>(out - r.history)) ||
              (D64 && length >= static_cast<uint32_t>(r.stop - out))) [[unlikely]] {
            rewindBits = lengthBits + static_cast<uint8_t>(entry);
            goto rewind;
          }
          // The next symbol's entry loads while the match is copied; the refill only adds bits
          // above the ones it was looked up from.
          entry = litEntries[bitBuf & kLitMask];
          FastRefill(in, bitBuf, bitsLeft);
          out = CopyMatch(out, length, distance);
        }
      } while (out < outFastEnd);
      // The limit set from the input margin is passed; a new one from where the input stands.
      outFastEnd = FastOutLimit<kBits>(in, r.inFastEnd, out, r.outStop);
      if (out >= outFastEnd) break;
    }
  }
leave:
  r.in = in;
  r.bitsLeft = bitsLeft & 0xFF;
  r.out = out;
  return;
giveBack:  // nothing of the symbol taken yet
  r.in = in;
  r.bitsLeft = bitsLeft & 0xFF;
  r.out = out;
  r.rewound = true;
  return;
rewind:
  r.in = in;
  r.bitsLeft = (bitsLeft & 0xFF) + rewindBits;
  r.out = out;
  r.rewound = true;
}

void FastDeflate(TFastRun& r) { FastBody<false, false>(r); }
void FastDeflate64(TFastRun& r) { FastBody<true, false>(r); }
void FastDeflateChecked(TFastRun& r) { FastBody<false, true>(r); }
void FastDeflate64Checked(TFastRun& r) { FastBody<true, true>(r); }
#if ABZ_INFLATE_BMI2
// The same loops with BMI2's shifts and masks (shrx, bzhi), chosen when the processor has them.
ABZ_TARGET_BMI2 void FastDeflateBmi2(TFastRun& r) { FastBody<false, false>(r); }
ABZ_TARGET_BMI2 void FastDeflate64Bmi2(TFastRun& r) { FastBody<true, false>(r); }
ABZ_TARGET_BMI2 void FastDeflateCheckedBmi2(TFastRun& r) { FastBody<false, true>(r); }
ABZ_TARGET_BMI2 void FastDeflate64CheckedBmi2(TFastRun& r) { FastBody<true, true>(r); }
#endif

using TFastLoop = void (*)(TFastRun&);
// Indexed by [deflate64][checked].
struct TFastLoops {
  TFastLoop loop[2][2];
};

TFastLoops ChooseFastLoops() {
#if ABZ_INFLATE_BMI2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("bmi2")) {
    return {{{FastDeflateBmi2, FastDeflateCheckedBmi2}, {FastDeflate64Bmi2, FastDeflate64CheckedBmi2}}};
  }
#endif
  return {{{FastDeflate, FastDeflateChecked}, {FastDeflate64, FastDeflate64Checked}}};
}
// Chosen once when the program starts.
const TFastLoops kFastLoops = ChooseFastLoops();

// Sets the reader to where its own peek/discard steps would stand after consuming the input up
// to (in * 8 - bitsLeft): words are taken 4 bytes at a time from the grid the reader started on,
// only when a bit of them is needed.
void PutBackReader(TAbDfInBitStream& bits, const uint8_t* grid, uint32_t heldBits, int32_t heldCount,
                   const uint8_t* in, uint32_t bitsLeft) {
  const int64_t consumed = (in - grid) * 8 - static_cast<int64_t>(bitsLeft);
  if (consumed <= 0) {
    const int32_t used = heldCount + static_cast<int32_t>(consumed);
    bits.SetState(grid, used >= 32 ? 0 : heldBits >> used, heldCount - used);
    return;
  }
  const uint8_t* pos = grid + ((consumed + 31) / 32) * 4;
  const int32_t held = static_cast<int32_t>((pos - grid) * 8 - consumed);
  bits.SetState(pos, held == 0 ? 0 : LoadLE32(pos - 4) >> (32 - held), held);
}

class TDecodeLoop {
public:
  TDecodeLoop(TAbDfInBitStream& bits, TAbDfOutputWindow& window, const TAbDfLookupTable& lit,
              const TAbDfLookupTable& dist, bool deflate64)
      : bits_(bits), window_(window), lit_(lit), dist_(dist), deflate64_(deflate64) {}

  void Run() {
    for (;;) {
      if (FastLoop()) continue;
      if (CarefulSymbol()) return;
    }
  }

private:
  // True when it stopped where distances no longer need a test and should run again at once.
  bool FastLoop();
  bool CarefulSymbol();

  TAbDfInBitStream& bits_;
  TAbDfOutputWindow& window_;
  const TAbDfLookupTable& lit_;
  const TAbDfLookupTable& dist_;
  bool deflate64_;
};

bool TDecodeLoop::FastLoop() {
  const uint8_t* in = bits_.BytePos();
  const uint8_t* const inEnd = bits_.ByteEnd();
  uint8_t* out = window_.FillPos();
  uint8_t* const stop = window_.FastLimit();
  if (inEnd - in < kFastInputMargin || stop - out <= kOutMargin) return false;
  if (lit_.MainBits() != kLitBits || dist_.MainBits() != kDistBits) return false;
  const uint32_t heldBits = bits_.HeldBits();
  const int32_t heldCount = bits_.HeldCount();
  uint8_t* const history = window_.HistoryStart();
  // Until the output reaches kMaxDistance (kMaxDistance64) bytes, the checked loop runs, up to
  // that point at most.
  const ptrdiff_t window = deflate64_ ? kMaxDistance64 : kMaxDistance;
  const bool checked = out - history < window;
  uint8_t* outStop = stop - kOutMargin;
  if (checked && outStop - history > window) outStop = history + window;
  TFastRun run{in,      inEnd - kFastInputMargin, out, outStop, stop, history, heldBits, static_cast<uint32_t>(heldCount),
               lit_.Entries(), dist_.Entries()};
  kFastLoops.loop[deflate64_][checked](run);
  PutBackReader(bits_, in, heldBits, heldCount, run.in, run.bitsLeft);
  window_.SetFillPos(run.out);
  window_.CatchUp();
  return checked && !run.rewound && window_.FillPos() - history >= window;
}

// One symbol through the reader and the window; true at the end of the block.
bool TDecodeLoop::CarefulSymbol() {
  const uint32_t peek = bits_.PeekBits(lit_.LookupBitLength() + (deflate64_ ? 16 : 5));
  const uint32_t entry = lit_.Lookup(peek);
  if (entry & dfe_Literal) {
    window_.AppendLiteral(static_cast<uint8_t>(entry >> 16));
    bits_.DiscardBits(static_cast<int32_t>(EntryBits(entry)));
    return false;
  }
  if (entry & dfe_Special) {
    if ((entry >> 16) == dfe_EndOfBlock) {
      bits_.DiscardBits(static_cast<int32_t>(EntryBits(entry)));
      return true;
    }
    Corrupt("decoded an invalid length symbol: greater than 285 [DecodeData]");
  }
  const int32_t length = static_cast<int32_t>((entry >> 16) + EntryExtraValue(entry, peek));
  bits_.DiscardBits(static_cast<int32_t>(EntryBits(entry)));

  const uint32_t distPeek = bits_.PeekBits(dist_.LookupBitLength() + 14);
  const uint32_t distEntry = dist_.Lookup(distPeek);
  if (distEntry & dfe_Special) {
    if (!deflate64_) Corrupt("decoded an invalid distance symbol: greater than 29 [DecodeData]");
    bits_.DiscardBits(255 + 255);  // a missing code's length and extra-bit fields: the range error
  }
  const int32_t distance = static_cast<int32_t>((distEntry >> 16) + EntryExtraValue(distEntry, distPeek));
  bits_.DiscardBits(static_cast<int32_t>(EntryBits(distEntry)));
  window_.AppendMatch(length, distance);
  return false;
}

void InflateStoredBlock(TAbDfInBitStream& bits, TAbDfOutputWindow& window) {
  bits.AlignToByte();
  uint8_t header[4];
  bits.ReadBuffer(header, 4);
  const uint32_t len = header[0] | (header[1] << 8);
  const uint32_t nlen = header[2] | (header[3] << 8);
  if (nlen != (~len & 0xFFFF)) {
    Corrupt("invalid stored block (length and NOT length do not match) [InflateStoredBlock]");
  }
  // Straight from the reader's buffer into the window, or read into the window in place.
  struct TStoredTarget {
    TAbDfOutputWindow& window;
    void Append(const uint8_t* data, int32_t count) { window.AppendBlock(data, count); }
    uint8_t* Room(int32_t count) { return window.BlockRoom(count); }
    void Commit(int32_t count) { window.CommitBlock(count); }
  } target{window};
  bits.PassBytes(static_cast<int32_t>(len), target);
}

void InflateStaticBlock(TAbDfInBitStream& bits, TAbDfOutputWindow& window, bool deflate64) {
  TDecodeLoop(bits, window, TAbDfLookupTable::FixedLiteral(deflate64), TAbDfLookupTable::FixedDistance(deflate64),
              deflate64)
      .Run();
}

// Decodes code lengths from position i on with a local 64-bit bit buffer while the reader's
// buffer holds enough unread bytes, as the careful steps below would; stops before anything
// unusual (a bad symbol, a repeat with nothing before it), which the careful steps then raise.
// Returns the position reached.
#if defined(__GNUC__) || defined(__clang__)
// Kept out of its caller so that its few values stay in registers.
__attribute__((noinline))
#endif
int32_t FastCodeLengths(TAbDfInBitStream& bits, const TAbDfDecodeHuffmanTree& codeLengthCode, int32_t i,
                        int32_t count, int32_t* lengths) {
  const uint8_t* const grid = bits.BytePos();
  if (bits.ByteEnd() - grid < kFastInputMargin) return i;
  const uint8_t* const inFastEnd = bits.ByteEnd() - kFastInputMargin;
  const uint32_t heldBits = bits.HeldBits();
  const int32_t heldCount = bits.HeldCount();
  const uint32_t lookupMask = (1u << codeLengthCode.LookupBitLength()) - 1;
  const uint32_t* const table = codeLengthCode.DecodeTable();
  const uint8_t* in = grid;
  uint64_t bitBuf = heldBits;
  uint32_t bitsLeft = static_cast<uint32_t>(heldCount);
  // A code-length symbol takes at most 7 + 7 bits: one refill covers it.
  static_assert(7 + 7 <= kRefillBits);
  while (i < count && in <= inFastEnd) {
    FastRefill(in, bitBuf, bitsLeft);
    // Every code in the table is at most LookupBitLength long; positions no code reaches hold
    // the no-code entry, whose symbol is above 18.
    const uint32_t entry = table[static_cast<uint32_t>(bitBuf) & lookupMask];
    const uint32_t symbol = entry & 0xFFFF;
    const uint32_t codeLength = (entry >> 16) & 0xFF;
    if (symbol > 18) break;
    const uint32_t after = static_cast<uint32_t>(bitBuf >> codeLength);
    uint32_t taken = codeLength;
    if (symbol <= 15) {
      lengths[i++] = static_cast<int32_t>(symbol);
    } else if (symbol == 16) {
      if (i == 0) break;
      const int32_t run = 3 + static_cast<int32_t>(after & 3);
      const int32_t previous = lengths[i - 1];
      for (int32_t k = 0; k < run && i + k < kWorkingLengths; ++k) lengths[i + k] = previous;
      i += run;
      taken += 2;
    } else if (symbol == 17) {
      i += 3 + static_cast<int32_t>(after & 7);
      taken += 3;
    } else {
      i += 11 + static_cast<int32_t>(after & 0x7F);
      taken += 7;
    }
    bitBuf >>= taken;
    bitsLeft -= taken;
  }
  PutBackReader(bits, grid, heldBits, heldCount, in, bitsLeft);
  return i;
}

void ReadLitDistCodeLengths(TAbDfInBitStream& bits, const TAbDfDecodeHuffmanTree& codeLengthCode, int32_t count,
                            int32_t* lengths) {
  std::fill(lengths, lengths + kWorkingLengths, 0);
  const int32_t lookupBits = codeLengthCode.LookupBitLength();
  const uint32_t lookupMask = (1u << lookupBits) - 1;
  int32_t i = 0;
  while (i < count) {
    i = FastCodeLengths(bits, codeLengthCode, i, count, lengths);
    if (i >= count) break;
    const uint32_t peek = bits.PeekBits(lookupBits + 7);
    const uint32_t entry = codeLengthCode.Decode(peek & lookupMask);
    const uint32_t symbol = entry & 0xFFFF;
    const int32_t codeLength = static_cast<int32_t>((entry >> 16) & 0xFF);
    if (symbol > 18) Corrupt("decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}");
    if (codeLength == 0 || codeLength > lookupBits) {
      Corrupt("decoded a code length out of range {ReadLitDistCodeLengths}");
    }
    const uint32_t after = peek >> codeLength;
    if (symbol <= 15) {
      lengths[i++] = static_cast<int32_t>(symbol);
      bits.DiscardBits(codeLength);
    } else if (symbol == 16) {
      if (i == 0) Corrupt("repeat of the previous code length before any code length {ReadLitDistCodeLengths}");
      const int32_t run = 3 + static_cast<int32_t>(after & 3);
      const int32_t previous = lengths[i - 1];
      // A run of 16, 17 or 18 may end beyond count (zlib rejects such a stream: "invalid bit
      // length repeat"). It is accepted here on purpose: the lengths the tables are built from are
      // the first count entries, which a run past the end fills exactly as a run that stops at
      // count would, and what lies beyond count is never read. Only the write is bounded: entries
      // past the working array are dropped, not written.
      for (int32_t k = 0; k < run && i + k < kWorkingLengths; ++k) lengths[i + k] = previous;
      i += run;
      bits.DiscardBits(codeLength + 2);
    } else if (symbol == 17) {
      i += 3 + static_cast<int32_t>(after & 7);
      bits.DiscardBits(codeLength + 3);
    } else {
      i += 11 + static_cast<int32_t>(after & 0x7F);
      bits.DiscardBits(codeLength + 7);
    }
  }
}

// The per-run memory of dynamic blocks, allocated at the first one.
struct TDynamicTables {
  TAbDfLookupTable literal;
  TAbDfLookupTable distance;
  int32_t lengths[kWorkingLengths];
};

void InflateDynamicBlock(TAbDfInBitStream& bits, TAbDfOutputWindow& window, bool deflate64,
                         std::unique_ptr<TDynamicTables>& tables) {
  const int32_t hlit = static_cast<int32_t>(bits.ReadBits(5)) + 257;
  const int32_t hdist = static_cast<int32_t>(bits.ReadBits(5)) + 1;
  const int32_t hclen = static_cast<int32_t>(bits.ReadBits(4)) + 4;
  if (hlit > kMaxLengthCodes) {
    Corrupt("count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]");
  }
  if (!deflate64 && hdist > 30) {
    Corrupt("count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]");
  }
  if (!tables) tables = std::make_unique<TDynamicTables>();
  int32_t* lengths = tables->lengths;
  std::fill(lengths, lengths + 19, 0);
  for (int32_t i = 0; i < hclen; ++i) lengths[kCodeLengthOrder[i]] = static_cast<int32_t>(bits.ReadBits(3));

  TAbDfDecodeHuffmanTree codeLengthCode(19, 7, tuDecode);
  codeLengthCode.Build(lengths, 0, 19, nullptr, 19);
  ReadLitDistCodeLengths(bits, codeLengthCode, hlit + hdist, lengths);
  tables->literal.Build(lengths, 0, hlit, daLiteralLength, deflate64);
  tables->distance.Build(lengths, hlit, hdist, daDistance, deflate64);
  TDecodeLoop(bits, window, tables->literal, tables->distance, deflate64).Run();
}

// One block; true when it was the final one.
bool InflateBlock(TAbDfInBitStream& bits, TAbDfOutputWindow& window, bool deflate64,
                  std::unique_ptr<TDynamicTables>& tables) {
  const bool finalBlock = bits.ReadBit();
  switch (bits.ReadBits(2)) {
    case 0:
      InflateStoredBlock(bits, window);
      break;
    case 1:
      InflateStaticBlock(bits, window, deflate64);
      break;
    case 2:
      InflateDynamicBlock(bits, window, deflate64, tables);
      break;
    default:
      Corrupt("starting new block, but invalid block type [Inflate]");
  }
  return finalBlock;
}

// The dynamic-block memory of the last run on this thread; allocated at the first dynamic block.
using TTablesLoan = TThreadSpare<TDynamicTables, TDynamicTables>;
std::unique_ptr<TDynamicTables> NoTablesYet() { return nullptr; }

void InflateBlocks(TAbDfInBitStream& bits, TAbDfOutputWindow& window, bool deflate64) {
  TTablesLoan loan(NoTablesYet);
  while (!InflateBlock(bits, window, deflate64, loan.Item())) {
  }
}

// The bit of the source the reader stands on, counted from the source's start: what Release
// would give back, in bits. Beyond the source's size once pad bits were taken.
int64_t ReaderBitPosition(TStream& source, const TAbDfInBitStream& bits) {
  const int64_t unreadFromSource = (bits.ByteEnd() - bits.BytePos()) - bits.PadCount();
  return (source.Position() - unreadFromSource) * 8 - bits.HeldCount();
}

// What one run owns, released in the order the engine defines: window (writes out what it
// holds), bit reader (gives unconsumed bytes back), decrypting stream, logger.
struct TInflateRun {
  std::unique_ptr<TAbLogger> logger;
  std::unique_ptr<TStream> decryptor;
  std::unique_ptr<TAbDfInBitStream> bits;
  std::unique_ptr<TAbDfOutputWindow> window;

  void CleanUp() {
    if (window) {
      const std::unique_ptr<TAbDfOutputWindow> w = std::move(window);
      w->Close();
    }
    if (bits) {
      const std::unique_ptr<TAbDfInBitStream> b = std::move(bits);
      b->Release();
    }
    decryptor.reset();
    logger.reset();
  }
};

}  // namespace

TAbInflateStretch InflateStretch(TStream& source, const TAbInflateStretchPlan& plan, TStream& dest) {
  try {
    source.Seek(plan.StartBit / 8, soBeginning);
    TAbDfInBitStream bits(&source, {}, 0);
    TAbDfOutputWindow window(dest, plan.Deflate64, true, 0, false);
    window.Preload(plan.History, plan.HistorySize);
    if (plan.StartBit % 8 != 0) bits.ReadBits(static_cast<int32_t>(plan.StartBit % 8));
    TTablesLoan loan(NoTablesYet);
    TAbInflateStretch result;
    const int64_t destStart = dest.Position();
    for (;;) {
      result.Final = InflateBlock(bits, window, plan.Deflate64, loan.Item());
      result.EndBit = ReaderBitPosition(source, bits);
      if (result.Final || result.EndBit >= plan.StopBit || window.OutputPosition() - destStart >= plan.OutputStop) break;
    }
    window.FinalChecksum();
    return result;
  } catch (const EAbInternalInflateError& e) {
    throw EAbInflateError(e.Message());
  }
}

uint32_t Inflate(TStream& aSource, TStream& aDest, TAbDeflateHelper* aHelper) {
  TAbDeflateHelper options;
  if (aHelper != nullptr) options.TakeSettingsFrom(*aHelper);
  const int64_t sourceStart = aSource.Position();
  const int64_t destStart = aDest.Position();
  if (!options.OnPercentDone) {
    options.SetProgressTotal(0);
  } else if (options.ProgressTotal() == -1) {
    options.SetProgressTotal(static_cast<int32_t>(aSource.Size()));
  }
  const bool deflate64 = (options.OptionFlags() & Deflate64Mode) != 0;
  const bool countOnly = (options.OptionFlags() & CountOnly) != 0;

  TInflateRun run;
  uint32_t result = 0;
  try {
    if (!options.LogFileName().empty()) {
      run.logger = std::make_unique<TAbLogger>(options.LogFileName());
      run.logger->LogLine("INFLATING STREAM...");
      run.logger->LogLine("Need to recompile the app with UseLogging turned on");
    }
    TStream* source = &aSource;
    if (!options.DecryptPassword().empty()) {
      if (!options.Decryptor) throw EAbInflateError("stream is encrypted but no decryptor was given [Inflate]");
      run.decryptor = options.Decryptor(aSource, options.DecryptPassword(), options.EncryptionCheck());
      if (!run.decryptor) throw EAbInflatePasswordError();
      source = run.decryptor.get();
    }
    run.bits = std::make_unique<TAbDfInBitStream>(source, options.OnPercentDone, options.ProgressTotal());
    run.window = std::make_unique<TAbDfOutputWindow>(aDest, deflate64, (options.OptionFlags() & Adler32Check) == 0,
                                                     options.PartLimit(), countOnly);
    InflateBlocks(*run.bits, *run.window, deflate64);
    result = run.window->FinalChecksum();
    if (countOnly && aHelper != nullptr) aHelper->SetProducedSize(static_cast<int32_t>(run.window->OutputPosition()));
  } catch (const EAbPartSizedInflate&) {
    result = 0;
  } catch (const EAbAbortProgress&) {
    result = 0;
  } catch (const EAbInternalInflateError& e) {
    if (run.logger) run.logger->LogLine("Internal exception raised: " + e.Message());
    run.CleanUp();
    throw EAbInflateError(e.Message());
  } catch (...) {
    run.CleanUp();
    throw;
  }
  run.CleanUp();
  if (aHelper != nullptr) {
    if (!countOnly) aHelper->SetProducedSize(static_cast<int32_t>(aDest.Position() - destStart));
    aHelper->SetConsumedSize(static_cast<int32_t>(aSource.Position() - sourceStart));
  }
  return result;
}
