// bench_inflate.cpp - Inflate throughput: our Inflate against zlib's raw inflate, libdeflate and
// ISA-L's igzip (isal_inflate_stateless) on the members of the benchmark corpus archives and on
// stored blocks (zlib level 0 of pseudo-random data), in one process, interleaved, on the same
// data. Prints MB/s (1e6 uncompressed bytes per second of thread CPU time) and our ratios.
//
// Usage: bench_inflate [repetitions] [only] [archive] [wall]   (default 5; the median is reported)
// With "only" set to ours, zlib, libdeflate or isal just that decoder runs (for profilers); the
// table then shows 0 for the others ("all" runs every decoder). With "archive", only the archives
// whose name contains it are decoded ("all": every archive). "wall" times wall-clock time instead
// of the thread's CPU time.
//
// Our Inflate always checksums (CRC-32) and passes its output on to a stream; the peers only
// decode into a buffer. "ours" writes to a stream that copies into a buffer, as a file write
// copies into the page cache; "ours-cnt" only counts; "ours-mem" decodes in place into a buffer
// of the member's size (TFixedMemoryStream, as abzip::Archive::extract_into does). The "+crc" columns add each peer's own CRC-32 (zlib's crc32(),
// libdeflate_crc32(), ISA-L's checksum while decoding) so that like-for-like ratios can be read too.
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "inflate/AbDfDec.h"
#include "platform/Streams.h"

namespace {

struct Member {
  const uint8_t* packed;
  size_t packedSize;
  size_t size;
  uint32_t crc;
};

struct Archive {
  std::string file;
  bool deflate64;
  std::vector<uint8_t> bytes;
  std::vector<Member> members;
  size_t totalSize = 0;
  size_t maxSize = 0;
};

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}

[[noreturn]] void Fail(const Archive& a, const char* who);

// Members of the given method, found through the central directory (sizes and CRC from there).
void LoadArchive(Archive& a, uint16_t method) {
  a.bytes = abzbench::ReadWholeFile(abzbench::CorpusPath("zips/" + a.file));
  size_t end = a.bytes.size() - 22;
  while (Le(a.bytes, end, 4) != 0x06054b50) --end;
  const uint32_t count = Le(a.bytes, end + 10, 2);
  size_t at = Le(a.bytes, end + 16, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameLength = Le(a.bytes, at + 28, 2);
    const uint32_t extraLength = Le(a.bytes, at + 30, 2);
    const uint32_t commentLength = Le(a.bytes, at + 32, 2);
    if (Le(a.bytes, at + 10, 2) == method) {
      const size_t local = Le(a.bytes, at + 42, 4);
      const size_t data = local + 30 + Le(a.bytes, local + 26, 2) + Le(a.bytes, local + 28, 2);
      Member m{a.bytes.data() + data, Le(a.bytes, at + 20, 4), Le(a.bytes, at + 24, 4), Le(a.bytes, at + 16, 4)};
      a.members.push_back(m);
      a.totalSize += m.size;
      a.maxSize = std::max(a.maxSize, m.size);
    }
    at += 46 + nameLength + extraLength + commentLength;
  }
}

// Stored blocks inside a Deflate stream (what compressors emit for incompressible data): 64
// members of 256 KiB of pseudo-random bytes, deflated by zlib at the given level (0: stored blocks
// of 64 KiB; 6: zlib finds nothing to gain and stores each 16 KiB block, as zip -6 does for media).
void MakeStoredArchive(Archive& a, int level) {
  constexpr size_t kMemberSize = 256 * 1024, kMembers = 64;
  const std::vector<uint8_t> plain = abzbench::PseudoRandomBytes(kMemberSize * kMembers);
  a.bytes.resize(plain.size() + plain.size() / 1000 + 4096);
  size_t at = 0;
  for (size_t i = 0; i < kMembers; ++i) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(plain.data() + i * kMemberSize);
    z.avail_in = static_cast<uInt>(kMemberSize);
    z.next_out = a.bytes.data() + at;
    z.avail_out = static_cast<uInt>(a.bytes.size() - at);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) Fail(a, "zlib deflate");
    const uint32_t crc = static_cast<uint32_t>(crc32(0, plain.data() + i * kMemberSize, static_cast<uInt>(kMemberSize)));
    a.members.push_back(Member{nullptr, z.total_out, kMemberSize, crc});
    at += z.total_out;
    deflateEnd(&z);
  }
  at = 0;
  for (Member& m : a.members) {  // pointers only now that the buffer stays put
    m.packed = a.bytes.data() + at;
    at += m.packedSize;
  }
  a.totalSize = kMemberSize * kMembers;
  a.maxSize = kMemberSize;
}

// A read-only stream over bytes in memory, without copying them.
class TViewStream : public TStream {
public:
  void Reset(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = static_cast<int64_t>(size);
    position_ = 0;
  }
  int32_t Read(void* buffer, int32_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, size_ - position_));
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    position_ = (origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_) + offset;
    return position_;
  }

