// BenchSupport.h - small helpers the benchmark programs share: corpus location, file loading, timing.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace abzbench {

// The benchmark corpus: $ABZ_BENCH_CORPUS when set, else the directory the build was configured with.
inline std::string CorpusDir() {
  if (const char* env = std::getenv("ABZ_BENCH_CORPUS"); env && *env) return env;
  return ABZ_BENCH_CORPUS_DIR;
}

// Path of one corpus file, e.g. CorpusPath("zips/infozip-deflate6.zip").
inline std::string CorpusPath(const std::string& relative) { return CorpusDir() + "/" + relative; }

// Reads a whole file; throws std::runtime_error naming the file (and how to make the corpus) if absent.
inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open " + path + " (run scripts/make-bench-corpus.sh first?)");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deterministic pseudo-random bytes (xorshift64*), so every run measures the same data.
inline std::vector<uint8_t> PseudoRandomBytes(size_t count, uint64_t seed = 0x9E3779B97F4A7C15ull) {
  std::vector<uint8_t> out(count);
  uint64_t s = seed | 1;
  for (auto& b : out) {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    b = static_cast<uint8_t>((s * 0x2545F4914F6CDD1Dull) >> 56);
  }
  return out;
}

// Processor time of the calling thread in seconds. On a shared, busy machine it leaves out the time
// the thread waited for a processor, which wall time counts against whichever routine was unlucky.
inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Median processor time in seconds of `repetitions` calls of fn (after one warm-up call).
template <class Fn>
double MedianCpuSeconds(int repetitions, Fn&& fn) {
  fn();
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    const double start = ThreadCpuSeconds();
    fn();
    times.push_back(ThreadCpuSeconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Median wall time in seconds of `repetitions` calls of fn (after one warm-up call).
template <class Fn>
double MedianSeconds(int repetitions, Fn&& fn) {
  using Clock = std::chrono::steady_clock;
  fn();
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    auto start = Clock::now();
    fn();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}


}  // namespace abzbench
