// fuzz_inflate.cpp - libFuzzer target for Inflate in both formats.
//
// Byte 0 picks the run: bit 0 Deflate64, bit 1 Adler-32, bit 2 count-only, bit 3 a part limit of
// bytes 1-2 (then skipped); the rest is the compressed stream. Corrupt or truncated input must
// end in EAbInflateError or a result; afterwards the output, the counters and the checksum must
// agree, and for Deflate any stream zlib decodes completely must give zlib's bytes. Runs that
// neither count nor stop at a part limit are repeated in place into fixed memory: the same error,
// or the same bytes, checksum and counts in memory of exactly the output's size, and a write
// error in memory one byte smaller.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/AbCrc32.h"
#include "inflate/AbDfDec.h"
#include "inflate/InflateTestSupport.h"  // zlib as the control decoder
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "InflateFuzzSupport.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Memory for the in-place runs, above what a capped run can produce before it fails.
constexpr int64_t kInPlaceMemory = 8 << 20;
uint8_t* InPlaceMemory() {
  static const std::unique_ptr<uint8_t[]> memory(new uint8_t[kInPlaceMemory]);
  return memory.get();
}

enum class TInPlaceEnd { Result, InflateError, WriteError };

TInPlaceEnd InflateInPlace(const uint8_t* stream, size_t streamSize, const TAbDeflateHelper& settings,
                           int64_t capacity, uint32_t& result, TAbDeflateHelper& helper) {
  TMemoryViewStream source(stream, static_cast<int64_t>(streamSize));
  TFixedMemoryStream dest(InPlaceMemory(), capacity);
  helper.TakeSettingsFrom(settings);
  try {
    result = Inflate(source, dest, &helper);
  } catch (const EAbInflateError&) {
    return TInPlaceEnd::InflateError;
  } catch (const EWriteError&) {
    return TInPlaceEnd::WriteError;
  }
  Check(dest.Size() == helper.ProducedSize());
  return TInPlaceEnd::Result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  size_t skip = 1;
  TAbDeflateHelper helper;
  int32_t flags = helper.OptionFlags();
  if (mode & 1) flags |= Deflate64Mode;
  if (mode & 2) flags |= Adler32Check;
  if (mode & 4) flags |= CountOnly;
  if ((mode & 8) && size >= 3) {
    helper.SetPartLimit(data[1] | (data[2] << 8));
    skip = 3;
  }
  helper.SetOptionFlags(flags);
  const uint8_t* stream = data + skip;
  const size_t streamSize = size - skip;

  // zlib is the control for plain Deflate runs that are not cut short.
  std::vector<uint8_t> reference;
  size_t referenceConsumed = 0;
  const bool compare = (mode & 0x0D) == 0;
  const bool zlibOk = compare && inflatetest::ZlibInflate(stream, streamSize, reference, &referenceConsumed, 64u << 20);

  TMemoryStream source;
  if (streamSize > 0) source.WriteBuffer(stream, static_cast<int32_t>(streamSize));
  source.SetPosition(0);
  TCappedStream dest;
  uint32_t result;
  const bool inPlace = (mode & 0x0C) == 0;
  TAbDeflateHelper settings;
  settings.TakeSettingsFrom(helper);
  uint32_t inPlaceResult = 0;
  TAbDeflateHelper inPlaceHelper;
  try {
    result = Inflate(source, dest, &helper);
  } catch (const EAbInflateError&) {
    Check(!zlibOk);
    if (inPlace) {
      Check(InflateInPlace(stream, streamSize, settings, kInPlaceMemory, inPlaceResult, inPlaceHelper) ==
            TInPlaceEnd::InflateError);
    }
    return 0;
  } catch (const EOutputCap&) {
    return 0;
  }
  const std::vector<uint8_t>& out = dest.Bytes();
  if (mode & 4) {
    Check(out.empty());
  } else {
    Check(helper.ProducedSize() == static_cast<int32_t>(out.size()));
  }
  Check(helper.ConsumedSize() >= 0 && static_cast<size_t>(helper.ConsumedSize()) <= streamSize + 3);
  const bool stopped = helper.PartLimit() > 0 && result == 0;
  if ((mode & 6) == 0 && !stopped) {
    uint32_t crc = 0xFFFFFFFF;
    Crc32Update(crc, out.data(), out.size());
    Check(result == ~crc);
  }
  if (zlibOk) {
    Check(reference == out);
    Check(static_cast<size_t>(helper.ConsumedSize()) == referenceConsumed);
  }
  if (inPlace) {
    const auto produced = static_cast<int64_t>(out.size());
    Check(InflateInPlace(stream, streamSize, settings, produced, inPlaceResult, inPlaceHelper) == TInPlaceEnd::Result);
    Check(inPlaceResult == result && inPlaceHelper.ConsumedSize() == helper.ConsumedSize());
    Check(out.empty() || std::memcmp(InPlaceMemory(), out.data(), out.size()) == 0);
    if (produced > 0) {
      Check(InflateInPlace(stream, streamSize, settings, produced - 1, inPlaceResult, inPlaceHelper) ==
            TInPlaceEnd::WriteError);
    }
  }
  return 0;
}
