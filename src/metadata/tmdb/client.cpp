/*
 * Finds TMDB ids by external id or by title, and holds the JSON helpers that the AniList code
 * shares. FindByExternalID tries the IMDb id, then the TVDB id, and then falls back to SearchID,
 * which runs searchTMDb with one variation of the input after another until something is found.
 * searchTMDb ranks the results through selectCandidates, which may ask GetTranslations for English
 * titles. The TMDB requests pass through getJSON, where key, status, size and shape are checked.
 * Failed searches and id lookups end in an empty result, not in an error.
 */
#include "metadata/tmdb/client.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "endpoints/endpoints.h"
#include "httpclient/client.h"
#include "metadata/metautil/internal.h"
#include "metadata/metautil/metautil.h"
#include "metadata/metautil/provider.h"
#include "metadata/tmdb/internal.h"
#include "web/url.h"

namespace pomex::metadata::tmdb {

const Error ErrNotFound = errors::New("tmdb: not found");

namespace internal {

// The pointers lead into obj and hold as long as it lives unchanged; code that outlives the answer
// copies the items, as ResultList does. A missing key, a value that isn't a list and elements that
// aren't objects are passed over without an error.
std::vector<const json::Value*> Items(const json::Value& obj, std::string_view key) {
  std::vector<const json::Value*> out;
  const json::Value* list = json::Find(obj, key);
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& e : *list) {
    if (e.is_object()) out.push_back(&e);
  }
  return out;
}

std::vector<std::string> Texts(const json::Value& obj, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* list = json::Find(obj, key);
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& e : *list) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

// A missing part yields one shared empty object, so lookups can be chained without null checks.
// It's static because a local one would leave the returned reference dangling.
const json::Value& Object(const json::Value& obj, std::string_view key) {
  static const json::Value kEmpty = json::Value::object();
  const json::Value* v = json::Find(obj, key);
  return v != nullptr && v->is_object() ? *v : kEmpty;
}

int64_t ParseYear(std::string_view date) {
  if (date.size() <= 3) return 0;
  return metautil::internal::Atoi(date.substr(0, 4)).value_or(0);
}

std::string ItemTitle(const json::Value& item) {
  std::string title = json::GetString(item, "title");
  return title.empty() ? json::GetString(item, "name") : title;
}

std::string ItemOriginalTitle(const json::Value& item) {
  std::string title = json::GetString(item, "original_title");
  return title.empty() ? json::GetString(item, "original_name") : title;
}

std::string FirstNonBlank(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    if (!strings::TrimSpace(t).empty()) return std::string(t);
  }
  return "";
}

// Stays quiet if the caller has given up or TMDB just has no such entry. Other failures go to the
// log and the lookup warnings, as the empty result that the caller returns wouldn't show them.
void NoteSwallowedFailure(const Context& ctx, api::Logger& logger, std::string_view what, const Error& err) {
  if (ctx.Done() || errors::Is(err, ErrNotFound)) return;
  logger.Warnf("tmdb: %s failed: %v", what, err);
  metautil::AddLookupWarning(ctx, Sprintf("TMDB %s failed: %s", what, err.Message()));
}

}  // namespace internal

using internal::Items;

Addresses DefaultAddresses() {
  return {endpoints::Base("tmdb"), endpoints::Base("tmdb_images"), endpoints::Base("youtube"),
          endpoints::Base("anilist")};
}

Client::Client(std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger,
               std::string_view apiKey, Addresses addresses)
    : http_(std::move(http)),
      logger_(std::move(logger)),
      apiKey_(strings::TrimSpace(apiKey)),
      addresses_(std::move(addresses)) {
  if (!http_) {
    httpclient::ClientOptions options;
    options.total_timeout = kRequestTimeout;
    http_ = std::make_shared<httpclient::Client>(options);
  }
  if (!logger_) logger_ = std::make_shared<api::NopLogger>();
}

std::shared_ptr<Client> NewClient(std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger,
                                  std::string_view apiKey) {
  return std::make_shared<Client>(std::move(http), std::move(logger), apiKey, DefaultAddresses());
}

