// AbZstd.cpp - methods 93 and 20 (the id early writers used), Zstandard, through libzstd's
// streaming decoder; frames written one after another are decoded one after another.
//
// Each frame's header is read before libzstd sees it, so that its window is taken from the
// process's budget before libzstd allocates it; a window above what one decoder may have fails
// the member as needing more memory than allowed, not as damage. libzstd's own window limit
// (128 MiB unless raised) is raised to match.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <string>
#include <vector>

#include "methods/AbMemoryBudget.h"
#include "methods/AbMethodDecoders.h"

namespace {

constexpr const char* kName = "Zstandard";

class TAbZstdDecoder : public TAbMethodDecoder {
public:
  explicit TAbZstdDecoder(bool endsWithStream) : stream_(ZSTD_createDStream()), endsWithStream_(endsWithStream) {
    if (!stream_) throw EAbMethodDataError("Zstandard decoder could not start");
    // The smallest power of two that holds the cap: windows up to the cap itself are checked
    // exactly against it below.
    int windowLog = ZSTD_WINDOWLOG_MIN;
    while (windowLog < ZSTD_WINDOWLOG_MAX && (uint64_t{1} << windowLog) < AbDecoderMemoryLimit()) ++windowLog;
    ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, windowLog);
  }
  ~TAbZstdDecoder() override { ZSTD_freeDStream(stream_); }
  TAbZstdDecoder(const TAbZstdDecoder&) = delete;
  TAbZstdDecoder& operator=(const TAbZstdDecoder&) = delete;

  bool Decode(TAbDecodeBuffers& b) override {
    if (frameEnded_ && endsWithStream_) return true;
    if (atFrameStart_ && (b.InSize > 0 || !header_.empty()) && !StartFrame(b)) return false;
    // Header bytes gathered from earlier calls go first, then the caller's.
    for (;;) {
      const bool fromHeader = headerFed_ < header_.size();
      ZSTD_inBuffer in = fromHeader ? ZSTD_inBuffer{header_.data() + headerFed_, header_.size() - headerFed_, 0}
                                    : ZSTD_inBuffer{b.In, b.InSize, 0};
      ZSTD_outBuffer out{b.Out, b.OutSize, 0};
      const size_t result = ZSTD_decompressStream(stream_, &out, &in);
      if (fromHeader) {
        headerFed_ += in.pos;
      } else {
        b.In += in.pos;
        b.InSize -= in.pos;
      }
      b.Out += out.pos;
      b.OutSize -= out.pos;
      if (ZSTD_isError(result)) Fail(result);
      if (result == 0) {
        frameEnded_ = true;
        atFrameStart_ = true;
      } else if (in.pos > 0) {
        frameEnded_ = false;
      }
      if (!fromHeader || headerFed_ < header_.size() || frameEnded_) break;
      header_.clear();
      headerFed_ = 0;
    }
    if (headerFed_ == header_.size()) {
      header_.clear();
      headerFed_ = 0;
    }
    return frameEnded_ && header_.empty() && (endsWithStream_ || (b.InSize == 0 && b.InputEnds));
  }

private:
  // Gathers the next frame's header and takes its window from the budget; false while the
  // header is incomplete (then all of the caller's input has been taken into header_). header_
  // never holds more than the header, so nothing past the frame is taken from the caller.
  bool StartFrame(TAbDecodeBuffers& b) {
    ZSTD_frameHeader frame{};
    if (header_.empty()) {
      const size_t need = ZSTD_getFrameHeader(&frame, b.In, b.InSize);
      if (need == 0) return Reserve(frame);
      if (ZSTD_isError(need) || b.InputEnds) return Begin();  // libzstd reports what is wrong
      header_.assign(b.In, b.In + b.InSize);  // shorter than the header: all of it belongs there
      b.In += b.InSize;
      b.InSize = 0;
      return false;
    }
    for (;;) {
      const size_t need = ZSTD_getFrameHeader(&frame, header_.data(), header_.size());
      if (need == 0) return Reserve(frame);
      if (ZSTD_isError(need)) return Begin();
      if (b.InSize == 0) return b.InputEnds ? Begin() : false;
      const size_t take = std::min(b.InSize, need - header_.size());
      header_.insert(header_.end(), b.In, b.In + take);
      b.In += take;
      b.InSize -= take;
    }
  }

  bool Reserve(const ZSTD_frameHeader& frame) {
    if (frame.frameType == ZSTD_frame && frame.windowSize > reservation_.Bytes()) {
      // Nothing is held while waiting: the frame that needed the old window is over.
      reservation_.Release();
      reservation_ = TAbMemoryBudget::Process().Reserve(frame.windowSize, kName);
    }
    return Begin();
  }

  bool Begin() {
    atFrameStart_ = false;
    return true;
  }

  [[noreturn]] void Fail(size_t result) {
    if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge)
      throw EAbZipMemoryLimit("Zstandard needs a larger window than the limit of " +
                              AbMemoryText(AbDecoderMemoryLimit()) + " allows");
    throw EAbMethodDataError(std::string("Zstandard data is damaged (") + ZSTD_getErrorName(result) + ")");
  }

  // Given back after the destructor has freed the stream and its window.
  TAbMemoryReservation reservation_;
  ZSTD_DStream* stream_;
  bool endsWithStream_;
  bool frameEnded_ = false;
  bool atFrameStart_ = true;
  std::vector<uint8_t> header_;  // the start of a frame met in pieces
  size_t headerFed_ = 0;         // of header_, already given to libzstd
};

}  // namespace

std::unique_ptr<TAbMethodDecoder> AbMakeZstdDecoder(const TAbMethodParams& params) {
  return std::make_unique<TAbZstdDecoder>(params.EndsWithStream);
}