private:
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0, position_ = 0;
};

// A write stream into a preallocated buffer, as a file write copies into the page cache.
class TBufferStream : public TStream {
public:
  explicit TBufferStream(std::vector<uint8_t>& buffer) : buffer_(buffer) {}
  void Reset() { position_ = 0; }
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* data, int32_t count) override {
    std::memcpy(buffer_.data() + position_, data, static_cast<size_t>(count));
    position_ += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    position_ = (origin == soBeginning ? 0 : position_) + offset;
    return position_;
  }

private:
  std::vector<uint8_t>& buffer_;
  int64_t position_ = 0;
};

[[noreturn]] void Fail(const Archive& a, const char* who) {
  std::fprintf(stderr, "bench_inflate: %s gave a wrong result on %s\n", who, a.file.c_str());
  std::exit(1);
}

// Time is the thread's CPU time: the machines are shared, and time spent descheduled would
// otherwise land on whichever decoder happened to be running. "wall" as the fourth argument
// times wall-clock time instead (for a quiet machine, or effects far larger than its noise).
clockid_t timedClock = CLOCK_THREAD_CPUTIME_ID;
struct CpuClock {
  static double now() {
    timespec t{};
    clock_gettime(timedClock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};

double Seconds(double start) { return CpuClock::now() - start; }

enum class TOurTarget { Stream, Count, Memory };

double RunOurs(const Archive& a, std::vector<uint8_t>& out, TOurTarget target) {
  TViewStream source;
  TBufferStream dest(out);
  TAbDeflateHelper helper;
  if (a.deflate64) helper.SetOptionFlags(helper.OptionFlags() | Deflate64Mode);
  if (target == TOurTarget::Count) helper.SetOptionFlags(helper.OptionFlags() | CountOnly);
  const double start = CpuClock::now();
  for (const Member& m : a.members) {
    source.Reset(m.packed, m.packedSize);
    uint32_t crc;
    if (target == TOurTarget::Memory) {
      TFixedMemoryStream memory(out.data(), static_cast<int64_t>(m.size));
      crc = Inflate(source, memory, &helper);
    } else {
      dest.Reset();
      crc = Inflate(source, dest, &helper);
    }
    if (crc != m.crc) Fail(a, "our Inflate");
  }
  return Seconds(start);
}

double RunZlib(const Archive& a, std::vector<uint8_t>& out, bool withCrc) {
  z_stream z{};
  inflateInit2(&z, -15);
  const double start = CpuClock::now();
  for (const Member& m : a.members) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(m.packed);
    z.avail_in = static_cast<uInt>(m.packedSize);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != m.size) Fail(a, "zlib");
    if (withCrc && crc32(0, out.data(), static_cast<uInt>(m.size)) != m.crc) Fail(a, "zlib+crc");
  }
  const double s = Seconds(start);
  inflateEnd(&z);
  return s;
}

double RunLibdeflate(const Archive& a, std::vector<uint8_t>& out, bool withCrc) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  const double start = CpuClock::now();
  for (const Member& m : a.members) {
    size_t actual = 0;
    if (libdeflate_deflate_decompress(d, m.packed, m.packedSize, out.data(), m.size, &actual) != LIBDEFLATE_SUCCESS)
      Fail(a, "libdeflate");
    if (withCrc && libdeflate_crc32(0, out.data(), m.size) != m.crc) Fail(a, "libdeflate+crc");
  }
  const double s = Seconds(start);
  libdeflate_free_decompressor(d);
  return s;
}

