/*
 * Translates release words to UNIT3D ids and back, and reads a tracker's API key, kind and base
 * address from the config. A word is normalised, reduced to a canonical name and then looked up in
 * one of three tables; the reverse reading returns every name stored under an id. Unknown input
 * gives an empty string or list, not an error. Tracker ids are trimmed and compared without regard
 * to case.
 */
#include "trackers/trackerdata/unit3d_ids.h"

#include <map>
#include <optional>

#include "base/strings.h"
#include "trackers/catalog.h"
#include "trackers/unit3dmeta/unit3dmeta.h"
#include "web/url.h"

namespace pomex::trackers::trackerdata {

namespace {
using idTable = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Names in these tables must be spelled exactly as the Canonical functions return them, or idFor
// cannot find them.
const idTable& categoryTable() {
  static const idTable t{{"1", {"MOVIE"}}, {"2", {"TV"}}};
  return t;
}
const idTable& typeTable() {
  // Two names share id 3, so the way back is not exact: "dvdrip" gives "3", and "3" gives both
  // ENCODE and DVDRIP.
  static const idTable t{{"1", {"DISC"}},  {"2", {"REMUX"}},  {"3", {"ENCODE", "DVDRIP"}},
                         {"4", {"WEBDL"}}, {"5", {"WEBRIP"}}, {"6", {"HDTV"}}};
  return t;
}
const idTable& resolutionTable() {
  // 1080P and 1440P share an id. The ids do not follow picture size throughout: 8640P is 10 while
  // 4320P is 1.
  static const idTable t{{"1", {"4320P"}}, {"2", {"2160P"}}, {"3", {"1080P", "1440P"}}, {"4", {"1080I"}},
                         {"5", {"720P"}},  {"6", {"576P"}},  {"7", {"576I"}},           {"8", {"480P"}},
                         {"9", {"480I"}},  {"10", {"8640P"}}};
  return t;
}

std::string idFor(const idTable& table, const std::string& canonical) {
  // An empty name is how the Canonical functions report a word they do not know.
  if (canonical.empty()) return "";
  for (const auto& [id, names] : table) {
    for (const std::string& n : names) {
      if (n == canonical) return id;
    }
  }
  return "";
}

std::vector<std::string> namesFor(const idTable& table, std::string_view id) {
  std::string_view key = strings::TrimSpace(id);
  for (const auto& [tid, names] : table) {
    // Ids are compared as text, so "3" is found but "03" is not.
    if (tid == key) return names;
  }
  return {};
}

bool isOneOf(const std::string& w, std::initializer_list<std::string_view> words) {
  for (std::string_view x : words) {
    if (w == x) return true;
  }
  return false;
}

// The record under the upper-case id, else the first key equal to it without regard to case.
const config::TrackerConfig* findRecord(const config::Config& cfg, const std::string& upper) {
  const auto& m = cfg.Trackers.Trackers;
  if (auto it = m.find(upper); it != m.end()) return &it->second;
  for (const auto& [k, v] : m) {
    if (strings::EqualFold(k, upper)) return &v;
  }
  return nullptr;
}
}  // namespace

// Makes spellings comparable: " Web-DL ", "web_dl" and "WEB DL" all become WEBDL. Other marks,
// such as dots, stay and prevent a match.
std::string normalizeUnit3DLookupKey(std::string_view word) {
  std::string out;
  for (char c : strings::ToUpper(strings::TrimSpace(word))) {
    if (c != '-' && c != '_' && c != ' ') out += c;
  }
  return out;
}

std::string CanonicalUnit3DCategory(std::string_view word) {
  std::string w = normalizeUnit3DLookupKey(word);
  if (isOneOf(w, {"MOVIE", "FILM"})) return "MOVIE";
  if (isOneOf(w, {"TV", "SHOW", "SERIES", "TVSHOW", "EPISODE", "TELEVISION"})) return "TV";
  return "";
}

std::string CanonicalUnit3DType(std::string_view word) {
  std::string w = normalizeUnit3DLookupKey(word);
  if (isOneOf(w, {"DISC", "REMUX", "ENCODE", "DVDRIP", "WEBDL", "WEBRIP", "HDTV"})) return w;
  // UHDTV has no table entry of its own and is folded into HDTV.
  if (w == "UHDTV") return "HDTV";
  return "";
}

std::string CanonicalUnit3DResolution(std::string_view word) {
  std::string w = normalizeUnit3DLookupKey(word);
  // The scan letter is required: "1080p" is accepted, a bare "1080" is not.
  if (isOneOf(w, {"480I", "480P", "576I", "576P", "720P", "1080I", "1080P", "1440P", "2160P", "4320P", "8640P"})) {
    return w;
  }
  return "";
}

std::string CategoryID(std::string_view word) { return idFor(categoryTable(), CanonicalUnit3DCategory(word)); }
std::string TypeID(std::string_view word) { return idFor(typeTable(), CanonicalUnit3DType(word)); }
std::string ResolutionID(std::string_view word) { return idFor(resolutionTable(), CanonicalUnit3DResolution(word)); }
std::vector<std::string> CategoryNames(std::string_view id) { return namesFor(categoryTable(), id); }
std::vector<std::string> TypeNames(std::string_view id) { return namesFor(typeTable(), id); }
std::vector<std::string> ResolutionNames(std::string_view id) { return namesFor(resolutionTable(), id); }

// Tries the upper-case key, then the lower-case one, then any other casing. The first record found
// decides, even when its API key is blank; later ones are not tried.
std::string TrackerAPIKey(std::string_view trackerID, const config::Config& cfg) {
  std::string upper = strings::ToUpper(strings::TrimSpace(trackerID));
  if (upper.empty()) return "";
  const auto& m = cfg.Trackers.Trackers;
  if (auto it = m.find(upper); it != m.end()) return std::string(strings::TrimSpace(it->second.APIKey));
  if (auto it = m.find(strings::ToLower(upper)); it != m.end())
    return std::string(strings::TrimSpace(it->second.APIKey));
  for (const auto& [k, v] : m) {
    if (strings::EqualFold(k, upper)) return std::string(strings::TrimSpace(v.APIKey));
  }
  return "";
}

bool IsUnit3DTrackerWithConfig(std::string_view trackerID, const config::Config& cfg) {
  std::string upper = strings::ToUpper(strings::TrimSpace(trackerID));
  if (upper.empty()) return false;
  std::string kind = trackers::TrackerKind(upper);
  // A kind known to the catalogue settles the question, and the settings are consulted only for
  // trackers it does not know.
  if (!kind.empty()) return kind == "unit3d";
  const config::TrackerConfig* tc = findRecord(cfg, upper);
  if (tc == nullptr) return false;
  auto blank = [](const std::string& s) { return strings::TrimSpace(s).empty(); };
  // An unknown tracker counts as UNIT3D when it has an API key and an announce URL and none of the
  // other login fields, which would point to another kind of site.
  return !blank(tc->APIKey) && !blank(tc->AnnounceURL) && blank(tc->Username) && blank(tc->Password) &&
         blank(tc->Passkey) && blank(tc->PTPAPIUser) && blank(tc->PTPAPIKey);
}

// Reduces an announce URL to its site root: a path like /announce/abc becomes "/", and query and
// fragment are dropped, so nothing from them reaches the base address. Text without a scheme or
// host gives an empty string.
std::string baseFromAnnounce(std::string_view announce) {
  std::string_view text = strings::TrimSpace(announce);
  if (text.empty()) return "";
  auto u = web::ParseURL(text);
  if (!u || u->scheme.empty() || u->host.empty()) return "";
  u->path = "/";
  u->raw_query.clear();
  u->has_query = false;
  u->fragment.clear();
  u->has_fragment = false;
  return u->String();
}

// Prefers a "url" setting, then the announce URL, then the address known for the tracker id.
std::optional<std::string> baseURLForTrackerWithConfig(std::string_view trackerID, const config::Config& cfg) {
  std::string upper = strings::ToUpper(strings::TrimSpace(trackerID));
  if (!upper.empty()) {
    const auto& m = cfg.Trackers.Trackers;
    std::vector<const config::TrackerConfig*> candidates;
    if (auto it = m.find(upper); it != m.end()) candidates.push_back(&it->second);
    if (auto it = m.find(strings::ToLower(upper)); it != m.end()) candidates.push_back(&it->second);
    // This pass also adds the exact records again; the repeats change nothing, since the first
    // usable value wins.
    for (const auto& [k, v] : m) {
      if (strings::EqualFold(k, upper)) candidates.push_back(&v);
    }
    // The upload posts to "url" when it is set; searches and claims must ask the same site.
    for (const config::TrackerConfig* tc : candidates) {
      std::string_view site = strings::TrimSpace(tc->URL);
      if (!site.empty()) return std::string(site);
    }
    // A separate pass, so that a "url" in any matching record beats an announce URL in an earlier
    // one.
    for (const config::TrackerConfig* tc : candidates) {
      std::string base = baseFromAnnounce(tc->AnnounceURL);
      if (!base.empty()) return base;
    }
  }
  return trackers::unit3dmeta::BaseURL(upper);
}

}  // namespace pomex::trackers::trackerdata
