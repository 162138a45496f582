// LauncherProgram.cpp - the launcher's start-up sequence: guard, install window, message loop.
#include "launcher/LauncherProgram.h"

#include "launcher/InstallForm.h"
#include "launcher/LauncherApplication.h"
#include "launcher/NurEinmalStarten_Unit.h"
#include "platform/Exceptions.h"

int RunLauncher(ILauncherServices& services, IInstallZipKit& zipKit) {
  // The application object and its dialogs exist before the guard; no window does yet.
  TLauncherApplication application(services);
  NurEinmalStarten_Unit guard(application);
  if (!guard.Initialization()) {
    guard.Finalization();
    services.Halt(0);
    return 0;
  }

  // Whatever escapes the window's making or its message loop (a window the system would not
  // create, an error raised by an event and carried out of the loop) goes to the default error
  // report and ends the program with the code of a reported error, never through abort().
  TInstallForm installForm(application, zipKit);
  int exitCode = TInstallForm::kExitErrorReported;
  try {
    services.InitializeApplication();
    installForm.Create();  // the show event runs the whole workflow in here
    services.RunMessageLoop();
    exitCode = installForm.ExitCode();
  } catch (const std::exception& error) {
    application.HandleException(error);
  } catch (...) {
    application.HandleException(Exception("Unknown error"));
  }
  guard.Finalization();
  return exitCode;
}
