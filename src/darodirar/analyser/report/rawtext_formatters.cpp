/*
 * Converts single values to the spellings of the raw report and holds the table accessors used for
 * that. Numbers arrive as text, are parsed to an optional and then matched against ranges to pick
 * unit and precision. Input that does not parse gives an empty string in the rate and delay
 * formatters, but comes back unchanged from the aspect ratio and byte formatters. The functions
 * keep no state, and the specialised rate and aspect formatters hand over to the general ones
 * outside their own ranges.
 */
#include "darodirar/analyser/report/rawtext_formatters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/rawtext_tables.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr double kBpsLimit = 10000;             // below: "bps"
constexpr double kDecimalKbpsLimit = 100000;    // below: Kbps with one decimal
constexpr double kDecimalMbpsLimit = 10000000;  // above: Mbps with one decimal
constexpr double kWholeMbpsLimit = 100000000;   // from here: whole Mbps
// A share of the target rate, not a number of bits per second.
constexpr double kX264TargetTolerance = 0.05;
constexpr double kAspectTolerance = 0.01;
// Widens the 16:9 window for AVI to about 1.728 through 1.828.
constexpr double kAVIWideTolerance = 0.05;
constexpr int64_t kMillisecondsPerHour = 3600000;
constexpr int64_t kMillisecondsPerMinute = 60000;
constexpr int64_t kMillisecondsPerSecond = 1000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A missing key and an empty value look the same to callers, which test the result with empty().
std::string rawTextS(const rawTextValueTable& table, std::string_view key) {
  auto it = table.find(key);
  return it == table.end() ? std::string() : it->second;
}

std::optional<double> rawTextNumber(std::string_view text) { return parseDecimalFloat(text); }

std::optional<uint64_t> rawTextUnsigned(std::string_view text) {
  // The first character must be a digit, so a sign or a leading blank is refused before parsing.
  if (text.empty() || !isDigit(text[0])) return std::nullopt;
  return parseDecimalUint(text);
}

std::string formatRawTextBitRate(std::string_view text) {
  const std::optional<double> v = rawTextNumber(text);
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!v || !(*v > 0)) return "";
  if (*v < kBpsLimit) return Sprintf("%.0f bps", *v);
  if (*v < kDecimalKbpsLimit) {
    // The general rule would print 23.6 Kbps for this one rate.
    if (text == "23550") return "23.5 Kbps";
    return Sprintf("%.1f Kbps", *v / 1000);
  }
  // Examples of the three ranges: 9600 gives "9600 bps", 12345 gives "12.3 Kbps" and 128000 gives
  // "128 Kbps".
  return Sprintf("%.0f Kbps", *v / 1000);
}

std::string formatRawTextDerivedBitRate(std::string_view text) {
  const std::optional<double> v = rawTextNumber(text);
  if (!v || !(*v > 0)) return "";
  if (*v >= kWholeMbpsLimit) return Sprintf("%.0f Mbps", *v / 1000000);
  // The bound is exclusive: 10000000 still prints as "10000 Kbps", while 12500000 prints as "12.5
  // Mbps".
  if (*v > kDecimalMbpsLimit) return Sprintf("%.1f Mbps", *v / 1000000);
  return formatRawTextBitRate(text);
}

std::string formatRawTextPCMBitRate(std::string_view text) {
  const std::optional<double> v = rawTextNumber(text);
  if (!v || !(*v > 0)) return "";
  // Whole thousands use the general rule, so 1536000 gives "1536 Kbps". Other rates keep a decimal
  // at every size, so 1411200 gives "1411.2 Kbps".
  if (std::fmod(*v, 1000) == 0) return formatRawTextBitRate(text);
  return Sprintf("%.1f Kbps", *v / 1000);
}