// ISA-L decodes a raw Deflate stream with crc_flag ISAL_DEFLATE; ISAL_GZIP_NO_HDR makes it keep
// the CRC-32 of the output while decoding (no header or trailer is read in either mode).
double RunIsal(const Archive& a, std::vector<uint8_t>& out, bool withCrc) {
  inflate_state state{};
  const double start = CpuClock::now();
  for (const Member& m : a.members) {
    isal_inflate_init(&state);
    state.crc_flag = withCrc ? ISAL_GZIP_NO_HDR : ISAL_DEFLATE;
    state.next_in = const_cast<uint8_t*>(m.packed);
    state.avail_in = static_cast<uint32_t>(m.packedSize);
    state.next_out = out.data();
    state.avail_out = static_cast<uint32_t>(out.size());
    if (isal_inflate_stateless(&state) != ISAL_DECOMP_OK || state.total_out != m.size) Fail(a, "ISA-L");
    if (withCrc && state.crc != m.crc) Fail(a, "ISA-L+crc");
  }
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string only = argc > 2 && std::string(argv[2]) != "all" ? argv[2] : "";
  const auto runs = [&](const char* who) { return only.empty() || only == who; };
  const std::string archiveFilter = argc > 3 && std::string(argv[3]) != "all" ? argv[3] : "";
  const bool wall = argc > 4 && std::string(argv[4]) == "wall";
  if (wall) timedClock = CLOCK_MONOTONIC;
  std::vector<Archive> archives = {{"infozip-deflate6.zip", false, {}, {}},
                                   {"infozip-deflate9.zip", false, {}, {}},
                                   {"7z-deflate-mx9.zip", false, {}, {}},
                                   {"big-single-deflate6.zip", false, {}, {}},
                                   {"stored-blocks", false, {}, {}},
                                   {"stored-blocks-z6", false, {}, {}},
                                   {"7z-deflate64.zip", true, {}, {}}};
  std::erase_if(archives, [&](const Archive& a) { return a.file.find(archiveFilter) == std::string::npos; });
  std::printf("Inflate throughput, MB/s of output (%s time), median of %d runs over all members\n\n",
              wall ? "wall-clock" : "thread CPU", repetitions);
  std::printf("%-20s %7s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %9s %8s %9s %8s %8s\n", "archive", "members",
              "ours", "ours-cnt", "ours-mem", "zlib", "zlib+crc", "libdefl", "libd+crc", "isa-l", "isal+crc",
              "ours/zl", "ours/libd", "ours/l+c", "ours/is+c", "mem/libd", "mem/l+c");
  // All archives are timed inside each repetition, so that their ratios come from the same
  // stretch of machine time.
  struct Times {
    std::vector<double> ours, oursCount, oursMemory, zlib, zlibCrc, libd, libdCrc, isal, isalCrc;
  };
  std::vector<Times> times(archives.size());
  size_t maxSize = 0;
  for (Archive& a : archives) {
    if (a.file.starts_with("stored-blocks")) {
      MakeStoredArchive(a, a.file == "stored-blocks" ? 0 : 6);
    } else {
      LoadArchive(a, a.deflate64 ? 9 : 8);
    }
    maxSize = std::max(maxSize, a.maxSize);
  }
  std::vector<uint8_t> out(maxSize + 64);
  for (int r = 0; r < repetitions; ++r) {
    for (size_t i = 0; i < archives.size(); ++i) {
      const Archive& a = archives[i];
      Times& t = times[i];
      t.ours.push_back(runs("ours") ? RunOurs(a, out, TOurTarget::Stream) : 1e9);
      t.oursCount.push_back(runs("ours") ? RunOurs(a, out, TOurTarget::Count) : 1e9);
      t.oursMemory.push_back(runs("ours") ? RunOurs(a, out, TOurTarget::Memory) : 1e9);
      if (a.deflate64) continue;
      t.zlib.push_back(runs("zlib") ? RunZlib(a, out, false) : 1e9);
      t.zlibCrc.push_back(runs("zlib") ? RunZlib(a, out, true) : 1e9);
      t.libd.push_back(runs("libdeflate") ? RunLibdeflate(a, out, false) : 1e9);
      t.libdCrc.push_back(runs("libdeflate") ? RunLibdeflate(a, out, true) : 1e9);
      t.isal.push_back(runs("isal") ? RunIsal(a, out, false) : 1e9);
      t.isalCrc.push_back(runs("isal") ? RunIsal(a, out, true) : 1e9);
    }
  }
  double deflate6Ours = 0, sevenZipDeflateOurs = 0;
  for (size_t i = 0; i < archives.size(); ++i) {
    const Archive& a = archives[i];
    const Times& t = times[i];
    const double mb = static_cast<double>(a.totalSize) / 1e6;
    const double o = mb / Median(t.ours), oc = mb / Median(t.oursCount), om = mb / Median(t.oursMemory);
    if (a.deflate64) {
      std::printf("%-20s %7zu %8.1f %8.1f %8.1f %8s %8s %8s %8s %8s %8s %8s %9s %8s %9s %8s %8s\n", a.file.c_str(),
                  a.members.size(), o, oc, om, "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-");
      if (sevenZipDeflateOurs > 0 && deflate6Ours > 0) {
        std::printf("\nour Deflate64 / our Deflate: %.2fx against the 7-Zip Deflate archive of the same files, "
                    "%.2fx against zip -6\n",
                    o / sevenZipDeflateOurs, o / deflate6Ours);
      }
      continue;
    }
    const double z = mb / Median(t.zlib), zc = mb / Median(t.zlibCrc), l = mb / Median(t.libd);
    const double lc = mb / Median(t.libdCrc), is = mb / Median(t.isal), ic = mb / Median(t.isalCrc);
    if (a.file == "infozip-deflate6.zip") deflate6Ours = o;
    if (a.file == "7z-deflate-mx9.zip") sevenZipDeflateOurs = o;
    std::printf("%-20s %7zu %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %7.2fx %8.2fx %7.2fx %8.2fx %7.2fx %7.2fx\n",
                a.file.c_str(), a.members.size(), o, oc, om, z, zc, l, lc, is, ic, o / z, o / l, o / lc, o / ic, om / l,
                om / lc);
  }
  return 0;
}
