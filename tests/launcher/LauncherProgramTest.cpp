// LauncherProgramTest.cpp - start-up order, the single-instance guard and the program's end, with fake services.
#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/InstallForm.h"
#include "launcher/LauncherFakes.h"
#include "launcher/LauncherLog.h"
#include "launcher/LauncherProgram.h"
#include "launcher/LauncherSwitches.h"
#include "launcher/NurEinmalStarten_Unit.h"
#include "platform/CodePages.h"

namespace {

// Runs RunLauncher against scripted services and a scripted zip kit, then checks the exit code,
// the recorded calls, the boxes and the log. The constructor scripts a run that succeeds, and a
// test changes the script before it calls RunLauncher. Files are real: the registry fake names a
// scratch folder as the Windows folder, so what the workflow writes lands there. The derived
// fixture further down adds parsed switches and a log file. gtest builds a new fixture for each
// test, but inside one test the kit and the folders carry over from run to run, so a second run
// needs new services and sometimes a repaired kit.
class LauncherProgramTest : public ::testing::Test {
public:
  LauncherProgramTest() {
    services.SetSystemRoot(root.Path());
    // Need not be a real archive: the fake kit only stores these bytes when it opens the file and
    // takes its members from the script.
    services.payload = "PK payload";
    kit.members = {{"Setup.exe", "#!/bin/sh\n"}};
  }
  // The fake's ChDir really moves the whole process, so the folder is put back here. A destructor
  // body runs before the members are destroyed, so the process has left the scratch folder by the
  // time root goes.
  ~LauncherProgramTest() override { ::ChDir(startFolder); }

  // Matches the whole recorded text, arguments included. A call that was not recorded gives
  // calls.size(), which is greater than the index of every recorded one.
  size_t IndexOf(const std::string& call) const {
    return static_cast<size_t>(std::find(services.calls.begin(), services.calls.end(), call) - services.calls.begin());
  }

  std::string startFolder = GetCurrentDir();
  abtest::TScratch root;
  TFakeLauncherServices services;
  TFakeZipKit kit;
};

TEST(NurEinmalStarten, SecondInstanceMessageIsThe89ByteTwoLanguageText) {
  const std::string& message = NurEinmalStarten_Unit::SecondInstanceMessage();
  // 44 + 2 + 43 = 89 bytes, with the umlaut as a single Windows-1252 byte. ASSERT, because
  // substr(46) throws on a text shorter than 46 bytes.
  ASSERT_EQ(message.size(), 89u);
  EXPECT_EQ(message.substr(0, 44), "Installation l\xE4uft bereits! Bitte warten... ");
  EXPECT_EQ(message.substr(44, 2), "\r\r");
  EXPECT_EQ(message.substr(46), "Application already running! Please wait...");
  EXPECT_EQ(std::string(NurEinmalStarten_Unit::kMutexName), "VOLTARNInstall");
}

TEST_F(LauncherProgramTest, SecondCopyShowsTheMessageAndEndsWithoutAWindow) {
  // Windows still hands out a valid handle when the mutex exists, so mutexHandle stays 7 and only
  // the last error tells the second copy apart.
  services.mutexLastError = ERROR_ALREADY_EXISTS;
  EXPECT_EQ(RunLauncher(services, kit), 0);

  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].first, "Setup-12345");
  // The text is stored as Windows-1252 bytes and has to be converted for the box.
  EXPECT_EQ(services.messages[0].second, Cp1252ToSystem(NurEinmalStarten_Unit::SecondInstanceMessage()));
  // The handle it got is closed by the finalisation before the halt; no window, no file.
  EXPECT_EQ(services.calls, (std::vector<std::string>{"CreateNamedMutex VOLTARNInstall", "GetLastError", "ShowMessage",
                                                      "CloseHandle", "Halt"}));
  EXPECT_EQ(services.closedHandles, std::vector<TLauncherHandle>{7});
  EXPECT_EQ(services.haltCode, 0);
  EXPECT_FALSE(DirectoryExists(root / "temp"));
  EXPECT_FALSE(FileExists(root / "m_reseller.bin"));
}

