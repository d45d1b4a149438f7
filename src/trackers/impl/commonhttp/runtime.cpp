/*
 * Turns written durations into whole minutes and names into unaccented text.
 * ParseDurationValueMinutes picks a reader by the form of the value; the readers work in seconds
 * and roundedMinutes gives the result. From a report, 0 means no usable time, which lets
 * ResolveRuntimeMinutes move on to its next source. StripDiacritics stands apart and returns its
 * input when ICU fails.
 */
#include "trackers/impl/commonhttp/runtime.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/json.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/artifacts.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

const Regexp& durationLinePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?im)^\s*duration(?:\s*/\s*string[123]?)?\s*:\s*(.+)$)");
  return re;
}
const Regexp& durationTokenPattern() {
  // The closing word boundary keeps the "m" of "5 months" from being read as minutes.
  static const Regexp re = Regexp::MustCompile(
      R"((?i)(\d+(?:\.\d+)?)\s*(milliseconds?|msecs?|ms|hours?|hrs?|hr|h|minutes?|mins?|min|mn|m|seconds?|secs?|sec|s)\b)");
  return re;
}
const Regexp& isoDurationPattern() {
  // A part left out comes back as an empty group, which component reads as 0.
  static const Regexp re =
      Regexp::MustCompile(R"((?i)^pt(?:(\d+(?:\.\d+)?)h)?(?:(\d+(?:\.\d+)?)m)?(?:(\d+(?:\.\d+)?)s)?$)");
  return re;
}

std::optional<double> readNumber(std::string_view text) {
  std::string t(strings::TrimSpace(text));
  std::erase(t, ',');
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars also accepts "inf" and "nan", hence isfinite; trailing text such as "52min" is
  // refused.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// 0 for blank, unreadable or negative.
double component(std::string_view text) {
  auto v = readNumber(text);
  return v && *v > 0 ? *v : 0;
}

int64_t roundedMinutes(double seconds) { return seconds > 0 ? static_cast<int64_t>(std::round(seconds / 60)) : 0; }

double unitSeconds(std::string unit) {
  unit = strings::ToLower(unit);
  // Tested before the switch, which sees the first letter only and would take "ms" for minutes.
  if (unit.starts_with("ms") || unit.starts_with("msec") || unit.starts_with("milli")) return 0.001;
  switch (unit.front()) {
    case 'h':
      return 3600;
    case 'm':
      return 60;  // m, mn, min, mins, minute, minutes
    default:
      return 1;  // s, sec, secs, second, seconds
  }
}

double tokenSeconds(std::string_view value) {
  double total = 0;
  for (const auto& m : durationTokenPattern().FindAllStringSubmatch(value, -1)) {
    auto n = readNumber(m[1]);
    if (!n || *n <= 0) continue;
    total += *n * unitSeconds(m[2]);
  }
  return total;
}

// Works from the right so that the last part is seconds however many there are: "1:52" is 52 + 60
// = 112 s.
double clockSeconds(std::string_view value) {
  std::vector<std::string> parts = strings::Split(strings::TrimSpace(value), ":");
  if (parts.size() < 2) return 0;
  double sum = 0, multiplier = 1;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    // A blank part leaves the multiplier alone, so "01::52" is 112 s as well.
    if (strings::TrimSpace(*it).empty()) continue;
    auto n = readNumber(*it);
    if (!n || *n < 0) return 0;
    sum += *n * multiplier;
    multiplier *= 60;
  }
  return sum;
}

}  // namespace

int64_t ParseDurationValueMinutes(std::string_view raw) {
  std::string_view value = strings::TrimSpace(raw);
  if (value.empty()) return 0;
  if (auto iso = isoDurationPattern().FindStringSubmatch(value); !iso.empty())
    return roundedMinutes(3600 * component(iso[1]) + 60 * component(iso[2]) + component(iso[3]));
  // A colon settles the form: an unreadable clock gives 0 and the units are not tried.
  if (value.find(':') != std::string_view::npos) return roundedMinutes(clockSeconds(value));
  // Units that round to 0 fall through to the bare number test, where "90 ms" reads as 90 and
  // stays under the threshold.
  if (int64_t m = roundedMinutes(tokenSeconds(value)); m > 0) return m;
  std::vector<std::string> words = strings::Fields(value);
  auto n = words.empty() ? std::nullopt : readNumber(words.front());
  if (n && *n > kBareMillisecondsThreshold) return static_cast<int64_t>(std::round(*n / 60000));
  return 0;
}

int64_t ParseReportDurationMinutes(std::string_view report) {
  // Lines that read as 0 are passed over, so "Duration : 0 ms" does not hide a later, usable line.
  for (const auto& m : durationLinePattern().FindAllStringSubmatch(report, -1))
    if (int64_t minutes = ParseDurationValueMinutes(m[1]); minutes > 0) return minutes;
  return 0;
}

int64_t ParseBDInfoLengthMinutes(std::string_view length) {
  std::string_view t = strings::TrimSpace(length);
  if (t.empty() || t == "<nil>") return 0;
  std::vector<std::string> parts = strings::Split(t, ":");
  if (parts.size() != 3) return 0;
  double seconds = 0;
  for (const std::string& p : parts) {
    auto n = readNumber(p);
    if (!n || *n < 0) return 0;
    // Each step raises the sum so far by 60: "1:52:33.456" goes 1, 112, 6753.456 s, which is 113
    // minutes. Unlike in clockSeconds, a blank part makes the result 0.
    seconds = seconds * 60 + *n;
  }
  return roundedMinutes(seconds);
}

int64_t ResolveRuntimeMinutes(const api::PreparedMetadata& meta) {
  if (int64_t m = ParseReportDurationMinutes(ReadOptionalFile(meta.DarodIrarTextPath)); m > 0) return m;
  if (int64_t m = ParseReportDurationMinutes(strings::TrimSpace(meta.DVDVOBDarodIrarText)); m > 0) return m;
  if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV") && meta.BDInfo.get()) {
    const json::Value& bd = *meta.BDInfo.get();
    if (const json::Value* length = bd.is_object() ? json::FindExact(bd, "length") : nullptr) {
      std::string text = length->is_string() ? length->get<std::string>() : length->dump();
      if (int64_t m = ParseBDInfoLengthMinutes(text); m > 0) return m;
    }
  }
  const api::ExternalMetadata& ext = meta.ExternalMetadata;
  if (ext.IMDB && ext.IMDB->RuntimeMinutes > 0) return ext.IMDB->RuntimeMinutes;
  // A TMDB record ends the search even at 0, whereas IMDb has to give more than 0.
  if (ext.TMDB) return ext.TMDB->Runtime;
  if (ext.TVmaze) return ext.TVmaze->Runtime;
  return 0;
}

std::string StripDiacritics(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (source.isBogus() || (!text.empty() && source.isEmpty())) return std::string(text);
  icu::UnicodeString decomposed = nfd->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    // Decomposing has split "é" into "e" and a separate accent, so dropping the mark leaves the
    // letter; stepping by code point keeps surrogate pairs whole.
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    i += U16_LENGTH(c);
  }
  // Joins again what was split but not dropped, such as the parts of Hangul syllables.
  icu::UnicodeString composed = nfc->normalize(kept, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

}  // namespace pomex::trackers::impl::commonhttp
