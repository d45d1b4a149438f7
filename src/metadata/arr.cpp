// What the user's Sonarr and Radarr instances know of a release.
#include <map>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "httpclient/client.h"
#include "metadata/internal.h"
#include "metadata/service.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"
#include "web/url.h"

namespace pomex::metadata {

namespace {

// At most this many bytes of a failed reply's body are taken into the error text.
constexpr size_t kArrErrorBodyBytes = 4096;

struct arrInstance {
  std::string name, baseURL, apiKey;
};

// Keeps the slots that have both an address and a key, in the order given, which is also the order
// in which Lookup asks them. Each candidate is copied, as it is trimmed in place. Trailing slashes
// are removed from the address.
std::vector<arrInstance> collectArrInstances(const std::vector<arrInstance>& candidates) {
  std::vector<arrInstance> out;
  for (auto c : candidates) {
    c.baseURL = std::string(strings::TrimRight(strings::TrimSpace(c.baseURL), "/"));
    c.apiKey = std::string(strings::TrimSpace(c.apiKey));
    if (!c.baseURL.empty() && !c.apiKey.empty()) out.push_back(std::move(c));
  }
  return out;
}

// The unnumbered slot comes first, so its answer wins over those of slots 1 to 3.
std::vector<arrInstance> sonarrInstances(const config::ArrIntegrationConfig& a) {
  return collectArrInstances({{"default", a.SonarrURL, a.SonarrAPIKey},
                              {"1", a.SonarrURL1, a.SonarrAPIKey1},
                              {"2", a.SonarrURL2, a.SonarrAPIKey2},
                              {"3", a.SonarrURL3, a.SonarrAPIKey3}});
}

std::vector<arrInstance> radarrInstances(const config::ArrIntegrationConfig& a) {
  return collectArrInstances({{"default", a.RadarrURL, a.RadarrAPIKey},
                              {"1", a.RadarrURL1, a.RadarrAPIKey1},
                              {"2", a.RadarrURL2, a.RadarrAPIKey2},
                              {"3", a.RadarrURL3, a.RadarrAPIKey3}});
}

// Reads "tt0111161" or "0111161" as 111161. Returns 0, which the callers take as no id, for empty
// text, for any character that is not a digit and for a number too large.
int64_t parseIMDbNumber(std::string_view text) {
  std::string t = strings::ToLower(strings::TrimSpace(text));
  if (strings::HasPrefix(t, "tt")) t = t.substr(2);
  if (t.empty()) return 0;
  int64_t n = 0;
  for (char c : t) {
    // The size test comes before the multiplication: with n at most (INT64_MAX - 9) / 10, n * 10 +
    // 9 still fits, so the signed sum cannot overflow.
    if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Trims the names and drops blanks, non-strings and repeats that differ only in case. The first
// spelling and the order stay: "Drama", " drama ", "Crime" gives "Drama", "Crime".
std::vector<std::string> compactGenres(const json::Value& genres) {
  std::vector<std::string> out, seen;
  if (!genres.is_array()) return out;
  for (const auto& g : genres) {
    if (!g.is_string()) continue;
    std::string t(strings::TrimSpace(g.get<std::string>()));
    if (t.empty()) continue;
    std::string lower = strings::ToLower(t);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(lower);
    out.push_back(t);
  }
  return out;
}

// A missing key and a value of another type both give 0, so a number sent as a string counts as
// absent.
int64_t intOf(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  return it->get<int64_t>();
}

std::string textOf(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// Anything but an object, such as a JSON null for an unknown series, gives a result with no ids,
// which hasAnyID then turns down.
ArrLookupResult seriesResult(const json::Value& s) {
  ArrLookupResult r;
  if (!s.is_object()) return r;
  r.TMDBID = intOf(s, "tmdbId");
  r.IMDBID = parseIMDbNumber(textOf(s, "imdbId"));
  r.TVDBID = intOf(s, "tvdbId");
  r.TVmazeID = intOf(s, "tvMazeId");
  r.Year = intOf(s, "year");
  if (auto g = s.find("genres"); g != s.end()) r.Genres = compactGenres(*g);
  r.ReleaseGroup = std::string(strings::TrimSpace(textOf(s, "releaseGroup")));
  return r;
}

// Unlike a series, a movie has its release group inside the nested movieFile object, which may be
// absent. The TVDB and TVmaze ids are not filled in.
ArrLookupResult movieResult(const json::Value& m) {
  ArrLookupResult r;
  if (!m.is_object()) return r;
  r.TMDBID = intOf(m, "tmdbId");
  r.IMDBID = parseIMDbNumber(textOf(m, "imdbId"));
  r.Year = intOf(m, "year");
  if (auto g = m.find("genres"); g != m.end()) r.Genres = compactGenres(*g);
  if (auto f = m.find("movieFile"); f != m.end() && f->is_object()) {
    r.ReleaseGroup = std::string(strings::TrimSpace(textOf(*f, "releaseGroup")));
  }
  return r;
}

// Empty when the movie has no file object or the object has no path, so the file name comparison
// can skip it.
std::string movieFilePath(const json::Value& m) {
  if (auto f = m.find("movieFile"); f != m.end() && f->is_object()) return textOf(*f, "originalFilePath");
  return "";
}

// Decides whether a first lookup is good enough; a year, genres or a release group without an id
// do not count.
bool hasAnyID(const ArrLookupResult& r) { return r.TMDBID || r.IMDBID || r.TVDBID || r.TVmazeID; }

// Builds a request address on top of the user's base, keeping a path prefix and query already
// there: a base path "/sonarr/" with "/api/v3/parse" becomes "/sonarr/api/v3/parse".
Result<std::string> urlWithQuery(std::string_view base, std::string_view path,
                                 const std::vector<std::pair<std::string, std::string>>& values) {
  auto u = web::ParseURL(strings::TrimSpace(base));
  if (!u) return Unexpected(Errorf("parse base url: %w", u.error()));
  u->path = std::string(strings::TrimRight(u->path, "/")) + std::string(path);
  std::map<std::string, std::string> query;  // written in key order
  // emplace keeps the first value when the base repeats a key.
  for (auto& [k, v] : u->Query()) query.emplace(k, v);
  // A given value replaces the base's own under the same key; a blank one is skipped, so the
  // parameter is left out or keeps the base's value.
  for (const auto& [k, v] : values) {
    if (!strings::TrimSpace(v).empty()) query[k] = v;
  }
  std::vector<std::pair<std::string, std::string>> pairs(query.begin(), query.end());
  u->raw_query = web::EncodeQuery(pairs);
  u->has_query = !u->raw_query.empty();
  return u->String();
}

// Asks the instances of one service in turn. Each service has a lookup in two steps, first by name
// and then by a known id, and both steps fetch through doArrJSON.
class httpArrLookupClient final : public ArrLookupClient {
 public:
  httpArrLookupClient(std::string service, std::vector<arrInstance> instances, std::shared_ptr<api::Logger> logger,
                      std::chrono::milliseconds timeout)
      : service_(std::move(service)),
        instances_(std::move(instances)),
        client_(httpclient::New(timeout)),
        timeout_(timeout),
        logger_(std::move(logger)) {}

  // The first result that is not empty wins and later instances are not asked. A failure is logged
  // and the next instance tried. If none has a result, the last failure is returned, so one
  // instance failing and another finding nothing is still an error; an empty result means that no
  // instance failed.
  Result<ArrLookupResult> Lookup(const Context& ctx, const api::PreparedMetadata& meta) override {
    std::optional<Error> lastErr;
    for (const auto& inst : instances_) {
      auto r = service_ == "sonarr" ? lookupSonarr(ctx, inst, meta) : lookupRadarr(ctx, inst, meta);
      if (!r) {
        logger_->Warnf("metadata: %s lookup failed instance=%s: %v", service_, inst.name, r.error());
        lastErr = r.error();
        continue;
      }
      if (!r->Empty()) return r;
    }
    if (lastErr) return Unexpected(*lastErr);
    return ArrLookupResult{};
  }

 private:
  // Sends the key as a header, so it does not become part of the address. Any status but 200 is an
  // error, and the quoted body goes through RedactValue first, as the callers write these errors
  // to the log.
  Result<json::Value> doArrJSON(const Context& ctx, const std::string& url, const std::string& apiKey) {
    httpclient::Request req = httpclient::Request::Get(url);
    req.AddHeader("X-Api-Key", apiKey);
    req.AddHeader("Content-Type", "application/json");
    // A stalled instance must not hold the preview until its own limit ends.
    req.total_timeout = timeout_;
    auto resp = client_->Do(ctx, req);
    if (!resp) return Unexpected(Errorf("request: %w", resp.error()));
    if (resp->status != 200) {
      std::string body = resp->body.substr(0, kArrErrorBodyBytes);
      return Unexpected(Errorf("status %d: %s", resp->status, strings::TrimSpace(redaction::RedactValue(body))));
    }
    auto doc = json::Parse(resp->body);
    if (!doc) return Unexpected(Errorf("decode response: %w", doc.error()));
    return std::move(*doc);
  }

  // Asks Sonarr to parse the title and path, and falls back to a TVDB id when that gives no series
  // id. A failed parse request returns at once: the fallback is for an answer without a match, not
  // for an instance that cannot be reached.
  Result<ArrLookupResult> lookupSonarr(const Context& ctx, const arrInstance& inst, const api::PreparedMetadata& meta) {
    std::string title = resolveSearchTitles(meta).first;
    if (!strings::TrimSpace(title).empty()) {
      POMEX_ASSIGN_OR_RETURN(
          std::string url, urlWithQuery(inst.baseURL, "/api/v3/parse", {{"title", title}, {"path", meta.SourcePath}}));
      POMEX_ASSIGN_OR_RETURN(json::Value doc, doArrJSON(ctx, url, inst.apiKey));
      ArrLookupResult r;
      if (doc.is_object()) {
        if (auto s = doc.find("series"); s != doc.end()) r = seriesResult(*s);
        std::string group;
        if (auto p = doc.find("parsedEpisodeInfo"); p != doc.end() && p->is_object())
          group = textOf(*p, "releaseGroup");
        // The group comes from the parsed release name alone. It replaces one read from the
        // series, even when it is empty.
        r.ReleaseGroup = std::string(strings::TrimSpace(group));
      }
      // Without an id the whole result is dropped, its release group included, and the id lookup
      // below starts afresh.
      if (hasAnyID(r)) {
        r.Source = "sonarr";
        return r;
      }
    }
    // The first id that is not 0 is used: 0, 75 and 80 in this order give 75. ArrTVDBID leads;
    // ApplyArrData writes it, so an earlier answer can steer a later lookup.
    int64_t tvdb = meta.ArrTVDBID         ? meta.ArrTVDBID
                   : meta.DarodIrarTVDBID ? meta.DarodIrarTVDBID
                                          : meta.ExternalIDs.TVDBID;
    // Having no id to ask by is no failure, so the result is empty rather than an error.
    if (tvdb == 0) return ArrLookupResult{};
    POMEX_ASSIGN_OR_RETURN(std::string url,
                           urlWithQuery(inst.baseURL, "/api/v3/series",
                                        {{"includeSeasonImages", "false"}, {"tvdbId", std::to_string(tvdb)}}));
    POMEX_ASSIGN_OR_RETURN(json::Value doc, doArrJSON(ctx, url, inst.apiKey));
    ArrLookupResult r;
    // The reply is a list even for a single id; an empty list leaves the result without ids.
    if (doc.is_array() && !doc.empty()) r = seriesResult(doc.front());
    r.Source = "sonarr";
    return r;
  }

  // Searches Radarr by the last element of the source path and picks one movie from the hits, then
  // falls back to a TMDB id if the pick has none. As with Sonarr, a failed first request ends the
  // lookup for this instance.
  Result<ArrLookupResult> lookupRadarr(const Context& ctx, const arrInstance& inst, const api::PreparedMetadata& meta) {
    std::string term = pathutil::Base(meta.SourcePath);
    if (term.empty()) term = std::string(strings::TrimSpace(meta.SourcePath));
    if (!strings::TrimSpace(term).empty()) {
      POMEX_ASSIGN_OR_RETURN(std::string url, urlWithQuery(inst.baseURL, "/api/v3/movie/lookup", {{"term", term}}));
      POMEX_ASSIGN_OR_RETURN(json::Value doc, doArrJSON(ctx, url, inst.apiKey));
      ArrLookupResult r;
      if (doc.is_array() && !doc.empty()) {
        // Points into doc, so doc must stay alive and unchanged until movieResult has copied the
        // fields.
        const json::Value* chosen = nullptr;
        std::string source = pathutil::Clean(meta.SourcePath);
        // Whole paths are compared over all hits before file names alone, so an exact match late
        // in the list beats a mere name match early in it.
        for (const auto& m : doc) {
          if (pathutil::Clean(movieFilePath(m)) == source && !source.empty()) {
            chosen = &m;
            break;
          }
        }
        if (!chosen) {
          std::string base = pathutil::Base(meta.SourcePath);
          // File names can agree where folders differ: "/data/a.mkv" matches "/mnt/films/a.mkv".
          // Movies without a file path are passed over.
          for (const auto& m : doc) {
            std::string p = movieFilePath(m);
            if (!p.empty() && pathutil::Base(p) == base) {
              chosen = &m;
              break;
            }
          }
        }
        // With no file to go by, the first hit in the reply's order is taken, so the result may
        // rest on the search term alone.
        if (!chosen) chosen = &doc.front();
        r = movieResult(*chosen);
      }
      if (hasAnyID(r)) {
        r.Source = "radarr";
        return r;
      }
    }
    // Same order of preference as for the TVDB id: the first that is not 0.
    int64_t tmdb = meta.ArrTMDBID         ? meta.ArrTMDBID
                   : meta.DarodIrarTMDBID ? meta.DarodIrarTMDBID
                                          : meta.ExternalIDs.TMDBID;
    if (tmdb == 0) return ArrLookupResult{};
    POMEX_ASSIGN_OR_RETURN(std::string url,
                           urlWithQuery(inst.baseURL, "/api/v3/movie",
                                        {{"excludeLocalCovers", "true"}, {"tmdbId", std::to_string(tmdb)}}));
    POMEX_ASSIGN_OR_RETURN(json::Value doc, doArrJSON(ctx, url, inst.apiKey));
    ArrLookupResult r;
    if (doc.is_array() && !doc.empty()) r = movieResult(doc.front());
    r.Source = "radarr";
    return r;
  }

  // "sonarr" selects lookupSonarr; any other value selects lookupRadarr.
  std::string service_;
  std::vector<arrInstance> instances_;
  std::shared_ptr<httpclient::Client> client_;
  // Given to the client at construction and set again as the total limit of each request. It
  // bounds one request, not a whole Lookup, which may send two to every instance.
  std::chrono::milliseconds timeout_;
  std::shared_ptr<api::Logger> logger_;
};

}  // namespace

// Builds the client on first use and hands out the same one afterwards; the lock keeps two callers
// from building it twice. The configuration is read only while sonarr_ is empty. A failure is not
// remembered, so the next call tries again.
Result<std::shared_ptr<ArrLookupClient>> Service::ensureSonarrClient() {
  std::lock_guard lock(clientsMu_);
  if (sonarr_) return sonarr_;
  auto instances = sonarrInstances(cfg_.ArrIntegration);
  if (instances.empty()) return Unexpected(errors::New("no sonarr instances configured"));
  sonarr_ = std::make_shared<httpArrLookupClient>("sonarr", std::move(instances), logger_, arrTimeout_);
  return sonarr_;
}

// Works as ensureSonarrClient does and shares its mutex, which is held only while the client is
// fetched or built, not during a lookup.
Result<std::shared_ptr<ArrLookupClient>> Service::ensureRadarrClient() {
  std::lock_guard lock(clientsMu_);
  if (radarr_) return radarr_;
  auto instances = radarrInstances(cfg_.ArrIntegration);
  if (instances.empty()) return Unexpected(errors::New("no radarr instances configured"));
  radarr_ = std::make_shared<httpArrLookupClient>("radarr", std::move(instances), logger_, arrTimeout_);
  return radarr_;
}

// Adds what Sonarr or Radarr knows to meta, as a best effort: a missing client, a failed lookup
// and an empty answer all give meta back unchanged. Only a context that has already ended on entry
// is returned as an error.
Result<api::PreparedMetadata> Service::ApplyArrData(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  std::string category = resolveCategoryPreference(meta);
  // Without a stated preference the category is guessed. One that is neither "TV" nor "MOVIE", or
  // whose service is switched off, leaves through the else branch below.
  if (category.empty()) category = isLikelyTV(meta) ? "TV" : "MOVIE";
  // Starts as an error only because a Result must hold something; each branch below replaces it or
  // returns.
  Result<std::shared_ptr<ArrLookupClient>> client = Unexpected(ErrNotFound);
  if (category == "TV" && cfg_.ArrIntegration.UseSonarr) {
    client = ensureSonarrClient();
  } else if (category == "MOVIE" && cfg_.ArrIntegration.UseRadarr) {
    client = ensureRadarrClient();
  } else {
    return meta;
  }
  if (!client) {
    logger_->Warnf("metadata: arr client unavailable category=%s: %v", category, client.error());
    return meta;
  }
  auto r = (*client)->Lookup(ctx, meta);
  if (!r) {
    logger_->Warnf("metadata: arr lookup failed category=%s path=%q: %v", category, meta.SourcePath, r.error());
    return meta;
  }
  if (r->Empty()) return meta;
  // The Arr fields are replaced as a set, zeros included, so ids from an earlier lookup do not mix
  // with this answer.
  meta.ArrSource = std::string(strings::TrimSpace(r->Source));
  meta.ArrTMDBID = r->TMDBID;
  meta.ArrIMDBID = r->IMDBID;
  meta.ArrTVDBID = r->TVDBID;
  meta.ArrTVmazeID = r->TVmazeID;
  meta.ArrYear = r->Year;
  meta.ArrGenres = r->Genres;
  meta.ArrReleaseGroup = std::string(strings::TrimSpace(r->ReleaseGroup));
  // The genre can only turn the flag on. It is not consulted when an override is set or the flag
  // is already true.
  if (!meta.MetadataOverrides.Anime && !meta.Anime) {
    for (const auto& g : meta.ArrGenres) {
      if (strings::EqualFold(strings::TrimSpace(g), "anime")) meta.Anime = true;
    }
  }
  logger_->Infof("metadata: arr resolved source=%s tmdb=%d imdb=%d tvdb=%d tvmaze=%d year=%d", meta.ArrSource,
                 meta.ArrTMDBID, meta.ArrIMDBID, meta.ArrTVDBID, meta.ArrTVmazeID, meta.ArrYear);
  return meta;
}

}  // namespace pomex::metadata
