// The movie-level headers of an MP4/QuickTime file: file type, movie header, media header and
// handler name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct mp4MovieHeader {
  uint32_t timescale = 0;
  uint64_t creationTime = 0;  // seconds since 1904-01-01 UTC
  uint64_t modificationTime = 0;
  bool ok = false;
  double durationSeconds = 0;
};

struct mp4MediaHeader {
  uint64_t durationTicks = 0;
  uint32_t timescale = 0;
  std::string language;  // three lower-case letters, or empty
  bool ok = false;
  double durationSeconds = 0;
};

// "Format profile" from the major brand and "Codec ID" from the brand list.
std::vector<Field> parseFtyp(std::span<const uint8_t> payload);
mp4MovieHeader parseMvhdMeta(std::span<const uint8_t> payload);
mp4MediaHeader parseMdhdMeta(std::span<const uint8_t> payload);
std::string parseHdlrName(std::span<const uint8_t> payload);

}  // namespace pomex::darodirar::analyser
