// AbZstd.cpp - methods 93 and 20 (the id early writers used), Zstandard, through libzstd's
// streaming decoder; frames written one after another are decoded one after another.
#include <zstd.h>

#include <string>

#include "methods/AbMethodDecoders.h"

namespace {

class TAbZstdDecoder : public TAbMethodDecoder {
public:
  explicit TAbZstdDecoder(bool endsWithStream) : stream_(ZSTD_createDStream()), endsWithStream_(endsWithStream) {
    if (!stream_) throw EAbMethodDataError("Zstandard decoder could not start");
  }
  ~TAbZstdDecoder() override { ZSTD_freeDStream(stream_); }
  TAbZstdDecoder(const TAbZstdDecoder&) = delete;
  TAbZstdDecoder& operator=(const TAbZstdDecoder&) = delete;

  bool Decode(TAbDecodeBuffers& b) override {
    if (frameEnded_ && endsWithStream_) return true;
    ZSTD_inBuffer in{b.In, b.InSize, 0};
    ZSTD_outBuffer out{b.Out, b.OutSize, 0};
    const size_t result = ZSTD_decompressStream(stream_, &out, &in);
    b.In += in.pos;
    b.InSize -= in.pos;
    b.Out += out.pos;
    b.OutSize -= out.pos;
    if (ZSTD_isError(result))
      throw EAbMethodDataError(std::string("Zstandard data is damaged (") + ZSTD_getErrorName(result) + ")");
    if (result == 0) frameEnded_ = true;
    else if (in.pos > 0) frameEnded_ = false;
    return frameEnded_ && (endsWithStream_ || (b.InSize == 0 && b.InputEnds));
  }

private:
  ZSTD_DStream* stream_;
  bool endsWithStream_;
  bool frameEnded_ = false;
};

}  // namespace

std::unique_ptr<TAbMethodDecoder> AbMakeZstdDecoder(const TAbMethodParams& params) {
  return std::make_unique<TAbZstdDecoder>(params.EndsWithStream);
}
