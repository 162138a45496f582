// AbortProgress.h - EAbAbortProgress, raised by a progress handler to stop data being decoded.
//
// It lives down here so that the decoders below the archive library (inflate) can catch it. It is
// deliberately not an archive exception: it carries the text of the archive's user-abort row but
// no error code, so the archive side's classification reports it as "other".
#pragma once

#include "platform/Exceptions.h"

// The archive's message table uses this same text for its user-abort row.
inline constexpr const char* AbAbortProgressText = "Process aborted by user";

class EAbAbortProgress : public Exception {
public:
  EAbAbortProgress() : Exception(AbAbortProgressText) {}
};
