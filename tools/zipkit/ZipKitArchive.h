// ZipKitArchive.h - what the commands that read an archive share: the members a command's masks
// choose, and the masks that chose none.
#pragma once

#include <abzip/abzip.h>

#include <cstdio>

#include "ZipKitTool.h"

// The members the command's masks choose (all without masks), less those -x excludes; -C makes
// them match letters of either case alike.
abzip::MaskSelection SelectionOf(const TZipKitCommand& command);

// Names each mask that matched no member ("zipkit: MASK: no member matches"); returns how many.
int ReportUnmatched(const abzip::MaskSelection& selection, std::FILE* err);
