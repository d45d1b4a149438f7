/*
 * Turns a release's metadata into the map of text fields for an upload form. buildUnit3DData
 * drives it: the type id is resolved first, as the one step that can fail, then the fields are
 * filled in, and the site's own hook runs last on the finished map. The per-tracker id functions
 * ask the site profile for a resolver and use the default numbering when it has none. The check of
 * the TV numbers is separate and takes the built map, because it reads from the keys present
 * whether this is a TV upload.
 */
#include "trackers/impl/unit3d/payload.h"

#include <limits>

#include "api/category.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "trackers/impl/unit3d/ids_facts.h"
#include "trackers/impl/unit3d/profiles.h"
#include "trackers/impl/unit3d/specials_acm.h"
#include "trackers/service.h"
#include "trackers/trackerdata/unit3d_ids.h"

namespace pomex::trackers::impl::unit3d {

namespace {

// The generic resolution id of a resolution without one of its own (540p, unknown).
constexpr std::string_view kFallbackResolutionID = "10";

// Compiled once, on the first call, and shared after that; C++ makes the setup of a local static
// thread-safe. The episode part is optional, so a season pack's "S02" matches too.
const Regexp& seasonEpisodePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)S(\d{1,2})(?:E(\d{1,2}))?)");
  return re;
}

std::string positiveID(int64_t id) { return id > 0 ? Sprintf("%d", id) : "0"; }

std::string payloadUpper(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }

}  // namespace

// Signs, inner blanks and letters all make the result 0, so "-5" and "1a" give 0 just as "0" does.
// Callers therefore test for a value above 0.
int64_t unit3dAtoi(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return 0;
  int64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    // Tested before the multiplication because signed overflow is undefined. With n at
    // 922337203685477580 a next digit of 7 still fits and gives the largest int64, while an 8
    // lowers the limit to 922337203685477579 and returns 0.
    if (n > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return 0;  // out of range: no number
    n = n * 10 + (c - '0');
  }
  return n;
}

std::pair<int64_t, int64_t> parseSeasonEpisode(std::string_view text) {
  std::vector<std::string> m = seasonEpisodePattern().FindStringSubmatch(text);
  if (m.empty()) return {0, 0};
  // Item 0 is the whole match, 1 the season and 2 the episode. "S01E02" gives {1, 2}; "S02" has no
  // episode text and gives {2, 0}.
  return {unit3dAtoi(m.size() > 1 ? m[1] : ""), unit3dAtoi(m.size() > 2 ? m[2] : "")};
}

int64_t parseSeasonEpisodeToken(std::string_view token, std::string_view prefix) {
  std::string t = payloadUpper(token);
  if (t.empty()) return 0;
  std::string p = strings::ToUpper(prefix);
  // The prefix is optional and removed once: with prefix "S" both "s03" and "3" give 3, while
  // "E05" keeps its letter and gives 0.
  if (!p.empty() && strings::HasPrefix(t, p)) t = t.substr(p.size());
  return unit3dAtoi(t);
}

std::string resolveExplicitUnit3DCategory(std::string_view word) {
  if (strings::TrimSpace(word).empty()) return "";
  std::string c = api::NormalizeCategory(word);
  // Whatever is neither TV nor MOVIE after normalizing counts as no explicit category and gives an
  // empty string.
  return c == "TV" || c == "MOVIE" ? c : "";
}

bool isUnit3DCategoryType(std::string_view word) {
  std::string w = payloadUpper(word);
  return w == "TV" || w == "FILM" || w == "SHOW" || w == "MOVIE" || w == "SERIES" || w == "TVSHOW" || w == "EPISODE";
}

std::string resolveUnit3DCategoryID(const api::PreparedMetadata& meta) {
  return trackerdata::CategoryID(resolveUnit3DCategory(meta));
}

Result<std::string> resolveUnit3DTypeID(const api::PreparedMetadata& meta) {
  std::string word = inferUnit3DType(meta);
  if (std::string id = trackerdata::TypeID(word); !id.empty()) return id;
  // The message shows the first text that isn't empty: the inferred word, then the stored type,
  // then the parsed one. That way it names what was rejected even when nothing could be inferred.
  std::string shown = word;
  if (shown.empty()) shown = payloadUpper(meta.Type);
  if (shown.empty()) shown = payloadUpper(meta.Release.Type);
  return Unexpected(Errorf("trackers: unit3d unsupported type value %q", shown));
}

std::string resolveUnit3DResolutionID(const api::PreparedMetadata& meta) {
  std::string id = trackerdata::ResolutionID(resolveResolution(meta));
  return id.empty() ? std::string(kFallbackResolutionID) : id;
}

