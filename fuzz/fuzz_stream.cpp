// fuzz_stream.cpp - libFuzzer target: arbitrary bytes read front to back as a ZIP archive from a
// stream that cannot seek, the way zipkit reads standard input.
//
// Every member met is decoded into a sink (every other one that can be, read out whole and decoded
// from that copy as zipkit's workers do), then the central directory is compared with them. Any
// failure must be an exception; a crash, a hang, a sanitizer report or an unbounded allocation is
// a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "FuzzLimits.h"
#include "zip/AbBitBkt.h"
#include "zip/AbZipArchive.h"
#include "zip/AbZipStreamReader.h"

namespace {

// Hands the input out in reads of varying small sizes, never seeking.
class TFuzzPipe : public TStream {
public:
  TFuzzPipe(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t Read(void* buffer, int32_t count) override {
    const size_t step = 1 + (at_ * 7919) % 4093;
    const size_t n = std::min({static_cast<size_t>(std::max(count, 0)), step, size_ - at_});
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzPipe pipe(data, size);
  TAbZipStreamReader reader(pipe, {});
  reader.Context().SetPassword("fuzz");
  TMemoryStream nothing;
  TAbZipArchive copyContext(&nothing, "-");
  constexpr uint64_t kMaxCopy = 1 << 20;
  int members = 0;
  try {
    for (;;) {
      bool more = false;
      try {
        more = reader.Next();
      } catch (const EAbZipStreamError&) {
        throw;
      } catch (const std::exception&) {
        continue;  // a member passed over failed to decode
      }
      if (!more) break;
      try {
        TAbBitBucketStream sink;
        if (++members % 2 == 0 && reader.CanTakeOut(kMaxCopy)) {
          TAbStreamMemberCopy copy = reader.TakeOut();
          TAbZipStreamReader::DecodeCopy(copyContext, copy, sink);
        } else {
          reader.Decode(sink);
        }
      } catch (const std::exception&) {
      }
    }
    reader.Finish();
  } catch (const std::exception&) {
  }
  return 0;
}