Result<json::Value> Client::getJSON(const Context& ctx, std::string_view path, QueryPairs query) const {
  if (apiKey_.empty()) {
    metautil::AddLookupWarning(ctx, std::string(kMissingKeyWarning));
    return Unexpected(errors::New("tmdb: api key missing"));
  }
  // Sorting by name gives the same address whatever order the caller listed the pairs in, with
  // api_key ahead of language and query. Pairs with an equal name keep their order.
  std::stable_sort(query.begin(), query.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string url = addresses_.api + std::string(path);
  if (!query.empty()) url += "?" + web::EncodeQuery(query);
  httpclient::Request request = httpclient::Request::Get(url);
  request.max_body_bytes = kMaxResponseBytes;
  auto response = http_->Do(ctx, request);
  if (!response) {
    if (const auto* t = errors::As<httpclient::TransportError>(response.error());
        t != nullptr && t->kind() == httpclient::TransportErrorKind::kInvalidRequest) {
      return Unexpected(Errorf("tmdb: build request for %s: %w", path, response.error()));
    }
    return Unexpected(Errorf("tmdb: execute request for %s: %w", path, response.error()));
  }
  // Has to come before the general status check, which would turn a 404 into an ordinary error.
  // NoteSwallowedFailure would then warn about an entry that simply doesn't exist.
  if (response->status == 404) return Unexpected(ErrNotFound);
  if (response->status < 200 || response->status > 299) {
    if (response->status == 401) {
      logger_->Warnf("tmdb: the API key was refused (http 401) for %s", path);
      metautil::AddLookupWarning(ctx, std::string(kRefusedKeyWarning));
    }
    return Unexpected(Errorf("tmdb: http %d: %s", response->status, metautil::FailureBodyText(response->body)));
  }
  if (response->body_truncated) {
    return Unexpected(Errorf("tmdb: read response for %s: body exceeds %d bytes", path, kMaxResponseBytes));
  }
  auto value = json::Parse(response->body);
  if (!value) return Unexpected(Errorf("tmdb: decode response for %s: %w", path, value.error()));
  if (!value->is_object()) {
    return Unexpected(Errorf("tmdb: decode response for %s: %w", path,
                             errors::New("json: cannot unmarshal " + json::KindName(*value) + " into object")));
  }
  return value;
}

// Makes titles comparable: "Tom & Jerry" and "tom and jerry" come out equal. selectCandidates
// tests these forms for equality and scores them for similarity, so both sides have to pass
// through here.
std::string NormalizeTitle(std::string_view text) {
  std::string s = strings::ReplaceAll(strings::ToLower(text), "&", "and");
  s = strings::ReplaceAll(s, "  ", " ");
  return std::string(strings::TrimSpace(s));
}

// Accepts a number, an id with its prefix or a path. "/title/tt1234567/" is cut after the last
// "/title/", whose length is the 7 below, then loses the "tt" and the slash and gives 1234567.
// Empty text and whatever Atoi refuses give 0.
int64_t ExtractIMDbID(std::string_view text) {
  std::string_view s = strings::TrimSpace(text);
  if (s.empty()) return 0;
  if (int64_t at = strings::LastIndex(s, "/title/"); at >= 0) s = s.substr(static_cast<size_t>(at) + 7);
  if (s.size() > 1 && strings::HasPrefix(s, "tt")) s.remove_prefix(2);
  s = strings::Trim(s, "/");
  return metautil::internal::Atoi(s).value_or(0);
}

namespace {

struct HintedTitles {
  std::string title;
  std::string alternative;
};

// The subtitle stands in for a missing title or alternative: title "A" with subtitle "B" gives A
// and B. If it stands in for both, the alternative is cleared, so the same name isn't searched
// again as the secondary title.
HintedTitles HintTitles(const metautil::ParsedRelease& parsed) {
  HintedTitles h{!parsed.Title.empty() ? parsed.Title : parsed.Subtitle,
                 !parsed.Alt.empty() ? parsed.Alt : parsed.Subtitle};
  if (!h.title.empty() && h.alternative == h.title) h.alternative.clear();
  return h;
}

FindInput ApplyReleaseHints(FindInput in) {
  std::string filename(strings::TrimSpace(in.Filename));
  if (filename.empty()) return in;
  metautil::ParsedRelease parsed = metautil::ParseRelease(filename);
  HintedTitles h = HintTitles(parsed);
  if (!h.title.empty()) in.Filename = h.title;
  if (strings::TrimSpace(in.CategoryPreference).empty() && !parsed.Category.empty())
    in.CategoryPreference = parsed.Category;
  if (in.SearchYear == 0 && parsed.Year != 0) in.SearchYear = parsed.Year;
  if (!in.IMDbInfo) in.IMDbInfo = IMDbInfo{h.title, h.alternative, "", "", parsed.Year};
  return in;
}

// Parses the file name, or the secondary title if there's no file name. The caller's category and
// year are kept, while the names give way to the parsed ones. If the category "TV" comes from the
// parsed text, DontSwitch keeps SearchID from trying films.
SearchInput ApplySearchHints(SearchInput in) {
  std::string filename(strings::TrimSpace(in.Filename));
  if (filename.empty() && strings::TrimSpace(in.SecondaryTitle).empty() && in.SearchYear == 0) return in;
  std::string text = !filename.empty() ? filename : std::string(strings::TrimSpace(in.SecondaryTitle));
  if (text.empty()) return in;
  metautil::ParsedRelease parsed = metautil::ParseRelease(text);
  HintedTitles h = HintTitles(parsed);
  if (strings::TrimSpace(in.Category).empty() && !parsed.Category.empty()) {
    in.Category = parsed.Category;
    if (parsed.Category == "TV") in.DontSwitch = true;
  }
  if (in.SearchYear == 0 && parsed.Year != 0) in.SearchYear = parsed.Year;
  if (!h.title.empty()) in.Filename = h.title;
  if (!h.alternative.empty()) in.SecondaryTitle = h.alternative;
  return in;
}

// Swaps whole words in either case: "Rocky II" becomes "Rocky 2", while letters inside a longer
// word stay. A lone "I", also an English word, isn't in the table. An empty result means that
// nothing was replaced, which lets SearchID skip a repeat of the same search.
std::string ConvertRomanNumerals(std::string_view title) {
  static constexpr std::pair<std::string_view, std::string_view> kNumerals[] = {
      {"II", "2"},  {"III", "3"},  {"IV", "4"}, {"V", "5"},  {"VI", "6"},
      {"VII", "7"}, {"VIII", "8"}, {"IX", "9"}, {"X", "10"},
  };
  std::vector<std::string> words = strings::Fields(title);
  bool replaced = false;
  for (auto& w : words) {
    std::string upper = strings::ToUpper(w);
    for (auto [key, value] : kNumerals) {
      if (upper == key) {
        w = std::string(value);
        replaced = true;
        break;
      }
    }
  }
  return replaced ? strings::Join(words, " ") : "";
}

bool IsZero(double v) { return std::fabs(v) <= 1e-9; }

// Here a, b and c compare the query with the title, the original title and the translation, and d
// compares the secondary title. Zero counts as no evidence and shifts the weights. With a 0.8, b
// 0.6 and the others 0 the result is 0.7; with d at 1.0 it's 0.24 + 0.18 + 0.4 = 0.82.
double BlendSimilarity(double a, double b, double c, double d) {
  if (IsZero(c) && IsZero(d)) return 0.5 * a + 0.5 * b;
  if (IsZero(c)) return 0.3 * a + 0.3 * b + 0.4 * d;
  if (IsZero(d)) return 0.5 * a + 0.5 * c;
  return 0.5 * a + 0.5 * d;
}

int64_t ResultYear(const json::Value& item) {
  std::string date = json::GetString(item, "release_date");
  if (date.empty()) date = json::GetString(item, "first_air_date");
  return internal::ParseYear(date);
}

Candidate CandidateFromItem(double similarity, const json::Value& item) {
  return Candidate{json::GetInt(item, "id"),
                   internal::ItemTitle(item),
                   internal::ItemOriginalTitle(item),
                   ResultYear(item),
                   json::GetString(item, "overview"),
                   json::GetString(item, "poster_path"),
                   similarity};
}

std::vector<json::Value> ResultList(const json::Value& answer, std::string_view key) {
  std::vector<json::Value> out;
  for (const json::Value* item : Items(answer, key)) out.push_back(*item);
  return out;
}

}  // namespace

Result<std::string> Client::GetTranslations(const Context& ctx, int64_t tmdbID, std::string_view category,
                                            std::string_view language) const {
  std::string path = Sprintf("/%s/%d/translations", strings::EqualFold(category, "TV") ? "tv" : "movie", tmdbID);
  auto answer = getJSON(ctx, path, {{"api_key", apiKey_}});
  if (!answer) return Unexpected(answer.error());
  // The first entry in the wanted language decides, even if its title and name are blank. An empty
  // string therefore stands for no usable translation.
  for (const json::Value* t : Items(*answer, "translations")) {
    if (json::GetString(*t, "iso_639_1") != language) continue;
    const json::Value& data = internal::Object(*t, "data");
    return internal::FirstNonBlank({json::GetString(data, "title"), json::GetString(data, "name")});
  }
  return std::string();
}

std::vector<Candidate> Client::selectCandidates(const Context& ctx, const std::vector<json::Value>& all,
                                                std::string_view query, int64_t year, std::string_view category,
                                                std::string_view secondary) const {
  std::vector<const json::Value*> kept;
  // Results without a year or more than two years away are set aside; 2019 keeps 2017 to 2021. If
  // that leaves nothing, the full list is used, so a wrong year doesn't hide all the results.
  if (year > 0) {
    for (const auto& r : all) {
      int64_t y = ResultYear(r);
      if (y != 0 && std::llabs(y - year) <= 2) kept.push_back(&r);
    }
  }
  if (kept.empty()) {
    for (const auto& r : all) kept.push_back(&r);
  }
  // A result kept here can cost a translation request below, so the cap bounds the requests too.
  if (kept.size() > static_cast<size_t>(kMaxRankedResults)) kept.resize(kMaxRankedResults);
  std::string q = NormalizeTitle(query);
  std::string s = NormalizeTitle(secondary);

  // Looks for one exact match from the given year or the next. The set counts an entry listed
  // twice as one, and a single id ends the ranking with similarity 1.0. Two different ids are
  // ambiguous and go on to the scoring.
  if (year >= 1) {
    std::set<int64_t> ids;
    const json::Value* first = nullptr;
    for (const json::Value* r : kept) {
      int64_t y = ResultYear(*r);
      if (y != year && y != year + 1) continue;
      std::string t = NormalizeTitle(internal::ItemTitle(*r));
      std::string o = NormalizeTitle(internal::ItemOriginalTitle(*r));
      if ((!s.empty() && (s == o || s == t)) || q == t) {
        ids.insert(json::GetInt(*r, "id"));
        if (first == nullptr) first = r;
      }
    }
    if (ids.size() == 1) return {CandidateFromItem(1.0, *first)};
  }

  std::vector<Candidate> out;
  for (const json::Value* r : kept) {
    std::string t = NormalizeTitle(internal::ItemTitle(*r));
    std::string o = NormalizeTitle(internal::ItemOriginalTitle(*r));
    double a = metautil::SimilarityRatio(q, t);
    double b = metautil::SimilarityRatio(q, o);
    double c = 0;
    std::string translated;
    // A translation is fetched just where the original title differs from the title. A failed or
    // empty one leaves c at 0, and the blend works without it.
    if (!o.empty() && o != t) {
      auto translation = GetTranslations(ctx, json::GetInt(*r, "id"), category, "en");
      if (translation && !translation->empty()) {
        translated = NormalizeTitle(*translation);
        c = metautil::SimilarityRatio(q, translated);
      }
    }
    double d = 0;
    if (!s.empty()) {
      d = std::max(metautil::SimilarityRatio(s, t), metautil::SimilarityRatio(s, o));
      if (!translated.empty()) d = std::max(d, metautil::SimilarityRatio(s, translated));
    }
    double similarity = BlendSimilarity(a, b, c, d);
    int64_t y = ResultYear(*r);
    // A strong match in the right year gets a bonus, so similarity isn't capped at 1: 0.95 becomes
    // 1.05.
    if (similarity >= 0.9 && year > 0 && (y == year || y == year + 1)) similarity += 0.1;
    out.push_back(CandidateFromItem(similarity, *r));
  }
  // Has to come before the sort, while the front is still the first result in TMDB's own order. A
  // 0.80 in front becomes 0.85 and passes a 0.83; after the sort the lead would change no order.
  if (strings::EqualFold(category, "TV") && !out.empty()) out.front().Similarity += 0.05;
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& x, const Candidate& y) { return x.Similarity > y.Similarity; });
  if (!out.empty() && out.front().Similarity >= 0.9) {
    std::erase_if(out, [](const Candidate& x) { return x.Similarity < 0.75; });
  }
  return out;
}