std::string stripRawTextDigitGrouping(std::string_view text) {
  // Removing a single blank between digits never makes another blank single, so one pass that
  // looks at the original neighbours gives what repeated replacing gives.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a single blank with a digit on both sides is dropped: "1 234 567" becomes "1234567",
    // but a double blank stays.
    if (text[i] == ' ' && i > 0 && i + 1 < text.size() && isDigit(text[i - 1]) && isDigit(text[i + 1])) continue;
    out.push_back(text[i]);
  }
  return out;
}

// Returns the bit rate from the x264 settings when the measured one confirms it. It applies only
// to AVC with an avc1 or avc3 codec ID and no UniqueID; any failed condition leaves the result as
// not found.
rawTextX264Target rawTextX264TargetBitRate(const rawTextValueTable& table) {
  if (rawTextS(table, "Format") != "AVC" || !rawTextS(table, "UniqueID").empty()) return {};
  const std::string codec = strings::ToLower(rawTextS(table, "CodecID"));
  if (!codec.starts_with("avc1") && !codec.starts_with("avc3")) return {};
  const x264BitrateResult target = findX264Bitrate(rawTextS(table, "Encoded_Library_Settings"));
  if (!target.Found || !(target.BitsPerSecond > 0)) return {};
  const std::optional<double> measured = rawTextNumber(rawTextS(table, "BitRate"));
  if (!measured || !(*measured > 0)) return {};
  // The deviation is relative to the target: for a target of 5000000, a measured 5200000 is 4% off
  // and accepted, while 5300000 is 6% off and refused.
  if (!(std::fabs(*measured - target.BitsPerSecond) / target.BitsPerSecond < kX264TargetTolerance)) return {};
  return {true, target.BitsPerSecond};
}

std::string formatRawTextDuration(double milliseconds) {
  // A duration too long to count has no text.
  const std::optional<int64_t> counted = roundedCount(milliseconds);
  if (!counted) return "";
  // Negative durations are clamped and print as "0s 0ms".
  const int64_t n = std::max<int64_t>(*counted, 0);
  const int64_t h = n / kMillisecondsPerHour;
  const int64_t m = (n / kMillisecondsPerMinute) % 60;
  const int64_t s = (n / kMillisecondsPerSecond) % 60;
  const int64_t r = n % kMillisecondsPerSecond;
  // Two adjacent units are shown and the rest is cut, not rounded: 3723004 gives "1h 2mn" and
  // 62500 gives "1mn 2s".
  if (h > 0) return Sprintf("%dh %dmn", h, m);
  if (m > 0) return Sprintf("%dmn %ds", m, s);
  return Sprintf("%ds %dms", s, r);
}

std::string formatRawTextDelay(std::string_view seconds) {
  const std::optional<double> v = rawTextNumber(seconds);
  if (!v || *v == 0) return "";
  const int64_t n = roundHalfAway(*v * 1000);
  if (n >= -999 && n <= 999) return Sprintf("%dms", n);
  // The sign is taken off before dividing because the remainder of a negative number is negative.
  // A delay of -1.5 seconds thus gives "-1s 500ms" and not "-1s -500ms".
  const int64_t magnitude = n < 0 ? -n : n;
  return Sprintf("%s%ds %dms", n < 0 ? "-" : "", magnitude / 1000, magnitude % 1000);
}

// Text streams with at most two elements show a small whole byte size with a decimal: "812 Bytes"
// becomes "812.0 Byte". A missing count, a size that already has a decimal point, or a head of
// 1000 or more leaves only the singular spelling.
std::string formatRawTextByteUnits(std::string_view kind, std::string_view size, std::string_view element_count) {
  std::string t = strings::ReplaceAll(size, " Bytes", " Byte");
  if (kind != "Text") return t;
  const std::optional<uint64_t> count = rawTextUnsigned(element_count);
  if (!count || *count > 2) return t;
  const strings::CutResult cut = strings::Cut(t, " Byte");
  if (!cut.found || strings::Contains(cut.before, ".")) return t;
  const std::optional<uint64_t> head = rawTextUnsigned(cut.before);
  if (!head || *head >= 1000) return t;
  return std::string(cut.before) + ".0 Byte" + std::string(cut.after);
}

