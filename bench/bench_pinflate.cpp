// bench_pinflate.cpp - one big member decoded on several threads (AbInflateParallel) against
// Inflate on one, in one process, on the same bytes held in memory.
//
// Usage: bench_pinflate make FILE MEGABYTES      writes text-like test data (fixed seed)
//        bench_pinflate ARCHIVE [reps] [threads] [chunk MiB] [marker Mi cells]  times every Deflate/Deflate64 member of 1 MiB
//                                                 or more (default 3 repetitions, 2 threads)
// Prints, per member and decoder, the median wall time, the process CPU time of that run, and
// the wall ratio parallel / sequential, with the load average beside it (the machine is shared).
// Both decode into a stream that only counts, as `zipkit test` does; each CRC-32 is checked.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "inflate/AbDfDec.h"
#include "inflate/AbDfParallel.h"
#include "platform/Streams.h"

namespace {

// Compares two decoders on the same packed bytes. main loads the whole archive into one vector,
// Members lists the entries to time as pointers into that vector, and Median repeats a decoder and
// returns the run with the middle wall time. Each repetition gets a new sink, and a checksum that
// differs from the directory's ends the process at once. With "make" as first argument the program
// only writes test data, built by Make from a small pseudo-random generator.
class TCounting : public TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    size_ += count;
    return count;
  }
  // Every seek answers with the bytes counted so far and moves nothing, so position and size
  // queries give the same number.
  int64_t Seek(int64_t, TSeekOrigin) override { return size_; }

private:
  int64_t size_ = 0;
};

double CpuSeconds() {
  // This clock adds up the CPU time of all threads of the process, so a parallel run can show more
  // CPU seconds than wall seconds.
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Text-like data: words, repeats at near and far distances, some noise.
void Make(const std::string& file, size_t megabytes) {
  static const char* words[] = {"inflate ", "window ",   "the ",    "block ", "Huffman ", "\n",     "distance ",
                                "length ",  "0123456789", "    ", "{}();",  "=====",    "archive ", "member "};
  std::vector<uint8_t> out;
  const size_t size = megabytes << 20;
  out.reserve(size);
  // The start value must not be zero: the three xor-shifts below map zero to zero and would repeat
  // it forever.
  uint32_t x = 2463534242u;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  while (out.size() < size) {
    const uint32_t kind = next() % 10;
    // Kinds 0 to 4 append a word, 5 to 7 copy earlier output, 8 and 9 add noise. A copy drawn
    // while at most 10 bytes exist becomes noise instead.
    if (kind < 5) {
      for (const char* w = words[next() % 14]; *w && out.size() < size; ++w) out.push_back(static_cast<uint8_t>(*w));
    } else if (kind < 8 && out.size() > 10) {
      // The modulus never exceeds the output so far, so the copy cannot start before the first
      // byte: with 100 bytes written, dist lies between 1 and 100. The larger bound, 32000, stays
      // inside Deflate's 32 KiB window.
      const size_t dist = 1 + next() % std::min<size_t>(out.size(), (next() & 1) ? 32000 : 300);
      const size_t len = 3 + next() % 200;
      // Copying one byte at a time lets the source overlap the new bytes: dist 3 and len 9 repeat
      // the last three bytes three times.
      for (size_t i = 0; i < len && out.size() < size; ++i) out.push_back(out[out.size() - dist]);
    } else {
      const size_t len = 1 + next() % 24;
      for (size_t i = 0; i < len && out.size() < size; ++i) out.push_back(static_cast<uint8_t>(next()));
    }
  }
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// Reads n bytes, at most 4, as a little-endian number, starting from the highest: 50 4B 05 06
// gives 0x06054B50. An offset past the end throws std::out_of_range through at().
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}

struct Member {
  std::string name;
  bool deflate64;
  // Points into the vector given to Members, which must stay alive and unchanged while the list is
  // used.
  const uint8_t* data;
  size_t packed;
  size_t size;
  uint32_t crc;
};

// Deflate and Deflate64 members from the central directory (no ZIP64: members below 4 GiB).
std::vector<Member> Members(const std::vector<uint8_t>& zip) {
  std::vector<Member> members;
  // 22 bytes is the end record without a comment, so this is its last possible place; an archive
  // comment moves it forward, hence the search backwards.
  size_t end = zip.size() - 22;
  while (Le(zip, end, 4) != 0x06054b50) --end;
  size_t at = Le(zip, end + 16, 4);
  const uint32_t count = Le(zip, end + 10, 2);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t method = Le(zip, at + 10, 2), crc = Le(zip, at + 16, 4);
    const uint32_t packed = Le(zip, at + 20, 4), size = Le(zip, at + 24, 4);
    const uint32_t nameLen = Le(zip, at + 28, 2), extraLen = Le(zip, at + 30, 2), commentLen = Le(zip, at + 32, 2);
    const uint32_t local = Le(zip, at + 42, 4);
    const std::string name(zip.begin() + static_cast<ptrdiff_t>(at + 46), zip.begin() + static_cast<ptrdiff_t>(at + 46 + nameLen));
    // The name and extra lengths come from the local header, because its extra field may differ in
    // length from the directory's. With local 1000, a name of 8 and an extra of 28 bytes, the data
    // starts at 1066.
    const size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
    if ((method == 8 || method == 9) && size >= (1u << 20)) members.push_back({name, method == 9, zip.data() + data, packed, size, crc});
    // Must run for skipped entries too, since the next directory header starts right after this
    // one's three variable parts.
    at += 46 + nameLen + extraLen + commentLen;
  }
  return members;
}