Result<std::string> resolveUnit3DTypeIDForTracker(std::string_view tracker, const api::PreparedMetadata& meta) {
  std::optional<unit3DSiteProfile> profile = unit3DSiteProfileFor(tracker);
  if (!profile || !profile->ids.typeID) return resolveUnit3DTypeID(meta);
  std::string id = profile->ids.typeID(meta);
  // A blank id or "0" from the site's resolver means that the site has no such type. That ends in
  // an error; the default numbering is not tried, since its ids belong to another scheme.
  if (!strings::TrimSpace(id).empty() && id != "0") return id;
  std::string shown = inferUnit3DType(meta);
  if (shown.empty()) shown = payloadUpper(meta.Type);
  return Unexpected(Errorf("trackers: %s unsupported type value %q", NormalizeTrackerID(tracker), shown));
}

std::string resolveUnit3DResolutionIDForTracker(std::string_view tracker, const api::PreparedMetadata& meta) {
  std::optional<unit3DSiteProfile> profile = unit3DSiteProfileFor(tracker);
  // Unlike the type id, the resolver's answer is passed on as it is, with no check and no error.
  if (profile && profile->ids.resolutionID) return profile->ids.resolutionID(meta);
  return resolveUnit3DResolutionID(meta);
}

std::string resolveUnit3DCategoryIDForTracker(std::string_view tracker, const api::PreparedMetadata& meta) {
  std::optional<unit3DSiteProfile> profile = unit3DSiteProfileFor(tracker);
  if (profile && profile->ids.categoryID) return profile->ids.categoryID(meta);
  return resolveUnit3DCategoryID(meta);
}

std::string resolveKeywordsForTracker(std::string_view tracker, const api::PreparedMetadata& meta) {
  if (strings::EqualFold(strings::TrimSpace(tracker), "ACM")) return resolveACMKeywords(meta);
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  return tmdb ? std::string(strings::TrimSpace(tmdb->Keywords)) : "";
}

int64_t resolveTVDBID(const api::PreparedMetadata& meta) {
  return strings::EqualFold(resolveUnit3DCategory(meta), "TV") ? meta.ExternalIDs.TVDBID : 0;
}

bool hasExplicitMovieSignal(const api::PreparedMetadata& meta) {
  // One movie word in any of these four places is enough, whatever the others say.
  for (const std::string* word : {&meta.ExternalIDs.Category, &meta.DarodIrarCategory, &meta.Type, &meta.Release.Type}) {
    std::string t = normalizeUnit3DTypeCandidate(*word);
    if (t == "MOVIE" || t == "FILM") return true;
  }
  return false;
}

bool shouldIncludeUnit3DTVFields(std::string_view category, const api::PreparedMetadata& meta) {
  if (!strings::EqualFold(strings::TrimSpace(category), "TV")) return false;
  // A movie word overrules the TV category, so this test has to come before the signals that
  // answer yes.
  if (hasExplicitMovieSignal(meta)) return false;
  if (strings::EqualFold(strings::TrimSpace(meta.DarodIrarCategory), "TV")) return true;
  // Parsed numbers count here only as a sign that this is TV. The values sent come from
  // resolveSeason and resolveEpisode, which read the canonical numbers alone, so a parsed 3 can
  // switch the fields on and still be sent as "0".
  int64_t season = meta.SeasonInt > 0 ? meta.SeasonInt : meta.Release.Season;
  int64_t episode = meta.EpisodeInt > 0 ? meta.EpisodeInt : meta.Release.Episode;
  if (season > 0 || episode > 0) return true;
  std::string parsed = normalizeUnit3DTypeCandidate(meta.Release.Type);
  if (parsed == "EPISODE" || parsed == "SERIES") return true;
  return seasonEpisodePattern().MatchString(meta.ReleaseName);
}

std::string resolveSeason(const api::PreparedMetadata& meta) { return positiveID(meta.SeasonInt); }
std::string resolveEpisode(const api::PreparedMetadata& meta) { return positiveID(meta.EpisodeInt); }

// Looks in the places that the payload ignores: the parsed release, the user's override and the
// name itself. It serves the wording of the message and doesn't change a field.
bool hasParsedSeasonSignal(const api::PreparedMetadata& meta) {
  if (meta.Release.Season > 0) return true;
  if (const auto& o = meta.ReleaseNameOverrides.Season; o && parseSeasonEpisodeToken(*o, "S") > 0) return true;
  return parseSeasonEpisode(meta.ReleaseName).first > 0;
}

bool hasParsedEpisodeSignal(const api::PreparedMetadata& meta) {
  if (meta.Release.Episode > 0) return true;
  if (const auto& o = meta.ReleaseNameOverrides.Episode; o && parseSeasonEpisodeToken(*o, "E") > 0) return true;
  return parseSeasonEpisode(meta.ReleaseName).second > 0;
}

