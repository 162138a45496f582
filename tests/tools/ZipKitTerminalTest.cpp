// ZipKitTerminalTest.cpp - zipkit on a pseudo-terminal opened by the test (password prompt
// without echo, taken once, asked again when wrong) and off a terminal (one line per encrypted
// member, exit code 1).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zip/ZipTestSupport.h"

namespace {

using abtest::ReadFile;
using abtest::TScratch;
using abtest::WriteFile;

using abtest::kZipKit;

// The program runs on the slave side of a new pseudo-terminal, which is its controlling terminal
// and its standard input, output and error; the test reads and types on the master side.
class TTerminalSession {
public:
  explicit TTerminalSession(const std::vector<std::string>& args) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave = ::ptsname(master_);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kZipKit.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
      ::setsid();
      const int fd = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
      if (fd < 0) ::_exit(127);
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(master_);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~TTerminalSession() {
    if (child_ > 0 && !ended_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  bool Started() const { return master_ >= 0 && child_ > 0; }

  // Reads until the output after `from` holds the text; false after ten seconds or at the end.
  bool WaitFor(const std::string& text, size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) return false;
    }
    return true;
  }
  void Type(const std::string& text) { ASSERT_EQ(::write(master_, text.data(), text.size()), ssize_t(text.size())); }

  // Reads everything up to the program's end and returns its exit code (-1 when it hung).
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadSome(100) && std::chrono::steady_clock::now() < deadline) {
    }
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(child_, &status, WNOHANG) == 0; ++i) ::usleep(50000);
    if (::waitpid(child_, &status, WNOHANG) < 0 || WIFEXITED(status)) {
      ended_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return -1;
  }
  const std::string& Output() const { return output_; }

private:
  // False once the slave side is closed (the program ended).
  bool ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n == 0) return false;
    if (n < 0) return errno == EINTR || errno == EAGAIN;  // EIO: the slave side is closed
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  bool ended_ = false;
  std::string output_;
};

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Three members encrypted with one password by Info-ZIP zip, and one plain member.
struct TEncryptedSet {
  TScratch dir;
  std::string archive = dir / "enc.zip";
  TEncryptedSet() {
    std::filesystem::create_directories(dir / "src/sub");
    WriteFile(dir / "src/a.txt", abtest::SeededText(11, 30000));
    WriteFile(dir / "src/b.bin", abtest::SeededBinary(12, 5000));
    WriteFile(dir / "src/sub/c.txt", "third\n");
    WriteFile(dir / "src/plain.txt", "open to all\n");
    abtest::Run(dir / "src", "zip -q -r -P 'se cret' ../enc.zip a.txt b.bin sub && zip -q ../enc.zip plain.txt");
  }
  void ExpectExtracted(const std::string& out) const {
    for (const char* name : {"a.txt", "b.bin", "sub/c.txt", "plain.txt"})
      EXPECT_TRUE(ReadFile(dir / ("src/" + std::string(name))) == ReadFile(out + "/" + name)) << name;
  }
};

TEST(ZipKitTerminal, AsksOnceWithoutEchoAndEveryEncryptedMemberComesOut) {
  TEncryptedSet set;
  TTerminalSession zipkit({"extract", set.archive, "-d", set.dir / "out"});
  ASSERT_TRUE(zipkit.Started());
  ASSERT_TRUE(zipkit.WaitFor("password for ")) << zipkit.Output();
  const size_t promptEnd = zipkit.Output().size();
  zipkit.Type("se cret\n");
  EXPECT_EQ(zipkit.Finish(), 0) << zipkit.Output();
  EXPECT_EQ(Count(zipkit.Output(), "password for "), 1u) << zipkit.Output();
  EXPECT_EQ(zipkit.Output().find("se cret", promptEnd), std::string::npos) << "echoed: " << zipkit.Output();
  set.ExpectExtracted(set.dir / "out");
}

