// bench_crc32.cpp - CRC-32 throughput: our Crc32Update (and each path behind it) against zlib's crc32()
// and libdeflate's on the same buffers in the same run. Prints GB/s (1e9 bytes per second of the
// thread's processor time) and our ratio to zlib.
//
// Usage: bench_crc32 [repetitions]   (default 7; each repetition feeds about 128 MiB per routine)
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/AbCrc32.h"

namespace {

using Routine = uint32_t (*)(const uint8_t*, size_t);

struct Contender {
  const char* name;
  Routine run;
};

uint32_t Ours(const uint8_t* p, size_t n) {
  uint32_t running = 0xFFFFFFFF;
  Crc32Update(running, p, n);
  return ~running;
}
uint32_t OursFolded(const uint8_t* p, size_t n) { return ~Crc32UpdateFolded(0xFFFFFFFF, p, n); }
uint32_t OursSliced(const uint8_t* p, size_t n) { return ~Crc32UpdateSliced(0xFFFFFFFF, p, n); }
uint32_t OursBytewise(const uint8_t* p, size_t n) { return ~Crc32UpdateBytewise(0xFFFFFFFF, p, n); }
uint32_t Zlib(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n))); }
uint32_t Libdeflate(const uint8_t* p, size_t n) { return libdeflate_crc32(0, p, n); }

constexpr size_t kBytesPerRepetition = size_t{128} << 20;

// Processor seconds per buffer for one repetition: the routine over the buffer until about 128 MiB
// have passed.
double TimeOnce(Routine run, const std::vector<uint8_t>& buffer, uint32_t expected) {
  const size_t rounds = std::max<size_t>(1, kBytesPerRepetition / buffer.size());
  const double start = abzbench::ThreadCpuSeconds();
  uint32_t sink = 0;
  for (size_t i = 0; i < rounds; ++i) sink ^= run(buffer.data(), buffer.size()) ^ expected;
  const double seconds = abzbench::ThreadCpuSeconds() - start;
  if (sink != 0) {
    std::fprintf(stderr, "bench_crc32: a routine disagrees with zlib\n");
    std::exit(1);
  }
  return seconds / static_cast<double>(rounds);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<Contender> contenders = {{"ours", Ours}, {"zlib", Zlib}, {"libdeflate", Libdeflate}};
  if (Crc32FoldingSupported()) contenders.push_back({"folded128", OursFolded});
  contenders.push_back({"sliced", OursSliced});
  contenders.push_back({"bytewise", OursBytewise});
  const char* path = Crc32WideFoldingSupported() ? "512-bit folding"
                     : Crc32FoldingSupported()   ? "128-bit folding"
                                                 : "slicing-by-8";
  std::printf("CRC-32 throughput, GB/s (median of %d; ours uses %s)\n", repetitions, path);
  std::printf("%10s", "size");
  for (const auto& c : contenders) std::printf("%12s", c.name);
  std::printf("%14s\n", "ours/zlib");

  for (size_t size : {size_t{4} << 10, size_t{64} << 10, size_t{1} << 20, size_t{16} << 20}) {
    const std::vector<uint8_t> buffer = abzbench::PseudoRandomBytes(size);
    const uint32_t expected = Zlib(buffer.data(), buffer.size());
    std::vector<std::vector<double>> times(contenders.size());
    for (size_t i = 0; i < contenders.size(); ++i) TimeOnce(contenders[i].run, buffer, expected);  // warm-up
    // Interleaved, so that a slow phase of a shared machine hurts every routine alike.
    for (int r = 0; r < repetitions; ++r)
      for (size_t i = 0; i < contenders.size(); ++i) times[i].push_back(TimeOnce(contenders[i].run, buffer, expected));

    std::vector<double> rates;
    for (auto& t : times) rates.push_back(static_cast<double>(size) / Median(t) / 1e9);
    const std::string label = size >= (1 << 20) ? std::to_string(size >> 20) + " MiB" : std::to_string(size >> 10) + " KiB";
    std::printf("%10s", label.c_str());
    for (double rate : rates) std::printf("%12.2f", rate);
    std::printf("%13.2fx\n", rates[0] / rates[1]);
  }
  return 0;
}
