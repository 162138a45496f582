// LauncherApplication.h - the application object: its title, message dialog and default error report.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "launcher/LauncherServices.h"

class TLauncherApplication {
public:
  // The title is taken from the program file's name once, here.
  explicit TLauncherApplication(ILauncherServices& services);

  ILauncherServices& Services() { return services_; }
  const std::string& Title() const { return title_; }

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
};
