// PosixServicesTest.cpp - the POSIX launcher services: lock-file mutex, environment registry, resources, shell, console.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "launcher/LauncherFakes.h"
#include "launcher/LauncherRules.h"
#include "launcher/posix/ConsoleLauncherGui.h"
#include "launcher/posix/PosixLauncherServices.h"
#include "launcher/posix/PosixNamedMutex.h"

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class TScopedEnv {
public:
  // A null value removes the variable for the test, while an empty string would leave it set. The
  // old value is copied into a string first, because the pointer from getenv may become invalid
  // once setenv or unsetenv runs.
  TScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~TScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name has to outlive the object; the tests pass string
  // literals.
  const char* name_;
  // Empty means the variable was not set before, which the destructor restores with unsetenv; a
  // variable set to "" is kept apart from that.
  std::optional<std::string> old_;
};

// Polls up to 500 times with 10 ms pauses, so a started program gets about 5 seconds. A file that
// never appears gives an empty string, not a failure here.
std::string WaitForFile(const std::string& name) {
  for (int i = 0; i < 500 && !FileExists(name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the writer finish its line
  return FileExists(name) ? abtest::ReadFile(name) : std::string();
}

void WriteScript(const std::string& name, const std::string& body, mode_t mode) {
  abtest::WriteFile(name, "#!/bin/sh\n" + body);
  ::chmod(name.c_str(), mode);
}

TEST(PosixNamedMutex, OnlyTheFirstHolderGetsItUntilItsHandleIsClosed) {
  abtest::TScratch runtime;
  TScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().c_str());
  // Both objects live in one process, so the lock has to tell them apart: a classic fcntl record
  // lock belongs to the whole process and would let the second one in.
  TPosixLauncherServices first(nullptr), second(nullptr);

  const TLauncherHandle owner = first.CreateNamedMutex("Abz/Test");
  ASSERT_NE(owner, kNullHandle);
  EXPECT_EQ(first.GetLastError(), 0u);
  // The slash in the mutex name becomes an underscore, so the name stays a single file in the
  // runtime folder.
  EXPECT_TRUE(FileExists(runtime / "Abz_Test.lock"));
  // The lock must not pass to a program the launcher starts.
  EXPECT_NE(::fcntl(static_cast<int>(owner), F_GETFD) & FD_CLOEXEC, 0);

  const TLauncherHandle other = second.CreateNamedMutex("Abz/Test");
  EXPECT_NE(other, kNullHandle);  // a valid handle also when it already existed
  EXPECT_EQ(second.GetLastError(), ERROR_ALREADY_EXISTS);
  second.CloseHandle(other);
  second.CreateNamedMutex("Abz/Test");
  EXPECT_EQ(second.GetLastError(), ERROR_ALREADY_EXISTS);  // closing the other handle frees nothing

  first.CloseHandle(owner);
  // The test never closed the handle from the second object's last call, yet the name is free
  // again: a handle that came too late must not hold the lock.
  TPosixLauncherServices third(nullptr);
  third.CreateNamedMutex("Abz/Test");
  EXPECT_EQ(third.GetLastError(), 0u);
}

TEST(PosixNamedMutex, LinkInPlaceOfTheLockFileIsNotFollowed) {
  abtest::TScratch runtime, elsewhere;
  TScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().c_str());
  // The link's target does not exist, so an open that followed the link and creates files would
  // make it; the last check looks for exactly that.
  ASSERT_EQ(::symlink((elsewhere / "target").c_str(), (runtime / "Linked.lock").c_str()), 0);
  TPosixLauncherServices services(nullptr);
  EXPECT_EQ(services.CreateNamedMutex("Linked"), kNullHandle);
  EXPECT_NE(services.GetLastError(), 0u);
  // A refused link must not look like another running launcher, so its error has to differ from
  // the one for an existing mutex.
  EXPECT_NE(services.GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(FileExists(elsewhere / "target"));
}

TEST(PosixNamedMutex, WithoutRuntimeFolderAPrivateFolderBelowTmpIsUsed) {
  TScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  const std::string folder = UserRuntimeFolder();
  EXPECT_EQ(folder, "/tmp/abzip-launcher-" + std::to_string(::getuid()));
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link to a folder would fail the directory
  // check. The mask 077 covers group and others: mode 0700 leaves 0, mode 0750 would leave 050.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(PosixLauncherServices, SystemRootComesFromTheEnvironmentUnderTheNTKeyOnly) {
  TPosixLauncherServices services(nullptr);
  EXPECT_EQ(services.VersionPlatformId(), VER_PLATFORM_WIN32_NT);
  const std::string nt = "\\Software\\Microsoft\\Windows NT\\CurrentVersion";
  {
    TScopedEnv env("SystemRoot", "/srv/windows");
    EXPECT_EQ(services.ReadMachineRegistryString(nt, "SystemRoot"), "/srv/windows");
    // The variable is still set here, so the empty result comes from the key, not from a missing
    // value.
    EXPECT_EQ(services.ReadMachineRegistryString("\\Software\\Microsoft\\Windows\\CurrentVersion", "SystemRoot"), "");
    EXPECT_EQ(services.ReadMachineRegistryString("", "SystemRoot"), "");
  }
  TScopedEnv env("SystemRoot", nullptr);
  EXPECT_EQ(services.ReadMachineRegistryString(nt, "SystemRoot"), "");
}

TEST(PosixLauncherServices, ProgramWithoutAppendedResourcesRaisesResourceNotFound) {
  TPosixLauncherServices services(nullptr);
  // Ties the test to the name of its own executable: renaming the test program means changing this
  // string too.
  EXPECT_EQ(ExtractFileName(services.ProgramFileName()), "launcher_tests");
  abtest::TScratch folder;
  try {
    services.SaveResourceToFile("RESNAME", RT_RCDATA, folder / "payload.zip");
    FAIL() << "no exception";
  } catch (const EResNotFound& error) {
    EXPECT_STREQ(error.what(), "Resource RESNAME not found");
  }
  // The failed call must not leave even an empty output file behind.
  EXPECT_FALSE(FileExists(folder / "payload.zip"));
}

class PosixShellTest : public ::testing::Test {
public:
  // Members are initialised before this body runs, so startFolder holds the folder from before the
  // change. The destructor body goes back there before the scratch folder member is destroyed.
  PosixShellTest() { ::ChDir(folder.Path()); }
  ~PosixShellTest() override { ::ChDir(startFolder); }

  std::string startFolder = GetCurrentDir();
  abtest::TScratch folder;
  TPosixLauncherServices services{nullptr};
};

TEST_F(PosixShellTest, OpenStartsAnExecutableDetachedInTheCurrentFolderWithoutArguments) {
  // The program records its argument count, folder and session; the case of its name differs.
  WriteScript(folder / "SETUP.EXE",
              "echo \"$# $(pwd) $(cut -d' ' -f6 /proc/$$/stat)\" > marker.tmp && mv marker.tmp marker\n", 0755);
  // ShellExecute reports success as a value above 32; lower values are error codes.
  const intptr_t result = services.ShellExecuteFile("open", folder / "Setup.exe", "", "", SW_SHOWNORMAL);
  EXPECT_GT(result, 32);
  // The script writes marker.tmp and then renames it, so marker is complete as soon as it exists.
  // Both names are relative, so it turns up here only if the program ran in the scratch folder.
  const std::string marker = WaitForFile(folder / "marker");
  ASSERT_FALSE(marker.empty());
  const std::string expected = "0 " + folder.Path() + " ";
  EXPECT_EQ(marker.substr(0, expected.size()), expected);
  // The rest of the line is field 6 of /proc/PID/stat, the session id. A value other than the
  // test's own session shows that the program was started in a different one.
  EXPECT_NE(std::stol(marker.substr(expected.size())), static_cast<long>(::getsid(0)));
  // The program was started detached: it is no child of ours, so none is left to reap (no
  // zombie stays while the launcher waits for its timer).
  errno = 0;
  // With -1 and WNOHANG, a running child would give 0 and a finished one its process id; only a
  // process without any children gets -1 with ECHILD.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(PosixShellTest, FailuresGiveResultsOf32OrLess) {
  abtest::WriteFile(folder / "notes.txt", "text");
  abtest::TScratch emptyPath;
  TScopedEnv env("PATH", emptyPath.Path().c_str());  // no xdg-open to hand documents to
  EXPECT_EQ(services.ShellExecuteFile("open", folder / "Setup.exe", "", "", 1), SE_ERR_FNF);
  EXPECT_EQ(services.ShellExecuteFile("open", folder / "notes.txt", "", "", 1), SE_ERR_NOASSOC);
  WriteScript(folder / "run.sh", "exit 0\n", 0755);
  // The same script could be run with "open", so it is the verb that gets refused here.
  EXPECT_EQ(services.ShellExecuteFile("print", folder / "run.sh", "", "", 1), SE_ERR_NOASSOC);
}

TEST_F(PosixShellTest, DocumentsGoToXdgOpen) {
  abtest::TScratch bin;
  WriteScript(bin / "xdg-open", "echo \"$1\" > \"" + folder.Path() + "/opened\"\n", 0755);
  TScopedEnv env("PATH", bin.Path().c_str());
  abtest::WriteFile(folder / "notes.txt", "text");
  EXPECT_GT(services.ShellExecuteFile("open", folder / "notes.txt", "", "", 1), 32);
  // The redirection creates the file before echo fills it, so the short pause in WaitForFile
  // matters here. The newline comes from echo.
  EXPECT_EQ(WaitForFile(folder / "opened"), folder / "notes.txt" + "\n");
}

TEST(ConsoleLauncherGui, StatusLinesAndMessagesGoToTheStreamWithoutWaiting) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TConsoleLauncherGui gui(out);
  TInstallWindowDefinition definition;
  definition.Caption = "Install";
  definition.LabelCaption = "Please wait...";
  bool shown = false;
  gui.CreateMainWindow(definition, {[&] { shown = true; }, nullptr});
  gui.SetLabelCaption("Unzip files...");
  // Each carriage return is expected as a newline in the output, so "\r\r" becomes one blank line.
  gui.ShowMessage("Setup", "one \r\rtwo");
  gui.ShowErrorBox("Setup", "broken.");
  gui.RunMessageLoop();  // no timer: there is nothing to wait for

  EXPECT_TRUE(shown);
  // A stream opened for update needs a repositioning call between writing and reading.
  std::rewind(out);
  std::string text;
  // The int keeps EOF distinct from a byte of value 255.
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  EXPECT_EQ(text, "Install: Please wait...\nInstall: Unzip files...\n[Setup] one \n\ntwo\n[Setup] Error: broken.\n");
}

TEST(ConsoleLauncherGui, EnabledTimerFiresAfterItsIntervalAndCanEndTheLoop) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TConsoleLauncherGui gui(out);
  TInstallWindowDefinition definition;
  definition.TimerInterval = 30;
  int firings = 0;
  // The window's first callback starts the timer and the second counts firings. Without the
  // Terminate call on the second firing, the message loop would have nothing to end it.
  gui.CreateMainWindow(definition, {[&] { gui.SetTimerEnabled(true); }, [&] {
                                      if (++firings == 2) gui.Terminate();
                                    }});
  const auto start = std::chrono::steady_clock::now();
  gui.RunMessageLoop();
  EXPECT_EQ(firings, 2);
  // Two intervals of 30 ms give the 60 ms. Only a lower bound is checked, so a slow machine does
  // not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  std::fclose(out);
}

}  // namespace
#else
#include <gtest/gtest.h>

// Said here, so a Windows run lists what it leaves out instead of passing over it in silence.
TEST(PosixLauncherServices, PosixOnly) {
  GTEST_SKIP() << "lock-file mutex, environment registry, appended resources, detached start and console "
                  "window are the POSIX build's services; the Win32 ones are tested by win32_launcher_tests";
}
#endif
