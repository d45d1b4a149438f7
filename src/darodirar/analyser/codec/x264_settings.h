// Readers of the x264 encoder settings text.
#pragma once

#include <string_view>

namespace pomex::darodirar::analyser {

struct x264BitrateResult {
  bool Found = false;
  double BitsPerSecond = 0;
};

// The target bit rate of the first "bitrate=" in bits per second (x264 writes kb/s); found only
// when it is above 0.
x264BitrateResult findX264Bitrate(std::string_view settings);

}  // namespace pomex::darodirar::analyser
