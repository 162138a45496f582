// NurEinmalStarten_Unit.h - the single-instance guard: a named mutex that only the first copy gets to own.
#pragma once

#include <string>

#include "launcher/LauncherApplication.h"
#include "launcher/LauncherServices.h"

class NurEinmalStarten_Unit {
public:
  static constexpr const char* kMutexName = "VOLTARNInstall";

  // The two-language message of a second copy, 89 bytes of Windows-1252 ("ä" is 0xE4).
  static const std::string& SecondInstanceMessage();

  explicit NurEinmalStarten_Unit(TLauncherApplication& application);
  // Runs the finalisation, so the handle is closed at every way out of the program.
  ~NurEinmalStarten_Unit() { Finalization(); }
  NurEinmalStarten_Unit(const NurEinmalStarten_Unit&) = delete;
  NurEinmalStarten_Unit& operator=(const NurEinmalStarten_Unit&) = delete;

  // The module initialisation: creates the mutex and keeps its handle, whatever it is. When the
  // mutex already existed, shows the message and returns false: the program must then end at
  // once with exit code 0. Any other outcome, a failed creation too, returns true.
  bool Initialization();
  // The module finalisation: closes the handle unless it is the null handle.
  void Finalization();

  TLauncherHandle InstanceMutex() const { return instanceMutex_; }

private:
  TLauncherApplication& application_;
  TLauncherHandle instanceMutex_ = kNullHandle;
};
