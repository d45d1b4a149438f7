/*
 * Turns the payload of a Matroska Info element into report fields and a duration. One pass over
 * the child elements adds text fields in the order they are met and remembers the timestamp scale
 * and raw duration; the two are combined only after the pass. The formatting helpers for dates and
 * segment UIDs return ready text, an empty one meaning that there is nothing to show.
 */
#include "darodirar/analyser/container/matroska/segment_info.h"

#include <chrono>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/track_subelements.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/impossible_values.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr uint64_t kIDTimestampScale = 0x2AD7B1;
constexpr uint64_t kIDDuration = 0x4489;
constexpr uint64_t kIDDateUTC = 0x4461;
constexpr uint64_t kIDMuxingApp = 0x4D80;
constexpr uint64_t kIDWritingApp = 0x5741;
constexpr uint64_t kIDSegmentUID = 0x73A4;
constexpr uint64_t kIDTitle = 0x7BA9;
// Nanoseconds per tick, so one millisecond; it stays in force when the element is absent or
// unreadable.
constexpr uint64_t kDefaultTimestampScale = 1000000;
constexpr int64_t kNanos = 1000000000;
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr int64_t kMatroskaEpoch = 978307200;

// A SegmentUID is 16 bytes; a longer one is damage and is not shown.
constexpr size_t kSegmentUIDMaxBytes = 16;

// The decimal text of a big-endian unsigned integer of at most 16 bytes: repeated division by
// ten of four 32-bit limbs, so the work is fixed however the bytes look.
std::string bigDecimal(std::span<const uint8_t> bytes) {
  // The most significant limb comes first. Each byte shifts the whole number left by eight bits,
  // the carry moving from limb 3 up to limb 0; a 17th byte would push the top bits out, so callers
  // must check the length.
  uint32_t limbs[4] = {};
  for (uint8_t b : bytes) {
    uint32_t carry = b;
    for (int i = 3; i >= 0; --i) {
      const uint64_t v = (static_cast<uint64_t>(limbs[i]) << 8) | carry;
      limbs[i] = static_cast<uint32_t>(v);
      carry = static_cast<uint32_t>(v >> 32);
    }
  }
  std::string digits;
  for (;;) {
    uint64_t remainder = 0;
    bool zero = true;
    for (uint32_t& limb : limbs) {
      // The remainder is below ten, so the 64-bit value cannot overflow and the quotient fits its
      // limb again. Digits come out lowest first: 256 yields 6, 5, 2 and is reversed at the end.
      // Zero still yields one digit.
      const uint64_t cur = (remainder << 32) | limb;
      limb = static_cast<uint32_t>(cur / 10);
      remainder = cur % 10;
      zero = zero && limb == 0;
    }
    digits.push_back(static_cast<char>('0' + remainder));
    if (zero) break;
  }
  return {digits.rbegin(), digits.rend()};
}

}  // namespace

// Rounds up to the next whole second: 1 ns after the epoch gives 00:00:01, 1 ns before it gives
// 00:00:00. The remainder is made non-negative first so that both sides of the epoch round the
// same way.
std::string formatMatroskaDateUTC(int64_t nanoseconds) {
  int64_t seconds = nanoseconds / kNanos;
  int64_t rest = nanoseconds % kNanos;
  if (rest < 0) {
    seconds -= 1;
    rest += kNanos;
  }
  if (rest != 0) seconds += 1;
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds{kMatroskaEpoch + seconds}};
  // Flooring keeps the time of day non-negative for dates before 1970 too.
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<std::chrono::seconds> hms{t - day};
  return Sprintf("%04d-%02d-%02d %02d:%02d:%02d UTC", static_cast<int>(ymd.year()),
                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                 hms.minutes().count(), hms.seconds().count());
}

std::string formatSegmentUID(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kSegmentUIDMaxBytes) return {};
  std::string hex;
  for (uint8_t b : bytes) hex += Sprintf("%02X", b);
  // The hex part keeps leading zeros, the decimal part does not: bytes 01 00 give "256 (0x0100)".
  return Sprintf("%s (0x%s)", bigDecimal(bytes), hex);
}

std::string formatMatroskaTagEncodedDate(std::string_view text) {
  const std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return {};
  return std::string(t) + " UTC";
}

matroskaInfo parseMatroskaInfo(std::span<const uint8_t> payload) {
  matroskaInfo out;
  out.seen = true;
  uint64_t scale = kDefaultTimestampScale;
  double duration = 0;
  bool has_duration = false;
  int precision = 0;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    switch (e.id) {
      case kIDTimestampScale:
        if (const ebmlNumber n = readUnsigned(data); n.ok) scale = n.value;
        break;
      case kIDDuration:
        if (const ebmlFloat f = readFloat(data); f.ok) {
          duration = f.value;
          has_duration = true;
          // A four-byte float carries about seven significant digits, so its duration is shown
          // with fewer decimals than a wider one.
          precision = data.size() == 4 ? 3 : 9;
        }
        break;
      case kIDDateUTC:
        if (const ebmlSigned n = readSigned(data); n.ok) out.fields.push_back({"Encoded date", formatMatroskaDateUTC(n.value)});
        break;
      case kIDMuxingApp:
        if (!data.empty()) out.fields.push_back({"Writing library", mkvText(data)});
        break;
      case kIDWritingApp:
        if (!data.empty()) out.fields.push_back({"Writing application", mkvText(data)});
        break;
      case kMkvIDErrorDetection:
        if (std::string label = matroskaErrorDetectionLabel(data); !label.empty()) {
          out.fields.push_back({"ErrorDetectionType", label});
        }
        break;
      case kIDSegmentUID:
        if (std::string uid = formatSegmentUID(data); !uid.empty()) out.fields.push_back({"Unique ID", std::move(uid)});
        break;
      case kIDTitle:
        if (!data.empty()) out.fields.push_back({"Title", std::string(strings::TrimSpace(mkvTextCutNUL(data)))});
        break;
      default: break;
    }
  }
  // Set even without a usable duration, unlike timestampScale, which is filled together with ok.
  out.scaleRead = scale;
  if (has_duration) {
    // Duration counts ticks and may precede the scale in the payload, hence the product after the
    // loop: 10000 * 1000000 / 1e9 = 10 s. A scale of zero gives zero seconds and leaves ok unset.
    const double seconds = duration * static_cast<double>(scale) / 1e9;
    // A Duration past the longest possible one (and so past what signed 64-bit ticks of at
    // least a nanosecond can count) is a float read from damage, NaN and infinity included:
    // it counts as none.
    if (seconds > 0 && possibleDurationSeconds(seconds)) {
      out.durationSeconds = seconds;
      out.timestampScale = scale;
      out.durationPrecision = precision;
      out.ok = true;
    }
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
