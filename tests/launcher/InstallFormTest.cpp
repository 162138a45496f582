// InstallFormTest.cpp - the installation workflow of the install window, against fake services and a fake zip kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "launcher/InstallForm.h"
#include "launcher/LauncherApplication.h"
#include "launcher/LauncherFakes.h"
#include "platform/FileTree.h"

namespace {

const char kPayloadBytes[] = "PK\x03\x04 payload with a NUL \0 inside";
const std::string kPayload(kPayloadBytes, sizeof kPayloadBytes - 1);

class InstallFormTest : public ::testing::Test {
public:
  InstallFormTest() {
    services.SetSystemRoot(root.Path());
    services.payload = kPayload;
    kit.members = {{"Setup.exe", "#!/bin/sh\n"}, {"readme.txt", "hello\n"}};
  }
  ~InstallFormTest() override { ::ChDir(startFolder); }

  // Runs the show event as the window would: an escaping exception goes to the error report.
  // The form stays alive with the fixture: the window's timer event still refers to it.
  void Show() {
    form.emplace(application, kit);
    form->Create();
    archivePath = form->ArchivePath();
  }
  std::string Temp() const { return root / "temp"; }
  std::string TempFile(const std::string& name) const { return Temp() + PathDelim + name; }
  // A file of the private folder the run unpacked into.
  std::string Unpacked(const std::string& name) const { return form->UnpackFolder() + name; }
  static bool FolderIsEmptyOrMissing(const std::string& path) {
    return !DirectoryExists(path) || ListDirectory(path).empty();
  }
  // Nothing at all below the Windows folder except what the test put there itself.
  void ExpectNothingWritten() {
    EXPECT_FALSE(FileExists(root / "m_reseller.bin"));
    EXPECT_FALSE(DirectoryExists(Temp()));
    EXPECT_TRUE(kit.calls.empty());
    EXPECT_FALSE(services.timerEnabled);
    EXPECT_EQ(services.captions.back(), "Please wait...");
  }

  std::string startFolder = GetCurrentDir();
  abtest::TScratch root;
  TFakeLauncherServices services;
  TLauncherApplication application{services};
  TFakeZipKit kit;
  std::optional<TInstallForm> form;
  std::string archivePath;
};

TEST_F(InstallFormTest, WindowDefinitionHoldsTheStoredValues) {
  const TInstallWindowDefinition definition = TInstallForm::Definition();
  EXPECT_EQ(definition.Caption, "Install");
  EXPECT_EQ(definition.ClientWidth, 287);
  EXPECT_EQ(definition.ClientHeight, 70);
  EXPECT_EQ(definition.LabelCaption, "Please wait...");
  EXPECT_EQ(definition.TimerInterval, 10000u);
  EXPECT_FALSE(definition.TimerEnabled);
}

// The package is unpacked into a fresh private folder inside the shared temp folder: files planted
// in the shared folder beforehand stay as they are and never lie beside the started setup program.
TEST_F(InstallFormTest, SuccessfulRunUnpacksStartsSetupAndArmsTheTimer) {
  ASSERT_TRUE(CreateDir(Temp()));
  abtest::WriteFile(TempFile("_Install.zip"), std::string(500, 'x'));
  abtest::WriteFile(TempFile("version.dll"), "planted");
  Show();

  const std::string temp = form->UnpackFolder();
  EXPECT_EQ(temp.substr(0, Temp().size() + 5), Temp() + PathDelim + "abz-");
  EXPECT_EQ(temp.back(), PathDelim);
  EXPECT_EQ(archivePath, temp + "_Install.zip");
  EXPECT_EQ(abtest::ReadFile(root / "m_reseller.bin"), "12345\r\n");
  // The kit saw the payload byte for byte, through the three operations in this order.
  EXPECT_EQ(kit.openedBytes, kPayload);
  EXPECT_EQ(kit.calls, (std::vector<std::string>{"SetFileName " + archivePath, "ExtractFiles *.*", "CloseArchive"}));
  // The window handles its messages before each member, so it stays responsive while unpacking.
  EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "ProcessMessages"), 2);
  EXPECT_FALSE(FileExists(archivePath));
  EXPECT_EQ(abtest::ReadFile(Unpacked("readme.txt")), "hello\n");
  EXPECT_EQ(ListDirectory(temp), (std::vector<std::string>{"Setup.exe", "readme.txt"}));
  EXPECT_EQ(abtest::ReadFile(TempFile("_Install.zip")), std::string(500, 'x'));
  EXPECT_EQ(abtest::ReadFile(TempFile("version.dll")), "planted");
  EXPECT_EQ(GetCurrentDir() + PathDelim, temp);
  ASSERT_EQ(services.shellCalls.size(), 1u);
  EXPECT_EQ(services.shellCalls[0], (std::vector<std::string>{"open", temp + "Setup.exe", "", "", "1"}));
  EXPECT_EQ(services.captions,
            (std::vector<std::string>{"Please wait...", "Warte auf " + archivePath, "Unzip files...",
                                      "Starting Setup.exe...", "Installation running..."}));
  EXPECT_TRUE(services.messages.empty());
  EXPECT_TRUE(services.errorBoxes.empty());
  EXPECT_TRUE(services.timerEnabled);
  EXPECT_EQ(form->ExitCode(), TInstallForm::kExitSetupStarted);

  // Ten seconds later the timer ends the program.
  services.RunMessageLoop();
  EXPECT_EQ(services.timerFirings, 1);
  EXPECT_TRUE(services.terminated);
}

