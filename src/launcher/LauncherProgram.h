// LauncherProgram.h - the launcher's start-up sequence: guard, install window, message loop.
#pragma once

#include "launcher/InstallZipKit.h"
#include "launcher/LauncherLog.h"
#include "launcher/LauncherServices.h"
#include "launcher/LauncherSwitches.h"

// Runs the program on the given services with the install window's zip kit and returns its exit
// code: how the installation workflow ended (TInstallForm::TExitCode). A second copy ends
// through the services' Halt with code 0 after the guard's finalisation.
int RunLauncher(ILauncherServices& services, IInstallZipKit& zipKit);

// The same with the command line's switches and the log they name. Without switches it is the
// run above. With /S no window is made and no box shown (their texts go to the log alone); with
// /S or /wait the run waits for the setup program and every process it starts and ends with the
// setup program's exit code, its own failures moved out of the installers' range
// (MovedOutOfInstallerRange), and a second copy ends with 1618. An argument it does not know ends
// the run before the guard with a message and code 7 (moved too when /S or /wait came before it).
int RunLauncher(ILauncherServices& services, IInstallZipKit& zipKit, const TLauncherSwitches& switches,
                TLauncherLog& log);
