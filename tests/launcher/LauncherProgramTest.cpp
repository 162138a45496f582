// LauncherProgramTest.cpp - start-up order, the single-instance guard and the program's end, with fake services.
#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/InstallForm.h"
#include "launcher/LauncherFakes.h"
#include "launcher/LauncherProgram.h"
#include "launcher/NurEinmalStarten_Unit.h"
#include "platform/CodePages.h"

namespace {

class LauncherProgramTest : public ::testing::Test {
public:
  LauncherProgramTest() {
    services.SetSystemRoot(root.Path());
    services.payload = "PK payload";
    kit.members = {{"Setup.exe", "#!/bin/sh\n"}};
  }
  ~LauncherProgramTest() override { ::ChDir(startFolder); }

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
  ASSERT_EQ(message.size(), 89u);
  EXPECT_EQ(message.substr(0, 44), "Installation l\xE4uft bereits! Bitte warten... ");
  EXPECT_EQ(message.substr(44, 2), "\r\r");
  EXPECT_EQ(message.substr(46), "Application already running! Please wait...");
  EXPECT_EQ(std::string(NurEinmalStarten_Unit::kMutexName), "VOLTARNInstall");
}

TEST_F(LauncherProgramTest, SecondCopyShowsTheMessageAndEndsWithoutAWindow) {
  services.mutexLastError = ERROR_ALREADY_EXISTS;
  EXPECT_EQ(RunLauncher(services, kit), 0);

  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].first, "Setup-12345");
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
  EXPECT_LT(IndexOf("ShellExecute"), IndexOf("RunMessageLoop"));
  EXPECT_LT(IndexOf("RunMessageLoop"), IndexOf("Terminate"));
  EXPECT_EQ(services.calls.back(), "CloseHandle");
  EXPECT_EQ(services.closedHandles, std::vector<TLauncherHandle>{7});
  EXPECT_FALSE(services.haltCode.has_value());
  EXPECT_EQ(services.timerFirings, 1);
  EXPECT_TRUE(services.messages.empty());
  EXPECT_EQ(kit.calls.size(), 3u);
}

TEST_F(LauncherProgramTest, MutexThatCannotBeCreatedDoesNotStopTheProgram) {
  services.mutexHandle = kNullHandle;
  services.mutexLastError = 5;  // access denied
  EXPECT_EQ(RunLauncher(services, kit), 0);
  EXPECT_TRUE(services.messages.empty());
  EXPECT_EQ(services.shellCalls.size(), 1u);
  EXPECT_TRUE(services.closedHandles.empty());  // the null handle is never closed
}

TEST_F(LauncherProgramTest, ErrorInTheShowEventIsReportedAndTheProgramCarriesOn) {
  services.payload.reset();
  EXPECT_EQ(RunLauncher(services, kit), TInstallForm::kExitErrorReported);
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
  services.shellResult = 2;
  EXPECT_EQ(RunLauncher(services, kit), TInstallForm::kExitSetupNotStarted);
  EXPECT_EQ(services.timerFirings, 1);

  TFakeLauncherServices damaged;
  damaged.SetSystemRoot(root.Path());
  damaged.payload = "PK payload";
  kit.failures["Setup.exe"] = {"Failed CRC Check", true};
  EXPECT_EQ(RunLauncher(damaged, kit), TInstallForm::kExitPackageDamaged);
  EXPECT_TRUE(damaged.shellCalls.empty());
  const auto at = [&damaged](const std::string& call) {
    return std::find(damaged.calls.begin(), damaged.calls.end(), call) - damaged.calls.begin();
  };
  EXPECT_LT(at("ShowMessage"), at("RunMessageLoop"));
  EXPECT_EQ(damaged.timerFirings, 0);
  EXPECT_TRUE(damaged.terminated);
  EXPECT_EQ(damaged.calls.back(), "CloseHandle");
}

}  // namespace