TEST_F(LauncherProgramTest, FirstCopyRunsTheWorkflowInsideWindowCreationThenTheLoop) {
  EXPECT_EQ(RunLauncher(services, kit), 0);

  // Guard, application, window (whose show event runs the workflow), loop, and the timer's end.
  EXPECT_LT(IndexOf("GetLastError"), IndexOf("InitializeApplication"));
  EXPECT_LT(IndexOf("InitializeApplication"), IndexOf("CreateMainWindow"));
  EXPECT_LT(IndexOf("CreateMainWindow"), IndexOf("ShellExecute"));
  // The fake fires OnShow before CreateMainWindow returns, so the whole workflow is recorded ahead
  // of the loop.
  EXPECT_LT(IndexOf("ShellExecute"), IndexOf("RunMessageLoop"));
  EXPECT_LT(IndexOf("RunMessageLoop"), IndexOf("Terminate"));
  EXPECT_EQ(services.calls.back(), "CloseHandle");
  EXPECT_EQ(services.closedHandles, std::vector<TLauncherHandle>{7});
  // Halt belongs to the second copy's way out; a first copy simply returns from RunLauncher.
  EXPECT_FALSE(services.haltCode.has_value());
  // The timer handler calls Terminate, which stops the fake loop after one firing; without that it
  // would go on to its limit of 100.
  EXPECT_EQ(services.timerFirings, 1);
  EXPECT_TRUE(services.messages.empty());
  // Counts only SetFileName, MemberMatchesFile, ExtractFiles and CloseArchive; the kit's other
  // methods leave no record.
  EXPECT_EQ(kit.calls.size(), 3u);
}

TEST_F(LauncherProgramTest, MutexThatCannotBeCreatedDoesNotStopTheProgram) {
  services.mutexHandle = kNullHandle;
  // Only ERROR_ALREADY_EXISTS means a second copy. With any other error, such as this one, the
  // workflow still has to reach its one ShellExecute.
  services.mutexLastError = 5;  // access denied
  EXPECT_EQ(RunLauncher(services, kit), 0);
  EXPECT_TRUE(services.messages.empty());
  EXPECT_EQ(services.shellCalls.size(), 1u);
  EXPECT_TRUE(services.closedHandles.empty());  // the null handle is never closed
}

TEST_F(LauncherProgramTest, ErrorInTheShowEventIsReportedAndTheProgramCarriesOn) {
  // With no payload SaveResourceToFile throws EResNotFound from inside the show event.
  services.payload.reset();
  EXPECT_EQ(RunLauncher(services, kit), TInstallForm::kExitErrorReported);
  // The exception's text has no full stop; the report adds it.
  EXPECT_EQ(services.errorBoxes,
            (std::vector<std::pair<std::string, std::string>>{{"Setup-12345", "Resource RESNAME not found."}}));
  // The loop still runs; without the timer nothing asks it to end (the window would be closed by hand).
  EXPECT_LT(IndexOf("ShowErrorBox"), IndexOf("RunMessageLoop"));
  EXPECT_EQ(services.timerFirings, 0);
  EXPECT_FALSE(services.terminated);
  EXPECT_EQ(services.calls.back(), "CloseHandle");
}

// An error outside the window's events (the window cannot be made, the loop carries one out) goes
// to the same error report and ends the program with its code, never through abort().
TEST_F(LauncherProgramTest, ErrorMakingTheWindowIsReportedWithItsCode) {
  // The fake throws before it stores the events or fires OnShow, so the workflow never starts and
  // the kit stays untouched.
  services.windowError = "Cannot create window";
  EXPECT_EQ(RunLauncher(services, kit), TInstallForm::kExitErrorReported);
  EXPECT_EQ(services.errorBoxes,
            (std::vector<std::pair<std::string, std::string>>{{"Setup-12345", "Cannot create window."}}));
  EXPECT_TRUE(kit.calls.empty());
  EXPECT_EQ(services.calls.back(), "CloseHandle");  // the guard's finalisation still runs
}

