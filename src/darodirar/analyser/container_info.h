// The summary every container parser returns beside its streams.
#pragma once

#include <cstdint>
#include <string>

namespace pomex::darodirar::analyser {

struct ContainerInfo {
  double DurationSeconds = 0;       // 0 when the parser found none
  std::string OverallBitRateMode;   // "Variable", say; empty when the parser settled none
  double OverallBitRateMin = 0;     // bits per second; 0 when not measured
  double OverallBitRateMax = 0;
  int64_t OverheadBytes = 0;        // bytes of no elementary stream
  int64_t FrameCount = 0;           // declared by the container; read for AVI only

  bool HasDuration() const { return DurationSeconds > 0; }
};

}  // namespace pomex::darodirar::analyser
