/*
 * Finds the episodes of a series, from a JSON cache file when it can answer the query and
 * otherwise page by page from the API. GetEpisodesWithLanguage drives this: it reads the cache,
 * tests it with episodeIsPresent, repairs missing series details or downloads everything, then
 * writes the result back. Failures in the cache or in the series details do not fail the lookup,
 * but a failed episode page does. findEpisodeMatch then picks one episode from such a list.
 * Translations and IMDb ids of single episodes are fetched separately and are not cached here.
 */
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "metadata/tvdb/internal.h"
#include "web/url.h"

namespace pomex::metadata::tvdb {
namespace internal {
namespace {

// Cache files are small; a larger one is not ours and counts as missing.
constexpr size_t kMaxCacheFileBytes = size_t{64} << 20;

// Filled by position in fetchSeriesDetails, so a new or moved member has to be matched there.
// Fields of the same type would swap without a compile error.
struct seriesDetails {
  std::vector<Alias> Aliases;
  std::string SeriesTitle;
  int64_t SeriesYear = 0;
  std::string SeriesYearSource, SeriesYearConfidence;
  std::vector<std::string> AirsDays;
  std::string AirsTime, AirsTimezone, AirsTimezoneSource;
};

// Combines the extended series record with its English translation. Only a failure of the first
// request fails the call; without a translation the title and year are worked out from empty
// translation fields and the record.
Result<seriesDetails> fetchSeriesDetails(const Client& c, const Context& ctx, int64_t seriesID,
                                         std::string_view language) {
  POMEX_ASSIGN_OR_RETURN(SeriesExtended s, fetchSeriesExtended(c, ctx, seriesID, language));
  AirsSchedule schedule = extractTVDBAirsSchedule(s.raw);
  SeriesTranslation tr;
  // Asks for "eng" whatever language the caller wanted; that language goes only into the extended
  // request.
  if (auto got = c.fetchSeriesTranslation(ctx, seriesID, "eng")) {
    tr = std::move(*got);
  } else {
    c.logger().Debugf("tvdb: series english translation lookup failed series_id=%d: %v", seriesID, got.error());
  }
  TitleYear ty = seriesTranslationMetadata(tr.Name, tr.Overview, tr.Aliases, s);
  return seriesDetails{s.aliases,      ty.title,      ty.year,           ty.source,
                       ty.confidence,  schedule.days, schedule.time, schedule.timezone,
                       schedule.timezoneSource};
}

// Fills the record's gaps from the details; every test looks at the record before the filling.
void applySeriesDetails(EpisodesData& d, const seriesDetails& s) {
  // The copy matters for the year and its source: line order alone would let a source filled in
  // earlier hide that the year had none.
  const EpisodesData before = d;
  auto blank = [](const std::string& t) { return strings::TrimSpace(t).empty(); };
  if (before.Aliases.empty()) d.Aliases = s.Aliases;
  if (blank(before.SeriesTitle)) d.SeriesTitle = s.SeriesTitle;
  // A year without a source is replaced even when it is not 0, so that the year and the source
  // filled in below come from the same details. A stored 1999 with a blank source gives way to the
  // new year, which may be 0.
  if (before.SeriesYear == 0 || blank(before.SeriesYearSource)) d.SeriesYear = s.SeriesYear;
  if (blank(before.SeriesYearSource)) d.SeriesYearSource = s.SeriesYearSource;
  if (blank(before.SeriesYearConfidence)) d.SeriesYearConfidence = s.SeriesYearConfidence;
  if (before.AirsDays.empty()) d.AirsDays = s.AirsDays;
  if (blank(before.AirsTime)) d.AirsTime = s.AirsTime;
  if (blank(before.AirsTimezone)) d.AirsTimezone = s.AirsTimezone;
  if (blank(before.AirsTimezoneSource)) d.AirsTimezoneSource = s.AirsTimezoneSource;
}

// Names the language in cache files and logs. "en" and "en-US" share the key "eng", and each form
// of no language gives "orig".
std::string languageKey(std::string_view language) {
  std::string lang = normalizeLanguageParam(language);
  return lang.empty() ? "orig" : lang;
}

std::string seriesAliasOf(const EpisodesData& d) {
  return specificSeriesAlias(d.SeriesTitle, d.SeriesYear, d.SeriesYearSource, d.Aliases);
}

json::Value stringsOrNull(const std::vector<std::string>& list) {
  if (list.empty()) return nullptr;
  return json::Value(list);
}

}  // namespace

// Decides whether a cached list can answer the query; false makes the caller download the list
// again. Zero numbers and a blank date count as not given, and an empty list never answers. Keep
// it in step with findEpisodeMatch, or a cached list may be accepted that holds no match.
bool episodeIsPresent(const std::vector<Episode>& episodes, const EpisodeQuery& q) {
  if (episodes.empty()) return false;
  std::string_view aired = strings::TrimSpace(q.AiredDate);
  // With nothing asked for, any list that has episodes will do.
  if (q.Season == 0 && q.Episode == 0 && q.Absolute == 0 && aired.empty()) return true;
  if (!aired.empty()) {
    for (const auto& e : episodes) {
      // The date is compared as text, so both sides must be written in the same way.
      if (e.Aired == aired) return true;
    }
  }
  // Only a season was given. The list is accepted without looking for that season.
  if (q.Episode == 0 && q.Absolute == 0 && aired.empty()) return true;
  for (const auto& e : episodes) {
    if (q.Absolute != 0 && e.AbsoluteNumber == q.Absolute) return true;
    if (q.Season != 0 && q.Episode != 0 && e.SeasonNumber == q.Season && e.Number == q.Episode) return true;
    // An episode number may really be an absolute one, which is also the last thing
    // findEpisodeMatch tries.
    if (q.Episode != 0 && e.AbsoluteNumber == q.Episode) return true;
  }
  return false;
}

// The query's folder goes before the client's. With folder "c", series 5 and language "en" the
// result is "5-eng.json" in "c"; an empty result turns caching off for the call.
std::string cachePath(const std::string& clientDir, const EpisodeQuery& query, int64_t seriesID,
                      std::string_view language) {
  std::string dir(strings::TrimSpace(query.CacheBasePath));
  if (dir.empty()) dir = clientDir;
  if (dir.empty()) return "";
  // The key names a file: a language text that could climb out of the folder gets no cache.
  std::string key = languageKey(language);
  for (char ch : key) {
    // "pt_BR" passes because it has already become "pt-br", while the dots and slashes of "../x"
    // are refused.
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) return "";
  }
  return (std::filesystem::path(dir) / Sprintf("%d-%s.json", seriesID, key)).string();
}

// Writes the cache format. The key names must stay the same as in episodesDataFromJSON, and they
// differ from the API's own names, so a cache file cannot be read with the decoders for API
// answers. Empty lists are written as null.
json::Value episodesDataToJSON(const EpisodesData& d) {
  json::Value v = json::Value::object();
  json::Value eps = nullptr;
  if (!d.Episodes.empty()) {
    eps = json::Value::array();
    for (const auto& e : d.Episodes) {
      eps.push_back({{"ID", e.ID},
                     {"SeasonNumber", e.SeasonNumber},
                     {"Number", e.Number},
                     {"AbsoluteNumber", e.AbsoluteNumber},
                     {"SeasonName", e.SeasonName},
                     {"Name", e.Name},
                     {"Overview", e.Overview},
                     {"Year", e.Year},
                     {"Aired", e.Aired},
                     {"Image", e.Image}});
    }
  }
  v["Episodes"] = std::move(eps);
  json::Value aliases = nullptr;
  if (!d.Aliases.empty()) {
    aliases = json::Value::array();
    for (const auto& a : d.Aliases) aliases.push_back({{"Name", a.Name}, {"Language", a.Language}});
  }
  v["Aliases"] = std::move(aliases);
  v["Slug"] = d.Slug;
  v["SeriesTitle"] = d.SeriesTitle;
  v["SeriesYear"] = d.SeriesYear;
  v["SeriesYearSource"] = d.SeriesYearSource;
  v["SeriesYearConfidence"] = d.SeriesYearConfidence;
  v["AirsDays"] = stringsOrNull(d.AirsDays);
  v["AirsTime"] = d.AirsTime;
  v["AirsTimezone"] = d.AirsTimezone;
  v["AirsTimezoneSource"] = d.AirsTimezoneSource;
  return v;
}

// Reads what episodesDataToJSON wrote. Missing or null "Episodes" and "Aliases" stay empty, but a
// wrong type anywhere refuses the whole file, which readEpisodesCache then treats as missing.
Result<EpisodesData> episodesDataFromJSON(const json::Value& v) {
  if (Error err = json::CheckObject(v, "tvdb.EpisodesData")) return Unexpected(err);
  EpisodesData d;
  if (const json::Value* eps = json::Find(v, "Episodes"); eps != nullptr && !eps->is_null()) {
    if (!eps->is_array()) return Unexpected(json::TypeError(*eps, "Episodes", "[]tvdb.Episode"));
    for (const auto& e : *eps) {
      if (Error err = json::CheckObject(e, "tvdb.Episode")) return Unexpected(err);
      Episode ep;
      POMEX_ASSIGN_OR_RETURN(ep.ID, json::ReadInt(e, "ID"));
      POMEX_ASSIGN_OR_RETURN(ep.SeasonNumber, json::ReadInt(e, "SeasonNumber"));
      POMEX_ASSIGN_OR_RETURN(ep.Number, json::ReadInt(e, "Number"));
      POMEX_ASSIGN_OR_RETURN(ep.AbsoluteNumber, json::ReadInt(e, "AbsoluteNumber"));
      POMEX_ASSIGN_OR_RETURN(ep.SeasonName, json::ReadString(e, "SeasonName"));
      POMEX_ASSIGN_OR_RETURN(ep.Name, json::ReadString(e, "Name"));
      POMEX_ASSIGN_OR_RETURN(ep.Overview, json::ReadString(e, "Overview"));
      POMEX_ASSIGN_OR_RETURN(ep.Year, json::ReadInt(e, "Year"));
      POMEX_ASSIGN_OR_RETURN(ep.Aired, json::ReadString(e, "Aired"));
      POMEX_ASSIGN_OR_RETURN(ep.Image, json::ReadString(e, "Image"));
      d.Episodes.push_back(std::move(ep));
    }
  }
  if (const json::Value* aliases = json::Find(v, "Aliases"); aliases != nullptr && !aliases->is_null()) {
    if (!aliases->is_array()) return Unexpected(json::TypeError(*aliases, "Aliases", "[]tvdb.Alias"));
    for (const auto& a : *aliases) {
      if (Error err = json::CheckObject(a, "tvdb.Alias")) return Unexpected(err);
      Alias al;
      POMEX_ASSIGN_OR_RETURN(al.Name, json::ReadString(a, "Name"));
      POMEX_ASSIGN_OR_RETURN(al.Language, json::ReadString(a, "Language"));
      d.Aliases.push_back(std::move(al));
    }
  }
  POMEX_ASSIGN_OR_RETURN(d.Slug, json::ReadString(v, "Slug"));
  POMEX_ASSIGN_OR_RETURN(d.SeriesTitle, json::ReadString(v, "SeriesTitle"));
  POMEX_ASSIGN_OR_RETURN(d.SeriesYear, json::ReadInt(v, "SeriesYear"));
  POMEX_ASSIGN_OR_RETURN(d.SeriesYearSource, json::ReadString(v, "SeriesYearSource"));
  POMEX_ASSIGN_OR_RETURN(d.SeriesYearConfidence, json::ReadString(v, "SeriesYearConfidence"));
  POMEX_ASSIGN_OR_RETURN(d.AirsDays, json::ReadStringList(v, "AirsDays"));
  POMEX_ASSIGN_OR_RETURN(d.AirsTime, json::ReadString(v, "AirsTime"));
  POMEX_ASSIGN_OR_RETURN(d.AirsTimezone, json::ReadString(v, "AirsTimezone"));
  POMEX_ASSIGN_OR_RETURN(d.AirsTimezoneSource, json::ReadString(v, "AirsTimezoneSource"));
  return d;
}

// Each kind of failure, from a missing file to a wrong field type, gives nullopt, so a damaged
// file leads to a new download instead of an error.
std::optional<EpisodesData> readEpisodesCache(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  // The overloads with an error code report trouble without throwing, and ec is not looked at
  // because a failed test leads to a miss as well.
  if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) return std::nullopt;
  auto text = files::ReadFile(path, kMaxCacheFileBytes);
  if (!text) return std::nullopt;
  auto doc = json::Parse(*text);
  if (!doc) return std::nullopt;
  auto data = episodesDataFromJSON(*doc);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// The path must not be empty; callers test that first. They also ignore the result, since a cache
// that cannot be written only costs a later download.
Status writeEpisodesCache(const std::string& path, const EpisodesData& data) {
  std::filesystem::path target(path);
  if (Status st = files::MkdirAll(target.parent_path(), files::kPrivateDirMode); !st) {
    return Unexpected(Errorf("tvdb: create episodes cache dir: %w", st.error()));
  }
  auto text = json::MarshalChecked(episodesDataToJSON(data));
  if (!text) return Unexpected(Errorf("tvdb: marshal episodes cache: %w", text.error()));
  // The file is replaced in one step, so a reader sees the old or the new content but not half of
  // it.
  if (Status st = files::WriteFileAtomic(target, *text, files::kPrivateFileMode); !st) {
    return Unexpected(Errorf("tvdb: write episodes cache: %w", st.error()));
  }
  return {};
}

}  // namespace internal

