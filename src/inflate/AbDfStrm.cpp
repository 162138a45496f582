// AbDfStrm.cpp - the bit reader of the inflater.
#include "inflate/AbDfStrm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Bytes after the buffer that are always readable, so that a word or a decoding loop's 8-byte
// load near the end never leaves the allocation.
constexpr int32_t kSlack = 16;

// Built byte by byte, so p needs no alignment and the host's byte order does not matter. The bytes
// 01 02 00 00 give 0x0201.
uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A count of 32 is returned whole, because shifting a 32-bit value by 32 is undefined. A count of
// 5 gives the mask 31.
uint32_t LowBits(uint32_t value, int32_t count) {
  return count >= 32 ? value : value & ((1u << count) - 1);
}
}  // namespace

TAbDfInBitStream::TAbDfInBitStream(TStream* source, TAbProgressStep onPercentDone, int32_t progressTotal) {
  AbAssert(source != nullptr, "TAbDfInBitStream.Create: Cannot create a bit stream wrapping a nil stream");
  source_ = source;
  byteBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(BufferSize + kSlack);
  bytePos_ = byteBuffer_.get();
  // Start and end coincide, so the buffer counts as empty and the first read refills it.
  byteEnd_ = bytePos_;
  // The callback is kept only with a positive total, which EndFill divides by.
  if (onPercentDone && progressTotal > 0) {
    onPercentDone_ = std::move(onPercentDone);
    progressTotal_ = progressTotal;
  }
}

TAbDfInBitStream::~TAbDfInBitStream() {
  if (released_) return;
  try {
    Release();
  } catch (...) {
    // Only reached while another exception unwinds; that one is the one to report.
  }
}

void TAbDfInBitStream::Release() {
  if (released_) return;
  // Set before the seek, so that the destructor does not seek again if the source raises here.
  released_ = true;
  const int64_t unread = byteEnd_ - bytePos_;
  // Unread bytes include the pad, which never came from the source, so the pad is added back. For
  // a 10-byte source padded by 2, with 4 bytes unread and 12 bits held, this gives 10 - 4 + 2 - 1
  // = 7. The partly used byte counts as consumed.
  source_->Seek(source_->Position() - unread + padCount_ - heldCount_ / 8, soBeginning);
}

void TAbDfInBitStream::NoMoreData(const char* operation) {
  throw EAbInternalInflateError(std::string("no more compressed data in stream [TAbDfInBitStream.") + operation +
                                "]");
}

bool TAbDfInBitStream::ibsFillBuffer() {
  const int32_t unread = static_cast<int32_t>(byteEnd_ - bytePos_);
  AbAssert(unread < 4, "TAbDfInBitStream.ibsFillBuffer: the buffer should be almost empty");
  uint8_t* buffer = byteBuffer_.get();
  // The up to 3 leftover bytes move to the front, so that a word split across two reads becomes
  // contiguous.
  std::memmove(buffer, bytePos_, static_cast<size_t>(unread));
  bytePos_ = buffer;
  int32_t lastRead;
  const int32_t held = ReadSource(buffer, unread, lastRead);
  byteEnd_ = buffer + held;
  return EndFill(held - unread, lastRead);
}

int32_t TAbDfInBitStream::FillInto(uint8_t* dest) {
  uint8_t* buffer = byteBuffer_.get();
  bytePos_ = buffer;  // as ibsFillBuffer leaves it; byteEnd_ keeps its place until the reads return
  int32_t lastRead;
  const int32_t held = ReadSource(dest, 0, lastRead);
  // ReadSource sees a zero read only while it holds fewer than 4 bytes, so at most 3 bytes are
  // copied back here.
  if (held == 0 || (lastRead == 0 && held % 4 != 0)) {
    // Nothing, or a source end with a padded word: into the buffer after all, as a refill.
    std::memcpy(buffer, dest, static_cast<size_t>(held));
    byteEnd_ = buffer + held;
    EndFill(held, lastRead);
    return 0;
  }
  // The buffer's counts as the refill leaves them: should the progress report raise, Release
  // gives the bytes back as unread.
  byteEnd_ = buffer + held;
  EndFill(held, lastRead);
  // The bytes now belong to the caller. Emptying the buffer makes the next read refill it.
  byteEnd_ = bytePos_;
  return held;
}

int32_t TAbDfInBitStream::ReadSource(uint8_t* to, int32_t held, int32_t& lastRead) {
  // A short read is not the end, only a read of 0 is. A source that gives one byte at a time is
  // read until a word is complete.
  do {
    lastRead = source_->Read(to + held, BufferSize - held);
    held += lastRead;
  } while (held < 4 && lastRead > 0);
  return held;
}

bool TAbDfInBitStream::EndFill(int32_t justRead, int32_t lastRead) {
  const int32_t held = static_cast<int32_t>(byteEnd_ - bytePos_);
  if (held == 0) return false;
  if (lastRead == 0 && held % 4 != 0) {
    // With 3 bytes held the pad is 1. The padded word lets the readers take whole words only.
    const int32_t pad = 4 - held % 4;
    std::memset(byteEnd_, 0, static_cast<size_t>(pad));
    byteEnd_ += pad;
    padCount_ = pad;
  }
  if (onPercentDone_) {
    bytesRead_ += justRead;
    // Computed in double because bytesRead_ * 100 would overflow 32 bits after about 21 MB.
    onPercentDone_(static_cast<int32_t>(std::nearbyint(static_cast<double>(bytesRead_) * 100.0 / progressTotal_)));
  }
  return true;
}

