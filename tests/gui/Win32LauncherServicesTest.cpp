// Win32LauncherServicesTest.cpp - the launcher's Win32 services: mutex, version, registry, resource, shell, window.
#include <gtest/gtest.h>

#include <stdexcept>

#include "launcher/InstallForm.h"
#include "launcher/LauncherServices.h"
#include "launcher/LauncherSwitches.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/win32/WidePath.h"
#include "platform/win32/WinApi.h"

#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <fstream>
#include <vector>

namespace {

std::unique_ptr<ILauncherServices> Services() { return MakeLauncherServices(nullptr); }

TEST(Win32Services, NamedMutexReportsAnExistingOneWith183) {
  auto services = Services();
  const std::string name = "AbzTestMutex-" + std::to_string(::GetCurrentProcessId());
  const TLauncherHandle first = services->CreateNamedMutex(name);
  const uint32_t firstError = services->GetLastError();
  ASSERT_NE(first, kNullHandle);
  EXPECT_NE(firstError, 183u);
  const TLauncherHandle second = services->CreateNamedMutex(name);
  EXPECT_EQ(services->GetLastError(), 183u);
  EXPECT_NE(second, kNullHandle);
  services->CloseHandle(second);
  services->CloseHandle(first);
  const TLauncherHandle again = services->CreateNamedMutex(name);
  EXPECT_NE(services->GetLastError(), 183u);  // gone with its last handle
  services->CloseHandle(again);
}

TEST(Win32Services, VersionAndRegistry) {
  auto services = Services();
  EXPECT_EQ(services->VersionPlatformId(), 2u);
  const std::string windows = services->ReadMachineRegistryString("\\Software\\Microsoft\\Windows NT\\CurrentVersion",
                                                                  "SystemRoot");
  EXPECT_TRUE(SameTextAscii(windows, "C:\\windows")) << windows;
  EXPECT_EQ(services->ReadMachineRegistryString("", "SystemRoot"), "");  // not at the root

  // A key of our own: created on opening, string kinds read unexpanded up to the first NUL,
  // a missing value empty, a value of another kind raising.
  const std::string key = "Software\\AbzLauncherTest" + std::to_string(::GetCurrentProcessId());
  EXPECT_EQ(services->ReadMachineRegistryString("\\" + key, "Missing"), "");
  HKEY handle = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &handle), ERROR_SUCCESS);
  const char plain[] = "C:\\first\0second";
  const char expand[] = "%SystemRoot%\\x";
  const DWORD number = 7;
  ::RegSetValueExA(handle, "Plain", 0, REG_SZ, reinterpret_cast<const BYTE*>(plain), sizeof plain);
  ::RegSetValueExA(handle, "Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof expand);
  ::RegSetValueExA(handle, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  ::RegCloseKey(handle);
  EXPECT_EQ(services->ReadMachineRegistryString(key, "Plain"), "C:\\first");
  EXPECT_EQ(services->ReadMachineRegistryString(key, "Expand"), "%SystemRoot%\\x");
  try {
    services->ReadMachineRegistryString(key, "Number");
    ADD_FAILURE() << "a DWORD value read as text";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 'Number'");
  }
  ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

TEST(Win32Services, ResourceProgramAndShell) {
  auto services = Services();
  const std::string scratch = MakeTempFolder("abz-resource-");
  // A test program has none: nothing is written.
  EXPECT_THROW(services->SaveResourceToFile("RESNAME", 10 /* RCDATA */, scratch + "\\payload.zip"), EResNotFound);
  EXPECT_FALSE(FileExists(scratch + "\\payload.zip"));
  RemoveTree(scratch);
  EXPECT_EQ(services->ProgramFileName(), ProgramFileName());
  const std::string folder = MakeTempFolder("abz-shell-");
  EXPECT_LE(services->ShellExecuteFile("open", folder + "\\Setup.exe", "", "", SW_SHOWNORMAL), 32);
  RemoveTree(folder);
  EXPECT_THROW(services->ChDir(folder), EInOutError);
}

// The quoting of the setup program's arguments read back by the system's own CommandLineToArgvW,
// and the POSIX build's reading of a command tail agreeing with it.
TEST(Win32Services, QuotedArgumentsReadBackByCommandLineToArgvW) {
  const std::vector<std::vector<std::string>> cases = {
      {"/S", "plain"},       {"a b", ""},          {"C:\\Program Files\\"},       {"say \"hi\"", "x\\\"y"},
      {"tab\there", "\\\\"}, {"Gr\xC3\xBC\xC3\x9F\xC3\xA9 \xE2\x9C\x93"}, {"\"\"", "\\\"\\"}};
  for (const std::vector<std::string>& arguments : cases) {
    const std::string tail = JoinWindowsArguments(arguments);
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(Utf8ToWide("x.exe " + tail).c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::string> read;
    for (int i = 1; i < count; ++i) read.push_back(WideToUtf8(split[i], std::wcslen(split[i])));
    ::LocalFree(split);
    EXPECT_EQ(read, arguments) << tail;
    EXPECT_EQ(SplitWindowsCommandTail(tail), read) << tail;
  }
  // Tails written by hand, with runs of quotes: the POSIX reading follows the system's.
  for (const std::string tail : {"a\"b\"\" c d", "\"\"\"x\"\"\"", "a\\\\\"b c\" d e", "\"a\"\"b\" \"\"\"\"", "x\"\"\"\" y"}) {
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(Utf8ToWide("x.exe " + tail).c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::string> read;
    for (int i = 1; i < count; ++i) read.push_back(WideToUtf8(split[i], std::wcslen(split[i])));
    ::LocalFree(split);
    EXPECT_EQ(SplitWindowsCommandTail(tail), read) << tail;
  }
}

#ifdef ABZ_DEMO_SETUP
// The demo setup program with /code=N starts a child that outlives it by a second: the wait ends
// only once both have, with the setup program's own exit code; its arguments arrive one by one.
TEST(Win32Services, StartProgramWaitsForTheSetupProgramAndEveryProcessItStarted) {
  auto services = Services();
  const std::string folder = MakeTempFolder("abz-wait-");
  ASSERT_TRUE(::CopyFileW(Utf8ToWide(ABZ_DEMO_SETUP).c_str(), Utf8ToWide(folder + "\\Setup.exe").c_str(), FALSE));
  const auto started = std::chrono::steady_clock::now();
  const TLauncherHandle program =
      services->StartProgram(folder + "\\Setup.exe", JoinWindowsArguments({"/code=3010", "a b", "say \"hi\""}), folder);
  ASSERT_NE(program, kNullHandle);
  EXPECT_EQ(services->WaitForProgram(program, false), 3010);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));
  EXPECT_TRUE(FileExists(folder + "\\child-ended.txt"));
  std::ifstream ran(folder + "\\setup-ran.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(ran, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "argument 1: /code=3010");  // read in text mode: CR LF ends a line
  EXPECT_EQ(lines[3], "argument 2: a b");
  EXPECT_EQ(lines[4], "argument 3: say \"hi\"");
  ran.close();

  // With the window's messages handled meanwhile, and an exit code of 0.
  DeleteFile(folder + "\\child-ended.txt");
  const TLauncherHandle again = services->StartProgram(folder + "\\Setup.exe", "/code=0", folder);
  ASSERT_NE(again, kNullHandle);
  EXPECT_EQ(services->WaitForProgram(again, true), 0);
  EXPECT_EQ(services->StartProgram(folder + "\\Missing.exe", "", folder), kNullHandle);
  RemoveTree(folder);
}
#endif

// The unpack folder: a fresh name each time, inside the parent, with an access list of its own
// (nothing inherited) that gives only the owners named the right to change it.
TEST(Win32Services, PrivateFolderIsFreshAndClosedToOthers) {
  auto services = Services();
  const std::string parent = MakeTempFolder("abz-private-");
  const std::string first = services->CreatePrivateDir(parent);
  const std::string second = services->CreatePrivateDir(parent);
  ASSERT_FALSE(first.empty()) << LastOSError();
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, parent.size() + 5), parent + "\\abz-");
  EXPECT_TRUE(DirectoryExists(first));
  EXPECT_TRUE(DirectoryExists(second));

  DWORD size = 0;
  const SECURITY_INFORMATION wanted = DACL_SECURITY_INFORMATION;
  ::GetFileSecurityA(first.c_str(), wanted, nullptr, 0, &size);
  std::vector<char> descriptor(size);
  ASSERT_TRUE(::GetFileSecurityA(first.c_str(), wanted, descriptor.data(), size, &size));
  char* text = nullptr;
  ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1, wanted, &text,
                                                                     nullptr));
  const std::string sddl = text;
  ::LocalFree(text);
  // Two entries, SYSTEM and the owner (Administrators when elevated, else a user account); no
  // group of other users. (Wine keeps the entries but not the "protected" flag "D:P" that stops
  // the shared parent's entries from being inherited.)
  std::vector<std::string> trustees;
  for (size_t open = sddl.find('('); open != std::string::npos; open = sddl.find('(', open + 1)) {
    const std::string entry = sddl.substr(open + 1, sddl.find(')', open) - open - 1);
    trustees.push_back(entry.substr(entry.rfind(';') + 1));
  }
  ASSERT_EQ(trustees.size(), 2u) << sddl;
  EXPECT_NE(std::find(trustees.begin(), trustees.end(), "SY"), trustees.end()) << sddl;
  for (const std::string& trustee : trustees)
    EXPECT_TRUE(trustee == "SY" || trustee == "BA" || trustee.rfind("S-1-5-21-", 0) == 0) << sddl;
  RemoveTree(parent);
}

