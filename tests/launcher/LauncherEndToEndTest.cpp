// LauncherEndToEndTest.cpp - the real launcher program and launcher-pack, run as a user would run them.
//
// Runs that start a setup program, or fail to, end on the ten-second timer: the one real wait of
// the suite. Runs stopped by a damaged package end at once.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <cstdlib>
#include <thread>

#include "launcher/InstallForm.h"
#include "launcher/LauncherFakes.h"
#include "launcher/NurEinmalStarten_Unit.h"
#include "launcher/posix/AppendedResources.h"
#include "platform/CodePages.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kLauncher = std::string(ABZ_BINARY_DIR) + "/src/launcher/launcher";
const std::string kLauncherPack = std::string(ABZ_BINARY_DIR) + "/tools/launcher-pack";

// A child process with its standard output and error in one log file.
struct TProcess {
  pid_t pid = -1;
  std::string log;
  Clock::time_point started;
};

// Starts `program` with the test's environment minus the display and the launcher's variables,
// plus `extra` ("NAME=value" entries).
TProcess Start(const std::string& program, std::vector<std::string> arguments, const std::vector<std::string>& extra,
               const std::string& log) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SystemRoot" && name != "XDG_RUNTIME_DIR")
      env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
  for (std::string& entry : env) envp.push_back(entry.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  envp.push_back(nullptr);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  TProcess process;
  process.log = log;
  process.started = Clock::now();
  const int error = ::posix_spawn(&process.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << program;
  return process;
}

// The exit code once the process has ended, or nothing when it is still running after `limit`.
std::optional<int> WaitFor(const TProcess& process, std::chrono::milliseconds limit) {
  const Clock::time_point until = Clock::now() + limit;
  do {
    int status = 0;
    if (::waitpid(process.pid, &status, WNOHANG) == process.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  } while (Clock::now() < until);
  return std::nullopt;
}

void Kill(const TProcess& process) {
  ::kill(process.pid, SIGKILL);
  ::waitpid(process.pid, nullptr, 0);
}

int RunProgram(const std::string& program, std::vector<std::string> arguments, const std::vector<std::string>& extra,
        const std::string& log) {
  const TProcess process = Start(program, std::move(arguments), extra, log);
  const std::optional<int> code = WaitFor(process, 30s);
  if (!code) Kill(process);
  return code.value_or(-2);
}

struct TMember {
  std::string name;
  std::string content;
  int mode = 0644;
};

// Makes a ZIP archive with Python's zipfile (deflated members, Unix modes kept). The member named
// `damaged` is stored instead, and two bytes of its data are changed afterwards.
void MakeZip(const std::string& zip, const std::vector<TMember>& members, const std::string& damaged = "") {
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  for (size_t i = 0; i < members.size(); ++i) {
    abtest::WriteFile(zip + ".member" + std::to_string(i), members[i].content);
    script += "i = zipfile.ZipInfo('" + members[i].name + "', (2024, 5, 1, 12, 0, 0))\n";
    script += "i.create_system = 3\ni.external_attr = (0o100000 | " + std::to_string(members[i].mode) + ") << 16\n";
    const std::string method = members[i].name == damaged ? "zipfile.ZIP_STORED" : "zipfile.ZIP_DEFLATED";
    script += "z.writestr(i, open(sys.argv[1] + '.member" + std::to_string(i) + "', 'rb').read(), " + method + ")\n";
  }
  script += "z.close()\n";
  if (!damaged.empty()) {
    // The stored data starts after the local header (30 bytes, name, extra field).
    script += "data = bytearray(open(sys.argv[1], 'rb').read())\n"
              "info = zipfile.ZipFile(sys.argv[1]).getinfo('" + damaged + "')\n"
              "at = info.header_offset + 30 + len(info.filename) + len(info.extra) + 3\n"
              "data[at] ^= 0x20; data[at + 1] ^= 0x20\n"
              "open(sys.argv[1], 'wb').write(data)\n";
  }
  const std::string scriptFile = zip + ".py";
  abtest::WriteFile(scriptFile, script);
  ASSERT_EQ(std::system(("python3 '" + scriptFile + "' '" + zip + "'").c_str()), 0);
}

// Makes a ZIP archive of a folder's files with Python's zipfile, names relative to the folder, as
// vendors make payloads with other tools.
void MakeFolderZip(const std::string& source, const std::string& zip) {
  const std::string script = zip + ".py";
  abtest::WriteFile(script,
                    "import os, sys, zipfile\n"
                    "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "    for folder, _, files in sorted(os.walk(sys.argv[1])):\n"
                    "        for name in sorted(files):\n"
                    "            path = os.path.join(folder, name)\n"
                    "            z.write(path, os.path.relpath(path, sys.argv[1]))\n");
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + source + "' '" + zip + "'").c_str()), 0);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The file's content once it exists (up to ten seconds), or empty.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 500 && !FileExists(path); ++i) std::this_thread::sleep_for(20ms);
  return FileExists(path) ? abtest::ReadFile(path) : std::string();
}

