// The TMDB metadata record: one details request, then its parts fetched side by side.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "metadata/metautil/internal.h"
#include "metadata/metautil/metautil.h"
#include "metadata/tmdb/client.h"
#include "metadata/tmdb/internal.h"

namespace pomex::metadata::tmdb {

using internal::Items;

namespace {

// The regional translations whose title may also stand as the language's generic title.
std::vector<std::string> RegionalKeysFor(const std::string& generic) {
  // The order in each row is the order of preference: es-ES comes before es-MX. Only pt-PT is
  // listed for "pt", so a pt-BR title stays under its own key and does not become the generic one.
  static const std::map<std::string, std::vector<std::string>> kRegionalTitleLanguages = {
      {"de", {"de-DE"}}, {"en", {"en-US"}}, {"es", {"es-ES", "es-MX"}}, {"fr", {"fr-FR", "fr-CA"}}, {"pt", {"pt-PT"}},
  };
  auto it = kRegionalTitleLanguages.find(generic);
  if (it != kRegionalTitleLanguages.end()) return it->second;
  // A language without a row is paired with its own code as the country: "it" gives "it-IT".
  return {generic + "-" + strings::ToUpper(generic)};
}

// The position in the preferred list, 0 being best; nullopt means the regional title may not stand
// for the language.
std::optional<int64_t> RegionalGenericTitlePriority(const std::string& generic, const std::string& regional) {
  std::vector<std::string> keys = RegionalKeysFor(generic);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == regional) return static_cast<int64_t>(i);
  }
  return std::nullopt;
}

// The best generic title found so far for one language. An empty regionalKey marks one that came
// from a translation without a country.
struct LocalizedTitleCandidate {
  std::string title;
  std::string regionalKey;
  int64_t priority = 0;
};

// Gives each regional title its own key, such as "es-MX", and picks one title per language for the
// generic key, such as "es". Translations with a blank title or no language are skipped.
std::map<std::string, std::string> BuildLocalizedTitles(const json::Value& answer) {
  std::map<std::string, std::string> out;
  std::map<std::string, LocalizedTitleCandidate> generic;
  for (const json::Value* t : Items(answer, "translations")) {
    const json::Value& data = internal::Object(*t, "data");
    std::string title(
        strings::TrimSpace(internal::FirstNonBlank({json::GetString(data, "title"), json::GetString(data, "name")})));
    if (title.empty()) continue;
    std::string genericKey = strings::ToLower(strings::TrimSpace(json::GetString(*t, "iso_639_1")));
    if (genericKey.empty()) continue;
    std::string country = strings::ToUpper(strings::TrimSpace(json::GetString(*t, "iso_3166_1")));
    std::string regionalKey = country.empty() ? "" : genericKey + "-" + country;
    if (regionalKey.empty()) {
      // A title without a country is the language's own, so it replaces whatever is held,
      // including an earlier one of its kind.
      generic[genericKey] = {title, "", 0};
      continue;
    }
    out[regionalKey] = title;
    auto held = generic.find(genericKey);
    // A title without a country is not replaced by a regional one.
    if (held != generic.end() && held->second.regionalKey.empty()) continue;
    auto priority = RegionalGenericTitlePriority(genericKey, regionalKey);
    if (!priority) continue;
    // A lower priority number wins whatever the order of the list. If es-MX (1) comes first, es-ES
    // (0) replaces it; if es-ES comes first, es-MX is passed over.
    if (held != generic.end() && held->second.priority < *priority) continue;
    generic[genericKey] = {title, regionalKey, *priority};
  }
  // Added last, once the whole list has been weighed.
  for (const auto& [key, candidate] : generic) out[key] = candidate.title;
  return out;
}

// Commas inside a name become spaces, because the result uses the comma to separate names.
std::string NamesWithoutCommas(const std::vector<const json::Value*>& items) {
  std::vector<std::string> names;
  for (const json::Value* item : items) names.push_back(strings::ReplaceAll(json::GetString(*item, "name"), ",", " "));
  return strings::Join(names, ", ");
}

std::string KeywordsString(std::string_view category, const json::Value& answer) {
  // The list sits under "results" for TV and under "keywords" for films.
  return NamesWithoutCommas(Items(answer, strings::EqualFold(category, "TV") ? "results" : "keywords"));
}

struct Credits {
  std::vector<std::string> directors;
  std::vector<std::string> cast;
};

