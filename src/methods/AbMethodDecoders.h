// AbMethodDecoders.h - the makers of the decoders behind the method table, one per file: our own
// PPMd (in every build) and the wrappers of Debian's libraries (built when ABZ_LIBRARY_METHODS is set).
#pragma once

#include <memory>

#include "methods/AbMethods.h"

std::unique_ptr<TAbMethodDecoder> AbMakePpmdDecoder(const TAbMethodParams& params);

#if ABZ_LIBRARY_METHODS
std::unique_ptr<TAbMethodDecoder> AbMakeBzip2Decoder(const TAbMethodParams& params);
std::unique_ptr<TAbMethodDecoder> AbMakeLzmaDecoder(const TAbMethodParams& params);
std::unique_ptr<TAbMethodDecoder> AbMakeXzDecoder(const TAbMethodParams& params);
std::unique_ptr<TAbMethodDecoder> AbMakeZstdDecoder(const TAbMethodParams& params);
#endif
