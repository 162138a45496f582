// LegacyTestSupport.h - helpers for the legacy decoder tests: a destination stream that records
// its writes and a one-call run of TAbUnzipHelper over bytes in memory. The bit writer, the
// fixtures' member streams, file reads and CRCs come from tests/common.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/TestBytes.h"
#include "common/TestFiles.h"
#include "common/TestZipReader.h"
#include "platform/Streams.h"
#include "zip/AbUnzPrc.h"

namespace legacytest {

using abtest::Bytes;
using abtest::TBitWriter;

// A destination that remembers the size of every write and where it went.
class TRecordingStream : public TMemoryStream {
public:
  struct TWrite {
    int64_t Position;
    int32_t Count;
  };
  int32_t Write(const void* buffer, int32_t count) override {
    writes.push_back({Position(), count});
    return TMemoryStream::Write(buffer, count);
  }
  std::vector<TWrite> writes;
};

struct TDecoded {
  Bytes Output;
  uint32_t Crc;
};

// Configures a helper for one member held in memory; `setup` may adjust it before decoding.
inline TDecoded Decode(uint8_t method, const Bytes& packed, int32_t unpackedSize, uint8_t dictionaryKind = 0,
                       uint8_t treeCount = 0, const std::function<void(TAbUnzipHelper&)>& setup = {}) {
  TMemoryStream in;
  if (!packed.empty()) in.Write(packed.data(), static_cast<int32_t>(packed.size()));
  in.SetPosition(0);
  TMemoryStream out;
  TAbUnzipHelper helper(in, out, nullptr);
  helper.MethodCode = method;
  helper.UnpackedSize = unpackedSize;
  helper.DictionaryKind = dictionaryKind;
  helper.TreeCount = treeCount;
  if (setup) setup(helper);
  const uint32_t crc = helper.Decompress();
  return {out.Bytes(), crc};
}

// Implode flags to the helper's dictionary kind and tree count.
inline uint8_t DictionaryKindOf(uint16_t flags) { return (flags & 2) ? 2 : 1; }
inline uint8_t TreeCountOf(uint16_t flags) { return (flags & 4) ? 3 : 2; }

}  // namespace legacytest
