// ZipKitRemoteTest.cpp - zipkit list, test and extract with the archive at an http:// URL. nginx,
// started by the test on the loopback and configured in its own folder, serves an archive made
// here and the corpus: remote and local runs must give the same files, messages and exit codes,
// and a member alone must cost little more than its own bytes. A server of the tests' own
// (tests/common/fault-server.py) refuses ranges, replaces the archive half way, drops a
// connection, fails once with 503, redirects (once, or in a loop), answers 404, 403 and 401, and
// lies: a Content-Range naming other bytes or another size, a body longer than the range, a
// header of 300 KB.
#include <gtest/gtest.h>

#if ABZ_HAS_HTTP
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "common/TestServers.h"
#include "common/TestTree.h"
#include "zip/ZipTestSupport.h"

namespace {

using abtest::Capture;
using abtest::kZipKit;
using abtest::ReplaceAll;
using abtest::TreeOf;
using abtest::TScratch;
using abtest::WriteFile;
using abtest::ZipKit;

// The files of the archive made here: text that compresses, bytes that do not, a folder.
void MakeSite(const TScratch& dir) {
  abtest::Run(dir.Path(), "mkdir -p src/sub site");
  WriteFile(dir / "src/a.txt", abtest::SeededText(1, 300000));
  WriteFile(dir / "src/b.bin", abtest::SeededBinary(2, 600000));
  WriteFile(dir / "src/sub/c.txt", abtest::SeededText(3, 20000));
  WriteFile(dir / "src/sub/d.bin", abtest::SeededBinary(4, 70000));
  abtest::Run(dir / "src", "zip -q -r ../site/x.zip a.txt b.bin sub");
}

// What zipkit said about the archive at url, told as if it had been given path.
abtest::TRunResult Remote(const std::string& args, const std::string& url, const std::string& path,
                          const std::string& more = "") {
  abtest::TRunResult r = ZipKit(args + " '" + url + "' " + more);
  r.Output = ReplaceAll(r.Output, url, path);
  return r;
}

// The bytes fetched, from -v's last line ("zipkit: fetched N bytes ...").
uint64_t Fetched(const std::string& output) {
  const std::string lead = "zipkit: fetched ";
  const size_t at = output.rfind(lead);
  if (at == std::string::npos) return UINT64_MAX;
  return std::stoull(output.substr(at + lead.size()));
}

// The packed size of a member as zipkit list shows it: the second number (after the permissions)
// of the line that ends with two blanks and the name.
uint64_t Packed(const std::string& listing, const std::string& name) {
  std::istringstream lines(listing);
  const std::string tail = "  " + name;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) continue;
    std::istringstream fields(line);
    std::string permissions;
    uint64_t size = 0, packed = 0;
    if (fields >> permissions >> size >> packed) return packed;
  }
  return 0;
}

