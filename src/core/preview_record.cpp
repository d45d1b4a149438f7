/*
 * Flattens a prepared release record and the settings into one preview value, copying most fields
 * and deriving links, titles, years and per-tracker names. buildMetadataPreview drives the rest:
 * external ids become short provider entries and fuller provider previews, while tracker records
 * are first reduced to one per tracker and then converted. A tracker link runs from the tracker's
 * name through its configured announce address to a bare site root, on which the torrent path is
 * set. The functions share no state, and they answer missing or unusable input with an empty text,
 * a zero or a left-out entry instead of an error.
 */
#include "core/preview_record_internal.h"

#include <charconv>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/tracker_id.h"
#include "core/copies_internal.h"
#include "pathutil/pathutil.h"
#include "web/url.h"

namespace pomex::core {

namespace {

constexpr std::string_view kSourceTracker = "tracker";

// Whether the candidate record tells more about the release than the one kept so far.
bool replacesTrackerRecord(const api::TrackerMetadata& candidate, const api::TrackerMetadata& holder) {
  // The tests run in turn and the first that favours the candidate settles it. With equal dates, a
  // candidate with 3 images replaces a holder with 2; a tie on everything keeps the holder, so
  // among equals the earlier record stays.
  if (!candidate.UpdatedAt.IsZero() && (holder.UpdatedAt.IsZero() || candidate.UpdatedAt.After(holder.UpdatedAt))) {
    return true;
  }
  if (candidate.ImageURLs.size() > holder.ImageURLs.size()) return true;
  if (candidate.Description.size() > holder.Description.size()) return true;
  return candidate.Matched && !holder.Matched;
}

api::TrackerPreview trackerPreviewOf(const api::TrackerMetadata& r, const config::Config& cfg,
                                     const PackageFunctions& fn) {
  api::TrackerPreview p;
  p.Tracker = r.Tracker;
  p.TrackerID = r.TrackerID;
  p.TorrentURL = trackerTorrentURL(r.Tracker, r.TrackerID, cfg);
  p.InfoHash = r.InfoHash;
  p.TMDBID = r.TMDBID;
  p.IMDBID = r.IMDBID;
  p.TVDBID = r.TVDBID;
  p.MALID = r.MALID;
  p.Category = r.Category.value;
  p.Description = r.Description;
  // A description that cannot be rendered is shown as text only.
  p.DescriptionHTML = fn.RenderDescription(r.Description).value_or("");
  p.ImageURLs = r.ImageURLs;
  p.Filename = r.Filename;
  p.Matched = r.Matched;
  // A record without a date leaves the text empty instead of printing the zero time. Converting to
  // UTC first makes dates from different zones comparable on screen.
  if (!r.UpdatedAt.IsZero()) p.UpdatedAt = r.UpdatedAt.UTC().Format(kRFC3339);
  return p;
}

}  // namespace

api::MetadataPreview buildMetadataPreview(const api::PreparedMetadata& meta, const config::Config& cfg,
                                          const PackageFunctions& fn) {
  api::MetadataPreview out;
  out.SourcePath = meta.SourcePath;
  out.TrackerName = trackerNameForExternalIDs(meta);
  out.ReleaseName = meta.ReleaseName;
  out.Warnings = meta.LookupWarnings;
  out.SideLookupWarnings = meta.SideLookupWarnings;
  // Both DVD fields are set together or stay empty, and the damaged file is shown by its name
  // without the folder.
  if (!meta.DVDIFOReadFrom.empty()) {
    out.DVDDamagedIFO = pathutil::Base(meta.DVDIFOPath);
    out.DVDIFOReadFrom = meta.DVDIFOReadFrom;
  }
  // This must follow the copy of LookupWarnings into out.Warnings, because that assignment would
  // wipe a notice added earlier.
  if (auto [notice, present] = fn.SeasonPackMixedGroupTagNotice(meta); present) out.Warnings.push_back(notice);
  out.ReleaseNameOverrides = meta.ReleaseNameOverrides;
  out.ExternalIDs = meta.ExternalIDs;
  out.ExternalIDCandidates = meta.ExternalIDCandidates;
  out.ExternalIDInfo = buildExternalIDInfo(meta.ExternalIDs);
  out.ExternalPreview = buildExternalPreviews(meta.ExternalIDs, meta.ExternalMetadata);
  out.Bluray = deepCopyBlurayMetadata(meta.ExternalMetadata.Bluray);
  out.TrackerData = buildTrackerPreview(meta.TrackerData, cfg, fn);
  out.TrackerRuleFailures = meta.TrackerRuleFailures;
  // The screen names the release for each tracker as that tracker's upload will.
  const std::string shown(strings::TrimSpace(meta.ReleaseName));
  // The record's own tracker list decides; the configured defaults step in when that list is
  // empty.
  for (const auto& t : meta.Trackers.empty() ? cfg.Trackers.DefaultTrackers : meta.Trackers) {
    std::string id = NormalizeTrackerID(t);
    if (id.empty()) continue;
    std::string name = fn.TrackerUploadName(id, meta, cfg);
    // Only a name that differs from the trimmed release name is stored, so a tracker absent from
    // this map needs no separate name on the screen.
    if (!name.empty() && name != shown) out.TrackerReleaseNames[id] = std::move(name);
  }
  return out;
}

std::vector<api::TrackerPreview> buildTrackerPreview(const std::vector<api::TrackerMetadata>& records,
                                                     const config::Config& cfg, const PackageFunctions& fn) {
  if (records.empty()) return {};
  // The map sorts by key, so the order in which trackers first appear is kept here. A later,
  // better record takes over its tracker's place without moving it.
  std::vector<std::string> order;
  // The pointers refer into the caller's list, which stays unchanged during the call; the records
  // are converted before the function returns.
  std::map<std::string, const api::TrackerMetadata*> kept;
  for (const auto& r : records) {
    std::string name(strings::TrimSpace(r.Tracker));
    // Records named "aither", "" and " AITHER" get the keys AITHER, unknown-1 and AITHER, giving
    // two entries. Each nameless record adds to the order, so the next one gets a higher number
    // and they are never merged. The lower-case prefix cannot collide with an upper-cased tracker
    // name.
    std::string key = name.empty() ? Sprintf("unknown-%d", static_cast<int64_t>(order.size())) : strings::ToUpper(name);
    auto it = kept.find(key);
    if (it == kept.end()) {
      kept.emplace(key, &r);
      order.push_back(key);
    } else if (replacesTrackerRecord(r, *it->second)) {
      it->second = &r;
    }
  }
  std::vector<api::TrackerPreview> out;
  out.reserve(order.size());
  for (const auto& key : order) out.push_back(trackerPreviewOf(*kept.at(key), cfg, fn));
  return out;
}

std::string trackerTorrentURL(std::string_view tracker, std::string_view torrentID, const config::Config& cfg) {
  if (strings::TrimSpace(tracker).empty() || strings::TrimSpace(torrentID).empty()) return "";
  std::string base = trackerBaseURL(tracker, cfg);
  if (base.empty()) return "";
  auto u = web::ParseURL(base);
  if (!u) return "";
  // The id is escaped before it joins the path. The new path replaces the base's "/" outright, so
  // id 42 gives the path /torrents/42.
  u->path = pathutil::Clean("/torrents/" + web::PathEscape(torrentID));
  u->raw_query.clear();
  u->has_query = false;
  u->fragment.clear();
  u->has_fragment = false;
  return u->String();
}

std::string trackerBaseURL(std::string_view tracker, const config::Config& cfg) {
  if (strings::TrimSpace(tracker).empty()) return "";
  // Ids are compared without regard to case, hence the scan instead of a keyed lookup. The first
  // match ends the search, even when its announce address turns out to be unusable and the answer
  // is "".
  for (const auto& [id, tc] : cfg.Trackers.Trackers) {
    if (strings::EqualFold(id, tracker)) return baseFromAnnounce(tc.AnnounceURL);
  }
  return "";
}

std::string baseFromAnnounce(std::string_view announce) {
  std::string_view text = strings::TrimSpace(announce);
  if (text.empty()) return "";
  auto u = web::ParseURL(text);
  // Only an address with a host names a site; anything else would link to the app itself.
  if (!u || u->scheme.empty() || u->host.empty()) return "";
  // The announce path is replaced as a whole because the passkey may be part of it, and the query
  // goes for the same reason. Presence is tracked in a flag apart from the text, so both are
  // reset.
  u->path = "/";
  u->raw_query.clear();
  u->has_query = false;
  u->fragment.clear();
  u->has_fragment = false;
  // Credentials in the announce address belong to the passkey too.
  u->user_info.clear();
  u->has_user_info = false;
  return u->String();
}

std::vector<api::ExternalIDInfo> buildExternalIDInfo(const api::ExternalIDs& ids) {
  std::vector<api::ExternalIDInfo> out;
  // An id of zero means none is known, and that provider is left out. The entries keep the order
  // of the calls below.
  auto add = [&](const char* provider, int64_t id, const std::string& source) {
    if (id != 0) out.push_back({provider, id, source});
  };
  add("imdb", ids.IMDBID, ids.SourceIMDB);
  add("tmdb", ids.TMDBID, ids.SourceTMDB);
  add("tvdb", ids.TVDBID, ids.SourceTVDB);
  add("tvmaze", ids.TVmazeID, ids.SourceTVmaze);
  add("mal", ids.MALID, ids.SourceMAL);
  return out;
}

// A provider gets a preview only when the record has its id and its metadata was fetched; either
// alone yields no entry. The id and source shown come from the record's chosen ids, and the full
// provider metadata is attached beside the flattened fields.
std::vector<api::ExternalPreview> buildExternalPreviews(const api::ExternalIDs& ids,
                                                        const api::ExternalMetadata& external) {
  std::vector<api::ExternalPreview> out;
  if (ids.IMDBID != 0 && external.IMDB) {
    const auto& m = *external.IMDB;
    api::ExternalPreview p;
    p.Provider = "imdb";
    p.ID = ids.IMDBID;
    p.Source = ids.SourceIMDB;
    p.Title = m.Title;
    p.Year = m.Year;
    p.Overview = m.Plot;
    p.PosterURL = m.Cover;
    p.Genres = m.Genres;
    p.IMDBType = m.Type;
    p.Rating = m.Rating;
    p.RatingCount = m.RatingCount;
    p.RuntimeMinutes = m.RuntimeMinutes;
    p.Country = m.Country;
    p.IMDB = m;
    out.push_back(std::move(p));
  }
  if (ids.TMDBID != 0 && external.TMDB) {
    const auto& m = *external.TMDB;
    api::ExternalPreview p;
    p.Provider = "tmdb";
    p.ID = ids.TMDBID;
    p.Source = ids.SourceTMDB;
    p.Title = m.Title;
    p.Year = m.Year;
    p.Overview = m.Overview;
    p.PosterURL = m.Poster;
    p.BackdropURL = m.Backdrop;
    p.Category = m.Category;
    p.OriginalTitle = m.OriginalTitle;
    p.ReleaseDate = m.ReleaseDate;
    p.FirstAirDate = m.FirstAirDate;
    p.LastAirDate = m.LastAirDate;
    p.OriginalLanguage = m.OriginalLanguage;
    p.TMDBType = m.TMDBType;
    p.Runtime = m.Runtime;
    p.Genres = m.Genres;
    p.Keywords = m.Keywords;
    p.YouTube = m.YouTube;
    // These are the cross ids TMDB itself reports, not the ones chosen for the record, so they can
    // differ from the IMDb and TVDB entries.
    p.IMDBID = m.IMDBID;
    p.TVDBID = m.TVDBID;
    p.TMDB = m;
    out.push_back(std::move(p));
  }
  if (ids.TVDBID != 0 && external.TVDB) {
    const auto& m = *external.TVDB;
    api::ExternalPreview p;
    p.Provider = "tvdb";
    p.ID = ids.TVDBID;
    p.Source = ids.SourceTVDB;
    p.Title = m.Name;
    p.Year = m.Year;
    p.Overview = m.Overview;
    p.PosterURL = m.Poster;
    p.FirstAirDate = m.FirstAired;
    p.OriginalLanguage = m.OriginalLanguage;
    // The TMDBType field is shared: TVDB, TVmaze and AniList also put their own type or format in
    // it.
    p.TMDBType = m.Type;
    p.Genres = m.Genres;
    p.Country = m.OriginalCountry;
    p.TVDBID = m.TVDBID;
    p.TVDB = m;
    out.push_back(std::move(p));
  }
  if (ids.TVmazeID != 0 && external.TVmaze) {
    const auto& m = *external.TVmaze;
    api::ExternalPreview p;
    p.Provider = "tvmaze";
    p.ID = ids.TVmazeID;
    p.Source = ids.SourceTVmaze;
    p.Title = m.Name;
    // No year is read from TVmaze directly, so it is taken from the premiere date; a date that
    // cannot be read gives 0.
    p.Year = yearFromDate(m.Premiered);
    p.Overview = m.Summary;
    p.PosterURL = m.Poster;
    p.BackdropURL = m.Backdrop;
    p.OriginalLanguage = m.Language;
    p.TMDBType = m.Type;
    p.Runtime = m.Runtime;
    p.Genres = m.Genres;
    p.Rating = m.Rating;
    // The count field holds TVmaze's weight here, and AniList's popularity further down, so it
    // cannot be compared with IMDb's number of ratings.
    p.RatingCount = m.Weight;
    p.Country = m.Country;
    p.Premiered = m.Premiered;
    p.IMDBID = m.IMDBID;
    p.TVDBID = m.TVDBID;
    p.TVmaze = m;
    out.push_back(std::move(p));
  }
  // The entry is keyed by the MAL id and named "mal", though its content comes from AniList.
  if (ids.MALID != 0 && external.AniList) {
    const auto& m = *external.AniList;
    api::ExternalPreview p;
    p.Provider = "mal";
    p.ID = ids.MALID;
    p.Source = ids.SourceMAL;
    // The order is the preference: the English title if it is not blank, then the user-preferred,
    // romaji and native ones. The cover sizes below are tried from largest to smallest in the same
    // way.
    p.Title = firstNonEmpty({m.TitleEnglish, m.TitleUserPreferred, m.TitleRomaji, m.TitleNative});
    p.Year = m.SeasonYear;
    p.Overview = m.Description;
    p.PosterURL = firstNonEmpty({m.CoverExtraLarge, m.CoverLarge, m.CoverMedium});
    p.BackdropURL = m.BannerImage;
    p.Category = m.Format;
    p.OriginalTitle = m.TitleRomaji;
    p.ReleaseDate = m.StartDate;
    p.FirstAirDate = m.StartDate;
    p.LastAirDate = m.EndDate;
    p.OriginalLanguage = anilistPreviewOriginalLanguage(external.AniList);
    p.TMDBType = m.Format;
    p.Runtime = m.Duration;
    p.Genres = strings::Join(m.Genres, ", ");
    // AniList scores run to 100, so dividing by ten brings them to the ten-point scale: 83 becomes
    // 8.3.
    p.Rating = static_cast<double>(m.AverageScore) / 10.0;
    p.RatingCount = m.Popularity;
    p.AniList = m;
    out.push_back(std::move(p));
  }
  return out;
}

// The language is taken from the first external link that names one; links with a blank language
// are skipped.
std::string anilistPreviewOriginalLanguage(const std::optional<api::AniListMetadata>& anilist) {
  if (!anilist) return "";
  for (const auto& link : anilist->ExternalLinks) {
    std::string_view lang = strings::TrimSpace(link.Language);
    if (!lang.empty()) return std::string(lang);
  }
  return "";
}

std::string trackerNameForExternalIDs(const api::PreparedMetadata& meta) {
  const auto& ids = meta.ExternalIDs;
  bool tmdb = ids.SourceTMDB == kSourceTracker;
  bool imdb = ids.SourceIMDB == kSourceTracker;
  bool tvdb = ids.SourceTVDB == kSourceTracker;
  // Without at least one id marked as coming from a tracker there is nothing to attribute, even if
  // tracker records are present.
  if (meta.TrackerData.empty() || !(tmdb || imdb || tvdb)) return "";
  for (const auto& d : meta.TrackerData) {
    if (d.Tracker.empty()) continue;
    // A record matches through an id that came from a tracker and has the same value. The zero
    // checks keep two unset ids from counting as a match.
    if ((tmdb && d.TMDBID != 0 && d.TMDBID == ids.TMDBID) || (imdb && d.IMDBID != 0 && d.IMDBID == ids.IMDBID) ||
        (tvdb && d.TVDBID != 0 && d.TVDBID == ids.TVDBID)) {
      return d.Tracker;
    }
  }
  // If no record has the exact id, the first named record with any id at all is credited.
  for (const auto& d : meta.TrackerData) {
    if (!d.Tracker.empty() && (d.TMDBID != 0 || d.IMDBID != 0 || d.TVDBID != 0)) return d.Tracker;
  }
  return "";
}

int64_t yearFromDate(std::string_view date) {
  if (date.size() < 4) return 0;
  std::string_view head = date.substr(0, 4);
  // from_chars does not accept a leading plus sign, so it is dropped first.
  if (!head.empty() && head.front() == '+') head.remove_prefix(1);
  int64_t year = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), year);
  // The whole head must be a number: "1999-05" gives 1999, while "99-1" stops at the dash and
  // gives 0.
  if (ec != std::errc() || end != head.data() + head.size()) return 0;
  return year;
}

// The result is an owned, trimmed copy, so it outlives the borrowed views passed in; if all are
// blank it is "".
std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (auto t : texts) {
    std::string_view trimmed = strings::TrimSpace(t);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "";
}

}  // namespace pomex::core