Result<SearchOutcome> Client::searchTMDb(const Context& ctx, const std::string& category,
                                         const SearchInput& input) const {
  SearchOutcome empty{0, category, {}, false};
  QueryPairs query = {
      {"language", "en-US"}, {"include_adult", "true"}, {"api_key", apiKey_}, {"query", input.Filename}};
  if (input.SearchYear > 0) {
    query.emplace_back(strings::EqualFold(category, "MOVIE") ? "year" : "first_air_date_year",
                       Sprintf("%d", input.SearchYear));
  }
  std::string path = strings::EqualFold(category, "TV") ? "/search/tv" : "/search/movie";
  auto answer = getJSON(ctx, path, std::move(query));
  if (!answer) {
    // A failed search then looks like one without results, so SearchID goes on to its next
    // variation.
    internal::NoteSwallowedFailure(ctx, *logger_, "search", answer.error());
    return empty;
  }
  std::vector<json::Value> results = ResultList(*answer, "results");
  if (results.empty()) return empty;
  std::vector<Candidate> candidates =
      selectCandidates(ctx, results, input.Filename, input.SearchYear, input.Category, input.SecondaryTitle);
  if (candidates.empty()) return empty;
  SearchOutcome out{0, category, candidates, false};
  // A lone candidate is taken whatever its score. With several, the first needs 0.75 and a lead of
  // 0.1: 0.90 before 0.70 is chosen, 0.90 before 0.85 isn't, unless the run is unattended. Without
  // a choice TMDBID stays 0 and the candidates go back for the caller to pick from.
  bool choose = candidates.size() == 1;
  if (candidates.size() > 1) {
    choose = (candidates[0].Similarity >= 0.75 && candidates[0].Similarity - candidates[1].Similarity >= 0.1) ||
             input.Unattended;
  }
  if (choose) {
    out.TMDBID = candidates[0].TMDBID;
    out.AutoSelected = true;
  }
  return out;
}

