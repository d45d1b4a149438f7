// The FLAC CodecPrivate of a Matroska track and the split of a libFLAC vendor text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

struct matroskaFLACFacts {
  uint32_t minBlockSize = 0;
  uint32_t maxBlockSize = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bitsPerSample = 0;
  uint64_t totalSamples = 0;
  std::string md5;
  std::string vendor;
  bool layoutOmitted = false;
  bool ok = false;
};
// A bare STREAMINFO or "fLaC" and its metadata blocks.
matroskaFLACFacts matroskaParseFLACPrivate(std::span<const uint8_t> data);

struct flacLibraryParts {
  std::string name;
  std::string version;
  std::string date;
};
// "reference libFLAC 1.3.2 20170101" to ("libFLAC", "1.3.2", "2017-01-01").
flacLibraryParts splitFLACEncodedLibrary(std::string_view vendor);

}  // namespace pomex::darodirar::analyser