// A second install while the setup program of the first still runs: the second run unpacks into
// a folder of its own and never writes where the first one's program lies (on Windows a running
// program cannot be replaced, which made the package look damaged).
TEST_F(InstallFormTest, EachRunUnpacksIntoAFolderOfItsOwn) {
  Show();
  const std::string first = form->UnpackFolder();
  abtest::WriteFile(first + "Setup.exe", "still running");
  TFakeLauncherServices again;
  again.SetSystemRoot(root.Path());
  again.payload = kPayload;
  TLauncherApplication app(again);
  TFakeZipKit againKit;
  againKit.members = kit.members;
  TInstallForm second(app, againKit);
  second.Create();
  EXPECT_NE(second.UnpackFolder(), first);
  EXPECT_EQ(second.ExitCode(), TInstallForm::kExitSetupStarted);
  EXPECT_TRUE(again.messages.empty());
  EXPECT_EQ(abtest::ReadFile(first + "Setup.exe"), "still running");
}

TEST_F(InstallFormTest, ResellerFileIsDeletedAtEveryRunAndWrittenOnlyForAnId) {
  const std::pair<const char*, const char*> cases[] = {
      {"Setup-12345.exe", "12345\r\n"}, {"Setup-a-b.exe", "a-b\r\n"}, {"Setup.exe", nullptr},
      {"Setup-.exe", nullptr},          {"Setup-12", nullptr},        {"a.b-c.exe", nullptr},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    TFakeLauncherServices run;
    run.SetSystemRoot(root.Path());
    run.payload = kPayload;
    run.programFileName = std::string("/media/cd/") + name;
    abtest::WriteFile(root / "m_reseller.bin", "old id\r\n");
    TLauncherApplication app(run);
    TFakeZipKit runKit;
    TInstallForm(app, runKit).Create();
    EXPECT_TRUE(run.errorBoxes.empty());
    if (content == nullptr) {
      EXPECT_FALSE(FileExists(root / "m_reseller.bin"));
    } else {
      EXPECT_EQ(abtest::ReadFile(root / "m_reseller.bin"), content);
    }
  }
}

