// ConsoleLauncherGui.cpp - the window part without a display: status lines and messages on standard error.
#include "launcher/posix/ConsoleLauncherGui.h"

#include <thread>

namespace {

// A message box breaks lines at a lone CR; a terminal would overwrite the line instead.
std::string ConsoleText(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

}  // namespace

// The definition is stored first because the caption line and the timer both read it. OnShow comes
// last, so its handler can already change the caption or the timer.
void TConsoleLauncherGui::CreateMainWindow(const TInstallWindowDefinition& definition, TInstallWindowEvents events) {
  definition_ = definition;
  events_ = std::move(events);
  timerEnabled_ = false;
  SetLabelCaption(definition_.LabelCaption);
  if (definition_.TimerEnabled) SetTimerEnabled(true);
  if (events_.OnShow) events_.OnShow();
}

void TConsoleLauncherGui::SetLabelCaption(const std::string& caption) {
  PrintLine(definition_.Caption + ": " + caption);
}

void TConsoleLauncherGui::SetTimerEnabled(bool enabled) {
  timerEnabled_ = enabled;
  if (enabled) timerDue_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(definition_.TimerInterval);
}

void TConsoleLauncherGui::RunMessageLoop() {
  // Both flags are read again after each tick, so OnTimer can end the loop with Terminate or by
  // disabling the timer.
  while (!terminated_ && timerEnabled_) {
    std::this_thread::sleep_until(timerDue_);
    // Moved on from the old due time, not from now, so handler time adds no drift: due at 1000 ms
    // with a 100 ms interval, the next tick is at 1100. Done before OnTimer so that a
    // SetTimerEnabled(true) made there keeps its new due time.
    timerDue_ += std::chrono::milliseconds(definition_.TimerInterval);
    if (events_.OnTimer) events_.OnTimer();
  }
}

void TConsoleLauncherGui::ShowMessage(const std::string& title, const std::string& text) {
  PrintLine("[" + title + "] " + ConsoleText(text));
}

void TConsoleLauncherGui::ShowErrorBox(const std::string& title, const std::string& text) {
  PrintLine("[" + title + "] Error: " + ConsoleText(text));
}

void TConsoleLauncherGui::PrintLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), out_);
  std::fflush(out_);
}