TEST(ZipKitRemote, ListsTestsAndExtractsFromNginxAsFromTheFile) {
  TScratch dir;
  MakeSite(dir);
  abtest::TNginx nginx(dir.Path(), dir / "site");
  ASSERT_EQ(nginx.Failure(), "");
  const std::string url = nginx.Url("x.zip"), path = dir / "site/x.zip";
  for (const char* command : {"list", "test -T 1", "test -T 4"}) {
    const abtest::TRunResult local = ZipKit(std::string(command) + " '" + path + "'");
    const abtest::TRunResult remote = Remote(command, url, path);
    EXPECT_EQ(remote.ExitCode, 0) << command << "\n" << remote.Output;
    EXPECT_EQ(remote.Output, local.Output) << command;
  }
  for (const char* threads : {"1", "4"}) {
    const std::string local = dir / (std::string("local") + threads), remote = dir / (std::string("remote") + threads);
    EXPECT_EQ(ZipKit("extract -T " + std::string(threads) + " '" + path + "' -d '" + local + "'").ExitCode, 0);
    const abtest::TRunResult r = Remote("extract -T " + std::string(threads), url, path, "-d '" + remote + "'");
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(TreeOf(remote), TreeOf(local)) << threads;
    EXPECT_EQ(TreeOf(remote).size(), 5u);
  }
  // Listing fetches the tail (and the first bytes, which tell a self-extracting archive); one
  // member, those and little more than the member.
  const abtest::TRunResult listing = Remote("list -v", url, path);
  EXPECT_LE(Fetched(listing.Output), 20u * 1024) << listing.Output;
  for (const char* member : {"b.bin", "sub/c.txt"}) {
    const abtest::TRunResult one = Remote("extract -v", url, path, std::string("'") + member + "' -d '" + (dir / "one") + "'");
    ASSERT_EQ(one.ExitCode, 0) << one.Output;
    EXPECT_LT(Fetched(one.Output), Packed(listing.Output, member) + 64 * 1024) << member << "\n" << one.Output;
    EXPECT_EQ(abtest::ReadFile(dir / ("one/" + std::string(member))), abtest::ReadFile(dir / ("src/" + std::string(member))));
  }
  // Every request after the first names the version first read (If-Range with the ETag), and
  // every answer is partial.
  const std::string log = nginx.AccessLog();
  EXPECT_NE(log.find("/x.zip bytes=-16384 - 206"), std::string::npos) << log;
  std::istringstream lines(log);
  int ranges = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.find(" 206 "), std::string::npos) << line;
    if (line.find("bytes=-") != std::string::npos) continue;
    ++ranges;
    EXPECT_EQ(line.find(" - 206"), std::string::npos) << line;
  }
  EXPECT_GT(ranges, 10);
}

// Every archive of the corpus (but the split sets, whose volumes are files of their own) gives
// the same listing and extraction, messages and exit codes, at a URL as in a file. The archives
// are compared four at a time (each is four short runs of zipkit, mostly starting and waiting).
TEST(ZipKitRemote, CorpusAtAUrlMatchesTheFiles) {
  namespace fs = std::filesystem;
  TScratch dir;
  const std::string corpus = abtest::CorpusPath("");
  abtest::TNginx nginx(dir.Path(), corpus);
  ASSERT_EQ(nginx.Failure(), "");
  std::vector<std::string> archives;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), corpus).string();
    if (relative.rfind("split/", 0) == 0 && relative != "split/COMPRESS-208.zip") continue;
    archives.push_back(relative);
  }
  const auto compare = [&](size_t i) {
    const std::string& relative = archives[i];
    const std::string path = corpus + "/" + relative, url = nginx.Url(relative);
    const abtest::TRunResult listed = ZipKit("list '" + path + "'");
    const abtest::TRunResult listedRemote = Remote("list", url, path);
    EXPECT_EQ(listedRemote.ExitCode, listed.ExitCode) << relative << "\n" << listedRemote.Output;
    EXPECT_EQ(listedRemote.Output, listed.Output) << relative;
    const std::string local = dir / ("l" + std::to_string(i)), remote = dir / ("r" + std::to_string(i));
    const abtest::TRunResult l = ZipKit("extract -T 2 '" + path + "' -d '" + local + "'");
    const abtest::TRunResult r = Remote("extract -T 2", url, path, "-d '" + remote + "'");
    EXPECT_EQ(r.ExitCode, l.ExitCode) << relative << "\n" << r.Output;
    EXPECT_EQ(ReplaceAll(r.Output, remote, local), l.Output) << relative;
    EXPECT_EQ(TreeOf(remote), TreeOf(local)) << relative;
  };
  std::atomic<size_t> next{0};
  std::vector<std::thread> comparers;
  for (int t = 0; t < 4; ++t)
    comparers.emplace_back([&] {
      for (size_t i = next++; i < archives.size(); i = next++) compare(i);
    });
  for (std::thread& t : comparers) t.join();
  const size_t compared = archives.size();
  EXPECT_GT(compared, 50u);
  // A set of several volumes cannot be read at a URL: the others are files of their own.
  const std::string set = nginx.Url("split/split_zip_created_by_zip.zip");
  const abtest::TRunResult r = ZipKit("list '" + set + "'");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Output, "zipkit: cannot open " + set +
                          ": a split or spanned set cannot be read through a range source or a URL: its volumes are "
                          "separate files\n");
}