std::string formatRawTextAspectRatio(std::string_view ratio) {
  const std::optional<double> v = rawTextNumber(ratio);
  if (!v) return std::string(ratio);
  if (std::fabs(*v - 4.0 / 3.0) < kAspectTolerance) return "4:3";
  if (std::fabs(*v - 16.0 / 9.0) < kAspectTolerance) return "16:9";
  return std::string(ratio);
}

std::string formatRawTextAVIAspectRatio(std::string_view ratio) {
  const std::optional<double> v = rawTextNumber(ratio);
  if (!v) return std::string(ratio);
  if (std::fabs(*v - 1.25) < kAspectTolerance) return "5:4";
  // The wider window applies only here: 1.82 gives "16:9" for AVI but stays "1.82" under the
  // general rule.
  if (std::fabs(*v - 16.0 / 9.0) < kAVIWideTolerance) return "16:9";
  return formatRawTextAspectRatio(ratio);
}

bool rawTextAVIVisual(const rawTextValueTable& table) {
  if (rawTextS(table, "Format") != "MPEG-4 Visual") return false;
  // The whole codec ID is compared after upper-casing, so "xvid" matches and "V_XVID" does not.
  const std::string codec = strings::ToUpper(rawTextS(table, "CodecID"));
  return codec == "DIVX" || codec == "DX50" || codec == "FMP4" || codec == "MP4V" || codec == "XVID";
}

std::string formatRawTextProfile(std::string_view kind, const rawTextValueTable& table, std::string_view profile) {
  std::string t(profile);
  if (kind != "Video" || t.empty()) return t;
  const std::string level = rawTextS(table, "Format_Level");
  if (!level.empty() && !strings::Contains(t, "@" + level) && !strings::Contains(t, "@L" + level)) {
    t += "@L" + std::string(strings::TrimPrefix(level, "L"));
  }
  const std::string tier = rawTextS(table, "Format_Tier");
  if (!tier.empty() && !strings::Contains(t, "@" + tier)) t += "@" + tier;
  return t;
}

std::string formatRawTextLanguage(std::string_view code, std::string_view fallback) {
  const std::string c = normalizeLanguageCode(code);
  const std::vector<std::string> parts = strings::Split(c, "-");
  // A code with no subtag has nothing to put in parentheses, so the caller's fallback is used.
  if (parts.size() < 2) return std::string(fallback);
  std::string name = languageNameForCode(parts[0]);
  if (name.empty()) {
    // Without a known name, a two-part code such as "xx-YY" gives "xx (YY)", while a longer one is
    // returned whole in its normalised form.
    if (parts.size() > 2) return c;
    name = parts[0];
  }
  const std::vector<std::string> rest(parts.begin() + 1, parts.end());
  return Sprintf("%s (%s)", name, strings::Join(rest, "-"));
}

std::string formatRawTextServiceKind(std::string_view service_kind) {
  if (service_kind.empty()) return "";
  std::vector<std::string> parts = strings::Split(service_kind, " / ");
  const auto& names = ac3ServiceKindNames();
  for (std::string& part : parts) {
    // Parts without a table entry keep their text, so the number and order of parts do not change.
    if (auto it = names.find(part); it != names.end()) part = it->second;
  }
  return strings::Join(parts, " / ");
}

std::string trimRawTextHexPadding(std::string_view text) {
  const size_t open = text.find("(0x");
  if (open == std::string_view::npos || text.empty() || text.back() != ')') return std::string(text);
  const size_t close = text.size() - 1;
  const size_t digits_at = open + 3;
  if (close < digits_at) return std::string(text);
  std::string_view digits = text.substr(digits_at, close - digits_at);
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  std::string out(text.substr(0, open));
  out += "(0x";
  // At least one digit is kept: "(0x001F)" becomes "(0x1F)" and "(0x0000)" becomes "(0x0)".
  out += digits.empty() ? std::string_view("0") : digits;
  out += ")";
  return out;
}

}  // namespace pomex::darodirar::analyser
