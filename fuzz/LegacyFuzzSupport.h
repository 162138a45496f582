// LegacyFuzzSupport.h - shared driver of the legacy decoder fuzz targets: decodes one member from
// fuzzer bytes into a discarding stream and checks the progress reports as they come.
//
// Input layout: byte 0 chooses the variant (method, dictionary, trees), bytes 1-3 the uncompressed
// size (up to 1 MiB, so that runs stay quick), byte 4 whether progress is watched; the rest is the compressed data.
// Corrupt data may end in EAbReadError (the decoders' guards) or a CRC the caller would reject;
// any other exception, a sanitizer report or a broken progress invariant is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "platform/Streams.h"
#include "zip/AbBitBkt.h"
#include "zip/AbUnzPrc.h"

namespace legacyfuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline void Run(const uint8_t* data, size_t size, uint8_t method, uint8_t dictionaryKind, uint8_t treeCount) {
  if (size < 5) return;
  const int32_t unpackedSize = data[1] | (data[2] << 8) | ((data[3] & 0x0F) << 16);
  const bool watchProgress = data[4] & 1;
  TMemoryStream packed;
  if (size > 5) packed.Write(data + 5, static_cast<int32_t>(size - 5));
  packed.SetPosition(0);
  TAbBitBucketStream out;
  TAbUnzipHelper helper(packed, out, nullptr);
  helper.MethodCode = method;
  helper.UnpackedSize = unpackedSize;
  helper.DictionaryKind = dictionaryKind;
  helper.TreeCount = treeCount;
  int lastReported = 0;
  if (watchProgress) {
    // Reports come only when the percentage changes, and they describe the output produced.
    helper.OnItemProgress = [&](uint8_t percent, bool&) {
      Check(percent != lastReported);
      Check(percent == Percentage(static_cast<int32_t>(helper.OutputPosition()), unpackedSize));
      lastReported = percent;
    };
  }
  try {
    helper.Decompress();
  } catch (const EAbReadError&) {
  }
}

}  // namespace legacyfuzz
