// NurEinmalStarten_Unit.cpp - the single-instance guard: a named mutex that only the first copy gets to own.
#include "launcher/NurEinmalStarten_Unit.h"

#include "platform/CodePages.h"

const std::string& NurEinmalStarten_Unit::SecondInstanceMessage() {
  static const std::string message =
      "Installation l\xE4uft bereits! Bitte warten... \r\rApplication already running! Please wait...";
  return message;
}

NurEinmalStarten_Unit::NurEinmalStarten_Unit(TLauncherApplication& application) : application_(application) {}

bool NurEinmalStarten_Unit::Initialization() {
  ILauncherServices& services = application_.Services();
  instanceMutex_ = services.CreateNamedMutex(kMutexName);
  // Read right after the creation: only "already exists" means another copy is running.
  if (services.GetLastError() != ERROR_ALREADY_EXISTS) return true;
  application_.ShowMessage(Cp1252ToSystem(SecondInstanceMessage()));
  return false;
}

void NurEinmalStarten_Unit::Finalization() {
  if (instanceMutex_ == kNullHandle) return;
  application_.Services().CloseHandle(instanceMutex_);
  instanceMutex_ = kNullHandle;
}