using namespace internal;

// Tries the air date, then the season, alone or with the episode number, then the absolute number,
// and last the episode number read as an absolute one. The first rule that finds something wins.
// The bool is false when nothing matched, and the match is then empty.
std::pair<EpisodeMatch, bool> findEpisodeMatch(const std::vector<Episode>& episodes, const EpisodeQuery& q) {
  auto matchOf = [](const Episode& e) {
    return std::pair<EpisodeMatch, bool>{
        EpisodeMatch{e.SeasonName, e.Name, e.Overview, e.SeasonNumber, e.Number, e.Year, e.ID, e.Aired, e.Image}, true};
  };
  // Returns the first hit in list order as a pointer into episodes, which is used only before this
  // function returns.
  auto first = [&](auto&& pred) -> const Episode* {
    for (const auto& e : episodes) {
      if (pred(e)) return &e;
    }
    return nullptr;
  };
  if (episodes.empty()) return {};
  const Episode* hit = nullptr;
  // A date that matches no episode is not final; the numbers are tried next.
  if (std::string_view aired = strings::TrimSpace(q.AiredDate); !aired.empty()) {
    hit = first([&](const Episode& e) { return e.Aired == aired; });
  }
  // A season without an episode number picks the first episode listed for it, which need not be
  // number 1.
  if (hit == nullptr && q.Season != 0 && q.Episode == 0) {
    hit = first([&](const Episode& e) { return e.SeasonNumber == q.Season; });
  }
  if (hit == nullptr && q.Season != 0) {
    hit = first([&](const Episode& e) { return e.SeasonNumber == q.Season && e.Number == q.Episode; });
  }
  if (hit == nullptr && q.Absolute != 0) {
    hit = first([&](const Episode& e) { return e.AbsoluteNumber == q.Absolute; });
  }
  // Helps when numbering runs on across seasons: for season 1, episode 30, with no such pair in
  // the list, the episode with absolute number 30 is taken, even if it belongs to season 2.
  if (hit == nullptr && q.Episode != 0) {
    hit = first([&](const Episode& e) { return e.AbsoluteNumber == q.Episode; });
  }
  if (hit == nullptr) return {};
  return matchOf(*hit);
}