std::string unit3DTVPayloadMetadataMessage(const Unit3DFields& fields, const api::PreparedMetadata& meta) {
  // buildUnit3DData leaves these keys out when the upload isn't TV, so without them there is
  // nothing to report.
  if (!fields.contains("season_number") || !fields.contains("episode_number")) return "";
  std::vector<std::string> missing, ignored;
  if (meta.SeasonInt <= 0) {
    missing.push_back("season");
    if (hasParsedSeasonSignal(meta)) ignored.push_back("season");
  }
  // A pack covers a whole season and has no single episode number, so its absence is not reported.
  if (meta.EpisodeInt <= 0 && !meta.TVPack) {
    missing.push_back("episode");
    if (hasParsedEpisodeSignal(meta)) ignored.push_back("episode");
  }
  if (missing.empty()) return "";
  // For "Show S01E02" with canonical season 1 and no episode this gives "canonical TV episode
  // missing; tracker payload uses 0", and the next line adds "and ignores parsed episode
  // fallback".
  std::string msg = "canonical TV " + strings::Join(missing, "/") + " missing; tracker payload uses 0";
  if (!ignored.empty()) msg += " and ignores parsed " + strings::Join(ignored, "/") + " fallback";
  msg += "; refresh metadata or correct canonical season/episode before upload";
  return msg;
}

std::pair<std::string, Error> validateUnit3DTVPayloadMetadata(std::string_view tracker, const Unit3DFields& fields,
                                                              const api::PreparedMetadata& meta) {
  std::string msg = unit3DTVPayloadMetadataMessage(fields, meta);
  if (msg.empty()) return {"", Error()};
  // The plain message and the error are set together or not at all, so a caller may show the one
  // or fail with the other.
  return {msg, errors::New(Sprintf("trackers: %s %s", tracker, msg))};
}

void applyUnit3DAdditionalPayload(Unit3DFields& fields, const UploadRequest& req) {
  std::optional<unit3DSiteProfile> profile = unit3DSiteProfileFor(req.Tracker);
  if (profile && profile->applyAdditionalPayload) profile->applyAdditionalPayload(req, fields);
}

Result<Unit3DFields> buildUnit3DData(std::string_view name, std::string_view description, std::string_view darodirar,
                                     std::string_view bdinfo, const UploadRequest& req) {
  const api::PreparedMetadata& meta = req.Meta;
  // Comes first so that an unsupported type returns its error before any field is built.
  POMEX_ASSIGN_OR_RETURN(std::string typeID, resolveUnit3DTypeIDForTracker(req.Tracker, meta));
  std::string category = resolveUnit3DCategory(meta);

  Unit3DFields f;
  f["igdb"] = "0";
  f["featured"] = "0";
  f["free"] = "0";
  f["doubleup"] = "0";
  f["sticky"] = "0";
  f["name"] = std::string(name);
  f["description"] = std::string(description);
  f["darodirar"] = std::string(darodirar);
  f["bdinfo"] = std::string(bdinfo);
  f["category_id"] = resolveUnit3DCategoryIDForTracker(req.Tracker, meta);
  f["type_id"] = typeID;
  f["resolution_id"] = resolveUnit3DResolutionIDForTracker(req.Tracker, meta);
  f["tmdb"] = positiveID(meta.ExternalIDs.TMDBID);
  f["imdb"] = positiveID(meta.ExternalIDs.IMDBID);
  f["mal"] = positiveID(meta.ExternalIDs.MALID);
  f["anonymous"] = boolFlag(req.TrackerConfig.Anon);
  f["stream"] = boolFlag(meta.StreamOptimized != 0);
  f["sd"] = boolFlag(isSDResolution(resolveResolution(meta)));
  f["keywords"] = resolveKeywordsForTracker(req.Tracker, meta);
  f["personal_release"] = boolFlag(meta.PersonalRelease);
  f["internal"] = boolFlag(IsInternalGroup(req.Tracker, req.AppConfig, meta));
  // For other uploads these keys are absent, not "0", and the check of the TV numbers relies on
  // that difference.
  if (strings::EqualFold(category, "TV") && shouldIncludeUnit3DTVFields(category, meta)) {
    f["tvdb"] = positiveID(resolveTVDBID(meta));
    f["season_number"] = resolveSeason(meta);
    f["episode_number"] = resolveEpisode(meta);
  }
  // Has to stay last: the hook gets the map by reference, so it can replace a default set above,
  // which a later assignment here would undo.
  applyUnit3DAdditionalPayload(f, req);
  return f;
}

}  // namespace pomex::trackers::impl::unit3d
