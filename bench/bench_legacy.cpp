// bench_legacy.cpp - throughput of the legacy decoders (shrink, reduce factors 1-4, implode) on the
// largest legacy members of the public test corpus, in MB/s (1e6 bytes) of output.
//
// Every member is decoded from memory into a stream that discards what it gets, with a progress
// handler attached (as the archive engine always attaches one), and its CRC-32 is checked once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Streams.h"
#include "zip/AbBitBkt.h"
#include "zip/AbUnzPrc.h"

namespace {

// The fixtures live in the source tree beside this file: <root>/bench/bench_legacy.cpp.
std::string LegacyDir() {
  std::string root = __FILE__;
  root.erase(root.rfind("bench/"));
  return root + "tests/data/corpus/legacy/";
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return Le16(b, at) | (uint32_t{Le16(b, at + 2)} << 16); }

struct Member {
  std::vector<uint8_t> packed;
  uint32_t unpackedSize, crc;
  uint16_t method, flags;
};

// The member called `name` of a single-volume archive, through its central directory.
Member LoadMember(const std::string& archive, const std::string& name) {
  const std::vector<uint8_t> zip = abzbench::ReadWholeFile(LegacyDir() + archive);
  size_t end = zip.size() - 22;
  while (Le32(zip, end) != 0x06054B50) --end;
  size_t at = Le32(zip, end + 16);
  for (uint16_t i = 0; i < Le16(zip, end + 10); ++i) {
    const uint16_t nameLen = Le16(zip, at + 28);
    if (std::string(reinterpret_cast<const char*>(&zip[at + 46]), nameLen) == name) {
      const uint32_t local = Le32(zip, at + 42);
      const size_t data = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
      Member m;
      m.packed.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                      zip.begin() + static_cast<std::ptrdiff_t>(data + Le32(zip, at + 20)));
      m.unpackedSize = Le32(zip, at + 24);
      m.crc = Le32(zip, at + 16);
      m.method = Le16(zip, at + 10);
      m.flags = Le16(zip, at + 8);
      return m;
    }
    at += 46 + nameLen + Le16(zip, at + 30) + Le16(zip, at + 32);
  }
  throw std::runtime_error(name + " not found in " + archive);
}

uint32_t DecodeOnce(const Member& m) {
  TMemoryStream in;
  in.Write(m.packed.data(), static_cast<int32_t>(m.packed.size()));
  in.SetPosition(0);
  TAbBitBucketStream out;
  TAbUnzipHelper helper(in, out, nullptr);
  helper.MethodCode = static_cast<uint8_t>(m.method);
  helper.UnpackedSize = static_cast<int32_t>(m.unpackedSize);
  helper.DictionaryKind = (m.flags & 2) ? 2 : 1;
  helper.TreeCount = m.method == 6 ? ((m.flags & 4) ? 3 : 2) : 0;
  uint8_t last = 0;
  helper.OnItemProgress = [&](uint8_t percent, bool&) { last = percent; };
  const uint32_t crc = helper.Decompress();
  benchmark::DoNotOptimize(last);
  return crc;
}

void BM_Legacy(benchmark::State& state, const char* archive, const char* name) {
  const Member m = LoadMember(archive, name);
  if (DecodeOnce(m) != m.crc) {
    state.SkipWithError("CRC mismatch");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DecodeOnce(m));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * m.unpackedSize);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(m.unpackedSize) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Legacy, reduce1_exe, "Zip.reduce1.zip", "TEST.EXE");
BENCHMARK_CAPTURE(BM_Legacy, reduce2_exe, "Zip.reduce2.zip", "TEST.EXE");
BENCHMARK_CAPTURE(BM_Legacy, reduce3_exe, "Zip.reduce3.zip", "TEST.EXE");
BENCHMARK_CAPTURE(BM_Legacy, reduce4_exe, "Zip.reduce4.zip", "TEST.EXE");
BENCHMARK_CAPTURE(BM_Legacy, reduce1_jpg, "Zip.reduce1.zip", "TEST.JPG");
BENCHMARK_CAPTURE(BM_Legacy, reduce4_jpg, "Zip.reduce4.zip", "TEST.JPG");
BENCHMARK_CAPTURE(BM_Legacy, implode_8k3_license, "imploding-8Kdict-3trees.zip", "LICENSE.TXT");
BENCHMARK_CAPTURE(BM_Legacy, implode_4k2_header, "imploding-4Kdict-2trees.zip", "HEADER.TXT");
BENCHMARK_CAPTURE(BM_Legacy, implode_8k3_first, "legacy_implode.zip", "first.txt");
BENCHMARK_CAPTURE(BM_Legacy, shrink_exe, "Zip.shrink.zip", "TEST.EXE");
BENCHMARK_CAPTURE(BM_Legacy, shrink_txt, "Zip.shrink.zip", "TECT.TXT");
