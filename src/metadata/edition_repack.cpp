// Edition and repack words: IMDb runtime variants matched against the media length or the
// selected playlists, else the stored or parsed edition, cleaned.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "base/regex.h"
#include "base/strings.h"
#include "metadata/media_details.h"
#include "pathutil/pathutil.h"

namespace pomex::metadata {
namespace {

// One runtime variant that lies close enough to the measured length. An empty name stands for a
// variant without attributes, and hasAttribute is true exactly when the name is not empty.
struct imdbEditionMatch {
  std::string name;
  double differenceSec = 0;
  bool hasAttribute = false;
  int64_t minutes = 0;
};

// True when the word has at least one letter and no letter that upper-casing would change. "IMAX"
// and "3D" pass; "2nd" does not, and neither does "1984", which has no letters.
bool isAllUpperEditionWord(std::string_view w) {
  bool letter = false;
  for (size_t i = 0; i < w.size();) {
    auto d = strings::DecodeRune(w.substr(i));
    if (strings::IsLetter(d.rune)) {
      letter = true;
      if (strings::ToUpperRune(d.rune) != d.rune) return false;
    }
    // Steps at least one byte, so a rune reported with size zero cannot stall the loop.
    i += std::max(d.size, 1);
  }
  return letter;
}

// Keeps words in capitals and gives others one leading capital: "IMAX" stays, "DIRECTOR's" becomes
// "Director's". The word must not be empty, because the tail is cut from position 1 or later;
// splitting into fields ensures that.
std::string smartEditionWord(std::string_view w) {
  if (isAllUpperEditionWord(w)) return std::string(w);
  std::string lower = strings::ToLower(w);
  auto d = strings::DecodeRune(lower);
  std::string out;
  strings::AppendRune(out, strings::ToUpperRune(d.rune));
  out += lower.substr(std::max(d.size, 1));
  return out;
}

std::string smartEditionTitle(std::string_view text) {
  std::vector<std::string> words;
  for (const auto& w : strings::Fields(text)) words.push_back(smartEditionWord(w));
  return strings::Join(words, " ");
}

std::string imdbEditionAttributeName(const std::vector<std::string>& attrs) {
  std::vector<std::string> parts;
  for (const auto& a : attrs) {
    if (auto t = smartEditionTitle(a); !t.empty()) parts.push_back(t);
  }
  return std::string(strings::TrimSpace(strings::Join(parts, " ")));
}

// Lists the variants that fit the length, best first, so callers need only the front entry. For a
// length of 7260 seconds, a variant of 7265 is kept with a difference of 5, while one of 7200 is
// 60 away and dropped.
std::vector<imdbEditionMatch> imdbEditionMatches(const std::map<std::string, api::IMDBEditionDetail>& variants,
                                                 bool includeUnattributed, double length) {
  std::vector<imdbEditionMatch> out;
  for (const auto& [key, v] : variants) {
    if (v.Seconds <= 0) continue;
    double diff = std::fabs(length - static_cast<double>(v.Seconds));
    // A difference of exactly 50 seconds still matches.
    if (diff > 50) continue;
    std::string name = imdbEditionAttributeName(v.Attributes);
    // Both callers here ask for unattributed variants too. The plain cut can then come first and
    // stop a named cut that fits less well from being claimed.
    if (name.empty() && !includeUnattributed) continue;
    out.push_back({name, diff, !name.empty(), v.Minutes});
  }
  // At equal distance a named variant goes before a plain one. Name and minutes settle what is
  // left, so the order does not depend on how the sort treats equals.
  std::sort(out.begin(), out.end(), [](const imdbEditionMatch& a, const imdbEditionMatch& b) {
    if (a.differenceSec != b.differenceSec) return a.differenceSec < b.differenceSec;
    if (a.hasAttribute != b.hasAttribute) return a.hasAttribute;
    if (a.name == b.name) return a.minutes < b.minutes;
    return a.name < b.name;
  });
  return out;
}

// Reads text that is a number as a whole, with commas taken as thousands marks: "1,234.5" gives
// 1234.5. Trailing text such as "12 s" fails, and failure returns 0 with ok false.
double parseDurationNumber(std::string_view s, bool* ok) {
  std::string t = strings::ReplaceAll(strings::TrimSpace(s), ",", "");
  char* end = nullptr;
  double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  *ok = !t.empty() && end && *end == '\0';
  return *ok ? v : 0;
}

double parseMediaDurationColonValue(std::string_view text) {
  auto parts = strings::Split(text, ":");
  bool ok = false;
  if (parts.size() < 2) {
    double v = parseDurationNumber(text, &ok);
    return v > 0 ? v : 0;
  }
  double total = 0, weight = 1;
  // Works from the right, with weights 1, 60 and 3600: "1:02:03.5" gives 3.5 + 120 + 3600 =
  // 3723.5. One part that is not a number makes the whole value 0.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    std::string_view p = strings::TrimSpace(*it);
    if (p.empty()) continue;
    double v = parseDurationNumber(p, &ok);
    if (!ok) return 0;
    total += v * weight;
    weight *= 60;
  }
  return total;
}

// Adds up each number that has a unit, so "1 h 32 min 5 s" gives 3600 + 1920 + 5 = 5525. Text
// without such a pair gives 0, which tells parseMediaDurationValue to try a plain number.
double parseMediaDurationTokens(std::string_view text) {
  static const Regexp unit = Regexp::MustCompile(
      R"((?i)(\d+(?:\.\d+)?)\s*(milliseconds?|msecs?|ms|hours?|hrs?|h|minutes?|mins?|min|seconds?|secs?|sec|s)\b)");
  double total = 0;
  for (const auto& m : unit.FindAllStringSubmatch(text, -1)) {
    bool ok = false;
    double v = parseDurationNumber(m[1], &ok);
    if (v <= 0) continue;
    std::string u = strings::ToLower(m[2]);
    double w = 0;
    if (u == "h" || u == "hr" || u == "hrs" || u == "hour" || u == "hours") {
      w = 3600;
    } else if (u == "min" || u == "mins" || u == "minute" || u == "minutes") {
      w = 60;
    } else if (u == "s" || u == "sec" || u == "secs" || u == "second" || u == "seconds") {
      w = 1;
    } else {
      // Only the millisecond spellings are left here, as the pattern admits no other unit. A unit
      // added to the pattern needs its own branch above, or it would be counted as milliseconds.
      w = 0.001;
    }
    total += v * w;
  }
  return total;
}

// The first source that gives a known category decides, in the order external IDs, media report,
// parsed name. Only when all are empty is the category inferred from the rest of the metadata.
bool isMovieMetadata(const api::PreparedMetadata& m) {
  std::string c;
  for (const std::string* s : {&m.ExternalIDs.Category, &m.DarodIrarCategory, &m.Release.Category}) {
    c = normalizeNamingCategory(*s);
    if (!c.empty()) break;
  }
  if (c.empty()) c = inferCategoryFromMetadata(m);
  return strings::EqualFold(c, "MOVIE");
}

double mediaDurationSeconds(const std::vector<darodIrarTrack>& tracks) {
  for (const auto& g : splitDarodIrarTracks(tracks).General) {
    // The plain field is tried before the formatted ones, and a track that gives no positive
    // length passes the search on to the next General track.
    if (double d = parseMediaDurationValue(trackString(g, {"Duration"})); d > 0) return d;
    if (double d = parseMediaDurationValue(trackString(g, {"Duration/String3", "Duration/String2", "Duration/String"}));
        d > 0) {
      return d;
    }
  }
  return 0;
}

// Names the cut of a single film by its length. Blu-ray discs are left to the playlist matching,
// and at least two runtimes are needed, since a single one cannot tell cuts apart.
std::string resolveIMDbEditionFromMediaDuration(const std::vector<darodIrarTrack>& tracks,
                                                const api::PreparedMetadata& m) {
  if (strings::EqualFold(strings::TrimSpace(m.DiscType), "BDMV") || !isMovieMetadata(m) || m.Anime) return "";
  const auto& imdb = m.ExternalMetadata.IMDB;
  if (!imdb || imdb->EditionDetails.size() <= 1) return "";
  double length = mediaDurationSeconds(tracks);
  if (length <= 0) return "";
  auto matches = imdbEditionMatches(imdb->EditionDetails, true, length);
  // Only the closest variant counts. At 7205 seconds, a plain 7200 beats an "Extended" of 7230, so
  // the result is empty although both lie within the limit.
  return !matches.empty() && matches.front().hasAttribute ? matches.front().name : "";
}

// Matches each selected playlist to its closest runtime and joins the distinct names. Playlists
// without a length or without a match are passed over.
std::string resolveMultiPlaylistEdition(const api::PreparedMetadata& m) {
  const auto& imdb = m.ExternalMetadata.IMDB;
  if (!strings::EqualFold(strings::TrimSpace(m.DiscType), "BDMV") || m.SelectedBDMVPlaylists.size() <= 1 || !imdb ||
      imdb->EditionDetails.empty()) {
    return "";
  }
  // The set removes repeats, so two playlists of the same cut give one name, and it sorts the
  // names for a stable result.
  std::set<std::string> names;
  bool theatrical = false;
  for (const auto& p : m.SelectedBDMVPlaylists) {
    if (p.Duration <= 0) continue;
    auto matches = imdbEditionMatches(imdb->EditionDetails, true, p.Duration);
    if (matches.empty()) continue;
    if (matches.front().hasAttribute) {
      names.insert(matches.front().name);
    } else {
      theatrical = true;
    }
  }
  // Plain matches alone give no edition; "Theatrical" is worth naming only beside another cut.
  if (names.empty()) return "";
  std::vector<std::string> list;
  if (theatrical) list.push_back("Theatrical");
  list.insert(list.end(), names.begin(), names.end());
  if (list.size() == 1) return list.front();
  // One plain and one "Extended" playlist give "2in1 Theatrical / Extended".
  return std::to_string(list.size()) + "in1 " + strings::Join(list, " / ");
}

// Removes what is left at the ends once words have been cut out: "(Special )" becomes "Special".
// Separators inside the text stay, and text made only of separators becomes empty.
std::string cleanEditionResidue(std::string_view text) {
  std::string t = strings::Join(strings::Fields(text), " ");
  const std::string_view cut = " ._-+/()[]{}";
  size_t b = t.find_first_not_of(cut), e = t.find_last_not_of(cut);
  if (b == std::string::npos) return "";
  return std::string(strings::TrimSpace(std::string_view(t).substr(b, e - b + 1)));
}

// The order of steps matters. The reject test sees the text before any word is removed, so "IMAX
// Edition" is judged by its full length and then becomes "IMAX". The strip flag decides whether
// general release words such as "limited" go too.
std::string cleanEditionTextWithOptions(std::string_view text, const std::function<bool(std::string_view)>& reject,
                                        bool strip) {
  static const Regexp editionWord = Regexp::MustCompile(R"((?i)\bedition\b)");
  static const Regexp stripWords = Regexp::MustCompile(R"((?i)\b(?:internal|limited|retail|version|remastered)\b)");
  std::string t(strings::TrimSpace(strings::ReplaceAll(text, ",", " ")));
  if (t.empty()) return "";
  std::string lower = strings::ToLower(t);
  // These words alone name no edition.
  if (lower == "cut" || lower == "approximate") return "";
  if (reject && reject(t)) return "";
  if (strings::Contains(lower, "edition")) t = editionWord.ReplaceAllLiteralString(t, "");
  lower = strings::ToLower(t);
  // Any single edition that mentions "extended" is reduced to that one word, so "Extended
  // Director's Cut" loses the rest. A joined list such as "2in1 Theatrical / Extended" is spared,
  // as it would lose its other cuts.
  if (strings::Contains(lower, "extended") && !strings::Contains(lower, "in1") && !strings::Contains(t, "/")) {
    t = "Extended";
  }
  if (strip) t = stripWords.ReplaceAllLiteralString(t, "");
  return cleanEditionResidue(t);
}

std::string cleanEditionText(std::string_view text) {
  // Texts under six bytes are taken as stray words: "Uncut" has five and is dropped. Known cuts
  // avoid this test by passing no reject function.
  return cleanEditionTextWithOptions(text, [](std::string_view s) { return s.size() < 6; }, true);
}

// The parser writes its tags dotted ("Directors.Cut", "Open.Matte"); the edition shows words.
std::string parsedTagWords(std::string_view tag) { return smartEditionTitle(strings::ReplaceAll(tag, ".", " ")); }

// The cuts the parsed name carries, each cleaned on its own ("Extended Cut" is "Extended"). A cut
// is a name the parser knows, so the length test for stray edition words does not drop "Uncut".
std::vector<std::string> parsedCutNames(const api::PreparedMetadata& m) {
  std::vector<std::string> out;
  for (const auto& cut : m.Release.Cut) {
    std::string name = cleanEditionTextWithOptions(parsedTagWords(cut), nullptr, true);
    // Compared after cleaning, so "Extended.Cut" and "Extended" give one entry, and the parsed
    // order is kept.
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

// Splits on everything but ASCII letters and digits, after upper-casing. "Film-REPACK2" gives FILM
// and REPACK2, so later tests match whole words and "Property" is not taken for PROPER.
std::set<std::string> releaseTokens(const std::vector<std::string>& texts) {
  std::set<std::string> out;
  for (const auto& t : texts) {
    std::string cur;
    for (char c : strings::ToUpper(t)) {
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        cur.push_back(c);
      } else if (!cur.empty()) {
        out.insert(std::move(cur));
        // A moved-from string has no defined content, so it is cleared before it is filled again.
        cur.clear();
      }
    }
    if (!cur.empty()) out.insert(std::move(cur));
  }
  return out;
}

// The first hit wins, so a name with both PROPER and REPACK2 gives PROPER. Higher numbers are
// tested before lower ones. A version word counts one less than its number, as the first release
// is version one: V2 is REPACK and V4 is REPACK3.
std::string repackFromText(const std::vector<std::string>& texts) {
  auto set = releaseTokens(texts);
  auto has = [&](const char* w) { return set.contains(w); };
  if (has("RERIP")) return "RERIP";
  if (has("PROPER3")) return "PROPER3";
  if (has("PROPER2")) return "PROPER2";
  if (has("PROPER")) return "PROPER";
  if (has("REPACK3") || has("V4")) return "REPACK3";
  if (has("REPACK2") || has("V3")) return "REPACK2";
  if (has("REPACK") || has("V2")) return "REPACK";
  return "";
}

std::string repackFromMeta(std::string_view edition, const api::PreparedMetadata& m) {
  // Only the last part of each path is searched, so a word in a parent folder does not mark the
  // release.
  return repackFromText({m.SourcePath.empty() ? "" : pathutil::Base(m.SourcePath),
                         m.VideoPath.empty() ? "" : pathutil::Base(m.VideoPath), std::string(edition),
                         strings::Join(m.Release.Edition, " "), strings::Join(m.Release.Other, " ")});
}

}  // namespace

// Tries the forms from the most to the least specific: colons, then units, then a bare number
// taken as seconds. "5400" has no unit and reaches the last step. Empty, unreadable or negative
// plain input gives 0, which callers treat as unknown.
double parseMediaDurationValue(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return 0;
  if (strings::Contains(t, ":")) return parseMediaDurationColonValue(t);
  if (double v = parseMediaDurationTokens(t); v > 0) return v;
  bool ok = false;
  double v = parseDurationNumber(t, &ok);
  return v > 0 ? v : 0;
}

// Returns the edition and the repack word. Sources are tried in order: runtime match, stored
// edition, parsed name. The metadata is taken by value, so the anime override applied here does
// not reach the caller's record.
std::pair<std::string, std::string> editionFromMeta(const std::vector<darodIrarTrack>& tracks,
                                                    api::PreparedMetadata m) {
  // Has to come before the runtime match, which gives no edition for anime.
  if (m.MetadataOverrides.Anime) m.Anime = *m.MetadataOverrides.Anime;
  const auto& o = m.ReleaseNameOverrides;
  // This override empties the repack word as well as the edition.
  if (o.NoEdition && *o.NoEdition) return {"", ""};
  std::string text;
  bool resolved = false;
  // A set edition override turns off runtime matching. Its value is not read here; the text then
  // comes from the stored edition.
  if (!o.Edition) {
    text = strings::TrimSpace(resolveIMDbEditionFromMediaDuration(tracks, m));
    // The two matchers exclude each other by disc type, so at most one of them can give a name.
    if (text.empty()) text = strings::TrimSpace(resolveMultiPlaylistEdition(m));
    resolved = !text.empty();
  }
  if (text.empty()) text = strings::TrimSpace(m.Edition);
  const std::vector<std::string> cuts = parsedCutNames(m);
  // Cuts join the parsed edition words; an edition resolved or stored already holds its cut.
  std::vector<std::string> addedCuts;
  if (text.empty() && (!m.Release.Edition.empty() || !cuts.empty())) {
    std::vector<std::string> words;
    for (const auto& tag : m.Release.Edition) words.push_back(parsedTagWords(tag));
    text = strings::TrimSpace(strings::Join(words, " "));
    // Kept apart from the text so that each cut skips the length test. "Special.Edition" with the
    // cut "Uncut" is cleaned to "Special" and ends as "Special Uncut".
    addedCuts = cuts;
  }
  // Taken while the text still holds its repack words, which are removed further down.
  std::string repack = repackFromMeta(text, m);
  if (text.empty() && addedCuts.empty()) return {"", strings::ToUpper(repack)};
  static const Regexp repackWord = Regexp::MustCompile(R"((?i)\b(?:REPACK\d?|RERIP|PROPER\d?|V[2-4])\b)");
  auto found = repackWord.FindAllString(text, -1);
  if (!found.empty()) {
    // The pattern accepts any digit, while the token test knows a fixed list. "REPACK5" in the
    // edition is found only here, and the first such word is used.
    if (repack.empty()) repack = found.front();
    text = std::string(strings::TrimSpace(repackWord.ReplaceAllLiteralString(text, "")));
  }
  std::string edition;
  if (resolved) {
    // A matched name skips the length test and keeps words such as "Limited", since it came from
    // the variant's own attributes.
    edition = cleanEditionTextWithOptions(text, nullptr, false);
  } else if (std::find(cuts.begin(), cuts.end(), text) != cuts.end()) {
    // A stored edition that is one of the parsed cuts was made from it and stays, however short.
    edition = cleanEditionTextWithOptions(text, nullptr, true);
  } else {
    edition = cleanEditionText(text);
  }
  for (const auto& cut : addedCuts) {
    // A cut already present in the edition, in any letter case, is not added twice.
    if (!strings::Contains(strings::ToLower(edition), strings::ToLower(cut)))
      edition = std::string(strings::TrimSpace(edition + " " + cut));
  }
  // Upper-cased because a word taken from the edition text keeps the letter case it had there.
  return {edition, strings::ToUpper(repack)};
}

}  // namespace pomex::metadata