TEST_F(InstallFormTest, NoWindowsFolderStopsBeforeWritingAnything) {
  struct Case {
    const char* what;
    uint32_t platformId;
    const char* key;  // where "SystemRoot" is found, if anywhere
    const char* value;
  };
  const Case cases[] = {
      {"value missing", 2, nullptr, nullptr},
      {"value empty", 2, "\\Software\\Microsoft\\Windows NT\\CurrentVersion", ""},
      {"unknown platform looks at the root", 3, "\\Software\\Microsoft\\Windows NT\\CurrentVersion", "/x"},
      {"95 family reads its own key", 1, "\\Software\\Microsoft\\Windows NT\\CurrentVersion", "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeLauncherServices run;
    run.platformId = c.platformId;
    run.payload = kPayload;
    if (c.key != nullptr) run.registry[std::string(c.key) + "|SystemRoot"] = c.value;
    TLauncherApplication app(run);
    TFakeZipKit runKit;
    TInstallForm runForm(app, runKit);
    runForm.Create();
    EXPECT_EQ(run.messages, (std::vector<std::pair<std::string, std::string>>{{"Setup-12345", "Unable to find Windows-Path!"}}));
    EXPECT_EQ(runForm.ExitCode(), TInstallForm::kExitNoWindowsFolder);
    EXPECT_FALSE(run.timerEnabled);
    EXPECT_TRUE(runKit.calls.empty());
    EXPECT_EQ(run.captions, std::vector<std::string>{"Please wait..."});
  }
  // The 95 family's key is a different one: a value there is found.
  services.registry.clear();
  services.platformId = VER_PLATFORM_WIN32_WINDOWS;
  services.registry["\\Software\\Microsoft\\Windows\\CurrentVersion|SystemRoot"] = root.Path();
  Show();
  EXPECT_TRUE(services.messages.empty());
  EXPECT_TRUE(FileExists(root / "m_reseller.bin"));
}

TEST_F(InstallFormTest, TempFolderThatCannotBeCreatedStopsBeforeWritingAnything) {
  // A plain file named "temp" is not a folder, and no folder of that name can be made.
  abtest::WriteFile(root / "temp", "in the way");
  Show();
  EXPECT_EQ(services.messages,
            (std::vector<std::pair<std::string, std::string>>{{"Setup-12345", "Unable to create directory " + Temp()}}));
  EXPECT_FALSE(FileExists(root / "m_reseller.bin"));
  EXPECT_TRUE(kit.calls.empty());
  EXPECT_FALSE(services.timerEnabled);
  EXPECT_EQ(services.captions.back(), "Please wait...");
  EXPECT_EQ(form->ExitCode(), TInstallForm::kExitNoTempFolder);
}

TEST_F(InstallFormTest, TempFolderCreationRefusedByTheSystem) {
  services.createDirFails = true;
  Show();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].second, "Unable to create directory " + Temp());
  ExpectNothingWritten();
}

// The private folder of the run cannot be made inside the shared one: the same message and code,
// naming the shared folder, and nothing written.
TEST_F(InstallFormTest, PrivateFolderCreationRefusedStopsBeforeWritingAnything) {
  services.privateDirFails = true;
  Show();
  EXPECT_EQ(services.messages, (std::vector<std::pair<std::string, std::string>>{
                                   {"Setup-12345", "Unable to create directory " + Temp() + PathDelim}}));
  EXPECT_EQ(form->ExitCode(), TInstallForm::kExitNoTempFolder);
  EXPECT_FALSE(FileExists(root / "m_reseller.bin"));
  EXPECT_TRUE(ListDirectory(Temp()).empty());
  EXPECT_TRUE(kit.calls.empty());
}

TEST_F(InstallFormTest, MissingPayloadGoesToTheErrorReportAndKeepsTheResellerFile) {
  services.payload.reset();
  Show();
  EXPECT_EQ(services.errorBoxes,
            (std::vector<std::pair<std::string, std::string>>{{"Setup-12345", "Resource RESNAME not found."}}));
  EXPECT_EQ(abtest::ReadFile(root / "m_reseller.bin"), "12345\r\n");
  EXPECT_TRUE(FolderIsEmptyOrMissing(Temp()));  // the private folder went with the archive file
  EXPECT_TRUE(kit.calls.empty());
  EXPECT_TRUE(services.shellCalls.empty());
  EXPECT_FALSE(services.timerEnabled);
}

