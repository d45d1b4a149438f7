/*
 * Formats MP4 times as text and sums the top-level boxes by their place around the mdat. Both
 * chapter forms share one split into clock parts, so they cannot disagree on a figure.
 */
#include "darodirar/analyser/container/mp4/mp4_format.h"

#include "base/format.h"
#include "base/time.h"
#include "darodirar/analyser/container/mp4/mp4_box.h"

namespace pomex::darodirar::analyser {

namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr uint64_t kMP4UnixEpoch = 2082844800;

struct mp4ClockParts {
  int64_t hours, minutes, seconds, millis;
};

// 3723004 ms gives 1 h, 2 min, 3 s and 4 ms.
mp4ClockParts mp4SplitMs(int64_t ms) {
  if (ms < 0) ms = 0;
  const int64_t s = ms / 1000;
  return {ms / 3600000, s % 3600 / 60, s % 60, ms % 1000};
}

}  // namespace

std::string formatMP4UTCTime(uint64_t secondsSince1904) {
  // The check must come before the unsigned subtraction, which would wrap for an earlier date.
  if (secondsSince1904 < kMP4UnixEpoch) return {};
  const Time t = Time::FromUnix(static_cast<int64_t>(secondsSince1904 - kMP4UnixEpoch)).UTC();
  return t.Format("2006-01-02 15:04:05") + " UTC";
}

std::string formatMP4ChapterTimeText(int64_t ms) {
  const mp4ClockParts p = mp4SplitMs(ms);
  return Sprintf("%02d:%02d:%02d.%03d", p.hours, p.minutes, p.seconds, p.millis);
}

std::string formatMP4ChapterTimeKey(int64_t ms) {
  const mp4ClockParts p = mp4SplitMs(ms);
  return Sprintf("%02d_%02d_%02d_%03d", p.hours, p.minutes, p.seconds, p.millis);
}

Result<std::optional<mp4TopLevelSizesResult>> mp4TopLevelSizes(mediaFile& file, int64_t size) {
  mp4TopLevelSizesResult out;
  for (int64_t offset = 0; size - offset >= 8;) {
    auto header = readMP4BoxHeader(file, offset, size);
    if (!header) return Unexpected(header.error());
    // A box without a positive size would not move the offset on.
    if (header->size <= 0) break;
    if (header->type == "mdat") {
      out.data += header->size;
      ++out.count;
    } else {
      // With ftyp 32, moov 1000 and mdat 5000 bytes, header is 1032, data 5000, footer 0 and
      // moovFirst true. A moov after the mdat counts to the footer.
      if (header->type == "moov" && out.count == 0) out.moovFirst = true;
      (out.count == 0 ? out.header : out.footer) += header->size;
    }
    offset += header->size;
  }
  if (out.count == 0) return std::optional<mp4TopLevelSizesResult>{};
  return out;
}

}  // namespace pomex::darodirar::analyser
