// AbZipKitAdapter.cpp - the install window's zip kit: a TAbZipKit with the window's settings behind IInstallZipKit.
#include "launcher/AbZipKitAdapter.h"

TAbZipKitAdapter::TAbZipKitAdapter() {
  AbZipKit1.SetAutoSave(false);
  AbZipKit1.SetDOSMode(false);
  AbZipKit1.SetExtractOptions(TAbExtractOptions());
}