Result<EpisodesResult> Client::GetEpisodes(const Context& ctx, int64_t seriesID, const EpisodeQuery& query) const {
  return GetEpisodesWithLanguage(ctx, seriesID, query, "eng");
}

// Returns the full episode list, not just the queried episode; the query decides only where the
// cache lies and whether its content is enough. A series id of 0 is refused before any file or
// request is touched.
Result<EpisodesResult> Client::GetEpisodesWithLanguage(const Context& ctx, int64_t seriesID, const EpisodeQuery& query,
                                                       std::string_view language) const {
  if (seriesID == 0) return Unexpected(ErrNotFound);
  std::string key = languageKey(language);
  std::string path = cachePath(cacheDir_, query, seriesID, language);
  if (!path.empty()) {
    if (std::optional<EpisodesData> stored = readEpisodesCache(path)) {
      // A list without the requested episode may be out of date, so it is dropped and the download
      // below replaces it.
      if (episodeIsPresent(stored->Episodes, query)) {
        logger_->Tracef("tvdb: episodes cache hit series_id=%d language=%s episodes=%d", seriesID, key,
                        static_cast<int64_t>(stored->Episodes.size()));
        // The helper works on this copy, and only the source and confidence are taken back from it
        // when it reports a change.
        StoredTitleYear legacy{stored->SeriesTitle, stored->SeriesYear, stored->SeriesYearSource,
                               stored->SeriesYearConfidence, stored->Aliases};
        if (applyLegacySeriesYearProvenance(legacy)) {
          stored->SeriesYearSource = legacy.source;
          stored->SeriesYearConfidence = legacy.confidence;
          (void)writeEpisodesCache(path, *stored);
        }
        // Tested after the step above, so a record it completed needs no request. One gap is a
        // record with neither title nor year, the other a year without a source: 2010 with a blank
        // source asks for the details again.
        bool titleGap = strings::TrimSpace(stored->SeriesTitle).empty() && stored->SeriesYear == 0;
        bool sourceGap = stored->SeriesYear > 0 && strings::TrimSpace(stored->SeriesYearSource).empty();
        if (titleGap || sourceGap) {
          // If the details cannot be had, the cached record is still returned as it is, and the
          // next call tries again.
          if (auto details = fetchSeriesDetails(*this, ctx, seriesID, language)) {
            applySeriesDetails(*stored, *details);
            (void)writeEpisodesCache(path, *stored);
          } else {
            logger_->Debugf("tvdb: cached episodes series metadata refresh failed series_id=%d: %v", seriesID,
                            details.error());
          }
        }
        // Has to be worked out before the record is moved into the result.
        std::string alias = seriesAliasOf(*stored);
        return EpisodesResult{std::move(*stored), std::move(alias)};
      }
      logger_->Debugf("tvdb: cached episodes missing requested data for %d language=%s", seriesID, key);
    }
  }

  EpisodesData data;
  // Pages count from 0. The loop ends at an empty page, at a page shorter than kEpisodePageSize or
  // after kMaxEpisodePages. Two full pages and a short one take three requests; if the last page
  // is exactly full, one more request finds the empty page.
  for (int page = 0; page < kMaxEpisodePages; ++page) {
    std::vector<Episode> episodes;
    std::string slug;
    // An error on any page drops the pages already loaded, so a partial list is neither returned
    // nor cached.
    POMEX_RETURN_IF_ERROR(getJSON(ctx, Sprintf("/series/%d/episodes/default", seriesID),
                                  languageParamsFor({{"page", Sprintf("%d", page)}}, language),
                                  [&](const json::Value& doc) -> Status {
                                    if (Error err = json::CheckObject(doc, "tvdb.episodesResponse")) {
                                      return Unexpected(err);
                                    }
                                    if (const json::Value* d = json::Find(doc, "data")) {
                                      POMEX_ASSIGN_OR_RETURN(EpisodesPage p, decodeEpisodesData(*d));
                                      episodes = std::move(p.episodes);
                                      slug = std::string(strings::TrimSpace(p.slug));
                                    }
                                    POMEX_ASSIGN_OR_RETURN(std::string top, json::ReadString(doc, "slug"));
                                    // A slug at the top level goes before the one inside "data".
                                    if (!strings::TrimSpace(top).empty()) slug = std::string(strings::TrimSpace(top));
                                    return {};
                                  }));
    // The first slug that is not empty is kept for the whole list.
    if (data.Slug.empty()) data.Slug = slug;
    if (episodes.empty()) break;
    size_t n = episodes.size();
    data.Episodes.insert(data.Episodes.end(), std::make_move_iterator(episodes.begin()),
                         std::make_move_iterator(episodes.end()));
    if (n < kEpisodePageSize) break;
  }
  // A failure leaves the series fields empty and still returns the episodes. Once cached, such a
  // record has no title or year, so the next cache hit asks for the details again.
  if (auto details = fetchSeriesDetails(*this, ctx, seriesID, language)) applySeriesDetails(data, *details);
  // An empty list is not stored, as episodeIsPresent would refuse it on the next read anyway.
  if (!path.empty() && !data.Episodes.empty()) (void)writeEpisodesCache(path, data);
  logger_->Debugf("tvdb: episodes loaded series_id=%d language=%s episodes=%d aliases=%d", seriesID, key,
                  static_cast<int64_t>(data.Episodes.size()), static_cast<int64_t>(data.Aliases.size()));
  std::string alias = seriesAliasOf(data);
  return EpisodesResult{std::move(data), std::move(alias)};
}

