// The AniList companion of the TMDB client: anime searches and the full anime record.
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "httpclient/client.h"
#include "metadata/metautil/internal.h"
#include "metadata/metautil/metautil.h"
#include "metadata/metautil/provider.h"
#include "metadata/tmdb/client.h"
#include "metadata/tmdb/internal.h"

namespace pomex::metadata::tmdb {

using internal::Items;

namespace {

// Both searches select the same fields under Page and media, so ResolveAnime reads either answer
// with the same code. They differ in the type of $search: a number here, a string in the next one.
constexpr std::string_view kSearchByMAL =
    "query ($search: Int) { Page (page: 1) { pageInfo { total } media (idMal: $search, type: ANIME, sort: "
    "SEARCH_MATCH) { id idMal title { romaji english native } seasonYear episodes tags { name } } } }";
constexpr std::string_view kSearchByTitle =
    "query ($search: String) { Page (page: 1) { pageInfo { total } media (search: $search, type: ANIME, sort: "
    "SEARCH_MATCH) { id idMal title { romaji english native } seasonYear episodes tags { name } } } }";
// The selection has to match what MapAniListMetadata reads, name for name. A field missing here
// would arrive there as an empty string, zero or false, with no failure to show for it.
constexpr std::string_view kMetadataQuery =
    "query ($idMal: Int) { Media(idMal: $idMal, type: ANIME) { id idMal siteUrl "
    "title { romaji english native userPreferred } description(asHtml: false) format status "
    "startDate { year month day } endDate { year month day } "
    "season seasonYear episodes duration countryOfOrigin source "
    "coverImage { extraLarge large medium color } "
    "bannerImage genres synonyms averageScore meanScore popularity favourites isAdult "
    "tags { name rank category isAdult isGeneralSpoiler isMediaSpoiler } "
    "studios(isMain: true) { nodes { id name siteUrl } } trailer { id site thumbnail } "
    "nextAiringEpisode { airingAt timeUntilAiring episode } externalLinks { site url type language } } }";

// A cancellation is ruled out first, so an error chain that holds both a cancel and a time-out
// isn't retried. A bad status, an oversized body or broken JSON matches neither test below and
// ends the attempts at once.
bool IsRetryableAniListError(const Error& err) {
  if (errors::Is(err, ErrCanceled)) return false;
  return errors::Is(err, ErrDeadlineExceeded) || errors::Is(err, httpclient::ErrTimeout);
}

// The blanks left over by both replacements are collapsed by splitting and joining, so "Some-Show
// The Movie" becomes "Some Show". The phrase is matched with its capitals.
std::string CleanAnilistSearch(std::string_view title) {
  std::string s = strings::ReplaceAll(title, "-", " ");
  s = strings::ReplaceAll(s, "The Movie", "");
  return strings::Join(strings::Fields(s), " ");
}

// The pattern has two groups and a match fills one of them, so the loop takes the first that isn't
// empty: "Season 3" fills the first and gives 3, "S02" fills the second and gives 2. Text without
// a season gives 0, which ResolveAnime takes as no season wanted.
int64_t ExtractSeason(std::string_view text) {
  static const Regexp kSeason = Regexp::MustCompile(R"((?i)(?:season\s*(\d+)|\bS(\d{1,2})\b))");
  std::vector<std::string> m = kSeason.FindStringSubmatch(text);
  for (size_t i = 1; i < m.size(); ++i) {
    if (m[i].empty()) continue;
    if (auto n = metautil::internal::Atoi(m[i])) return *n;
  }
  return 0;
}

// Reduces a title to lower-case ASCII letters, digits and square brackets, so "Show: Part 2"
// becomes "showpart2". A title written wholly in Japanese script comes out empty, and ResolveAnime
// tests for that before scoring.
std::string NormalizeAnimeTitle(std::string_view text) {
  static const Regexp kOther = Regexp::MustCompile(R"([^a-z0-9\[\]]+)");
  std::string s = strings::ReplaceAll(strings::ToLower(text), " ", "");
  return kOther.ReplaceAllLiteralString(s, "");
}

// The first title that names a season decides and the rest aren't read. Unlike ExtractSeason it
// accepts just the spelled-out form, "Season 2" but not "S2". A hit that gives 0 can't match a
// wanted season.
int64_t FindSeasonInTitles(const json::Value& title) {
  static const Regexp kSeason = Regexp::MustCompile(R"((?i)season\s*(\d+))");
  for (std::string_view key : {"romaji", "english", "native"}) {
    std::string t = json::GetString(title, key);
    if (t.empty()) continue;
    std::vector<std::string> m = kSeason.FindStringSubmatch(t);
    if (m.size() > 1) return metautil::internal::Atoi(m[1]).value_or(0);
  }
  return 0;
}

// Stops at the first missing part: 2019, 4, 7 gives "2019-04-07", 2019, 4 and a null day gives
// "2019-04", and a year alone gives "2019". Without a year, month and day are dropped too and the
// result is empty.
std::string FormatAniListDate(const json::Value& date) {
  int64_t y = json::GetInt(date, "year");
  int64_t m = json::GetInt(date, "month");
  int64_t d = json::GetInt(date, "day");
  if (y == 0) return "";
  if (m == 0) return Sprintf("%d", y);
  if (d == 0) return Sprintf("%04d-%02d", y, m);
  return Sprintf("%04d-%02d-%02d", y, m, d);
}

// Doesn't fail: absent or null parts become empty strings, zeros or false. Nested parts go through
// internal::Object, which yields an empty object for a missing one, so the lookups below need no
// null checks.
AniListMetadataResult MapAniListMetadata(const json::Value& media) {
  AniListMetadataResult r;
  r.AniListID = json::GetInt(media, "id");
  r.MALID = json::GetInt(media, "idMal");
  r.SiteURL = json::GetString(media, "siteUrl");
  const json::Value& title = internal::Object(media, "title");
  r.TitleRomaji = json::GetString(title, "romaji");
  r.TitleEnglish = json::GetString(title, "english");
  r.TitleNative = json::GetString(title, "native");
  r.TitleUserPreferred = json::GetString(title, "userPreferred");
  r.Description = std::string(strings::TrimSpace(json::GetString(media, "description")));
  r.Format = json::GetString(media, "format");
  r.Status = json::GetString(media, "status");
  r.StartDate = FormatAniListDate(internal::Object(media, "startDate"));
  r.EndDate = FormatAniListDate(internal::Object(media, "endDate"));
  r.Season = json::GetString(media, "season");
  r.SeasonYear = json::GetInt(media, "seasonYear");
  r.Episodes = json::GetInt(media, "episodes");
  r.Duration = json::GetInt(media, "duration");
  r.CountryOfOrigin = json::GetString(media, "countryOfOrigin");
  r.Source = json::GetString(media, "source");
  const json::Value& cover = internal::Object(media, "coverImage");
  r.CoverExtraLarge = json::GetString(cover, "extraLarge");
  r.CoverLarge = json::GetString(cover, "large");
  r.CoverMedium = json::GetString(cover, "medium");
  r.CoverColor = json::GetString(cover, "color");
  r.BannerImage = json::GetString(media, "bannerImage");
  r.Genres = internal::Texts(media, "genres");
  r.Synonyms = internal::Texts(media, "synonyms");
  r.AverageScore = json::GetInt(media, "averageScore");
  r.MeanScore = json::GetInt(media, "meanScore");
  r.Popularity = json::GetInt(media, "popularity");
  r.Favourites = json::GetInt(media, "favourites");
  r.IsAdult = json::GetBool(media, "isAdult");
  for (const json::Value* t : Items(media, "tags")) {
    api::AniListTag tag{json::GetString(*t, "name"),           json::GetInt(*t, "rank"),
                        json::GetString(*t, "category"),       json::GetBool(*t, "isAdult"),
                        json::GetBool(*t, "isGeneralSpoiler"), json::GetBool(*t, "isMediaSpoiler")};
    if (!strings::TrimSpace(tag.Name).empty()) r.Tags.push_back(std::move(tag));
  }
  for (const json::Value* s : Items(internal::Object(media, "studios"), "nodes")) {
    api::AniListStudio studio{json::GetInt(*s, "id"), json::GetString(*s, "name"), json::GetString(*s, "siteUrl")};
    if (!strings::TrimSpace(studio.Name).empty()) r.Studios.push_back(std::move(studio));
  }
  const json::Value& trailer = internal::Object(media, "trailer");
  r.Trailer = {json::GetString(trailer, "id"), json::GetString(trailer, "site"), json::GetString(trailer, "thumbnail")};
  const json::Value& airing = internal::Object(media, "nextAiringEpisode");
  r.NextAiringEpisode = {json::GetInt(airing, "airingAt"), json::GetInt(airing, "timeUntilAiring"),
                         json::GetInt(airing, "episode")};
  for (const json::Value* l : Items(media, "externalLinks")) {
    api::AniListExternalLink link{json::GetString(*l, "site"), json::GetString(*l, "url"), json::GetString(*l, "type"),
                                  json::GetString(*l, "language")};
    if (!strings::TrimSpace(link.Site).empty() || !strings::TrimSpace(link.URL).empty()) {
      r.ExternalLinks.push_back(std::move(link));
    }
  }
  return r;
}

}  // namespace

// One exchange with AniList; what is "search" or "metadata" and names the failures.
Result<json::Value> Client::postAniList(const Context& ctx, const std::string& body, int64_t maxBytes,
                                        std::string_view what) const {
  httpclient::Request request = httpclient::Request::Post(addresses_.anilist, body, "application/json");
  request.max_body_bytes = maxBytes;
  auto response = http_->Do(ctx, request);
  if (!response) {
    // Tells a request that couldn't be built from one that failed in execution. Both messages wrap
    // the cause with %w, which IsRetryableAniListError needs to find a time-out in the chain.
    if (const auto* t = errors::As<httpclient::TransportError>(response.error());
        t != nullptr && t->kind() == httpclient::TransportErrorKind::kInvalidRequest) {
      return Unexpected(Errorf("anilist: build %s request: %w", what, response.error()));
    }
    return Unexpected(Errorf("anilist: execute %s request: %w", what, response.error()));
  }
  if (response->status < 200 || response->status > 299) return Unexpected(Errorf("anilist: http %d", response->status));
  // Tested before parsing, as a body cut off at the limit would otherwise be reported as broken
  // JSON.
  if (response->body_truncated) {
    return Unexpected(Errorf("anilist: %s response too large: limit %d bytes", what, maxBytes));
  }
  auto value = json::Parse(response->body);
  if (!value) return Unexpected(Errorf("anilist: decode %s response: %w", what, value.error()));
  return value;
}

namespace {

// Up to three attempts, the next at once, while the failure is a time-out and the caller's
// context still runs.
template <class Exchange, class Warn>
Result<json::Value> WithAniListAttempts(const Context& ctx, Exchange&& exchange, Warn&& warn) {
  for (int attempt = 1;; ++attempt) {
    auto result = exchange();
    if (result) return result;
    // The context is asked before the error is classed. A failure caused by the caller's own
    // deadline would look like a time-out worth repeating, so the context's error is returned in
    // place of the one from the exchange.
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    if (!IsRetryableAniListError(result.error()) || attempt == kAniListAttempts) return result;
    warn(attempt + 1);
  }
}

}  // namespace

Result<AniListMetadataResult> Client::FetchAniListMetadata(const Context& ctx, int64_t malID) const {
  // An id below 1 gives an empty record without a request, so a caller recognises a missing record
  // by its zero AniListID, not by an error.
  if (malID < 1) return AniListMetadataResult{};
  json::Value payload = json::Value::object();
  payload["query"] = kMetadataQuery;
  payload["variables"] = {{"idMal", malID}};
  auto body = json::MarshalChecked(payload);
  if (!body) return Unexpected(Errorf("anilist: marshal metadata payload: %w", body.error()));
  auto answer = WithAniListAttempts(
      ctx, [&] { return postAniList(ctx, *body, kMaxAniListMetadataBytes, "metadata"); },
      [&](int next) {
        logger_->Warnf("tmdb: anilist metadata request timed out for mal=%d, retrying (%d/%d)", malID, next,
                       kAniListAttempts);
      });
  if (!answer) return Unexpected(answer.error());
  // GraphQL can report a failure inside an answer with a success status, so the errors list is
  // tested before the data. The first message is the one passed on: "bad id" followed by "more"
  // reports "bad id".
  std::vector<const json::Value*> errs = Items(*answer, "errors");
  if (!errs.empty())
    return Unexpected(Errorf("anilist: graphql metadata error: %s", json::GetString(*errs[0], "message")));
  const json::Value& data = internal::Object(*answer, "data");
  const json::Value* media = json::Find(data, "Media");
  if (media == nullptr || !media->is_object()) return AniListMetadataResult{};
  return MapAniListMetadata(*media);
}

// Searches by the title and then by the file name until there are hits, picks the one that best
// fits the wanted season and the name, and copies its details. A failed search doesn't surface as
// an error: without hits the caller gets the defaults set at the top, with a manual id kept.
Result<AnimeResult> Client::ResolveAnime(const Context& ctx, std::string_view title, const MetadataInput& input) const {
  AnimeResult result;
  result.Demographic = "Mina";
  result.MALID = input.MALManual;

  auto search = [&](const std::string& name) -> Result<std::vector<json::Value>> {
    json::Value payload = json::Value::object();
    // During the searches result.MALID still holds the manual id; the id of the hit is written to
    // it later. With a manual id the name has no effect on the request and serves just for the
    // log.
    payload["query"] = result.MALID != 0 ? kSearchByMAL : kSearchByTitle;
    payload["variables"] = json::Value::object();
    if (result.MALID != 0) {
      payload["variables"]["search"] = result.MALID;
    } else {
      payload["variables"]["search"] = CleanAnilistSearch(name);
    }
    auto body = json::MarshalChecked(payload);
    if (!body) return Unexpected(Errorf("anilist: marshal search payload: %w", body.error()));
    std::string trimmed(strings::TrimSpace(name));
    auto answer = WithAniListAttempts(
        ctx, [&] { return postAniList(ctx, *body, kMaxAniListSearchBytes, "search"); },
        [&](int next) {
          logger_->Warnf("tmdb: anilist request timed out for %q, retrying (%d/%d)", trimmed, next, kAniListAttempts);
        });
    if (!answer) return Unexpected(answer.error());
    std::vector<json::Value> hits;
    for (const json::Value* m : Items(internal::Object(internal::Object(*answer, "data"), "Page"), "media")) {
      // Items returns pointers into answer, which ends with this lambda, so the hits are copied
      // out.
      hits.push_back(*m);
    }
    return hits;
  };

  std::vector<json::Value> hits;
  for (std::string_view candidate : {title, std::string_view(input.Filename)}) {
    std::string name(strings::TrimSpace(candidate));
    if (name.empty()) continue;
    auto found = search(name);
    if (!found) {
      // Callers only see "no anime"; the log and the user learn why.
      if (!ctx.Done()) {
        logger_->Warnf("tmdb: anilist search failed for %q: %v", name, found.error());
        metautil::AddLookupWarning(ctx, Sprintf("AniList lookup failed: %s", found.error().Message()));
      }
      continue;
    }
    if (!found->empty()) {
      hits = std::move(*found);
      break;
    }
  }
  if (hits.empty()) return result;

  // The first text that names a season decides. With an empty ManualSeason, "S02" in Season gives
  // 2 and the file name isn't read.
  int64_t wanted = 0;
  for (std::string_view text :
       {std::string_view(input.ManualSeason), std::string_view(input.Season), std::string_view(input.Filename)}) {
    wanted = ExtractSeason(text);
    if (wanted != 0) break;
  }
  std::string compared = NormalizeAnimeTitle(
      strings::Contains(strings::ToLower(input.Filename), "subsplease") ? std::string_view(input.Filename) : title);

  size_t chosen = 0;
  double bestSeason = -1;
  double bestOther = -1;
  bool seasonTaken = false;
  for (size_t i = 0; i < hits.size(); ++i) {
    const json::Value& titles = internal::Object(hits[i], "title");
    int64_t season = FindSeasonInTitles(titles);
    double score = 0;
    for (std::string_view key : {"romaji", "english", "native"}) {
      std::string normalized = NormalizeAnimeTitle(json::GetString(titles, key));
      // The best of the three titles counts. Empty ones are left out, so a title that normalises
      // to nothing can't pass for a match with an equally empty name.
      if (!normalized.empty()) score = std::max(score, metautil::SimilarityRatio(compared, normalized));
    }
    // A hit of the wanted season beats the others whatever their scores. With 2 wanted, "Show
    // Season 2" displaces "Show" even if the title is exactly "Show", and once seasonTaken is set
    // a later "Show" can't win the place back. Among hits of that season the higher score wins,
    // and a tie keeps the earlier hit.
    if (wanted != 0 && season == wanted) {
      if (score > bestSeason) {
        chosen = i;
        bestSeason = score;
        seasonTaken = true;
      }
    } else if (!seasonTaken && score > bestOther) {
      chosen = i;
      bestOther = score;
    } else if (score > bestOther) {
      bestOther = score;
    }
  }
  const json::Value& hit = hits[chosen];
  const json::Value& titles = internal::Object(hit, "title");
  std::string romaji = json::GetString(titles, "romaji");
  std::string english = json::GetString(titles, "english");
  bool hasRomaji = !strings::TrimSpace(romaji).empty();
  bool hasEnglish = !strings::TrimSpace(english).empty();
  // Each name stands in for the other when one is blank: romaji "  " and English "X" give "X" for
  // both.
  result.Romaji = hasRomaji ? romaji : hasEnglish ? english : "";
  result.English = hasEnglish ? english : hasRomaji ? romaji : "";
  // A manual id outranks the hit: a caller who set 99 gets 99 back even if the hit says 10.
  result.MALID = input.MALManual != 0 ? input.MALManual : json::GetInt(hit, "idMal");
  int64_t seasonYear = json::GetInt(hit, "seasonYear");
  result.SeasonYear = seasonYear != 0 ? Sprintf("%d", seasonYear) : "";
  result.Episodes = json::GetInt(hit, "episodes");
  std::vector<std::string> tags;
  for (const json::Value* t : Items(hit, "tags")) tags.push_back(json::GetString(*t, "name"));
  // The order of this list decides, not the order of the tags: a hit tagged Seinen and then
  // Shounen is given Shounen. The comparison is exact, and a hit with none of these keeps the
  // value set at the top.
  for (std::string_view demographic : {"Shounen", "Seinen", "Shoujo", "Josei", "Kodomo", "Mina"}) {
    if (std::find(tags.begin(), tags.end(), demographic) != tags.end()) {
      result.Demographic = std::string(demographic);
      break;
    }
  }
  return result;
}

}  // namespace pomex::metadata::tmdb
