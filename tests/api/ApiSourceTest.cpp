// ApiSourceTest.cpp - Archive::open_source over a range source of the test's own (an archive in
// memory that counts what is read of it, and may fail or change): the corpus comes out as from
// the file on one thread and on workers (each reading through a clone, or all through the one
// source in turns); one entry costs little more than its own bytes; a failing source stops the
// run with SourceError and fails no entry; a clone of another version is refused. Archive::open_url
// against the fault server: retries that run out, the requests told, a scheme that is no URL's.
#include <abzip/abzip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/TestCorpus.h"
#include "common/TestFiles.h"
#include "common/TestServers.h"
#include "common/TestTree.h"
#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;

// What every source over one archive shares: the bytes, what was read, when to fail.
struct TBucket {
  std::string Bytes;
  bool Clonable = true;
  std::string CloneValidator;  // what clones tell (empty: "gen-1", as the first)
  int FailAfter = -1;          // reads allowed before every read fails (-1: never)
  std::mutex Mutex;
  int Reads = 0;
  int Clones = 0;
  int Overlapping = 0;  // reads that overlapped one under way through the same source
};

class TBucketSource : public abzip::RangeSource {
public:
  TBucketSource(std::shared_ptr<TBucket> bucket, std::string validator)
      : bucket_(std::move(bucket)), validator_(std::move(validator)) {}
  std::uint64_t size() override { return bucket_->Bytes.size(); }
  std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t length) override {
    if (reading_.exchange(true)) {
      std::lock_guard<std::mutex> lock(bucket_->Mutex);
      ++bucket_->Overlapping;
    }
    {
      std::lock_guard<std::mutex> lock(bucket_->Mutex);
      if (bucket_->FailAfter >= 0 && bucket_->Reads >= bucket_->FailAfter) {
        reading_ = false;
        throw std::runtime_error("the bucket went away");
      }
      ++bucket_->Reads;
    }
    const std::size_t n = std::min<std::size_t>(length, bucket_->Bytes.size() - offset);
    std::memcpy(buffer, bucket_->Bytes.data() + offset, n);
    reading_ = false;
    return n;
  }
  std::string validator() override { return validator_; }
  std::unique_ptr<abzip::RangeSource> clone() override {
    if (!bucket_->Clonable) return nullptr;
    std::lock_guard<std::mutex> lock(bucket_->Mutex);
    ++bucket_->Clones;
    return std::make_unique<TBucketSource>(bucket_, bucket_->CloneValidator.empty() ? validator_ : bucket_->CloneValidator);
  }

private:
  std::shared_ptr<TBucket> bucket_;
  std::string validator_;
  std::atomic<bool> reading_{false};
};

std::shared_ptr<TBucket> BucketOf(const std::string& path) {
  auto bucket = std::make_shared<TBucket>();
  bucket->Bytes = abtest::ReadFile(path);
  return bucket;
}

abzip::Archive OpenBucket(const std::shared_ptr<TBucket>& bucket, const std::string& name = "bucket:x.zip") {
  return abzip::Archive::open_source(std::make_unique<TBucketSource>(bucket, "gen-1"), name);
}

struct TRun {
  bool Opened = false;
  std::size_t Files = 0, Folders = 0, Failed = 0;
  std::vector<std::string> Failures;
  bool operator==(const TRun&) const = default;
};

TRun Extract(const std::function<abzip::Archive()>& open, const std::string& password, unsigned threads,
             const std::string& out) {
  TRun run;
  try {
    abzip::Archive archive = open();
    run.Opened = true;
    archive.set_password(password);
    abzip::ExtractAllOptions options;
    options.threads = threads;
    options.keep_damaged_files = true;
    options.on_failure = [&](const abzip::Error& e) { run.Failures.push_back(e.what()); };
    const abzip::ExtractSummary summary = archive.extract_all(out, options);
    run.Files = summary.files;
    run.Folders = summary.folders;
    run.Failed = summary.failed;
  } catch (const abzip::Error& e) {
    run.Failures.push_back(std::string("stopped: ") + e.what());
  }
  return run;
}