// A language that means the original gives an empty translation without a request. A translation
// that does not exist gives the same, so callers cannot tell the two apart; other failures are
// returned as errors.
Result<EpisodeTranslation> Client::GetEpisodeTranslation(const Context& ctx, int64_t episodeID,
                                                         std::string_view language) const {
  if (episodeID == 0) return Unexpected(ErrNotFound);
  std::string lang = normalizeLanguageParam(language);
  if (lang.empty()) return EpisodeTranslation{};
  EpisodeTranslation out;
  Status st = getJSON(ctx, Sprintf("/episodes/%d/translations/%s", episodeID, web::QueryEscape(lang)), {},
                      [&](const json::Value& doc) -> Status {
                        if (Error err = json::CheckObject(doc, "tvdb.episodeTranslationResponse")) return Unexpected(err);
                        const json::Value* d = json::Find(doc, "data");
                        // No data counts as success and leaves both texts empty.
                        if (d == nullptr || d->is_null()) return {};
                        if (Error err = json::CheckObject(*d, "tvdb.episodeTranslationDataResponse")) {
                          return Unexpected(err);
                        }
                        POMEX_ASSIGN_OR_RETURN(out.Name, json::ReadString(*d, "name"));
                        POMEX_ASSIGN_OR_RETURN(out.Overview, json::ReadString(*d, "overview"));
                        return {};
                      });
  if (!st) {
    // Works because getJSON returns ErrNotFound without wrapping it.
    if (st.error() == ErrNotFound) return EpisodeTranslation{};
    return Unexpected(st.error());
  }
  out.Name = std::string(strings::TrimSpace(out.Name));
  out.Overview = std::string(strings::TrimSpace(out.Overview));
  return out;
}

