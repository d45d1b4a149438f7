// Localized data with its cache files, and the season and episode lookups.
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "metadata/metautil/internal.h"
#include "metadata/tmdb/client.h"
#include "metadata/tmdb/internal.h"

namespace pomex::metadata::tmdb {

using internal::Items;

namespace {

// Modes for the owner alone: cache files 0600, and 0700 for the folders WriteCacheFile creates.
constexpr mode_t kCacheFileMode = 0600;
constexpr mode_t kCacheDirMode = 0700;
// Cache files hold a few answers per title; anything larger is treated as unreadable.
constexpr size_t kMaxCacheFileBytes = size_t{64} << 20;

// One lock per cache path, shared by the callers that use it at the same time and freed when
// the last of them is done.
class CacheLocks {
 public:
  // One caller's turn on a path, held until this object is destroyed. mu_ is declared before lock_
  // so the mutex exists when lock_ takes it, and lock_ is destroyed before the mutex can go.
  class Held {
   public:
    // Blocks here until the path's mutex is free.
    Held(CacheLocks& pool, std::string key, std::shared_ptr<std::mutex> mu)
        : pool_(pool), key_(std::move(key)), mu_(std::move(mu)), lock_(*mu_) {}
    // The mutex is unlocked before the user count drops. The other way round, release() could
    // erase the entry while the mutex is still locked, and the next caller would get a second
    // mutex for the same path.
    ~Held() {
      lock_.unlock();
      pool_.release(key_);
    }
    // A copy would release the key twice and make the count too low.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    CacheLocks& pool_;
    std::string key_;
    std::shared_ptr<std::mutex> mu_;
    std::unique_lock<std::mutex> lock_;
  };

  // Counts the caller as a user under mu_ before it waits, so the entry can't be erased between
  // finding the mutex and locking it. With two callers on one path users goes to 2, then 1 when
  // the first finishes, and at 0 the entry is erased. An empty path shares the key "default".
  std::unique_ptr<Held> lock(std::string path) {
    if (path.empty()) path = "default";
    std::shared_ptr<std::mutex> mu;
    {
      std::lock_guard guard(mu_);
      Entry& e = entries_[path];
      if (!e.mu) e.mu = std::make_shared<std::mutex>();
      ++e.users;
      mu = e.mu;
    }
    // The wait happens after guard is gone; waiting with mu_ held would stall callers of every
    // other path too.
    return std::make_unique<Held>(*this, std::move(path), std::move(mu));
  }

  size_t size() {
    std::lock_guard guard(mu_);
    return entries_.size();
  }

 private:
  // users counts the callers waiting for the mutex as well as the one holding it.
  struct Entry {
    std::shared_ptr<std::mutex> mu;
    int users = 0;
  };

  void release(const std::string& path) {
    std::lock_guard guard(mu_);
    auto it = entries_.find(path);
    if (it != entries_.end() && --it->second.users == 0) entries_.erase(it);
  }