TEST(ZipKitTerminal, AsksAgainWhenWrongAndSkipsAMemberOnAnEmptyAnswer) {
  TScratch dir;
  // Stored members with a fixed encryption header, so that the wrong answers fail for certain.
  auto encrypted = [](const std::string& name, const std::string& data) {
    abtest::TMember m = abtest::Stored(name, data);
    m.Flags = Ab_ZipFlagEncrypted;
    m.Data = abtest::Encrypt("right", static_cast<uint8_t>(m.Crc >> 24), data);
    return m;
  };
  WriteFile(dir / "two.zip", abtest::BuildArchive({encrypted("first.txt", "one"), encrypted("second.txt", "two"),
                                                   encrypted("third.txt", "three")}));
  TTerminalSession zipkit({"extract", dir / "two.zip", "-d", dir / "out"});
  ASSERT_TRUE(zipkit.Started());
  // first.txt: an empty answer skips it; second.txt: wrong, then right; third.txt: not asked.
  ASSERT_TRUE(zipkit.WaitFor("password for first.txt: ")) << zipkit.Output();
  zipkit.Type("\n");
  ASSERT_TRUE(zipkit.WaitFor("password for second.txt: ")) << zipkit.Output();
  size_t from = zipkit.Output().size();
  zipkit.Type("wrong\n");
  ASSERT_TRUE(zipkit.WaitFor("wrong password; password for second.txt: ", from)) << zipkit.Output();
  zipkit.Type("right\n");
  EXPECT_EQ(zipkit.Finish(), 1) << zipkit.Output();
  EXPECT_NE(zipkit.Output().find("first.txt: skipped: no password given"), std::string::npos) << zipkit.Output();
  EXPECT_EQ(Count(zipkit.Output(), "password for "), 3u) << zipkit.Output();
  EXPECT_FALSE(std::filesystem::exists(dir / "out/first.txt"));
  EXPECT_EQ(ReadFile(dir / "out/second.txt"), "two");
  EXPECT_EQ(ReadFile(dir / "out/third.txt"), "three");

  // Three wrong answers use up the questions: the member fails alone, the run goes on.
  TTerminalSession test({"test", dir / "two.zip"});
  ASSERT_TRUE(test.Started());
  for (int i = 0; i < 3; ++i) {
    from = test.Output().size();
    ASSERT_TRUE(test.WaitFor("password for first.txt: ", from)) << test.Output();
    test.Type("wrong" + std::to_string(i) + "\n");
  }
  ASSERT_TRUE(test.WaitFor("first.txt: wrong password")) << test.Output();
  ASSERT_TRUE(test.WaitFor("wrong password; password for second.txt: ")) << test.Output();
  test.Type("right\n");
  EXPECT_EQ(test.Finish(), 1) << test.Output();
  EXPECT_NE(test.Output().find("3 member(s) tested, 1 failed"), std::string::npos) << test.Output();
}

TEST(ZipKitTerminal, OffATerminalEachEncryptedMemberSaysItNeedsAPassword) {
  TEncryptedSet set;
  const auto r = abtest::ZipKit("extract " + set.archive + " -d " + (set.dir / "out"));
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_EQ(Count(r.Output, "needs a password: give it with -p"), 3u) << r.Output;
  for (const char* name : {"a.txt:", "b.bin:", "sub/c.txt:"}) EXPECT_NE(r.Output.find(name), std::string::npos) << name;
  EXPECT_EQ(r.Output.find("password for"), std::string::npos) << r.Output;
  EXPECT_FALSE(std::filesystem::exists(set.dir / "out/a.txt"));
  EXPECT_EQ(ReadFile(set.dir / "out/plain.txt"), "open to all\n");

  const auto given = abtest::ZipKit("extract " + set.archive + " -p 'se cret' -d " + (set.dir / "given"));
  EXPECT_EQ(given.ExitCode, 0) << given.Output;
  set.ExpectExtracted(set.dir / "given");
}

