// LauncherProgram.cpp - the launcher's start-up sequence: guard, install window, message loop.
#include "launcher/LauncherProgram.h"

#include "launcher/InstallForm.h"
#include "launcher/LauncherApplication.h"
#include "launcher/NurEinmalStarten_Unit.h"
#include "platform/Exceptions.h"

int RunLauncher(ILauncherServices& services, IInstallZipKit& zipKit) {
  TLauncherLog noLog;
  return RunLauncher(services, zipKit, TLauncherSwitches{}, noLog);
}

int RunLauncher(ILauncherServices& services, IInstallZipKit& zipKit, const TLauncherSwitches& switches,
                TLauncherLog& log) {
  // The application object and its dialogs exist before the guard; no window does yet.
  TLauncherApplication application(services, &log, switches.Silent);
  const auto ownCode = [&switches](int32_t code) {
    return switches.WaitsForSetup() ? MovedOutOfInstallerRange(code) : code;
  };
  if (!switches.Refused.empty()) {
    application.ShowMessage(RefusedSwitchText(switches.Refused));
    const int code = ownCode(TInstallForm::kExitRefusedSwitch);
    log.Write("exit", std::to_string(code));
    return code;
  }
  NurEinmalStarten_Unit guard(application);
  if (!guard.Initialization()) {
    guard.Finalization();
    const int code = switches.WaitsForSetup() ? kExitAnotherInstallRunning : 0;
    log.Write("exit", std::to_string(code));
    services.Halt(code);
    return code;
  }

  // Whatever escapes the window's making or its message loop (a window the system would not
  // create, an error raised by an event and carried out of the loop) goes to the default error
  // report and ends the program with the code of a reported error, never through abort().
  TInstallForm installForm(application, zipKit, switches);
  int exitCode = TInstallForm::kExitErrorReported;
  try {
    if (switches.Silent) {
      installForm.RunWithoutWindow();  // no window, no loop: the workflow alone
    } else {
      services.InitializeApplication();
      installForm.Create();  // the show event runs the whole workflow in here
      services.RunMessageLoop();
    }
    exitCode = installForm.ExitCode();
  } catch (const std::exception& error) {
    application.HandleException(error);
  } catch (...) {
    application.HandleException(Exception("Unknown error"));
  }
  guard.Finalization();
  if (installForm.SetupExitCode()) exitCode = *installForm.SetupExitCode();
  else exitCode = ownCode(exitCode);
  log.Write("exit", std::to_string(exitCode));
  return exitCode;
}
