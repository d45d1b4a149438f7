// The canonical seed of a Matroska track stream, built from its text fields and the structured
// values the track rules know. The codec-specific seeds of the stream probes refine it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct matroskaSeedInput {
  std::string kind;
  std::string format;
  std::string codecID;
  uint64_t trackNumber = 0;
  uint64_t trackUID = 0;
  std::string title;
  std::string language;  // normalised
  bool defaultFlag = true;
  bool forcedFlag = false;
  uint64_t width = 0;
  uint64_t height = 0;
  double frameRate = 0;
  uint64_t channels = 0;
  double samplingRate = 0;
  uint64_t bitRate = 0;
  double durationSeconds = 0;
  int durationPrecision = 3;
  std::vector<Field> fields;  // the text view so far
};

std::vector<fieldEntry> matroskaTrackCanonicalSeed(const matroskaSeedInput& input);

}  // namespace pomex::darodirar::analyser
