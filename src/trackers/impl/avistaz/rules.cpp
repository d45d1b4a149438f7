// The upload rules of the sister sites AvistaZ, CinemaZ and PrivateHD: content goes to the site of
// its origin and age, and PrivateHD adds technical rules.
#include "trackers/impl/avistaz/rules.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "base/strings.h"
#include "base/time.h"
#include "trackers/rules_internal.h"

namespace pomex::trackers::impl::avistaz {

namespace {

// Content this old belongs on CinemaZ.
constexpr int64_t kAZFamilyOldContentYears = 50;

// Built once on first use and returned by reference. Entries must be upper case, because
// intersects changes the case of the release's codes only. The list shares no code with
// cinemaZCountries or asianCountries, so a release with a single origin falls into at most one of
// the three.
const std::vector<std::string_view>& englishLanguageCountries() {
  static const std::vector<std::string_view> set = {"AG", "AI", "AU", "BB", "BM", "BS", "BZ", "CA", "CW",
                                                    "DM", "GB", "GD", "IE", "JM", "KN", "KY", "LC", "MS",
                                                    "NZ", "PR", "TC", "TT", "US", "VC", "VG", "VI"};
  return set;
}

const std::vector<std::string_view>& asianCountries() {
  static const std::vector<std::string_view> set = {"BD", "BN", "BT", "CN", "HK", "ID", "IN", "JP", "KH",
                                                    "KP", "KR", "LA", "LK", "MM", "MN", "MO", "MY", "NP",
                                                    "PH", "PK", "SG", "TH", "TL", "TW", "VN"};
  return set;
}

// Without TMDB data the list is empty, and then no country rule fires on any of the three sites;
// PrivateHD's age rule can still apply through the release's own year.
std::vector<std::string> tmdbOriginCountries(const api::PreparedMetadata& meta) {
  if (!meta.ExternalMetadata.TMDB) return {};
  return meta.ExternalMetadata.TMDB->OriginCountry;
}

// Compares exactly, so callers must first bring the value to the case used in their list: upper
// for groups, lower for everything else.
bool azInList(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Origins that AvistaZ and PrivateHD send to CinemaZ. CinemaZ's own check uses czAllowedCountries,
// and the two lists differ: "TR" is only in the other one, so it passes on AvistaZ, is blocked on
// PrivateHD and is accepted on CinemaZ.
const std::vector<std::string_view>& cinemaZCountries() {
  static const std::vector<std::string_view> set = {
      "AD", "AL", "AO", "AR", "AS", "AT", "AW", "AX", "BA", "BE", "BF", "BG", "BI", "BJ", "BL", "BO", "BQ", "BR",
      "BV", "BW", "BY", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CO", "CR", "CU", "CV", "CX", "CZ",
      "DE", "DJ", "DK", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK", "FM", "FO", "FR",
      "GA", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR", "GS", "GT", "GU", "GW", "GY", "HM", "HN",
      "HR", "HT", "HU", "IM", "IO", "IS", "IT", "JE", "KE", "KI", "KM", "LI", "LR", "LS", "LT", "LU", "LV", "LY",
      "MA", "MC", "MD", "ME", "MF", "MG", "MH", "MK", "ML", "MP", "MQ", "MR", "MT", "MU", "MW", "MX", "MZ", "NA",
      "NC", "NE", "NF", "NG", "NI", "NL", "NO", "NR", "NU", "PA", "PE", "PF", "PG", "PL", "PM", "PN", "PT", "PW",
      "PY", "RE", "RO", "RS", "RU", "RW", "SB", "SC", "SD", "SE", "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO",
      "SR", "SS", "ST", "SU", "SV", "SX", "SZ", "TD", "TF", "TG", "TK", "TN", "TO", "TV", "TZ", "UA", "UG", "UM",
      "UY", "VA", "VE", "VU", "WF", "WS", "XC", "YT", "ZA", "ZM", "ZW"};
  return set;
}

// Consulted for CinemaZ alone, and only after the English and Asian redirects have not applied, so
// a code listed here does not override those.
const std::vector<std::string_view>& czAllowedCountries() {
  static const std::vector<std::string_view> set = {
      "AD", "AE", "AG", "AI", "AL", "AO", "AR", "AT", "AW", "AX", "BA", "BE", "BF", "BG", "BH", "BI", "BJ", "BL",
      "BO", "BQ", "BR", "BV", "BW", "BY", "CD", "CF", "CG", "CH", "CI", "CL", "CM", "CO", "CU", "CV", "CY", "CZ",
      "DE", "DJ", "DK", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FK", "FO", "FR", "GA", "GF",
      "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR", "GS", "GT", "GW", "GY", "HN", "HR", "HT", "HU", "IL", "IO",
      "IQ", "IR", "IS", "IT", "JO", "KE", "KM", "KW", "LB", "LI", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC",
      "MD", "ME", "MF", "MG", "MK", "ML", "MQ", "MR", "MT", "MU", "MW", "MX", "MZ", "NA", "NE", "NG", "NI", "NL",
      "NO", "OM", "PA", "PE", "PL", "PM", "PS", "PT", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SC", "SD",
      "SE", "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "SS", "ST", "SU", "SV", "SX", "SY", "SZ", "TD",
      "TF", "TG", "TN", "TR", "TZ", "UA", "UG", "UY", "VA", "VE", "XC", "YE", "YT", "ZA", "ZM", "ZW"};
  return set;
}

// One shared code is enough, so a co-production can match several lists at once. Codes are trimmed
// and upper-cased first: " us " matches "US". An empty list of codes matches nothing.
bool intersects(const std::vector<std::string>& codes, const std::vector<std::string_view>& set) {
  for (const std::string& c : codes) {
    const std::string code = strings::ToUpper(strings::TrimSpace(c));
    if (std::find(set.begin(), set.end(), code) != set.end()) return true;
  }
  return false;
}

bool isOlderThan50Years(const api::PreparedMetadata& meta, int64_t currentYear) {
  int64_t year = meta.Release.Year;
  // The TMDB year stands in only when the release year is exactly 0; a negative release year is
  // not replaced and counts as not old. In 2025 a title of 1975 is old (50 years) and one of 1976
  // is not (49).
  if (year == 0 && meta.ExternalMetadata.TMDB) year = meta.ExternalMetadata.TMDB->Year;
  if (year <= 0) return false;
  return currentYear - year >= kAZFamilyOldContentYears;
}

bool isOlderThan50Years(const api::PreparedMetadata& meta) {
  return isOlderThan50Years(meta, Time::Now().UTC().Year());
}

// Gathers every failure instead of stopping at the first; an empty result means the release
// passes. The id is compared exactly, so anything but the three upper-case names gets only the
// content type and anime checks.
std::vector<api::RuleFailure> evaluateAZFamilyRules(std::string_view id, const api::PreparedMetadata& meta,
                                                    int64_t currentYear) {
  std::vector<api::RuleFailure> out;
  // Writes into the local list by reference and is also handed to evaluatePHDTechnicalRules, so it
  // must not be kept beyond this call.
  auto add = [&out](std::string_view rule, std::string_view reason) { out.push_back(makeRuleFailure(rule, reason)); };

  const std::string category = strings::ToUpper(strings::TrimSpace(resolveCategory(meta)));
  if (category != "MOVIE" && category != "TV") add("content_type", "only movies and TV shows are allowed");
  if (meta.Anime) add("anime_redirect", "anime should be uploaded to AnimeTorrents instead");

  const std::vector<std::string> origin = tmdbOriginCountries(meta);
  const bool old = isOlderThan50Years(meta, currentYear);
  const bool english = intersects(origin, englishLanguageCountries());
  const bool asian = intersects(origin, asianCountries());

  if (id == "AZ") {
    // The English test comes first, so a release from both US and FR is sent to PrivateHD and gets
    // one redirect, not two.
    if (english) {
      add("country_redirect", "major English-language content belongs on PrivateHD");
    } else if (intersects(origin, cinemaZCountries())) {
      add("country_redirect", "non-Asian western content belongs on CinemaZ");
    }
  } else if (id == "CZ") {
    // Old English-language titles fall through this test. A US title of 1970 checked in 2025 then
    // meets no Asian code and is exempted from the region block, so it passes.
    if (english && !old) {
      add("country_redirect", "recent mainstream English content belongs on PrivateHD");
    } else if (asian) {
      add("country_redirect", "Asian content belongs on AvistaZ");
    } else if (!origin.empty() && !intersects(origin, czAllowedCountries()) && !(old && english)) {
      // Old English-language content is exactly what PrivateHD's age rule sends here, so the
      // region list (which holds almost no English-language code) does not block it.
      add("country_block", "content origin is outside CinemaZ allowed regions");
    }
  } else if (id == "PHD") {
    // Age is judged apart from the country chain below, so one release can fail both: an old
    // French film gets the age redirect and the country redirect.
    if (old) add("age_redirect", "50+ year-old content belongs on CinemaZ");
    // Tested before the English list matters, so a US and FR co-production is redirected here
    // despite its US code.
    if (intersects(origin, cinemaZCountries())) {
      add("country_redirect", "European, South American, and African content belongs on CinemaZ");
    } else if (asian) {
      add("country_redirect", "Asian content belongs on AvistaZ");
    } else if (!origin.empty() && !english) {
      add("country_block", "PrivateHD only allows major English-language territories");
    }
    evaluatePHDTechnicalRules(meta, add);
  }
  return out;
}

std::vector<api::RuleFailure> evaluateAZFamilyRules(std::string_view id, const api::PreparedMetadata& meta) {
  return evaluateAZFamilyRules(id, meta, Time::Now().UTC().Year());
}

// Each value is trimmed, and brought to one case where its comparison needs it, before any rule
// runs. Most rules skip an empty value, so missing metadata alone seldom causes a failure; the
// exceptions are noted below.
void evaluatePHDTechnicalRules(const api::PreparedMetadata& meta, const RuleFailureAppender& add) {
  const std::string resolution(strings::TrimSpace(meta.Release.Resolution));
  const std::string container = strings::ToLower(strings::TrimSpace(meta.Container));
  // The tag may carry its leading hyphen: "-fgt" becomes "FGT", the form the group checks compare
  // with.
  const std::string group = strings::ToUpper(strings::TrimPrefix(strings::TrimSpace(meta.Tag), "-"));
  const std::string source = strings::ToLower(strings::TrimSpace(meta.Source));
  const std::string codec = strings::ToLower(strings::TrimSpace(meta.VideoCodec));
  const std::string encoder = strings::ToLower(strings::TrimSpace(meta.VideoEncode));
  const std::string type = strings::ToLower(strings::TrimSpace(resolveType(meta)));
  const std::string bitDepth(strings::TrimSpace(meta.BitDepth));

  if (azInList(strings::ToLower(resolution), {"480p", "576p", "480i", "576i"}))
    add("sd_forbidden", "SD content is forbidden");
  // Discs are exempt whatever their container, and an unknown container passes.
  if (!isDiscType(meta.DiscType) && !container.empty() && container != "mkv" && container != "mp4")
    add("container", "allowed containers: MKV, MP4");
  if (azInList(group, {"FGT", "TBS", "RARBG", "GRYM"})) add("group_block", "RARBG, FGT, Grym, and TBS are not allowed");
  // Only a source of exactly "web" spares this group, so an empty source fails too.
  if (group == "EVO" && source != "web") add("group_block", "non-web EVO releases are not allowed");
  if (type == "remux" && !codec.empty() && !azInList(codec, {"mpeg-2", "vc-1", "h.264", "h.265", "avc", "hevc"}))
    add("video_codec", "BluRay remuxes require MPEG-2, VC-1, H.264, or H.265");
  // The source need only contain "bluray", so longer forms that include it are covered, whereas
  // the web rules below need exactly "web".
  if (type == "encode" && strings::Contains(source, "bluray") && !encoder.empty() &&
      !azInList(encoder, {"h.264", "h.265", "x264", "x265"}))
    add("video_encode", "BluRay encodes require H.264/H.265 with x264/x265");
  // Both spellings of the type are accepted. Unlike the encode rules, this list admits vp9 but not
  // x264 or x265.
  if ((type == "webdl" || type == "web-dl") && source == "web" && !encoder.empty() &&
      !azInList(encoder, {"h.264", "h.265", "vp9"}))
    add("video_encode", "WEB-DL requires H.264, H.265, or VP9");
  if (type == "encode" && source == "web" && !encoder.empty() && !azInList(encoder, {"h.264", "h.265", "x264", "x265"}))
    add("video_encode", "WEB encodes require H.264/H.265 with x264/x265");
  // The depth is compared as text and must be "10", so an x265 encode with an unknown depth fails.
  if (type == "encode" && encoder == "x265" && bitDepth != "10") add("bit_depth", "x265 encodes must be 10-bit");

  // Uses the resolved resolution, unlike the SD check above, which reads the release's own field.
  // The length test leaves out a lone "p", which has no number to read.
  const std::string res = strings::ToLower(strings::TrimSpace(resolveResolution(meta)));
  if (res.size() > 1 && res.ends_with('p') && (encoder == "h.264" || encoder == "x264")) {
    // Read as a whole decimal number with an optional sign; anything else passes the rule.
    std::string_view digits(res.data(), res.size() - 1);
    // std::from_chars accepts a minus sign but not a plus, so the plus is removed by hand.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    int64_t lines = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), lines);
    // The whole text must have been read, and a number too large for 64 bits sets ec and passes.
    // "2160p" gives 2160 and fails the rule, while "1080p" gives 1080 and passes.
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && lines > 1080)
      add("video_encode", "H.264/x264 is only allowed for 1080p and below");
  }
}

}  // namespace pomex::trackers::impl::avistaz
