/*
 * Turns parsed TVDB JSON into the client's own structs, accepting the looser shapes the API may
 * send and refusing wrong types with an error. The small readers at the top fill one field each,
 * and the decode functions chain them with early returns, so the first bad field ends the whole
 * decode and no partly filled value gets out. Nothing here keeps state or does I/O. The decoders
 * trim aliases, while other text fields keep their spaces.
 */
#include <charconv>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "metadata/tvdb/internal.h"

namespace pomex::metadata::tvdb::internal {
namespace {

// Accepts a whole decimal number with an optional sign: "+12" gives 12 and "-5" gives -5. Text
// that does not fit in 64 bits gives nullopt.
std::optional<int64_t> decimalInteger(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // A sign with nothing after it is not a number.
  if (digits.empty()) return std::nullopt;
  // std::from_chars understands a leading minus but not a plus, so the plus has to go first.
  if (s.front() == '+') s.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The end test refuses trailing text: "20x0" parses as 20 but stops at the "x".
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

const json::Value* member(const json::Value& obj, std::string_view key) { return json::Find(obj, key); }

Status readString(const json::Value& obj, std::string_view key, std::string& out) {
  POMEX_ASSIGN_OR_RETURN(out, json::ReadString(obj, key));
  return {};
}

Status readInt(const json::Value& obj, std::string_view key, int64_t& out) {
  POMEX_ASSIGN_OR_RETURN(out, json::ReadInt(obj, key));
  return {};
}

// For fields that may hold a number or a string. A missing key leaves out as it was, while null
// sets it to 0.
Status readLenientInt(const json::Value& obj, std::string_view key, int64_t& out) {
  const json::Value* v = member(obj, key);
  if (v == nullptr) return {};
  POMEX_ASSIGN_OR_RETURN(out, decodeIntOrString(*v));
  return {};
}

// The "name" of a nested object such as "type" or "latestNetwork".
Status readNamed(const json::Value& obj, std::string_view key, std::string& out) {
  const json::Value* v = member(obj, key);
  if (v == nullptr || v->is_null()) return {};
  if (Error err = json::CheckObject(*v, "tvdb.namedResponse")) return Unexpected(err);
  return readString(*v, "name", out);
}

// Calls fn for each object in the list under key. A missing or null list counts as empty and null
// items are skipped, but any other item that is not an object stops the walk with an error. goType
// is used only in error messages.
template <class F>
Status forEachObject(const json::Value& obj, std::string_view key, std::string_view goType, F&& fn) {
  const json::Value* v = member(obj, key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_array()) return Unexpected(json::TypeError(*v, key, Sprintf("[]%s", goType)));
  for (const auto& item : *v) {
    if (item.is_null()) continue;
    if (Error err = json::CheckObject(item, goType)) return Unexpected(err);
    POMEX_RETURN_IF_ERROR(fn(item));
  }
  return {};
}

}  // namespace

// Null and blank strings mean 0, so a caller cannot tell them from a real 0. Other strings must be
// whole numbers, and values that are not strings go through the strict integer decoder, which
// refuses 20.5 and true.
Result<int64_t> decodeIntOrString(const json::Value& v) {
  if (v.is_null()) return int64_t{0};
  if (v.is_string()) {
    // get_ref gives the string inside v and not a copy, so the view stays valid as long as v does.
    std::string_view text = strings::TrimSpace(v.get_ref<const std::string&>());
    if (text.empty()) return int64_t{0};
    auto n = decimalInteger(text);
    if (!n) return Unexpected(Errorf("tvdb: invalid integer string %q", text));
    return *n;
  }
  int64_t n = 0;
  if (Status st = json::Decode(v, "", n); !st) return Unexpected(Errorf("tvdb: unmarshal integer: %w", st.error()));
  return n;
}

// An alias can be a plain string, taken as English, or an object with "name" and "language". An
// object without a language keeps it empty; "eng" is filled in only for the string form.
Result<Alias> decodeAlias(const json::Value& v) {
  if (v.is_null()) return Alias{};
  if (v.is_string()) return Alias{std::string(strings::TrimSpace(v.get_ref<const std::string&>())), "eng"};
  if (!v.is_object()) {
    // v is known not to be an object here, so CheckObject is called for the error it returns.
    return Unexpected(Errorf("tvdb: unmarshal alias object: %w", json::CheckObject(v, "tvdb.aliasPayload")));
  }
  Alias a;
  Status st = readString(v, "name", a.Name);
  if (st) st = readString(v, "language", a.Language);
  if (!st) return Unexpected(Errorf("tvdb: unmarshal alias object: %w", st.error()));
  a.Name = std::string(strings::TrimSpace(a.Name));
  a.Language = std::string(strings::TrimSpace(a.Language));
  return a;
}

// One bad entry fails the whole list. A null entry is kept as an empty alias, unlike in
// forEachObject, which skips nulls.
Result<std::vector<Alias>> decodeAliases(const json::Value& obj, std::string_view key) {
  std::vector<Alias> out;
  const json::Value* v = member(obj, key);
  if (v == nullptr || v->is_null()) return out;
  if (!v->is_array()) return Unexpected(json::TypeError(*v, key, "[]tvdb.aliasResponse"));
  for (const auto& item : *v) {
    POMEX_ASSIGN_OR_RETURN(Alias a, decodeAlias(item));
    out.push_back(std::move(a));
  }
  return out;
}

// Null gives an episode with default fields, which decodeEpisodesData still adds to its page, so
// the page length matches the list that was sent.
Result<Episode> decodeEpisode(const json::Value& v) {
  Episode e;
  if (v.is_null()) return e;
  if (Error err = json::CheckObject(v, "tvdb.episodeResponse")) return Unexpected(err);
  POMEX_RETURN_IF_ERROR(readInt(v, "id", e.ID));
  POMEX_RETURN_IF_ERROR(readInt(v, "seasonNumber", e.SeasonNumber));
  POMEX_RETURN_IF_ERROR(readInt(v, "number", e.Number));
  POMEX_RETURN_IF_ERROR(readInt(v, "absoluteNumber", e.AbsoluteNumber));
  POMEX_RETURN_IF_ERROR(readString(v, "seasonName", e.SeasonName));
  POMEX_RETURN_IF_ERROR(readString(v, "name", e.Name));
  POMEX_RETURN_IF_ERROR(readString(v, "overview", e.Overview));
  // The only field here that may also be a string; the other numbers go through the strict reader.
  POMEX_RETURN_IF_ERROR(readLenientInt(v, "year", e.Year));
  POMEX_RETURN_IF_ERROR(readString(v, "aired", e.Aired));
  POMEX_RETURN_IF_ERROR(readString(v, "image", e.Image));
  return e;
}

// Reads the "data" part of an episodes answer, which is either the list itself or an object that
// holds the list and a slug. Null gives an empty page, which GetEpisodesWithLanguage takes as the
// end of the list.
Result<EpisodesPage> decodeEpisodesData(const json::Value& v) {
  EpisodesPage page;
  if (v.is_null()) return page;
  auto decodeList = [&](const json::Value& list) -> Status {
    if (list.is_null()) return {};
    if (!list.is_array()) return Unexpected(json::TypeError(list, "episodes", "[]tvdb.episodeResponse"));
    for (const auto& item : list) {
      POMEX_ASSIGN_OR_RETURN(Episode e, decodeEpisode(item));
      page.episodes.push_back(std::move(e));
    }
    return {};
  };
  if (v.is_array()) {
    if (Status st = decodeList(v); !st) return Unexpected(Errorf("tvdb: unmarshal episodes list: %w", st.error()));
    return page;
  }
  if (v.is_object()) {
    Status st;
    if (const json::Value* list = member(v, "episodes")) st = decodeList(*list);
    // Skipped once the list has failed, so the list's error is the one that gets wrapped below.
    if (st) st = readString(v, "slug", page.slug);
    if (!st) return Unexpected(Errorf("tvdb: unmarshal episodes payload: %w", st.error()));
    return page;
  }
  // The first character of the JSON text stands for its type in the message: 12 gives "1" and true
  // gives "t".
  std::string first = v.dump().substr(0, 1);
  return Unexpected(Errorf("tvdb: episodes data has unsupported JSON type %q", first));
}

Result<SeriesExtended> decodeSeriesExtended(const json::Value& d) {
  SeriesExtended s;
  if (d.is_null()) return s;
  if (Error err = json::CheckObject(d, "tvdb.seriesExtendedDataResponse")) return Unexpected(err);
  // The whole object is kept because the airing schedule is later extracted from it and not from
  // the fields below.
  s.raw = d;
  POMEX_RETURN_IF_ERROR(readInt(d, "id", s.id));
  POMEX_RETURN_IF_ERROR(readString(d, "name", s.name));
  POMEX_RETURN_IF_ERROR(readString(d, "overview", s.overview));
  POMEX_RETURN_IF_ERROR(readString(d, "slug", s.slug));
  POMEX_RETURN_IF_ERROR(readLenientInt(d, "year", s.year));
  POMEX_ASSIGN_OR_RETURN(s.nameTranslations, json::ReadStringList(d, "nameTranslations"));
  POMEX_ASSIGN_OR_RETURN(s.overviewTranslations, json::ReadStringList(d, "overviewTranslations"));
  POMEX_RETURN_IF_ERROR(readString(d, "firstAired", s.firstAired));
  POMEX_RETURN_IF_ERROR(readString(d, "originalLanguage", s.originalLanguage));
  POMEX_RETURN_IF_ERROR(readString(d, "originalCountry", s.originalCountry));
  POMEX_RETURN_IF_ERROR(readString(d, "image", s.image));
  POMEX_ASSIGN_OR_RETURN(s.aliases, decodeAliases(d, "aliases"));
  POMEX_RETURN_IF_ERROR(forEachObject(d, "genres", "tvdb.genreResponse", [&](const json::Value& g) -> Status {
    std::string name;
    POMEX_RETURN_IF_ERROR(readString(g, "name", name));
    s.genres.push_back(std::move(name));
    return {};
  }));
  POMEX_RETURN_IF_ERROR(readNamed(d, "type", s.type));
  POMEX_RETURN_IF_ERROR(readNamed(d, "status", s.status));
  POMEX_RETURN_IF_ERROR(readNamed(d, "latestNetwork", s.latestNetwork));
  POMEX_RETURN_IF_ERROR(forEachObject(d, "artworks", "tvdb.artworkResponse", [&](const json::Value& a) -> Status {
    Artwork art;
    POMEX_RETURN_IF_ERROR(readString(a, "image", art.image));
    POMEX_RETURN_IF_ERROR(readInt(a, "type", art.type));
    s.artworks.push_back(std::move(art));
    return {};
  }));
  POMEX_RETURN_IF_ERROR(forEachObject(d, "companies", "tvdb.seriesCompanyResponse", [&](const json::Value& c) -> Status {
    NamedCompany company;
    POMEX_RETURN_IF_ERROR(readString(c, "name", company.name));
    // A company without a type is still added, with its type fields at their defaults.
    if (const json::Value* t = member(c, "companyType"); t != nullptr && !t->is_null()) {
      if (Error err = json::CheckObject(*t, "tvdb.companyTypeResponse")) return Unexpected(err);
      POMEX_RETURN_IF_ERROR(readInt(*t, "companyTypeId", company.typeID));
      POMEX_RETURN_IF_ERROR(readString(*t, "name", company.typeName));
    }
    s.companies.push_back(std::move(company));
    return {};
  }));
  return s;
}

}  // namespace pomex::metadata::tvdb::internal
