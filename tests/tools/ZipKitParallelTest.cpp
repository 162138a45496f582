// ZipKitParallelTest.cpp - zipkit with several workers (-T 4) against one after another (-T 1):
// the same files, times, permissions, messages and exit codes on the public corpus and on hostile
// hand-made archives; a damaged member among good ones fails alone and leaves no partial file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "common/TestTree.h"
#include "zip/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;
using abtest::ReadFile;
using abtest::TreeOf;
using abtest::TScratch;
using abtest::WriteFile;

using abtest::kZipKit;
using abtest::ZipKit;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Runs a zipkit command with -T 1 and with -T 4 (each in a folder of its own, which the messages
// may name) and expects the same exit code, messages and extracted tree.
void ExpectSameWithWorkers(const TScratch& dir, const std::string& args, const std::string& label) {
  const std::string one = dir / "t1", four = dir / "t4";
  const auto serial = ZipKit(Replaced(args, "@OUT", one) + " -T 1");
  const auto parallel = ZipKit(Replaced(args, "@OUT", four) + " -T 4");
  EXPECT_EQ(serial.ExitCode, parallel.ExitCode) << label << "\n" << serial.Output << "\n" << parallel.Output;
  EXPECT_EQ(serial.Output, Replaced(parallel.Output, four, one)) << label;
  EXPECT_EQ(TreeOf(one), TreeOf(four)) << label;
  fs::remove_all(one);
  fs::remove_all(four);
}

TEST(ZipKitParallel, CorpusArchivesComeOutAsWithOneWorker) {
  TScratch dir;
  int archives = 0;
  for (const auto& entry : fs::recursive_directory_iterator(abtest::CorpusPath(""))) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".zip" && ext != ".ZIP" && ext != ".exe") continue;
    const std::string path = entry.path().string();
    ++archives;
    ExpectSameWithWorkers(dir, "test " + path, path);
    ExpectSameWithWorkers(dir, "extract " + path + " -d @OUT", path);
  }
  EXPECT_GT(archives, 40);
}

// Archives whose members meet at one target: the order of one-after-another extraction decides
// which of them wins or fails, and the workers must give the same verdicts.
TEST(ZipKitParallel, HostileArchivesGiveTheSameVerdicts) {
  TScratch dir;
  abtest::TMember badCrc = abtest::Stored("bad-crc.txt", "payload");
  badCrc.Crc ^= 1;
  abtest::TMember unknown = abtest::Stored("terse.bin", "xx");
  unknown.Method = 18;
  abtest::TMember link = abtest::Stored("sub", "../outside");
  link.MadeByVersion = 3 << 8;
  link.ExternalAttributes = 0120777u << 16;
  abtest::TMember innerLink = abtest::Stored("l", "real");
  innerLink.MadeByVersion = 3 << 8;
  innerLink.ExternalAttributes = 0120777u << 16;
  const std::string big = abtest::SeededText(7, 300000);
  struct Case {
    const char* label;
    std::vector<abtest::TMember> members;
  } cases[] = {
      {"names leaving the folder",
       {abtest::Stored("../up.txt", "u"), abtest::Stored("/abs.txt", "a"), abtest::Stored("a/../../up2.txt", "b"),
        abtest::Stored("C:\\drive.txt", "c"), abtest::Stored("./ok/./fine.txt", "f")}},
      {"the same name twice", {abtest::Stored("twice.txt", big), abtest::Stored("twice.txt", "second")}},
      {"a file, then a folder of its name", {abtest::Stored("a", big), abtest::Stored("a/b.txt", "inside")}},
      {"a link out, then a member through it", {link, abtest::Stored("sub/x.txt", "through")}},
      {"a file, then a link of its name", {abtest::Stored("real", "target"), abtest::Stored("l", big), innerLink}},
      {"damaged members among good ones",
       {abtest::Stored("one.txt", big), badCrc, unknown, abtest::Stored("two.txt", "2"), abtest::Stored("dir/", "")}},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "h.zip", abtest::BuildArchive(c.members));
    ExpectSameWithWorkers(dir, "test " + (dir / "h.zip"), c.label);
    ExpectSameWithWorkers(dir, "extract " + (dir / "h.zip") + " -d @OUT", c.label);
    ExpectSameWithWorkers(dir, "extract " + (dir / "h.zip") + " -o -d @OUT", c.label);
    ExpectSameWithWorkers(dir, "extract " + (dir / "h.zip") + " -j -o -d @OUT", c.label);
  }
  // A name met twice in a folder this run made: the first is kept (no existence probe is
  // skipped for it), -o lets the second win.
  WriteFile(dir / "h.zip", abtest::BuildArchive({abtest::Stored("new/twice.txt", big), abtest::Stored("new/twice.txt", "2")}));
  for (const char* threads : {"1", "4"}) {
    const auto kept = ZipKit("extract -v " + (dir / "h.zip") + " -T " + threads + " -d " + (dir / "k"));
    EXPECT_NE(kept.Output.find("twice.txt: exists, kept\n"), std::string::npos) << kept.Output;
    EXPECT_TRUE(ReadFile(dir / "k/new/twice.txt") == big);
    ZipKit("extract " + (dir / "h.zip") + " -o -T " + threads + " -d " + (dir / "o"));
    EXPECT_EQ(ReadFile(dir / "o/new/twice.txt"), "2");
    fs::remove_all(dir / "k");
    fs::remove_all(dir / "o");
  }
}