// The archive the fault server serves: five stored members of 300 KB (more than the 1 MiB that
// neighbours are fetched together in: the members come in two requests), and the one that
// replaces it (the same names, other bytes) as x.zip.next.
class ZipKitRemoteFaults : public ::testing::Test {
protected:
  void SetUp() override {
    abtest::Run(dir_.Path(), "mkdir -p v1 v2 site");
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "m" + std::to_string(i) + ".bin";
      WriteFile(dir_ / ("v1/" + name), abtest::SeededBinary(static_cast<uint32_t>(i), 300000));
      WriteFile(dir_ / ("v2/" + name), abtest::SeededBinary(static_cast<uint32_t>(100 + i), 310000));
    }
    abtest::Run(dir_ / "v1", "zip -q -0 ../site/x.zip m1.bin m2.bin m3.bin m4.bin m5.bin");
    abtest::Run(dir_ / "v2", "zip -q -0 ../site/x.zip.next m1.bin m2.bin m3.bin m4.bin m5.bin");
    server_ = std::make_unique<abtest::TFaultServer>(dir_.Path(), dir_ / "site");
    ASSERT_EQ(server_->Failure(), "");
  }

  std::string Url(const std::string& mode) const { return server_->Url(mode + "/x.zip"); }
  std::string Path() const { return dir_ / "site/x.zip"; }

  TScratch dir_;
  std::unique_ptr<abtest::TFaultServer> server_;
};

// A server without ranges, and one whose first answer claims a range far larger than the tail asked
// for (64 GiB: it must size no buffer), are refused before their bodies are read.
TEST_F(ZipKitRemoteFaults, RefusesAServerWhoseRangesCannotBeUsed) {
  struct TCase {
    const char* Mode;
    const char* Words;
  };
  for (const TCase c :
       {TCase{"norange", "the server does not support range requests (it answered one with the whole archive)"},
        TCase{"bigtail", "the server's answer to a range request tells no usable range"}}) {
    const abtest::TRunResult r = ZipKit("list '" + Url(c.Mode) + "'");
    EXPECT_EQ(r.ExitCode, 2) << c.Mode;
    EXPECT_EQ(r.Output, "zipkit: cannot open " + Url(c.Mode) + ": " + c.Words + "\n");
  }
}

TEST_F(ZipKitRemoteFaults, StopsWhenTheArchiveChangesHalfWayAndMixesNothing) {
  const std::string out = dir_ / "out";
  const abtest::TRunResult r = ZipKit("extract -T 1 '" + Url("changing-4") + "' -d '" + out + "'");
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(r.Output.find("zipkit: extraction stopped: the archive changed on the server while it was read (its ETag "
                          "was \"v1-"),
            std::string::npos)
      << r.Output;
  const auto tree = TreeOf(out);
  EXPECT_GE(tree.size(), 1u);
  EXPECT_LT(tree.size(), 5u);
  for (const auto& [name, what] : tree) EXPECT_EQ(abtest::ReadFile(dir_ / ("out/" + name)), abtest::ReadFile(dir_ / ("v1/" + name))) << name;
  // The request that met the new version named the old one, and got the whole new archive back.
  EXPECT_NE(server_->Requests().find("\"v1-"), std::string::npos) << server_->Requests();
}

TEST_F(ZipKitRemoteFaults, GoesOnAfterADroppedConnection) {
  const std::string out = dir_ / "out";
  const abtest::TRunResult r = ZipKit("extract -v -T 1 '" + Url("drop") + "' -d '" + out + "'");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(TreeOf(out).size(), 5u);
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "m" + std::to_string(i) + ".bin";
    EXPECT_EQ(abtest::ReadFile(dir_ / ("out/" + name)), abtest::ReadFile(dir_ / ("v1/" + name)));
  }
  EXPECT_NE(r.Output.find("(try 2)"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("retrying in"), std::string::npos) << r.Output;
}