// The corpus archives with their passwords; split sets (files of their own) left out.
std::map<std::string, std::string> CorpusArchives() {
  return abtest::CorpusArchives([](const std::string& name) {
    return name.rfind("split/", 0) != 0 || name == "split/COMPRESS-208.zip";
  });
}

TEST(ApiSource, TheCorpusThroughARangeSourceComesOutAsFromTheFile) {
  const auto archives = CorpusArchives();
  ASSERT_GT(archives.size(), 50u);
  for (const auto& [name, password] : archives) {
    SCOPED_TRACE(name);
    abtest::TScratch dir;
    const std::string path = abtest::CorpusPath(name);
    const TRun file = Extract([&] { return abzip::Archive::open(path); }, password, 1, dir / "file");
    for (const bool clonable : {true, false}) {
      for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + (clonable ? " clones" : " in turns"));
        auto bucket = BucketOf(path);
        bucket->Clonable = clonable;
        const std::string out = dir / ("source" + std::to_string(threads) + (clonable ? "c" : "t"));
        EXPECT_EQ(Extract([&] { return OpenBucket(bucket, fs::path(path).filename().string()); }, password, threads, out),
                  file);
        EXPECT_EQ(abtest::TreeOf(out), abtest::TreeOf(dir / "file"));
        EXPECT_EQ(bucket->Overlapping, 0);
      }
    }
  }
}

// An archive of 8 members of 300 KB, most of which compress.
std::string MadeArchive(const abtest::TScratch& dir) {
  abtest::Run(dir.Path(), "mkdir -p src");
  for (int i = 0; i < 8; ++i)
    abtest::WriteFile(dir / ("src/m" + std::to_string(i) + ".txt"),
                      i % 3 == 0 ? abtest::SeededBinary(static_cast<uint32_t>(i), 300000)
                                 : abtest::SeededText(static_cast<uint32_t>(i), 300000));
  abtest::Run(dir / "src", "zip -q ../x.zip m0.txt m1.txt m2.txt m3.txt m4.txt m5.txt m6.txt m7.txt");
  return dir / "x.zip";
}

TEST(ApiSource, ListingAndOneEntryReadLittleMoreThanTheyNeed) {
  abtest::TScratch dir;
  auto bucket = BucketOf(MadeArchive(dir));
  abzip::Archive archive = OpenBucket(bucket);
  ASSERT_EQ(archive.size(), 8u);
  const abzip::SourceStats listed = archive.source_stats();
  EXPECT_EQ(listed.size, bucket->Bytes.size());
  EXPECT_LE(listed.bytes_fetched, 20u * 1024);
  EXPECT_LE(listed.reads, 2u);
  const abzip::Entry& entry = archive.at("m5.txt");
  const std::vector<std::uint8_t> bytes = archive.extract(entry);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), abtest::ReadFile(dir / "src/m5.txt"));
  const abzip::SourceStats after = archive.source_stats();
  EXPECT_LT(after.bytes_fetched, entry.packed_size + 64 * 1024);
  EXPECT_EQ(after.reads, listed.reads + 1);  // the entry in one piece
  // A file has no source.
  EXPECT_EQ(abzip::Archive::open(dir / "x.zip").source_stats().reads, 0u);
}

TEST(ApiSource, WorkersReadThroughClones) {
  abtest::TScratch dir;
  auto bucket = BucketOf(MadeArchive(dir));
  abzip::Archive archive = OpenBucket(bucket);
  abzip::ExtractAllOptions options;
  options.threads = 4;
  EXPECT_EQ(archive.extract_all(dir / "out", options).files, 8u);
  for (int i = 0; i < 8; ++i) {
    const std::string name = "m" + std::to_string(i) + ".txt";
    EXPECT_EQ(abtest::ReadFile(dir / ("out/" + name)), abtest::ReadFile(dir / ("src/" + name)));
  }
  EXPECT_GE(bucket->Clones, 3);
  EXPECT_EQ(bucket->Overlapping, 0);
}