// The processes whose parent is `pid`, zombies included, from /proc.
std::vector<std::string> ChildrenOf(pid_t pid) {
  std::vector<std::string> children;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      const std::string name = entry->d_name;
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream status("/proc/" + name + "/status");
      for (std::string line; std::getline(status, line);)
        if (line == "PPid:\t" + std::to_string(pid)) children.push_back(name);
    }
    ::closedir(proc);
  }
  return children;
}

class LauncherEndToEnd : public ::testing::Test {
public:
  LauncherEndToEnd() {
    CreateDir(folder / "run");
    MakeZip(folder / "payload.zip", {{"readme.txt", "read me\n"}, {"docs/manual.txt", "manual\n"}});
  }
  std::string Pack(const std::string& name) {
    CreateDir(folder / "bin");
    const std::string output = folder / "bin" + PathDelim + name;
    EXPECT_EQ(RunProgram(kLauncherPack, {kLauncher, folder / "payload.zip", output}, {}, folder / "pack.log"), 0)
        << abtest::ReadFile(folder / "pack.log");
    return output;
  }
  std::string Fresh(const std::string& name) {
    CreateDir(folder / name);
    return folder / name;
  }
  std::string RuntimeEnv() const { return "XDG_RUNTIME_DIR=" + (folder / "run"); }

  abtest::TScratch folder;
};

// The names in a folder, "." and ".." left out.
std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

// The private folder a run unpacked into: the one folder "abz-..." inside ROOT/temp, with a
// trailing "/"; empty when there is not exactly one.
std::string UnpackFolderOf(const std::string& root) {
  std::vector<std::string> folders;
  for (const std::string& name : FolderEntries(root + "/temp"))
    if (name.rfind("abz-", 0) == 0 && DirectoryExists(root + "/temp/" + name)) folders.push_back(name);
  return folders.size() == 1 ? root + "/temp/" + folders[0] + "/" : std::string();
}

