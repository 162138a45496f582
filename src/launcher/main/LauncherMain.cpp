// LauncherMain.cpp - the launcher program: reads its switches, picks the services of this build and
// runs the start-up sequence.
#include <cstdlib>
#include <memory>

#include "launcher/AbZipKitAdapter.h"
#include "launcher/LauncherLog.h"
#include "launcher/LauncherProgram.h"
#include "launcher/LauncherServices.h"
#include "launcher/LauncherSwitches.h"

namespace {

// The window part on POSIX: FLTK when it is built in and a display is there, else the console.
std::unique_ptr<ILauncherGui> MakeWindowPart() {
#if defined(ABZ_LAUNCHER_FLTK)
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0'))
    return MakeFltkLauncherGui();
#endif
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = LauncherArguments(argc, argv);
  const TLauncherSwitches switches = ParseLauncherSwitches(arguments);
  TLauncherLog log(switches.LogPath);
  // A windowless run (/S) makes no window; the window part is there but never asked for one.
  std::unique_ptr<ILauncherServices> services = MakeLauncherServices(switches.Silent ? nullptr : MakeWindowPart());
  log.Write("launcher", QuoteWindowsArgument(services->ProgramFileName()) +
                            (arguments.empty() ? "" : " " + JoinWindowsArguments(arguments)));
  TAbZipKitAdapter zipKit;
  return RunLauncher(*services, zipKit, switches, log);
}