// The program's exit code is where the workflow ended; the loop ends at once when the workflow
// asked for the end before it started.
TEST_F(LauncherProgramTest, ExitCodeTellsHowTheWorkflowEnded) {
  // ShellExecute reports success with a value above 32, so the default 42 is a start and 2 is a
  // failure.
  services.shellResult = 2;
  EXPECT_EQ(RunLauncher(services, kit), TInstallForm::kExitSetupNotStarted);
  EXPECT_EQ(services.timerFirings, 1);

  // New services are needed because terminated and the recorded calls remain from the first run; a
  // set terminated flag would keep the loop from firing at all.
  TFakeLauncherServices damaged;
  damaged.SetSystemRoot(root.Path());
  damaged.payload = "PK payload";
  // kept = true leaves Setup.exe on the disk despite the failure, so the launcher must go by the
  // reported result and not by the file being there.
  kit.failures["Setup.exe"] = {"Failed CRC Check", true};
  EXPECT_EQ(RunLauncher(damaged, kit), TInstallForm::kExitPackageDamaged);
  EXPECT_TRUE(damaged.shellCalls.empty());
  const auto at = [&damaged](const std::string& call) {
    return std::find(damaged.calls.begin(), damaged.calls.end(), call) - damaged.calls.begin();
  };
  EXPECT_LT(at("ShowMessage"), at("RunMessageLoop"));
  // Terminate came during the show event, so the fake loop finds terminated already set and never
  // fires the timer.
  EXPECT_EQ(damaged.timerFirings, 0);
  EXPECT_TRUE(damaged.terminated);
  EXPECT_EQ(damaged.calls.back(), "CloseHandle");
}

// --- the switches: /S, /wait, /LOG=path, -- ---

// The log's lines without their time stamps ("kind<TAB>text"); each stamp checked for its form.
std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = abtest::ReadFile(path);
#ifdef _WIN32
  const std::string end = "\r\n";
#else
  const std::string end = "\n";
#endif
  for (size_t at = 0; at < text.size();) {
    // If the last line has no line end, stop is npos: substr takes the rest and at jumps to
    // text.size(), which ends the loop.
    const size_t stop = text.find(end, at);
    const std::string line = text.substr(at, stop - at);
    at = stop == std::string::npos ? text.size() : stop + end.size();
    // Checks only the separators of a 19-character stamp: a hyphen at 4 and 7, a space at 10 and
    // the tab at 19. The digits are not compared. A line of 20 characters or fewer gives an empty
    // string and fails.
    EXPECT_EQ(line.size() > 20 ? line.substr(4, 1) + line.substr(7, 1) + line.substr(10, 1) + line.substr(19, 1) : "",
              "-- \t")
        << line;
    // min keeps substr from throwing on a line shorter than 20 characters; such a line yields an
    // empty text.
    lines.push_back(line.substr(std::min<size_t>(20, line.size())));
  }
  return lines;
}

class LauncherSwitchesRunTest : public LauncherProgramTest {
public:
  int Run(const std::vector<std::string>& arguments) {
    switches = ParseLauncherSwitches(arguments);
    // The log is local to Run, so it is destroyed before the test reads the file.
    TLauncherLog log(switches.LogPath);
    return RunLauncher(services, kit, switches, log);
  }
  // Compares the whole text, so "WaitForProgram 9" does not match "WaitForProgram 9 messages"; the
  // tests use this to tell the silent wait from the one with a window.
  bool Called(const std::string& call) const {
    return std::find(services.calls.begin(), services.calls.end(), call) != services.calls.end();
  }
  // Nothing of a window or a box was asked for.
  void ExpectNoWindow() const {
    for (const char* call : {"InitializeApplication", "CreateMainWindow", "RunMessageLoop", "ShowMessage",
                             "ShowErrorBox", "ProcessMessages", "Terminate"})
      EXPECT_FALSE(Called(call)) << call;
    // SetLabelCaption and SetTimerEnabled add nothing to calls, so their traces are checked
    // separately.
    EXPECT_TRUE(services.captions.empty());
    EXPECT_FALSE(services.timerEnabled);
  }
  // Takes the unpack folder from the first recorded ChDir; "ChDir " is six characters long. The
  // path ends with its separator, so tests append a file name directly. Empty when the run stopped
  // before changing folder.
  std::string Unpacked() const {
    for (const std::string& call : services.calls)
      if (call.rfind("ChDir ", 0) == 0) return call.substr(6);
    return {};
  }

