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
  // Hands count whole bytes to target in pieces (stored-block data); the reader must stand on a
  // byte boundary. Held and buffered bytes go through target.Append(const uint8_t*, int32_t n).
  // When the buffer runs dry with at least BufferSize bytes still to come, every byte the refill
  // would read belongs to them: the refill then reads into target.Room(BufferSize) (memory for that
  // many bytes, or nullptr to refill the buffer instead) and hands them on with
  // target.Commit(n) - the same reads and progress reports, without a copy through the buffer.
  // Bytes handed on before the input runs out stay handed on; then it fails as ReadBuffer does.
  template <typename Target>
  void PassBytes(int32_t count, Target& target);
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
  // The refill of an empty buffer reading into dest (room for BufferSize bytes) instead: returns
  // the bytes read there, or 0 when the refill ends otherwise (nothing left, or a source end
  // that leaves a padded word: the bytes then stand in the buffer, as ibsFillBuffer leaves them).
  int32_t FillInto(uint8_t* dest);
  // The refill's reads into to[held .. BufferSize): until at least 4 bytes are held or the source
  // ends. Returns the bytes held; lastRead is the count of the last read.
  int32_t ReadSource(uint8_t* to, int32_t held, int32_t& lastRead);
  // The end of a refill whose bytes stand at bytePos_ .. byteEnd_: false when there are none;
  // otherwise pads a source end to a whole word and reports progress.
  bool EndFill(int32_t justRead, int32_t lastRead);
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

template <typename Target>
void TAbDfInBitStream::PassBytes(int32_t count, Target& target) {
  const int32_t heldBytes = std::min(count, heldCount_ / 8);
  if (heldBytes > 0) {
    uint8_t held[4];
    ReadBuffer(held, heldBytes);
    target.Append(static_cast<const uint8_t*>(held), heldBytes);
    count -= heldBytes;
  }
  while (count > 0) {
    if (bytePos_ == byteEnd_) {
      uint8_t* const room = count >= BufferSize ? target.Room(BufferSize) : nullptr;
      if (room != nullptr) {
        const int32_t got = FillInto(room);
        if (got > 0) {
          target.Commit(got);
          count -= got;
          continue;
        }
        if (bytePos_ == byteEnd_) NoMoreBytes();
      } else if (!ibsFillBuffer()) {
        NoMoreBytes();
      }
    }
    const int32_t piece = std::min<int32_t>(count, static_cast<int32_t>(byteEnd_ - bytePos_));
    target.Append(static_cast<const uint8_t*>(bytePos_), piece);
    bytePos_ += piece;
    count -= piece;
  }
}
