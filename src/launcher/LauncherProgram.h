// LauncherProgram.h - the launcher's start-up sequence: guard, install window, message loop.
#pragma once

#include "launcher/InstallZipKit.h"
#include "launcher/LauncherServices.h"

// Runs the program on the given services with the install window's zip kit and returns its exit
// code (always 0). A second copy ends through the services' Halt after the guard's finalisation.
int RunLauncher(ILauncherServices& services, IInstallZipKit& zipKit);