// A member whose Deflate data is damaged fails alone: the others come out whole, and nothing of
// it is left behind, whichever worker took it.
TEST(ZipKitParallel, ADamagedMemberAmongGoodOnesFailsAlone) {
  TScratch dir;
  fs::create_directories(dir / "src");
  for (int i = 0; i < 12; ++i) WriteFile(dir / ("src/f" + std::to_string(i) + ".txt"), abtest::SeededText(20 + i, 40000 + 9000 * i));
  abtest::Run(dir / "src", "zip -q -6 ../many.zip *.txt");
  // f5.txt's first Deflate byte becomes a block of the reserved type.
  std::string bytes = ReadFile(dir / "many.zip");
  const size_t at = bytes.find("f5.txt") - 30;  // its local header comes first
  const uint16_t nameLen = static_cast<uint8_t>(bytes[at + 26]) | static_cast<uint8_t>(bytes[at + 27]) << 8;
  const uint16_t extraLen = static_cast<uint8_t>(bytes[at + 28]) | static_cast<uint8_t>(bytes[at + 29]) << 8;
  ASSERT_EQ(bytes.substr(at + 30, nameLen), "f5.txt");
  bytes[at + 30 + nameLen + extraLen] = '\xff';
  WriteFile(dir / "many.zip", bytes);

  const auto r = ZipKit("extract " + (dir / "many.zip") + " -T 4 -d " + (dir / "out"));
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_EQ(r.Output, "zipkit: f5.txt: damaged data (the compressed data is invalid)\n");
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    if (i == 5) EXPECT_FALSE(fs::exists(dir / ("out/" + name)));
    else EXPECT_TRUE(ReadFile(dir / ("src/" + name)) == ReadFile(dir / ("out/" + name))) << name;
  }
  for (const auto& entry : fs::directory_iterator(dir / "out"))
    EXPECT_EQ(entry.path().filename().string().rfind(".abz", 0), std::string::npos) << entry.path();
  const auto t = ZipKit("test " + (dir / "many.zip") + " -T 4");
  EXPECT_EQ(t.ExitCode, 1);
  EXPECT_EQ(t.Output, "zipkit: f5.txt: damaged data (the compressed data is invalid)\n12 member(s) tested, 1 failed\n");
}

// Ctrl-C while members are written, with workers and without: the run stops, says so, exits
// with 1, and every file left is whole (a partly written one is removed).
TEST(ZipKitParallel, AnInterruptStopsTheRunAndLeavesOnlyWholeFiles) {
  TScratch dir;
  fs::create_directories(dir / "src");
  abtest::Run(dir / "src", "for i in 1 2 3 4 5 6; do head -c 2000000 /dev/urandom | base64 > f$i.txt; done");
  abtest::Run(dir.Path(), "cd src && zip -q -1 ../big.zip *.txt");
  for (const char* threads : {"1", "2"}) {
    const std::string out = dir / (std::string("out") + threads);
    // The interrupt comes as soon as the first file is there, while it is being written.
    const auto r = abtest::Capture("sh -c '" + kZipKit + " extract " + (dir / "big.zip") + " -T " + threads + " -d " +
                                   out + " </dev/null & pid=$!; until [ -n \"$(ls -A " + out +
                                   " 2>/dev/null)\" ]; do sleep 0.01; done; kill -INT $pid; wait $pid'");
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_EQ(r.Output, "zipkit: extraction stopped: interrupted\n");
    int whole = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      ASSERT_EQ(name.rfind(".abz", 0), std::string::npos) << name;
      EXPECT_TRUE(ReadFile(entry.path().string()) == ReadFile(dir / ("src/" + name))) << name;
      ++whole;
    }
    EXPECT_LT(whole, 6) << threads;
  }
}