// create -e asks for the password twice without echo; the archive opens with it in 7-Zip. Two
// answers that differ write nothing.
TEST(ZipKitTerminal, CreateAsksThePasswordTwiceWithoutEcho) {
  TScratch dir;
  WriteFile(dir / "a.txt", abtest::SeededText(13, 5000));
  {
    TTerminalSession zipkit({"create", dir / "x.zip", dir / "a.txt", "-e", "-j"});
    ASSERT_TRUE(zipkit.Started());
    ASSERT_TRUE(zipkit.WaitFor("zipkit: password: ")) << zipkit.Output();
    zipkit.Type("typed pw\n");
    ASSERT_TRUE(zipkit.WaitFor("zipkit: the password again: ")) << zipkit.Output();
    zipkit.Type("typed pw\n");
    EXPECT_EQ(zipkit.Finish(), 0) << zipkit.Output();
    EXPECT_EQ(zipkit.Output().find("typed pw"), std::string::npos) << "echoed: " << zipkit.Output();
  }
  abtest::Run(dir.Path(), "7zz t -bd '-ptyped pw' x.zip");
  TTerminalSession differ({"create", dir / "y.zip", dir / "a.txt", "-p"});
  ASSERT_TRUE(differ.Started());
  ASSERT_TRUE(differ.WaitFor("zipkit: password: ")) << differ.Output();
  differ.Type("one\n");
  ASSERT_TRUE(differ.WaitFor("zipkit: the password again: ")) << differ.Output();
  differ.Type("two\n");
  EXPECT_EQ(differ.Finish(), 2) << differ.Output();
  EXPECT_NE(differ.Output().find("not written: the two passwords differ"), std::string::npos) << differ.Output();
  EXPECT_FALSE(FileExists(dir / "y.zip"));
}

}  // namespace

// extract -i asks before replacing each existing file, as unzip does: y replaces, n keeps, an
// answer it does not know asks again, A replaces this one and the rest unasked; -T 4 asks in the
// archive's order all the same.
TEST(ZipKitTerminal, InteractiveAsksBeforeReplacingAFile) {
  TScratch dir;
  std::vector<abtest::TMember> members;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) members.push_back(abtest::Stored(name, "new"));
  WriteFile(dir / "m.zip", abtest::BuildArchive(members));
  for (const char* threads : {"1", "4"}) {
    const std::string out = dir / ("out" + std::string(threads));
    std::filesystem::create_directories(out);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) WriteFile(out + "/" + name, "old");
    TTerminalSession zipkit({"extract", "-i", "-T", threads, dir / "m.zip", "-d", out});
    ASSERT_TRUE(zipkit.Started());
    ASSERT_TRUE(zipkit.WaitFor("zipkit: replace " + out + "/a.txt? [y]es, [n]o, [A]ll, [N]one: ")) << zipkit.Output();
    zipkit.Type("y\n");
    ASSERT_TRUE(zipkit.WaitFor("replace " + out + "/b.txt?")) << zipkit.Output();
    size_t from = zipkit.Output().size();
    zipkit.Type("maybe\n");
    ASSERT_TRUE(zipkit.WaitFor("replace " + out + "/b.txt?", from)) << zipkit.Output();
    zipkit.Type("n\n");
    ASSERT_TRUE(zipkit.WaitFor("replace " + out + "/c.txt?")) << zipkit.Output();
    zipkit.Type("A\n");
    EXPECT_EQ(zipkit.Finish(), 0) << zipkit.Output();
    EXPECT_EQ(zipkit.Output().find("d.txt?"), std::string::npos) << zipkit.Output();
    EXPECT_EQ(zipkit.Output().find("existing file"), std::string::npos) << zipkit.Output();  // the answers said it
    EXPECT_EQ(ReadFile(out + "/a.txt") + ReadFile(out + "/b.txt") + ReadFile(out + "/c.txt") + ReadFile(out + "/d.txt"),
              "newoldnewnew");
  }
}
