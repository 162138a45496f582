// AbLzma.cpp - method 14, LZMA, through liblzma's raw LZMA1 decoder. The packed data starts with
// a 9-byte header: the LZMA SDK version (2 bytes), the size of the properties (2 bytes, 5) and the
// properties (lc/lp/pb byte, dictionary size). General-purpose flag bit 1 says the stream ends with
// an end marker; without it the stream ends after the member's declared size.
#include <algorithm>
#include <array>
#include <cstring>

#include "methods/AbMemoryBudget.h"
#include "methods/AbMethodDecoders.h"
#include "methods/external/AbLzmaStream.h"

namespace {

constexpr size_t kHeaderSize = 9;
constexpr size_t kPropertiesSize = 5;
constexpr uint32_t kSmallestDictionary = 4096;

class TAbLzmaDecoder : public TAbMethodDecoder {
public:
  explicit TAbLzmaDecoder(const TAbMethodParams& params) : params_(params) {}

  bool Decode(TAbDecodeBuffers& b) override {
    if (headerHeld_ < kHeaderSize) {
      const size_t take = std::min(kHeaderSize - headerHeld_, b.InSize);
      std::memcpy(header_.data() + headerHeld_, b.In, take);
      headerHeld_ += take;
      b.In += take;
      b.InSize -= take;
      if (headerHeld_ < kHeaderSize) {
        if (b.InputEnds) throw EAbMethodDataError("LZMA header is shorter than its 9 bytes");
        return false;
      }
      Start();
    }
    return stream_.Code(b, "LZMA");
  }

private:
  void Start() {
    const size_t propertiesSize = header_[2] | size_t{header_[3]} << 8;
    if (propertiesSize != kPropertiesSize)
      throw EAbMethodDataError("LZMA header declares " + std::to_string(propertiesSize) + " bytes of properties, not 5");
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    TAbLzmaStream::Check(lzma_properties_decode(&filters[0], nullptr, header_.data() + 4, kPropertiesSize), "LZMA");
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    const bool endMarker = (params_.Flags & Ab_ZipFlagLzmaEndMarker) != 0;
    const bool sizeKnown = params_.UnpackedSize != UINT64_MAX;
    // No match reaches further back than the output so far, and the output never exceeds the
    // declared size (member extraction stops there), so a larger dictionary is never used.
    if (sizeKnown && options->dict_size > params_.UnpackedSize)
      options->dict_size = static_cast<uint32_t>(std::max<uint64_t>(params_.UnpackedSize, kSmallestDictionary));
    // liblzma allocates the whole dictionary up front, so a few hostile bytes could cost 4 GiB:
    // it is taken from the process's budget first (waiting for other decoders to give memory
    // back), and a dictionary above what one decoder may have fails the member.
    try {
      reservation_ = TAbMemoryBudget::Process().Reserve(options->dict_size, "LZMA");
    } catch (...) {
      free(options);
      throw;
    }
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    // With an end marker the stream ends there; otherwise after exactly the declared size.
    const uint64_t size = (endMarker || !sizeKnown) ? UINT64_MAX : params_.UnpackedSize;
    options->ext_size_low = static_cast<uint32_t>(size);
    options->ext_size_high = static_cast<uint32_t>(size >> 32);
    const lzma_ret result = lzma_raw_decoder(stream_.Raw(), filters);
    free(options);
    TAbLzmaStream::Check(result, "LZMA");
  }

  TAbMethodParams params_;
  std::array<uint8_t, kHeaderSize> header_{};
  size_t headerHeld_ = 0;
  // Declared before the stream, so that the dictionary is freed before its memory is given back.
  TAbMemoryReservation reservation_;
  TAbLzmaStream stream_;
};

}  // namespace

std::unique_ptr<TAbMethodDecoder> AbMakeLzmaDecoder(const TAbMethodParams& params) {
  return std::make_unique<TAbLzmaDecoder>(params);
}
