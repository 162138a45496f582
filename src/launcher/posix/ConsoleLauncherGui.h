// ConsoleLauncherGui.h - the window part without a display: status lines and messages on standard error.
#pragma once

#include <chrono>
#include <cstdio>

#include "launcher/LauncherServices.h"

// Prints each label caption as a status line and each message as a line of its own, without
// waiting for anybody. The timer is kept by the message loop, which sleeps until it is due.
// With no timer enabled there is no window a user could close, so the loop ends at once.
class TConsoleLauncherGui : public ILauncherGui {
public:
  explicit TConsoleLauncherGui(std::FILE* out = stderr) : out_(out) {}

  void InitializeApplication() override {}
  void CreateMainWindow(const TInstallWindowDefinition& definition, TInstallWindowEvents events) override;
  void SetLabelCaption(const std::string& caption) override;
  void SetTimerEnabled(bool enabled) override;
  // Lines are written as they come: nothing waits to be processed.
  void ProcessMessages() override {}
  void RunMessageLoop() override;
  void Terminate() override { terminated_ = true; }
  void ShowMessage(const std::string& title, const std::string& text) override;
  void ShowErrorBox(const std::string& title, const std::string& text) override;

private:
  void PrintLine(const std::string& line);

  std::FILE* out_;
  TInstallWindowDefinition definition_;
  TInstallWindowEvents events_;
  bool timerEnabled_ = false;
  bool terminated_ = false;
  std::chrono::steady_clock::time_point timerDue_;
};
