// AbXz.cpp - method 95, XZ, through liblzma's .xz stream decoder (integrity checks included).
#include <algorithm>

#include "methods/AbMethodDecoders.h"
#include "methods/external/AbLzmaStream.h"

namespace {

// Far above what xz -9e needs (674 MiB), below what a hostile header could make us allocate.
constexpr uint64_t kMemoryLimit = uint64_t{1} << 30;

class TAbXzDecoder : public TAbMethodDecoder {
public:
  TAbXzDecoder() {
    const uint64_t limit = std::min(kMemoryLimit, AbDecoderMemoryLimit());
    TAbLzmaStream::Check(lzma_stream_decoder(stream_.Raw(), limit, LZMA_CONCATENATED), "XZ");
  }

  bool Decode(TAbDecodeBuffers& b) override { return stream_.Code(b, "XZ"); }

private:
  TAbLzmaStream stream_;
};

}  // namespace

std::unique_ptr<TAbMethodDecoder> AbMakeXzDecoder(const TAbMethodParams&) { return std::make_unique<TAbXzDecoder>(); }
