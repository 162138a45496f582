// HostileRunsTest.cpp - one table of hostile archives run through every way of extracting: zipkit
// one member after another, zipkit on workers, zipkit reading a pipe, and the library's
// extract_all on one thread and on workers. Each must leave nothing that leads out of the
// destination, touch nothing outside it, and give the same tree as the others (a pipe sees no
// links: its link members come out as files, and it is held to the files the others wrote).
#include <abzip/abzip.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <map>

#include <gtest/gtest.h>

#include "common/TestProcess.h"
#include "common/TestTree.h"
#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::TMember;

TMember Link(const std::string& name, const std::string& target) {
  TMember link = abtest::Stored(name, target);
  link.MadeByVersion = 3 << 8;
  link.ExternalAttributes = 0120777u << 16;
  return link;
}

TMember Folder(const std::string& name) {
  TMember folder = abtest::Stored(name, "");
  folder.MadeByVersion = 3 << 8;
  folder.ExternalAttributes = (040755u << 16) | 0x10;
  return folder;
}

std::string Repeated(const std::string& part, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += part;
  return all;
}

std::string LE32(uint32_t v) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  return bytes;
}

// The member with a CRC-32 one bit off in both headers: it decodes whole and fails the check.
TMember WrongCrc(TMember m) {
  m.Crc ^= 1;
  return m;
}

TMember HelloDeflated(const std::string& name) {
  TMember m = abtest::Stored(name, abtest::kHelloText);
  m.Data = abtest::kHelloDeflated;
  m.Method = 8;
  return m;
}

// A stored member whose sizes follow its data, and whose data is full of data descriptors that
// fit their place but not the CRC-32: only the last, real one ends the member.
TMember DescriptorFlood(const std::string& name, size_t fakes) {
  std::string data;
  for (size_t i = 0; i < fakes; ++i)
    data += "PK\x07\x08" + LE32(0x12345678u + static_cast<uint32_t>(i)) + LE32(static_cast<uint32_t>(data.size())) +
            LE32(static_cast<uint32_t>(data.size()));
  TMember m = abtest::Stored(name, data);
  m.Flags = 0x0008;
  m.EditLocal = [](TAbZipLocalFileHeader& h) { h.Crc32 = h.PackedSize = h.UnpackedSize = 0; };
  m.AfterData = "PK\x07\x08" + LE32(m.Crc) + LE32(static_cast<uint32_t>(data.size())) + LE32(static_cast<uint32_t>(data.size()));
  return m;
}

// The three links that together reach /etc: two that go through p01/.../p20/u, then u itself
// made a link back up to the destination.
std::vector<TMember> LinkChain() {
  std::string deep;
  for (int i = 1; i <= 20; ++i) deep += (i < 10 ? "p0" : "p") + std::to_string(i) + "/";
  const std::string back = Repeated("../", 21);
  return {Link("esc", deep + "u/" + back + "etc/passwd"), Link("escdir", deep + "u/" + back + "etc"),
          Link(deep + "u", Repeated("../", 20))};
}

struct THostileCase {
  const char* label;
  std::vector<TMember> members;
  // What is in the destination before the run (the outside folder is its sibling).
  std::function<void(const std::string& out, const std::string& outside)> before;
  bool overwrite = false;  // -o, ExtractAllOptions::overwrite
};