void TAbDfInBitStream::NoMoreBytes() { NoMoreData("ReadBuffer"); }

// Checks no bounds: callers make sure that 4 bytes are buffered.
uint32_t TAbDfInBitStream::TakeWord() {
  const uint32_t word = LoadLE32(bytePos_);
  bytePos_ += 4;
  return word;
}

bool TAbDfInBitStream::ReadBit() {
  if (heldCount_ == 0) {
    if (byteEnd_ - bytePos_ < 4 && !ibsFillBuffer()) NoMoreData("ReadBit");
    heldBits_ = TakeWord();
    heldCount_ = 32;
  }
  const bool bit = (heldBits_ & 1) != 0;
  heldBits_ >>= 1;
  --heldCount_;
  return bit;
}

uint32_t TAbDfInBitStream::ReadBits(int32_t count) {
  if (count < 1 || count > 16) {
    throw EAbInternalInflateError("count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  }
  if (count <= heldCount_) {
    const uint32_t result = LowBits(heldBits_, count);
    heldBits_ = count == 32 ? 0 : heldBits_ >> count;
    heldCount_ -= count;
    return result;
  }
  // The request spans two words. With 3 bits held and 10 wanted, k is 7: the new word's low 7 bits
  // land above the 3 held ones, and 25 bits stay held. This relies on heldBits_ being zero above
  // heldCount_.
  const int32_t k = count - heldCount_;
  if (byteEnd_ - bytePos_ < 4 && !ibsFillBuffer()) NoMoreData("ReadBits");
  const uint32_t word = TakeWord();
  const uint32_t result = heldBits_ | (LowBits(word, k) << heldCount_);
  heldBits_ = word >> k;
  heldCount_ = 32 - k;
  return result;
}

uint32_t TAbDfInBitStream::PeekBits(int32_t count) {
  AbAssert(count >= 1 && count <= 32, "TAbDfInBitStream.PeekBits: count of bits must be between 1 and 32 inclusive");
  lastPeekWidth_ = count;
  if (count <= heldCount_) return LowBits(heldBits_, count);
  // Stays 0 when the source is exhausted, so peeking past the end does not fail. The word is not
  // taken, bytePos_ still points at it.
  uint32_t word = 0;
  if (byteEnd_ - bytePos_ >= 4 || ibsFillBuffer()) word = LoadLE32(bytePos_);
  // heldCount_ < count <= 32 here, so the shift stays below 32.
  return heldBits_ | (LowBits(word, count - heldCount_) << heldCount_);
}

void TAbDfInBitStream::DiscardBits(int32_t count) {
  if (count < 1 || count > 32) {
    throw EAbInternalInflateError("count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.DiscardBits]");
  }
  AbAssert(count <= lastPeekWidth_, "TAbDfInBitStream.DiscardBits: discarding more bits than peeked");
  // Each discard uses up its peek, so a second one needs a new peek.
  lastPeekWidth_ = 0;
  if (count <= heldCount_) {
    heldBits_ = count == 32 ? 0 : heldBits_ >> count;
    heldCount_ -= count;
    return;
  }
  // No refill is tried, since a peek wider than the held bits has already left either a whole word
  // or nothing.
  if (byteEnd_ == bytePos_) NoMoreData("DiscardBits");
  const uint32_t word = TakeWord();
  const int32_t k = count - heldCount_;
  // k is 32 when nothing was held and the whole word is discarded.
  heldBits_ = k == 32 ? 0 : word >> k;
  heldCount_ = 32 - k;
}

void TAbDfInBitStream::AlignToByte() {
  // Words are loaded as 4 whole bytes, so the remainder is what is left of the current byte: 13
  // held bits drop 5 and keep 8.
  const int32_t drop = heldCount_ % 8;
  heldBits_ >>= drop;
  heldCount_ -= drop;
}

void TAbDfInBitStream::ReadBuffer(void* buffer, int32_t count) {
  AbAssert(heldCount_ % 8 == 0,
           "TAbDfInBitStream.ReadBuffer. cannot read a buffer unless the stream is byte-aligned");
  auto* out = static_cast<uint8_t*>(buffer);
  // Held bytes precede the buffered ones in the stream, so they go out first.
  while (heldCount_ > 0 && count > 0) {
    *out++ = static_cast<uint8_t>(heldBits_);
    heldBits_ = heldCount_ == 8 ? 0 : heldBits_ >> 8;
    heldCount_ -= 8;
    --count;
  }
  if (heldCount_ > 0) return;  // a request smaller than the held bytes keeps the rest held
  for (;;) {
    const int32_t piece = std::min<int32_t>(count, static_cast<int32_t>(byteEnd_ - bytePos_));
    std::memcpy(out, bytePos_, static_cast<size_t>(piece));
    out += piece;
    bytePos_ += piece;
    count -= piece;
    if (count == 0) break;
    // The buffer is empty here, as the piece took all of it. Bytes already copied stay in the
    // caller's memory when this fails.
    if (!ibsFillBuffer()) NoMoreData("ReadBuffer");
  }
  heldBits_ = 0;
  heldCount_ = 0;
}

// bytePos must point into this reader's buffer, and heldBits must be zero above heldCount, as
// ReadBits and PeekBits combine them with OR. An earlier peek no longer permits a discard.
void TAbDfInBitStream::SetState(const uint8_t* bytePos, uint32_t heldBits, int32_t heldCount) {
  bytePos_ = byteBuffer_.get() + (bytePos - byteBuffer_.get());
  heldBits_ = heldBits;
  heldCount_ = heldCount;
  lastPeekWidth_ = 0;
}
