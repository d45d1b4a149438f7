// The Segment's Info element: duration, timestamp scale, the duration's precision and the
// General fields, with the date and unique-ID texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct matroskaInfo {
  double durationSeconds = 0;
  uint64_t timestampScale = 0;
  int durationPrecision = 0;
  std::vector<Field> fields;
  bool ok = false;        // a positive duration was read
  bool seen = false;      // an Info element was read at all (its fields are kept even without duration)
  uint64_t scaleRead = 0; // the scale read, also without a duration
};

matroskaInfo parseMatroskaInfo(std::span<const uint8_t> payload);
std::string formatMatroskaDateUTC(int64_t nanoseconds);
std::string formatSegmentUID(std::span<const uint8_t> bytes);

}  // namespace pomex::darodirar::analyser
