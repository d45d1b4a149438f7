/*
 * Turns settings, size texts and release metadata into the plain values the site searches build
 * requests and entries from. The functions keep no state and do not change the metadata. Missing
 * input gives an empty string, no value or an untouched entry, not an error, so callers must test
 * for that.
 */
#include "trackers/dupechecking/site_helpers.h"

#include <cmath>
#include <cstdlib>

#include "base/strings.h"
#include "trackers/dupechecking/common.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/url.h"

namespace pomex::trackers::dupechecking {

std::string trackerBaseURL(std::string_view tracker, std::string_view fallback, const config::Config& cfg) {
  // With no settings for the tracker an empty address is passed on, and the fallback then applies.
  auto [tc, found] = trackerCfg(tracker, cfg);
  return trackers::impl::commonhttp::ConfiguredBaseURL(found ? std::string_view(tc.URL) : std::string_view(), fallback);
}

std::string siteBaseURL(std::string_view tracker, const config::Config& cfg) {
  const auto* site = trackers::impl::commonhttp::Site(tracker);
  return trackerBaseURL(tracker, site != nullptr ? site->defaultBase : std::string_view(), cfg);
}

// Needs a number and a unit, so "1234" gives no value.
std::optional<int64_t> parseSizeBytes(std::string_view text) {
  auto m = sizePattern().FindStringSubmatch(strings::TrimSpace(text));
  if (m.size() < 3) return std::nullopt;
  char* end = nullptr;
  std::string number = m[1];
  double value = std::strtod(number.c_str(), &end);
  if (end == number.c_str()) return std::nullopt;
  std::string unit = strings::ToLower(strings::TrimSpace(m[2]));
  // Units with an "i" count in powers of 1024, the others in powers of 1000; plain bytes keep 1.
  // "1.5 GiB" is 1.5 * 1073741824 = 1610612736.
  double mult = 1;
  if (unit == "kb")
    mult = 1e3;
  else if (unit == "mb")
    mult = 1e6;
  else if (unit == "gb")
    mult = 1e9;
  else if (unit == "tb")
    mult = 1e12;
  else if (unit == "kib")
    mult = 1024.0;
  else if (unit == "mib")
    mult = 1048576.0;
  else if (unit == "gib")
    mult = 1073741824.0;
  else if (unit == "tib")
    mult = 1099511627776.0;
  return static_cast<int64_t>(std::round(value * mult));
}

void addSize(api::DupeEntry& entry, std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return;
  // Stored before parsing, so a text that is no size, such as "unknown", is still kept for display
  // while SizeKnown stays as it was.
  entry.SizeText = std::string(t);
  if (auto bytes = parseSizeBytes(t)) {
    entry.SizeBytes = *bytes;
    entry.SizeKnown = true;
  }
}

std::string categoryOfSiteMeta(const api::PreparedMetadata& meta) {
  for (std::string_view c : {std::string_view(meta.ExternalIDs.Category), std::string_view(meta.DarodIrarCategory)}) {
    std::string_view t = strings::TrimSpace(c);
    if (!t.empty()) return strings::ToUpper(t);
  }
  return "";
}

// Both numbers must be above 0; a season pack with episode 0 uses the texts, so "S01" and "" give
// "S01". The padding is a minimum: episode 100 gives "E100".
std::string resolveSeasonEpisodeQuery(const api::PreparedMetadata& meta) {
  if (meta.SeasonInt > 0 && meta.EpisodeInt > 0) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "S%02lldE%02lld", static_cast<long long>(meta.SeasonInt),
                  static_cast<long long>(meta.EpisodeInt));
    return buf;
  }
  return std::string(strings::TrimSpace(meta.SeasonStr + meta.EpisodeStr));
}

// bdmv and dvd come from DiscType, remux and disc from Type, so disc may be set with neither of
// the first two. Comparisons ignore case and outer spaces.
siteFacts siteFactsOf(const api::PreparedMetadata& meta) {
  siteFacts f;
  f.res = std::string(strings::TrimSpace(meta.Release.Resolution));
  f.category = categoryOfSiteMeta(meta);
  std::string_view disc = strings::TrimSpace(meta.DiscType);
  std::string_view type = strings::TrimSpace(meta.Type);
  f.bdmv = strings::EqualFold(disc, "BDMV");
  f.dvd = strings::EqualFold(disc, "DVD");
  f.remux = strings::EqualFold(type, "REMUX");
  f.disc = strings::EqualFold(type, "DISC");
  f.uhd = strings::EqualFold(strings::TrimSpace(meta.UHD), "UHD");
  return f;
}

}  // namespace pomex::trackers::dupechecking
