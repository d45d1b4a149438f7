// Texts of MP4 times: movie dates (seconds since 1904) and chapter start times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace pomex::darodirar::analyser {

class mediaFile;

// "1970-01-01 00:00:00 UTC" style; empty for 0 and any date before 1970.
std::string formatMP4UTCTime(uint64_t secondsSince1904);
// "01:02:03.004"; hours are not wrapped and a negative time reads as 0.
std::string formatMP4ChapterTimeText(int64_t ms);
// "01_02_03_004", the same figures as the text form.
std::string formatMP4ChapterTimeKey(int64_t ms);

// Bytes of the top-level boxes before the first mdat, in the mdats and after the first mdat.
struct mp4TopLevelSizesResult {
  int64_t header = 0;
  int64_t data = 0;
  int64_t footer = 0;
  int count = 0;           // mdat boxes
  bool moovFirst = false;  // a moov came before any mdat
};
// nullopt when the file has no mdat.
Result<std::optional<mp4TopLevelSizesResult>> mp4TopLevelSizes(mediaFile& file, int64_t size);

}  // namespace pomex::darodirar::analyser
