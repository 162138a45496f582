// AbUnzPrc.h - TAbUnzipHelper: the decoder of the old ZIP methods 1 to 6 (shrink, reduce with
// factors 1 to 4, implode) with its input blocks, bit reader, output block, CRC-32 and progress.
//
// One helper decodes one member: create it over the compressed input and the destination, set
// the member's values, call Decompress once. Output goes straight to the destination for method 1
// and through a TabSlidingWindowStream for methods 2 to 6, whose back-references read recent output.
//
// Observable behaviour (bytes, CRC-32, when progress is reported, where an abort or an error
// leaves the destination) follows the byte-at-a-time model: every copied back-reference byte is
// preceded by a flush of the output block and a progress check. The helper keeps its own copy of
// the recent output and moves whole runs at once; it performs exactly the progress checks that
// could report something and keeps the block boundaries of the model for everything else.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Streams.h"

class TAbZDecoder;
class TabSlidingWindowStream;
class TAbSfTree;
class TAbZipArchive;
class TAbZipItem;

class TAbUnzipHelper {
public:
  // Progress of this member in percent; setting abort stops the decoding with EAbUserAbort.
  using TProgressEvent = std::function<void(uint8_t percent, bool& abort)>;
  // Moves a spanned archive to volume volumeNumber and returns the stream of that volume.
  using TVolumeSwitchEvent = std::function<TStream&(uint16_t volumeNumber)>;

  static constexpr int32_t OutBlockSize = 32768;
  static constexpr int32_t InBlockSize = 4096;
  // How far back CopyEarlierBytes can reach: what the sliding window stream keeps readable.
  static constexpr int32_t MaxBackDistance = 32768;
  // Recent output plus room for two output blocks before the window slides.
  static constexpr int64_t WindowCapacity = MaxBackDistance + 2 * OutBlockSize;

  // packed: the archive stream, standing at the member's data (its encryption header when encrypted).
  // decrypter: the traditional-decryption state of an encrypted member, or nullptr; not owned.
  TAbUnzipHelper(TStream& packed, TStream& destination, TAbZDecoder* decrypter);
  ~TAbUnzipHelper();
  TAbUnzipHelper(const TAbUnzipHelper&) = delete;
  TAbUnzipHelper& operator=(const TAbUnzipHelper&) = delete;

  // Decodes the member and returns the CRC-32 of everything written to the destination.
  uint32_t Decompress();

  // ---- The member, set before Decompress ----
  int64_t UnpackedSize = 0;
  int64_t PackedSize;         // preset: the size of the packed stream
  uint8_t MethodCode = 8;     // ZIP method number
  uint8_t DictionaryKind = 0; // implode: 1 = 4 KiB, 2 = 8 KiB
  uint8_t TreeCount = 0;      // implode: 2 or 3 Shannon-Fano trees
  TProgressEvent OnItemProgress;
  // Spanned sets: when MultiVolume is set and the packed stream is used up, VolumeNumber is
  // incremented and OnSwitchVolume hands over the next volume's stream.
  bool MultiVolume = false;
  std::string VolumeName;
  uint16_t VolumeNumber = 0;
  uint16_t VolumeMode = 0;
  TVolumeSwitchEvent OnSwitchVolume;

  // ---- Machinery the decoders share ----
  // Takes n bits (1 to 16), least significant first. After the input is used up the bits are
  // stale and InExhausted() is set; every decoder tests it and stops.
  uint32_t TakeBits(int n);
  void PutByte(uint8_t b);
  // Writes the output block, updates the CRC-32 and reports a changed percentage.
  void FlushOutput();
  void RefillInput();
  // Appends count bytes copied from back bytes before the current end of the output; positions
  // before the first output byte give 0. A run longer than back repeats the last back bytes.
  void CopyEarlierBytes(int32_t back, int32_t count);

  bool InExhausted() const { return inExhausted_; }
  // Bytes produced so far (written or still in the output block).
  int64_t OutputPosition() const { return outPos_; }
  uint8_t LastPercent() const { return lastPercent_; }

private:
  void DecodeShrunk();
  void DecodeReduced();
  void DecodeImploded();
  uint8_t DecodeSfSymbol(const TAbSfTree& tree);

