// Ids that release files carry in container tags, read from the media-analysis reports.
#include <limits>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "metadata/internal.h"
#include "metadata/service.h"

namespace pomex::metadata {

namespace {

// Reads database ids out of a JSON or text report and places them on the prepared metadata. Key
// and value pairs from either format pass through one collector, which picks the id kind by key
// prefix and hands the value to the parsers below. The loader prefers JSON and turns to text when
// JSON gives nothing or fails. The service step then stores the ids and notes where they differ
// from tracker data. Zero means no id throughout. The limit passed to both file reads is 256 MiB,
// or 268435456 bytes.
constexpr size_t kMaxIDReportBytes = size_t{256} << 20;

// Collects ids from (key, value) pairs in the order given; the first usable value of each kind wins.
class idCollector {
 public:
  void Add(std::string_view rawKey, std::string_view rawValue) {
    std::string value(strings::TrimSpace(rawValue));
    if (value.empty()) return;
    std::string key = strings::ToLower(strings::TrimSpace(rawKey));
    if (strings::HasPrefix(key, "tmdb")) {
      if (ids_.TMDBID != 0) return;
      auto [cat, id] = parseTMDBValue(value);
      // A value without a usable number leaves the slot open for a later pair. The category is
      // taken along with the id, so both come from the same value.
      if (id != 0) {
        ids_.TMDBID = id;
        if (strings::TrimSpace(ids_.Category).empty()) ids_.Category = std::string(strings::TrimSpace(cat));
      }
    } else if (strings::HasPrefix(key, "imdb")) {
      if (ids_.IMDBID == 0) ids_.IMDBID = parseIMDBValue(value);
    } else if (strings::HasPrefix(key, "tvdb2")) {
      if (tvdb2_ == 0) tvdb2_ = parseNumericID(value);
    } else if (strings::HasPrefix(key, "tvdb")) {
      if (ids_.TVDBID == 0) ids_.TVDBID = parseNumericID(value);
    }
  }
  darodIrarIDs Finish() {
    if (ids_.TVDBID == 0) ids_.TVDBID = tvdb2_;
    return ids_;
  }

