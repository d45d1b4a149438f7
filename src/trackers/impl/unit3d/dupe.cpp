/*
 * Searches a UNIT3D site for torrents that a release might duplicate. A handler first checks for
 * an API key, then turns the metadata into a filter query and hands it to the tracker-data client,
 * whose entries it returns. Category, type and resolution become site ids on the way, through
 * local tables for EMUW and the shared ones otherwise. A missing key or missing metadata ends in a
 * note and a successful result; a failed request ends in an error. Extra filter rules are listed
 * separately by tracker id.
 */
#include "trackers/impl/unit3d/dupe.h"

#include <optional>

#include "base/format.h"
#include "base/strings.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/filter.h"
#include "trackers/trackerdata/client.h"
#include "trackers/trackerdata/unit3d_ids.h"

namespace pomex::trackers::impl::unit3d {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::noteSkip;
using dupechecking::resolveSeasonValue;
using dupechecking::searchHandler;
using dupechecking::SearchResult;

namespace {

inline constexpr std::string_view kUnit3DPerPage = "100";
inline constexpr std::string_view kUnit3DFallbackResolution = "8640p";

bool isEMUW(std::string_view tracker) { return strings::EqualFold(strings::TrimSpace(tracker), "EMUW"); }

// An empty result means unknown, and for a category that stops the search. "SERIES" is unknown
// here, though the shared table gives it the id of TV.
std::string emuwCategory(std::string_view text) {
  std::string t = strings::ToUpper(strings::TrimSpace(text));
  if (t == "MOVIE" || t == "FANRES") return "1";
  if (t == "TV") return "2";
  return "";
}

// Matches whole words, so "WEB-DL" finds nothing and the query then goes out without a type.
std::string emuwType(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"DISC", "1"}, {"REMUX", "2"}, {"ENCODE", "3"}, {"WEBDL", "4"}, {"WEBRIP", "5"}, {"HDTV", "6"}, {"SD", "7"}};
  std::string t = strings::ToUpper(strings::TrimSpace(text));
  for (const auto& [k, v] : kTypes) {
    if (t == k) return std::string(v);
  }
  return "";
}

std::string emuwResolution(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kResolutions[] = {
      {"4320p", "1"}, {"2160p", "2"}, {"1080p", "3"}, {"1080i", "4"}, {"720p", "5"},
      {"576p", "6"},  {"540p", "7"},  {"480p", "8"},  {"8640p", "10"}};
  std::string t = strings::ToLower(strings::TrimSpace(text));
  for (const auto& [k, v] : kResolutions) {
    if (t == k) return std::string(v);
  }
  return "";
}

// Earlier texts win; blank ones are passed over, and the result is empty if all are blank.
std::string firstUpper(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    std::string_view trimmed = strings::TrimSpace(t);
    if (!trimmed.empty()) return strings::ToUpper(trimmed);
  }
  return "";
}

// Holds no tracker id: Search receives it per call, so the same class serves each site.
class unit3dHandler final : public searchHandler {
 public:
  unit3dHandler(config::Config cfg, std::shared_ptr<trackers::trackerdata::Client> tracker)
      : cfg_(std::move(cfg)), tracker_(std::move(tracker)) {}

  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string& id) const override;

 private:
  config::Config cfg_;
  std::shared_ptr<trackers::trackerdata::Client> tracker_;
};

}  // namespace

std::string resolveUnit3DDupeCategoryID(std::string_view tracker, std::string_view text) {
  return isEMUW(tracker) ? emuwCategory(text) : trackers::trackerdata::CategoryID(text);
}
std::string resolveUnit3DDupeTypeID(std::string_view tracker, std::string_view text) {
  return isEMUW(tracker) ? emuwType(text) : trackers::trackerdata::TypeID(text);
}
std::string resolveUnit3DDupeResolutionID(std::string_view tracker, std::string_view text) {
  return isEMUW(tracker) ? emuwResolution(text) : trackers::trackerdata::ResolutionID(text);
}

