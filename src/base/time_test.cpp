/*
 * These tests pin down how Time turns calendar fields, Unix counts and text into an instant, and
 * back. Many of them run a table of inputs through one conversion and compare the result with
 * fixed strings or numbers. Values built with Date carry an explicit offset, and FromUnix results
 * are moved to UTC before they are printed, so the host's time zone does not change the expected
 * text. The test of local-zone behaviour first replaces TZ through a scope guard, which has to
 * outlive every local conversion it governs. The last test sends values through nlohmann::json.
 */
#include "base/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pomex {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Sets TZ for one test and restores the previous value.
class ScopedTZ {
 public:
  // The old value is copied into a string because the pointer from getenv may stop being valid
  // once setenv changes the variable. TZ belongs to the whole process, so no other thread should
  // read or convert local time while this object lives. tzset makes the C library reload its zone
  // rules.
  explicit ScopedTZ(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    // An empty optional means TZ was unset, which differs from TZ being set to an empty string, so
    // each state is restored in its own way.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(TimeTest, ZeroValue) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.Year(), 1);
  EXPECT_EQ(zero.Month(), 1);
  EXPECT_EQ(zero.Day(), 1);
  EXPECT_EQ(zero.Hour(), 0);
  // January 1 of year 1 lies 719162 days before 1970, and 719162 * 86400 = 62135596800.
  EXPECT_EQ(zero.Unix(), -62135596800);
  EXPECT_EQ(zero.Weekday(), 1);  // Monday, as in Go
  EXPECT_EQ(zero.FormatRFC3339Nano(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.String(), "0001-01-01 00:00:00 +0000 UTC");
  // The zero value is year 1, not the Unix epoch, so a Unix time of 0 counts as a set time.
  EXPECT_FALSE(Time::FromUnix(0).IsZero());
  EXPECT_TRUE(Time::Date(1, 1, 1).IsZero());
  EXPECT_TRUE(Time::Date(1, 1, 1, 2, 0, 0, 0, 2 * 3600).IsZero());  // same instant, other zone
}

TEST(TimeTest, FormatRFC3339Nano) {
  struct Case {
    Time t;
    std::string nano, plain;
  };
  // The nano layout trims trailing zeros and drops the dot when the fraction is zero. The plain
  // layout cuts the fraction without rounding, so 999'999'999 ns still prints second 00. In the
  // last row the offset is -19800 seconds, and its one sign covers both hours and minutes: -05:30.
  const Case cases[] = {
      {Time::Date(2024, 5, 1, 10, 0, 0, 120'000'000), "2024-05-01T10:00:00.12Z", "2024-05-01T10:00:00Z"},
      {Time::Date(2024, 5, 1, 10, 0, 0, 0), "2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"},
      {Time::Date(2024, 5, 1, 10, 0, 0, 1), "2024-05-01T10:00:00.000000001Z", "2024-05-01T10:00:00Z"},
      {Time::Date(2024, 5, 1, 10, 0, 0, 999'999'999), "2024-05-01T10:00:00.999999999Z", "2024-05-01T10:00:00Z"},
      {Time::Date(2024, 5, 1, 10, 0, 0, 5'000, 2 * 3600), "2024-05-01T10:00:00.000005+02:00",
       "2024-05-01T10:00:00+02:00"},
      {Time::Date(2023, 12, 31, 23, 59, 59, 0, -(5 * 3600 + 30 * 60)), "2023-12-31T23:59:59-05:30",
       "2023-12-31T23:59:59-05:30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t.FormatRFC3339Nano(), c.nano);
    EXPECT_EQ(c.t.FormatRFC3339(), c.plain);
    EXPECT_EQ(c.t.MarshalText(), c.nano);
  }
}

TEST(TimeTest, FormatLayouts) {
  const Time t = Time::Date(2009, 2, 3, 4, 5, 6, 78'900'000, -7 * 3600);
  struct Case {
    std::string_view layout, want;
  };
  // The fraction is .0789 s: .000 keeps three digits and cuts to .078, while ,999999 trims zeros
  // to ,0789 and keeps the comma. February 3 is day 31 + 3 = 34, which 002 pads with a zero and
  // __2 with a space. A fixed offset has no abbreviation, so MST prints -0700.
  const Case cases[] = {
      {"2006/01/02 15:04:05", "2009/02/03 04:05:06"},
      {"2006-01-02", "2009-02-03"},
      {"15:04:05", "04:05:06"},
      {"Jan _2 Mon", "Feb  3 Tue"},
      {"January Monday", "February Tuesday"},
      {"1/2/06 3:4:5 PM pm", "2/3/09 4:5:6 AM am"},
      {"03:04 002 __2", "04:05 034  34"},
      {"15:04:05.000", "04:05:06.078"},
      {"15:04:05,999999", "04:05:06,0789"},
      {"05.00a", "06.07a"},
      {"-0700 -07:00 -07 Z07:00 MST", "-0700 -07:00 -07 -07:00 -0700"},
      {"Janet", "Janet"},  // "Jan" followed by lower case is literal
  };
  for (const auto& c : cases) EXPECT_EQ(t.Format(c.layout), c.want) << c.layout;
  EXPECT_EQ(Time::Date(2009, 2, 3, 16).Format("3PM Z0700 MST"), "4PM Z UTC");
  // On the 12-hour clock, hour 0 is written as 12 AM, with or without padding.
  EXPECT_EQ(Time::Date(2009, 2, 3, 0).Format("3 03 PM"), "12 12 AM");
}

TEST(TimeTest, StringMatchesGo) {
  EXPECT_EQ(Time::Date(2024, 5, 1, 10, 0, 0, 120'000'000).String(), "2024-05-01 10:00:00.12 +0000 UTC");
  EXPECT_EQ(Time::Date(2024, 5, 1, 10, 0, 0, 0, 3600).String(), "2024-05-01 10:00:00 +0100 +0100");
}

TEST(TimeTest, ParseRFC3339Accepts) {
  struct Case {
    std::string_view text;
    int64_t unix_nano;
    int offset;
    std::string_view formatted;
  };
  // 1714557600 is 2024-05-01T10:00:00Z. The instant is the written clock time minus the offset, so
  // 12:00+02:00 and 05:30-04:30 both give it; -16200 is -(4 * 3600 + 30 * 60).
  const Case cases[] = {
      {"2024-05-01T10:00:00.120Z", 1714557600'120'000'000, 0, "2024-05-01T10:00:00.12Z"},
      {"2024-05-01t10:00:00z", 1714557600'000'000'000, 0, "2024-05-01T10:00:00Z"},
      {"2024-05-01T12:00:00+02:00", 1714557600'000'000'000, 7200, "2024-05-01T12:00:00+02:00"},
      {"2024-05-01T05:30:00-04:30", 1714557600'000'000'000, -16200, "2024-05-01T05:30:00-04:30"},
      {"2024-05-01T10:00:00.1Z", 1714557600'100'000'000, 0, "2024-05-01T10:00:00.1Z"},
      {"2024-05-01T10:00:00.123456789Z", 1714557600'123'456'789, 0, "2024-05-01T10:00:00.123456789Z"},
      // Digits past nanoseconds are dropped.
      {"2024-05-01T10:00:00.1234567891Z", 1714557600'123'456'789, 0, "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01T10:00:00.000Z", 1714557600'000'000'000, 0, "2024-05-01T10:00:00Z"},
      {"2024-02-29T00:00:00Z", 1709164800'000'000'000, 0, "2024-02-29T00:00:00Z"},
      {"2000-02-29T00:00:00Z", 951782400'000'000'000, 0, "2000-02-29T00:00:00Z"},
      {"1969-12-31T23:59:59.5Z", -500'000'000, 0, "1969-12-31T23:59:59.5Z"},
      {"0001-01-01T00:00:00Z", 0, 0, "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto t = Time::ParseRFC3339(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().Message();
    // Year 1 is about -6.2e19 ns from the epoch, beyond the int64 limit of about 9.2e18, so
    // UnixNano cannot be checked here. The 0 in that row is a filler that is not compared.
    if (c.text.starts_with("0001")) {
      EXPECT_TRUE(t->IsZero());
    } else {
      EXPECT_EQ(t->UnixNano(), c.unix_nano) << c.text;
    }
    EXPECT_EQ(t->OffsetSeconds(), c.offset) << c.text;
    EXPECT_EQ(t->FormatRFC3339Nano(), c.formatted);
    auto again = Time::ParseRFC3339(t->FormatRFC3339Nano());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *t);
    // Equality looks only at the instant, so the offset needs its own check to show that the round
    // trip keeps it.
    EXPECT_EQ(again->OffsetSeconds(), t->OffsetSeconds());
  }
}

TEST(TimeTest, ParseRFC3339Rejects) {
  struct Case {
    std::string_view text, message;
  };
  // A syntax error quotes the text left where parsing stopped and the layout element expected
  // there; a well-formed field with a bad value names the field instead. 1900 is not a leap year,
  // unlike 2000, which is accepted above. Second 60 is refused, so leap seconds do not parse.
  const Case cases[] = {
      {"", "parsing time \"\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"2006\""},
      {"2024-05-01", "parsing time \"2024-05-01\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"T\""},
      {"2024-05-01 10:00:00Z",
       "parsing time \"2024-05-01 10:00:00Z\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \" 10:00:00Z\" as \"T\""},
      {"2024-05-01T10:00:00", "parsing time \"2024-05-01T10:00:00\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
                              "\"\" as \"Z07:00\""},
      {"2023-02-29T00:00:00Z", "parsing time \"2023-02-29T00:00:00Z\": day out of range"},
      {"1900-02-29T00:00:00Z", "parsing time \"1900-02-29T00:00:00Z\": day out of range"},
      {"2024-13-01T00:00:00Z", "parsing time \"2024-13-01T00:00:00Z\": month out of range"},
      {"2024-00-01T00:00:00Z", "parsing time \"2024-00-01T00:00:00Z\": month out of range"},
      {"2024-04-31T00:00:00Z", "parsing time \"2024-04-31T00:00:00Z\": day out of range"},
      {"2024-05-01T24:00:00Z", "parsing time \"2024-05-01T24:00:00Z\": hour out of range"},
      {"2024-05-01T10:60:00Z", "parsing time \"2024-05-01T10:60:00Z\": minute out of range"},
      {"2024-05-01T10:00:60Z", "parsing time \"2024-05-01T10:00:60Z\": second out of range"},
      {"2024-05-01T10:00:00+24:00", "parsing time \"2024-05-01T10:00:00+24:00\": time zone offset out of range"},
      {"2024-05-01T10:00:00Zjunk", "parsing time \"2024-05-01T10:00:00Zjunk\": extra text: \"junk\""},
  };
  for (const auto& c : cases) {
    auto t = Time::ParseRFC3339(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().Message(), c.message);
  }
  // Only the failure is checked for these: a dot without digits, an offset lacking its colon or
  // minutes, a short year or month, and a space before Z.
  for (std::string_view bad : {"2024-05-01T10:00:00.Z", "2024-05-01T10:00:00+0200", "2024-05-01T10:00:00+02",
                               "24-05-01T10:00:00Z", "2024-5-01T10:00:00Z", "2024-05-01T10:00:00 Z"}) {
    EXPECT_FALSE(Time::ParseRFC3339(bad)) << bad;
  }
}

TEST(TimeTest, InstantsCompareAcrossZones) {
  const Time utc = Time::Date(2024, 5, 1, 10, 0, 0);
  const Time plus2 = Time::Date(2024, 5, 1, 12, 0, 0, 0, 7200);
  EXPECT_TRUE(utc.Equal(plus2));
  EXPECT_EQ(utc, plus2);
  // Equal values can still show different clock fields, here 10 and 12, so equality does not mean
  // the two print alike.
  EXPECT_NE(utc.Hour(), plus2.Hour());
  EXPECT_EQ(plus2.UTC().Hour(), 10);
  EXPECT_EQ(plus2.UTC().FormatRFC3339(), "2024-05-01T10:00:00Z");
  EXPECT_EQ(utc.InOffset(-3600).FormatRFC3339(), "2024-05-01T09:00:00-01:00");
  const Time later = plus2.Add(nanoseconds(1));
  EXPECT_TRUE(utc.Before(later));
  EXPECT_TRUE(later.After(utc));
  EXPECT_LT(utc, later);
  EXPECT_EQ(later.Sub(utc), nanoseconds(1));
  EXPECT_EQ(utc.Sub(later), nanoseconds(-1));
}

TEST(TimeTest, UnixConversions) {
  struct Case {
    int64_t sec, nsec;
    std::string_view utc;
  };
  // Nanoseconds outside [0, 1e9) carry into the seconds: 1 s plus 1'500'000'000 ns is 2.5 s, and 0
  // s minus 1 ns is second -1 with 999'999'999 ns.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {-1, 0, "1969-12-31T23:59:59Z"},
      {-1, 500'000'000, "1969-12-31T23:59:59.5Z"},
      {0, -1, "1969-12-31T23:59:59.999999999Z"},
      {1, 1'500'000'000, "1970-01-01T00:00:02.5Z"},
      {-86400 * 365, 0, "1969-01-01T00:00:00Z"},
      {951782400, 0, "2000-02-29T00:00:00Z"},
      {4107542400, 0, "2100-03-01T00:00:00Z"},
      {253402300799, 0, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    const Time t = Time::FromUnix(c.sec, c.nsec).UTC();
    EXPECT_EQ(t.FormatRFC3339Nano(), c.utc) << c.sec;
    // C++ division truncates toward zero, so -1 / 1'000'000'000 would give 0 and miss the borrowed
    // second. The fixed -1 holds for nsec down to -1'000'000'000; a lower value in the table would
    // need a larger borrow.
    const int64_t sec = c.sec + (c.nsec < 0 ? -1 : c.nsec / 1'000'000'000);
    EXPECT_EQ(t.Unix(), sec);
    // The remainder of a negative number is negative, so a full second is added before the second
    // modulo: -1 becomes 999'999'999.
    EXPECT_EQ(t.Nanosecond(), ((c.nsec % 1'000'000'000) + 1'000'000'000) % 1'000'000'000);
  }
  EXPECT_EQ(Time::FromUnixMilli(-1).UTC().FormatRFC3339Nano(), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(Time::FromUnixMilli(-1).UnixMilli(), -1);
  // Seconds round down, not toward zero: -1 ms is second -1 plus 999 ms.
  EXPECT_EQ(Time::FromUnixMilli(-1).Unix(), -1);
  EXPECT_EQ(Time::FromUnixNano(-1).UnixNano(), -1);
  EXPECT_EQ(Time::FromUnixMilli(1714557600123).UnixMilli(), 1714557600123);
}

TEST(TimeTest, CalendarFields) {
  const Time t = Time::Date(2024, 12, 31, 23, 59, 58, 7, 0);
  EXPECT_EQ(t.Year(), 2024);
  EXPECT_EQ(t.Month(), 12);
  EXPECT_EQ(t.Day(), 31);
  EXPECT_EQ(t.YearDay(), 366);
  EXPECT_EQ(t.Weekday(), 2);  // Tuesday
  EXPECT_EQ(t.Hour(), 23);
  EXPECT_EQ(t.Minute(), 59);
  EXPECT_EQ(t.Second(), 58);
  EXPECT_EQ(t.Nanosecond(), 7);
  // Go's normalisation of out-of-range fields.
  EXPECT_EQ(Time::Date(2023, 2, 29).FormatRFC3339(), "2023-03-01T00:00:00Z");
  EXPECT_EQ(Time::Date(2024, 13, 1).FormatRFC3339(), "2025-01-01T00:00:00Z");
  // Month 0 is the December before the given year, just as month 13 is the January after it.
  EXPECT_EQ(Time::Date(2024, 0, 1).FormatRFC3339(), "2023-12-01T00:00:00Z");
  EXPECT_EQ(Time::Date(2024, 1, 1, 0, 0, 0, -1).FormatRFC3339Nano(), "2023-12-31T23:59:59.999999999Z");
  // The month is added first and the day is normalised afterwards, not clamped: February 31 in a
  // 29-day February becomes March 2.
  EXPECT_EQ(Time::Date(2024, 1, 31).AddDate(0, 1, 0).FormatRFC3339(), "2024-03-02T00:00:00Z");
  EXPECT_EQ(Time::Date(2024, 2, 29).AddDate(1, 0, 0).FormatRFC3339(), "2025-03-01T00:00:00Z");
}

TEST(TimeTest, AddSubTruncate) {
  const Time t = Time::Date(2024, 5, 1, 10, 17, 42, 987'654'321, 3600);
  EXPECT_EQ(t.Add(hours(24)).FormatRFC3339Nano(), "2024-05-02T10:17:42.987654321+01:00");
  // Taking away one nanosecond more than the fraction holds borrows from the seconds, so 42
  // becomes 41.
  EXPECT_EQ(t.Add(-nanoseconds(987'654'322)).FormatRFC3339Nano(), "2024-05-01T10:17:41.999999999+01:00");
  EXPECT_EQ(t.Truncate(seconds(1)).FormatRFC3339Nano(), "2024-05-01T10:17:42+01:00");
  EXPECT_EQ(t.Truncate(milliseconds(1)).FormatRFC3339Nano(), "2024-05-01T10:17:42.987+01:00");
  EXPECT_EQ(t.Truncate(minutes(15)).FormatRFC3339Nano(), "2024-05-01T10:15:00+01:00");
  EXPECT_EQ(t.Truncate(nanoseconds(0)), t);
  // The instant is -0.5 s, and truncation goes toward the past, giving -1 and not 0.
  EXPECT_EQ(Time::FromUnix(-1, 500'000'000).Truncate(seconds(1)).Unix(), -1);
  // Sub saturates rather than overflowing.
  EXPECT_EQ(Time::Date(9999, 1, 1).Sub(Time()), nanoseconds::max());
  // A Duration of int64 nanoseconds spans about 292 years either way, far less than the gap of
  // 9998 years, so the result sticks at the bound with the matching sign.
  EXPECT_EQ(Time().Sub(Time::Date(9999, 1, 1)), nanoseconds::min());
}

TEST(TimeTest, LocalZoneFollowsTZ) {
  // A POSIX rule string spells out the zone, so no zone database entry is needed. Its offset
  // counts hours west of UTC, so 5 means -05:00; daylight time runs from the second Sunday in
  // March to the first Sunday in November.
  ScopedTZ tz("EST5EDT,M3.2.0,M11.1.0");
  const Time summer = Time::FromUnix(1714557600);  // 2024-05-01T10:00:00Z
  EXPECT_EQ(summer.OffsetSeconds(), -4 * 3600);
  EXPECT_EQ(summer.FormatRFC3339(), "2024-05-01T06:00:00-04:00");
  EXPECT_EQ(summer.String(), "2024-05-01 06:00:00 -0400 EDT");
  // Noon UTC in January is 07:00 at -05:00. Adding 120 days to this value below lands on May 14,
  // inside daylight time.
  const Time winter = Time::Date(2024, 1, 15, 12).Local();
  EXPECT_EQ(winter.OffsetSeconds(), -5 * 3600);
  EXPECT_EQ(winter.Format("15:04 MST"), "07:00 EST");
  // Crossing the switch re-resolves the offset.
  EXPECT_EQ(winter.Add(hours(24 * 120)).OffsetSeconds(), -4 * 3600);
  // An offset matching the local zone reads as local, as in Go.
  auto parsed = Time::ParseRFC3339("2024-05-01T06:00:00-04:00");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->zone(), Time::Zone::kLocal);
  EXPECT_EQ(parsed->String(), "2024-05-01 06:00:00 -0400 EDT");
  // At this instant the local offset is -04:00, so -03:00 does not match and stays a fixed zone.
  auto other = Time::ParseRFC3339("2024-05-01T06:00:00-03:00");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->zone(), Time::Zone::kFixed);
  // The offset depends on the date of the run, but both -5 and -4 hours are whole hours, so the
  // remainder is 0 all year.
  EXPECT_EQ(Time::Now().OffsetSeconds() % 3600, 0);
}

TEST(TimeTest, JSONConversions) {
  nlohmann::ordered_json j = Time::Date(2024, 5, 1, 10, 0, 0, 120'000'000, 7200);
  EXPECT_EQ(j.dump(), "\"2024-05-01T10:00:00.12+02:00\"");
  // 10:00 at +02:00 is 08:00 UTC, so the value read back equals a UTC time with another clock
  // reading.
  EXPECT_EQ(j.get<Time>(), Time::Date(2024, 5, 1, 8, 0, 0, 120'000'000));
  EXPECT_TRUE(nlohmann::ordered_json(nullptr).get<Time>().IsZero());
  EXPECT_EQ(nlohmann::ordered_json(Time()).dump(), "\"0001-01-01T00:00:00Z\"");
  // The JSON value is a valid string, so the failure comes from parsing it as a time, not from the
  // library's own type check.
  EXPECT_THROW(nlohmann::ordered_json("yesterday").get<Time>(), std::invalid_argument);
}

}  // namespace
}  // namespace pomex
