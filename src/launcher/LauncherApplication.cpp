// LauncherApplication.cpp - the application object: its title, message dialog and default error report.
#include "launcher/LauncherApplication.h"

#include "launcher/LauncherRules.h"
#include "platform/Exceptions.h"

TLauncherApplication::TLauncherApplication(ILauncherServices& services)
    : services_(services), title_(ApplicationTitleFor(services.ProgramFileName())) {}

void TLauncherApplication::ShowMessage(const std::string& text) {
  services_.ShowMessage(title_, text);
}

void TLauncherApplication::HandleException(const std::exception& error) {
  services_.ShowErrorBox(title_, DefaultErrorReportText(error.what()));
}

std::function<void()> TLauncherApplication::Guarded(std::function<void()> handler) {
  return [this, handler = std::move(handler)] {
    try {
      handler();
    } catch (const std::exception& error) {
      HandleException(error);
    } catch (...) {
      HandleException(Exception("Unknown error"));
    }
  };
}

void TLauncherApplication::Terminate() {
  services_.Terminate();
}
