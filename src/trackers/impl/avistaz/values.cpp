/*
 * Derives the form and search values of an upload from the prepared release, without changing it.
 * The category is settled first, and through isTV it steers the slug, the TVDB lookup and the year
 * handling in editName. Resolution and rip type are normalised to names and then mapped to the
 * site's ids, with "0" where there is no match. Languages go through one lookup table. The
 * description and the release name are cleaned in steps whose order matters.
 */
#include "trackers/impl/avistaz/values.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/session.h"

namespace pomex::trackers::impl::avistaz {

namespace {

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Points into m, so the result is valid only while m lives and keeps its record; null when there
// is none.
const api::TMDBMetadata* tmdbOf(const api::PreparedMetadata& m) {
  return m.ExternalMetadata.TMDB ? &*m.ExternalMetadata.TMDB : nullptr;
}

// A whole decimal number, or nothing.
std::optional<int64_t> decimal(std::string_view s) {
  int64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Requires the number to use up the whole text: "576" gives 576, while "576p", a blank or a
  // value too large for int64_t gives nothing.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// Takes the first non-blank of three sources and falls back to "MOVIE", so the result is never
// blank. categoryID therefore returns "" only for an explicit other value such as "music".
std::string category(const api::PreparedMetadata& m) {
  if (std::string c = trimmed(m.ExternalIDs.Category); !c.empty()) return c;
  if (std::string c = trimmed(m.DarodIrarCategory); !c.empty()) return c;
  if (const auto* t = tmdbOf(m); t && !strings::TrimSpace(t->Category).empty()) return t->Category;
  return "MOVIE";
}

std::string categoryID(const api::PreparedMetadata& m) {
  std::string c = strings::ToUpper(strings::TrimSpace(category(m)));
  if (c == "TV") return "2";
  if (c == "MOVIE") return "1";
  return "";
}

bool isTV(const api::PreparedMetadata& m) { return strings::EqualFold(category(m), "TV"); }

std::string categorySlug(const api::PreparedMetadata& m) { return isTV(m) ? "tv" : "movie"; }

std::string imdbForLookup(const api::PreparedMetadata& m) {
  // Pads to at least seven digits: 12345 gives "tt0012345", and an eight-digit id is kept whole.
  return m.ExternalIDs.IMDBID != 0 ? Sprintf("tt%07d", m.ExternalIDs.IMDBID) : "";
}

std::string tmdbForLookup(const api::PreparedMetadata& m) {
  return m.ExternalIDs.TMDBID != 0 ? std::to_string(m.ExternalIDs.TMDBID) : "";
}

std::string tvdbForLookup(const api::PreparedMetadata& m) {
  // The TVDB id is used for TV only, so a movie that happens to carry one gives "".
  return isTV(m) && m.ExternalIDs.TVDBID > 0 ? std::to_string(m.ExternalIDs.TVDBID) : "";
}

std::string lookupTitle(const api::PreparedMetadata& m) {
  if (std::string t = trimmed(m.Release.Title); !t.empty()) return t;
  if (const auto* t = tmdbOf(m))
    if (std::string s = trimmed(t->Title); !s.empty()) return s;
  return trimmed(m.Filename);
}

std::string tvCode(const api::PreparedMetadata& m) {
  // Both numbers must be positive, so a season pack without an episode gives "", and so does
  // season 0. Season 1, episode 5 gives "S01E05".
  if (m.SeasonInt <= 0 || m.EpisodeInt <= 0) return "";
  return Sprintf("S%02dE%02d", m.SeasonInt, m.EpisodeInt);
}

std::string detectResolution(std::string_view releaseName) {
  std::string name = strings::ToLower(strings::TrimSpace(releaseName));
  // The order decides when a name contains several of these: with both "2160p" and "1080p" the
  // result is "2160p". A height outside the list, such as 1440p, gives "".
  for (const char* r : {"4320p", "2160p", "1080p", "1080i", "720p", "576p", "576i", "480p", "480i"})
    if (strings::Contains(name, r)) return r;
  return "";
}

std::string resolutionValue(const api::PreparedMetadata& m) {
  std::string value = trimmed(m.Release.Resolution);
  if (value.empty()) value = detectResolution(m.ReleaseName);
  // Only BDMV discs get a width x height value; other releases keep the text as it is, possibly
  // empty.
  if (!strings::EqualFold(strings::TrimSpace(m.DiscType), "BDMV") || value.empty()) return value;
  std::string_view h = value;
  h = strings::TrimSuffix(h, "p");
  h = strings::TrimSuffix(h, "i");
  auto height = decimal(strings::ToLower(h));
  // Text that isn't a plain height, such as "1920x1080", is returned unchanged.
  if (!height || *height <= 0) return value;
  // Assumes a 16:9 picture and rounds to the nearest whole width: 1080 gives 1920, so "1080p"
  // becomes "1920x1080"; 480 gives 853.33, so 853.
  auto width = static_cast<int64_t>(static_cast<double>(*height) * 16.0 / 9.0 + 0.5);
  return Sprintf("%dx%d", width, *height);
}

std::string videoQualityID(const api::PreparedMetadata& m, const siteDefinition& site) {
  std::string value = strings::ToLower(strings::TrimSpace(m.Release.Resolution));
  if (value.empty()) value = strings::ToLower(detectResolution(m.ReleaseName));
  // Outside PHD, heights from 1 to 719 share the id "1": "576p" becomes 576 and matches. On PHD
  // the same value isn't in the table below and gives "0".
  if (site.Name != "PHD") {
    std::string digits;
    for (char c : value)
      if (c != 'p' && c != 'i') digits += c;
    if (auto n = decimal(digits); n && *n >= 1 && *n <= 719) return "1";
  }
  // Keys keep their suffix because 1080p and 1080i have different ids. Unlisted values such as
  // "1440p" give "0".
  static const std::map<std::string, std::string, std::less<>> table = {
      {"720p", "2"}, {"1080p", "3"}, {"2160p", "6"}, {"1080i", "7"}, {"4320p", "8"}};
  auto it = table.find(value);
  return it == table.end() ? "0" : it->second;
}

std::string ripTypeName(const api::PreparedMetadata& m) {
  std::string type = strings::ToLower(strings::TrimSpace(m.Type));
  std::string source = strings::ToLower(strings::TrimSpace(m.Source));
  std::string disc = strings::ToLower(strings::TrimSpace(m.DiscType));
  // Disc and remux need a second field to be told apart. When that field doesn't match, they fall
  // through to the table, which has no entry for either, and the name is "".
  if (type == "disc") {
    if (disc == "bdmv") return "BluRay Raw";
    if (disc == "hddvd" || disc == "dvd") return "DVD";
  }
  if (type == "remux") {
    if (strings::Contains(source, "dvd")) return "DVD Remux";
    if (strings::Contains(source, "blu")) return "BluRay REMUX";
  }
  // "encode" maps to BluRay whatever the source is; an encode from the web has to arrive as
  // "webrip" to get its own name.
  static const std::map<std::string, std::string, std::less<>> plain = {
      {"bdrip", "BDRip"},  {"encode", "BluRay"}, {"brrip", "BRRip"},   {"dvdrip", "DVDRip"}, {"hdrip", "HDRip"},
      {"hdtv", "HDTV"},    {"vcd", "VCD"},       {"vcdrip", "VCDRip"}, {"vhsrip", "VHSRip"}, {"vodrip", "VODRip"},
      {"webdl", "WEB-DL"}, {"webrip", "WEBRip"}, {"sdtv", "SDTV"}};
  auto it = plain.find(type);
  return it == plain.end() ? "" : it->second;
}

std::string ripTypeID(const api::PreparedMetadata& m) {
  // Keys must match the names from ripTypeName letter for letter, including the different capitals
  // of "BluRay REMUX" and "DVD Remux". A remux with source "BluRay" becomes "BluRay REMUX" and
  // then "14"; an empty name gives "0".
  static const std::map<std::string, std::string, std::less<>> ids = {
      {"BDRip", "1"},   {"BluRay", "2"},    {"BRRip", "3"},   {"DVD", "4"},           {"DVDRip", "5"},
      {"HDRip", "6"},   {"HDTV", "7"},      {"VCD", "8"},     {"VCDRip", "9"},        {"VHSRip", "10"},
      {"VODRip", "11"}, {"WEB-DL", "12"},   {"WEBRip", "13"}, {"BluRay REMUX", "14"}, {"BluRay Raw", "15"},
      {"SDTV", "16"},   {"DVD Remux", "17"}};
  auto it = ids.find(ripTypeName(m));
  return it == ids.end() ? "0" : it->second;
}

std::pair<std::string, bool> languageID(std::string_view language) {
  // Built once, on the first call. The rows list an id with its accepted names, and the loop below
  // turns them round into name to id.
  static const std::map<std::string, std::string, std::less<>> names = [] {
    const std::vector<std::pair<const char*, std::vector<const char*>>> rows = {
        {"7", {"ar", "ara", "arabic"}},
        {"22", {"no", "nb", "nor", "nob", "norwegian"}},
        {"27", {"yue", "cantonese"}},
        {"33", {"zh", "zho", "chinese"}},
        {"41", {"da", "dan", "danish"}},
        {"43", {"nl", "nld", "dut", "dutch"}},
        {"45", {"en", "eng", "english"}},
        {"51", {"fi", "fin", "finnish"}},
        {"52", {"fr", "fra", "fre", "french"}},
        {"58", {"de", "deu", "ger", "german"}},
        {"64", {"he", "heb", "hebrew"}},
        {"66", {"hi", "hin", "hindi"}},
        {"72", {"id", "ind", "indonesian"}},
        {"74", {"it", "ita", "italian"}},
        {"76", {"ja", "jpn", "japanese"}},
        {"85", {"ko", "kor", "korean"}},
        {"97", {"ms", "msa", "may", "malay"}},
        {"114", {"pl", "pol", "polish"}},
        {"116", {"pt", "por", "portuguese"}},
        {"123", {"ru", "rus", "russian"}},
        {"132", {"es", "spa", "spanish"}},
        {"134", {"sv", "swe", "swedish"}},
        {"136", {"tl", "tgl", "tagalog", "filipino"}},
        {"137", {"th", "tha", "thai"}},
        {"145", {"tr", "tur", "turkish"}},
        {"147", {"uk", "ukr", "ukrainian"}},
        {"154", {"vi", "vie", "vietnamese"}},
    };
    std::map<std::string, std::string, std::less<>> out;
    // emplace keeps the first entry, so a name added to two rows would silently stay with the
    // earlier one.
    for (const auto& [id, accepted] : rows)
      for (const char* n : accepted) out.emplace(n, id);
    return out;
  }();
  // Table names are lower case, and so is the text looked up. The whole text must match: "pt" is
  // found, "pt-BR" isn't.
  auto it = names.find(strings::ToLower(strings::TrimSpace(language)));
  if (it == names.end()) return {"", false};
  return {it->second, true};
}

std::pair<std::vector<std::string>, std::vector<std::string>> languageValues(const api::PreparedMetadata& m) {
  auto ids = [](const std::vector<std::string>& languages) {
    // Works on ids rather than names, so "eng" and "English" collapse into one "45". The order is
    // that of text, which puts "123" before "45". Languages without an id are left out silently.
    std::set<std::string> found;
    for (const auto& l : languages)
      if (auto [id, ok] = languageID(l); ok) found.insert(id);
    return std::vector<std::string>(found.begin(), found.end());
  };
  return {ids(m.AudioLanguages), ids(m.SubtitleLanguages)};
}

std::string absoluteURL(std::string_view base, std::string_view link) {
  std::string_view l = strings::TrimSpace(link);
  // The scheme test is case-sensitive. Anything else is taken as a path on the site, and an empty
  // link gives the base with a closing "/".
  if (strings::HasPrefix(l, "http://") || strings::HasPrefix(l, "https://")) return std::string(l);
  return std::string(strings::TrimRight(base, "/")) + "/" + std::string(strings::TrimLeft(l, "/"));
}

std::string extractPatternGroup(std::string_view pattern, std::string_view text) {
  auto re = Regexp::Compile(pattern);
  // A pattern that doesn't compile gives "", just like one that doesn't match, so callers can't
  // tell the two apart.
  if (!re) return "";
  auto m = re->FindStringSubmatch(text);
  return m.size() > 1 ? trimmed(m[1]) : "";
}

std::string stringValue(std::string_view jsonValue) {
  std::string_view v = strings::TrimSpace(jsonValue);
  // Bare true and false are answered here, before the text goes to the scalar reader.
  if (v == "true" || v == "false") return std::string(v);
  auto text = commonhttp::JSONScalarText(v, commonhttp::NumberText::kShortest);
  return text ? trimmed(*text) : "";
}

// Keeps the order of first appearance; the set only tells what has been seen. " Heist , New
// York,HEIST" gives "heist" and "new york".
std::vector<std::string> splitKeywords(std::string_view text) {
  std::vector<std::string> out;
  if (strings::TrimSpace(text).empty()) return out;
  std::set<std::string> seen;
  for (const auto& piece : strings::Split(text, ",")) {
    std::string k = strings::ToLower(strings::Join(strings::Fields(piece), " "));
    // insert reports false for a known keyword, so one call both checks and records it.
    if (k.empty() || !seen.insert(k).second) continue;
    out.push_back(std::move(k));
  }
  return out;
}

std::string buildDescription(std::string_view text) {
  std::string s = trimmed(text);
  if (s.empty()) return "";
  static const Regexp nfo =
      Regexp::MustCompile(R"((?is)\[center\]\[spoiler=.*? NFO:\]\[code\].*?\[/code\]\[/spoiler\]\[/center\])");
  static const Regexp links = Regexp::MustCompile(R"((?:https?://|www\.)\S+)");
  static const Regexp layout =
      Regexp::MustCompile(R"((?is)\[/?(?:size|align|left|center|right|img|table|tr|td|spoiler|url)[^\]]*\])");
  // The NFO block must go first: its pattern needs the center and spoiler tags, and once the
  // layout step had removed those, the NFO text would stay in the description.
  s = nfo.ReplaceAllLiteralString(s, "");
  s = links.ReplaceAllLiteralString(s, "");
  // Drops just the tags, not the text between them. Tags outside the list, such as [b], stay.
  s = layout.ReplaceAllLiteralString(s, "");
  s = trimmed(s);
  std::string escaped;
  // One pass over the characters, so the ampersand of an entity just written isn't escaped again.
  // It has to come before the lines are joined, or the line-break tags would be escaped too.
  for (char c : s) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&#34;";
        break;
      default:
        escaped += c;
    }
  }
  std::vector<std::string> lines;
  for (const auto& line : strings::Split(escaped, "\n"))
    if (std::string l = trimmed(line); !l.empty()) lines.push_back(std::move(l));
  return strings::Join(lines, "<br>\n");
}

namespace {

// The original title goes from the name only when the name also carries another title (a
// translated one); where it is the only title, as with most English films, it stays.
std::string dropOriginalTitle(std::string name, const api::PreparedMetadata& m) {
  const auto* t = tmdbOf(m);
  if (!t) return name;
  std::string original = trimmed(t->OriginalTitle);
  if (original.empty()) return name;
  // The "AKA" that joined the two titles goes with it ("Title AKA Original 2008" gives
  // "Title 2008", not "Title AKA 2008").
  const std::string quoted = QuoteMeta(original);
  // Covers the original title on either side of the "AKA", in any case.
  auto aka = Regexp::Compile(R"((?i)(?:\bAKA[\s.]+)" + quoted + "|" + quoted + R"([\s.]+AKA\b))");
  std::string removed = aka ? aka->ReplaceAllLiteralString(name, "") : name;
  // Also removes the original title where no "AKA" stood next to it. Unlike the pattern above,
  // this match is case-sensitive.
  removed = strings::ReplaceAll(removed, original, "");
  for (std::string_view other : {std::string_view(m.Release.Title), std::string_view(t->Title)}) {
    std::string title = trimmed(other);
    if (title.empty() || strings::EqualFold(title, original)) continue;
    // Looks in the shortened name, not the full one. With original "Ringu" and other title "Ring",
    // "Ringu 1998" shortens to " 1998", which has no "Ring", so the full name is kept; the full
    // name would have matched by accident.
    if (strings::Contains(removed, title)) return removed;
  }
  return name;
}

}  // namespace

// Picks a base name, then edits it step by step. Removals may leave double blanks behind, which
// the last line collapses.
std::string editName(const siteDefinition& site, const api::PreparedMetadata& m) {
  std::string name;
  for (std::string_view s :
       {std::string_view(m.ReleaseName), std::string_view(m.ReleaseNameNoTag), std::string_view(m.Filename)}) {
    name = trimmed(s);
    // Stops at the first non-blank candidate; when all three are blank, name ends up empty.
    if (!name.empty()) break;
  }
  // Runs before the edits below, while the titles in the name are still whole; removing a word
  // such as "LIMITED" first could break a title that contains it.
  name = dropOriginalTitle(std::move(name), m);
  name = strings::ReplaceAll(name, "Dubbed", "");
  name = strings::ReplaceAll(name, "Dual-Audio", "");
  if (site.Name == "PHD") {
    static const Regexp limited = Regexp::MustCompile(R"((?i)\bLIMITED\b)");
    static const Regexp criterion = Regexp::MustCompile(R"((?i)\bCriterion Collection\b)");
    static const Regexp anniversary = Regexp::MustCompile(R"((?i)\b\d{1,3}(?:st|nd|rd|th)\s+Anniversary Edition\b)");
    static const Regexp directors = Regexp::MustCompile("(?i)\\bDirector['\u2019`]s\\s+Cut\\b");
    static const Regexp extended = Regexp::MustCompile(R"((?i)\bExtended\s+Cut\b)");
    static const Regexp theatrical = Regexp::MustCompile(R"((?i)\bTheatrical\s+Cut\b)");
    name = limited.ReplaceAllLiteralString(name, "");
    name = criterion.ReplaceAllLiteralString(name, "");
    name = anniversary.ReplaceAllLiteralString(name, "");
    name = directors.ReplaceAllLiteralString(name, "DC");
    name = extended.ReplaceAllLiteralString(name, "Extended");
    name = theatrical.ReplaceAllLiteralString(name, "Theatrical");
  }
  std::string group = strings::ToLower(strings::TrimPrefix(strings::TrimSpace(m.Tag), "-"));
  if (group.empty() || group == "nogrp" || group == "nogroup" || group == "unknown" || group == "unk") {
    // Removes an existing marker before the site's own is added: "Film-NOGRP" becomes
    // "Film-NoGroup" on CZ, "Film-NOGROUP" on PHD and plain "Film" on AZ. "unknown" stands before
    // "unk" because the first matching alternative wins, and "unk" would leave "nown" behind.
    static const Regexp noGroup = Regexp::MustCompile(R"((?i)-(?:nogrp|nogroup|unknown|unk))");
    name = noGroup.ReplaceAllLiteralString(name, "");
    if (site.Name == "CZ") name += "-NoGroup";
    if (site.Name == "PHD") name += "-NOGROUP";
  }
  if (isTV(m) && m.Release.Year > 0) {
    std::string year = std::to_string(m.Release.Year);
    // TV names carry no year on PHD, where "Show 2019 S01E02" becomes "Show S01E02". The other
    // sites want it after the title: "Show S01E02" becomes "Show 2019 S01E02". Without a title
    // there is no place to insert it, and the name is left alone.
    if (site.Name == "PHD") {
      name = strings::ReplaceAll(name, year, "");
    } else if (!strings::TrimSpace(m.Release.Title).empty()) {
      name = strings::Replace(name, m.Release.Title, m.Release.Title + " " + year, 1);
    }
  }
  // Splitting on blanks and joining again closes the gaps left by the removals and trims both
  // ends.
  return strings::Join(strings::Fields(name), " ");
}

}  // namespace pomex::trackers::impl::avistaz