// Two interrupts at once (SIGINT and SIGTERM, sent while zipkit is stopped so that neither is
// handled before the other arrives) end zipkit at once, on one thread, on workers and reading
// standard input; the member being written goes with it, never left part-written under its name.
TEST(ZipKitParallel, ASecondInterruptLeavesNoPartOfAMember) {
  TScratch dir;
  fs::create_directories(dir / "src");
  abtest::Run(dir / "src", "truncate -s 1G zeros");
  abtest::Run(dir.Path(), "cd src && zip -q -1 ../big.zip zeros");
  const std::string zip = dir / "big.zip";
  for (const char* way : {"1", "4", "-"}) {
    const std::string out = dir / (std::string("out") + (way[0] == '-' ? "pipe" : way));
    const bool piped = way[0] == '-';
    std::vector<const char*> argv = {abtest::kZipKit.c_str(), "extract", piped ? "-" : zip.c_str(), "-d", out.c_str()};
    if (!piped) argv.insert(argv.end(), {"-T", way});
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, piped ? zip.c_str() : "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &files, nullptr, const_cast<char* const*>(argv.data()), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    // Waits (with a generous bound, as a guard only) for the member's file to appear.
    bool started = false;
    for (int i = 0; i < 60000 && !started; ++i) {
      started = fs::exists(out + "/zeros");
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(started) << way;
    const int status = abtest::InterruptTwiceAndWait(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << way << ": exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_FALSE(fs::exists(out + "/zeros")) << way;
  }
}

// A full disk, played by a file size limit (SIGXFSZ ignored, so writes beyond it fail): with
// workers and without, the run fails with exit code 1, says the disk may be full, and every file
// left is whole.
TEST(ZipKitParallel, AFullDiskLeavesOnlyWholeFiles) {
  TScratch dir;
  fs::create_directories(dir / "src");
  // f6.txt is large enough to be written by a thread of its own.
  abtest::Run(dir / "src", "for i in 1 2 3 4 5; do head -c 300000 /dev/urandom | base64 > f$i.txt; done; echo small > a.txt; "
                           "head -c 7000000 /dev/urandom | base64 > f6.txt");
  abtest::Run(dir.Path(), "cd src && zip -q -1 ../big.zip *.txt");
  // One member after another, on workers, and read from a pipe.
  const std::string zip = dir / "big.zip";
  const std::pair<const char*, std::string> runs[] = {{"1", kZipKit + " extract " + zip + " -T 1 </dev/null"},
                                                      {"4", kZipKit + " extract " + zip + " -T 4 </dev/null"},
                                                      {"pipe", "cat " + zip + " | " + kZipKit + " extract -"}};
  for (const auto& [threads, command] : runs) {
    const std::string out = dir / (std::string("out") + threads);
    const auto r = abtest::Capture("sh -c \"trap '' XFSZ; ulimit -f 200; " + command + " -d " + out + "\"");
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("cannot write the file (is the disk full?)"), std::string::npos) << r.Output;
    // The disk is the first cause: members cut short by the stop say nothing of their own.
    std::istringstream lines(r.Output);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.ends_with(": cannot write the file (is the disk full?)") ||
                  line.ends_with(" stopped: cannot write the output (is the disk full?)") ||
                  line.ends_with("stopped in -: cannot write the output (is the disk full?)"))
          << threads << ": " << line;
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      ASSERT_EQ(name.rfind(".abz", 0), std::string::npos) << name;
      EXPECT_TRUE(ReadFile(entry.path().string()) == ReadFile(dir / ("src/" + name))) << threads << " " << name;
    }
  }
}

}  // namespace