TEST_F(LauncherEndToEnd, TwoAtOnceExactlyOneProceedsAndANewOneRunsAfterItEnds) {
  const std::string first = Pack("Setup-12345.exe");
  const std::string second = folder / "bin/Setup-777.exe";
  ASSERT_EQ(std::system(("cp '" + first + "' '" + second + "'").c_str()), 0);
  const std::string rootA = Fresh("rootA"), rootB = Fresh("rootB");

  TProcess a = Start(first, {}, {RuntimeEnv(), "SystemRoot=" + rootA}, folder / "a.log");
  TProcess b = Start(second, {}, {RuntimeEnv(), "SystemRoot=" + rootB}, folder / "b.log");
  // The stopped copy ends at once; the other one waits ten seconds after starting setup.
  std::optional<int> codeA = WaitFor(a, 3s);
  std::optional<int> codeB = codeA ? WaitFor(b, 3s) : WaitFor(b, 0ms);
  ASSERT_NE(codeA.has_value(), codeB.has_value()) << abtest::ReadFile(a.log) << abtest::ReadFile(b.log);
  TProcess& stopped = codeA ? a : b;
  TProcess& running = codeA ? b : a;
  const std::string stoppedRoot = codeA ? rootA : rootB, runningRoot = codeA ? rootB : rootA;
  EXPECT_EQ(codeA ? *codeA : *codeB, 0);

  // The stopped one said so in both languages (its CRs shown as line breaks) and touched nothing.
  const std::string shown = abtest::ReadFile(stopped.log);
  EXPECT_TRUE(Contains(shown, Cp1252ToSystem("Installation l\xE4uft bereits! Bitte warten... \n\nApplication already running! Please wait...")))
      << shown;
  EXPECT_FALSE(Contains(shown, "Please wait...\nInstall")) << shown;
  EXPECT_TRUE(FolderEntries(stoppedRoot).empty());
  EXPECT_EQ(FolderEntries(folder / "run"), std::vector<std::string>{"VOLTARNInstall.lock"});

  const std::optional<int> runningCode = WaitFor(running, 25s);
  if (!runningCode) Kill(running);
  ASSERT_EQ(runningCode, TInstallForm::kExitSetupNotStarted);
  EXPECT_GE(Clock::now() - running.started, 10s);
  const std::string log = abtest::ReadFile(running.log);
  EXPECT_TRUE(Contains(log, "Unable to start setup.exe!\nInstall: Installation running...")) << log;
  EXPECT_EQ(abtest::ReadFile(runningRoot + "/m_reseller.bin"), codeA ? "777\r\n" : "12345\r\n");
  const std::string unpacked = UnpackFolderOf(runningRoot);
  ASSERT_NE(unpacked, "");
  EXPECT_FALSE(FileExists(unpacked + "_Install.zip"));
  EXPECT_EQ(abtest::ReadFile(unpacked + "readme.txt"), "read me\n");
  EXPECT_EQ(abtest::ReadFile(unpacked + "manual.txt"), "manual\n");  // folder part dropped

  // Once it has ended, a new copy gets past the guard (here to stop at the missing SystemRoot).
  EXPECT_EQ(RunProgram(second, {}, {RuntimeEnv()}, folder / "c.log"), TInstallForm::kExitNoWindowsFolder);
  const std::string next = abtest::ReadFile(folder / "c.log");
  EXPECT_EQ(next, "Install: Please wait...\n[Setup-777] Unable to find Windows-Path!\n");
}

