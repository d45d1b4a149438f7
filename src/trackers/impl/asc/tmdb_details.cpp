/*
 * Requests single JSON objects from TMDB through a fetch function handed in by the caller, and
 * copies chosen members into plain structs. The fetchRich functions share fetchObject, which turns
 * a missing client, a failed request, bad JSON or a non-object into an error that they prefix with
 * the request's name. After that, a missing or mistyped member becomes empty text, zero or no
 * value, but a missing cast or seasons list is an error. The home page is returned as received, so
 * it has to go through sanitizeHomepageURL before it is placed in a BBCode tag.
 */
#include "trackers/impl/asc/tmdb_details.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "db/dataroot.h"
#include "web/url.h"

namespace pomex::trackers::impl::asc {

namespace {

// Returns a copy, so the text outlives the parsed document. A JSON null, as for a missing picture,
// counts as no text.
std::string memberText(const json::Value& obj, std::string_view key) {
  const json::Value* v = json::FindExact(obj, key);
  return v && v->is_string() ? v->get<std::string>() : "";
}

// A number truncated towards zero; nullopt for a missing member, another kind, or a value no
// integer holds.
std::optional<int64_t> memberInt(const json::Value& obj, std::string_view key) {
  const json::Value* v = json::FindExact(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_integer()) return v->get<int64_t>();
  // Cuts the fraction off, so 12.9 gives 12 and -12.9 gives -12. The limits lie just inside the
  // 64-bit range, because casting a double outside it is undefined behaviour.
  double d = std::trunc(v->get<double>());
  if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(d);
}

// The elements of a list that are objects, in order.
std::vector<const json::Value*> objectsOf(const json::Value& list) {
  // The pointers refer into the list, which must stay alive and unchanged while they are used.
  std::vector<const json::Value*> out;
  for (const json::Value& e : list)
    if (e.is_object()) out.push_back(&e);
  return out;
}

// The client is tested first because calling an empty std::function throws, while this function
// reports its failures as results.
Result<json::Value> fetchObject(const Context& ctx, const TMDBFetcher& fetch, std::string_view apiKey,
                                const TMDBQuery& query) {
  if (!fetch) return Unexpected(errors::New("no TMDB client"));
  auto text = fetch(ctx, apiKey, query);
  if (!text) return Unexpected(text.error());
  auto doc = json::Parse(*text);
  if (!doc) return Unexpected(doc.error());
  // Valid JSON may still be an array or a bare value, and the callers look members up by name
  // without checking again.
  if (!doc->is_object()) return Unexpected(errors::New("TMDB answer is not an object"));
  return std::move(*doc);
}

// Categories arrive as "MOVIE" or "TV", while TMDBQuery holds them in lower case.
std::string lowerCategory(std::string_view category) { return strings::ToLower(strings::TrimSpace(category)); }

// The parameter must be unsigned: where char is signed, the bytes of UTF-8 letters are negative
// and would pass for control characters below 32.
bool unsafeByte(unsigned char c) { return c < 32 || c == 127 || c == '[' || c == ']' || c == '"' || c == '\''; }

// A query-component decode that fails, or yields an unsafe character.
bool queryPartUnsafe(std::string_view escaped) {
  auto decoded = web::QueryUnescape(escaped);
  return !decoded || containsBBCodeURLAttributeUnsafeChar(*decoded);
}

// Looks behind percent escapes: "x%5Dy" holds no unsafe character as written but decodes to "x]y".
// An escape that cannot be decoded counts as unsafe too.
bool pathPartUnsafe(std::string_view escaped) {
  auto decoded = web::PathUnescape(escaped);
  return !decoded || containsBBCodeURLAttributeUnsafeChar(*decoded);
}

}  // namespace

// An empty result is no error for the caller, since a blank cachePath in the query means no
// caching. Id and suffix are both part of the name, so different kinds of answer for one id need
// different suffixes: 12 and "main" give tmdb_localized_12_main.json.
std::string tmdbCachePath(std::string_view dbPath, int64_t id, std::string_view suffix) {
  if (strings::TrimSpace(dbPath).empty()) return "";
  auto dir = db::Subdir(dbPath, "cache");
  if (!dir) return "";
  return *dir + "/" + Sprintf("tmdb_localized_%d_%s.json", id, suffix);
}

Result<richMedia> fetchRichMedia(const Context& ctx, const TMDBFetcher& fetch, std::string_view apiKey, int64_t id,
                                 std::string_view category, const std::string& cachePath) {
  // The query is filled by position in the order of TMDBQuery's fields. Language, appendToResponse
  // and cachePath are all strings, so swapping them would still compile.
  auto doc = fetchObject(ctx, fetch, apiKey, {"main", lowerCategory(category), id, 0, 0, "", "", cachePath});
  if (!doc) return Unexpected(Errorf("fetch rich media: %w", doc.error()));
  richMedia out;
  // Accepts whole and fractional numbers alike; otherwise the average stays 0.
  if (const json::Value* v = json::FindExact(*doc, "vote_average"); v && v->is_number())
    out.voteAverage = v->get<double>();
  out.homepage = memberText(*doc, "homepage");
  return out;
}

Result<std::vector<richCreditItem>> fetchRichCredits(const Context& ctx, const TMDBFetcher& fetch,
                                                     std::string_view apiKey, int64_t id, std::string_view category,
                                                     const std::string& cachePath) {
  auto doc = fetchObject(ctx, fetch, apiKey, {"main", lowerCategory(category), id, 0, 0, "", "credits", cachePath});
  if (!doc) return Unexpected(Errorf("fetch rich credits: %w", doc.error()));
  const json::Value* credits = json::FindExact(*doc, "credits");
  // Accepts both shapes of answer: the cast inside an appended "credits" object, or at the top
  // level when there is no such object.
  if (!credits || !credits->is_object()) credits = &*doc;
  const json::Value* cast = json::FindExact(*credits, "cast");
  // Only a missing or mistyped list is an error; an empty cast gives an empty result.
  if (!cast || !cast->is_array()) return Unexpected(errors::New("no cast found"));
  std::vector<richCreditItem> out;
  // Entries that are not objects are skipped and the order is kept. An entry without a usable id
  // still counts, with id 0.
  for (const json::Value* c : objectsOf(*cast))
    out.push_back({memberInt(*c, "id").value_or(0), memberText(*c, "name"), memberText(*c, "character"),
                   memberText(*c, "profile_path")});
  return out;
}

Result<std::vector<richSeasonItem>> fetchRichSeasons(const Context& ctx, const TMDBFetcher& fetch,
                                                     std::string_view apiKey, int64_t id,
                                                     const std::string& cachePath) {
  auto doc = fetchObject(ctx, fetch, apiKey, {"main", "tv", id, 0, 0, "pt-BR", "", cachePath});
  if (!doc) return Unexpected(Errorf("fetch rich seasons: %w", doc.error()));
  const json::Value* seasons = json::FindExact(*doc, "seasons");
  if (!seasons || !seasons->is_array()) return Unexpected(errors::New("no seasons found"));
  std::vector<richSeasonItem> out;
  // The episode count stays optional, so that an unknown count can be told from 0, whereas a
  // missing id or season number becomes 0.
  for (const json::Value* s : objectsOf(*seasons))
    out.push_back({memberText(*s, "air_date"), memberInt(*s, "episode_count"), memberInt(*s, "id").value_or(0),
                   memberText(*s, "name"), memberText(*s, "overview"), memberText(*s, "poster_path"),
                   memberInt(*s, "season_number").value_or(0)});
  return out;
}

Result<richEpisode> fetchRichEpisode(const Context& ctx, const TMDBFetcher& fetch, std::string_view apiKey, int64_t id,
                                     int64_t season, int64_t episode, const std::string& cachePath) {
  // Season and episode are passed on as given, without a range check. Missing texts in the answer
  // come back empty and do not fail the call.
  auto doc = fetchObject(ctx, fetch, apiKey, {"episode", "tv", id, season, episode, "pt-BR", "", cachePath});
  if (!doc) return Unexpected(Errorf("fetch rich episode: %w", doc.error()));
  return richEpisode{memberText(*doc, "name"), memberText(*doc, "overview"), memberText(*doc, "still_path")};
}

bool containsBBCodeURLAttributeUnsafeChar(std::string_view text) {
  for (char c : text)
    if (unsafeByte(static_cast<unsigned char>(c))) return true;
  return false;
}

// Works by refusal: any doubt gives "", and nothing is repaired except outer blanks and the form
// in which the URL is written out again.
std::string sanitizeHomepageURL(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty() || containsBBCodeURLAttributeUnsafeChar(t)) return "";
  auto url = web::ParseURL(t);
  if (!url || url->scheme.empty() || strings::TrimSpace(url->host).empty()) return "";
  // Lower-cased for the comparison only, so "HTTPS" is accepted and other schemes, such as
  // javascript, are refused.
  std::string scheme = strings::ToLower(strings::TrimSpace(url->scheme));
  if (scheme != "http" && scheme != "https") return "";
  // Credentials have no business in a link shown to every reader.
  if (url->has_user_info) return "";
  std::string out = url->String();
  // The rewritten text is checked again because it may differ from the input that passed above.
  // Path, fragment and query are then checked in decoded form, each part by the rules of its kind,
  // and the last two only when present.
  if (containsBBCodeURLAttributeUnsafeChar(out) || pathPartUnsafe(url->path) ||
      (url->has_fragment && pathPartUnsafe(url->fragment)) || (url->has_query && queryPartUnsafe(url->raw_query)))
    return "";
  return out;
}

}  // namespace pomex::trackers::impl::asc