// The window is displayed before its show event runs (the workflow there takes a while), the
// label keeps the last caption, the timer's event ends the loop through Terminate.
TEST(Win32Window, ShowEventRunsOnceDisplayedAndTimerEndsTheLoop) {
  auto services = Services();
  services->InitializeApplication();
  // The launcher's own window, with a caption of its own and a short timer.
  TInstallWindowDefinition definition = TInstallForm::Definition();
  definition.Caption = "Install test";
  definition.TimerInterval = 50;
  bool visibleDuringShow = false;
  int timerEvents = 0;
  TInstallWindowEvents events;
  events.OnShow = [&] {
    HWND window = ::FindWindowA("TInstallForm", "Install test");
    ASSERT_NE(window, nullptr);
    visibleDuringShow = ::IsWindowVisible(window) != 0;
    services->SetLabelCaption("Unzip files...");
    services->SetLabelCaption("Installation running...");
    services->SetTimerEnabled(true);
  };
  events.OnTimer = [&] {
    if (++timerEvents == 2) services->Terminate();  // the timer repeats until then
  };
  services->CreateMainWindow(definition, events);
  EXPECT_TRUE(visibleDuringShow);

  HWND window = ::FindWindowA("TInstallForm", "Install test");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(::IsWindowVisible(window));
  RECT client{};
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 287);  // at 96 dpi, as under wine
  EXPECT_EQ(client.bottom - client.top, 70);
  const LONG style = ::GetWindowLongA(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_EQ(style & WS_SYSMENU, WS_SYSMENU);  // the close button
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  HWND label = ::FindWindowExA(window, nullptr, "STATIC", nullptr);
  ASSERT_NE(label, nullptr);
  char text[64] = {};
  ::GetWindowTextA(label, text, sizeof text);
  EXPECT_STREQ(text, "Installation running...");
  RECT place{};
  ::GetWindowRect(label, &place);
  ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
  EXPECT_EQ(place.left, 16);
  EXPECT_EQ(place.top, 8);
  EXPECT_GT(place.right - place.left, 63);  // the label grew to its longer caption

  services->RunMessageLoop();
  EXPECT_EQ(timerEvents, 2);
}

