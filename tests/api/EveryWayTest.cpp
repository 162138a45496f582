// EveryWayTest.cpp - every archive of the public corpus (tools of every kind, damaged ones,
// encrypted ones, split sets) run through every way of extracting: zipkit one member after
// another and on workers, the library's extract_all on one thread and on workers, and zipkit
// reading a pipe. The file ways must give the same tree, zipkit the same words and exit code, the
// library the same summary and failures; the pipe, where it can read the archive at all, the same
// bytes for every file both wrote (and a file only it wrote only with a word that something is
// wrong: the central directory it meets last disagrees).
#include <abzip/abzip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "common/TestCorpus.h"
#include "common/TestFiles.h"
#include "common/TestProcess.h"
#include "common/TestTree.h"

namespace {

namespace fs = std::filesystem;

// The corpus archives (the first volume of a split set stands for the set) with their passwords.
std::map<std::string, std::string> CorpusArchives() {
  return abtest::CorpusArchives([](const std::string& name) { return fs::path(name).extension() == ".zip"; });
}

struct TLibraryRun {
  bool opened = false;
  std::size_t files = 0, folders = 0, skipped = 0, failed = 0;
  std::vector<std::string> failures;
  bool operator==(const TLibraryRun&) const = default;
};

TLibraryRun ExtractWithTheLibrary(const std::string& archivePath, const std::string& password, unsigned threads,
                                  const std::string& out) {
  TLibraryRun run;
  try {
    abzip::Archive archive = abzip::Archive::open(archivePath);
    run.opened = true;
    archive.set_password(password);
    abzip::ExtractAllOptions options;
    options.threads = threads;
    options.keep_damaged_files = true;  // as zipkit keeps them
    options.on_failure = [&](const abzip::Error& e) { run.failures.push_back(abtest::ReplaceAll(e.what(), out, "OUT")); };
    const abzip::ExtractSummary summary = archive.extract_all(out, options);
    run.files = summary.files;
    run.folders = summary.folders;
    run.skipped = summary.skipped;
    run.failed = summary.failed;
  } catch (const abzip::Error& e) {
    run.failures.push_back(std::string("stopped: ") + e.what());
  }
  return run;
}

TEST(EveryWay, TheCorpusComesOutTheSameEveryWay) {
  const auto archives = CorpusArchives();
  ASSERT_GT(archives.size(), 40u);
  for (const auto& [name, password] : archives) {
    SCOPED_TRACE(name);
    abtest::TScratch dir;
    const std::string archive = abtest::CorpusPath(name);
    const std::string give = password.empty() ? "" : " -p " + password;
    std::map<std::string, std::map<std::string, std::string>> trees;
    std::map<std::string, std::pair<int, std::string>> said;
    for (const char* threads : {"1", "4"}) {
      const std::string out = dir / (std::string("zipkit-T") + threads);
      const auto run = abtest::ZipKit("extract '" + archive + "'" + give + " -T " + threads + " -d " + out);
      trees[out] = abtest::TreeOf(out);
      said[threads] = {run.ExitCode, abtest::ReplaceAll(run.Output, out, "OUT")};
    }
    EXPECT_EQ(said.at("1"), said.at("4"));
    std::map<unsigned, TLibraryRun> library;
    for (const unsigned threads : {1u, 4u}) {
      const std::string out = dir / ("library-T" + std::to_string(threads));
      library[threads] = ExtractWithTheLibrary(archive, password, threads, out);
      trees[out] = abtest::TreeOf(out);
    }
    EXPECT_EQ(library.at(1), library.at(4));
    // zipkit opened what the library opened, and failed where it failed.
    EXPECT_EQ(said.at("1").first == 2, !library.at(1).opened) << said.at("1").second;
    EXPECT_EQ(said.at("1").first == 1, library.at(1).opened && !library.at(1).failures.empty()) << said.at("1").second;
    const std::string first = trees.begin()->first;
    for (const auto& [out, tree] : trees) EXPECT_EQ(tree, trees.at(first)) << out << " against " << first;

    const std::string piped = dir / "pipe";
    const auto pipe = abtest::Capture("cat '" + archive + "' | " + abtest::kZipKit + " extract -" + give + " -d " + piped);
    // Not an archive a stream can read (a split set, say), or one the file ways could not open.
    if (pipe.ExitCode == 2 || !library.at(1).opened) continue;
    for (const auto& [path, what] : abtest::TreeOf(piped)) {
      if (!fs::is_regular_file(fs::symlink_status(piped + "/" + path))) continue;
      // Bytes, not times or modes: a stream has no central directory's attributes (nor links). A
      // stream writes a member before the central directory can disagree with it; then it says so.
      EXPECT_TRUE(trees.at(first).contains(path) || pipe.ExitCode == 1)
          << "the pipe wrote " << path << " and said nothing, the file ways wrote nothing";
      // A file the pipe kept though its CRC-32 failed holds what the local header led to; the
      // file ways may have decoded the member right by its central record.
      const bool keptDamaged = pipe.Output.find(path + ": damaged data (CRC-32 mismatch); the file was kept") != std::string::npos;
      if (!keptDamaged && fs::is_regular_file(fs::symlink_status(first + "/" + path))) {
        EXPECT_EQ(abtest::ReadFile(piped + "/" + path), abtest::ReadFile(first + "/" + path)) << path;
      }
    }
  }
}

}  // namespace
