// Wall-clock time with a zone offset, with the semantics of Go's time.Time.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex {

using Duration = std::chrono::nanoseconds;

// Go's standard layouts.
inline constexpr std::string_view kRFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view kRFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";
inline constexpr std::string_view kDateTime = "2006-01-02 15:04:05";
inline constexpr std::string_view kDateOnly = "2006-01-02";
inline constexpr std::string_view kTimeOnly = "15:04:05";

// An instant plus the zone it is shown in (UTC, the local zone, or a fixed offset). The default
// value is Go's zero time, January 1, year 1, 00:00:00 UTC. There is no monotonic reading: Sub
// of two Now() values follows the wall clock.
//
// operator== and <=> compare instants, like Equal/Before/After, not the zone: 10:00Z equals
// 12:00+02:00.
class Time {
 public:
  enum class Zone : uint8_t { kUTC, kLocal, kFixed };

  Time() = default;

  static Time Now();  // in the local zone
  static Time FromUnix(int64_t sec, int64_t nsec = 0);  // in the local zone, as Go's time.Unix
  static Time FromUnixMilli(int64_t msec);
  static Time FromUnixNano(int64_t nsec);
  // A date in the zone with the given offset east of UTC (0 is UTC). Out-of-range fields
  // normalise as in Go's time.Date (October 32 is November 1).
  static Time Date(int64_t year, int month, int day, int hour = 0, int min = 0, int sec = 0,
                   int64_t nsec = 0, int offset_seconds = 0);

  // RFC 3339 text with any fraction ("." and 1+ digits; past nine are dropped), "Z"/"z" or
  // ±hh:mm, "T"/"t". The offset is kept.
  static Result<Time> ParseRFC3339(std::string_view text);

  bool IsZero() const { return sec_ == 0 && nsec_ == 0; }

  Time UTC() const;
  Time Local() const;
  Time InOffset(int offset_seconds) const;  // a fixed zone; 0 gives UTC

  int64_t Unix() const;
  int64_t UnixMilli() const;
  int64_t UnixNano() const;  // undefined beyond int64 range, as in Go

  Time Add(Duration d) const;
  Time AddDate(int years, int months, int days) const;
  Duration Sub(const Time& other) const;  // saturates at the Duration bounds
  // Rounds down to a multiple of d since the zero time; d <= 0 returns *this.
  Time Truncate(Duration d) const;

  bool Before(const Time& o) const { return Compare(o) < 0; }
  bool After(const Time& o) const { return Compare(o) > 0; }
  bool Equal(const Time& o) const { return Compare(o) == 0; }
  int Compare(const Time& o) const;
  friend bool operator==(const Time& a, const Time& b) { return a.Equal(b); }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) { return a.Compare(b) <=> 0; }

  // Calendar fields in the time's own zone.
  int64_t Year() const;
  int Month() const;    // 1..12
  int Day() const;      // 1..31
  int Weekday() const;  // 0 = Sunday
  int YearDay() const;  // 1..366
  int Hour() const;
  int Minute() const;
  int Second() const;
  int Nanosecond() const { return nsec_; }
  int OffsetSeconds() const { return offset_; }
  Zone zone() const { return zone_; }
  // "UTC", the local abbreviation (tm_zone), or "" for a fixed offset.
  std::string ZoneName() const;

  // Go's layout language: 2006 06 01 1 Jan January 02 2 _2 002 15 03 3 04 4 05 5 PM pm Mon
  // Monday MST -0700 -07:00 -07 Z0700 Z07:00 Z07 and .000/.999 (or ,000) fractions.
  std::string Format(std::string_view layout) const;
  std::string FormatRFC3339() const { return Format(kRFC3339); }
  std::string FormatRFC3339Nano() const { return Format(kRFC3339Nano); }
  // "2006-01-02 15:04:05.999999999 -0700 MST"; the zone name is the offset for fixed zones.
  std::string String() const;

  // Go's MarshalText/MarshalJSON body: RFC3339Nano (unquoted).
  std::string MarshalText() const { return FormatRFC3339Nano(); }

 private:
  Time(int64_t sec, int32_t nsec, int32_t offset, Zone zone)
      : sec_(sec), nsec_(nsec), offset_(offset), zone_(zone) {}
  static Time FromAbs(int64_t sec, int64_t nsec, Zone zone, int offset);
  int64_t LocalAbs() const { return sec_ + offset_; }

  int64_t sec_ = 0;   // seconds since 0001-01-01T00:00:00Z
  int32_t nsec_ = 0;  // [0, 1e9)
  int32_t offset_ = 0;
  Zone zone_ = Zone::kUTC;
};

// nlohmann::json conversions (found by ADL): RFC3339Nano text; null reads as the zero time.
// Reading throws std::invalid_argument on bad text, like the library's own conversions throw;
// catch where the JSON is read.
void ThrowInvalidTime(std::string_view text);
template <class BasicJsonType>
void to_json(BasicJsonType& j, const Time& t) {
  j = t.FormatRFC3339Nano();
}
template <class BasicJsonType>
void from_json(const BasicJsonType& j, Time& t) {
  if (j.is_null()) {
    t = Time();
    return;
  }
  const auto& s = j.template get_ref<const typename BasicJsonType::string_t&>();
  auto parsed = Time::ParseRFC3339(s);
  if (!parsed) ThrowInvalidTime(s);
  t = *parsed;
}

}  // namespace pomex