  abtest::TScratch logs;
  // Must stay below logs, because members are initialised in the order of their declaration.
  std::string logPath = logs / "setup.log";
  TLauncherSwitches switches;
};

TEST_F(LauncherSwitchesRunTest, SilentRunHasNoWindowAndEndsWithTheSetupProgramsCode) {
  // The setup program's codes must come back unchanged, small ones such as 1 included. For Windows
  // Installer, 1602 is a cancelled installation, 3010 a restart required and 1641 a restart begun.
  for (const int32_t code : {0, 1, 1602, 3010, 1641}) {
    SCOPED_TRACE(code);
    services = TFakeLauncherServices();
    services.SetSystemRoot(root.Path());
    services.payload = "PK payload";
    services.programExitCode = code;
    // Ensures that LogLines sees only the lines of this run.
    DeleteFile(logPath);
    EXPECT_EQ(Run({"/S", "/LOG=" + logPath, "--", "/qn", "INSTALLDIR=C:\\Program Files\\App\\", "say \"hi\""}), code);
    ExpectNoWindow();
    const std::string unpacked = Unpacked();
    ASSERT_NE(unpacked, "");
    ASSERT_EQ(services.programStarts.size(), 1u);
    EXPECT_EQ(services.programStarts[0],
              (std::vector<std::string>{unpacked + "Setup.exe",
                                        "/qn \"INSTALLDIR=C:\\Program Files\\App\\\\\" \"say \\\"hi\\\"\"", ""}));
    EXPECT_TRUE(services.shellCalls.empty());
    EXPECT_TRUE(Called("WaitForProgram 9"));  // without the window's messages
    EXPECT_EQ(services.calls.back(), "CloseHandle");
    // The captions a window would show become "step" lines, in the same order.
    EXPECT_EQ(LogLines(logPath),
              (std::vector<std::string>{"step\tPlease wait...", "step\tWarte auf " + unpacked + "_Install.zip",
                                        "step\tUnzip files...", "step\tStarting Setup.exe...",
                                        "setup\tstarted " + QuoteWindowsArgument(unpacked + "Setup.exe") + " " +
                                            services.programStarts[0][1],
                                        "step\tInstallation running...",
                                        "setup\tended with exit code " + std::to_string(code) +
                                            ", and every process it started with it",
                                        "exit\t" + std::to_string(code)}));
  }
  // The number comes from the program's name, Setup-12345.exe. After five runs the file holds one
  // line, so each run replaces it.
  EXPECT_EQ(abtest::ReadFile(root / "m_reseller.bin"), "12345\r\n");
}

TEST_F(LauncherSwitchesRunTest, SilentSecondCopyEndsWith1618AndLogsTheMessage) {
  services.mutexLastError = ERROR_ALREADY_EXISTS;
  // 1618 is Windows Installer's code for another installation in progress, and it is returned
  // unmoved. Without switches the second copy returns 0.
  EXPECT_EQ(Run({"/quiet", "/LOG=" + logPath}), 1618);
  EXPECT_EQ(services.haltCode, 1618);
  ExpectNoWindow();
  EXPECT_EQ(services.calls, (std::vector<std::string>{"CreateNamedMutex VOLTARNInstall", "GetLastError", "CloseHandle", "Halt"}));
  std::string text = Cp1252ToSystem(NurEinmalStarten_Unit::SecondInstanceMessage());
  // The log keeps a message on one line, so each carriage return becomes a space.
  std::replace(text.begin(), text.end(), '\r', ' ');
  EXPECT_EQ(LogLines(logPath), (std::vector<std::string>{"message\t" + text, "exit\t1618"}));
  EXPECT_FALSE(DirectoryExists(root / "temp"));

  // With /wait the box is shown, and the code is the same.
  services = TFakeLauncherServices();
  // No Windows folder or payload is scripted, since the guard ends the run before the workflow
  // needs them.
  services.mutexLastError = ERROR_ALREADY_EXISTS;
  EXPECT_EQ(Run({"/wait"}), 1618);
  EXPECT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.haltCode, 1618);
}

