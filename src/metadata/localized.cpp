// Brazilian-Portuguese TMDB texts for the trackers that describe releases in that language.
#include "metadata/localized.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "endpoints/endpoints.h"
#include "paths/dataroot.h"
#include "trackers/catalog.h"
#include "web/url.h"

namespace pomex::metadata {

namespace {

// Requests Brazilian-Portuguese TMDB JSON for a title and, for TV, its season and episode, then
// stores the texts under "pt-BR" in the external metadata. applyLocalizedPTBR drives the flow: it
// checks that a tracker wants the texts, fetches, parses, merges over what was stored, and saves
// the result if it is complete enough. The small JSON readers turn a missing or wrongly typed
// value into null, nullopt or an empty list, so the parsers can chain them without checks between.
// Fetch errors are logged at debug level and don't stop the other requests.
const json::Value* member(const json::Value* obj, const char* key) {
  if (!obj || !obj->is_object()) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

// A value of another type, such as null or a number, counts as absent, because get<std::string>
// would throw on it. An empty string counts as present, so callers that need text test for that
// themselves.
std::optional<std::string> textMember(const json::Value* obj, const char* key) {
  const json::Value* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// The pointers refer into the given array, so they hold just as long as that document is alive and
// unmodified.
std::vector<const json::Value*> objectEntries(const json::Value* list) {
  std::vector<const json::Value*> out;
  if (!list || !list->is_array()) return out;
  for (const auto& e : *list) {
    if (e.is_object()) out.push_back(&e);
  }
  return out;
}

// Appended TMDB blocks wrap their list one level down, as in {"videos": {"results": [...]}}.
const json::Value* nestedResults(const json::Value* main, const char* key) {
  const json::Value* holder = member(main, key);
  if (!holder || !holder->is_object()) return nullptr;
  return member(holder, "results");
}

}  // namespace

// The catalog knows which trackers' uploads carry the Brazilian-Portuguese provider texts.
bool needsPTBRLocalizedMetadata(std::string_view tracker) {
  return trackers::NeedsPTBRLocalizedMetadata(NormalizeTrackerID(tracker));
}

// A run of other characters becomes one underscore, written when the next kept character arrives,
// so none appears at either end: " pt-BR " gives "pt_br". Text with nothing to keep gives "none",
// which stops a file name part from being empty.
std::string localizedCacheSlug(std::string_view text) {
  std::string lower = strings::ToLower(strings::TrimSpace(text));
  std::string out;
  bool gap = false;
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !out.empty()) out.push_back('_');
      gap = false;
      out.push_back(c);
    } else {
      gap = true;
    }
  }
  return out.empty() ? "none" : out;
}

// Each input that shapes the response is part of the name, so requests that differ in season or
// appended blocks get separate files. Id 603, "movie", "main", "pt-BR" and "credits,videos" give
// tmdb_localized_603_movie_main_pt_br_s0_e0_credits_videos.json. An empty return means there is no
// cache path, either for a blank dbPath or because the path could not be built.
std::string localizedTMDBCachePath(std::string_view dbPath, const tmdb::LocalizedDataInput& in) {
  if (strings::TrimSpace(dbPath).empty()) return "";
  std::string name = Sprintf("tmdb_localized_%d_%s_%s_%s_s%d_e%d_%s.json", in.TMDBID, localizedCacheSlug(in.Category),
                             localizedCacheSlug(in.DataType), localizedCacheSlug(in.Language), in.Season, in.Episode,
                             localizedCacheSlug(in.AppendToResponse));
  auto path = paths::FileInSubdir(dbPath, "cache", name);
  return path ? *path : "";
}

// "14" becomes "14 anos" and "L" becomes "Livre"; anything else, "PG-13" for instance, gives an
// empty string, which ratingFromEntries takes as a sign to keep looking.
std::string formatBRContentRating(std::string_view text) {
  std::string t(strings::TrimSpace(text));
  if (t == "L") return "Livre";
  if (t == "10" || t == "12" || t == "14" || t == "16" || t == "18") return t + " anos";
  return "";
}

// The text is returned untrimmed; ratingFromEntries trims it on both the BR and the US route.
std::string firstCertification(const json::Value* releaseDates) {
  for (const auto* e : objectEntries(releaseDates)) {
    auto c = textMember(e, "certification");
    if (c && !strings::TrimSpace(*c).empty()) return *c;
  }
  return "";
}

