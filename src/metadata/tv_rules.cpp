// The TV-episode text rules: IMDb episode search, English test, series title, generic and
// series-equal episode titles, TVDB alias names.
#include <algorithm>
#include <cstdlib>

#include "base/regex.h"
#include "base/strings.h"
#include "metadata/internal.h"

namespace pomex::metadata {

// Holds the text rules that the TV episode step uses to search an IMDb list and to judge titles,
// languages and aliases. The functions share no state; their patterns are static locals, compiled
// once. "Nothing found" comes back as 0, false, an empty string or an empty optional, not as an
// error. Episode numbers pass through the parser here, which takes 1 to 18 digits so that the
// value fits int64_t: "07" gives 7, "7a" gives 0.
int64_t parseIMDBEpisodeNumber(std::string_view text) {
  std::string t(strings::TrimSpace(text));
  if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos) return 0;
  int64_t n = std::atoll(t.c_str());
  return n >= 1 ? n : 0;
}

// Tries the air date, then season and episode, then position in the whole run; a pass that finds
// nothing falls through to the next.
std::optional<api::IMDBEpisode> findIMDBEpisode(const std::vector<api::IMDBEpisode>& episodes, int64_t season,
                                                int64_t episode, std::string_view airDate) {
  if (episodes.empty()) return std::nullopt;
  static const Regexp date = Regexp::MustCompile(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  // Four entries are the whole match plus year, month and day; a blank or malformed date skips
  // this pass.
  if (auto m = date.FindStringSubmatch(strings::TrimSpace(airDate)); m.size() == 4) {
    int64_t y = std::atoll(m[1].c_str()), mo = std::atoll(m[2].c_str()), d = std::atoll(m[3].c_str());
    for (const auto& e : episodes) {
      if (e.ReleaseDate.Year == y && e.ReleaseDate.Month == mo && e.ReleaseDate.Day == d) return e;
    }
  }
  if (season > 0 && episode > 0) {
    for (const auto& e : episodes) {
      if (e.Season == season && parseIMDBEpisodeNumber(e.EpisodeText) == episode) return e;
    }
  }
  // With no season, the episode counts across seasons: with two complete seasons of 12, episode 14
  // is index 13, season 2 episode 2.
  if (season == 0 && episode > 0) {
    std::vector<api::IMDBEpisode> numbered;
    for (const auto& e : episodes) {
      // Entries without a positive season and number would shift the count, so they are left out.
      if (e.Season > 0 && parseIMDBEpisodeNumber(e.EpisodeText) > 0) numbered.push_back(e);
    }
    std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) {
      if (a.Season != b.Season) return a.Season < b.Season;
      return parseIMDBEpisodeNumber(a.EpisodeText) < parseIMDBEpisodeNumber(b.EpisodeText);
    });
    if (static_cast<int64_t>(numbered.size()) >= episode) return numbered[static_cast<size_t>(episode - 1)];
  }
  return std::nullopt;
}

// One filled override is enough; a blank one counts as not given.
bool hasManualSeasonEpisodeOverrides(const api::ReleaseNameOverrides& o) {
  return (o.Season && !strings::TrimSpace(*o.Season).empty()) || (o.Episode && !strings::TrimSpace(*o.Episode).empty());
}

bool isEnglishLanguage(std::string_view language) {
  // Folding case and underscores lets "en_US" pass as "en-us" by its prefix.
  std::string t = strings::ReplaceAll(strings::ToLower(strings::TrimSpace(language)), "_", "-");
  if (t.empty()) return false;
  return t == "en" || t == "eng" || t == "english" || strings::HasPrefix(t, "en-");
}

// Precedence is TMDB, TVDB, TVmaze, then the release's own title and subtitle.
std::string resolveSeriesTitle(const api::ExternalMetadata& r, const api::PreparedMetadata& meta) {
  for (const std::string* s : {r.TMDB ? &r.TMDB->Title : nullptr, r.TVDB ? &r.TVDB->Name : nullptr,
                               r.TVmaze ? &r.TVmaze->Name : nullptr, &meta.Release.Title}) {
    if (s && !strings::TrimSpace(*s).empty()) return std::string(strings::TrimSpace(*s));
  }
  return std::string(strings::TrimSpace(meta.Release.Subtitle));
}

