// AbBzip2.cpp - method 12, BZip2, through libbz2. Streams written one after another (as parallel
// bzip2 writers do) are decoded one after another.
#include <bzlib.h>

#include <climits>
#include <string>

#include "methods/AbMethodDecoders.h"

namespace {

// Decodes bzip2 data piece by piece from the caller's buffers, advancing them by what libbz2 used
// and wrote. Decode returns true when the member is finished and false when it wants another call.
// After a stream ends, betweenStreams_ defers the decision to restart until more input shows up,
// unless endsWithStream_ makes the first stream the last.
class TAbBzip2Decoder : public TAbMethodDecoder {
public:
  explicit TAbBzip2Decoder(bool endsWithStream) : endsWithStream_(endsWithStream) { Start(); }
  ~TAbBzip2Decoder() override { BZ2_bzDecompressEnd(&stream_); }

  bool Decode(TAbDecodeBuffers& b) override {
    if (betweenStreams_) {
      // Without input, only InputEnds tells a finished member from one whose next stream has not
      // arrived yet.
      if (b.InSize == 0 || endsWithStream_) return b.InputEnds || endsWithStream_;
      // Must precede Start, which clears stream_ and with it the only pointer to libbz2's state.
      BZ2_bzDecompressEnd(&stream_);
      Start();
    }
    // libbz2 counts in unsigned int; larger buffers are fed in parts by the caller's loop.
    const unsigned inSize = b.InSize > UINT_MAX ? UINT_MAX : static_cast<unsigned>(b.InSize);
    const unsigned outSize = b.OutSize > UINT_MAX ? UINT_MAX : static_cast<unsigned>(b.OutSize);
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(b.In));
    stream_.avail_in = inSize;
    stream_.next_out = reinterpret_cast<char*>(b.Out);
    stream_.avail_out = outSize;
    const int result = BZ2_bzDecompress(&stream_);
    // avail_in now holds what was left over: 1000 offered with 200 left advances In by 800.
    b.In += inSize - stream_.avail_in;
    b.InSize -= inSize - stream_.avail_in;
    b.Out += outSize - stream_.avail_out;
    b.OutSize -= outSize - stream_.avail_out;
    if (result == BZ_STREAM_END) {
      betweenStreams_ = true;
      return endsWithStream_ || (b.InSize == 0 && b.InputEnds);
    }
    if (result != BZ_OK) throw EAbMethodDataError("BZip2 data is damaged (libbz2 error " + std::to_string(result) + ")");
    return false;
  }

private:
  void Start() {
    // Zeroed allocator fields make libbz2 use malloc and free.
    stream_ = bz_stream{};
    betweenStreams_ = false;
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw EAbMethodDataError("BZip2 decoder could not start");
  }

  bz_stream stream_{};
  bool betweenStreams_ = false;
  bool endsWithStream_;
};

}  // namespace

std::unique_ptr<TAbMethodDecoder> AbMakeBzip2Decoder(const TAbMethodParams& params) {
  return std::make_unique<TAbBzip2Decoder>(params.EndsWithStream);
}