  // Guards entries_ and the counts in it, not the cache files themselves.
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

// One pool for the process, built on first use, so separate Client objects that use the same cache
// path still take turns.
CacheLocks& CachePool() {
  static CacheLocks pool;
  return pool;
}

// Keys in ascending byte order at every level, as the cache files are written.
json::Value SortedKeys(const json::Value& v) {
  if (v.is_object()) {
    // The map does the sorting: {"b":1,"a":2} is rebuilt as {"a":2,"b":1}. It holds pointers into
    // v, so children are not copied before the recursion rebuilds them. Arrays keep their order.
    std::map<std::string, const json::Value*> sorted;
    for (auto it = v.begin(); it != v.end(); ++it) sorted[it.key()] = &it.value();
    json::Value out = json::Value::object();
    for (const auto& [k, child] : sorted) out[k] = SortedKeys(*child);
    return out;
  }
  if (v.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& e : v) out.push_back(SortedKeys(e));
    return out;
  }
  return v;
}

// A file that can't be read, parsed or used gives an empty object, so the caller sees a miss and
// its next store replaces the file.
json::Value ReadCacheFile(const std::string& path) {
  auto bytes = files::ReadFile(path, kMaxCacheFileBytes);
  if (!bytes) return json::Value::object();
  auto parsed = json::Parse(*bytes);
  if (!parsed || !parsed->is_object()) return json::Value::object();
  // Each language must map to an object, because GetLocalizedData later indexes it by type, and
  // indexing a text or number by key would throw.
  for (auto& [language, types] : parsed->items()) {
    if (!types.is_object()) return json::Value::object();
  }
  return *parsed;
}

// Failures are only logged at debug level: the caller already has its answer, and a missing cache
// costs just another request later.
void WriteCacheFile(const std::string& path, const json::Value& cache, api::Logger& logger) {
  std::filesystem::path target(path);
  if (target.has_parent_path()) {
    if (Status st = files::MkdirAll(target.parent_path(), kCacheDirMode); !st) {
      logger.Debugf("tmdb: localized cache folder: %v", st.error());
      return;
    }
  }
  if (Status st = files::WriteFileAtomic(target, json::Marshal(SortedKeys(cache)), kCacheFileMode); !st) {
    logger.Debugf("tmdb: localized cache write: %v", st.error());
  }
}

// "YYYY-MM-DD" as midnight UTC of that day.
std::optional<Time> ParseDay(std::string_view text) {
  // Fixed positions are needed for the substr calls below; "2024-3-5" is refused for its length.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = metautil::internal::Atoi(text.substr(0, 4));
  auto month = metautil::internal::Atoi(text.substr(5, 2));
  auto day = metautil::internal::Atoi(text.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // The check after this relies on surplus days carrying into the next month: February 31st 2024
  // comes back as March 2nd, and 2 differs from 31.
  Time t = Time::Date(*year, static_cast<int>(*month), static_cast<int>(*day));
  if (t.Day() != *day) return std::nullopt;  // 2024-02-31 and the like
  return t;
}

}  // namespace

namespace internal {
size_t CacheLockCountForTest() { return CachePool().size(); }
}  // namespace internal

// Builds the request path from the trimmed, lower-cased type, then answers from the cache file or,
// on a miss, from TMDB. Missing ids and unknown types fail before a request is sent or a lock is
// taken.
Result<json::Value> Client::GetLocalizedData(const Context& ctx, const LocalizedDataInput& input) const {
  std::string type = strings::ToLower(strings::TrimSpace(input.DataType));
  std::string category = strings::ToLower(strings::TrimSpace(input.Category));
  if (input.TMDBID == 0) return Unexpected(ErrNotFound);
  std::string path;
  if (type == "main") {
    // The category becomes the path segment itself, with "movie" when blank; the other two types
    // ignore it and use /tv.
    path = Sprintf("/%s/%d", category.empty() ? "movie" : category, input.TMDBID);
  } else if (type == "season") {
    if (input.Season == 0) return Unexpected(ErrNotFound);
    path = Sprintf("/tv/%d/season/%d", input.TMDBID, input.Season);
  } else if (type == "episode") {
    if (input.Season == 0 || input.Episode == 0) return Unexpected(ErrNotFound);
    path = Sprintf("/tv/%d/season/%d/episode/%d", input.TMDBID, input.Season, input.Episode);
  } else {
    return Unexpected(Errorf("tmdb: unknown localized data type: %s", input.DataType));
  }
  QueryPairs query = {{"api_key", apiKey_}, {"language", input.Language}};
  if (!strings::TrimSpace(input.AppendToResponse).empty())
    query.emplace_back("append_to_response", input.AppendToResponse);
  // A blank cache path means no lock, no read and no write.
  if (strings::TrimSpace(input.CachePath).empty()) return getJSON(ctx, path, std::move(query));

  // Held through the request and the write, so callers that share a path send one request between
  // them and the later ones find the stored entry.
  auto held = CachePool().lock(input.CachePath);
  json::Value cache = ReadCacheFile(input.CachePath);
  // Entries are keyed by language and DataType exactly as given. The ids and appended parts are
  // not in the key, so each title, season and episode needs its own CachePath.
  if (auto lang = cache.find(input.Language); lang != cache.end()) {
    // An entry that is not an object counts as a miss and is overwritten below.
    if (auto entry = lang->find(input.DataType); entry != lang->end() && entry->is_object()) return *entry;
  }
  auto answer = getJSON(ctx, path, std::move(query));
  // Returning before the write keeps the file as it was, and the next caller tries again.
  if (!answer) return answer;
  cache[input.Language][input.DataType] = *answer;
  WriteCacheFile(input.CachePath, cache, *logger_);
  return answer;
}

// Zero in any of the three numbers is answered with ErrNotFound without a request.
Result<EpisodeDetails> Client::GetEpisodeDetails(const Context& ctx, int64_t seriesID, int64_t season,
                                                 int64_t episode) const {
  if (seriesID == 0 || season == 0 || episode == 0) return Unexpected(ErrNotFound);
  auto answer = getJSON(ctx, Sprintf("/tv/%d/season/%d/episode/%d", seriesID, season, episode),
                        {{"api_key", apiKey_}, {"append_to_response", "images,credits,external_ids"}});
  if (!answer) return Unexpected(answer.error());
  const json::Value& a = *answer;
  EpisodeDetails out;
  out.Name = json::GetString(a, "name");
  out.Overview = json::GetString(a, "overview");
  out.AirDate = json::GetString(a, "air_date");
  out.StillPath = json::GetString(a, "still_path");
  out.VoteAverage = json::GetFloat(a, "vote_average");
  out.EpisodeNumber = json::GetInt(a, "episode_number");
  out.SeasonNumber = json::GetInt(a, "season_number");
  out.Runtime = json::GetInt(a, "runtime");
  out.IMDbID = json::GetString(internal::Object(a, "external_ids"), "imdb_id");
  if (!out.StillPath.empty()) out.StillURL = addresses_.images + out.StillPath;
  for (const json::Value* c : Items(a, "crew")) {
    CrewMember m{json::GetString(*c, "name"), json::GetString(*c, "job"), json::GetString(*c, "department")};
    // There is no break, so with several directors or writers the last one listed stays. The job
    // must match exactly, including case.
    if (m.Job == "Director") out.Director = m.Name;
    if (m.Job == "Writer") out.Writer = m.Name;
    out.Crew.push_back(std::move(m));
  }
  for (const json::Value* g : Items(a, "guest_stars")) {
    out.GuestStars.push_back(
        {json::GetString(*g, "name"), json::GetString(*g, "character"), json::GetString(*g, "profile_path")});
  }
  return out;
}

// Posters and cast come from the appended "images" and "credits" objects; when either is missing,
// its list stays empty.
Result<SeasonDetails> Client::GetSeasonDetails(const Context& ctx, int64_t seriesID, int64_t season) const {
  if (seriesID == 0 || season == 0) return Unexpected(ErrNotFound);
  auto answer = getJSON(ctx, Sprintf("/tv/%d/season/%d", seriesID, season),
                        {{"api_key", apiKey_}, {"append_to_response", "images,credits"}});
  if (!answer) return Unexpected(answer.error());
  const json::Value& a = *answer;
  SeasonDetails out;
  out.ID = json::GetInt(a, "id");
  out.AirDate = json::GetString(a, "air_date");
  out.Name = json::GetString(a, "name");
  out.Overview = json::GetString(a, "overview");
  out.PosterPath = json::GetString(a, "poster_path");
  out.SeasonNumber = json::GetInt(a, "season_number");
  out.VoteAverage = json::GetFloat(a, "vote_average");
  out.VoteCount = json::GetInt(a, "vote_count");
  for (const json::Value* e : Items(a, "episodes")) {
    out.Episodes.push_back({json::GetString(*e, "air_date"), json::GetInt(*e, "episode_number"),
                            json::GetString(*e, "episode_type"), json::GetInt(*e, "id"), json::GetString(*e, "name"),
                            json::GetString(*e, "overview"), json::GetInt(*e, "runtime"),
                            json::GetInt(*e, "season_number"), json::GetString(*e, "still_path"),
                            json::GetFloat(*e, "vote_average"), json::GetInt(*e, "vote_count")});
  }
  for (const json::Value* p : Items(internal::Object(a, "images"), "posters")) {
    out.Images.push_back({json::GetString(*p, "file_path"), json::GetInt(*p, "width"), json::GetInt(*p, "height")});
  }
  for (const json::Value* c : Items(internal::Object(a, "credits"), "cast")) {
    out.Credits.push_back({json::GetString(*c, "name"), json::GetString(*c, "character")});
  }
  return out;
}

// Takes two requests: the show's season list picks the season, then that season's episodes are
// searched for the date.
Result<std::pair<int64_t, int64_t>> Client::DailyToSeasonEpisode(const Context& ctx, int64_t seriesID,
                                                                 const Time& airDate) const {
  if (seriesID == 0) return Unexpected(ErrNotFound);
  auto show = getJSON(ctx, Sprintf("/tv/%d", seriesID), {{"api_key", apiKey_}});
  if (!show) return Unexpected(show.error());
  int64_t season = 0;
  for (const json::Value* s : Items(*show, "seasons")) {
    int64_t number = json::GetInt(*s, "season_number");
    auto aired = ParseDay(json::GetString(*s, "air_date"));
    // Skips season 0, seasons without a usable date and those that start after airDate.
    if (number <= 0 || !aired || aired->After(airDate)) continue;
    // The highest remaining number wins whatever the list order: with seasons 1 and 2 already
    // started and 3 still to come, the result is 2.
    season = std::max(season, number);
  }
  if (season == 0) return Unexpected(ErrNotFound);
  auto answer = getJSON(ctx, Sprintf("/tv/%d/season/%d", seriesID, season), {{"api_key", apiKey_}});
  if (!answer) return Unexpected(answer.error());
  // Uses the calendar day in airDate's own zone, since the episode dates are plain texts with no
  // zone.
  std::string day = Sprintf("%04d-%02d-%02d", airDate.Year(), airDate.Month(), airDate.Day());
  for (const json::Value* e : Items(*answer, "episodes")) {
    // When several episodes share the day, the first one listed is returned.
    if (json::GetString(*e, "air_date") == day) return std::pair{season, json::GetInt(*e, "episode_number")};
  }
  return Unexpected(ErrNotFound);
}

}  // namespace pomex::metadata::tmdb
