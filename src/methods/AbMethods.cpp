// AbMethods.cpp - the method table: every ZIP method id with its name, and the decoder of those
// that this build reads beyond the ones member extraction decodes itself.
#include "methods/AbMethods.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "methods/AbMethodDecoders.h"

namespace {

class TAbStoredCopier : public TAbMethodDecoder {
public:
  bool Decode(TAbDecodeBuffers& b) override {
    // The smaller of the two sizes bounds the copy, so neither buffer is overrun, and the four
    // fields then advance together by that amount.
    const size_t n = std::min(b.InSize, b.OutSize);
    // memcpy must not be given null pointers even for zero bytes, and In and Out are null by
    // default.
    if (n > 0) std::memcpy(b.Out, b.In, n);
    b.In += n;
    b.InSize -= n;
    b.Out += n;
    b.OutSize -= n;
    // With 10 bytes in and room for 4, this call copies 4, leaves 6 and returns false, so the
    // caller has to come back with fresh output space. An empty last call with InputEnds set
    // returns true.
    return b.InSize == 0 && b.InputEnds;
  }
};

#if ABZ_LIBRARY_METHODS
constexpr TAbDecoderFactory kBzip2 = AbMakeBzip2Decoder;
constexpr TAbDecoderFactory kLzma = AbMakeLzmaDecoder;
constexpr TAbDecoderFactory kXz = AbMakeXzDecoder;
constexpr TAbDecoderFactory kZstd = AbMakeZstdDecoder;
#else
// Null factories keep the rows in the table, so the methods can still be named while AbMakeDecoder
// refuses them.
constexpr TAbDecoderFactory kBzip2 = nullptr;
constexpr TAbDecoderFactory kLzma = nullptr;
constexpr TAbDecoderFactory kXz = nullptr;
constexpr TAbDecoderFactory kZstd = nullptr;
#endif

// Methods 0 to 9 are decoded by member extraction itself (stored, inflate, the old methods); the
// table only names them.
constexpr TAbMethodInfo kMethods[] = {
    {0, "Stored", nullptr},
    {1, "Shrink", nullptr},
    {2, "Reduce-1", nullptr},
    {3, "Reduce-2", nullptr},
    {4, "Reduce-3", nullptr},
    {5, "Reduce-4", nullptr},
    {6, "Implode", nullptr},
    {7, "Tokenize", nullptr},
    {8, "Deflate", nullptr},
    {9, "Deflate64", nullptr},
    {10, "PKWARE DCL Implode", nullptr},
    {12, "BZip2", kBzip2},
    {14, "LZMA", kLzma},
    {16, "IBM z/OS CMPSC", nullptr},
    {18, "IBM TERSE", nullptr},
    {19, "IBM LZ77", nullptr},
    {20, "Zstandard", kZstd},
    {93, "Zstandard", kZstd},
    {94, "MP3", nullptr},
    {95, "XZ", kXz},
    {96, "JPEG", nullptr},
    {97, "WavPack", nullptr},
    {98, "PPMd", AbMakePpmdDecoder},
    {99, "WinZip AES", nullptr},
};

}  // namespace

const TAbMethodInfo* AbFindMethod(uint16_t id) {
  // The ids have gaps (11 and 13, for instance), so they are searched for rather than used as an
  // index. The row returned is static and must not be freed.
  for (const TAbMethodInfo& row : kMethods)
    if (row.Id == id) return &row;
  return nullptr;
}

std::string AbMethodName(uint16_t id) {
  const TAbMethodInfo* row = AbFindMethod(id);
  return row ? row->Name : "method " + std::to_string(id);
}

std::unique_ptr<TAbMethodDecoder> AbMakeDecoder(const TAbMethodParams& params) {
  const TAbMethodInfo* row = AbFindMethod(params.Method);
  // Rows without a factory end here too, including methods 0 to 9, so callers must handle those
  // before asking for a decoder.
  if (!row || !row->Make) throw EAbZipUnsupportedMethod(params.Method);
  return row->Make(params);
}

std::unique_ptr<TAbMethodDecoder> AbMakeStoredCopier() { return std::make_unique<TAbStoredCopier>(); }

namespace {
// Relaxed order is enough because the limit is a single value that publishes no other data.
std::atomic<uint64_t> decoderMemoryLimit{kAbDefaultDecoderMemoryLimit};
}  // namespace

void AbSetDecoderMemoryLimit(uint64_t bytes) { decoderMemoryLimit.store(bytes, std::memory_order_relaxed); }

uint64_t AbDecoderMemoryLimit() { return decoderMemoryLimit.load(std::memory_order_relaxed); }

EAbZipUnsupportedMethod::EAbZipUnsupportedMethod(uint16_t method) {
  const TAbMethodInfo* row = AbFindMethod(method);
  // Message() already holds the base class's text here; method 14 adds " 14 (LZMA)" to it.
  std::string text = Message() + " " + std::to_string(method);
  if (row) text += std::string(" (") + row->Name + ")";
  // What builds with Debian's libraries decode and builds without them lack.
  const bool inOtherBuilds = method == Ab_MethodBzip2 || method == Ab_MethodLzma || method == Ab_MethodZstdOld ||
                             method == Ab_MethodZstd || method == Ab_MethodXz || method == Ab_MethodWinZipAes;
  if (inOtherBuilds) text += ": this build has no decoder for it";
  SetMessage(text);
}

EAbZipUnsupportedMethod::EAbZipUnsupportedMethod(uint16_t method, const std::string& detail)
    : EAbZipUnsupportedMethod(method) {
  // The delegated constructor has already added id and name, so the detail comes last, as in "98
  // (PPMd): restoration method 2 (freeze) is not supported".
  SetMessage(Message() + ": " + detail);
}