namespace {

// The Brazilian rating of the entries, else the first US one, trimmed.
std::string ratingFromEntries(const json::Value* results,
                              const std::function<std::string(const json::Value*)>& rating) {
  std::string us;
  for (const auto* e : objectEntries(results)) {
    auto country = textMember(e, "iso_3166_1");
    if (!country) continue;
    std::string r = rating(e);
    if (*country == "BR") {
      // An unrecognized Brazilian value doesn't end the search. With US "PG-13" and BR "14" in
      // either order the result is "14 anos", but with BR "X" it is "PG-13".
      if (auto br = formatBRContentRating(r); !br.empty()) return br;
    } else if (*country == "US" && us.empty() && !r.empty()) {
      us = r;
    }
  }
  return std::string(strings::TrimSpace(us));
}

}  // namespace

std::string localizedTVContentRating(const json::Value* main) {
  return ratingFromEntries(nestedResults(main, "content_ratings"),
                           [](const json::Value* e) { return textMember(e, "rating").value_or(""); });
}

// Movie entries hold a list of releases per country, not one rating, so the first non-blank
// certification stands for the country.
std::string localizedMovieReleaseRating(const json::Value* main) {
  return ratingFromEntries(nestedResults(main, "release_dates"),
                           [](const json::Value* e) { return firstCertification(member(e, "release_dates")); });
}

std::string localizedPosterURL(std::string_view text) {
  std::string t(strings::TrimSpace(text));
  if (t.empty()) return "";
  auto u = web::ParseURL(t);
  if (!u) return "";
  // A full address passes unchanged if it is http or https with a host; another scheme gives an
  // empty string.
  if (!u->scheme.empty()) return ((u->scheme == "http" || u->scheme == "https") && !u->host.empty()) ? t : "";
  // What remains should be a path on the image host. A leading double slash would name a different
  // host, so it is refused here along with backslashes.
  if (strings::Contains(t, "://") || strings::HasPrefix(t, "//") || strings::Contains(t, "\\")) return "";
  // Dropping one leading slash makes "/a.jpg" and "a.jpg" yield the same address.
  return endpoints::Base("tmdb_images") + "/" + std::string(strings::TrimPrefix(t, "/"));
}

api::TMDBLocalizedData parseTMDBLocalizedData(const json::Value* main, const json::Value* season,
                                              const json::Value* episode) {
  api::TMDBLocalizedData d;
  if (main && main->is_object()) {
    // TMDB names movies in "title" and series in "name", so the second is read when the first is
    // missing or empty.
    auto title = textMember(main, "title");
    if (title && !title->empty()) {
      d.Title = *title;
    } else if (auto name = textMember(main, "name"); name && !name->empty()) {
      d.Title = *name;
    }
    if (auto o = textMember(main, "overview")) d.Overview = *o;
    if (auto p = textMember(main, "poster_path")) d.Poster = localizedPosterURL(*p);
    std::vector<std::string> genres;
    for (const auto* g : objectEntries(member(main, "genres"))) {
      if (auto n = textMember(g, "name"); n && !n->empty()) genres.push_back(*n);
    }
    d.Genres = strings::Join(genres, ", ");
    for (const auto* v : objectEntries(nestedResults(main, "videos"))) {
      auto key = textMember(v, "key");
      // A missing site or type is an empty optional, which compares unequal to the literal, so
      // such entries are skipped. The first matching trailer ends the loop.
      if (textMember(v, "site") == "YouTube" && textMember(v, "type") == "Trailer" && key && !key->empty()) {
        d.TrailerURL = endpoints::Base("youtube") + "/watch?v=" + web::QueryEscape(*key);
        break;
      }
    }
    d.ContentRating = localizedTVContentRating(main);
    // The main request appends one of the two rating blocks, depending on category, and the reader
    // for the absent block returns an empty string.
    if (d.ContentRating.empty()) d.ContentRating = localizedMovieReleaseRating(main);
  }
  // The episode object replaces the season object as a whole: a field it lacks is not filled from
  // the season. Without an episode, the season's name and overview fill the episode fields.
  const json::Value* ep = (episode && episode->is_object()) ? episode : season;
  if (ep && ep->is_object()) {
    if (auto n = textMember(ep, "name")) d.EpisodeTitle = *n;
    if (auto o = textMember(ep, "overview")) d.EpisodeOverview = *o;
  }
  return d;
}

