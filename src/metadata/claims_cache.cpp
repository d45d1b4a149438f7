/*
 * Turns claim lists from JSON into entries, keeps them in one cache file per tracker, and compares
 * them with a release. API pages and the cache file share one entry decoder and differ only in
 * where the entries sit, so ids and texts from either source end as the same canonical names.
 * loadTrackerClaims ties this together: it answers from a fresh file, or else fetches, rewrites
 * the file and returns the fetched list. For matching, trackerClaimTargetOf first reduces the
 * release to the same canonical names, and trackerClaimMatches then compares that target with one
 * entry.
 */
#include <charconv>
#include <filesystem>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/json_parse_error.h"
#include "base/strings.h"
#include "base/time.h"
#include "metadata/claims.h"
#include "paths/dataroot.h"
#include "trackers/trackerdata/unit3d_ids.h"

namespace pomex::metadata {
namespace {

using claimJSON = nlohmann::json;

// The whole text has to be a number that fits: "12" gives 12, while "12x", "+12", an empty text
// and a value beyond 64 bits give nullopt.
std::optional<int64_t> claimDecimal(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// A number, null (0) or a text holding a decimal integer.
std::optional<int64_t> claimRawInt(const claimJSON* v) {
  // A missing member stays distinct from null: nullopt here, 0 below. Both leave an entry without
  // a usable TMDB id.
  if (!v) return std::nullopt;
  if (v->is_null()) return 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned()) return static_cast<int64_t>(v->get<uint64_t>());
  if (v->is_string()) return claimDecimal(strings::TrimSpace(v->get_ref<const std::string&>()));
  return std::nullopt;
}

using claimIDLookup = std::vector<std::string> (*)(std::string_view);
using claimCanonical = std::string (*)(std::string_view);

// Accepts a single value or an array, each item being an id or a text. One id may stand for
// several names, and repeated names are kept once in the order first seen. For [1, "movie", 1] the
// id gives MOVIE, the text gives MOVIE again, and the result is one MOVIE.
Result<std::vector<std::string>> decodeClaimValues(const claimJSON* raw, claimIDLookup ids, claimCanonical canon) {
  std::vector<std::string> out;
  if (!raw || raw->is_null()) return out;
  std::vector<claimJSON> items;
  if (raw->is_array()) {
    items.assign(raw->begin(), raw->end());
  } else {
    // A lone value is wrapped as a list of one, so 3 and [3] decode alike.
    items.push_back(*raw);
  }
  auto add = [&out](std::string name) {
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  };
  for (const claimJSON& item : items) {
    // claimRawInt reads null as 0, so null is kept out here; a null inside an array then fails the
    // string test below and is an error. A text such as "2" takes this branch and counts as an id.
    if (auto n = claimRawInt(&item); n && !item.is_null()) {
      for (std::string& name : ids(std::to_string(*n))) add(std::move(name));
      continue;
    }
    if (!item.is_string()) return Unexpected(errors::New(Sprintf("metadata: invalid tracker claim value %s", item.dump())));
    std::string text(strings::TrimSpace(item.get_ref<const std::string&>()));
    if (text.empty()) continue;
    std::vector<std::string> names = ids(text);
    // A text is looked up as an id first and put into canonical form only if that finds nothing.
    // Names read back from the cache pass through here too, so the canonical form of a canonical
    // name must be that name.
    if (names.empty()) {
      add(canon(text));
    } else {
      for (std::string& name : names) add(std::move(name));
    }
  }
  return out;
}

// Gives nullptr both for a missing key and for a value that is not an object, so callers can chain
// lookups without checking types. The pointer refers into obj and is valid only while obj lives
// unchanged.
const claimJSON* claimMember(const claimJSON& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// An entry from an API item's attributes or a cache entry; nullopt when it has no TMDB id.
Result<std::optional<trackerClaimEntry>> decodeClaimEntry(const claimJSON& attrs) {
  trackerClaimEntry e;
  auto tmdb = claimRawInt(claimMember(attrs, "tmdb_id"));
  if (const claimJSON* t = claimMember(attrs, "title"); t && t->is_string())
    e.Title = std::string(strings::TrimSpace(t->get_ref<const std::string&>()));
  // A season that is absent or not an integer becomes 0.
  e.Season = claimRawInt(claimMember(attrs, "season")).value_or(0);
  POMEX_ASSIGN_OR_RETURN(e.Categories,
                         decodeClaimValues(claimMember(attrs, "categories"), trackers::trackerdata::CategoryNames,
                                           trackers::trackerdata::CanonicalUnit3DCategory));
  POMEX_ASSIGN_OR_RETURN(e.Resolutions,
                         decodeClaimValues(claimMember(attrs, "resolutions"), trackers::trackerdata::ResolutionNames,
                                           trackers::trackerdata::CanonicalUnit3DResolution));
  POMEX_ASSIGN_OR_RETURN(e.Types, decodeClaimValues(claimMember(attrs, "types"), trackers::trackerdata::TypeNames,
                                                    trackers::trackerdata::CanonicalUnit3DType));
  // This test follows the list decoding, so a malformed list value fails the whole page even in an
  // entry that has no id.
  if (!tmdb || *tmdb == 0) return std::optional<trackerClaimEntry>();
  e.TMDBID = *tmdb;
  return std::optional<trackerClaimEntry>(std::move(e));
}

// Converts the parser's exceptions into an error result, so the decoders below report bad JSON
// like their other failures.
Result<claimJSON> parseClaimJSON(std::string_view body) {
  try {
    return claimJSON::parse(body.begin(), body.end());
  } catch (const std::exception& ex) {
    return Unexpected(errors::New(pomex::json::ParseErrorText(ex)));
  }
}

// With attributes set, the fields are read from each item's "attributes" object, as in API pages;
// otherwise from the item itself, as in the cache. A missing or null list is an empty one, and
// items without attributes or a TMDB id are skipped.
Result<std::vector<trackerClaimEntry>> decodeClaimList(const claimJSON* list, bool attributes) {
  std::vector<trackerClaimEntry> out;
  if (!list || list->is_null()) return out;
  if (!list->is_array()) return Unexpected(errors::New("claims list is not an array"));
  for (const claimJSON& item : *list) {
    const claimJSON* attrs = attributes ? claimMember(item, "attributes") : &item;
    if (!attrs) continue;
    POMEX_ASSIGN_OR_RETURN(std::optional<trackerClaimEntry> e, decodeClaimEntry(*attrs));
    if (e) out.push_back(std::move(*e));
  }
  return out;
}

// Ignores case and outer spaces. An empty list contains nothing, so a caller that wants empty to
// mean "any" has to test for that itself.
bool claimListHas(const std::vector<std::string>& list, std::string_view want) {
  std::string_view w = strings::TrimSpace(want);
  for (const std::string& v : list)
    if (strings::EqualFold(strings::TrimSpace(v), w)) return true;
  return false;
}

std::string claimCategoryOf(std::string_view text) {
  std::string key = strings::ToUpper(strings::TrimSpace(text));
  // Separators are dropped before the lookup, so "tv-show", "TV_Show" and "tv show" all become
  // TVSHOW and give TV. Unknown words give an empty text, which lets the caller try its next
  // source.
  std::erase_if(key, [](char c) { return c == '-' || c == '_' || c == ' '; });
  static const std::set<std::string, std::less<>> tv{"TV", "SHOW", "SERIES", "TVSHOW", "EPISODE", "TELEVISION"};
  if (tv.contains(key)) return "TV";
  if (key == "FILM" || key == "MOVIE") return "MOVIE";
  return "";
}

}  // namespace

// The tracker name is trimmed and upper-cased, so "aither " and "AITHER" share one cache file.
Result<std::string> trackerClaimsPath(std::string_view dbPath, std::string_view tracker) {
  std::string name = strings::ToUpper(strings::TrimSpace(tracker)) + "_claimed_releases.json";
  auto path = paths::FileInSubdir(dbPath, "cache", "banned/" + name);
  if (!path) return Unexpected(Errorf("metadata: resolve tracker claims path: %w", path.error()));
  return path;
}

// Judges by season, episode, pack flag and daily date; the category text is not consulted. The
// parsed release values count only where the direct season or episode is not positive.
bool isTVCategory(const api::PreparedMetadata& meta) {
  int64_t season = meta.SeasonInt > 0 ? meta.SeasonInt : meta.Release.Season;
  int64_t episode = meta.EpisodeInt > 0 ? meta.EpisodeInt : meta.Release.Episode;
  return season > 0 || episode > 0 || meta.TVPack || !strings::TrimSpace(meta.DailyEpisodeDate).empty();
}

// Collects names from three places, normalizes them and keeps each supported tracker once, in
// first-seen order. "aither " and "AITHER" together give a single AITHER.
std::vector<std::string> trackersWithClaimChecks(const api::PreparedMetadata& meta) {
  std::vector<std::string> all(meta.Trackers.begin(), meta.Trackers.end());
  all.insert(all.end(), meta.MatchedTrackers.begin(), meta.MatchedTrackers.end());
  for (const auto& [id, _] : meta.TrackerIDs) all.push_back(id);
  std::vector<std::string> out;
  for (const std::string& raw : all) {
    std::string id = strings::ToUpper(strings::TrimSpace(raw));
    if ((id == "BTN" || id == "AITHER") && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

Result<std::vector<trackerClaimEntry>> decodeTrackerClaimsPage(std::string_view body, std::string* nextCursor) {
  POMEX_ASSIGN_OR_RETURN(claimJSON doc, parseClaimJSON(body));
  if (!doc.is_object()) return Unexpected(errors::New("claims answer is not an object"));
  if (nextCursor) {
    // The cursor is cleared first, so a value from the page before cannot survive. A next_cursor
    // that is missing, null or not a text leaves it empty, which ends the paging in
    // fetchTrackerClaims.
    nextCursor->clear();
    const claimJSON* meta = claimMember(doc, "meta");
    if (const claimJSON* c = meta ? claimMember(*meta, "next_cursor") : nullptr; c && c->is_string())
      *nextCursor = std::string(strings::TrimSpace(c->get_ref<const std::string&>()));
  }
  return decodeClaimList(claimMember(doc, "data"), true);
}

Result<std::vector<trackerClaimEntry>> decodeTrackerClaimsCache(std::string_view body) {
  POMEX_ASSIGN_OR_RETURN(claimJSON doc, parseClaimJSON(body));
  if (!doc.is_object()) return Unexpected(errors::New("claims cache is not an object"));
  return decodeClaimList(claimMember(doc, "extracted_data"), false);
}

std::string encodeTrackerClaimsCache(const std::vector<trackerClaimEntry>& entries, std::string_view lastUpdated) {
  nlohmann::ordered_json doc;
  // The date is written but not read back by the decoder; the age of the cache is judged by the
  // file's modification time.
  doc["last_updated"] = std::string(lastUpdated);
  doc["extracted_data"] = nlohmann::ordered_json::array();
  for (const trackerClaimEntry& e : entries) {
    nlohmann::ordered_json item;
    item["title"] = e.Title;
    item["season"] = e.Season;
    item["tmdb_id"] = e.TMDBID;
    // An absent list decodes as an empty one, so leaving out empty categories loses nothing on the
    // way back.
    if (!e.Categories.empty()) item["categories"] = e.Categories;
    item["resolutions"] = e.Resolutions;
    item["types"] = e.Types;
    doc["extracted_data"].push_back(std::move(item));
  }
  return doc.dump(2);
}

std::optional<trackerClaimTarget> trackerClaimTargetOf(const api::PreparedMetadata& meta) {
  trackerClaimTarget t;
  t.tv = isTVCategory(meta);
  // The first source with a recognized category wins. If none has one, the TV signals decide, so
  // the category is never empty after this.
  for (const std::string* c : {&meta.ExternalIDs.Category, &meta.DarodIrarCategory, &meta.Release.Category}) {
    t.category = claimCategoryOf(*c);
    if (!t.category.empty()) break;
  }
  if (t.category.empty()) t.category = t.tv ? "TV" : "MOVIE";
  // The source fields serve as a fallback for the type: with both type fields empty, a source of
  // "UHDTV" still gives HDTV.
  for (const std::string* c : {&meta.Type, &meta.Release.Type, &meta.Source, &meta.Release.Source}) {
    t.type = trackers::trackerdata::CanonicalUnit3DType(*c);
    if (!t.type.empty()) break;
  }
  t.resolution = trackers::trackerdata::CanonicalUnit3DResolution(meta.Release.Resolution);
  t.tmdbID = meta.ExternalIDs.TMDBID;
  t.season = meta.SeasonInt;
  // The season comes from SeasonInt alone, while isTVCategory also accepts a parsed season, an
  // episode or a date. TV content known only by those has season 0 here and gives no target.
  if (t.tmdbID == 0 || t.type.empty() || t.resolution.empty() || (t.tv && t.season == 0)) return std::nullopt;
  return t;
}

// The season counts only for TV. Empty categories match any category, but empty resolutions or
// types match nothing.
bool trackerClaimMatches(const trackerClaimEntry& e, const trackerClaimTarget& t) {
  if (e.TMDBID != t.tmdbID) return false;
  if (t.tv && e.Season != t.season) return false;
  if (!e.Categories.empty() && !claimListHas(e.Categories, t.category)) return false;
  return claimListHas(e.Resolutions, t.resolution) && claimListHas(e.Types, t.type);
}

Result<std::vector<trackerClaimEntry>> loadTrackerClaims(const Context& ctx, const config::Config& cfg,
                                                         std::string_view tracker, const std::string& path,
                                                         std::chrono::seconds ttl) {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto mtime = fs::last_write_time(path, ec);
  // A missing file sets ec and goes on to the fetch. So does a file that cannot be read or
  // decoded, which makes a damaged cache repair itself at the next successful fetch.
  if (!ec && fs::file_time_type::clock::now() - mtime < ttl) {
    if (auto text = files::ReadFile(path, static_cast<size_t>(kClaimsMaxPageBytes) * 4); text) {
      if (auto cached = decodeTrackerClaimsCache(*text); cached) return cached;
    }
  }
  // A failed fetch returns its error at once; the stale file is neither used nor changed.
  POMEX_ASSIGN_OR_RETURN(std::optional<std::vector<trackerClaimEntry>> fetched, fetchTrackerClaims(ctx, cfg, tracker));
  if (!fetched) return std::vector<trackerClaimEntry>();  // never asked: nothing to remember
  fs::create_directories(fs::path(path).parent_path(), ec);
  // The mode is set on every write, so a directory that already existed is narrowed to its owner
  // as well.
  if (!ec) fs::permissions(fs::path(path).parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return Unexpected(Errorf("metadata: tracker claims cache dir: %w", errors::New(ec.message())));
  std::string today = Time::Now().UTC().Format(kDateOnly);
  // An empty answer is written too, so a tracker without claims is not asked again until the
  // lifetime has passed.
  if (auto st = files::WriteFileAtomic(path, encodeTrackerClaimsCache(*fetched, today), 0600); !st)
    return Unexpected(Errorf("metadata: tracker claims write: %w", st.error()));
  return std::move(*fetched);
}

}  // namespace pomex::metadata