Result<SearchOutcome> Client::SearchID(const Context& ctx, const SearchInput& raw) const {
  SearchInput hinted = ApplySearchHints(raw);
  std::string category = strings::ToUpper(strings::TrimSpace(hinted.Category));
  if (category.empty()) category = "MOVIE";
  // Candidates without a chosen id also count as success, so a list to pick from ends the
  // variations.
  auto succeeded = [](const SearchOutcome& o) { return o.TMDBID != 0 || !o.Candidates.empty(); };
  auto attempt = [&](const std::string& cat, const SearchInput& in) -> std::optional<SearchOutcome> {
    if (ctx.Done()) return std::nullopt;
    auto outcome = searchTMDb(ctx, cat, in);
    if (outcome && succeeded(*outcome)) return *outcome;
    return std::nullopt;
  };
  if (auto o = attempt(category, hinted)) return *o;
  if (std::string roman = ConvertRomanNumerals(hinted.Filename); !roman.empty() && roman != hinted.Filename) {
    // Each variation starts again from hinted, so the changes don't pile up. Their order is their
    // priority: numerals, secondary title, next year, the other category and last a shortened
    // title.
    SearchInput in = hinted;
    in.Filename = roman;
    if (auto o = attempt(category, in)) return *o;
  }
  if (!hinted.SecondaryTitle.empty()) {
    SearchInput in = hinted;
    in.Filename = hinted.SecondaryTitle;
    if (auto o = attempt(category, in)) return *o;
  }
  if (hinted.SearchYear > 0) {
    SearchInput in = hinted;
    in.SearchYear = hinted.SearchYear + 1;
    if (auto o = attempt(category, in)) return *o;
  }
  if (!hinted.DontSwitch) {
    SearchInput in = hinted;
    in.Category = category == "TV" ? "MOVIE" : "TV";
    if (auto o = attempt(in.Category, in)) return *o;
  }
  for (int drop : {1, 2}) {
    std::string reduced = metautil::ReduceTitle(hinted.Filename, drop);
    if (reduced.empty() || reduced == hinted.Filename) continue;
    SearchInput in = hinted;
    in.Filename = reduced;
    if (auto o = attempt(category, in)) return *o;
  }
  return SearchOutcome{0, category, {}, false};
}

