// LauncherProgram.h - the launcher's start-up sequence: guard, install window, message loop.
#pragma once

#include "launcher/InstallZipKit.h"
#include "launcher/LauncherServices.h"

// Runs the program on the given services with the install window's zip kit and returns its exit
// code: how the installation workflow ended (TInstallForm::TExitCode). A second copy ends
// through the services' Halt with code 0 after the guard's finalisation.
int RunLauncher(ILauncherServices& services, IInstallZipKit& zipKit);