TEST_F(ZipKitRemoteFaults, Retries503AsRetryAfterSays) {
  const abtest::TRunResult local = ZipKit("list '" + Path() + "'");
  const abtest::TRunResult r = Remote("list -v", Url("flaky"), Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("GET bytes=-16384: 503, 0 bytes in"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("(HTTP 503 Service Unavailable); retrying in 1 s"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("GET bytes=-16384 (try 2): 206"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(local.Output), std::string::npos) << r.Output;
}

TEST_F(ZipKitRemoteFaults, FollowsARedirectOnceAndGoesStraightThereAfterwards) {
  const std::string out = dir_ / "out";
  const abtest::TRunResult r = ZipKit("extract -v '" + Url("redirect") + "' -d '" + out + "'");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(TreeOf(out).size(), 5u);
  EXPECT_NE(r.Output.find("redirected to " + Url("plain")), std::string::npos) << r.Output;
  const std::string requests = server_->Requests();
  size_t redirects = 0;
  for (size_t at = requests.find("/redirect/"); at != std::string::npos; at = requests.find("/redirect/", at + 1)) ++redirects;
  EXPECT_EQ(redirects, 1u) << requests;
}

TEST_F(ZipKitRemoteFaults, UsesLastModifiedWhenTheETagIsWeak) {
  const std::string out = dir_ / "out";
  EXPECT_EQ(ZipKit("extract '" + Url("weak") + "' -d '" + out + "'").ExitCode, 0);
  EXPECT_EQ(TreeOf(out).size(), 5u);
  EXPECT_NE(server_->Requests().find(" GMT "), std::string::npos) << server_->Requests();
}

TEST_F(ZipKitRemoteFaults, SaysWhatTheServerRefused) {
  struct TCase {
    const char* Mode;
    const char* Words;
  };
  for (const TCase c : {TCase{"missing", "the server has no such archive (HTTP 404 Not Found)"},
                        TCase{"forbidden", "the server refuses access (HTTP 403 Forbidden)"},
                        TCase{"auth", "the server asks for credentials (HTTP 401 Unauthorized)"}}) {
    for (const std::string command : {"list", "test", "extract"}) {
      const std::string more = command == "extract" ? " -d '" + (dir_ / "out") + "'" : "";
      const abtest::TRunResult r = ZipKit(command + " '" + Url(c.Mode) + "'" + more);
      EXPECT_EQ(r.ExitCode, 2) << c.Mode << " " << command;
      EXPECT_EQ(r.Output, "zipkit: cannot open " + Url(c.Mode) + ": " + c.Words + "\n") << command;
    }
  }
}

// A server whose answers cannot be trusted is refused in words, and nothing it sent is used.
TEST_F(ZipKitRemoteFaults, RefusesAServerThatLiesOrMisbehaves) {
  struct TCase {
    const char* Mode;
    const char* Words;
  };
  for (const TCase c : {TCase{"loop", "the connection failed: Maximum (10) redirects followed"},
                        TCase{"bighead", "the server's answer could not be held (a header larger than libcurl takes"},
                        TCase{"liar", "the server answered with bytes 1-4096 where 0-4095 were asked"},
                        TCase{"long", "the server sent more than the range asked"},
                        TCase{"growing", "the archive changed on the server while it was read (it had "}}) {
    const std::string out = dir_ / (std::string("out-") + c.Mode);
    const abtest::TRunResult r = ZipKit("extract '" + Url(c.Mode) + "' -d '" + out + "'");
    EXPECT_EQ(r.ExitCode, 2) << c.Mode << "\n" << r.Output;
    EXPECT_EQ(r.Output.rfind("zipkit: cannot open " + Url(c.Mode) + ": " + c.Words, 0), 0u) << r.Output;
    EXPECT_TRUE(TreeOf(out).empty()) << c.Mode;
  }
}

// On a terminal, the progress bar counts the bytes fetched.
TEST_F(ZipKitRemoteFaults, ProgressOnATerminalCountsTheBytesFetched) {
  const abtest::TRunResult r =
      Capture("script -qec \"" + kZipKit + " test -T 1 '" + Url("plain") + "'\" /dev/null </dev/null");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("KiB fetched"), std::string::npos) << r.Output;
}

}  // namespace
#endif  // ABZ_HAS_HTTP