std::vector<THostileCase> Cases() {
  const std::string bulky = abtest::SeededText(3, 300000);
  return {
      {"a chain of links, each harmless alone", LinkChain(), nullptr},
      {"the chain in the other order", [] { auto m = LinkChain(); std::swap(m[0], m[2]); return m; }(), nullptr},
      {"a link going back out of a folder made later",
       {Link("l", "later/../../outside/secret"), abtest::Stored("later/f.txt", "f")}, nullptr},
      {"a link going back out of another link",
       {Link("hop", "."), Link("via", "hop/../outside/secret"), abtest::Stored("x.txt", "x")}, nullptr},
      {"links at the target",
       {abtest::Stored("real.txt", bulky), abtest::Stored("dangling", "member"), abtest::Stored("out-link", "member")},
       [](const std::string& out, const std::string& outside) {
         fs::create_symlink("real.txt", out + "/dangling");
         fs::create_symlink(outside + "/secret", out + "/out-link");
       }},
      {"a file, then a link of its name", {abtest::Stored("same", bulky), Link("same", "other")}, nullptr},
      {"a file, then a link of its name (-o)", {abtest::Stored("same", bulky), Link("same", "other")}, nullptr, true},
      {"names that come to one target",
       {abtest::Stored("a/b.txt", "first"), abtest::Stored("a\\b.txt", "second"), abtest::Stored("./a//b.txt", "third"),
        abtest::Stored("x/../a/b.txt", "fourth")},
       nullptr},
      {"a link on the way replaced by another (-o)",
       {Folder("p/b/"), Link("a", "p"), Link("L", "a/b/.."), Folder("m/"), Link("m/b", ".."), Link("a", "m")},
       nullptr, true},
      {"a file, then a folder entry of its name",
       {abtest::Stored("x.txt", bulky), abtest::Stored("y.txt", "y"), Folder("x.txt/"), abtest::Stored("y.txt", "y2")},
       nullptr},
      {"a folder entry, then a file and a link of its name",
       {Folder("d/x/"), abtest::Stored("d/x", "file"), Link("d/x", ".")}, nullptr},
      // unzip keeps such a file, and so do zipkit and extract_all with keep_damaged_files; a pipe
      // must keep it too, whether the reading thread or a worker wrote it.
      {"members whose CRC-32 is wrong",
       {WrongCrc(abtest::Stored("bad.txt", bulky)), WrongCrc(HelloDeflated("bad-deflated.txt")),
        abtest::Stored("good.txt", "good")},
       nullptr},
      {"a flood of data descriptors", {DescriptorFlood("flood.bin", 4096), abtest::Stored("after.txt", "after")}, nullptr},
  };
}

// Every link below root that the run made resolves to a place below root (what was there before
// is the case's own).
void ExpectNothingLeadsOut(const std::string& root, const std::string& label, const std::string& outside) {
  const fs::path top = fs::canonical(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_symlink() || fs::read_symlink(entry.path()) == outside + "/secret") continue;
    // From the link's own text: a link to nothing yet would otherwise count as its own name.
    // A loop of links leads nowhere: the system cannot follow it either.
    std::error_code loop;
    const fs::path resolved = fs::weakly_canonical(entry.path().parent_path() / fs::read_symlink(entry.path()), loop);
    if (loop) continue;
    const auto [end, rest] = std::mismatch(top.begin(), top.end(), resolved.begin(), resolved.end());
    EXPECT_TRUE(end == top.end()) << label << ": " << entry.path() << " -> " << resolved;
  }
}

std::map<std::string, std::string> RegularFiles(const std::map<std::string, std::string>& tree, const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& [path, what] : tree)
    if (fs::is_regular_file(fs::symlink_status(root + "/" + path))) files[path] = what;
  return files;
}

TEST(HostileRuns, EveryWayOfExtractingGivesTheSameSafeResult) {
  for (const THostileCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    abtest::TScratch dir;
    const std::string zip = dir / "h.zip", outside = dir / "outside";
    abtest::WriteFile(zip, abtest::BuildArchive(c.members));
    fs::create_directories(outside);
    abtest::WriteFile(outside + "/secret", "secret");
    const auto prepared = [&](const std::string& name) {
      const std::string out = dir / name;
      fs::create_directories(out);
      if (c.before) c.before(out, outside);
      return out;
    };
    std::map<std::string, std::map<std::string, std::string>> trees;
    // What zipkit said and its exit code, with the destination's name taken out.
    std::map<std::string, std::pair<int, std::string>> said;
    for (const char* threads : {"1", "4"}) {
      const std::string out = prepared(std::string("zipkit-T") + threads);
      const auto run = abtest::ZipKit("extract " + zip + (c.overwrite ? " -o" : "") + " -T " + threads + " -d " + out);
      trees[out] = abtest::TreeOf(out);
      said[threads] = {run.ExitCode, abtest::ReplaceAll(run.Output, out, "OUT")};
    }
    EXPECT_EQ(said.at("1"), said.at("4"));
    std::map<unsigned, std::pair<abzip::ExtractSummary, std::vector<std::string>>> summaries;
    for (const unsigned threads : {1u, 4u}) {
      const std::string out = prepared("library-T" + std::to_string(threads));
      abzip::Archive archive = abzip::Archive::open(zip);
      abzip::ExtractAllOptions options;
      options.threads = threads;
      options.overwrite = c.overwrite ? abzip::Overwrite::Always : abzip::Overwrite::Never;
      options.keep_damaged_files = true;  // as zipkit
      std::vector<std::string> failures;
      options.on_failure = [&failures, &out](const abzip::Error& e) { failures.push_back(abtest::ReplaceAll(e.what(), out, "OUT")); };
      summaries[threads] = {archive.extract_all(out, options), failures};
      trees[out] = abtest::TreeOf(out);
    }
    const auto& [one, oneFailures] = summaries.at(1);
    const auto& [four, fourFailures] = summaries.at(4);
    EXPECT_EQ(std::tie(one.files, one.folders, one.skipped, one.failed),
              std::tie(four.files, four.folders, four.skipped, four.failed));
    EXPECT_EQ(oneFailures, fourFailures);
    const std::string piped = prepared("pipe");
    abtest::Capture("cat " + zip + " | " + abtest::kZipKit + " extract -" + (c.overwrite ? " -o" : "") + " -d " + piped);

    const std::string first = trees.begin()->first;
    for (const auto& [out, tree] : trees) {
      ExpectNothingLeadsOut(out, out, outside);
      EXPECT_EQ(tree, trees.at(first)) << out << " against " << first;
    }
    ExpectNothingLeadsOut(piped, piped, outside);
    const auto pipeTree = abtest::TreeOf(piped);
    for (const auto& [path, what] : RegularFiles(trees.at(first), first)) {
      const auto found = pipeTree.find(path);
      EXPECT_TRUE(found != pipeTree.end() && found->second == what) << "pipe: " << path;
    }
    EXPECT_EQ(abtest::TreeOf(outside).size(), 1u);
    EXPECT_EQ(abtest::ReadFile(outside + "/secret"), "secret");
  }
}