// An error that leaves the workflow goes to the error report; the archive file goes with it.
TEST_F(InstallFormTest, FailuresThatEscapeTheWorkflowLeaveNoArchiveFile) {
  struct Case {
    const char* what;
    std::function<void(InstallFormTest&)> arrange;
    const char* report;
  };
  const Case cases[] = {
      {"registry value of another type", [](InstallFormTest& t) { t.services.registryRaises = true; },
       "Invalid data type for 'SystemRoot'"},
      {"reseller file cannot be written",
       [](InstallFormTest& t) { ASSERT_TRUE(CreateDir(t.root / "m_reseller.bin")); }, nullptr},
      {"change of folder fails", [](InstallFormTest& t) { t.services.chDirError = 5; }, "Cannot change directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::ChDir(startFolder);  // Windows keeps a current folder from being removed
    RemoveTree(Temp());
    DeleteFile(root / "m_reseller.bin");
    RemoveTree(root / "m_reseller.bin");
    services = TFakeLauncherServices();
    services.SetSystemRoot(root.Path());
    services.payload = kPayload;
    kit = TFakeZipKit();
    c.arrange(*this);
    Show();
    ASSERT_EQ(services.errorBoxes.size(), 1u);
    EXPECT_EQ(services.errorBoxes[0].first, "Setup-12345");
    if (c.report != nullptr) {
      EXPECT_EQ(services.errorBoxes[0].second, c.report);
    }
    EXPECT_TRUE(FolderIsEmptyOrMissing(Temp()));
    EXPECT_TRUE(kit.calls.empty());
    EXPECT_TRUE(services.shellCalls.empty());
    EXPECT_FALSE(services.timerEnabled);
    EXPECT_EQ(form->ExitCode(), TInstallForm::kExitErrorReported);
  }
}

// An archive that cannot be opened, or whose reading breaks off, is a damaged package: one
// message with the reason, nothing started, nothing unpacked or saved left behind, and the
// program ends by itself.
TEST_F(InstallFormTest, UnreadableArchiveIsADamagedPackage) {
  struct Case {
    const char* what;
    std::optional<std::string> openError;
    std::optional<std::string> readError;
    const char* message;
  };
  const Case cases[] = {
      {"end record not found", "Unhandled Archive Type.", std::nullopt,
       "Setup package is damaged! _Install.zip: Unhandled Archive Type."},
      {"reading breaks off after two members", std::nullopt, "Stream read error",
       "Setup package is damaged! _Install.zip: Stream read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::ChDir(startFolder);  // Windows keeps a current folder from being removed
    RemoveTree(Temp());
    services = TFakeLauncherServices();
    services.SetSystemRoot(root.Path());
    services.payload = kPayload;
    kit = TFakeZipKit();
    kit.members = {{"Setup.exe", "#!/bin/sh\n"}, {"readme.txt", "hello\n"}};
    kit.openError = c.openError;
    kit.readError = c.readError;
    Show();
    EXPECT_EQ(services.messages,
              (std::vector<std::pair<std::string, std::string>>{{"Setup-12345", c.message}}));
    EXPECT_TRUE(services.errorBoxes.empty());
    EXPECT_TRUE(services.shellCalls.empty());
    EXPECT_EQ(kit.calls.back(), "CloseArchive");
    EXPECT_TRUE(FolderIsEmptyOrMissing(Temp()));
    EXPECT_EQ(abtest::ReadFile(root / "m_reseller.bin"), "12345\r\n");
    EXPECT_FALSE(services.timerEnabled);
    EXPECT_TRUE(services.terminated);
    EXPECT_EQ(form->ExitCode(), TInstallForm::kExitPackageDamaged);
  }
}

TEST_F(InstallFormTest, SetupThatCannotBeStartedIsReportedAndTheProgramStillEnds) {
  services.shellResult = 2;
  Show();
  EXPECT_EQ(services.messages,
            (std::vector<std::pair<std::string, std::string>>{{"Setup-12345", "Unable to start setup.exe!"}}));
  EXPECT_EQ(services.captions.back(), "Installation running...");
  EXPECT_TRUE(services.timerEnabled);
  EXPECT_EQ(form->ExitCode(), TInstallForm::kExitSetupNotStarted);
  services.RunMessageLoop();
  EXPECT_TRUE(services.terminated);

  // 32 is still a failure; 33 is the first success.
  for (intptr_t result : {intptr_t{32}, intptr_t{33}}) {
    TFakeLauncherServices run;
    run.SetSystemRoot(root.Path());
    run.payload = kPayload;
    run.shellResult = result;
    TLauncherApplication app(run);
    TFakeZipKit runKit;
    runKit.members = kit.members;
    TInstallForm runForm(app, runKit);
    runForm.Create();
    EXPECT_EQ(run.messages.size(), result == 32 ? 1u : 0u) << result;
    EXPECT_EQ(runForm.ExitCode(), result == 32 ? TInstallForm::kExitSetupNotStarted : TInstallForm::kExitSetupStarted);
  }
}

// Only a setup program unpacked by this run is started: one left in the shared folder by an
// earlier run or by somebody else is not, whatever the payload holds instead.
TEST_F(InstallFormTest, SetupProgramNotInThePayloadIsNeverStartedFromTheFolder) {
  ASSERT_TRUE(CreateDir(Temp()));
  abtest::WriteFile(TempFile("Setup.exe"), "#!/bin/sh\necho planted\n");
  kit.members = {{"readme.txt", "hello\n"}};
  Show();
  EXPECT_TRUE(services.shellCalls.empty());
  EXPECT_EQ(services.messages,
            (std::vector<std::pair<std::string, std::string>>{{"Setup-12345", "Unable to start setup.exe!"}}));
  EXPECT_EQ(services.captions,
            (std::vector<std::string>{"Please wait...", "Warte auf " + archivePath, "Unzip files...",
                                      "Starting Setup.exe...", "Installation running..."}));
  EXPECT_EQ(abtest::ReadFile(TempFile("Setup.exe")), "#!/bin/sh\necho planted\n");  // not ours to remove
  EXPECT_TRUE(services.timerEnabled);
  EXPECT_EQ(form->ExitCode(), TInstallForm::kExitSetupNotStarted);
}

TEST_F(InstallFormTest, SetupProgramIsStartedUnderTheNameItWasUnpackedAs) {
  kit.members = {{"SETUP.EXE", "#!/bin/sh\n"}, {"readme.txt", "hello\n"}};
  Show();
  ASSERT_EQ(services.shellCalls.size(), 1u);
  EXPECT_EQ(services.shellCalls[0][1], Unpacked("SETUP.EXE"));
  EXPECT_EQ(form->ExitCode(), TInstallForm::kExitSetupStarted);
}

// When any member fails, nothing is started: one message names the first failed member and why,
// the private folder goes with everything the run wrote (also the files the kit kept although
// they failed their check) and the archive file, the shared folder keeps what others put there,
// and the program ends at once with its own exit code.
TEST_F(InstallFormTest, DamagedPackageIsReportedCleanedUpAndNeverStarted) {
  struct Case {
    const char* what;
    std::map<std::string, TFakeZipKit::TFailure> failures;
    const char* message;
  };
  const Case cases[] = {
      {"setup program fails its CRC check", {{"Setup.exe", {"Failed CRC Check", true}}},
       "Setup.exe: Failed CRC Check"},
      {"another member fails its CRC check", {{"readme.txt", {"Failed CRC Check", true}}},
       "readme.txt: Failed CRC Check"},
      {"a member cannot be written", {{"readme.txt", {"Stream write error", false}}},
       "readme.txt: Stream write error"},
      {"the first of two failures is named",
       {{"readme.txt", {"Cannot inflate block", false}}, {"setup.ini", {"Failed CRC Check", true}}},
       "readme.txt: Cannot inflate block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::ChDir(startFolder);  // Windows keeps a current folder from being removed
    RemoveTree(Temp());
    services = TFakeLauncherServices();
    services.SetSystemRoot(root.Path());
    services.payload = kPayload;
    kit = TFakeZipKit();
    kit.members = {{"Setup.exe", "#!/bin/sh\n"}, {"readme.txt", "hello\n"}, {"setup.ini", "[setup]\n"}};
    kit.failures = c.failures;
    ASSERT_TRUE(CreateDir(Temp()));
    abtest::WriteFile(TempFile("readme.txt"), "somebody else's\n");
    Show();
    EXPECT_EQ(services.messages, (std::vector<std::pair<std::string, std::string>>{
                                     {"Setup-12345", std::string("Setup package is damaged! ") + c.message}}));
    EXPECT_TRUE(services.shellCalls.empty());
    EXPECT_EQ(ListDirectory(Temp()), std::vector<std::string>{"readme.txt"});
    EXPECT_EQ(abtest::ReadFile(TempFile("readme.txt")), "somebody else's\n");
    EXPECT_EQ(services.captions.back(), "Unzip files...");
    EXPECT_FALSE(services.timerEnabled);
    EXPECT_TRUE(services.terminated);
    EXPECT_EQ(form->ExitCode(), TInstallForm::kExitPackageDamaged);
  }
}

// Members are unpacked under their file names alone, so two that share one would leave only the
// later: a prerequisite's Setup.exe in place of the product's. Such a package is damaged unless
// the two are the same bytes; names that differ in letter case only share a file on Windows.
// Only a Setup.exe at the top of the archive is ever started.
TEST_F(InstallFormTest, MembersSharingAFileNameMakeADamagedPackageUnlessIdentical) {
  // Same length and CRC-32, other bytes.
  const std::string alike = "hello, world, one", forged = std::string(")c\x1d\xb7n, world, one");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> members;
    const char* damaged;  // the message after "Setup package is damaged! ", or none
    bool unpacked;        // whether anything was written before the refusal
    int32_t exitCode;
  };
  const Case cases[] = {
      {"a prerequisite's setup program", {{"Setup.exe", "product"}, {"redist/Setup.exe", "prerequisite"}},
       "Setup.exe and redist/Setup.exe unpack to the same file Setup.exe", false, TInstallForm::kExitPackageDamaged},
      {"letter case apart, three of them",
       {{"Setup.exe", "product"}, {"docs/readme.txt", "a"}, {"README.TXT", "bb"}, {"en/Readme.txt", "a"}},
       "docs/readme.txt, README.TXT and en/Readme.txt unpack to the same file readme.txt", false,
       TInstallForm::kExitPackageDamaged},
      {"same size and CRC-32, other bytes", {{"Setup.exe", "product"}, {"a/notes.txt", alike}, {"b/notes.txt", forged}},
       "a/notes.txt and b/notes.txt unpack to the same file notes.txt", true, TInstallForm::kExitPackageDamaged},
      {"the same bytes twice", {{"Setup.exe", "product"}, {"x86/vcrt.dll", alike}, {"x64/vcrt.dll", alike}}, nullptr,
       true, TInstallForm::kExitSetupStarted},
      {"a setup program inside a folder only", {{"redist/Setup.exe", "prerequisite"}, {"readme.txt", "a"}}, nullptr,
       true, TInstallForm::kExitSetupNotStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::ChDir(startFolder);  // Windows keeps a current folder from being removed
    RemoveTree(Temp());
    services = TFakeLauncherServices();
    services.SetSystemRoot(root.Path());
    services.payload = kPayload;
    kit = TFakeZipKit();
    kit.members = c.members;
    Show();
    const bool extracted = std::count(kit.calls.begin(), kit.calls.end(), "ExtractFiles *.*") == 1;
    EXPECT_EQ(extracted, c.unpacked);
    EXPECT_EQ(form->ExitCode(), c.exitCode);
    if (c.damaged != nullptr) {
      EXPECT_EQ(services.messages, (std::vector<std::pair<std::string, std::string>>{
                                       {"Setup-12345", std::string("Setup package is damaged! ") + c.damaged}}));
      EXPECT_TRUE(services.shellCalls.empty());
      EXPECT_TRUE(FolderIsEmptyOrMissing(Temp()));
      EXPECT_TRUE(services.terminated);
    } else if (c.exitCode == TInstallForm::kExitSetupStarted) {
      ASSERT_EQ(services.shellCalls.size(), 1u);
      EXPECT_EQ(services.shellCalls[0][1], Unpacked("Setup.exe"));
      EXPECT_EQ(abtest::ReadFile(Unpacked("vcrt.dll")), alike);
    } else {
      EXPECT_TRUE(services.shellCalls.empty());
      EXPECT_EQ(services.messages, (std::vector<std::pair<std::string, std::string>>{
                                       {"Setup-12345", "Unable to start setup.exe!"}}));
    }
  }
}

TEST_F(InstallFormTest, WaitForAVanishedArchiveIsBoundedAndTheKitThenReportsIt) {
  services.fileExistsOverride = [](const std::string& path) {
    return ExtractFileName(path) == "_Install.zip" ? false : ::FileExists(path);
  };
  services.payload = kPayload;
  // Another program takes the file away as soon as it is written.
  kit.openError = "Cannot open file";
  Show();
  const std::string waiting = "Warte auf " + archivePath;
  EXPECT_EQ(std::count(services.captions.begin(), services.captions.end(), waiting), TInstallForm::kArchiveWaitChecks);
  EXPECT_EQ(services.sleeps, std::vector<uint32_t>(TInstallForm::kArchiveWaitChecks - 1, TInstallForm::kArchiveWaitPause));
  EXPECT_EQ(services.messages, (std::vector<std::pair<std::string, std::string>>{
                                   {"Setup-12345", "Setup package is damaged! _Install.zip: Cannot open file"}}));
  EXPECT_EQ(form->ExitCode(), TInstallForm::kExitPackageDamaged);
}

}  // namespace