Result<FindResult> Client::FindByExternalID(const Context& ctx, const FindInput& input) const {
  auto find = [&](const std::string& id,
                  std::string_view source) -> std::pair<std::vector<json::Value>, std::vector<json::Value>> {
    if (id.empty()) return {};
    auto answer =
        getJSON(ctx, "/find/" + web::PathEscape(id), {{"api_key", apiKey_}, {"external_source", std::string(source)}});
    if (!answer) {
      internal::NoteSwallowedFailure(ctx, *logger_, "id lookup", answer.error());
      return {};
    }
    return {ResultList(*answer, "movie_results"), ResultList(*answer, "tv_results")};
  };
  auto chosen = [](std::string category, const json::Value& item) {
    return FindResult{
        std::move(category), json::GetInt(item, "id"), json::GetString(item, "original_language"), false, {}, false};
  };

  std::string imdbID = metautil::NormalizeIMDbID(input.IMDbID);
  auto [movies, series] = find(imdbID, "imdb_id");
  std::string preference = strings::ToUpper(strings::TrimSpace(input.CategoryPreference));
  std::optional<FindResult> result;
  // With both a film and a series on offer the preference decides. One that is neither TV nor
  // MOVIE, or none at all, falls to the film by the rule below.
  if (!movies.empty() && !series.empty() && !preference.empty()) {
    if (preference == "TV") result = chosen("TV", series.front());
    if (preference == "MOVIE") result = chosen("MOVIE", movies.front());
  }
  if (!result && !movies.empty()) result = chosen("MOVIE", movies.front());
  if (!result && !series.empty()) result = chosen("TV", series.front());
  if (result) {
    logger_->Infof("tmdb: external match imdb=%s selected=%s tmdb_id=%d", imdbID,
                   result->Category == "TV" ? "tv" : "movie", result->TMDBID);
    return *result;
  }
  if (input.TVDBID != 0) {
    auto [tvdbMovies, tvdbSeries] = find(Sprintf("%d", input.TVDBID), "tvdb_id");
    if (!tvdbSeries.empty()) {
      FindResult r = chosen("TV", tvdbSeries.front());
      logger_->Infof("tmdb: external match tvdb=%d selected=tv tmdb_id=%d", input.TVDBID, r.TMDBID);
      return r;
    }
  }

  FindInput hinted = ApplyReleaseHints(input);
  std::string title;
  if (hinted.IMDbInfo) title = hinted.IMDbInfo->Title;
  if (title.empty()) title = std::string(strings::TrimSpace(hinted.Filename));
  FindResult out;
  out.FilenameSearch = true;
  if (title.empty()) return out;
  std::string language =
      hinted.IMDbInfo && !hinted.IMDbInfo->OriginalLanguage.empty() ? hinted.IMDbInfo->OriginalLanguage : "en";
  std::string secondary;
  if (hinted.IMDbInfo)
    secondary = internal::FirstNonBlank({hinted.IMDbInfo->OriginalTitle, hinted.IMDbInfo->LocalizedTitle});
  std::string category = strings::ToUpper(strings::TrimSpace(hinted.CategoryPreference));
  if (category.empty()) category = "MOVIE";
  // The category is filled in by now, so ApplySearchHints keeps it, and a TV preference also rules
  // out the switch to films.
  SearchInput search{title, hinted.SearchYear, category, secondary, input.Unattended, category == "TV", input.Debug};
  // SearchID returns a value on each of its paths, as failed searches become empty outcomes. If
  // it's changed to return errors, the result has to be tested before it's dereferenced here.
  SearchOutcome outcome = *SearchID(ctx, search);
  if (outcome.TMDBID != 0) {
    logger_->Infof("tmdb: search match title=%q year=%d category=%s tmdb_id=%d", title, hinted.SearchYear, category,
                   outcome.TMDBID);
  }
  out.Category = outcome.Category;
  out.TMDBID = outcome.TMDBID;
  out.Candidates = std::move(outcome.Candidates);
  out.AutoSelected = outcome.AutoSelected;
  out.OriginalLanguage = language;
  return out;
}

}  // namespace pomex::metadata::tmdb
