/*
 * Extracts airing days, time and time zone from a series record in JSON. The record itself and
 * three nested objects are each read into a candidateMap, and days, time and zone are then picked
 * independently, each from the first candidate that has a usable value. If no zone is stated,
 * inferTimezoneFromSeries looks up cities and then countries in two fixed tables. The source text
 * returned with the zone tells a stated zone from an inferred one.
 */
#include <map>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "metadata/tvdb/internal.h"

namespace pomex::metadata::tvdb::internal {
namespace {

// Keys must be in the form normalizeLocationKey produces: lowercase ASCII words separated by
// single spaces. A key written otherwise would never be found.
const std::map<std::string, std::string, std::less<>>& cityZones() {
  static const std::map<std::string, std::string, std::less<>> t = {
      {"sydney", "Australia/Sydney"},       {"melbourne", "Australia/Melbourne"}, {"brisbane", "Australia/Brisbane"},
      {"perth", "Australia/Perth"},         {"adelaide", "Australia/Adelaide"},   {"hobart", "Australia/Hobart"},
      {"darwin", "Australia/Darwin"},       {"canberra", "Australia/Sydney"},     {"auckland", "Pacific/Auckland"},
      {"wellington", "Pacific/Auckland"},   {"london", "Europe/London"},          {"dublin", "Europe/Dublin"},
      {"toronto", "America/Toronto"},       {"vancouver", "America/Vancouver"},   {"montreal", "America/Toronto"},
      {"new york", "America/New_York"},     {"los angeles", "America/Los_Angeles"}, {"chicago", "America/Chicago"},
  };
  return t;
}

// One zone stands for the whole country, even where it spans several, which is why cities are
// tried first.
const std::map<std::string, std::string, std::less<>>& countryZones() {
  static const std::map<std::string, std::string, std::less<>> t = {
      {"australia", "Australia/Sydney"},    {"new zealand", "Pacific/Auckland"}, {"united kingdom", "Europe/London"},
      {"ireland", "Europe/Dublin"},         {"canada", "America/Toronto"},       {"united states", "America/New_York"},
      {"usa", "America/New_York"},
  };
  return t;
}

// Schedule members keep their exact names: several differ only in letter case.
const json::Value* exact(const json::Value* obj, std::string_view key) {
  // Accepting null lets a missing nested object pass straight through, so the callers need no
  // check of their own.
  if (obj == nullptr || !obj->is_object()) return nullptr;
  return json::FindExact(*obj, key);
}

std::string text(const json::Value* obj, std::string_view key) {
  const json::Value* v = exact(obj, key);
  // A member of another type counts as absent: a numeric time gives an empty string, not an error.
  if (v == nullptr || !v->is_string()) return "";
  return std::string(strings::TrimSpace(v->get_ref<const std::string&>()));
}

// The pointers refer into the JSON record, which must outlive the candidate. The strings are
// trimmed copies.
struct candidateMap {
  const json::Value* days = nullptr;
  const json::Value* dayOfWeek = nullptr;
  const json::Value* day = nullptr;
  const json::Value* on = nullptr;
  std::string time, timeAlt, timeUTC, airTime;
  std::string timezone, timezoneAlt, timeZone, zone;
};

candidateMap candidateOf(const json::Value* obj) {
  candidateMap c;
  c.days = exact(obj, "airsDays");
  c.dayOfWeek = exact(obj, "airsDayOfWeek");
  c.day = exact(obj, "airsDay");
  c.on = exact(obj, "airsOn");
  c.time = text(obj, "airsTime");
  c.timeAlt = text(obj, "airs_time");
  c.timeUTC = text(obj, "airsTimeUTC");
  c.airTime = text(obj, "airTime");
  c.timezone = text(obj, "airsTimeZone");
  c.timezoneAlt = text(obj, "airsTimezone");
  c.timeZone = text(obj, "timeZone");
  c.zone = text(obj, "timezone");
  return c;
}

std::string firstNonBlank(std::initializer_list<const std::string*> values) {
  for (const std::string* v : values) {
    // The texts were trimmed by text(), so an empty check also covers blank values.
    if (!v->empty()) return *v;
  }
  return "";
}

// The order is the precedence among nested objects, for the schedule fields as well as for the
// inferred places.
constexpr std::string_view kNested[] = {"schedule", "airs", "broadcast"};

}  // namespace

std::string titleCaseWord(std::string_view word) {
  if (word.empty()) return "";
  // Works on a whole code point, so a first letter of several bytes is not split; first.size is
  // its length in bytes.
  strings::DecodedRune first = strings::DecodeRune(word);
  std::string out;
  strings::AppendRune(out, strings::ToUpperRune(first.rune));
  out += strings::ToLower(word.substr(static_cast<size_t>(first.size)));
  return out;
}

// Accepts an object of booleans, a list of texts or a comma-separated text. Other shapes give an
// empty list, which tells the caller to try the next field.
std::vector<std::string> coerceDayList(const json::Value* raw) {
  std::vector<std::string> out;
  if (raw == nullptr || raw->is_null()) return out;
  if (raw->is_object()) {
    bool allBooleans = true;
    for (const auto& [k, v] : raw->items()) allBooleans = allBooleans && v.is_boolean();
    if (allBooleans) {
      // Walks the week and not the object, so {"friday":true,"monday":true} gives Monday, Friday.
      // Keys must be lowercase to be found.
      for (std::string_view day : {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"}) {
        const json::Value* v = json::FindExact(*raw, day);
        if (v != nullptr && v->is_boolean() && v->get<bool>()) out.push_back(titleCaseWord(day));
      }
      if (!out.empty()) return out;
    }
  }
  if (raw->is_array()) {
    bool allTexts = true;
    // One number or object in the list rejects the whole list, while null entries are tolerated
    // and skipped below.
    for (const auto& v : *raw) allTexts = allTexts && (v.is_string() || v.is_null());
    if (allTexts) {
      for (const auto& v : *raw) {
        if (!v.is_string()) continue;
        std::string_view t = strings::TrimSpace(v.get_ref<const std::string&>());
        // List entries keep their order and letter case; only the object form is title-cased.
        if (!t.empty()) out.emplace_back(t);
      }
      if (!out.empty()) return out;
    }
  }
  if (raw->is_string()) {
    for (const auto& part : strings::Split(raw->get_ref<const std::string&>(), ",")) {
      std::string_view t = strings::TrimSpace(part);
      if (!t.empty()) out.emplace_back(t);
    }
  }
  return out;
}

std::pair<std::string, std::string> inferTimezoneFromSeries(const json::Value& record) {
  std::vector<std::string> cities, countries;
  // Missing members add empty strings, which the lookup loops skip. The push order is the order of
  // preference.
  for (std::string_view key : {"city", "primaryCity", "airsCity", "broadcastCity"}) cities.push_back(text(&record, key));
  for (std::string_view nested : kNested) {
    const json::Value* n = exact(&record, nested);
    for (std::string_view key : {"city", "locationCity"}) cities.push_back(text(n, key));
  }
  for (std::string_view key : {"country", "networkCountry", "airsCountry", "broadcastCountry", "originalCountry"}) {
    countries.push_back(text(&record, key));
  }
  for (std::string_view nested : kNested) {
    const json::Value* n = exact(&record, nested);
    for (std::string_view key : {"country", "locationCountry", "region"}) countries.push_back(text(n, key));
  }
  if (const json::Value* tags = exact(&record, "tags"); tags != nullptr && tags->is_array()) {
    for (const auto& tag : *tags) {
      if (!tag.is_object()) continue;
      // The tag name is normalised first, so "GEOGRAPHIC LOCATION" matches too. Tag countries come
      // last, after the direct and nested ones.
      if (strings::Contains(normalizeLocationKey(text(&tag, "tagName")), "geographic location")) {
        countries.push_back(text(&tag, "name"));
      }
    }
  }
  // Every city is tried before the first country, so a known city in a nested object beats a
  // country at the top level.
  for (const auto& city : cities) {
    std::string key = normalizeLocationKey(city);
    if (key.empty()) continue;
    // The source carries the trimmed text of the record, not the lookup key: "Perth" gives
    // "city:Perth".
    if (auto it = cityZones().find(key); it != cityZones().end()) return {it->second, "city:" + city};
  }
  for (const auto& country : countries) {
    // An unknown country does not end the search: "Narnia" is passed over and "usa" then gives
    // America/New_York.
    std::string key = normalizeLocationKey(country);
    if (key.empty()) continue;
    if (auto it = countryZones().find(key); it != countryZones().end()) return {it->second, "location:" + country};
  }
  return {};
}

AirsSchedule extractTVDBAirsSchedule(const json::Value& record) {
  // The record's own members come before those of the nested objects.
  std::vector<candidateMap> candidates = {candidateOf(&record)};
  for (std::string_view nested : kNested) candidates.push_back(candidateOf(exact(&record, nested)));
  AirsSchedule out;
  for (const auto& c : candidates) {
    for (const json::Value* raw : {c.days, c.dayOfWeek, c.day, c.on}) {
      // An unusable value counts as missing. With airsDays {"monday":false} and airsDayOfWeek
      // "Tuesday" the first call returns nothing and the second gives Tuesday.
      out.days = coerceDayList(raw);
      if (!out.days.empty()) break;
    }
    if (!out.days.empty()) break;
  }
  // Starts again from the first candidate, so the time may come from a different object than the
  // days.
  for (const auto& c : candidates) {
    out.time = firstNonBlank({&c.time, &c.timeAlt, &c.timeUTC, &c.airTime});
    if (!out.time.empty()) break;
  }
  for (const auto& c : candidates) {
    out.timezone = firstNonBlank({&c.timezone, &c.timezoneAlt, &c.timeZone, &c.zone});
    if (!out.timezone.empty()) {
      out.timezoneSource = "field";
      break;
    }
  }
  // Inference runs only when no candidate states a zone; if it finds nothing either, both fields
  // end up empty.
  if (out.timezone.empty()) std::tie(out.timezone, out.timezoneSource) = inferTimezoneFromSeries(record);
  return out;
}

}  // namespace pomex::metadata::tvdb::internal
