// FuzzLimits.h - limits the fuzz targets that reach the method decoders set before the first input.
//
// A header of a few bytes may declare a dictionary of up to 1.5 GiB, which the decoders allow; the
// sanitizers map and poison every such block on allocation and on release, which takes seconds and
// reads as a timeout. 64 MiB still covers every dictionary the seeds use.
#pragma once

#include "methods/AbMethods.h"

namespace {
[[maybe_unused]] const bool kFuzzDecoderMemoryLimited = (AbSetDecoderMemoryLimit(uint64_t{64} << 20), true);
}  // namespace
