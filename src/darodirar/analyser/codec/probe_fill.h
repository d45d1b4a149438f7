// The write forms the probe writers share: structured-only fills, fills with the same text
// value, and "%.3f" texts.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

inline std::string probeFixed3(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", x);
  return buf;
}
inline void probeFill(Stream* s, std::string_view key, std::string_view value) {
  replaceCanonicalSeedFill(s, key, value, "", "");
}
inline void probeFillBoth(Stream* s, std::string_view key, std::string_view value, std::string_view label) {
  replaceCanonicalSeedFill(s, key, value, label, value);
}

}  // namespace pomex::darodirar::analyser
