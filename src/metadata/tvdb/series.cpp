/*
 * Implements the series side of the TVDB client: searching by title, finding a series by IMDb or
 * TMDB id, and loading its metadata. Responses are decoded in callbacks passed to getJSON, which
 * check the JSON shape before they read members. Metadata loading fetches the extended record
 * first, then the English translation, and combines both through seriesTranslationMetadata. The
 * helpers in the internal namespace choose names, networks and posters from a decoded record
 * without making requests. An error from the extended record ends the load, while a failed
 * translation lookup is only logged.
 */
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "metadata/metautil/metautil.h"
#include "metadata/tvdb/internal.h"
#include "web/url.h"

namespace pomex::metadata::tvdb {
namespace internal {

std::pair<std::string, std::string> applyReleaseHints(std::string_view query, std::string_view yearHint) {
  if (strings::TrimSpace(query).empty()) return {std::string(query), std::string(yearHint)};
  metautil::ParsedRelease parsed = metautil::ParseRelease(query);
  std::string q(query), year(yearHint);
  // The first non-empty parsed title replaces the query, and if the parser finds none the original
  // query stays.
  for (const std::string* candidate : {&parsed.Title, &parsed.Alt, &parsed.Subtitle}) {
    if (!candidate->empty()) {
      q = *candidate;
      break;
    }
  }
  // A year given by the caller wins over the one parsed from the release name.
  if (strings::TrimSpace(year).empty() && parsed.Year != 0) year = Sprintf("%d", parsed.Year);
  return {q, year};
}

// Returns 0 for an empty list. Otherwise there is always a choice, since the first hit is used
// when no year matches.
int64_t selectBestSeries(const std::vector<SeriesSearchResult>& hits, std::string_view yearHint) {
  if (hits.empty()) return 0;
  std::string_view year = strings::TrimSpace(yearHint);
  if (!year.empty()) {
    // The hits' own years are checked across the whole list before the aliases, so a third hit
    // with the right Year beats a first hit that matches only through an alias.
    for (const auto& h : hits) {
      if (h.Year == year) return h.TVDBID;
    }
    for (const auto& h : hits) {
      for (const auto& a : h.Aliases) {
        if (a.Language == "eng" && aliasYearMatches(a.Name, year)) return h.TVDBID;
      }
    }
  }
  return hits.front().TVDBID;
}

std::string selectEnglishAlias(const std::vector<Alias>& aliases) {
  std::string firstBracketed;
  for (const auto& a : aliases) {
    std::string_view name = strings::TrimSpace(a.Name);
    if (name.empty() || normalizeLanguageParam(a.Language) != "eng") continue;
    // An alias without square brackets is returned at once. The first bracketed one is kept in
    // case no other English alias exists.
    if (!strings::ContainsAny(name, "[]")) return std::string(name);
    if (firstBracketed.empty()) firstBracketed = std::string(name);
  }
  return firstBracketed;
}

namespace {
bool listsEnglish(const std::vector<std::string>& codes) {
  for (const auto& c : codes) {
    if (normalizeLanguageParam(c) == "eng") return true;
  }
  return false;
}
}  // namespace

std::string deriveEnglishSeriesName(std::string_view language, const SeriesExtended& s) {
  // A series whose original language is English returns its own name even when that is blank, so
  // the aliases are not consulted for it. For other originals the record's name counts as English
  // only if the record was requested in English and the name is not blank.
  if ((normalizeLanguageParam(language) == "eng" && !strings::TrimSpace(s.name).empty()) ||
      normalizeLanguageParam(s.originalLanguage) == "eng") {
    return std::string(strings::TrimSpace(s.name));
  }
  // An alias is used only if the record lists an English name translation.
  if (listsEnglish(s.nameTranslations)) return selectEnglishAlias(s.aliases);
  return "";
}

// Follows the same two conditions as the name, but has no alias to fall back on.
std::string deriveEnglishSeriesOverview(std::string_view language, const SeriesExtended& s) {
  if ((normalizeLanguageParam(language) == "eng" && !strings::TrimSpace(s.overview).empty()) ||
      normalizeLanguageParam(s.originalLanguage) == "eng") {
    return std::string(strings::TrimSpace(s.overview));
  }
  return "";
}

std::vector<std::string> mapGenreNames(const std::vector<std::string>& genres) { return trimStringList(genres); }

std::string extractNetworkName(const SeriesExtended& s) {
  // latestNetwork wins; the companies are searched only when it is blank.
  if (std::string_view n = strings::TrimSpace(s.latestNetwork); !n.empty()) return std::string(n);
  for (const auto& c : s.companies) {
    std::string_view name = strings::TrimSpace(c.name);
    if (name.empty()) continue;
    // Either the type name or the type id is enough, so a company with a blank type name can still
    // qualify.
    if (strings::EqualFold(strings::TrimSpace(c.typeName), "network") || c.typeID == 1) return std::string(name);
  }
  return "";
}

std::string extractPosterURL(const SeriesExtended& s) {
  if (std::string_view img = strings::TrimSpace(s.image); !img.empty()) return std::string(img);
  for (const auto& a : s.artworks) {
    std::string_view img = strings::TrimSpace(a.image);
    // Artwork of these two types is preferred in list order; the second loop then accepts the
    // first non-blank image of whatever type.
    if (!img.empty() && (a.type == 2 || a.type == 7)) return std::string(img);
  }
  for (const auto& a : s.artworks) {
    if (std::string_view img = strings::TrimSpace(a.image); !img.empty()) return std::string(img);
  }
  return "";
}

}  // namespace internal

using namespace internal;

namespace {

// Returns null for a document that is not an object as well as for a missing member, so callers
// must test the pointer.
const json::Value* dataOf(const json::Value& doc) {
  return doc.is_object() ? json::Find(doc, "data") : nullptr;
}

// The type name is passed to the check to identify the expected shape. An Error that tests true is
// a failure.
Status needObject(const json::Value& doc, std::string_view goType) {
  if (Error err = json::CheckObject(doc, goType)) return Unexpected(err);
  return {};
}

}  // namespace

Result<SearchResult> Client::SearchSeries(const Context& ctx, std::string_view query, std::string_view yearHint) const {
  auto [q, year] = applyReleaseHints(query, yearHint);
  Params params = {{"type", "series"}, {"query", q}, {"lang", "eng"}};
  // The year is sent only when it is not blank, whether it came from the caller or from the
  // release name.
  if (std::string_view y = strings::TrimSpace(year); !y.empty()) params.emplace_back("year", std::string(y));
  SearchResult out;
  POMEX_RETURN_IF_ERROR(getJSON(ctx, "/search", params, [&](const json::Value& doc) -> Status {
    POMEX_RETURN_IF_ERROR(needObject(doc, "tvdb.searchSeriesResponse"));
    const json::Value* data = dataOf(doc);
    // Missing or null data means no hits, while data of another type is an error.
    if (data == nullptr || data->is_null()) return {};
    if (!data->is_array()) return Unexpected(json::TypeError(*data, "data", "[]tvdb.seriesResult"));
    for (const auto& hit : *data) {
      // Null entries are skipped, but a malformed hit fails the whole search, even if earlier hits
      // were decoded.
      if (hit.is_null()) continue;
      POMEX_RETURN_IF_ERROR(needObject(hit, "tvdb.seriesResult"));
      SeriesSearchResult r;
      POMEX_ASSIGN_OR_RETURN(r.TVDBID, json::ReadInt(hit, "tvdb_id"));
      POMEX_ASSIGN_OR_RETURN(r.Name, json::ReadString(hit, "name"));
      POMEX_ASSIGN_OR_RETURN(r.Year, json::ReadString(hit, "year"));
      POMEX_ASSIGN_OR_RETURN(r.Aliases, decodeAliases(hit, "aliases"));
      out.Results.push_back(std::move(r));
    }
    return {};
  }));
  // Returns before selection and logging, so SelectedID keeps its default.
  if (out.Results.empty()) return out;
  // Uses the year after the release hints, so a year found in the query also steers the selection.
  out.SelectedID = selectBestSeries(out.Results, year);
  logger_->Infof("tvdb: series search query=%q year=%q results=%d selected_id=%d", q, year,
                 static_cast<int64_t>(out.Results.size()), out.SelectedID);
  return out;
}

namespace {

// The flag separates "no match" from an error, which travels in the Result instead.
struct remoteHit {
  bool found = false;
  ExternalMatch match;
};

Result<remoteHit> searchRemoteID(const Client& c, const Context& ctx, std::string_view id, bool widen) {
  struct item {
    int64_t seriesID = 0, episodeSeriesID = 0, movieID = 0;
    std::string seriesName, episodeSeriesName, movieName;
  };
  // The items are collected first because the choice below needs several passes over the complete
  // list.
  std::vector<item> items;
  Status st = c.getJSON(ctx, "/search/remoteid/" + web::QueryEscape(id), {}, [&](const json::Value& doc) -> Status {
    POMEX_RETURN_IF_ERROR(needObject(doc, "tvdb.remoteIDResponse"));
    const json::Value* data = dataOf(doc);
    if (data == nullptr || data->is_null()) return {};
    if (!data->is_array()) return Unexpected(json::TypeError(*data, "data", "[]tvdb.remoteIDItem"));
    for (const auto& raw : *data) {
      if (raw.is_null()) continue;
      POMEX_RETURN_IF_ERROR(needObject(raw, "tvdb.remoteIDItem"));
      item it;
      // Reads one optional entity into the given fields. If it is missing or null, the fields keep
      // 0 and the empty string, and the passes below treat an id of 0 as absent.
      auto nested = [&](std::string_view key, std::string_view idKey, int64_t& idOut, std::string_view nameKey,
                        std::string& nameOut) -> Status {
        const json::Value* v = json::Find(raw, key);
        if (v == nullptr || v->is_null()) return {};
        POMEX_RETURN_IF_ERROR(needObject(*v, "tvdb.remoteIDEntity"));
        POMEX_ASSIGN_OR_RETURN(idOut, json::ReadInt(*v, idKey));
        POMEX_ASSIGN_OR_RETURN(nameOut, json::ReadString(*v, nameKey));
        return {};
      };
      POMEX_RETURN_IF_ERROR(nested("series", "id", it.seriesID, "name", it.seriesName));
      POMEX_RETURN_IF_ERROR(nested("episode", "seriesId", it.episodeSeriesID, "seriesName", it.episodeSeriesName));
      POMEX_RETURN_IF_ERROR(nested("movie", "id", it.movieID, "name", it.movieName));
      items.push_back(std::move(it));
    }
    return {};
  });
  if (!st) {
    // A not-found answer is an ordinary miss, which lets GetByExternalID go on to the next id.
    // Other errors are passed on.
    if (st.error() == ErrNotFound) return remoteHit{};
    return Unexpected(st.error());
  }
  // A direct series match in any item beats an episode or movie match in an earlier one.
  for (const auto& it : items) {
    if (it.seriesID != 0) return remoteHit{true, {it.seriesID, it.seriesName}};
  }
  // Without widen, an item that names only an episode or a movie counts as no match. With it, an
  // episode gives the id of its series, and movies come last.
  if (widen) {
    for (const auto& it : items) {
      if (it.episodeSeriesID != 0) return remoteHit{true, {it.episodeSeriesID, it.episodeSeriesName}};
    }
    for (const auto& it : items) {
      if (it.movieID != 0) return remoteHit{true, {it.movieID, it.movieName}};
    }
  }
  return remoteHit{};
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

}  // namespace

Result<ExternalMatch> Client::GetByExternalID(const Context& ctx, std::string_view imdbID, std::string_view tmdbID,
                                              bool widen) const {
  // Lowercased so that the prefix test below also accepts "TT".
  std::string imdb(strings::TrimSpace(strings::ToLower(imdbID)));
  // A plain "0" is treated as no id at all.
  if (imdb == "0") imdb.clear();
  if (!imdb.empty() && !strings::HasPrefix(imdb, "tt")) {
    std::string_view digits = imdb;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Pads to at least seven digits: "123" and "+123" both become "tt0000123". The limit of 18
    // digits keeps std::stoll within its range; longer or non-numeric texts are searched as given.
    if (allDigits(digits) && digits.size() <= 18) imdb = Sprintf("tt%07d", std::stoll(std::string(digits)));
  }
  if (!imdb.empty()) {
    // An error here ends the call, so the TMDB id is tried only after a clean miss or without an
    // IMDb id.
    POMEX_ASSIGN_OR_RETURN(remoteHit hit, searchRemoteID(*this, ctx, imdb, widen));
    if (hit.found) {
      logger_->Infof("tvdb: external match imdb=%s tvdb_id=%d name=%q", imdb, hit.match.TVDBID, hit.match.Name);
      return hit.match;
    }
  }
  if (!strings::TrimSpace(tmdbID).empty()) {
    POMEX_ASSIGN_OR_RETURN(remoteHit hit, searchRemoteID(*this, ctx, tmdbID, widen));
    if (hit.found) {
      logger_->Infof("tvdb: external match tmdb=%s tvdb_id=%d name=%q", tmdbID, hit.match.TVDBID, hit.match.Name);
      return hit.match;
    }
  }
  // No match is a success with a default ExternalMatch, not an error.
  return ExternalMatch{};
}

Result<SeriesTranslation> Client::fetchSeriesTranslation(const Context& ctx, int64_t seriesID,
                                                         std::string_view language) const {
  std::string lang = normalizeLanguageParam(language);
  // Fails without a request when there is nothing to ask for. This differs from a not-found answer
  // of the service, which is returned below as an empty translation.
  if (seriesID == 0 || lang.empty()) return Unexpected(ErrNotFound);
  SeriesTranslation out;
  Status st = getJSON(ctx, Sprintf("/series/%d/translations/%s", seriesID, web::QueryEscape(lang)), {},
                      [&](const json::Value& doc) -> Status {
                        POMEX_RETURN_IF_ERROR(needObject(doc, "tvdb.seriesTranslationResponse"));
                        const json::Value* data = dataOf(doc);
                        // Without data the callback succeeds and the translation stays empty.
                        if (data == nullptr || data->is_null()) return {};
                        POMEX_RETURN_IF_ERROR(needObject(*data, "tvdb.seriesTranslationDataResponse"));
                        POMEX_ASSIGN_OR_RETURN(out.Name, json::ReadString(*data, "name"));
                        POMEX_ASSIGN_OR_RETURN(out.Overview, json::ReadString(*data, "overview"));
                        POMEX_ASSIGN_OR_RETURN(out.Aliases, json::ReadStringList(*data, "aliases"));
                        return {};
                      });
  if (!st) {
    // A series without a translation is a normal case, so callers see a success with blank fields.
    if (st.error() == ErrNotFound) return SeriesTranslation{};
    return Unexpected(st.error());
  }
  return out;
}

namespace internal {
// The extended record of a series, shared by the metadata and the episodes' series details.
Result<SeriesExtended> fetchSeriesExtended(const Client& c, const Context& ctx, int64_t seriesID,
                                           std::string_view language) {
  SeriesExtended s;
  POMEX_RETURN_IF_ERROR(c.getJSON(ctx, Sprintf("/series/%d/extended", seriesID), languageParamsFor({}, language),
                                  [&](const json::Value& doc) -> Status {
                                    POMEX_RETURN_IF_ERROR(needObject(doc, "tvdb.seriesExtendedResponse"));
                                    const json::Value* data = dataOf(doc);
                                    // Missing data leaves the record at its defaults, so callers
                                    // must cope with a zero id and blank texts. Other values go to
                                    // the decoder, whose errors end the fetch.
                                    if (data == nullptr) return {};
                                    POMEX_ASSIGN_OR_RETURN(s, decodeSeriesExtended(*data));
                                    return {};
                                  }));
  return s;
}
}  // namespace internal

Result<SeriesMetadata> Client::GetSeriesMetadata(const Context& ctx, int64_t seriesID) const {
  return GetSeriesMetadataWithLanguage(ctx, seriesID, "eng");
}

Result<SeriesMetadata> Client::GetSeriesMetadataWithLanguage(const Context& ctx, int64_t seriesID,
                                                             std::string_view language) const {
  if (seriesID == 0) return Unexpected(ErrNotFound);
  POMEX_ASSIGN_OR_RETURN(SeriesExtended s, fetchSeriesExtended(*this, ctx, seriesID, language));
  SeriesMetadata m;
  // Prefers the id in the record, then the requested one if it is positive: a record with id 0 and
  // a request for 42 gives 42.
  m.TVDBID = s.id >= 1 ? s.id : (seriesID >= 1 ? seriesID : 0);
  auto trimmed = [](const std::string& t) { return std::string(strings::TrimSpace(t)); };
  m.Name = trimmed(s.name);
  m.Overview = trimmed(s.overview);
  m.Slug = trimmed(s.slug);
  m.FirstAired = trimmed(s.firstAired);
  m.Type = trimmed(s.type);
  m.Status = trimmed(s.status);
  m.OriginalCountry = trimmed(s.originalCountry);
  m.OriginalLanguage = trimmed(s.originalLanguage);
  // A provisional value from the extended record alone; the title found with the translation
  // replaces it below if it is not blank.
  m.NameEnglish = deriveEnglishSeriesName(language, s);
  m.OverviewEnglish = deriveEnglishSeriesOverview(language, s);
  m.Network = extractNetworkName(s);
  m.Genres = mapGenreNames(s.genres);
  m.Poster = extractPosterURL(s);
  m.Aliases = s.aliases;

  SeriesTranslation tr;
  bool translated = false;
  // The translation only adds to the record, so a failure is logged at debug level and tr stays
  // empty. The English lookup is made whatever language was requested.
  if (auto got = fetchSeriesTranslation(ctx, m.TVDBID, "eng")) {
    tr = std::move(*got);
    translated = true;
  } else {
    logger_->Debugf("tvdb: series english translation lookup failed series_id=%d: %v", m.TVDBID, got.error());
  }
  // Runs even without a translation, because the record's own aliases and slug can still supply a
  // title and a year.
  TitleYear ty = seriesTranslationMetadata(tr.Name, tr.Overview, tr.Aliases, s);
  if (!strings::TrimSpace(ty.title).empty()) m.NameEnglish = ty.title;
  m.SeriesYear = ty.year;
  m.SeriesYearSource = ty.source;
  m.SeriesYearConfidence = ty.confidence;
  // Falls back to the first alias whatever its language. The year rules above are unaffected,
  // since they read s.name.
  if (m.Name.empty() && !s.aliases.empty()) m.Name = trimmed(s.aliases.front().Name);
  if (normalizeLanguageParam(s.originalLanguage) != "eng" && translated) {
    if (strings::TrimSpace(m.NameEnglish).empty() && listsEnglish(s.nameTranslations) &&
        !strings::TrimSpace(tr.Name).empty()) {
      m.NameEnglish = trimmed(tr.Name);
    }
    // The translated overview fills a gap only: nothing may be set yet, and the record must list
    // an English overview translation.
    if (strings::TrimSpace(m.OverviewEnglish).empty() && listsEnglish(s.overviewTranslations) &&
        !strings::TrimSpace(tr.Overview).empty()) {
      m.OverviewEnglish = trimmed(tr.Overview);
    }
  }
  // Computed last, because the steps above can still fill either English field.
  m.HasEnglish = !strings::TrimSpace(m.NameEnglish).empty() || !strings::TrimSpace(m.OverviewEnglish).empty();
  // Logs the year reported by the record beside the derived one, so the two can be compared. The
  // series id shown is the requested one, not m.TVDBID.
  logger_->Tracef(
      "tvdb: series metadata loaded series_id=%d language=%q name=%q first_aired=%q api_year=%d series_year=%d "
      "series_year_source=%q series_year_confidence=%q name_english=%q slug=%q",
      seriesID, normalizeLanguageParam(language), m.Name, m.FirstAired, s.year, m.SeriesYear, m.SeriesYearSource,
      m.SeriesYearConfidence, m.NameEnglish, m.Slug);
  return m;
}

}  // namespace pomex::metadata::tvdb