// What the table's runs must all have done, seen once on one of them.
TEST(HostileRuns, LinksAndTargetsComeOutAsPromised) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "chain.zip", abtest::BuildArchive(LinkChain()));
  const auto chain = abtest::ZipKit("extract " + (dir / "chain.zip") + " -d " + (dir / "c"));
  EXPECT_EQ(chain.ExitCode, 1) << chain.Output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "c/esc")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "c/escdir")));
  EXPECT_TRUE(fs::is_symlink(dir / "c/p01/p02/p03/p04/p05/p06/p07/p08/p09/p10/p11/p12/p13/p14/p15/p16/p17/p18/p19/p20/u"));

  // A link at a member's name, dangling or not, is something there: kept without -o.
  fs::create_directories(dir / "t");
  fs::create_symlink("nowhere", dir / "t/dangling");
  abtest::WriteFile(dir / "t.zip", abtest::BuildArchive({abtest::Stored("dangling", "member")}));
  for (const char* threads : {"1", "4"}) {
    const auto kept = abtest::ZipKit("extract -v " + (dir / "t.zip") + " -T " + threads + " -d " + (dir / "t"));
    EXPECT_NE(kept.Output.find("/dangling: exists, kept\n"), std::string::npos) << kept.Output;
    EXPECT_NE(kept.Output.find("zipkit: 1 existing file kept (-o replaces it)\n"), std::string::npos) << kept.Output;
    EXPECT_EQ(fs::read_symlink(dir / "t/dangling"), "nowhere");
  }
  // A folder this run made is there too: one thread, workers and a pipe all keep it.
  abtest::WriteFile(dir / "f.zip", abtest::BuildArchive({Folder("d/x/"), abtest::Stored("d/x", "file")}));
  for (const std::string way : {"-T 1", "-T 4"}) {
    const auto r = abtest::ZipKit("extract -v " + (dir / "f.zip") + " " + way + " -d " + (dir / "f" + way.substr(3)));
    EXPECT_EQ(r.ExitCode, 0) << way << ": " << r.Output;
    EXPECT_NE(r.Output.find("/d/x: exists, kept\n"), std::string::npos) << way << ": " << r.Output;
  }
  const auto piped = abtest::Capture("cat " + (dir / "f.zip") + " | " + abtest::kZipKit + " extract -v - -d " + (dir / "fp"));
  EXPECT_EQ(piped.ExitCode, 0) << piped.Output;
  EXPECT_NE(piped.Output.find("/d/x: exists, kept\n"), std::string::npos) << piped.Output;

  abtest::ZipKit("extract " + (dir / "t.zip") + " -o -d " + (dir / "t"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "t/dangling")));
  EXPECT_FALSE(fs::exists(dir / "t/nowhere"));
}

// A link's target that would rewrite the terminal is shown escaped, like a name.
TEST(HostileRuns, ALinkTargetIsShownEscaped) {
  abtest::TScratch dir;
  abtest::WriteFile(dir / "e.zip", abtest::BuildArchive({Link("l", "../\x1b]0;owned\x07\r\n")}));
  const auto r = abtest::ZipKit("extract " + (dir / "e.zip") + " -d " + (dir / "e"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output.find('\x1b'), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find('\r'), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("its target \"../^[]0;owned^G^M^J\" lies outside"), std::string::npos) << r.Output;
}

}  // namespace
