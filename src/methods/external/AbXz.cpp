// AbXz.cpp - method 95, XZ, through liblzma's .xz stream decoder (integrity checks included).
//
// What a block needs is only known once its header has been read: the decoder starts with no
// memory allowed, and each time liblzma says a block needs more, that much is taken from the
// process's budget and allowed.
#include <algorithm>

#include "methods/AbMemoryBudget.h"
#include "methods/AbMethodDecoders.h"
#include "methods/external/AbLzmaStream.h"

namespace {

// Far above what xz -9e needs (674 MiB), below what a hostile header could make us allocate.
constexpr uint64_t kMemoryLimit = uint64_t{1} << 30;

class TAbXzDecoder : public TAbMethodDecoder {
public:
  TAbXzDecoder() { TAbLzmaStream::Check(lzma_stream_decoder(stream_.Raw(), 1, LZMA_CONCATENATED), "XZ"); }

  bool Decode(TAbDecodeBuffers& b) override {
    for (;;) {
      const lzma_ret result = stream_.Run(b);
      if (result != LZMA_MEMLIMIT_ERROR) return stream_.Outcome(result, "XZ");
      Allow(lzma_memusage(stream_.Raw()));
    }
  }

private:
  void Allow(uint64_t needed) {
    TAbMemoryBudget& budget = TAbMemoryBudget::Process();
    const uint64_t cap = std::min(kMemoryLimit, AbDecoderMemoryLimit());
    if (needed > cap)
      throw EAbZipMemoryLimit("XZ needs " + AbMemoryText(needed) + " of memory; the limit is " + AbMemoryText(cap));
    // Nothing is held while waiting: the block that needed the old amount is over.
    reservation_.Release();
    reservation_ = budget.Reserve(needed, "XZ");
    if (lzma_memlimit_set(stream_.Raw(), needed) != LZMA_OK)
      throw EAbMethodDataError("XZ decoder could not raise its memory limit");
  }

  // Declared before the stream, so that the dictionary is freed before its memory is given back.
  TAbMemoryReservation reservation_;
  TAbLzmaStream stream_;
};

}  // namespace

std::unique_ptr<TAbMethodDecoder> AbMakeXzDecoder(const TAbMethodParams&) { return std::make_unique<TAbXzDecoder>(); }