// Keeps first-seen order and compares exactly, so names that differ in case both stay. The scan is
// linear.
void AddUnique(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// Sorts people into directors and cast by department or job; one person can land in both lists.
Credits CollectCredits(const json::Value& answer) {
  Credits out;
  // Cast entries go before crew, so when the lists are cut to kMaxNames the cast entries are kept
  // first.
  std::vector<const json::Value*> entries = Items(answer, "cast");
  for (const json::Value* e : Items(answer, "crew")) entries.push_back(e);
  for (const json::Value* e : entries) {
    std::string name = internal::FirstNonBlank({json::GetString(*e, "original_name"), json::GetString(*e, "name")});
    if (name.empty()) continue;
    std::string department = json::GetString(*e, "known_for_department");
    std::string job = json::GetString(*e, "job");
    // The department is what the person is known for, not their work here, so a known director who
    // only acts in this title is listed too.
    if (department == "Directing" || job == "Director") AddUnique(out.directors, name);
    if (department == "Acting" || job == "Actor" || job == "Actress") AddUnique(out.cast, name);
  }
  if (out.directors.size() > static_cast<size_t>(kMaxNames)) out.directors.resize(kMaxNames);
  if (out.cast.size() > static_cast<size_t>(kMaxNames)) out.cast.resize(kMaxNames);
  return out;
}

// Names of the "created_by" people, without repeats, preferring the original name and stopping at
// kMaxNames.
std::vector<std::string> UniqueNames(const json::Value& details) {
  std::vector<std::string> out;
  for (const json::Value* c : Items(details, "created_by")) {
    std::string name = internal::FirstNonBlank({json::GetString(*c, "original_name"), json::GetString(*c, "name")});
    if (name.empty()) continue;
    AddUnique(out, name);
    if (out.size() == static_cast<size_t>(kMaxNames)) break;
  }
  return out;
}

// Takes the first run of four digits starting with 18, 19 or 20: "Show 1999" gives 1999. Without a
// match the result is 0, which the caller reads as no year.
int64_t ParseYearFromTitle(std::string_view title) {
  static const Regexp kYear = Regexp::MustCompile(R"((18|19|20)\d{2})");
  return metautil::internal::Atoi(kYear.FindString(title)).value_or(0);
}

struct Logo {
  std::string url;
  std::string path;
};

// Language order beats list order: the first logo in the first preferred language that has one is
// taken.
Logo SelectLogo(const json::Value& answer, const std::vector<std::string>& preferred, const std::string& imageHost) {
  std::vector<std::string> languages;
  for (const auto& l : preferred) {
    std::string lang(strings::TrimSpace(l));
    if (!lang.empty()) AddUnique(languages, lang);
  }
  // English comes after the caller's languages, or keeps its earlier place when the caller already
  // named it.
  AddUnique(languages, "en");
  std::vector<const json::Value*> logos = Items(answer, "logos");
  const json::Value* winner = nullptr;
  for (const auto& lang : languages) {
    for (const json::Value* l : logos) {
      if (json::GetString(*l, "iso_639_1") == lang) {
        winner = l;
        break;
      }
    }
    if (winner != nullptr) break;
  }
  // Next come logos without a language. If there are only logos in languages nobody asked for, the
  // result is empty.
  if (winner == nullptr) {
    for (const json::Value* l : logos) {
      if (json::GetString(*l, "iso_639_1").empty()) {
        winner = l;
        break;
      }
    }
  }
  if (winner == nullptr) return {};
  std::string path = json::GetString(*winner, "file_path");
  // url keeps the leading slash between host and path, while path drops it.
  return {imageHost + path, std::string(strings::TrimPrefix(path, "/"))};
}

// Needs both the language "ja" and a genre with id 16.
bool IsAnime(std::string_view language, const json::Value& details) {
  if (!strings::EqualFold(strings::TrimSpace(language), "ja")) return false;
  for (const json::Value* g : Items(details, "genres")) {
    if (json::GetInt(*g, "id") == 16) return true;
  }
  return false;
}

// Decides whether the alias adds anything to the title; FetchMetadata clears the AKA when this is
// false.
bool ShouldKeepAKA(std::string_view title, std::string_view alias, int64_t year) {
  std::string t = strings::ToLower(title);
  std::string rest = strings::ToLower(strings::TrimPrefix(alias, "AKA "));
  // A similarity of 0.7 or more counts as the same title. Both sides are lower-cased first, so
  // case makes no difference.
  if (rest.empty() || metautil::SimilarityRatio(t, rest) >= 0.7) return false;
  if (year <= 0) return true;
  // An alias that is nothing but the year is refused: "AKA (2020)" with year 2020 leaves an empty
  // text.
  return !strings::TrimSpace(strings::ReplaceAll(rest, Sprintf("(%d)", year), "")).empty();
}

// One sub-request of the metadata fetch: its own answer and its own failure.
struct Part {
  std::string suffix;
  // Set on success; otherwise failure holds the error. Each thread writes only to its own Part, so
  // no lock is needed.
  std::optional<json::Value> answer;
  Error failure;
};

}  // namespace