  void NextByte();
  uint32_t TakeBitsSplit(int n);
  // The next 16 or more bits, least significant first, when they lie in the current input block
  // (so that taking them cannot refill); false otherwise.
  bool PeekBits16(uint32_t& bits) const;
  void ReportProgress(uint8_t percent, bool& abort);
  // The progress check of a flush at the current output position.
  void CheckProgress();
  void UpdateNextReport();
  void UpdateNextFlush();
  void WritePending();
  void SlideWindow();
  void AppendEarlierRun(int32_t back, int64_t count);
  void FinishOutput(TabSlidingWindowStream* windowStream);

  TStream* packed_;
  TStream& destination_;
  TAbZDecoder* decrypter_;
  TStream* sink_ = nullptr;
  bool deferredSink_ = false;  // the sink is our own window stream, so writes may be batched

  uint32_t runningCrc_ = 0xFFFFFFFF;
  uint8_t lastPercent_ = 0;

  // Output. The window holds the recent output (at least MaxBackDistance bytes once there is that
  // much) followed by bytes not yet written to the sink (from winWritten_ to winPos_).
  std::unique_ptr<uint8_t[]> window_;
  int64_t winPos_ = 0;
  int64_t winWritten_ = 0;
  int64_t outPos_ = 0;      // bytes produced
  int64_t outDone_ = 0;     // output position of the last flush of the byte-at-a-time model
  int64_t nextFlushAt_ = 0; // where PutByte has to flush next
  int64_t nextReportAt_ = 0;// first position whose percentage differs from lastPercent_

  // Input.
  std::unique_ptr<uint8_t[]> inBlock_;
  int32_t inNext_ = 0;
  int32_t inCount_ = 0;
  int64_t inRemaining_ = 0;
  bool inExhausted_ = false;
  uint8_t currentByte_ = 0;
  uint8_t bitsInByte_ = 0;
};

// Decodes the member stored with method 1 to 6 (shrink, reduce, implode), encrypted or not, from
// the archive stream standing at its data into output, and returns the CRC-32 of what it wrote.
// Settings come from the item's central record; progress goes to the archive's OnProgress; an
// encrypted member is decrypted with the archive's password, asking OnNeedPassword for another one
// after each failed header check, up to PasswordRetries attempts (then EAbZipInvalidPassword).
// Other methods raise EAbZipInvalidMethod; corrupt data that would overrun a decoder's tables
// raises EAbReadError; a spanned member continues on the next volume through OpenVolume.
uint32_t DecodeLegacyMember(TAbZipArchive& archive, TAbZipItem& item, TStream& output, uint32_t encryptionCheck);

inline uint32_t TAbUnzipHelper::TakeBits(int n) {
  if (bitsInByte_ == 0) NextByte();
  if (n < bitsInByte_) {
    const uint32_t result = currentByte_ & ((1u << n) - 1);
    currentByte_ = static_cast<uint8_t>(currentByte_ >> n);
    bitsInByte_ = static_cast<uint8_t>(bitsInByte_ - n);
    return result;
  }
  if (n == bitsInByte_) {
    const uint32_t result = currentByte_;
    currentByte_ = 0;
    bitsInByte_ = 0;
    return result;
  }
  return TakeBitsSplit(n);
}

inline void TAbUnzipHelper::NextByte() {
  if (inNext_ < inCount_)
    currentByte_ = inBlock_[inNext_++];
  else
    RefillInput();
  bitsInByte_ = 8;
}

inline void TAbUnzipHelper::PutByte(uint8_t b) {
  window_[winPos_++] = b;
  ++outPos_;
  if (winPos_ == WindowCapacity) SlideWindow();
  if (outPos_ == nextFlushAt_) FlushOutput();
}

inline bool TAbUnzipHelper::PeekBits16(uint32_t& bits) const {
  if (inCount_ - inNext_ < 2) return false;
  bits = currentByte_ | (uint32_t{inBlock_[inNext_]} << bitsInByte_) |
         (uint32_t{inBlock_[inNext_ + 1]} << (bitsInByte_ + 8));
  return true;
}
