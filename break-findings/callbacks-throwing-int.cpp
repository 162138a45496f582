// Library callbacks throwing non-std exceptions (int): must pass through unchanged, no crash, no hang.
#include <abzip/abzip.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <vector>
namespace fs = std::filesystem;

// Makes one callback after another throw an int and prints what reaches the caller. main takes a
// plain archive, an encrypted one and an output folder, and goes through progress, filter,
// completion, password, stream and source callbacks with several thread counts. expect_int wraps
// the calls under test and names the exception that arrived. Results are only printed and do not
// change the exit code, so the output has to be read.
struct MemSource : abzip::RangeSource {
  std::vector<char> d; int throwAt; int reads = 0; bool cloneable;
  MemSource(std::vector<char> b, int t, bool c) : d(std::move(b)), throwAt(t), cloneable(c) {}
  std::uint64_t size() override { return d.size(); }
  std::size_t read_at(std::uint64_t off, void* buf, std::size_t len) override {
    // Counts from 1 and throws once per object: with throwAt 2 the first read succeeds, the second
    // throws and later ones work again.
    if (++reads == throwAt) throw 42;
    std::memcpy(buf, d.data() + off, len); return len;
  }
  std::unique_ptr<abzip::RangeSource> clone() override {
    if (!cloneable) return nullptr;
    // The clone copies the bytes but starts its own count at zero, so each clone throws at its own
    // throwAt-th read.
    return std::make_unique<MemSource>(d, throwAt, cloneable);
  }
};

// The int handler shows the wanted outcome. "no exception" also appears when a callback was called
// too few times to reach its throw.
template <typename F> void expect_int(const char* what, F f) {
  try { f(); std::printf("%s: no exception\n", what); }
  catch (int v) { std::printf("%s: int %d passed through\n", what, v); }
  catch (const abzip::Error& e) { std::printf("%s: abzip::Error %s\n", what, e.what()); }
  catch (const std::exception& e) { std::printf("%s: std::exception %s\n", what, e.what()); }
  catch (...) { std::printf("%s: other\n", what); }
}

int main(int argc, char** argv) {
  const std::string plain = argv[1], enc = argv[2], out = argv[3];
  std::ifstream in(plain, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  for (unsigned threads : {1u, 2u, 4u}) {
    auto a = abzip::Archive::open(plain);
    abzip::ExtractAllOptions o; o.threads = threads;
    int n = 0;
    a.set_progress_callback([&](const abzip::Progress&) -> bool { if (++n == 3) throw 7; return true; });
    fs::remove_all(out);
    expect_int(("extract_all progress T" + std::to_string(threads)).c_str(), [&] { a.extract_all(out, o); });
    // The callback holds n by reference and throws only at exactly 3, so without this reset the
    // next run would continue counting past it.
    n = 0;
    expect_int(("test_all progress T" + std::to_string(threads)).c_str(), [&] { a.test_all(o); });
    // afterwards the archive must still be usable
    a.set_progress_callback(nullptr);
    expect_int("test_all after", [&] { auto s = a.test_all(o); std::printf("  tested %zu failed %zu\n", s.entries, s.failed); });
    // Each callback throws its own number, so the printed value tells which one got through: 9
    // from on_failure, 11 from on_entry_done.
    o.on_failure = [](const abzip::Error&) { throw 9; };
    o.filter = [](const abzip::Entry&) { return true; };
    o.on_entry_done = [](const abzip::Entry&, const abzip::Error*) { throw 11; };
    expect_int(("test_all on_entry_done T" + std::to_string(threads)).c_str(), [&] { a.test_all(o); });
    abzip::ExtractAllOptions f; f.threads = threads; f.filter = [](const abzip::Entry&) -> bool { throw 13; };
    expect_int(("test_all filter T" + std::to_string(threads)).c_str(), [&] { a.test_all(f); });
  }
  {
    auto a = abzip::Archive::open(enc);
    a.set_password_callback([](const abzip::Entry&, int) -> std::string { throw 5; });
    for (const auto& e : a.entries()) {
      if (!e.encrypted()) continue;
      // Opening and reading both sit inside the lambda, so the exception is caught whichever of
      // them asks for the password.
      expect_int("open_entry password", [&] { auto r = a.open_entry(e); char b[4096]; while (r.read(b, sizeof b)) {} });
      expect_int("extract password", [&] { a.extract(e); });
      break;
    }
    for (unsigned threads : {1u, 3u}) {
      abzip::ExtractAllOptions o; o.threads = threads;
      fs::remove_all(out);
      expect_int("extract_all password", [&] { a.extract_all(out, o); });
    }
  }
  {
    auto a = abzip::Archive::open(plain);
    a.set_progress_callback([](const abzip::Progress&) -> bool { throw 3; });
    for (const auto& e : a.entries()) {
      if (e.is_directory) continue;
      expect_int("open_entry progress", [&] { auto r = a.open_entry(e); char b[4096]; while (r.read(b, sizeof b)) {} });
      break;
    }
  }
  for (unsigned threads : {1u, 3u}) {
    std::ifstream s(plain, std::ios::binary);
    abzip::ExtractAllOptions o; o.threads = threads;
    abzip::StreamOptions so; int n = 0;
    // n is not reset between the two extractions below. Once the first has thrown at report 4, the
    // second counts on from there and only its read function can throw.
    so.progress = [&](const abzip::Progress&) -> bool { if (++n == 4) throw 17; return true; };
    fs::remove_all(out);
    expect_int("extract_stream progress", [&] { abzip::extract_stream(s, out, o, so); });
    std::ifstream s2(plain, std::ios::binary); size_t k = 0;
    expect_int("extract_stream read fn", [&] {
      // The parameter n hides the progress counter of the same name. The third call throws 19; the
      // others return the bytes really read, which is 0 at the end of the file.
      abzip::extract_stream([&](std::uint8_t* b, std::size_t n) -> std::size_t { if (++k == 3) throw 19; s2.read((char*)b, n); return s2.gcount(); }, out, o, so); });
  }
  for (int at : {1, 2, 3, 5}) for (bool cl : {false, true}) for (unsigned threads : {1u, 3u}) {
    std::string what = "source throws at read " + std::to_string(at) + (cl ? " clone" : "") + " T" + std::to_string(threads);
    expect_int(what.c_str(), [&] {
      // Opening happens inside the lambda because the source may already throw while the archive
      // is being opened. Each combination gets a new source with its count at zero.
      auto a = abzip::Archive::open_source(std::make_unique<MemSource>(bytes, at, cl), "mem.zip");
      abzip::ExtractAllOptions o; o.threads = threads;
      a.test_all(o);
    });
  }
  std::puts("end");
}