TEST_F(LauncherSwitchesRunTest, SilentOwnFailuresAreLoggedAndMovedOutOfTheInstallersRange) {
  // The fake then returns an empty string, as for a value that does not exist.
  services.registry.clear();  // no Windows folder
  EXPECT_EQ(Run({"/S", "/LOG=" + logPath}), MovedOutOfInstallerRange(TInstallForm::kExitNoWindowsFolder));
  ExpectNoWindow();
  EXPECT_EQ(LogLines(logPath), (std::vector<std::string>{"step\tPlease wait...", "message\tUnable to find Windows-Path!",
                                                         "exit\t" + std::to_string(MovedOutOfInstallerRange(2))}));

  // A damaged member: each failure logged, then the message; nothing started.
  services = TFakeLauncherServices();
  services.SetSystemRoot(root.Path());
  services.payload = "PK payload";
  kit.members = {{"Setup.exe", "#!/bin/sh\n"}, {"a.dll", "a"}, {"b.dll", "b"}};
  // One failed file is kept and the other is not; both count as damage. Setup.exe itself unpacks
  // well and still must not be started.
  kit.failures["a.dll"] = {"Failed CRC Check", true};
  kit.failures["b.dll"] = {"Disk full", false};
  DeleteFile(logPath);
  EXPECT_EQ(Run({"/S", "/LOG=" + logPath}), MovedOutOfInstallerRange(TInstallForm::kExitPackageDamaged));
  ExpectNoWindow();
  EXPECT_FALSE(Called("StartProgram"));
  const std::vector<std::string> lines = LogLines(logPath);
  // ASSERT, because lines.end() - 4 is undefined on a shorter vector.
  ASSERT_GE(lines.size(), 4u);
  // Failures are logged in extraction order, while the closing message names only the first of
  // them, a.dll.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"member\ta.dll: Failed CRC Check", "member\tb.dll: Disk full",
                                      "message\tSetup package is damaged! a.dll: Failed CRC Check",
                                      "exit\t" + std::to_string(MovedOutOfInstallerRange(5))}));

  // A setup program that cannot be started; an error report (the resource missing).
  services = TFakeLauncherServices();
  services.SetSystemRoot(root.Path());
  services.payload = "PK payload";
  services.programHandle = kNullHandle;
  // The kit still holds the damaged members of the part above, so members and failures are both
  // put back.
  kit.members = {{"Setup.exe", "#!/bin/sh\n"}};
  kit.failures.clear();
  EXPECT_EQ(Run({"/S"}), MovedOutOfInstallerRange(TInstallForm::kExitSetupNotStarted));
  ExpectNoWindow();
  services = TFakeLauncherServices();
  services.SetSystemRoot(root.Path());
  DeleteFile(logPath);
  EXPECT_EQ(Run({"/S", "/LOG=" + logPath}), MovedOutOfInstallerRange(TInstallForm::kExitErrorReported));
  ExpectNoWindow();
  // Only one line comes before the error, since the resource is needed early in the workflow.
  EXPECT_EQ(LogLines(logPath).at(1), "error\tResource RESNAME not found.");
}