// Only a zero id or a failed details request ends in an error. Any later failure is logged or
// passed over, and the record comes back without the fields it would have filled.
Result<MetadataResult> Client::FetchMetadata(const Context& ctx, const MetadataInput& input) const {
  if (input.TMDBID == 0) return Unexpected(ErrNotFound);
  std::string category = strings::ToUpper(strings::TrimSpace(input.Category));
  if (category.empty()) category = "MOVIE";
  const bool film = category == "MOVIE";
  const std::string path = Sprintf(category == "TV" ? "/tv/%d" : "/movie/%d", input.TMDBID);
  auto detailsAnswer = getJSON(ctx, path, {{"api_key", apiKey_}});
  if (!detailsAnswer) return Unexpected(detailsAnswer.error());
  const json::Value& d = *detailsAnswer;
  const std::string& images = addresses_.images;

  MetadataResult r;
  r.Title = json::GetString(d, category == "TV" ? "name" : "title");
  // Falls back to the title, so this is blank only when both are.
  r.OriginalTitle =
      internal::FirstNonBlank({json::GetString(d, category == "TV" ? "original_name" : "original_title"), r.Title});
  r.Overview = json::GetString(d, "overview");
  r.OriginCountry = internal::Texts(d, "origin_country");
  for (const json::Value* c : Items(d, "production_companies")) {
    r.ProductionCompanies.push_back({json::GetInt(*c, "id"), json::GetString(*c, "name"),
                                     json::GetString(*c, "logo_path"), json::GetString(*c, "origin_country")});
  }
  for (const json::Value* c : Items(d, "production_countries")) {
    r.ProductionCountries.push_back({json::GetString(*c, "iso_3166_1"), json::GetString(*c, "name")});
  }
  for (const json::Value* n : Items(d, "networks")) {
    r.Networks.push_back({json::GetInt(*n, "id"), json::GetString(*n, "name"), json::GetString(*n, "logo_path"),
                          json::GetString(*n, "origin_country")});
  }
  r.TMDBPosterPath = std::string(strings::TrimSpace(json::GetString(d, "poster_path")));
  // The caller's poster wins, while TMDBPosterPath still keeps TMDB's own path.
  if (std::string_view poster = strings::TrimSpace(input.Poster); !poster.empty()) {
    r.Poster = std::string(poster);
  } else if (!r.TMDBPosterPath.empty()) {
    r.Poster = images + r.TMDBPosterPath;
  }
  if (std::string backdrop(strings::TrimSpace(json::GetString(d, "backdrop_path"))); !backdrop.empty()) {
    r.Backdrop = images + backdrop;
  }
  r.ReleaseDate = json::GetString(d, "release_date");
  r.FirstAirDate = json::GetString(d, "first_air_date");
  r.LastAirDate = json::GetString(d, "last_air_date");
  if (film) {
    r.TMDBType = "Movie";
    r.Year = internal::ParseYear(r.ReleaseDate);
    // The searched year stands in when the release date gives none.
    if (r.Year == 0) r.Year = input.SearchYear;
    r.Runtime = json::GetInt(d, "runtime");
    if (r.Runtime == 0) r.Runtime = 60;
  } else {
    std::string type = json::GetString(d, "type");
    r.TMDBType = strings::TrimSpace(type).empty() ? "Scripted" : type;
    // Each source is tried only while the year is still 0: first air date, searched year, a year
    // in the title, then last air date.
    r.Year = internal::ParseYear(r.FirstAirDate);
    if (r.Year == 0) r.Year = input.SearchYear;
    if (r.Year == 0 && !r.Title.empty()) r.Year = ParseYearFromTitle(r.Title);
    if (r.Year == 0) r.Year = internal::ParseYear(r.LastAirDate);
    r.Runtime = 60;
    // Only the first listed run time counts, and only when it is a number of at least 1; otherwise
    // 60 stays.
    if (const json::Value* times = json::Find(d, "episode_run_time");
        times != nullptr && times->is_array() && !times->empty() && times->front().is_number()) {
      int64_t first = times->front().get<int64_t>();
      if (first >= 1) r.Runtime = first;
    }
  }
  // A named string, because the loop below holds a view into it. The anime check also uses this
  // value and not the caller's override.
  std::string detailsLanguage = json::GetString(d, "original_language");
  // The first non-blank one wins: the caller's original language, then the manual one, then
  // TMDB's.
  for (std::string_view lang : {strings::TrimSpace(input.OriginalLanguage), strings::TrimSpace(input.ManualLanguage),
                                strings::TrimSpace(detailsLanguage)}) {
    if (!lang.empty()) {
      r.OriginalLanguage = std::string(lang);
      break;
    }
  }
  r.Creators = UniqueNames(d);
  std::vector<std::string> genreNames, genreIDs;
  for (const json::Value* g : Items(d, "genres")) {
    genreNames.push_back(strings::ReplaceAll(json::GetString(*g, "name"), ",", " "));
    genreIDs.push_back(Sprintf("%d", json::GetInt(*g, "id")));
  }
  r.Genres = strings::Join(genreNames, ", ");
  r.GenreIDs = strings::Join(genreIDs, ", ");

  // The parts run side by side under one derived context; each keeps its own answer and
  // failure, so one part's failure costs only its own fields.
  std::vector<Part> parts = {{"/external_ids", {}, {}},
                             {"/translations", {}, {}},
                             {"/videos", {}, {}},
                             {"/keywords", {}, {}},
                             {"/credits", {}, {}}};
  // Must stay last: the results are read by index, and this one is present only when a logo is
  // wanted. The vector must not grow once the threads hold references into it.
  if (input.AddLogo) parts.push_back({"/images", {}, {}});
  {
    auto [partCtx, cancel] = WithCancel(ctx);
    std::vector<std::jthread> tasks;
    for (Part& part : parts) {
      tasks.emplace_back([this, &part, &path, partCtx = partCtx] {
        auto answer = getJSON(partCtx, path + part.suffix, {{"api_key", apiKey_}});
        if (answer) {
          part.answer = std::move(*answer);
        } else {
          part.failure = answer.error();
        }
      });
    }
    // Destroying the threads joins them, so all parts are complete before they are read.
    // Cancelling first could cut off requests that are still running.
    tasks.clear();
    cancel();
  }
  const Part& externalIDs = parts[0];
  const Part& translations = parts[1];
  const Part& videos = parts[2];
  const Part& keywords = parts[3];
  const Part& credits = parts[4];

  if (externalIDs.answer) {
    const json::Value& e = *externalIDs.answer;
    int64_t id = input.IMDbID;
    std::string tmdbIMDb = json::GetString(e, "imdb_id");
    // With no id from the caller, TMDB's is taken. With one, it is compared only in a quickie
    // search, and the caller's stays: 123 against TMDB's 456 keeps 123, sets IMDbMismatch and
    // stores 456 in MismatchedIMDbID.
    if ((input.QuickieSearch || input.IMDbID == 0) && !tmdbIMDb.empty()) {
      int64_t number = ExtractIMDbID(tmdbIMDb);
      if (number != 0 && input.IMDbID == 0) {
        id = number;
      } else if (number != 0 && number != input.IMDbID) {
        r.IMDbMismatch = true;
        r.MismatchedIMDbID = number;
      }
    }
    r.IMDbID = id;
    r.TVDBID = input.TVDBID != 0 ? input.TVDBID : json::GetInt(e, "tvdb_id");
    // Last resort: the IMDb id in the details answer.
    if (r.IMDbID == 0) {
      if (std::string detailsIMDb = json::GetString(d, "imdb_id"); !detailsIMDb.empty()) {
        r.IMDbID = ExtractIMDbID(detailsIMDb);
      }
    }
  } else {
    logger_->Warnf("tmdb: external ids lookup failed: %v", externalIDs.failure);
  }
  if (videos.answer) {
    for (const json::Value* v : Items(*videos.answer, "results")) {
      // The first YouTube trailer listed is used; teasers and other sites are passed over.
      if (json::GetString(*v, "site") == "YouTube" && json::GetString(*v, "type") == "Trailer") {
        r.YouTube = addresses_.videoSite + "/watch?v=" + json::GetString(*v, "key");
        break;
      }
    }
  } else {
    logger_->Warnf("tmdb: video lookup failed: %v", videos.failure);
  }
  if (keywords.answer) {
    r.Keywords = KeywordsString(category, *keywords.answer);
  } else {
    logger_->Warnf("tmdb: keywords lookup failed: %v", keywords.failure);
  }
  if (credits.answer) {
    Credits c = CollectCredits(*credits.answer);
    r.Directors = std::move(c.directors);
    r.Cast = std::move(c.cast);
  } else {
    logger_->Warnf("tmdb: credits lookup failed: %v", credits.failure);
  }
  // Asks for the details again in German. It uses ctx because the derived context is already
  // cancelled. A failure or a blank title gives "", and callers then store nothing.
  auto germanFallback = [&]() -> std::string {
    auto answer = getJSON(ctx, path, {{"api_key", apiKey_}, {"language", "de-DE"}});
    if (!answer) {
      logger_->Warnf("tmdb: german title fallback lookup failed: %v", answer.error());
      return "";
    }
    return std::string(strings::TrimSpace(
        internal::FirstNonBlank({json::GetString(*answer, "title"), json::GetString(*answer, "name")})));
  };
  if (translations.answer) {
    r.LocalizedTitles = BuildLocalizedTitles(*translations.answer);
    auto de = r.LocalizedTitles->find("de");
    // The extra request is sent only when the translations gave no generic German title; a "de-AT"
    // title alone does not count.
    if (de == r.LocalizedTitles->end() || strings::TrimSpace(de->second).empty()) {
      if (std::string title = germanFallback(); !title.empty()) (*r.LocalizedTitles)["de"] = title;
    }
  } else {
    logger_->Warnf("tmdb: translations lookup failed: %v", translations.failure);
    // Without translations the map is set only if the fallback finds a title, so a failed lookup
    // can be told from one that found no titles.
    if (std::string title = germanFallback(); !title.empty())
      r.LocalizedTitles = std::map<std::string, std::string>{{"de", title}};
  }
  if (input.AddLogo) {
    // Index 5 exists only under the same AddLogo test that added the part.
    const Part& logos = parts[5];
    if (logos.answer) {
      Logo logo = SelectLogo(*logos.answer, input.LogoLanguages, images);
      r.Logo = logo.url;
      r.TMDBLogo = logo.path;
    } else {
      logger_->Warnf("tmdb: logo lookup failed: %v", logos.failure);
    }
  }

  r.Anime = input.Anime || IsAnime(detailsLanguage, d);
  if (r.Anime) {
    auto anime = ResolveAnime(ctx, r.Title, input);
    // A failed lookup is not an error here: the MAL id, AKA and demographic just stay unset.
    if (anime) {
      r.MALID = anime->MALID;
      r.RetrievedAKA = anime->Romaji;
      r.Demographic = anime->Demographic;
    }
  }
  // Comes after the lookup so that the caller's manual id overrides the one found, and it applies
  // to titles that are not anime too.
  if (input.MALManual != 0) r.MALID = input.MALManual;
  if (!r.RetrievedAKA.empty()) {
    // ShouldKeepAKA strips this prefix again before comparing; the stored value keeps it.
    std::string aka = "AKA " + r.RetrievedAKA;
    r.RetrievedAKA = ShouldKeepAKA(r.Title, aka, r.Year) ? aka : "";
  }
  logger_->Tracef("tmdb: metadata loaded id=%d title=%q year=%d type=%s", input.TMDBID, r.Title, r.Year, r.TMDBType);
  return r;
}

// The path and the key that KeywordsString reads are chosen by the same test on category, so they
// must change together.
Result<std::string> Client::GetKeywords(const Context& ctx, int64_t tmdbID, std::string_view category) const {
  if (tmdbID == 0) return Unexpected(ErrNotFound);
  auto answer = getJSON(ctx, Sprintf("/%s/%d/keywords", strings::EqualFold(category, "TV") ? "tv" : "movie", tmdbID),
                        {{"api_key", apiKey_}});
  if (!answer) return Unexpected(answer.error());
  return KeywordsString(category, *answer);
}

// Goes through CollectCredits, so the names have no repeats and number at most kMaxNames.
Result<std::vector<std::string>> Client::GetDirectors(const Context& ctx, int64_t tmdbID,
                                                      std::string_view category) const {
  if (tmdbID == 0) return Unexpected(ErrNotFound);
  auto answer = getJSON(ctx, Sprintf("/%s/%d/credits", strings::EqualFold(category, "TV") ? "tv" : "movie", tmdbID),
                        {{"api_key", apiKey_}});
  if (!answer) return Unexpected(answer.error());
  return CollectCredits(*answer).directors;
}

}  // namespace pomex::metadata::tmdb