// Names planted in the shared temp folder beforehand, a hard link sharing its data with a file
// elsewhere and a symbolic link to another program, are left alone: the package goes into a fresh
// folder of its own (mode 0700) inside it, where nothing else lies beside the setup program.
TEST_F(LauncherEndToEnd, FullRunUnpacksStartsSetupAndEndsTenSecondsLater) {
  MakeZip(folder / "payload.zip",
          {{"Setup.exe", "#!/bin/sh\necho \"$# $(pwd) $(cat readme.txt)\" > ran.tmp && mv ran.tmp ran.txt\n", 0755},
           {"readme.txt", "read me"}});
  const std::string launcher = Pack("Setup-42.exe");
  const std::string root = Fresh("root");
  const std::string temp = root + "/temp/";
  CreateDir(temp);
  abtest::WriteFile(folder / "shared.txt", "another user's file\n");
  ASSERT_EQ(::link((folder / "shared.txt").c_str(), (temp + "readme.txt").c_str()), 0);
  abtest::WriteFile(folder / "foreign.sh", "#!/bin/sh\ntouch foreign-ran\n");
  ::chmod((folder / "foreign.sh").c_str(), 0755);
  ASSERT_EQ(::symlink((folder / "foreign.sh").c_str(), (temp + "Setup.exe").c_str()), 0);

  const TProcess run = Start(launcher, {}, {RuntimeEnv(), "SystemRoot=" + root}, folder / "run.log");
  // The started program is detached, not left as a zombie child of the launcher while it waits.
  std::string unpacked;
  for (int i = 0; i < 500 && unpacked.empty(); ++i) {
    unpacked = UnpackFolderOf(root);
    if (unpacked.empty()) std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(unpacked, "");
  const std::string ran = WaitForFile(unpacked + "ran.txt");
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(ChildrenOf(run.pid).empty());
  const std::optional<int> code = WaitFor(run, 25s);
  if (!code) Kill(run);
  ASSERT_EQ(code, 0);
  EXPECT_GE(Clock::now() - run.started, 10s);

  EXPECT_EQ(abtest::ReadFile(folder / "run.log"),
            "Install: Please wait...\nInstall: Warte auf " + unpacked + "_Install.zip\nInstall: Unzip files...\n"
            "Install: Starting Setup.exe...\nInstall: Installation running...\n");
  EXPECT_EQ(abtest::ReadFile(root + "/m_reseller.bin"), "42\r\n");
  EXPECT_FALSE(FileExists(unpacked + "_Install.zip"));
  // The setup program ran in the unpacked folder, without arguments, after everything was unpacked.
  unpacked.pop_back();
  EXPECT_EQ(ran, "0 " + unpacked + " read me\n");
  struct stat st {};
  ASSERT_EQ(::stat(unpacked.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> beside = FolderEntries(unpacked);
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"Setup.exe", "ran.txt", "readme.txt"}));
  // What was planted in the shared folder is as it was, and nothing ran or wrote through it.
  EXPECT_EQ(abtest::ReadFile(folder / "shared.txt"), "another user's file\n");
  EXPECT_EQ(abtest::ReadFile(folder / "foreign.sh"), "#!/bin/sh\ntouch foreign-ran\n");
  EXPECT_FALSE(FileExists(temp + "foreign-ran"));
  ASSERT_EQ(::lstat((temp + "Setup.exe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat((temp + "readme.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
}

// /S: nothing on standard error (no window, no console lines), the log instead; the run waits for
// Setup.exe and for the child it leaves running, and ends with Setup.exe's exit code; the
// arguments after "--" reach it one by one. A second copy with /S meanwhile ends at once with
// 1618, which an 8-bit exit status carries as 1618 mod 256 = 82.
TEST_F(LauncherEndToEnd, SilentRunWaitsForTheSetupProgramAndWhatItStarted) {
  MakeZip(folder / "payload.zip",
          {{"Setup.exe",
            "#!/bin/sh\n(sleep 2; echo child > \"$1\") &\nsleep 1\nprintf '%s|' \"$@\" > args.txt\nexit \"$2\"\n", 0755}});
  const std::string launcher = Pack("Setup-42.exe");
  for (const int code : {0, 1, 194}) {
    SCOPED_TRACE(code);
    const std::string root = Fresh("root" + std::to_string(code));
    const std::string marker = folder / ("child" + std::to_string(code));
    const std::string log = folder / ("setup" + std::to_string(code) + ".log");
    const TProcess run = Start(launcher, {"/S", "/LOG=" + log, "--", marker, std::to_string(code), "a b", "say \"hi\""},
                               {RuntimeEnv(), "SystemRoot=" + root}, folder / "run.log");
    if (code == 0) {
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(RunProgram(launcher, {"/S"}, {RuntimeEnv(), "SystemRoot=" + root}, folder / "second.log"), 1618 % 256);
      EXPECT_EQ(abtest::ReadFile(folder / "second.log"), "");
    }
    const std::optional<int> ended = WaitFor(run, 25s);
    if (!ended) Kill(run);
    ASSERT_EQ(ended, code) << abtest::ReadFile(log);
    EXPECT_GE(Clock::now() - run.started, 2s);
    EXPECT_LT(Clock::now() - run.started, 9s);  // not the ten-second timer
    EXPECT_EQ(abtest::ReadFile(marker), "child\n");  // the child had ended before the launcher did
    EXPECT_EQ(abtest::ReadFile(folder / "run.log"), "");
    const std::string unpacked = UnpackFolderOf(root);
    ASSERT_NE(unpacked, "");
    EXPECT_EQ(abtest::ReadFile(unpacked + "args.txt"), marker + "|" + std::to_string(code) + "|a b|say \"hi\"|");
    const std::string logged = abtest::ReadFile(log);
    for (const std::string& line : {std::string("\tstep\tUnzip files...\n"), "\tsetup\tended with exit code " + std::to_string(code),
                                    "\texit\t" + std::to_string(code) + "\n"})
      EXPECT_TRUE(Contains(logged, line)) << line << "\n" << logged;
  }
}

// A payload without Setup.exe never starts the one that lies in the shared folder already.
TEST_F(LauncherEndToEnd, PayloadWithoutSetupNeverStartsAStaleOneFromTheFolder) {
  const std::string launcher = Pack("Setup-42.exe");
  const std::string root = Fresh("root");
  const std::string temp = root + "/temp/";
  CreateDir(temp);
  abtest::WriteFile(temp + "Setup.exe", "#!/bin/sh\ntouch stale-ran\n");
  ::chmod((temp + "Setup.exe").c_str(), 0755);
  EXPECT_EQ(RunProgram(launcher, {}, {RuntimeEnv(), "SystemRoot=" + root}, folder / "run.log"),
            TInstallForm::kExitSetupNotStarted);
  const std::string unpacked = UnpackFolderOf(root);
  ASSERT_NE(unpacked, "");
  EXPECT_EQ(abtest::ReadFile(folder / "run.log"),
            "Install: Please wait...\nInstall: Warte auf " + unpacked + "_Install.zip\nInstall: Unzip files...\n"
            "Install: Starting Setup.exe...\n[Setup-42] Unable to start setup.exe!\nInstall: Installation running...\n");
  EXPECT_EQ(abtest::ReadFile(unpacked + "readme.txt"), "read me\n");
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(FileExists(temp + "stale-ran"));
}

// A damaged payload is never started: two bytes of one stored member changed, so its CRC-32 no
// longer matches. The launcher names the member, removes the damaged file, and ends at once.
TEST_F(LauncherEndToEnd, DamagedMemberStopsTheInstallBeforeAnythingIsStarted) {
  for (const std::string damaged : {"Setup.exe", "readme.txt"}) {
    SCOPED_TRACE(damaged);
    MakeZip(folder / "payload.zip",
            {{"Setup.exe", "#!/bin/sh\ntouch setup-ran # setup program bytes\n", 0755},
             {"readme.txt", "read me, read me, read me\n"}},
            damaged);
    const std::string launcher = Pack("Setup-42.exe");
    const std::string root = Fresh("root-" + damaged);
    const std::string temp = root + "/temp/";
    EXPECT_EQ(RunProgram(launcher, {}, {RuntimeEnv(), "SystemRoot=" + root}, folder / "run.log"),
              TInstallForm::kExitPackageDamaged);
    const std::string log = abtest::ReadFile(folder / "run.log");
    EXPECT_TRUE(Contains(log, "_Install.zip\nInstall: Unzip files...\n[Setup-42] Setup package is damaged! " + damaged +
                                  ": Failed CRC Check\n"))
        << log;
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(FolderEntries(temp).empty());  // the private folder went with everything in it
  }
}

// One flipped bit in the end record: the archive cannot be opened at all. The same damaged
// message, nothing left in the temp folder, and the run ends by itself.
TEST_F(LauncherEndToEnd, DamagedEndRecordIsADamagedPackage) {
  MakeZip(folder / "payload.zip", {{"Setup.exe", "#!/bin/sh\ntouch setup-ran\n", 0755}, {"readme.txt", "read me\n"}});
  const std::string launcher = Pack("Setup-42.exe");  // launcher-pack refuses a damaged archive itself
  std::string program = abtest::ReadFile(launcher);
  const size_t end = program.rfind(std::string("PK\x05\x06", 4));
  ASSERT_GT(end, program.size() - 4096);  // the payload's end record, near the end of the file
  program[end] ^= 0x01;
  abtest::WriteFile(launcher, program);
  const std::string root = Fresh("root");
  EXPECT_EQ(RunProgram(launcher, {}, {RuntimeEnv(), "SystemRoot=" + root}, folder / "run.log"),
            TInstallForm::kExitPackageDamaged);
  const std::string log = abtest::ReadFile(folder / "run.log");
  EXPECT_TRUE(Contains(log, "Install: Unzip files...\n[Setup-42] Setup package is damaged! _Install.zip: ")) << log;
  EXPECT_TRUE(FolderEntries(root + "/temp").empty());
}

// The disk fills while unpacking: a member after Setup.exe does not fit. Run in a mount
// namespace of its own on a 256 KiB tmpfs (unshare -rm; no privilege needed where user
// namespaces are allowed); where that is refused, the file size limit (RLIMIT_FSIZE, with
// SIGXFSZ ignored) makes the same write fail, and the test says which one it used.
TEST_F(LauncherEndToEnd, DiskFullWhileUnpackingStopsTheInstall) {
  MakeZip(folder / "payload.zip", {{"Setup.exe", "#!/bin/sh\ntouch setup-ran\n", 0755},
                                   {"big.bin", std::string(4 << 20, 'x')},
                                   {"readme.txt", "read me\n"}});
  const std::string launcher = Pack("Setup-42.exe");
  const std::string root = Fresh("root");
  const std::string temp = root + "/temp/";
  const std::string tmpfs = "mount -t tmpfs -o size=256k abz-full '" + root + "' && exec '" + launcher + "'";
  const std::string unshare = "/usr/bin/unshare";
  int code = -1;
  std::string how = "a 256 KiB tmpfs";
  if (::access(unshare.c_str(), X_OK) == 0)
    code = RunProgram(unshare, {"-rm", "/bin/sh", "-c", tmpfs}, {RuntimeEnv(), "SystemRoot=" + root}, folder / "run.log");
  if (code == -1 || !Contains(abtest::ReadFile(folder / "run.log"), "Install: Please wait...")) {
    how = "RLIMIT_FSIZE of 256 KiB (no tmpfs: " + (code == -1 ? unshare + " missing" : abtest::ReadFile(folder / "run.log")) + ")";
    const std::string limited = "trap '' XFSZ; ulimit -f 512 && exec '" + launcher + "'";
    code = RunProgram("/bin/sh", {"-c", limited}, {RuntimeEnv(), "SystemRoot=" + root}, folder / "run.log");
  }
  std::cout << "disk full made with " << how << "\n";
  EXPECT_EQ(code, TInstallForm::kExitPackageDamaged);
  const std::string log = abtest::ReadFile(folder / "run.log");
  EXPECT_TRUE(Contains(log, "Install: Unzip files...\n[Setup-42] Setup package is damaged! big.bin: ")) << log;
  EXPECT_FALSE(Contains(log, "Starting Setup.exe")) << log;
  EXPECT_TRUE(FolderEntries(temp).empty());
}

TEST_F(LauncherEndToEnd, LauncherWithoutPayloadReportsTheMissingResourceAndKeepsWhatItWrote) {
  CreateDir(folder / "bin");
  const std::string bare = folder / "bin/Setup-12345.exe";
  ASSERT_EQ(std::system(("cp '" + kLauncher + "' '" + bare + "'").c_str()), 0);
  const std::string root = Fresh("root");
  EXPECT_EQ(RunProgram(bare, {}, {RuntimeEnv(), "SystemRoot=" + root}, folder / "run.log"),
            TInstallForm::kExitErrorReported);
  EXPECT_EQ(abtest::ReadFile(folder / "run.log"),
            "Install: Please wait...\n[Setup-12345] Error: Resource RESNAME not found.\n");
  EXPECT_EQ(abtest::ReadFile(root + "/m_reseller.bin"), "12345\r\n");
  EXPECT_TRUE(DirectoryExists(root + "/temp"));
  EXPECT_TRUE(FolderEntries(root + "/temp").empty());  // the private folder went with the archive
}

TEST_F(LauncherEndToEnd, PackKeepsTheProgramAndPermissionsAndReplacesAnEarlierPayload) {
  const std::string once = Pack("once.exe");
  MakeZip(folder / "payload.zip", {{"other.txt", "other\n"}});
  const std::string twice = folder / "bin/twice.exe";
  ASSERT_EQ(RunProgram(kLauncherPack, {once, folder / "payload.zip", twice}, {}, folder / "pack.log"), 0);

  struct stat st {};
  ASSERT_EQ(::stat(twice.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  TFileStream packed(twice, fmOpenRead);
  const TAppendedResourceTable table = ReadAppendedResourceTable(packed);
  ASSERT_EQ(table.Entries.size(), 1u);
  const std::vector<uint8_t> payload = ReadAppendedResource(packed, table.Entries[0]);
  EXPECT_EQ(std::string(payload.begin(), payload.end()), abtest::ReadFile(folder / "payload.zip"));
  std::string image(static_cast<size_t>(table.ImageSize), '\0');
  packed.SetPosition(0);
  packed.ReadBuffer(image.data(), static_cast<int32_t>(image.size()));
  EXPECT_EQ(image, abtest::ReadFile(kLauncher));

  EXPECT_NE(RunProgram(kLauncherPack, {once, folder / "missing.zip", folder / "bin/none.exe"}, {}, folder / "pack.log"), 0);
  EXPECT_FALSE(FileExists(folder / "bin/none.exe"));
}

// A setup folder packed directly gives a launcher that does what one packed from a ZIP of the same
// folder does: the demo setup unpacked and started, the same messages, files and exit code. Both
// run at once, each with its own runtime folder (the single-instance lock lives there).
TEST_F(LauncherEndToEnd, SetupFolderPacksLikeAZipOfIt) {
  const std::string demo = std::string(ABZ_TEST_DATA_DIR) + "/demo/payload";
  MakeFolderZip(demo, folder / "demo.zip");
  for (const char* bin : {"bin", "bin/zip", "bin/folder"}) CreateDir(folder / bin);
  const std::string fromZip = folder / "bin/zip/Setup-12345.exe", fromFolder = folder / "bin/folder/Setup-12345.exe";
  ASSERT_EQ(RunProgram(kLauncherPack, {kLauncher, folder / "demo.zip", fromZip}, {}, folder / "pack.log"), 0);
  ASSERT_EQ(RunProgram(kLauncherPack, {kLauncher, demo, fromFolder}, {}, folder / "pack.log"), 0)
      << abtest::ReadFile(folder / "pack.log");

  const std::string rootZip = Fresh("rootZip"), rootFolder = Fresh("rootFolder");
  CreateDir(folder / "run2");
  TProcess a = Start(fromZip, {}, {RuntimeEnv(), "SystemRoot=" + rootZip}, folder / "zip.log");
  TProcess b = Start(fromFolder, {}, {"XDG_RUNTIME_DIR=" + (folder / "run2"), "SystemRoot=" + rootFolder},
                     folder / "folder.log");
  const std::optional<int> codeA = WaitFor(a, 25s), codeB = WaitFor(b, 25s);
  if (!codeA) Kill(a);
  if (!codeB) Kill(b);
  ASSERT_EQ(codeA, 0) << abtest::ReadFile(folder / "zip.log");
  EXPECT_EQ(codeB, codeA);
  // Each run unpacks into a private folder of random name: UNPACKED stands for it.
  std::string unpackedZip = UnpackFolderOf(rootZip), unpackedFolder = UnpackFolderOf(rootFolder);
  ASSERT_NE(unpackedZip, "");
  ASSERT_NE(unpackedFolder, "");
  unpackedZip.pop_back();
  unpackedFolder.pop_back();
  const auto seenFrom = [](std::string text, const std::string& unpacked) {
    for (size_t at; (at = text.find(unpacked)) != std::string::npos;) text.replace(at, unpacked.size(), "UNPACKED");
    return text;
  };
  const std::string logZip = seenFrom(abtest::ReadFile(folder / "zip.log"), unpackedZip);
  EXPECT_TRUE(Contains(logZip, "Install: Starting Setup.exe...")) << logZip;
  EXPECT_EQ(seenFrom(abtest::ReadFile(folder / "folder.log"), unpackedFolder), logZip);
  const std::string ranZip = seenFrom(WaitForFile(unpackedZip + "/setup-ran.txt"), unpackedZip);
  EXPECT_TRUE(Contains(ranZip, "Setup.exe ran in UNPACKED with 0 arguments")) << ranZip;
  EXPECT_TRUE(Contains(ranZip, "reseller id read from the Windows folder's m_reseller.bin: 12345\n")) << ranZip;
  EXPECT_EQ(seenFrom(WaitForFile(unpackedFolder + "/setup-ran.txt"), unpackedFolder), ranZip);
  std::vector<std::string> zipFiles = FolderEntries(unpackedZip), folderFiles = FolderEntries(unpackedFolder);
  std::sort(zipFiles.begin(), zipFiles.end());
  std::sort(folderFiles.begin(), folderFiles.end());
  EXPECT_EQ(folderFiles, zipFiles);
  for (const std::string& name : zipFiles)
    EXPECT_EQ(seenFrom(abtest::ReadFile(unpackedFolder + "/" + name), unpackedFolder),
              seenFrom(abtest::ReadFile(unpackedZip + "/" + name), unpackedZip))
        << name;
}

// The launcher finds its setup program in any letter case; a folder without one is refused before
// anything is written.
TEST_F(LauncherEndToEnd, SetupFolderNeedsASetupProgramAtItsTop) {
  CreateDir(folder / "bin");
  CreateDir(folder / "lower");
  abtest::WriteFile(folder / "lower/setup.EXE", "#!/bin/sh\n");
  EXPECT_EQ(RunProgram(kLauncherPack, {kLauncher, folder / "lower", folder / "bin/lower.exe"}, {}, folder / "pack.log"), 0)
      << abtest::ReadFile(folder / "pack.log");
  EXPECT_TRUE(FileExists(folder / "bin/lower.exe"));

  CreateDir(folder / "nested");
  CreateDir(folder / "nested/sub");
  abtest::WriteFile(folder / "nested/sub/Setup.exe", "#!/bin/sh\n");
  abtest::WriteFile(folder / "nested/readme.txt", "read me\n");
  EXPECT_EQ(RunProgram(kLauncherPack, {kLauncher, folder / "nested", folder / "bin/none.exe"}, {}, folder / "pack.log"), 2);
  const std::string said = abtest::ReadFile(folder / "pack.log");
  EXPECT_TRUE(Contains(said, "holds no Setup.exe at its top level")) << said;
  EXPECT_FALSE(FileExists(folder / "bin/none.exe"));
}

// Members that the launcher would unpack to one file name are refused when packing, from a folder
// or a ZIP archive, with the names that collide; the same bytes twice are packed. A member the
// Windows launcher cannot decode is refused too.
TEST_F(LauncherEndToEnd, PackRefusesNamesThatWouldUnpackToOneFile) {
  for (const char* sub : {"bin", "tree", "tree/redist", "tree/docs", "same", "same/x86", "same/x64"}) CreateDir(folder / sub);
  abtest::WriteFile(folder / "tree/Setup.exe", "#!/bin/sh\n");
  abtest::WriteFile(folder / "tree/redist/Setup.exe", "#!/bin/sh\necho prerequisite\n");
  abtest::WriteFile(folder / "tree/docs/readme.txt", "docs\n");
  abtest::WriteFile(folder / "same/Setup.exe", "#!/bin/sh\n");
  abtest::WriteFile(folder / "same/x86/vcrt.dll", "runtime\n");
  abtest::WriteFile(folder / "same/x64/vcrt.dll", "runtime\n");
  MakeZip(folder / "tree.zip", {{"Setup.exe", "a"}, {"docs/README.TXT", "b"}, {"readme.txt", "cc"}});
  abtest::WriteFile(folder / "lzma.py", "import sys, zipfile\n"
                                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                        "    z.writestr('Setup.exe', 'a')\n"
                                        "    z.writestr('data.bin', 'b' * 100, zipfile.ZIP_LZMA)\n");
  ASSERT_EQ(std::system(("python3 '" + (folder / "lzma.py") + "' '" + (folder / "lzma.zip") + "'").c_str()), 0);
  struct Case {
    std::string payload;
    int code;
    const char* said;
  };
  const Case cases[] = {
      {folder / "tree", 2, "Setup.exe and redist/Setup.exe unpack to the same file Setup.exe: the launcher would refuse it"},
      {folder / "tree.zip", 2, "docs/README.TXT and readme.txt unpack to the same file README.TXT: the launcher would refuse it"},
      {folder / "lzma.zip", 2, "data.bin is compressed with LZMA, which the Windows launcher cannot decode"},
      {folder / "same", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    DeleteFile(folder / "bin/out.exe");
    EXPECT_EQ(RunProgram(kLauncherPack, {kLauncher, c.payload, folder / "bin/out.exe"}, {}, folder / "pack.log"), c.code);
    const std::string said = abtest::ReadFile(folder / "pack.log");
    EXPECT_TRUE(Contains(said, c.said)) << said;
    EXPECT_EQ(FileExists(folder / "bin/out.exe"), c.code == 0);
  }
  // A payload named by a relative path is read as well.
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "cd '" + folder.Path() + "' && exec '" + kLauncherPack + "' '" + kLauncher +
                                             "' lzma.zip bin/out.exe"}, {}, folder / "pack.log"), 2);
  EXPECT_TRUE(Contains(abtest::ReadFile(folder / "pack.log"), "lzma.zip: data.bin is compressed with LZMA"));
}

}  // namespace
#else
#include <gtest/gtest.h>

// Said here, so a Windows run lists what it leaves out instead of passing over it in silence.
TEST(LauncherEndToEnd, PosixOnly) {
  GTEST_SKIP() << "the launcher program and launcher-pack are run end to end on POSIX builds; "
                  "scripts/test-windows.sh runs launcher.exe end to end under wine64";
}
#endif
