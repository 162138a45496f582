// LauncherMain.cpp - the launcher program: picks the services of this build and runs the start-up sequence.
#include <cstdlib>
#include <memory>

#include "launcher/LauncherProgram.h"
#include "launcher/LauncherServices.h"
#include "launcher/AbZipKitAdapter.h"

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

int main() {
  std::unique_ptr<ILauncherServices> services = MakeLauncherServices(MakeWindowPart());
  TAbZipKitAdapter zipKit;
  return RunLauncher(*services, zipKit);
}