TEST(ApiSource, AFailingSourceStopsTheRunAndFailsNoEntry) {
  abtest::TScratch dir;
  const std::string path = MadeArchive(dir);
  for (const unsigned threads : {1u, 4u}) {
    auto bucket = BucketOf(path);
    abzip::Archive archive = OpenBucket(bucket);
    bucket->FailAfter = bucket->Reads;  // the members come in one or two requests, neighbours together
    abzip::ExtractAllOptions options;
    options.threads = threads;
    int failures = 0;
    options.on_failure = [&failures](const abzip::Error&) { ++failures; };
    try {
      archive.extract_all(dir / "out", options);
      FAIL() << "a failing source went unnoticed";
    } catch (const abzip::SourceError& e) {
      EXPECT_EQ(e.reason(), "the bucket went away");
      EXPECT_EQ(e.archive(), "bucket:x.zip");
    }
    EXPECT_EQ(failures, 0) << threads;
  }
  // While opening, it cannot be opened.
  auto bucket = BucketOf(path);
  bucket->FailAfter = 1;
  try {
    OpenBucket(bucket);
    FAIL();
  } catch (const abzip::OpenError& e) {
    EXPECT_EQ(e.reason(), "the bucket went away");
  }
}

TEST(ApiSource, RefusesACloneOfAnotherVersion) {
  abtest::TScratch dir;
  auto bucket = BucketOf(MadeArchive(dir));
  bucket->CloneValidator = "gen-2";
  abzip::Archive archive = OpenBucket(bucket);
  abzip::ExtractAllOptions options;
  options.threads = 4;
  try {
    archive.extract_all(dir / "out", options);
    FAIL() << "a clone of another version was read";
  } catch (const abzip::SourceError& e) {
    EXPECT_EQ(e.reason(), "the archive changed while it was read (it was \"gen-1\", now \"gen-2\")");
  }
}

#if ABZIP_HAS_HTTP
TEST(ApiUrl, GivesUpAfterTheRetriesAndTellsEachRequest) {
  abtest::TScratch dir;
  abtest::Run(dir.Path(), "mkdir site");
  abtest::WriteFile(dir / "site/x.zip", abtest::ReadFile(abtest::CorpusPath("misc/files_and_dirs.zip")));
  abtest::TFaultServer server(dir.Path(), dir / "site");
  ASSERT_EQ(server.Failure(), "");
  std::vector<abzip::SourceRequest> told;
  abzip::UrlOptions options;
  options.retries = 2;
  options.retry_delay = 0.01;
  options.on_request = [&told](const abzip::SourceRequest& request) { told.push_back(request); };
  const std::string url = server.Url("busy-9/x.zip");
  try {
    abzip::Archive::open_url(url, options);
    FAIL() << "a server that is always busy was read";
  } catch (const abzip::OpenError& e) {
    EXPECT_EQ(e.reason(), "the server failed (HTTP 503 Service Unavailable) (3 tries)");
    EXPECT_EQ(e.archive(), url);
  }
  ASSERT_EQ(told.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(told[static_cast<size_t>(i)].attempt, i + 1);
    EXPECT_EQ(told[static_cast<size_t>(i)].status, 503);
    EXPECT_EQ(told[static_cast<size_t>(i)].offset, -1);
    EXPECT_EQ(told[static_cast<size_t>(i)].length, 16384u);
  }
  EXPECT_NE(told[0].note.find("retrying in 0.01 s"), std::string::npos) << told[0].note;

  // Once the server has answered, the archive reads as the file does.
  told.clear();
  abzip::Archive archive = abzip::Archive::open_url(server.Url("plain/x.zip"), options);
  EXPECT_EQ(archive.size(), 3u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].status, 206);
  EXPECT_EQ(told[0].received, abtest::ReadFile(dir / "site/x.zip").size());
}

#endif  // ABZIP_HAS_HTTP

TEST(ApiUrl, RefusesWhatIsNoHttpUrl) {
  for (const char* url : {"ftp://127.0.0.1/x.zip", "file:///etc/passwd", "x.zip", "http://"}) {
    try {
      abzip::Archive::open_url(url);
      FAIL() << url;
    } catch (const abzip::OpenError& e) {
      EXPECT_EQ(e.reason(), "not an http:// or https:// URL") << url;
    }
  }
}

}  // namespace