// Blank fresh fields leave the stored text alone, so a partly failed fetch can't erase earlier
// results: stored title "A" with a fresh title "" stays "A".
api::TMDBLocalizedData mergeLocalizedPTBR(const api::TMDBLocalizedData& stored, const api::TMDBLocalizedData& fresh) {
  api::TMDBLocalizedData out = stored;
  for (auto [dst, src] : {std::pair{&out.Title, &fresh.Title},
                          {&out.Overview, &fresh.Overview},
                          {&out.EpisodeTitle, &fresh.EpisodeTitle},
                          {&out.EpisodeOverview, &fresh.EpisodeOverview},
                          {&out.TrailerURL, &fresh.TrailerURL},
                          {&out.Genres, &fresh.Genres},
                          {&out.ContentRating, &fresh.ContentRating},
                          {&out.Poster, &fresh.Poster}}) {
    if (!strings::TrimSpace(*src).empty()) *dst = *src;
  }
  return out;
}

// A title is required, plus the overview that fits the case; a missing poster, trailer, genre list
// or rating doesn't make the record incomplete.
bool localizedPTBRComplete(bool needsEpisodeText, const api::TMDBLocalizedData& d) {
  if (strings::TrimSpace(d.Title).empty()) return false;
  return needsEpisodeText ? !strings::TrimSpace(d.EpisodeOverview).empty() : !strings::TrimSpace(d.Overview).empty();
}

void applyLocalizedPTBR(const Context& ctx, TMDBClient* client, const std::string& dbPath, api::Logger& logger,
                        const api::PreparedMetadata& meta, const api::ExternalIDs& ids,
                        api::ExternalMetadata* records) {
  // An id of 0 means there is no TMDB title to ask for.
  if (!client || ids.TMDBID == 0) return;
  bool wanted = false;
  for (const auto& t : meta.Trackers) wanted = wanted || needsPTBRLocalizedMetadata(t);
  if (!wanted) {
    for (const auto& t : meta.MatchedTrackers) wanted = wanted || needsPTBRLocalizedMetadata(t);
  }
  if (!wanted) return;
  const bool tv = strings::EqualFold(ids.Category, "TV");
  auto fetch = [&](std::string type, std::string category, int64_t season, int64_t episode, std::string append,
                   const char* what) -> std::optional<json::Value> {
    tmdb::LocalizedDataInput in;
    in.DataType = std::move(type);
    in.Category = std::move(category);
    in.TMDBID = ids.TMDBID;
    in.Season = season;
    in.Episode = episode;
    in.Language = "pt-BR";
    in.AppendToResponse = std::move(append);
    // Must come after the other fields are set, because the cache name is built from them.
    in.CachePath = localizedTMDBCachePath(dbPath, in);
    auto r = client->GetLocalizedData(ctx, in);
    if (!r) {
      logger.Debugf("metadata: pt-BR %s localized data fetch failed: %v", what, r.error());
      return std::nullopt;
    }
    return std::move(*r);
  };
  auto main =
      fetch("main", ids.Category, 0, 0, tv ? "credits,videos,content_ratings" : "credits,videos,release_dates", "main");
  std::optional<json::Value> season, episode;
  // Season 0 and non-TV titles skip these requests, and the completeness test at the end uses the
  // same condition to decide which overview it needs.
  if (tv && meta.SeasonInt > 0) {
    season = fetch("season", "TV", meta.SeasonInt, 0, "credits", "season");
    // The season response is kept even when an episode is requested, so its texts can stand in if
    // the episode fetch fails.
    if (meta.EpisodeInt > 0) episode = fetch("episode", "TV", meta.SeasonInt, meta.EpisodeInt, "credits", "episode");
  }
  if (!main && !season && !episode) return;
  api::TMDBLocalizedData fresh =
      parseTMDBLocalizedData(main ? &*main : nullptr, season ? &*season : nullptr, episode ? &*episode : nullptr);
  if (!records->TMDB) {
    records->TMDB = api::TMDBMetadata{};
    records->TMDB->TMDBID = ids.TMDBID;
  }
  auto& localized = records->TMDB->Localized;
  api::TMDBLocalizedData stored;
  if (auto it = localized.find("pt-BR"); it != localized.end()) stored = it->second;
  api::TMDBLocalizedData merged = mergeLocalizedPTBR(stored, fresh);
  // An incomplete merge is dropped and an existing "pt-BR" entry stays as it was. For season 2
  // without an episode number, the season's overview is what satisfies the test.
  if (localizedPTBRComplete(tv && meta.SeasonInt > 0, merged)) localized["pt-BR"] = merged;
}

}  // namespace pomex::metadata