TEST(Win32Window, AnExceptionOfTheTimerEventLeavesTheLoop) {
  auto services = Services();
  services->InitializeApplication();
  TInstallWindowDefinition definition;
  definition.Caption = "Install raising";
  definition.ClientWidth = 100;
  definition.ClientHeight = 40;
  definition.TimerInterval = 20;
  definition.TimerEnabled = true;
  TInstallWindowEvents events;
  events.OnTimer = [] { throw std::runtime_error("from the timer"); };
  services->CreateMainWindow(definition, events);
  EXPECT_THROW(services->RunMessageLoop(), std::runtime_error);
}

// A window left standing after a message (no timer armed) ends the loop when it is closed.
TEST(Win32Window, ClosingTheWindowEndsTheLoop) {
  auto services = Services();
  services->InitializeApplication();
  TInstallWindowDefinition definition = TInstallForm::Definition();
  definition.Caption = "Install closing";
  // A request to end met while the show event processes messages stays for the loop.
  TInstallWindowEvents events;
  events.OnShow = [&] {
    services->Terminate();
    services->ProcessMessages();
  };
  services->CreateMainWindow(definition, events);
  services->RunMessageLoop();  // returns: the request was kept
  HWND window = ::FindWindowA("TInstallForm", "Install closing");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(::PostMessageA(window, WM_CLOSE, 0, 0));
  services->RunMessageLoop();
  EXPECT_FALSE(::IsWindow(window));
}

}  // namespace