struct Timing {
  double wall, cpu;
};

// Needs at least one repetition. With an even number the slower of the two middle runs is taken:
// of 4 runs, index 2 is the third fastest. The CPU time returned belongs to that same run and is
// not a median of its own.
template <typename Run>
Timing Median(int reps, Run run) {
  std::vector<Timing> t;
  for (int r = 0; r < reps; ++r) {
    const double c0 = CpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    run();
    // Braced initialisers are evaluated left to right, so the wall clock is read before CpuSeconds
    // is called.
    t.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count(), CpuSeconds() - c0});
  }
  std::sort(t.begin(), t.end(), [](const Timing& a, const Timing& b) { return a.wall < b.wall; });
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "make") {
    Make(argv[2], std::strtoul(argv[3], nullptr, 10));
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_pinflate ARCHIVE [reps] [threads] | make FILE MEGABYTES\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  const unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 2;
  // Widening to 64 bits before the shift keeps chunk sizes of 2048 MiB and more from overflowing
  // an int.
  const int64_t chunkOutput = argc > 4 ? int64_t{std::atoi(argv[4])} << 20 : TAbParallelInflatePlan{}.ChunkOutput;
  std::printf("load average before: %s\n", LoadAverage().c_str());
  std::printf("%-24s %-10s %8s %8s %8s %6s %7s %s\n", "member", "decoder", "wall_s", "cpu_s", "MB/s", "wall_r", "joined",
              "marker/worker/in-order MB");
  for (const Member& m : Members(zip)) {
    const Timing one = Median(reps, [&] {
      TMemoryViewStream source(m.data, static_cast<int64_t>(m.packed));
      TCounting sink;
      // A new helper for each repetition keeps counters and options of one run out of the next.
      TAbDeflateHelper helper;
      if (m.deflate64) helper.SetOptionFlags(helper.OptionFlags() | Deflate64Mode);
      if (Inflate(source, sink, &helper) != m.crc) {
        std::fprintf(stderr, "%s: wrong CRC-32 from Inflate\n", m.name.c_str());
        std::exit(1);
      }
    });
    // Overwritten by each repetition, so the joined count and byte shares printed below come from
    // the last run, while the times come from the median one.
    TAbParallelInflateResult last;
    const Timing many = Median(reps, [&] {
      TCounting sink;
      TAbParallelInflatePlan plan;
      plan.Deflate64 = m.deflate64;
      plan.Threads = threads;
      plan.ExpectedOutput = static_cast<int64_t>(m.size);
      plan.ChunkOutput = chunkOutput;
      if (argc > 5) plan.MarkerCells = static_cast<size_t>(std::atoi(argv[5])) << 20;
      last = AbInflateParallel(m.data, m.packed, sink, plan);
      if (last.Crc32 != m.crc) {
        std::fprintf(stderr, "%s: wrong CRC-32 from AbInflateParallel\n", m.name.c_str());
        std::exit(1);
      }
    });
    const double mb = static_cast<double>(m.size) / 1e6;
    std::printf("%-24s %-10s %8.3f %8.3f %8.1f %6.3f %7s\n", m.name.c_str(), m.deflate64 ? "Inflate64" : "Inflate",
                one.wall, one.cpu, mb / one.wall, 1.0, "");
    // A ratio below 1 means the parallel decoder was faster; 0.5 is half the wall time. The
    // in-order share is what remains of Produced after the marker and worker bytes.
    std::printf("%-24s %-10s %8.3f %8.3f %8.1f %6.3f %3d/%-3d %.1f/%.1f/%.1f\n", m.name.c_str(),
                ("par T" + std::to_string(threads)).c_str(), many.wall, many.cpu, mb / many.wall, many.wall / one.wall,
                last.Joined, last.Chunks, static_cast<double>(last.MarkerBytes) / 1e6,
                static_cast<double>(last.WorkerBytes) / 1e6,
                static_cast<double>(last.Produced - last.MarkerBytes - last.WorkerBytes) / 1e6);
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  return 0;
}
