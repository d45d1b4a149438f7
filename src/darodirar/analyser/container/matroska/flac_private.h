// The FLAC CodecPrivate of a Matroska track and the split of a libFLAC vendor text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "darodirar/analyser/container/matroska/codec_seams.h"

namespace pomex::darodirar::analyser {

struct flacLibraryParts {
  std::string name;
  std::string version;
  std::string date;
};
// "reference libFLAC 1.3.2 20170101" to ("libFLAC", "1.3.2", "2017-01-01").
flacLibraryParts splitFLACEncodedLibrary(std::string_view vendor);

}  // namespace pomex::darodirar::analyser