TEST_F(LauncherSwitchesRunTest, WaitShowsTheWindowWaitsWithItsMessagesAndEndsAtOnce) {
  services.programExitCode = 3010;
  EXPECT_EQ(Run({"/wait"}), 3010);
  EXPECT_LT(IndexOf("CreateMainWindow"), IndexOf("StartProgram"));
  EXPECT_LT(IndexOf("StartProgram"), IndexOf("WaitForProgram 9 messages"));
  EXPECT_LT(IndexOf("WaitForProgram 9 messages"), IndexOf("Terminate"));
  // The wait happens inside the show event, so the end is requested before the loop begins.
  EXPECT_LT(IndexOf("Terminate"), IndexOf("RunMessageLoop"));
  EXPECT_EQ(services.timerFirings, 0);  // no ten seconds: the setup program's end ends the run
  // The first caption comes from the window definition, the others from SetLabelCaption.
  EXPECT_EQ(services.captions, (std::vector<std::string>{"Please wait...", "Warte auf " + Unpacked() + "_Install.zip",
                                                         "Unzip files...", "Starting Setup.exe...",
                                                         "Installation running..."}));
  EXPECT_TRUE(services.messages.empty());

  // Its failures show their boxes as without switches, with the moved codes.
  services = TFakeLauncherServices();
  services.SetSystemRoot(root.Path());
  services.payload = "PK payload";
  services.programHandle = kNullHandle;
  EXPECT_EQ(Run({"/wait"}), MovedOutOfInstallerRange(TInstallForm::kExitSetupNotStarted));
  EXPECT_EQ(services.messages.size(), 1u);
  EXPECT_TRUE(services.terminated);
}

TEST_F(LauncherSwitchesRunTest, WithoutWaitingTheArgumentsGoToTheShellAndTheRunIsUnchanged) {
  // Neither /S nor /wait is given, so the setup program goes through ShellExecute, its exit code
  // is not awaited and a successful start returns 0.
  EXPECT_EQ(Run({"/LOG=" + logPath, "--", "/SP-", "a b"}), 0);
  ASSERT_EQ(services.shellCalls.size(), 1u);
  EXPECT_EQ(services.shellCalls[0][2], "/SP- \"a b\"");
  EXPECT_FALSE(Called("StartProgram"));
  EXPECT_EQ(services.timerFirings, 1);  // the ten-second timer ends it, as without switches
  const std::vector<std::string> lines = LogLines(logPath);
  ASSERT_GE(lines.size(), 3u);
  // One more line stands between the start and the exit line, hence the third from the end.
  EXPECT_EQ(lines[lines.size() - 3], "setup\tstarted " + QuoteWindowsArgument(Unpacked() + "Setup.exe") + " /SP- \"a b\"");
  EXPECT_EQ(lines.back(), "exit\t0");

  // No switches at all: the parameters are empty, as they always were.
  services = TFakeLauncherServices();
  services.SetSystemRoot(root.Path());
  services.payload = "PK payload";
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(services.shellCalls.at(0)[2], "");
}

TEST_F(LauncherSwitchesRunTest, UnknownSwitchIsRefusedBeforeAnythingElse) {
  // /SILENT begins like /S but is not accepted as it: a switch has to match as a whole.
  EXPECT_EQ(Run({"/SILENT"}), TInstallForm::kExitRefusedSwitch);
  // The refusal comes before the guard, so there is no mutex to create or close.
  EXPECT_EQ(services.calls, std::vector<std::string>{"ShowMessage"});
  EXPECT_EQ(services.messages.at(0).second, RefusedSwitchText("/SILENT"));

  services = TFakeLauncherServices();
  // The /S and /LOG given before the unknown switch still take effect: the text goes to the log
  // instead of a box, and the code is moved.
  EXPECT_EQ(Run({"/S", "/LOG=" + logPath, "/SILENT"}), MovedOutOfInstallerRange(TInstallForm::kExitRefusedSwitch));
  EXPECT_TRUE(services.calls.empty());
  EXPECT_EQ(LogLines(logPath),
            (std::vector<std::string>{"message\tUnknown switch: /SILENT  Switches: /S or /quiet (no window), /wait, "
                                      "/LOG=path, -- (arguments for Setup.exe)",
                                      "exit\t" + std::to_string(MovedOutOfInstallerRange(7))}));
}

}  // namespace
