// Win32LauncherGui.h - the install window, its label and timer, message boxes and the message loop on Win32.
#pragma once

#include <exception>
#include <string>

#include "launcher/LauncherServices.h"

class TWin32LauncherGui : public ILauncherGui {
public:
  TWin32LauncherGui() = default;
  ~TWin32LauncherGui() override;

  void InitializeApplication() override;
  void CreateMainWindow(const TInstallWindowDefinition& definition, TInstallWindowEvents events) override;
  void SetLabelCaption(const std::string& caption) override;
  void SetTimerEnabled(bool enabled) override;
  void ProcessMessages() override;
  void RunMessageLoop() override;
  void Terminate() override;
  void ShowMessage(const std::string& title, const std::string& text) override;
  void ShowErrorBox(const std::string& title, const std::string& text) override;

  // Called by the window procedure; public for it only.
  intptr_t HandleMessage(void* window, unsigned message, uintptr_t wParam, intptr_t lParam);

private:
  // A size given for a 96 dpi screen, in pixels of the screen the window is on.
  int Scaled(int pixels) const;
  void FitLabelToCaption();
  // The window moved to a screen of another DPI (WM_DPICHANGED): new font, label and frame.
  void ChangeDpi(int dpi, const void* suggestedFrame);
  void ShowBox(const char* kind, const std::string& title, const std::string& text, unsigned flags);

  void* window_ = nullptr;  // HWND of the install window
  void* label_ = nullptr;   // HWND of its STATIC label
  void* font_ = nullptr;    // HFONT shared by the window's controls
  int dpi_ = 96;
  TInstallWindowDefinition definition_;
  TInstallWindowEvents events_;
  bool timerEnabled_ = false;
  std::exception_ptr pendingError_;  // an exception raised inside the window procedure
};