// The patterns cover the whole text, so "Episode #5" and "TBA" are generic but "Episode 5: Home"
// is not. Blank text is generic too.
bool isGenericEpisodeTitle(std::string_view text) {
  static const Regexp numbered = Regexp::MustCompile(
      R"((?i)^episode\s*#?\s*(?:\d+|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty)\s*$)");
  static const Regexp placeholder = Regexp::MustCompile(R"((?i)^(?:tba|tbd|tbc|tdc)$)");
  std::string_view t = strings::TrimSpace(text);
  return t.empty() || numbered.MatchString(t) || placeholder.MatchString(t);
}

std::string sanitizeEpisodeTitle(std::string_view text) {
  return isGenericEpisodeTitle(text) ? "" : std::string(strings::TrimSpace(text));
}

// Keeps only lower-cased letters and digits, so "Foo: Bar!" and "foo bar" share the key "foobar".
std::string titleIdentityKey(std::string_view text) {
  std::string out;
  std::string_view t = strings::TrimSpace(text);
  for (size_t i = 0; i < t.size();) {
    auto d = strings::DecodeRune(t.substr(i));
    if (strings::IsLetter(d.rune) || strings::IsDigit(d.rune)) strings::AppendRune(out, strings::ToLowerRune(d.rune));
    // Moves on by at least one byte, or a zero-size decode would loop forever.
    i += d.size > 0 ? static_cast<size_t>(d.size) : 1;
  }
  return out;
}

bool episodeTitleMatchesSeriesTitle(std::string_view title, const api::ExternalMetadata& r,
                                    const api::PreparedMetadata& meta) {
  std::string key = titleIdentityKey(title);
  // Short keys could match by chance, and an empty key would equal that of a blank candidate. The
  // size is in bytes, not letters.
  if (key.size() < 6) return false;
  std::vector<const std::string*> candidates = {&meta.Release.Title, &meta.Release.Subtitle};
  if (r.TMDB) candidates.insert(candidates.end(), {&r.TMDB->Title, &r.TMDB->OriginalTitle});
  if (r.IMDB) candidates.push_back(&r.IMDB->Title);
  if (r.TVDB) candidates.insert(candidates.end(), {&r.TVDB->Name, &r.TVDB->NameEnglish});
  if (r.TVmaze) candidates.push_back(&r.TVmaze->Name);
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const std::string* c) { return titleIdentityKey(*c) == key; });
}

aliasNameYear parseTVDBAliasNameYear(std::string_view alias) {
  static const Regexp year = Regexp::MustCompile(R"(\b(19\d{2}|20\d{2})\b)");
  static const Regexp yearPart = Regexp::MustCompile(R"(\s*\(?\b(?:19\d{2}|20\d{2})\b\)?\s*)");
  aliasNameYear out;
  std::string t(strings::TrimSpace(alias));
  if (t.empty()) return out;
  auto years = year.FindAllString(t, -1);
  std::string name = t;
  if (!years.empty()) {
    // The last year wins, but all years leave the name: "Show 1999 (2004)" gives "Show" and 2004.
    out.Year = std::atoll(years.back().c_str());
    name = yearPart.ReplaceAllLiteralString(t, " ");
    // Other brackets go too, but only if a year was found: "Show (US) (2005)" becomes "Show US",
    // while "Show (US)" stays.
    name = strings::ReplaceAll(strings::ReplaceAll(name, "(", " "), ")", " ");
  }
  out.Name = strings::Join(strings::Fields(name), " ");
  out.Found = !out.Name.empty();
  // An alias of years alone, such as "1923 (2022)", leaves no name, so the year is dropped with
  // it.
  if (!out.Found) out.Year = 0;
  return out;
}

}  // namespace pomex::metadata