 private:
  darodIrarIDs ids_;
  // Held apart until Finish, so that a plain tvdb value still wins when it arrives after a tvdb2
  // one.
  int64_t tvdb2_ = 0;
};

// Strings are taken directly because dump would add quotes. A number such as 603 becomes its
// digits, and null becomes empty text, which Add skips.
std::string valueText(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// An error means the report could not be read or parsed; an empty optional means no track had a
// filled extra object.
Result<std::optional<darodIrarIDs>> parseDarodIrarJSON(const std::string& path) {
  auto data = files::ReadFile(path, kMaxIDReportBytes);
  if (!data) return Unexpected(Errorf("metadata: read darodirar json: %w", data.error()));
  auto doc = json::Parse(*data);
  if (!doc) return Unexpected(Errorf("metadata: parse darodirar json: %w", doc.error()));
  // Both pointers refer into doc, so doc must stay alive and unchanged until the pairs are
  // collected.
  const json::Value* extra = nullptr;
  const json::Value* firstAny = nullptr;
  if (doc->is_object() && doc->contains("media") && (*doc)["media"].is_object() && (*doc)["media"].contains("track") &&
      (*doc)["media"]["track"].is_array()) {
    for (const auto& t : (*doc)["media"]["track"]) {
      if (!t.is_object()) continue;
      auto e = t.find("extra");
      if (e == t.end() || !e->is_object() || e->empty()) continue;
      // Remembered as a fallback, while the search goes on for a General track, whose extra object
      // takes precedence wherever it stands.
      if (!firstAny) firstAny = &*e;
      auto type = t.find("@type");
      if (type != t.end() && type->is_string() && strings::EqualFold(type->get_ref<const std::string&>(), "General")) {
        extra = &*e;
        break;
      }
    }
  }
  if (!extra) extra = firstAny;
  if (!extra) return std::optional<darodIrarIDs>();
  idCollector c;
  for (auto it = extra->begin(); it != extra->end(); ++it) c.Add(it.key(), valueText(it.value()));
  return std::optional<darodIrarIDs>(c.Finish());
}

Result<std::optional<darodIrarIDs>> parseDarodIrarText(const std::string& path) {
  auto data = files::ReadFile(path, kMaxIDReportBytes);
  if (!data) return Unexpected(Errorf("metadata: read darodirar text: %w", data.error()));
  idCollector c;
  for (const auto& line : strings::Split(*data, "\n")) {
    // Cuts at one colon, so a value that contains colons of its own stays whole.
    auto cut = strings::Cut(line, ":");
    if (!cut.found) continue;
    std::string_view k = strings::TrimSpace(cut.before), v = strings::TrimSpace(cut.after);
    if (k.empty() || v.empty()) continue;
    c.Add(k, v);
  }
  darodIrarIDs ids = c.Finish();
  if (ids.TMDBID == 0 && ids.IMDBID == 0 && ids.TVDBID == 0 && ids.Category.empty()) {
    return std::optional<darodIrarIDs>();
  }
  return std::optional<darodIrarIDs>(ids);
}

}  // namespace

// Takes the last run of digits: "movie/603" gives 603 and "ab12-34x" gives 34. Text without digits
// gives 0.
int64_t parseNumericID(std::string_view value) {
  std::string_view v = strings::TrimSpace(value);
  size_t end = v.size();
  while (end > 0 && !(v[end - 1] >= '0' && v[end - 1] <= '9')) --end;
  if (end == 0) return 0;
  size_t start = end;
  while (start > 0 && v[start - 1] >= '0' && v[start - 1] <= '9') --start;
  int64_t n = 0;
  for (size_t i = start; i < end; ++i) {
    int d = v[i] - '0';
    // Tested before multiplying, so n * 10 + d cannot overflow. A number too large for the type
    // counts as no id.
    if (n > (std::numeric_limits<int64_t>::max() - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

// The category is the piece just before the last one: "/TV/1399/" is lowered and stripped to
// "tv/1399", giving tv and 1399. A bare "603" gives an empty category.
std::pair<std::string, int64_t> parseTMDBValue(std::string_view value) {
  std::string_view v = strings::TrimSpace(value);
  if (v.empty()) return {"", 0};
  std::string lower = strings::ToLower(v);
  auto parts = strings::Split(strings::Trim(lower, "/"), "/");
  std::string cat;
  if (parts.size() >= 2) {
    const std::string& p = parts[parts.size() - 2];
    if (p == "movie" || p == "tv") cat = p;
  }
  return {cat, parseNumericID(v)};
}

int64_t parseIMDBValue(std::string_view value) {
  std::string_view v = strings::TrimSpace(value);
  if (v.empty()) return 0;
  std::string lower = strings::ToLower(v);
  int64_t at = strings::Index(lower, "/title/");
  // After "/title/" or "tt" the id is the run of digits that follows; the last run of the
  // text would be a tracking parameter's ("/title/tt0000604/?ref_=x_1").
  auto leadingID = [](std::string_view rest) {
    size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    // With no digit at the front, this falls back to the last run anywhere in the rest.
    return n > 0 ? parseNumericID(rest.substr(0, n)) : parseNumericID(rest);
  };
  if (at >= 0) {
    // Seven is the length of "/title/". For the path quoted above, dropping tt leaves
    // "0000604/..." and the result is 604.
    std::string_view rest = v.substr(static_cast<size_t>(at) + 7);
    if (rest.size() >= 2 && strings::EqualFold(rest.substr(0, 2), "tt")) rest.remove_prefix(2);
    return leadingID(rest);
  }
  if (v.size() >= 2 && strings::EqualFold(v.substr(0, 2), "tt")) return leadingID(v.substr(2));
  return parseNumericID(v);
}

Result<std::optional<darodIrarIDs>> loadDarodIrarIDs(const std::string& jsonPath, const std::string& textPath) {
  bool hasText = !strings::TrimSpace(textPath).empty();
  if (!strings::TrimSpace(jsonPath).empty()) {
    auto fromJSON = parseDarodIrarJSON(jsonPath);
    if (fromJSON && fromJSON->has_value()) return fromJSON;
    if (!fromJSON) {
      if (hasText) {
        // A text report that was read counts as an answer even if it holds no ids. If it fails
        // too, the JSON error is the one returned.
        if (auto fromText = parseDarodIrarText(textPath)) return fromText;
      }
      return fromJSON;
    }
  }
  if (!hasText) return std::optional<darodIrarIDs>();
  return parseDarodIrarText(textPath);
}

// Fills each id on its own from the first entry that has it, so the result may mix trackers:
// entries with TMDB 5, IMDB 0 and TMDB 9, IMDB 7 give 5 and 7.
TrackerIDs resolveTrackerIDs(const std::vector<api::TrackerMetadata>& data) {
  TrackerIDs out;
  for (const auto& d : data) {
    if (out.TMDB == 0) out.TMDB = d.TMDBID;
    if (out.IMDB == 0) out.IMDB = d.IMDBID;
    if (out.TVDB == 0) out.TVDB = d.TVDBID;
    if (out.MAL == 0) out.MAL = d.MALID;
    if (out.TMDB && out.IMDB && out.TVDB && out.MAL) break;
  }
  return out;
}

Result<api::PreparedMetadata> Service::ApplyDarodIrarIDs(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  // Records with a disc type are returned unchanged, before any report is read.
  if (!strings::TrimSpace(meta.DiscType).empty()) return meta;
  auto loaded = loadDarodIrarIDs(meta.DarodIrarJSONPath, meta.DarodIrarTextPath);
  if (!loaded) {
    // A failed lookup is logged but not passed on, so preparation continues without these ids.
    logger_->Warnf("metadata: darodirar id lookup failed: %v", loaded.error());
    return meta;
  }
  if (!loaded->has_value()) return meta;
  const darodIrarIDs& ids = **loaded;
  // Needed besides the check above, because the JSON parser returns its collected ids without
  // testing whether any was found.
  if (ids.TMDBID == 0 && ids.IMDBID == 0 && ids.TVDBID == 0 && ids.Category.empty()) return meta;
  meta.DarodIrarCategory = ids.Category;
  meta.DarodIrarTMDBID = ids.TMDBID;
  meta.DarodIrarIMDBID = ids.IMDBID;
  meta.DarodIrarTVDBID = ids.TVDBID;
  TrackerIDs tr = resolveTrackerIDs(meta.TrackerData);
  // A mismatch needs both sides to be nonzero. It records the report's id and leaves the fields
  // set above as they are.
  if (tr.TMDB != 0 && ids.TMDBID != 0 && tr.TMDB != ids.TMDBID) meta.MismatchedDarodIrarTMDBID = ids.TMDBID;
  if (tr.IMDB != 0 && ids.IMDBID != 0 && tr.IMDB != ids.IMDBID) meta.MismatchedDarodIrarIMDBID = ids.IMDBID;
  if (tr.TVDB != 0 && ids.TVDBID != 0 && tr.TVDB != ids.TVDBID) meta.MismatchedDarodIrarTVDBID = ids.TVDBID;
  return meta;
}

}  // namespace pomex::metadata
