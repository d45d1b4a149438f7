/*
 * Looks up titles, episodes and search matches on IMDb over GraphQL and turns the loosely shaped
 * JSON into plain structs. Each lookup builds a query, sends it through postGraphQL and reads the
 * reply with the small path readers, which answer empty or zero for what is absent. GetInfo and
 * GetEpisodeInfo normalize the id first and return an empty value for an unusable id or unknown
 * title. Search runs a cascade of ever looser queries through runSearch, stops at the first that
 * finds something, then picks one result or returns a ranked list.
 */
#include "metadata/imdb/client.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/time.h"
#include "duvo/parser.h"
#include "duvo/release.h"
#include "endpoints/endpoints.h"
#include "httpclient/client.h"
#include "metadata/metautil/internal.h"
#include "metadata/metautil/metautil.h"
#include "metadata/metautil/provider.h"

namespace pomex::metadata::imdb {

// Owns one decoded reply, or one search edge copied out of it. Walk and List return pointers into
// this value, so it must outlive them.
struct Client::Tree {
  json::Value value;
};

namespace {

using Path = std::initializer_list<std::string_view>;

// The value at path, each step landing on an object; nullptr when the walk ends early.
const json::Value* Walk(const json::Value& v, Path path) {
  const json::Value* cur = &v;
  for (std::string_view key : path) {
    // Arrays are not walked through; List handles those. The value at the end of the path may have
    // any type, JSON null included, so callers still check it.
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(std::string(key));
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

// Expects a number. Fractions are cut toward zero, so 7.9 gives 7 and -7.9 gives -7. Infinite, NaN
// or huge doubles give 0, because casting a double outside the int64_t range is undefined
// behaviour.
int64_t NumberToInt(const json::Value& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
  double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
  return static_cast<int64_t>(std::trunc(d));
}

// Numbers are accepted too and written as integers, so a season sent as 3 or as "3" reads the
// same. Null, booleans, arrays and objects give "".
std::string Text(const json::Value& v, Path path) {
  const json::Value* n = Walk(v, path);
  if (n == nullptr) return "";
  if (n->is_string()) return n->get<std::string>();
  if (n->is_number()) return Sprintf("%d", NumberToInt(*n));
  return "";
}

// Returns 0 for a missing, unusable or unparsable value, so callers treat 0 as "unknown" and
// cannot tell it from a real zero.
int64_t Int(const json::Value& v, Path path) {
  const json::Value* n = Walk(v, path);
  if (n == nullptr) return 0;
  if (n->is_number()) return NumberToInt(*n);
  if (n->is_string()) return metautil::internal::Atoi(n->get<std::string>()).value_or(0);
  return 0;
}

// A string counts when the whole of it parses: "7.8" gives 7.8, while "7.8/10" stops early and
// gives 0.
double Double(const json::Value& v, Path path) {
  const json::Value* n = Walk(v, path);
  if (n == nullptr) return 0;
  if (n->is_number()) return n->get<double>();
  if (n->is_string()) {
    const std::string s = n->get<std::string>();
    double d = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec == std::errc() && ptr == s.data() + s.size()) return d;
  }
  return 0;
}

// The pointers borrow from v and keep its order. Elements that are not objects are skipped, and a
// missing or non-array value gives an empty list, so callers can loop without checking.
std::vector<const json::Value*> List(const json::Value& v, Path path) {
  std::vector<const json::Value*> out;
  const json::Value* n = Walk(v, path);
  if (n == nullptr || !n->is_array()) return out;
  for (const auto& e : *n) {
    if (e.is_object()) out.push_back(&e);
  }
  return out;
}

std::vector<std::string> TextList(const json::Value& v, std::string_view member) {
  std::vector<std::string> out;
  for (const json::Value* e : List(v, {member})) {
    std::string t = Text(*e, {"text"});
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

bool IsNonEmptyObject(const json::Value* v) { return v != nullptr && v->is_object() && !v->empty(); }

// Takes people from the first credit group whose category text contains word, case-sensitively,
// and then stops, even if that group yields nobody. A person needs both an id and a name to be
// kept.
std::vector<Person> Credits(const json::Value& title, std::string_view word) {
  std::vector<Person> out;
  for (const json::Value* group : List(title, {"principalCredits"})) {
    if (!strings::Contains(Text(*group, {"category", "text"}), word)) continue;
    for (const json::Value* credit : List(*group, {"credits"})) {
      std::string id = Text(*credit, {"name", "id"});
      std::string name = Text(*credit, {"name", "nameText", "text"});
      if (!id.empty() && !name.empty()) out.push_back({std::move(id), std::move(name)});
    }
    break;
  }
  return out;
}

// The %s takes the escaped title id. The member names must match the paths FillInfo reads: a
// renamed member raises no error there, it just reads as empty or 0. One request covers up to 500
// episodes, 10 runtimes and 100 akas.
constexpr std::string_view kInfoQuery =
    "query GetTitleInfo { title(id: \"%s\") { id titleText { text isOriginalTitle country { text } } "
    "originalTitleText { text } releaseYear { year endYear } titleType { id } plot { plotText { plainText } } "
    "ratingsSummary { aggregateRating voteCount } primaryImage { url } "
    "runtime { displayableProperty { value { plainText } } seconds } titleGenres { genres { genre { text } } } "
    "principalCredits { category { text id } credits { name { id nameText { text } } } } "
    "episodes { episodes(first: 500) { edges { node { id series { displayableEpisodeNumber { displayableSeason { "
    "season } episodeNumber { text } } } titleText { text } releaseYear { year } releaseDate { year month day } } } "
    "pageInfo { hasNextPage hasPreviousPage } total } } "
    "runtimes(first: 10) { edges { node { id seconds displayableProperty { value { plainText } } attributes { text } "
    "} } } technicalSpecifications { soundMixes { items { text attributes { text } } } } "
    "akas(first: 100) { edges { node { text country { text } language { text } attributes { text } } } } "
    "countriesOfOrigin { countries { text } } } }";

// The outer series member holds the episode's place, its number and its neighbours; the series
// nested inside it names the show. GetEpisodeInfo reads both levels.
constexpr std::string_view kEpisodeQuery =
    "query GetEpisodeInfo { title(id: \"%s\") { id titleText { text } series { displayableEpisodeNumber { "
    "displayableSeason { id season text } episodeNumber { id text } } nextEpisode { id titleText { text } } "
    "previousEpisode { id titleText { text } } series { id titleText { text } } } } }";

// The %s takes the comma-joined constraints that runSearch builds, placed inside the braces of the
// constraints argument. At most 10 matches come back for each query.
constexpr std::string_view kSearchQuery =
    "query AdvancedTitleSearch { advancedTitleSearch(first: 10, constraints: {%s}) { total edges { node { title { "
    "id titleText { text } titleType { text } releaseYear { year } plot { plotText { plainText } } primaryImage { url "
    "} } } } } }";

// Cannot fail: each absent member leaves an empty or zero field or one of the fallbacks below. The
// id is the normalized one from the caller, not the one in the reply.
Info FillInfo(const json::Value& t, const std::string& id, const std::string& siteURL, std::string_view language) {
  Info info;
  info.IMDbID = id;
  info.IMDbURL = siteURL + "/title/" + id;
  info.Title = Text(t, {"titleText", "text"});
  auto countries = List(t, {"countriesOfOrigin", "countries"});
  std::vector<std::string> countryTexts;
  for (const json::Value* c : countries) {
    std::string text = Text(*c, {"text"});
    if (!text.empty()) countryTexts.push_back(text);
  }
  // Country takes the first entry as it is, even when its text is empty, while CountryList leaves
  // empty texts out.
  if (!countries.empty()) info.Country = Text(*countries.front(), {"text"});
  info.CountryList = strings::Join(countryTexts, ", ");
  info.Year = Int(t, {"releaseYear", "year"});
  info.EndYear = Int(t, {"releaseYear", "endYear"});
  std::string original = Text(t, {"originalTitleText", "text"});
  // AKA holds the original title and repeats the main title when the reply has none.
  info.AKA = original.empty() ? info.Title : original;
  info.Type = Text(t, {"titleType", "id"});
  int64_t seconds = Int(t, {"runtime", "seconds"});
  // An unknown runtime counts as one hour, so RuntimeMinutes becomes 60 and not 0. Otherwise
  // seconds are cut to whole minutes: 5459 gives 90.
  if (seconds == 0) seconds = 3600;
  info.RuntimeMinutes = seconds / 60;
  info.RuntimeText = Sprintf("%d", info.RuntimeMinutes);
  info.Cover = Text(t, {"primaryImage", "url"});
  info.Plot = Text(t, {"plot", "plotText", "plainText"});
  if (info.Plot.empty()) info.Plot = "No plot available";
  std::vector<std::string> genres;
  for (const json::Value* g : List(t, {"titleGenres", "genres"})) {
    std::string text = Text(*g, {"genre", "text"});
    if (!text.empty()) genres.push_back(text);
  }
  info.Genres = strings::Join(genres, ", ");
  info.Rating = Double(t, {"ratingsSummary", "aggregateRating"});
  // A rating of 0 means none was sent, so the text says "N/A" instead of "0.0".
  info.RatingText = info.Rating != 0 ? Sprintf("%.1f", info.Rating) : "N/A";
  info.RatingCount = Int(t, {"ratingsSummary", "voteCount"});
  // Word stems are passed so that one call fits both singular and plural headings, such as
  // "Director" and "Directors".
  info.Directors = Credits(t, "Direct");
  info.Creators = Credits(t, "Creat");
  info.Writers = Credits(t, "Writ");
  info.Stars = Credits(t, "Star");

  for (const json::Value* edge : List(t, {"runtimes", "edges"})) {
    const json::Value* node = Walk(*edge, {"node"});
    if (node == nullptr) continue;
    int64_t s = Int(*node, {"seconds"});
    std::string label = Text(*node, {"displayableProperty", "value", "plainText"});
    std::vector<std::string> attributes = TextList(*node, "attributes");
    // The readable list needs both a duration and a label: 7260 seconds labelled "2h 1m" with the
    // attribute "extended" gives "2h 1m (121 min) [extended]".
    if (s != 0 && !label.empty()) {
      std::string edition = Sprintf("%s (%d min)", label, s / 60);
      if (!attributes.empty()) edition += " [" + strings::Join(attributes, ", ") + "]";
      info.Editions.push_back(std::move(edition));
    }
    // Filled for each node, with or without a label. The key is the whole-minute count as text, so
    // runtimes of 7260 and 7290 seconds share the key "121" and the later one stays.
    info.EditionDetails[Sprintf("%d", s / 60)] = EditionDetail{label, s, s / 60, attributes};
  }

  for (const json::Value* edge : List(t, {"akas", "edges"})) {
    const json::Value* node = Walk(*edge, {"node"});
    // An edge without a node still adds an entry, with empty fields. The shared empty object is
    // static so that the reference n has something to bind to.
    static const json::Value kEmpty = json::Value::object();
    const json::Value& n = node != nullptr ? *node : kEmpty;
    info.Akas.push_back(
        {Text(n, {"text"}), Text(n, {"country", "text"}), Text(n, {"language", "text"}), TextList(n, "attributes")});
  }
  // The language comes from the caller, not from the reply; an empty one leaves the field at its
  // default.
  if (!language.empty()) info.OriginalLanguage = std::string(language);

  if (IsNonEmptyObject(Walk(t, {"episodes", "episodes"}))) {
    for (const json::Value* edge : List(t, {"episodes", "episodes", "edges"})) {
      static const json::Value kEmpty = json::Value::object();
      const json::Value* node = Walk(*edge, {"node"});
      const json::Value& n = node != nullptr ? *node : kEmpty;
      Episode e;
      e.ID = Text(n, {"id"});
      e.Title = Text(n, {"titleText", "text"});
      // A blank title gets a placeholder, but the episode is kept because its season and year
      // still feed the summaries below.
      if (strings::TrimSpace(e.Title).empty()) e.Title = "Unknown Title";
      e.ReleaseYear = Int(n, {"releaseYear", "year"});
      e.ReleaseDate = {Int(n, {"releaseDate", "year"}), Int(n, {"releaseDate", "month"}),
                       Int(n, {"releaseDate", "day"})};
      e.Season = Int(n, {"series", "displayableEpisodeNumber", "displayableSeason", "season"});
      e.EpisodeText = Text(n, {"series", "displayableEpisodeNumber", "episodeNumber", "text"});
      info.Episodes.push_back(std::move(e));
    }
  }
  // Groups release years by season; the map sorts the seasons, and the set sorts the years and
  // drops repeats. Episodes with an unknown season or year are left out.
  std::map<int64_t, std::set<int64_t>> seasons;
  for (const Episode& e : info.Episodes) {
    if (e.Season != 0 && e.ReleaseYear != 0) seasons[e.Season].insert(e.ReleaseYear);
  }
  for (const auto& [season, years] : seasons) {
    int64_t first = *years.begin();
    int64_t last = *years.rbegin();
    // Episodes from 2010, 2011 and 2010 give "2010-2011"; a season within one year gives just
    // "2010". The first year is stored as a number as well.
    info.SeasonsSummary.push_back(
        {season, first, years.size() == 1 ? Sprintf("%d", first) : Sprintf("%d-%d", first, last)});
  }
  for (const json::Value* item : List(t, {"technicalSpecifications", "soundMixes", "items"})) {
    std::string text = Text(*item, {"text"});
    if (!text.empty()) info.SoundMixes.push_back(std::move(text));
  }
  // A known end year wins. Without one, the episode year nearest to the current year is used, and
  // with neither TVYear keeps its default.
  if (info.EndYear != 0) {
    info.TVYear = info.EndYear;
  } else if (!info.Episodes.empty()) {
    int64_t now = Time::Now().Year();
    int64_t best = 0;
    int64_t bestDistance = 0;
    for (const Episode& e : info.Episodes) {
      if (e.ReleaseYear == 0) continue;
      int64_t d = std::llabs(e.ReleaseYear - now);
      // The distance counts both ways, so an announced future episode can win. On a tie the
      // episode listed first stays. A best of 0 marks that no year has been taken yet.
      if (best == 0 || d < bestDistance) {
        best = e.ReleaseYear;
        bestDistance = d;
      }
    }
    info.TVYear = best;
  }
  return info;
}

// Absent members give empty fields instead of an error. Similarity is not set here; RankCandidates
// fills it in.
Candidate CandidateFrom(const json::Value& edge) {
  static const json::Value kEmpty = json::Value::object();
  const json::Value* title = Walk(edge, {"node", "title"});
  const json::Value& t = title != nullptr ? *title : kEmpty;
  Candidate c;
  c.IMDbID = metautil::ParseIMDbNumeric(Text(t, {"id"}));
  c.Title = Text(t, {"titleText", "text"});
  c.Year = Int(t, {"releaseYear", "year"});
  c.Type = Text(t, {"titleType", "text"});
  c.Plot = Text(t, {"plot", "plotText", "plainText"});
  c.PosterURL = Text(t, {"primaryImage", "url"});
  return c;
}

// Scores each result's title against name, ignoring case and outer blanks, and returns the best
// first. The list is empty only when results is.
std::vector<Candidate> RankCandidates(const std::vector<json::Value>& results, std::string_view name, int64_t year) {
  std::string compared = strings::ToLower(strings::TrimSpace(name));
  std::vector<Candidate> out;
  for (const json::Value& r : results) {
    Candidate c = CandidateFrom(r);
    c.Similarity = metautil::SimilarityRatio(compared, strings::ToLower(strings::TrimSpace(c.Title)));
    // The year matters for near-identical titles alone, to tell remakes apart. With a ratio of 1.0
    // and a search for 2020, a 2020 title scores 1.1, a 2019 title 1.05 and a 2021 title stays at
    // 1.0. Scores can therefore exceed 1.
    if (c.Similarity >= 0.99 && year > 0 && c.Year > 0) {
      if (year == c.Year) {
        c.Similarity += 0.1;
      } else if (year == c.Year + 1) {
        c.Similarity += 0.05;
      }
    }
    out.push_back(std::move(c));
  }
  // The stable sort leaves equal scores in the order IMDb returned them.
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& a, const Candidate& b) { return a.Similarity > b.Similarity; });
  // Weak matches are cut once a strong one leads. The leader has at least 0.9 and so survives the
  // 0.75 limit, which means this never empties the list.
  if (!out.empty() && out.front().Similarity >= 0.9) {
    std::erase_if(out, [](const Candidate& c) { return c.Similarity < 0.75; });
  }
  return out;
}

}  // namespace

Client::Client(std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger, std::string baseURL,
               std::string siteURL)
    : http_(std::move(http)), logger_(std::move(logger)), baseURL_(std::move(baseURL)), siteURL_(std::move(siteURL)) {
  // The timeout is set just on the client made here; one passed in keeps its own options. Together
  // with the NopLogger fallback this lets the methods use http_ and logger_ without null checks.
  if (!http_) {
    httpclient::ClientOptions options;
    options.total_timeout = kRequestTimeout;
    http_ = std::make_shared<httpclient::Client>(options);
  }
  if (!logger_) logger_ = std::make_shared<api::NopLogger>();
}

// The GraphQL base gets a trailing slash, while the site base gets none because FillInfo appends
// "/title/" itself.
std::shared_ptr<Client> NewClient(std::shared_ptr<api::Logger> logger) {
  return std::make_shared<Client>(nullptr, std::move(logger), endpoints::Base("imdb_graphql") + "/",
                                  endpoints::Base("imdb_site"));
}

// Sends one query and stores the parsed reply. The destination is written only after the body has
// parsed, so it stays untouched when an error is returned.
Status Client::postGraphQL(const Context& ctx, const std::string& query, Tree& destination) const {
  json::Value payload = json::Value::object();
  payload["query"] = query;
  auto body = json::MarshalChecked(payload);
  if (!body) return Unexpected(Errorf("imdb: marshal GraphQL payload: %w", body.error()));
  httpclient::Request request = httpclient::Request::Post(baseURL_, *body, "application/json");
  request.max_body_bytes = kMaxResponseBytes;
  auto response = http_->Do(ctx, request);
  if (!response) return Unexpected(Errorf("imdb: execute GraphQL request: %w", response.error()));
  // The status is judged before the size and the JSON, so a failed request is reported with its
  // HTTP code and body text and not as a decoding error.
  if (response->status < 200 || response->status > 299) {
    return Unexpected(Errorf("imdb: http %d: %s", response->status, metautil::FailureBodyText(response->body)));
  }
  // A body cut off at the limit would fail to parse or mislead, so it is refused here with an
  // error that names the size.
  if (response->body_truncated) {
    return Unexpected(Errorf("imdb: read GraphQL response: body exceeds %d bytes", kMaxResponseBytes));
  }
  auto tree = json::Parse(response->body);
  if (!tree) return Unexpected(Errorf("imdb: decode GraphQL response: %w", tree.error()));
  destination.value = std::move(*tree);
  // A GraphQL error comes with status 200; callers still see "not found", the user a warning.
  if (const json::Value* errors = Walk(destination.value, {"errors"});
      errors != nullptr && errors->is_array() && !errors->empty()) {
    // An error entry that is not an object gives an empty message; the warning is still sent.
    std::string message = errors->front().is_object() ? Text(errors->front(), {"message"}) : "";
    logger_->Warnf("imdb: GraphQL error: %s", message);
    metautil::AddLookupWarning(ctx, Sprintf("IMDb answered with an error: %s", message));
  }
  return OkStatus();
}

// An error means the request or its decoding failed. An unusable id or a title IMDb does not know
// gives a successful but empty Info, so callers must check the content as well.
Result<Info> Client::GetInfo(const Context& ctx, std::string_view id, std::string_view originalLanguage,
                             bool debug) const {
  std::string normalized = metautil::NormalizeIMDbID(id);
  if (normalized.empty()) return Info{};
  Tree tree;
  // The id lands inside a quoted string of the query, hence the escaping.
  std::string query = Sprintf(kInfoQuery, metautil::EscapeJSONStringContent(normalized));
  if (Status st = postGraphQL(ctx, query, tree); !st) return Unexpected(st.error());
  const json::Value* title = Walk(tree.value, {"data", "title"});
  if (!IsNonEmptyObject(title)) return Info{};
  Info info = FillInfo(*title, normalized, siteURL_, originalLanguage);
  logger_->Tracef("imdb: info loaded id=%s title=%q year=%d type=%s", normalized, info.Title, info.Year, info.Type);
  if (debug) logger_->Debugf("imdb: info loaded for %s", normalized);
  return info;
}

// Follows the same contract as GetInfo: errors for failed requests, an empty EpisodeLookup when
// there is nothing to find.
Result<EpisodeLookup> Client::GetEpisodeInfo(const Context& ctx, std::string_view id, bool debug) const {
  std::string normalized = metautil::NormalizeIMDbID(id);
  if (normalized.empty()) return EpisodeLookup{};
  Tree tree;
  std::string query = Sprintf(kEpisodeQuery, metautil::EscapeJSONStringContent(normalized));
  if (Status st = postGraphQL(ctx, query, tree); !st) return Unexpected(st.error());
  const json::Value* title = Walk(tree.value, {"data", "title"});
  if (!IsNonEmptyObject(title)) return EpisodeLookup{};
  EpisodeLookup out;
  out.ID = Text(*title, {"id"});
  out.Title = Text(*title, {"titleText", "text"});
  const json::Value* s = Walk(*title, {"series"});
  // A title without series data, such as a movie, returns here with its id and title alone.
  if (!IsNonEmptyObject(s)) return out;
  out.Series.SeasonID = Text(*s, {"displayableEpisodeNumber", "displayableSeason", "id"});
  out.Series.Season = Text(*s, {"displayableEpisodeNumber", "displayableSeason", "season"});
  out.Series.SeasonText = Text(*s, {"displayableEpisodeNumber", "displayableSeason", "text"});
  out.Series.EpisodeID = Text(*s, {"displayableEpisodeNumber", "episodeNumber", "id"});
  out.Series.EpisodeText = Text(*s, {"displayableEpisodeNumber", "episodeNumber", "text"});
  out.NextEpisode = {Text(*s, {"nextEpisode", "id"}), Text(*s, {"nextEpisode", "titleText", "text"})};
  out.PreviousEpisode = {Text(*s, {"previousEpisode", "id"}), Text(*s, {"previousEpisode", "titleText", "text"})};
  out.Series.SeriesID = Text(*s, {"series", "id"});
  out.Series.SeriesTitle = Text(*s, {"series", "titleText", "text"});
  if (debug) logger_->Debugf("imdb: episode lookup loaded for %s", normalized);
  logger_->Tracef("imdb: episode lookup loaded id=%s series=%q season=%s episode=%s", normalized,
                  out.Series.SeriesTitle, out.Series.SeasonText, out.Series.EpisodeText);
  return out;
}

// Runs one step of the cascade. A failed request returns an empty list just like no match, so
// Search moves on to its next step. With unfiltered set, year and duration are ignored.
std::vector<Client::Tree> Client::runSearch(const Context& ctx, std::string title, int64_t year,
                                            const std::string& category, int64_t duration, bool unfiltered) const {
  std::vector<Tree> results;
  if (title.empty()) return results;
  if (category == "MOVIE") {
    for (std::string_view word : {"and", "And", "AND"}) title = strings::ReplaceAll(title, word, "&");
  }
  std::vector<std::string> constraints;
  constraints.push_back(Sprintf("titleTextConstraint: {searchTerm: \"%s\"}", metautil::EscapeJSONStringContent(title)));
  // Allows one year either way: 2020 searches from 2019-01-01 to 2021-12-31. A year of 0 means
  // unknown and adds no constraint.
  if (!unfiltered && year > 0) {
    constraints.push_back(Sprintf("releaseDateConstraint: {releaseDateRange: {start: \"%d-01-01\", end: \"%d-12-31\"}}",
                                  year - 1, year + 1));
  }
  // Allows ten minutes either way: 95 searches from 85 to 105.
  if (!unfiltered && duration > 0) {
    constraints.push_back(
        Sprintf("runtimeConstraint: {runtimeRangeMinutes: {min: %d, max: %d}}", duration - 10, duration + 10));
  }
  Tree tree;
  if (Status st = postGraphQL(ctx, Sprintf(kSearchQuery, strings::Join(constraints, ", ")), tree); !st) {
    // The cascade goes on; the user learns that IMDb did not answer, unless they cancelled.
    if (!ctx.Done()) {
      logger_->Warnf("imdb: search failed: %v", st.error());
      metautil::AddLookupWarning(ctx, Sprintf("IMDb search failed: %s", st.error().Message()));
    }
    return results;
  }
  for (const json::Value* edge : List(tree.value, {"data", "advancedTitleSearch", "edges"})) {
    // Each edge is copied, because tree ends with this function and List returned pointers into
    // it.
    results.push_back(Tree{*edge});
  }
  return results;
}

// Works on its own copy of input, which it fills in from the parsed file name. An empty result
// stands for no name, no match or cancellation; failed requests show up as warnings from
// runSearch, not as an error here.
Result<SearchResult> Client::Search(const Context& ctx, SearchInput input) const {
  std::string source(strings::TrimSpace(input.UntouchedFilename));
  if (source.empty()) source = std::string(strings::TrimSpace(input.Filename));
  if (!source.empty()) {
    metautil::ParsedRelease parsed = metautil::ParseRelease(source);
    std::string primary = !parsed.Title.empty() ? parsed.Title : parsed.Subtitle;
    std::string secondary = !parsed.Alt.empty() ? parsed.Alt : parsed.Subtitle;
    // When the subtitle stands in for both the title and the alternative title, the second is
    // cleared so the same text is not searched twice.
    if (!primary.empty() && secondary == primary) secondary.clear();
    // Parsed titles replace the caller's Filename and SecondaryTitle, whereas category, year and
    // ParsedTitle are filled in only where the caller left them blank.
    if (!primary.empty()) input.Filename = primary;
    if (!secondary.empty()) input.SecondaryTitle = secondary;
    if (strings::TrimSpace(input.Category).empty() && !parsed.Category.empty()) input.Category = parsed.Category;
    if (input.SearchYear == 0 && parsed.Year != 0) input.SearchYear = parsed.Year;
    if (strings::TrimSpace(input.ParsedTitle).empty()) input.ParsedTitle = primary;
  }
  std::string name(strings::TrimSpace(input.Filename));
  if (name.empty()) return SearchResult{};
  std::string category = strings::ToUpper(strings::TrimSpace(input.Category));
  if (category.empty()) category = "MOVIE";
  std::string secondary(strings::TrimSpace(input.SecondaryTitle));
  std::string parsedTitle(strings::TrimSpace(input.ParsedTitle));
  // Reached when neither the caller nor the first parse gave a title; a second parser then tries
  // the untouched file name.
  if (parsedTitle.empty()) {
    parsedTitle = std::string(
        strings::TrimSpace(duvo::DefaultParser().ParseRelease(strings::TrimSpace(input.UntouchedFilename)).Title));
  }
  // "The Office" gives "Office". A name that is just "The" leaves this empty, and its step is
  // skipped.
  std::string withoutThe;
  if (std::vector<std::string> words = strings::Fields(name); !words.empty() && strings::EqualFold(words[0], "the")) {
    std::string rest = strings::Join(std::vector<std::string>(words.begin() + 1, words.end()), " ");
    if (!rest.empty() && rest != name) withoutThe = rest;
  }
  struct Step {
    std::string text;
    bool unfiltered;
  };
  // Order matters, since the first step with results ends the search. Name and withoutThe are
  // tried with year and duration limits; the others, including name again, go without them, and
  // the reduced titles come last.
  const Step steps[] = {
      {name, false},
      {secondary, true},
      {withoutThe, false},
      {name, true},
      {parsedTitle, true},
      {metautil::ReduceTitle(name, 1), true},
      {metautil::ReduceTitle(name, 2), true},
  };
  std::vector<json::Value> results;
  bool sent = false;
  for (const Step& step : steps) {
    if (step.text.empty()) continue;
    // The pause falls between requests, so there is none before the first one, and steps with
    // empty text cost no time.
    if (sent) {
      // A cancelled search stops here instead of sleeping through the rest of the cascade.
      if (!sleep_(ctx, searchPause_)) return SearchResult{};
    }
    sent = true;
    for (Tree& t : runSearch(ctx, step.text, input.SearchYear, category, input.DurationMinutes, step.unfiltered)) {
      results.push_back(std::move(t.value));
    }
    // Results from different steps are never mixed; what follows ranks the hits of one query.
    if (!results.empty()) break;
  }
  if (results.empty()) return SearchResult{};

  // Quick mode judges the first result alone, by kind and year, without scoring its title. If it
  // does not fit, the search ends empty instead of trying the next result.
  if (input.Quickie) {
    static const json::Value kEmpty = json::Value::object();
    const json::Value* title = Walk(results.front(), {"node", "title"});
    const json::Value& t = title != nullptr ? *title : kEmpty;
    std::string type = strings::ToLower(Text(t, {"titleType", "text"}));
    int64_t year = Int(t, {"releaseYear", "year"});
    std::string resultTitle = Text(t, {"titleText", "text"});
    bool isSeries = strings::Contains(type, "tv series");
    bool matches = strings::EqualFold(category, "tv") ? isSeries : !isSeries;
    if (!matches) return SearchResult{};
    // An unknown year on either side passes; two known years must be equal, although the query
    // allowed one year of slack.
    if (input.SearchYear > 0 && year != 0 && year != input.SearchYear) return SearchResult{};
    int64_t id = metautil::ParseIMDbNumeric(Text(t, {"id"}));
    if (id == 0) return SearchResult{};
    logger_->Infof("imdb: search auto-selected id=%d title=%q year=%d category=%s", id, resultTitle, year, category);
    return SearchResult{id, {}, true};
  }

  // A lone result is taken without comparing titles, provided its id can be read.
  if (results.size() == 1) {
    int64_t id = metautil::ParseIMDbNumeric(Text(results.front(), {"node", "title", "id"}));
    if (id == 0) return SearchResult{};
    logger_->Infof("imdb: search auto-selected single result id=%d", id);
    return SearchResult{id, {}, true};
  }
  std::vector<Candidate> ranked = RankCandidates(results, name, input.SearchYear);
  if (ranked.empty()) return SearchResult{};
  double top = ranked[0].Similarity;
  // With one candidate left after ranking, next is 0 and the gap test below passes whenever top
  // reaches 0.85.
  double next = ranked.size() > 1 ? ranked[1].Similarity : 0;
  // Needs a good score and a clear lead: 0.95 against 0.80 is taken, 0.95 against 0.90 is not. Two
  // exact titles scoring 1.1 and 1.05 by year stay undecided too.
  if (top >= 0.85 && top - next >= 0.1) {
    logger_->Infof("imdb: search auto-selected id=%d similarity=%.2f", ranked[0].IMDbID, top);
    // The id is read before ranked is moved into the result.
    int64_t id = ranked[0].IMDbID;
    return SearchResult{id, std::move(ranked), true};
  }
  // With someone present, an unclear ranking goes back with id 0 and the full list to choose from.
  // Unattended runs take the top candidate however low its score.
  if (!input.Unattended) return SearchResult{0, std::move(ranked), false};
  logger_->Infof("imdb: search unattended auto-selected id=%d similarity=%.2f", ranked[0].IMDbID, top);
  int64_t id = ranked[0].IMDbID;
  return SearchResult{id, std::move(ranked), true};
}

}  // namespace pomex::metadata::imdb