std::optional<trackers::trackerdata::Query> buildUnit3DSearchParams(std::string_view tracker,
                                                                    const api::PreparedMetadata& meta) {
  if (meta.ExternalIDs.TMDBID == 0) return std::nullopt;
  const auto& o = meta.ReleaseNameOverrides;
  // The override ranks last, used only when the metadata names no category.
  std::string category = firstUpper({meta.ExternalIDs.Category, meta.DarodIrarCategory, o.Category.value_or("")});
  std::string categoryID = resolveUnit3DDupeCategoryID(tracker, category);
  if (categoryID.empty()) return std::nullopt;
  // A disc type of whatever kind counts as DISC, but only if neither type field is set; a blank
  // one yields an empty view that firstUpper skips.
  std::string type =
      firstUpper({meta.Type, meta.Release.Type, strings::TrimSpace(meta.DiscType).empty() ? std::string_view() : "DISC",
                  o.Type.value_or("")});
  std::string typeID = resolveUnit3DDupeTypeID(tracker, type);
  std::string res(strings::TrimSpace(meta.Release.Resolution));
  if (res.empty()) res = std::string(strings::TrimSpace(o.Resolution.value_or("")));
  std::string resID = resolveUnit3DDupeResolutionID(tracker, res);
  // An unknown resolution still filters: "900p" has no id, so the lookup repeats with "8640p" and
  // gives "10". Unlike an unknown category, it doesn't cancel the search.
  if (resID.empty()) resID = resolveUnit3DDupeResolutionID(tracker, kUnit3DFallbackResolution);

  trackers::trackerdata::Query q;
  q["tmdbId"] = {std::to_string(meta.ExternalIDs.TMDBID)};
  q["categories[]"] = {categoryID};
  q["name"] = {""};
  q["perPage"] = {std::string(kUnit3DPerPage)};
  if (!strings::EqualFold(tracker, "OTW")) {
    // 1080p and 1080i are searched together.
    q["resolutions[]"] =
        (resID == "3" || resID == "4") ? std::vector<std::string>{"3", "4"} : std::vector<std::string>{resID};
  }
  // An unknown type widens the search instead of stopping it, since the filter is left out.
  if (!typeID.empty() && !strings::EqualFold(tracker, "SP") && !strings::EqualFold(tracker, "STC")) {
    q["types[]"] = {typeID};
  }
  // Tests the word, not the id: "SERIES" can share TV's id "2" but gets no season. For TV,
  // "Show.S02E05" gives " S02", with the space in front.
  if (strings::EqualFold(category, "TV")) {
    std::string season = resolveSeasonValue(meta);
    if (!season.empty()) q["name"] = {" " + season};
  }
  return q;
}

Result<SearchResult> unit3dHandler::Search(const Context& ctx, const api::PreparedMetadata& meta,
                                           const std::string& id) const {
  SearchResult out;
  // Checked before anything else so that a site without a key causes no request.
  if (strings::TrimSpace(trackers::trackerdata::TrackerAPIKey(id, cfg_)).empty()) {
    out.notes.push_back(noteSkip("missing api_key for tracker"));
    return out;
  }
  auto query = buildUnit3DSearchParams(id, meta);
  if (!query) {
    out.notes.push_back("missing required metadata for dupe search");
    return out;
  }
  bool disc = !strings::TrimSpace(meta.DiscType).empty();
  auto found = tracker_->SearchTorrents(ctx, id, *query, disc);
  if (!found) return Unexpected(Errorf("dupechecking: %w", found.error()));
  out.entries = std::move(found->entries);
  return out;
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) {
  // Search uses the client without a null test, so no handler may exist without one.
  if (!deps.tracker) return nullptr;
  return std::make_shared<unit3dHandler>(deps.cfg, deps.tracker);
}

std::vector<std::pair<std::string, dupechecking::FilterRules>> DupeFilterRules() {
  dupechecking::FilterRules aither, lst, larger, rf, otw;
  aither.trumpable = aither.sdAgainstHD = aither.dvdByGroup = aither.largerEncode = true;
  lst.trumpable = lst.dvdByGroup = true;
  // One rule set shared by OE and ULCX; a change here affects both.
  larger.largerEncode = true;
  rf.singleByGroup = true;
  otw.episodeResolution = true;
  return {{"AITHER", aither}, {"LST", lst}, {"OE", larger}, {"OTW", otw}, {"RF", rf}, {"ULCX", larger}};
}

}  // namespace pomex::trackers::impl::unit3d