// Returns an empty string, not an error, when the episode has no IMDb entry. An unknown episode is
// different: its 404 comes back as ErrNotFound.
Result<std::string> Client::GetIMDBFromEpisodeID(const Context& ctx, int64_t episodeID) const {
  if (episodeID == 0) return Unexpected(ErrNotFound);
  std::string imdb;
  bool found = false;
  POMEX_RETURN_IF_ERROR(getJSON(ctx, Sprintf("/episodes/%d/extended", episodeID), {}, [&](const json::Value& doc) -> Status {
    if (Error err = json::CheckObject(doc, "tvdb.episodeExtendedResponse")) return Unexpected(err);
    const json::Value* d = json::Find(doc, "data");
    if (d == nullptr || d->is_null()) return {};
    if (Error err = json::CheckObject(*d, "tvdb.episodeExtendedDataResponse")) return Unexpected(err);
    const json::Value* ids = json::Find(*d, "remoteIds");
    if (ids == nullptr || ids->is_null()) return {};
    if (!ids->is_array()) return Unexpected(json::TypeError(*ids, "remoteIds", "[]tvdb.remoteIDEntry"));
    for (const auto& entry : *ids) {
      if (Error err = json::CheckObject(entry, "tvdb.remoteIDEntry")) return Unexpected(err);
      POMEX_ASSIGN_OR_RETURN(std::string id, json::ReadString(entry, "id"));
      POMEX_ASSIGN_OR_RETURN(int64_t type, json::ReadInt(entry, "type"));
      POMEX_ASSIGN_OR_RETURN(std::string source, json::ReadString(entry, "sourceName"));
      // Either the type number or the source name, in any letter case, is enough. The first such
      // entry wins even if its id is blank, which is why found is kept apart from imdb. The loop
      // runs on, so a malformed later entry still fails the call.
      if (!found && (type == 2 || strings::EqualFold(source, "IMDB"))) {
        imdb = std::string(strings::TrimSpace(id));
        found = true;
      }
    }
    return {};
  }));
  if (!imdb.empty()) logger_->Infof("tvdb: episode imdb lookup episode_id=%d imdb=%s", episodeID, imdb);
  return imdb;
}

}  // namespace pomex::metadata::tvdb
