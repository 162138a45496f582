// AbZipRepair.h - a damaged archive made whole again: every member found and proved by
// TAbZipSalvage is copied raw (local header, data and data descriptor, never decoded or
// compressed again) into a new archive with a fresh central directory, written beside the target
// and renamed into place once complete, as the editor writes its archives.
#pragma once

#include <string>
#include <vector>

#include "writer/AbZipEditor.h"
#include "writer/AbZipSalvage.h"
#include "zip/AbZipNames.h"

struct TAbRepairOptions {
  std::string Password;  // for encrypted members
  TAbZipNameOptions Names;
};

// The damaged archive, open, with what became of each member in the order of its local headers
// (the members its central directory lists but that never came follow; the Item of each is gone)
// and the sound ones ready to be copied.
struct TAbRepairPlan {
  TAbEditSource Source;
  std::vector<TAbSalvagedMember> Members;
  bool DirectoryLoaded = false;  // its central directory loaded whole
};

// Finds and proves the members of inPath. Raises EAbSalvageDrop when it holds no local header at
// all, the platform's kinds when it cannot be read.
TAbRepairPlan AbPlanRepair(const std::string& inPath, const TAbRepairOptions& options);
// Writes the sound members to outPath, raising the writer's exceptions when it cannot be written
// (nothing is left at outPath then); the damaged archive is closed.
void AbWriteRepair(TAbRepairPlan& plan, const std::string& outPath);
