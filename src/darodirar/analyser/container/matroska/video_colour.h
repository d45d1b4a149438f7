// Video settings of a Matroska Video element with their colour and mastering facts, and the
// luminance texts and colour-source tests that the other container readers share.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "darodirar/analyser/codec/video_colour_report.h"
#include "darodirar/analyser/codec/video_names.h"

namespace pomex::darodirar::analyser {

struct matroskaVideoSettings {
  uint64_t PixelWidth = 0;
  uint64_t PixelHeight = 0;
  uint64_t DisplayWidth = 0;
  uint64_t DisplayHeight = 0;
  uint64_t DisplayUnit = 0;
  uint64_t AspectRatioType = 0;
  uint64_t StereoMode = 0;
  uint64_t codedWidth = 0;
  uint64_t codedHeight = 0;
  uint64_t PixelCropBottom = 0;
  uint64_t PixelCropTop = 0;
  uint64_t PixelCropLeft = 0;
  uint64_t PixelCropRight = 0;
  std::string colourRange;
  std::string colourRangeSource;
  std::string colourPrimaries;
  std::string colourPrimariesSource;
  std::string transferCharacteristics;
  std::string transferCharacteristicsSource;
  std::string matrixCoefficients;
  std::string matrixCoefficientsSource;
  std::string masteringPrimaries;
  double masteringLuminanceMin = 0;
  double masteringLuminanceMax = 0;
  bool hasMastering = false;
  uint64_t MaxCLL = 0;
  uint64_t MaxFALL = 0;
};

struct matroskaColour {
  std::string range;
  std::string primaries;
  std::string transfer;
  std::string matrix;
  std::string masteringPrimaries;
  double masteringLuminanceMin = 0;
  double masteringLuminanceMax = 0;
  bool hasMastering = false;
  uint64_t MaxCLL = 0;
  uint64_t MaxFALL = 0;
};

struct matroskaMasteringMetadata {
  double LuminanceMin = 0;
  double LuminanceMax = 0;
  bool present = false;
  double PrimaryRChromaticityX = 0;
  double PrimaryRChromaticityY = 0;
  double PrimaryGChromaticityX = 0;
  double PrimaryGChromaticityY = 0;
  double PrimaryBChromaticityX = 0;
  double PrimaryBChromaticityY = 0;
  double WhitePointChromaticityX = 0;
  double WhitePointChromaticityY = 0;
  bool primariesComplete = false;
};

matroskaVideoSettings parseMatroskaVideo(std::span<const uint8_t> payload);
matroskaColour parseMatroskaColour(std::span<const uint8_t> payload);
matroskaMasteringMetadata parseMatroskaMasteringMetadata(std::span<const uint8_t> payload);

// H.273 code points to names: matroskaColorPrimariesName, matroskaTransferName and
// matroskaMatrixName of codec/video_names.h, shared with the H.264 and HEVC readers.


// Whether any colour source names the stream, or the container.
bool matroskaHasStreamColor(const matroskaVideoSettings& video);
bool matroskaHasContainerColor(const matroskaVideoSettings& video);

// The track's merged colour for the codec's colour writer: the description comes from the
// stream, the container or both, as its values' sources say.
videoColour matroskaVideoColourOf(const matroskaVideoSettings& video);

}  // namespace pomex::darodirar::analyser
