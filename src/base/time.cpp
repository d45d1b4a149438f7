/*
 * Implements a point in time with calendar arithmetic, layout-driven formatting and RFC 3339
 * parsing. A value holds seconds since 0001-01-01 UTC, nanoseconds from 0 to 999,999,999, and a
 * zone kind with its offset. Constructors mostly go through FromAbs, which restores that
 * nanosecond range and settles the offset. Calendar getters and Format turn the local seconds into
 * a day number and then a civil date, while parsing runs the other way, through Date. Local
 * offsets come from the system's zone data and are looked up again when the instant moves.
 */
#include "base/time.h"

#include <time.h>

#include <limits>
#include <stdexcept>

#include "base/format.h"

namespace pomex {
namespace {

// Wide enough for nanoseconds since year 1.
__extension__ typedef __int128 Int128;

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Seconds from 0001-01-01 to 1970-01-01, both UTC.
constexpr int64_t kUnixToAbs = 62'135'596'800;

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Rounds towards negative infinity, where C++ division rounds towards zero. One second before
// 1970, FloorDiv(-1, 86400) is -1 and FloorMod gives 86399: the day before, at 23:59:59.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March, so that a leap day is the last day of its year; January and February
  // belong to the year before. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe
  // 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Subtracting 399 makes the truncating division round down for negative years: -1 gives era -1
  // and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The five months from March to July have 153 days, a pattern this integer formula repeats:
  // March starts at 0, April at (153 + 2) / 5 = 31, January at 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // No term for yoe / 400 is needed, because the leap day of the 400-year rule is the last day of
  // the era.
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

Civil CivilFromDays(int64_t z) {
  // Moves the origin to 0000-03-01, undoing the final shift in DaysFromCivil. An era of 400 years
  // has 146097 days.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. On the era's last day, doe = 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would come to 400, a year too
  // many.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. For doy 306 it is 1532 / 153 = 10, which is January, and the
  // day is 306 - 306 + 1 = 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they get the next calendar year.
  return {yoe + era * 400 + (m <= 2), m, d};
}

bool IsLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int DaysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, as it indexes the table; the parser checks it before calling.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

struct LocalZone {
  int offset = 0;
  std::string name;
};

// Takes Unix seconds, not seconds since year 1. The offset is in seconds east of UTC and holds for
// that instant alone, since daylight saving can change it.
LocalZone LookupLocal(int64_t unix_sec) {
  time_t t = static_cast<time_t>(unix_sec);
  struct tm tm {};
  // localtime_r fails when the year does not fit struct tm; such instants read as UTC.
  if (localtime_r(&t, &tm) == nullptr) return {0, "UTC"};
  return {static_cast<int>(tm.tm_gmtoff), tm.tm_zone ? tm.tm_zone : ""};
}

void AppendInt(std::string& out, int64_t v, int width) {
  // Negates v + 1 and adds the 1 back unsigned, because -INT64_MIN does not fit int64_t.
  uint64_t u = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  if (v < 0) out += '-';
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  // width counts digits without the sign: 7 at width 2 gives "07", -5 at width 4 gives "-0005".
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

// The tokens NextChunk can find in a layout; kNone means that just literal text is left. The two
// fraction kinds differ in that kFracSecond9 drops trailing zeros and kFracSecond0 keeps them.
enum class Std {
  kNone,
  kLongMonth,
  kMonth,
  kNumMonth,
  kZeroMonth,
  kLongWeekDay,
  kWeekDay,
  kDay,
  kUnderDay,
  kZeroDay,
  kUnderYearDay,
  kZeroYearDay,
  kHour,
  kHour12,
  kZeroHour12,
  kMinute,
  kZeroMinute,
  kSecond,
  kZeroSecond,
  kLongYear,
  kYear,
  kPM,
  kpm,
  kTZ,
  kISO8601TZ,
  kISO8601SecondsTZ,
  kISO8601ShortTZ,
  kISO8601ColonTZ,
  kISO8601ColonSecondsTZ,
  kNumTZ,
  kNumSecondsTz,
  kNumShortTZ,
  kNumColonTZ,
  kNumColonSecondsTZ,
  kFracSecond0,
  kFracSecond9,
};

// One step through a layout: literal text, the token after it, and the rest still to be split. The
// views point into the layout, which must outlive the chunk. "on Jan 2" gives prefix "on ", kMonth
// and suffix " 2".
struct Chunk {
  std::string_view prefix;
  Std std = Std::kNone;
  int frac_digits = 0;
  std::string_view suffix;
  char frac_sep = '.';
};

bool StartsWithLower(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }
bool IsDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Splits layout at its first standard token, as Go's nextStdChunk does.
Chunk NextChunk(std::string_view layout) {
  auto at = [&](size_t i, Std std, size_t len) { return Chunk{layout.substr(0, i), std, 0, layout.substr(i + len)}; };
  // substr stops at the end of the layout, so a token cut short there compares unequal.
  auto has = [&](size_t i, std::string_view tok) { return layout.substr(i, tok.size()) == tok; };
  for (size_t i = 0; i < layout.size(); ++i) {
    switch (layout[i]) {
      case 'J':
        if (has(i, "Jan")) {
          if (has(i, "January")) return at(i, Std::kLongMonth, 7);
          // A lower-case letter after "Jan" means an ordinary word such as "Janet", which stays
          // literal.
          if (!StartsWithLower(layout.substr(i + 3))) return at(i, Std::kMonth, 3);
        }
        break;
      case 'M':
        if (has(i, "Mon")) {
          if (has(i, "Monday")) return at(i, Std::kLongWeekDay, 6);
          if (!StartsWithLower(layout.substr(i + 3))) return at(i, Std::kWeekDay, 3);
        }
        if (has(i, "MST")) return at(i, Std::kTZ, 3);
        break;
      case '0':
        if (i + 1 < layout.size() && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
          static constexpr Std k0x[] = {Std::kZeroMonth,  Std::kZeroDay,    Std::kZeroHour12,
                                        Std::kZeroMinute, Std::kZeroSecond, Std::kYear};
          // The second digit picks the token: "01" is the month, "02" the day, on to "06", the
          // two-digit year.
          return at(i, k0x[layout[i + 1] - '1'], 2);
        }
        if (has(i, "002")) return at(i, Std::kZeroYearDay, 3);
        break;
      case '1':
        // "15" must be tried before the bare "1". A digit from 1 to 5 is a token wherever it
        // stands, even inside words: "v3" prints the hour after the "v".
        if (has(i, "15")) return at(i, Std::kHour, 2);
        return at(i, Std::kNumMonth, 1);
      case '2':
        if (has(i, "2006")) return at(i, Std::kLongYear, 4);
        return at(i, Std::kDay, 1);
      case '_':
        if (has(i, "_2")) {
          // "_2006" is a literal underscore and a long year.
          if (has(i + 1, "2006")) return Chunk{layout.substr(0, i + 1), Std::kLongYear, 0, layout.substr(i + 5)};
          return at(i, Std::kUnderDay, 2);
        }
        if (has(i, "__2")) return at(i, Std::kUnderYearDay, 3);
        break;
      case '3':
        return at(i, Std::kHour12, 1);
      case '4':
        return at(i, Std::kMinute, 1);
      case '5':
        return at(i, Std::kSecond, 1);
      case 'P':
        if (has(i, "PM")) return at(i, Std::kPM, 2);
        break;
      case 'p':
        if (has(i, "pm")) return at(i, Std::kpm, 2);
        break;
      case '-':
        // Longer forms come first: "-07" is the start of the other four and would leave their
        // tails behind as text.
        if (has(i, "-070000")) return at(i, Std::kNumSecondsTz, 7);
        if (has(i, "-07:00:00")) return at(i, Std::kNumColonSecondsTZ, 9);
        if (has(i, "-0700")) return at(i, Std::kNumTZ, 5);
        if (has(i, "-07:00")) return at(i, Std::kNumColonTZ, 6);
        if (has(i, "-07")) return at(i, Std::kNumShortTZ, 3);
        break;
      case 'Z':
        if (has(i, "Z070000")) return at(i, Std::kISO8601SecondsTZ, 7);
        if (has(i, "Z07:00:00")) return at(i, Std::kISO8601ColonSecondsTZ, 9);
        if (has(i, "Z0700")) return at(i, Std::kISO8601TZ, 5);
        if (has(i, "Z07:00")) return at(i, Std::kISO8601ColonTZ, 6);
        if (has(i, "Z07")) return at(i, Std::kISO8601ShortTZ, 3);
        break;
      case '.':
      case ',':
        if (i + 1 < layout.size() && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
          const char ch = layout[i + 1];
          size_t j = i + 1;
          while (j < layout.size() && layout[j] == ch) ++j;
          // A digit after the run means it is no fraction. In "04.05" the run "0" is followed by
          // 5, so the point stays literal and "05" is found next as the seconds.
          if (!IsDigitAt(layout, j)) {
            return Chunk{layout.substr(0, i), ch == '0' ? Std::kFracSecond0 : Std::kFracSecond9,
                         static_cast<int>(j - (i + 1)), layout.substr(j), layout[i]};
          }
        }
        break;
      default:
        break;
    }
  }
  return Chunk{layout, Std::kNone, 0, {}};
}

// Writes the leading digits of the nine-digit fraction, cut and not rounded. For nsec 1,500,000
// the buffer is "001500000": three digits give ".001", nine with trim give ".0015". With trim, a
// fraction of zeros writes nothing, not even the separator.
void AppendFraction(std::string& out, char sep, int nsec, int digits, bool trim) {
  char buf[9];
  int v = nsec;
  for (int i = 8; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  // buf has nine digits, so a longer run in the layout still prints nine.
  if (digits > 9) digits = 9;
  if (trim) {
    while (digits > 0 && buf[digits - 1] == '0') --digits;
    if (digits == 0) return;
  }
  out += sep;
  out.append(buf, static_cast<size_t>(digits));
}

Error ParseError(std::string_view text, std::string_view elem, std::string_view value) {
  return errors::New("parsing time " + Quote(text) + " as " + Quote(kRFC3339) + ": cannot parse " + Quote(value) +
                     " as " + Quote(elem));
}

Error RangeError(std::string_view text, std::string_view what) {
  return errors::New("parsing time " + Quote(text) + ": " + std::string(what) + " out of range");
}

}  // namespace

void ThrowInvalidTime(std::string_view text) {
  throw std::invalid_argument("invalid RFC 3339 time " + Quote(text));
}

// offset counts for kFixed alone: kLocal looks its own up and kUTC forces 0. The carry comes
// first, because the lookup needs the final second. An nsec of -1 becomes one second less and
// 999,999,999.
Time Time::FromAbs(int64_t sec, int64_t nsec, Zone zone, int offset) {
  sec += FloorDiv(nsec, kNanosPerSecond);
  nsec = FloorMod(nsec, kNanosPerSecond);
  if (zone == Zone::kLocal) offset = LookupLocal(sec - kUnixToAbs).offset;
  if (zone == Zone::kUTC) offset = 0;
  return Time(sec, static_cast<int32_t>(nsec), offset, zone);
}

Time Time::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FromAbs(ts.tv_sec + kUnixToAbs, ts.tv_nsec, Zone::kLocal, 0);
}

Time Time::FromUnix(int64_t sec, int64_t nsec) { return FromAbs(sec + kUnixToAbs, nsec, Zone::kLocal, 0); }
Time Time::FromUnixMilli(int64_t msec) {
  // Floor division keeps the fraction positive before 1970: -1 ms is second -1 plus 999,000,000
  // ns.
  return FromUnix(FloorDiv(msec, 1000), FloorMod(msec, 1000) * 1'000'000);
}
Time Time::FromUnixNano(int64_t nsec) {
  return FromUnix(FloorDiv(nsec, kNanosPerSecond), FloorMod(nsec, kNanosPerSecond));
}

// Out-of-range fields carry over instead of failing. Month 14 of 2023 has m0 = 13, which adds one
// year and leaves 1, so February 2024.
Time Time::Date(int64_t year, int month, int day, int hour, int min, int sec, int64_t nsec, int offset_seconds) {
  int64_t m0 = static_cast<int64_t>(month) - 1;
  year += FloorDiv(m0, 12);
  m0 = FloorMod(m0, 12);
  // Days are counted on from the first of the month, so February 30 of 2023 is March 2, and day 0
  // is the last day of the month before.
  const int64_t days = DaysFromCivil(year, static_cast<int>(m0) + 1, 1) + (static_cast<int64_t>(day) - 1);
  const int64_t wall = days * kSecondsPerDay + int64_t{hour} * 3600 + int64_t{min} * 60 + sec;
  // The fields are wall time, so the offset is taken off to reach UTC: 12:00 at +3600 is 11:00
  // UTC.
  const int64_t abs = wall + kUnixToAbs - offset_seconds;
  return FromAbs(abs, nsec, offset_seconds == 0 ? Zone::kUTC : Zone::kFixed, offset_seconds);
}

Time Time::UTC() const { return Time(sec_, nsec_, 0, Zone::kUTC); }
Time Time::Local() const { return FromAbs(sec_, nsec_, Zone::kLocal, 0); }
Time Time::InOffset(int offset_seconds) const {
  // Offset 0 becomes kUTC, so ZoneName() says "UTC" and not the empty name of a fixed zone.
  return Time(sec_, nsec_, offset_seconds, offset_seconds == 0 ? Zone::kUTC : Zone::kFixed);
}

int64_t Time::Unix() const { return sec_ - kUnixToAbs; }
// nsec_ is not negative, so this rounds down: 1 ns before 1970 is -1 * 1000 + 999 = -1.
int64_t Time::UnixMilli() const { return Unix() * 1000 + nsec_ / 1'000'000; }
int64_t Time::UnixNano() const { return Unix() * kNanosPerSecond + nsec_; }

Time Time::Add(Duration d) const {
  const int64_t n = d.count();
  Time t = *this;
  t.sec_ += n / kNanosPerSecond;
  // The remainder has the sign of n, so the sum lies between -999,999,999 and 1,999,999,998 and a
  // single carry is enough.
  int64_t ns = t.nsec_ + n % kNanosPerSecond;
  if (ns >= kNanosPerSecond) {
    ++t.sec_;
    ns -= kNanosPerSecond;
  } else if (ns < 0) {
    --t.sec_;
    ns += kNanosPerSecond;
  }
  t.nsec_ = static_cast<int32_t>(ns);
  // The move may cross a daylight saving change, so the old offset may no longer hold.
  if (zone_ == Zone::kLocal) t.offset_ = LookupLocal(t.Unix()).offset;
  return t;
}

Time Time::AddDate(int years, int months, int days) const {
  // Date carries days the new month lacks: January 31 of 2023 plus one month is February 31, hence
  // March 3.
  Time t = Date(Year() + years, Month() + months, Day() + days, Hour(), Minute(), Second(), nsec_, offset_);
  if (zone_ != Zone::kLocal) return t.InOffset(offset_);
  // Re-resolve the wall time in the local zone: the offset may differ on the new date.
  const int64_t wall = t.sec_ + offset_;
  // The offset depends on the instant and the instant on the offset, so it takes two lookups, the
  // first reading the wall time as if it were UTC. Where clocks go from -5 h to -4 h at 07:00 UTC,
  // wall time 03:30 first finds -5 h; the second lookup, at 08:30 UTC, finds -4 h, and the result
  // is 07:30 UTC.
  const int guess = LookupLocal(wall - kUnixToAbs).offset;
  const int off = LookupLocal(wall - guess - kUnixToAbs).offset;
  return Time(wall - off, nsec_, off, Zone::kLocal);
}

Duration Time::Sub(const Time& other) const {
  // In 128 bits, as the seconds times 10^9 can pass int64_t; a difference beyond about 292 years
  // is held at the limit.
  const Int128 d = static_cast<Int128>(sec_ - other.sec_) * kNanosPerSecond + (nsec_ - other.nsec_);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (d > kMax) return Duration(kMax);
  if (d < kMin) return Duration(kMin);
  return Duration(static_cast<int64_t>(d));
}

Time Time::Truncate(Duration d) const {
  // Also keeps a zero d from reaching the division below.
  if (d.count() <= 0) return *this;
  const Int128 total = static_cast<Int128>(sec_) * kNanosPerSecond + nsec_;
  // Multiples of d are counted from 0001-01-01 UTC, whatever the zone, so truncating to 24 hours
  // gives midnight UTC and not local midnight.
  Int128 r = total % d.count();
  // Before year 1 the remainder is negative; adding d makes the result round down there too.
  if (r < 0) r += d.count();
  return Add(Duration(-static_cast<int64_t>(r)));
}

// Compares instants and ignores zones: 12:00+01:00 and 11:00Z give 0.
int Time::Compare(const Time& o) const {
  if (sec_ != o.sec_) return sec_ < o.sec_ ? -1 : 1;
  if (nsec_ != o.nsec_) return nsec_ < o.nsec_ ? -1 : 1;
  return 0;
}

int64_t Time::Year() const { return CivilFromDays(FloorDiv(LocalAbs() - kUnixToAbs, kSecondsPerDay)).year; }
int Time::Month() const { return CivilFromDays(FloorDiv(LocalAbs() - kUnixToAbs, kSecondsPerDay)).month; }
int Time::Day() const { return CivilFromDays(FloorDiv(LocalAbs() - kUnixToAbs, kSecondsPerDay)).day; }
int Time::Weekday() const {
  // 1970-01-01 was a Thursday.
  return static_cast<int>(FloorMod(FloorDiv(LocalAbs() - kUnixToAbs, kSecondsPerDay) + 4, 7));
}
int Time::YearDay() const {
  const int64_t days = FloorDiv(LocalAbs() - kUnixToAbs, kSecondsPerDay);
  // Counts from 1, so January 1 is day 1.
  return static_cast<int>(days - DaysFromCivil(CivilFromDays(days).year, 1, 1) + 1);
}
// Needs no kUnixToAbs: that distance is exactly 719,162 days, so midnight falls at the same
// remainder from either origin.
int Time::Hour() const { return static_cast<int>(FloorMod(LocalAbs(), kSecondsPerDay) / 3600); }
int Time::Minute() const { return static_cast<int>(FloorMod(LocalAbs(), 3600) / 60); }
int Time::Second() const { return static_cast<int>(FloorMod(LocalAbs(), 60)); }

std::string Time::ZoneName() const {
  switch (zone_) {
    case Zone::kUTC:
      return "UTC";
    case Zone::kLocal:
      return LookupLocal(Unix()).name;
    case Zone::kFixed:
      break;
  }
  // A fixed offset has no name; Format then writes the number in its place.
  return "";
}

std::string Time::Format(std::string_view layout) const {
  const int64_t days = FloorDiv(LocalAbs() - kUnixToAbs, kSecondsPerDay);
  const Civil c = CivilFromDays(days);
  const int hour = Hour(), minute = Minute(), second = Second();
  std::string out;
  out.reserve(layout.size() + 10);
  auto append_zone = [&](bool z_for_utc, bool colon, bool with_minutes, bool with_seconds) {
    if (z_for_utc && offset_ == 0) {
      out += 'Z';
      return;
    }
    // Whole minutes east of UTC: 19800 gives 330, written as +05:30.
    int zone = offset_ / 60;
    int abs_off = offset_;
    // An offset of -30 seconds has zone = 0, so offset_ is tested too, or the minus sign would be
    // lost.
    if (zone < 0 || offset_ < 0) {
      out += '-';
      zone = -zone;
      abs_off = -abs_off;
    } else {
      out += '+';
    }
    AppendInt(out, zone / 60, 2);
    if (with_minutes) {
      if (colon) out += ':';
      AppendInt(out, zone % 60, 2);
    }
    if (with_seconds) {
      if (colon) out += ':';
      AppendInt(out, abs_off % 60, 2);
    }
  };
  while (!layout.empty()) {
    const Chunk ch = NextChunk(layout);
    out += ch.prefix;
    // In the last chunk the prefix is the whole rest of the layout, so nothing is left to write.
    if (ch.std == Std::kNone) break;
    layout = ch.suffix;
    switch (ch.std) {
      case Std::kNone:
        break;
      case Std::kYear:
        // FloorMod keeps the two digits positive for years below zero: -1 gives 99.
        AppendInt(out, FloorMod(c.year, 100), 2);
        break;
      case Std::kLongYear:
        AppendInt(out, c.year, 4);
        break;
      case Std::kMonth:
        out.append(kMonthNames[c.month - 1], 3);
        break;
      case Std::kLongMonth:
        out += kMonthNames[c.month - 1];
        break;
      case Std::kNumMonth:
        AppendInt(out, c.month, 0);
        break;
      case Std::kZeroMonth:
        AppendInt(out, c.month, 2);
        break;
      case Std::kWeekDay:
        out.append(kDayNames[Weekday()], 3);
        break;
      case Std::kLongWeekDay:
        out += kDayNames[Weekday()];
        break;
      case Std::kDay:
        AppendInt(out, c.day, 0);
        break;
      case Std::kUnderDay:
        if (c.day < 10) out += ' ';
        AppendInt(out, c.day, 0);
        break;
      case Std::kZeroDay:
        AppendInt(out, c.day, 2);
        break;
      case Std::kUnderYearDay: {
        const int yd = YearDay();
        // Pads with spaces to three places: day 7 gets two, day 42 one.
        if (yd < 100) out += ' ';
        if (yd < 10) out += ' ';
        AppendInt(out, yd, 0);
        break;
      }
      case Std::kZeroYearDay:
        AppendInt(out, YearDay(), 3);
        break;
      case Std::kHour:
        AppendInt(out, hour, 2);
        break;
      case Std::kHour12:
      case Std::kZeroHour12: {
        int hr = hour % 12;
        // Midnight and noon both read 12 on this clock, and 13 becomes 1.
        if (hr == 0) hr = 12;
        AppendInt(out, hr, ch.std == Std::kHour12 ? 0 : 2);
        break;
      }
      case Std::kMinute:
        AppendInt(out, minute, 0);
        break;
      case Std::kZeroMinute:
        AppendInt(out, minute, 2);
        break;
      case Std::kSecond:
        AppendInt(out, second, 0);
        break;
      case Std::kZeroSecond:
        AppendInt(out, second, 2);
        break;
      case Std::kPM:
        out += hour >= 12 ? "PM" : "AM";
        break;
      case Std::kpm:
        out += hour >= 12 ? "pm" : "am";
        break;
      case Std::kISO8601TZ:
        append_zone(true, false, true, false);
        break;
      case Std::kISO8601SecondsTZ:
        append_zone(true, false, true, true);
        break;
      case Std::kISO8601ShortTZ:
        append_zone(true, false, false, false);
        break;
      case Std::kISO8601ColonTZ:
        append_zone(true, true, true, false);
        break;
      case Std::kISO8601ColonSecondsTZ:
        append_zone(true, true, true, true);
        break;
      case Std::kNumTZ:
        append_zone(false, false, true, false);
        break;
      case Std::kNumSecondsTz:
        append_zone(false, false, true, true);
        break;
      case Std::kNumShortTZ:
        append_zone(false, false, false, false);
        break;
      case Std::kNumColonTZ:
        append_zone(false, true, true, false);
        break;
      case Std::kNumColonSecondsTZ:
        append_zone(false, true, true, true);
        break;
      case Std::kTZ: {
        const std::string name = ZoneName();
        if (!name.empty()) {
          out += name;
        } else {
          append_zone(false, false, true, false);
        }
        break;
      }
      case Std::kFracSecond0:
      case Std::kFracSecond9:
        AppendFraction(out, ch.frac_sep, nsec_, ch.frac_digits, ch.std == Std::kFracSecond9);
        break;
    }
  }
  return out;
}

// A fixed offset has no name, so it appears twice, as in "+0530 +0530".
std::string Time::String() const { return Format("2006-01-02 15:04:05.999999999 -0700 MST"); }

// Reads left to right with pos as the cursor and returns the first failure. Calendar fields are
// range-checked after the whole text has been read, so "2024-13-01x" is reported as cut short at
// the "T" and not for its month.
Result<Time> Time::ParseRFC3339(std::string_view text) {
  std::string_view s = text;
  size_t pos = 0;
  // Takes exactly n digits and moves pos only on success, so the error quotes the text from the
  // start of the field.
  auto digits = [&](size_t n, std::string_view elem, int64_t& out) -> Status {
    if (pos + n > s.size()) return Unexpected(ParseError(text, elem, s.substr(pos)));
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const char c = s[pos + i];
      if (c < '0' || c > '9') return Unexpected(ParseError(text, elem, s.substr(pos)));
      v = v * 10 + (c - '0');
    }
    pos += n;
    out = v;
    return {};
  };
  auto literal = [&](std::string_view accepted, std::string_view elem) -> Status {
    if (pos >= s.size() || accepted.find(s[pos]) == std::string_view::npos) {
      return Unexpected(ParseError(text, elem, s.substr(pos)));
    }
    ++pos;
    return {};
  };
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  POMEX_RETURN_IF_ERROR(digits(4, "2006", year));
  POMEX_RETURN_IF_ERROR(literal("-", "-"));
  POMEX_RETURN_IF_ERROR(digits(2, "01", month));
  POMEX_RETURN_IF_ERROR(literal("-", "-"));
  POMEX_RETURN_IF_ERROR(digits(2, "02", day));
  POMEX_RETURN_IF_ERROR(literal("Tt", "T"));
  POMEX_RETURN_IF_ERROR(digits(2, "15", hour));
  POMEX_RETURN_IF_ERROR(literal(":", ":"));
  POMEX_RETURN_IF_ERROR(digits(2, "04", minute));
  POMEX_RETURN_IF_ERROR(literal(":", ":"));
  POMEX_RETURN_IF_ERROR(digits(2, "05", second));
  int64_t nsec = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t n = 0;
    int64_t scale = kNanosPerSecond;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past nanoseconds are dropped, not rounded.
      if (n < 9) {
        // The first digit counts 100,000,000 ns, the next a tenth of that: ".25" is 200,000,000 +
        // 50,000,000.
        scale /= 10;
        nsec += (s[pos] - '0') * scale;
      }
      // Also counts the dropped digits, which must still be passed over to reach the zone.
      ++n;
      ++pos;
    }
    // pos - 1 puts the point itself into the quoted text.
    if (n == 0) return Unexpected(ParseError(text, "Z07:00", s.substr(pos - 1)));
  }
  int offset = 0;
  bool utc = false;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
    utc = true;
  } else {
    if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) {
      return Unexpected(ParseError(text, "Z07:00", s.substr(pos)));
    }
    const int sign = s[pos] == '-' ? -1 : 1;
    const size_t zone_start = pos;
    ++pos;
    int64_t oh = 0, om = 0;
    if (!digits(2, "Z07:00", oh) || !literal(":", "Z07:00") || !digits(2, "Z07:00", om)) {
      // Replaces the inner error so that the message quotes the whole offset: "+0530" fails at the
      // missing colon but is shown from its sign.
      return Unexpected(ParseError(text, "Z07:00", s.substr(zone_start)));
    }
    if (oh > 23 || om > 59) return Unexpected(RangeError(text, "time zone offset"));
    // The sign applies to hours and minutes alike: "-05:30" is -(18000 + 1800) = -19800.
    offset = sign * static_cast<int>(oh * 3600 + om * 60);
  }
  if (pos != s.size()) {
    return Unexpected(errors::New("parsing time " + Quote(text) + ": extra text: " + Quote(s.substr(pos))));
  }
  // Checked before the day, because DaysIn indexes its table by month. These checks have to come
  // before Date, which would quietly carry February 30 into March.
  if (month < 1 || month > 12) return Unexpected(RangeError(text, "month"));
  if (day < 1 || day > DaysIn(static_cast<int>(month), year)) return Unexpected(RangeError(text, "day"));
  if (hour > 23) return Unexpected(RangeError(text, "hour"));
  if (minute > 59) return Unexpected(RangeError(text, "minute"));
  // A leap second, written as 60, is refused.
  if (second > 59) return Unexpected(RangeError(text, "second"));
  Time t = Date(year, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
                static_cast<int>(minute), static_cast<int>(second), nsec, offset);
  // "Z" stays UTC even where the local offset is 0; "+00:00" becomes local time there, and UTC
  // elsewhere through InOffset.
  if (utc) return t;
  // As Go does, a numeric offset that matches the local zone at that instant reads as local.
  if (LookupLocal(t.Unix()).offset == offset) return t.Local();
  return t.InOffset(offset);
}

}  // namespace pomex
