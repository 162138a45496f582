// AbDfStrm.h - TAbDfInBitStream: the least-significant-bit-first bit reader over a byte stream.
//
// The source is read in 16 KiB blocks; a 32-bit accumulator holds the bits taken so far. Bits
// past the end of the source read as zeros up to the next whole 4-byte word (the pad), beyond
// that reading fails. Release() hands the bytes read ahead but not consumed back to the source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "inflate/AbDfBase.h"
#include "platform/Streams.h"

class TAbDfInBitStream {
public:
  static constexpr int32_t BufferSize = 16384;

  TAbDfInBitStream(TStream* source, TAbProgressStep onPercentDone, int32_t progressTotal);
  // Gives unconsumed bytes back if Release was not called; errors of the source are dropped.
  ~TAbDfInBitStream();
  TAbDfInBitStream(const TAbDfInBitStream&) = delete;
  TAbDfInBitStream& operator=(const TAbDfInBitStream&) = delete;

  bool ReadBit();
  // 1 to 16 bits, first bit in bit 0.
  uint32_t ReadBits(int32_t count);
  // 1 to 32 bits without consuming them; bits past the end of the data read as 0.
  uint32_t PeekBits(int32_t count);
  // Consumes up to the width of the last peek.
  void DiscardBits(int32_t count);
  void AlignToByte();
  // Copies whole bytes; the reader must stand on a byte boundary.
  void ReadBuffer(void* buffer, int32_t count);
  // Hands count whole bytes to sink(const uint8_t* data, int32_t n) in pieces, straight from the
  // input buffer (held bytes first); the reader must stand on a byte boundary. Bytes handed on
  // before the input runs out stay handed on; then it fails as ReadBuffer does.
  template <typename Sink>
  void PassBytes(int32_t count, Sink&& sink);
  // Seeks the source back to the first byte no bit was taken from. Source errors propagate.
  void Release();

  // The decoding loop reads the buffer directly while far from its end: it takes the state,
  // decodes, and puts back the state the same steps through this reader would have left.
  const uint8_t* BufferStart() const { return byteBuffer_.get(); }
  const uint8_t* BytePos() const { return bytePos_; }
  const uint8_t* ByteEnd() const { return byteEnd_; }
  uint32_t HeldBits() const { return heldBits_; }
  int32_t HeldCount() const { return heldCount_; }
  void SetState(const uint8_t* bytePos, uint32_t heldBits, int32_t heldCount);
  int32_t PadCount() const { return padCount_; }

private:
  bool ibsFillBuffer();
  [[noreturn]] static void NoMoreBytes();
  // Takes the next 4 buffered bytes as one little-endian word.
  uint32_t TakeWord();
  [[noreturn]] static void NoMoreData(const char* operation);

  uint32_t heldBits_ = 0;
  int32_t heldCount_ = 0;
  uint8_t* byteEnd_;
  std::unique_ptr<uint8_t[]> byteBuffer_;
  uint8_t* bytePos_;
  int32_t bytesRead_ = 0;
  int32_t padCount_ = 0;
  TAbProgressStep onPercentDone_;
  int32_t lastPeekWidth_ = 0;
  TStream* source_;
  int32_t progressTotal_ = 0;
  bool released_ = false;
};

template <typename Sink>
void TAbDfInBitStream::PassBytes(int32_t count, Sink&& sink) {
  const int32_t heldBytes = std::min(count, heldCount_ / 8);
  if (heldBytes > 0) {
    uint8_t held[4];
    ReadBuffer(held, heldBytes);
    sink(static_cast<const uint8_t*>(held), heldBytes);
    count -= heldBytes;
  }
  while (count > 0) {
    if (bytePos_ == byteEnd_ && !ibsFillBuffer()) NoMoreBytes();
    const int32_t piece = std::min<int32_t>(count, static_cast<int32_t>(byteEnd_ - bytePos_));
    sink(static_cast<const uint8_t*>(bytePos_), piece);
    bytePos_ += piece;
    count -= piece;
  }
}
