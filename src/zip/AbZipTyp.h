// AbZipTyp.h - chief header of the ZIP format: records, item and archive.
#pragma once

#include "zip/AbZipArchive.h"
#include "zip/AbZipItem.h"
#include "zip/AbZipRecords.h"
