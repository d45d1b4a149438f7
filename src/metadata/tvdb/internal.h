// The pieces of the TVDB client that its operations share: wire decoders, the language rules,
// the title-and-year provenance, the air schedule and the episodes cache.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "metadata/tvdb/tvdb.h"

namespace pomex::metadata::tvdb::internal {

using Params = std::vector<std::pair<std::string, std::string>>;

// ---- language ----
std::string normalizeLanguageParam(std::string_view language);
Params languageParamsFor(Params params, std::string_view language);

// ---- lenient decoders ----
// An integer given as a number or a decimal text; null and "" give 0.
Result<int64_t> decodeIntOrString(const json::Value& v);
// An alias given as an object or as a bare text (then in English).
Result<Alias> decodeAlias(const json::Value& v);
// The aliases under key of obj (absent or null: none).
Result<std::vector<Alias>> decodeAliases(const json::Value& obj, std::string_view key);
struct EpisodesPage {
  std::vector<Episode> episodes;
  std::string slug;
};
// The "data" member of an episode page: an object with "episodes" and "slug", or a bare list.
Result<EpisodesPage> decodeEpisodesData(const json::Value& v);
Result<Episode> decodeEpisode(const json::Value& v);

// The extended series record, as far as the client reads it.
struct NamedCompany {
  std::string name;
  int64_t typeID = 0;
  std::string typeName;
};
struct Artwork {
  std::string image;
  int64_t type = 0;
};
struct SeriesExtended {
  int64_t id = 0;
  std::string name, overview, slug;
  int64_t year = 0;
  std::vector<std::string> nameTranslations, overviewTranslations;
  std::string firstAired, originalLanguage, originalCountry, image;
  std::vector<Alias> aliases;
  std::vector<std::string> genres;
  std::string type, status, latestNetwork;
  std::vector<Artwork> artworks;
  std::vector<NamedCompany> companies;
  json::Value raw;  // the whole record, for the schedule and location members
};
Result<SeriesExtended> decodeSeriesExtended(const json::Value& data);
// GET /series/<id>/extended with the language.
Result<SeriesExtended> fetchSeriesExtended(const Client& c, const Context& ctx, int64_t seriesID,
                                           std::string_view language);

// ---- series rules ----
std::string deriveEnglishSeriesName(std::string_view language, const SeriesExtended& s);
std::string deriveEnglishSeriesOverview(std::string_view language, const SeriesExtended& s);
std::string selectEnglishAlias(const std::vector<Alias>& aliases);
std::vector<std::string> mapGenreNames(const std::vector<std::string>& genres);
std::string extractNetworkName(const SeriesExtended& s);
std::string extractPosterURL(const SeriesExtended& s);
int64_t selectBestSeries(const std::vector<SeriesSearchResult>& hits, std::string_view yearHint);
std::pair<std::string, std::string> applyReleaseHints(std::string_view query, std::string_view yearHint);

// ---- title and year provenance ----
struct TitleYear {
  std::string title;
  int64_t year = 0;
  std::string source;
  std::string confidence;
};
TitleYear seriesTranslationMetadata(std::string_view translationName, std::string_view translationOverview,
                                    const std::vector<std::string>& translationAliases, const SeriesExtended& s);
struct StoredTitleYear {
  std::string title;
  int64_t year = 0;
  std::string source;
  std::string confidence;
  std::vector<Alias> aliases;
};
// True when a source was set.
bool applyLegacySeriesYearProvenance(StoredTitleYear& stored);
std::string specificSeriesAlias(std::string_view title, int64_t year, std::string_view source,
                                const std::vector<Alias>& aliases);
bool aliasYearMatches(std::string_view aliasName, std::string_view year);
std::string extractYearFromText(std::string_view text);
std::string normalizedTitleWithoutYear(std::string_view text);
std::optional<int64_t> explicitTitleYear(std::string_view text);
std::optional<int64_t> aliasYear(std::string_view text);
std::optional<int64_t> matchingAliasYear(const std::vector<std::string>& aliases, std::string_view title);
std::string explicitYearAlias(const std::vector<Alias>& aliases);
std::vector<std::string> trimStringList(const std::vector<std::string>& list);
std::vector<std::string> englishAliasNames(const std::vector<Alias>& aliases);
// The location key shared with the schedule: lower case, runs of other characters one blank.
std::string normalizeLocationKey(std::string_view text);

// ---- air schedule ----
struct AirsSchedule {
  std::vector<std::string> days;
  std::string time;
  std::string timezone;
  std::string timezoneSource;
};
AirsSchedule extractTVDBAirsSchedule(const json::Value& record);
std::vector<std::string> coerceDayList(const json::Value* raw);
std::pair<std::string, std::string> inferTimezoneFromSeries(const json::Value& record);
std::string titleCaseWord(std::string_view word);

// ---- episodes cache ----
bool episodeIsPresent(const std::vector<Episode>& episodes, const EpisodeQuery& query);
std::string cachePath(const std::string& clientDir, const EpisodeQuery& query, int64_t seriesID,
                      std::string_view language);
std::optional<EpisodesData> readEpisodesCache(const std::string& path);
Status writeEpisodesCache(const std::string& path, const EpisodesData& data);
json::Value episodesDataToJSON(const EpisodesData& data);
Result<EpisodesData> episodesDataFromJSON(const json::Value& v);

}  // namespace pomex::metadata::tvdb::internal
