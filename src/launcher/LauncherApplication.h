// LauncherApplication.h - the application object: its title, message dialog and default error report.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "launcher/LauncherLog.h"
#include "launcher/LauncherServices.h"

class TLauncherApplication {
public:
  // The title is taken from the program file's name once, here. Messages and error reports go to
  // `log` too (none: a log that writes nothing); a windowless run (/S) shows no box at all, its
  // texts go to the log alone, and it has no message loop to end.
  explicit TLauncherApplication(ILauncherServices& services, TLauncherLog* log = nullptr, bool windowless = false);

  ILauncherServices& Services() { return services_; }
  const std::string& Title() const { return title_; }
  TLauncherLog& Log() { return *log_; }
  bool Windowless() const { return windowless_; }

  // The modal message dialog, titled with the application title.
  void ShowMessage(const std::string& text);
  // The default error report: the exception's message in an error box titled with the
  // application title, with the full-stop rule applied. The program then carries on.
  void HandleException(const std::exception& error);
  // Wraps an event handler so that an exception escaping it goes to the default error report.
  std::function<void()> Guarded(std::function<void()> handler);
  // Asks the message loop to end.
  void Terminate();

private:
  ILauncherServices& services_;
  std::string title_;
  TLauncherLog noLog_;
  TLauncherLog* log_;
  bool windowless_;
};
