// The DTS family's report fields, owned by the codec so that every container writes them alike:
// the format, commercial name and features a DTS-HD stream's extensions give, and the probe pass
// over a canonical seed (applyDTSCanonicalProbe, codec/probe_seed_writers.h).
#pragma once

#include <cstdint>
#include <string>

namespace pomex::darodirar::analyser {

// The extensions a DTS stream was seen to carry.
struct dtsHDExtensions {
  bool hd = false;  // an extension substream follows the core
  bool xll = false;
  bool xbr = false;
  bool dtsX = false;
  bool imax = false;
};

struct dtsFormatLabels {
  std::string format = "DTS";  // the report's Format
  std::string commercial;      // Format_Commercial_IfAny; empty for a core alone
  std::string features;        // Format_AdditionalFeatures of the extensions
};
dtsFormatLabels dtsHDFormatLabels(const dtsHDExtensions& ext);

struct dtsChannelTexts {
  std::string layout;     // ChannelLayout
  std::string positions;  // ChannelPositions
};
// The layout and positions an extension substream's speaker mask names; DTS:X adds its objects.
dtsChannelTexts dtsHDMaskChannels(uint16_t mask, bool dtsX);

}  // namespace pomex::darodirar::analyser
