// AbDfOutW.h - TAbDfOutputWindow: where the inflater puts every decoded byte. It keeps recent
// output for back-references, passes bytes on to the target 32 KiB at a time ("slides"), runs
// CRC-32 or Adler-32 over exactly what it passes on, can count instead of writing, and can stop
// the run at a part limit.
//
// The window as the inflater sees it is WindowStart() .. FillPos(): it slides at a threshold of
// 64 KiB (Deflate) or 96 KiB (Deflate64) and keeps at least 32 or 64 KiB after a slide. In
// memory it sits in a larger block, and a slide only moves WindowStart forward; the kept bytes
// move to the front of the block once it runs out, so history is moved once every few slides.
//
// When the target offers memory to write in place (TStream::DirectSpan) and the run neither
// counts nor stops at a part limit, that memory is the block: bytes are decoded where they end
// up, a slide checksums its piece and commits it to the target, and nothing is moved. Output
// beyond the memory is committed too, so that the target raises its own write error.
#pragma once

#include <cstdint>
#include <memory>

#include "inflate/AbDfBase.h"
#include "platform/Streams.h"

class TAbDfOutputWindow {
public:
  static constexpr int32_t SlideSize = 32768;

  TAbDfOutputWindow(TStream& target, bool deflate64, bool crc32, int32_t partLimit, bool countOnly);
  TAbDfOutputWindow(const TAbDfOutputWindow&) = delete;
  TAbDfOutputWindow& operator=(const TAbDfOutputWindow&) = delete;
  // Passes on what is still held unless Close ran; errors of the target are dropped there.
  ~TAbDfOutputWindow();

  void AppendLiteral(uint8_t b) {
    if (fillPos_ == limit_) Overflow(1);
    *fillPos_++ = b;
    AfterAppend();
  }
  // Copies length bytes from distance bytes back; a distance reaching before the first byte
  // produced is a corrupt stream.
  void AppendMatch(int32_t length, int32_t distance);
  // Stored-block data; no part-limit test.
  void AppendBlock(const void* data, int32_t count);
  // Stored-block data read in place: memory at the fill position for count bytes, or nullptr when
  // the memory ends sooner; CommitBlock then takes the count bytes (at most the room asked for)
  // written there as AppendBlock would take them (same slides, no part-limit test).
  uint8_t* BlockRoom(int32_t count) const { return limit_ - fillPos_ >= count ? fillPos_ : nullptr; }
  void CommitBlock(int32_t count);

  // Puts count bytes (at most the window: 32 or 64 KiB) in front of the output as history that
  // back-references may reach but that is never passed on: a run resumed in the middle of a
  // stream. Only right after construction, in the window's own memory, without a part limit.
  void Preload(const uint8_t* history, int32_t count);

  int64_t OutputPosition();
  // Passes on what the window holds and returns the finished checksum.
  uint32_t FinalChecksum();
  // Passes on what the window still holds (clean-up); target errors propagate.
  void Close();

  // The decoding loop writes directly from FillPos up to FastLimit and copies matches from as far
  // back as HistoryStart; then CatchUp does what appends would have done on the way.
  uint8_t* FillPos() const { return fillPos_; }
  void SetFillPos(uint8_t* fillPos) { fillPos_ = fillPos; }
  uint8_t* WindowStart() const { return windowStart_; }
  uint8_t* HistoryStart() const { return base_; }
  // The fill position at which the next stop (slide or part limit) falls due.
  uint8_t* StopPos() const { return windowStart_ + stopLevel_; }
  // Bytes that may be written past StopPos or FastLimit by a copy that ends before it.
  static constexpr int32_t OverrunSlack = 64;
  // With a part limit the next stop; otherwise the end of the memory block, so that the loop
  // runs through many slides' worth of output before the window catches up (in the target's
  // memory as many as would fit a block of our own, so that the checksum reads them from cache).
  uint8_t* FastLimit() const;
  // Passes on the 32 KiB pieces the fill position has gone past, as the appends would have one
  // at a time (same pieces, same order, same checksum), and moves the kept bytes to the front
  // when the room ahead runs short. Afterwards the fill level is below the slide threshold.
  void CatchUp();

private:
  void AfterAppend() {
    const int32_t level = static_cast<int32_t>(fillPos_ - windowStart_);
    if (level >= stopLevel_) Stop(level);
  }
  void Stop(int32_t level);
  void Slide();
  void MoveKeptBytesIfShort();
  void FullFlush();
  void WriteOut(const uint8_t* data, int32_t count);
  // In the target's memory: count more bytes do not fit.
  [[noreturn]] void Overflow(int64_t count);

  std::unique_ptr<uint8_t[]> memory_;  // our own block; empty when decoding into the target's
  uint8_t* base_;                      // the first byte of this run's output
  uint8_t* limit_;                     // the end of the memory
  bool direct_ = false;
  uint32_t runningCheck_;
  uint8_t* fillPos_;
  uint8_t* windowStart_;
  int32_t partLimit_;
  TStream& target_;
  int64_t countedBytes_ = 0;
  bool countOnly_;
  bool crc32Mode_;
  int32_t threshold_;
  int32_t margin_;
  int32_t stopLevel_;
  size_t memorySize_;
  bool closed_ = false;
};
