// LauncherApplication.cpp - the application object: its title, message dialog and default error report.
#include "launcher/LauncherApplication.h"

#include "launcher/LauncherRules.h"
#include "platform/Exceptions.h"

// Sends each message or error text to the log first and then, unless the run is windowless, to a
// box through the services, so the log has the text before a box opens.
TLauncherApplication::TLauncherApplication(ILauncherServices& services, TLauncherLog* log, bool windowless)
    : services_(services),
      title_(ApplicationTitleFor(services.ProgramFileName())),
      log_(log != nullptr ? log : &noLog_),
      windowless_(windowless) {}

void TLauncherApplication::ShowMessage(const std::string& text) {
  log_->Write("message", text);
  if (!windowless_) services_.ShowMessage(title_, text);
}

void TLauncherApplication::HandleException(const std::exception& error) {
  const std::string text = DefaultErrorReportText(error.what());
  log_->Write("error", text);
  if (!windowless_) services_.ShowErrorBox(title_, text);
}

// The returned function keeps its own copy of the handler but only a pointer to this object, so
// the application must outlive every wrapped handler.
std::function<void()> TLauncherApplication::Guarded(std::function<void()> handler) {
  return [this, handler = std::move(handler)] {
    try {
      handler();
    } catch (const std::exception& error) {
      HandleException(error);
    } catch (...) {
      // A thrown value outside std::exception has no what() to report; the fixed text ends in "r",
      // which sorts after ".", so it is shown as "Unknown error.".
      HandleException(Exception("Unknown error"));
    }
  };
}

void TLauncherApplication::Terminate() {
  if (!windowless_) services_.Terminate();
}
