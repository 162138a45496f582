// LauncherProgram.cpp - the launcher's start-up sequence: guard, install window, message loop.
#include "launcher/LauncherProgram.h"

#include "launcher/InstallForm.h"
#include "launcher/LauncherApplication.h"
#include "launcher/NurEinmalStarten_Unit.h"

int RunLauncher(ILauncherServices& services, IInstallZipKit& zipKit) {
  // The application object and its dialogs exist before the guard; no window does yet.
  TLauncherApplication application(services);
  NurEinmalStarten_Unit guard(application);
  if (!guard.Initialization()) {
    guard.Finalization();
    services.Halt(0);
    return 0;
  }

  services.InitializeApplication();
  TInstallForm installForm(application, zipKit);
  installForm.Create();  // the show event runs the whole workflow in here
  services.RunMessageLoop();
  guard.Finalization();
  return installForm.ExitCode();
}
