/*
 * Works out the texts of an ASC upload from one prepared release, reading only what the release
 * already holds. Most resolvers list candidates in order of preference and hand them to
 * firstNonEmpty, which trims them and takes the first with text; a few let the first record or
 * list present decide, even when its value turns out blank. localized and orEmpty put empty
 * records in place of absent ones, so a candidate can be read without a null check. categoryOf
 * steers the title and overview choices, and the user's answers override overview and genres.
 */
#include "trackers/impl/asc/content.h"

#include <initializer_list>
#include <string_view>

#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "web/url.h"

namespace pomex::trackers::impl::asc {

namespace {

inline constexpr std::string_view kYouTubeWatch = "https://www.youtube.com/watch?v=";

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Whitespace counts as nothing: {"  ", " Show "} gives "Show". The result is a copy, so the views
// need to live only until the call returns.
std::string firstNonEmpty(std::initializer_list<std::string_view> candidates) {
  for (std::string_view c : candidates)
    if (std::string t = trimmed(c); !t.empty()) return t;
  return "";
}

// The pt-BR entry of the TMDB record; an empty one when there is none.
const api::TMDBLocalizedData& localized(const api::PreparedMetadata& m) {
  // Static because a reference is returned: the empty record has to outlive the call.
  static const api::TMDBLocalizedData none;
  if (!m.ExternalMetadata.TMDB) return none;
  auto it = m.ExternalMetadata.TMDB->Localized.find("pt-BR");
  return it == m.ExternalMetadata.TMDB->Localized.end() ? none : it->second;
}

// Reading a field of an absent provider record then yields that field's default instead of
// dereferencing an empty optional. Each record type gets its own static.
template <class T>
const T& orEmpty(const std::optional<T>& record) {
  static const T none;
  return record ? *record : none;
}

// A missing answer and a blank one both come back as "", so callers need one test to fall through
// to the metadata.
std::string answer(const Answers& answers, const std::string& key) {
  auto it = answers.find(key);
  return it == answers.end() ? "" : trimmed(it->second);
}

}  // namespace

Answers ascAnswers(const api::PreparedMetadata& m) {
  auto it = m.TrackerQuestionnaireAnswers.find("ASC");
  return it == m.TrackerQuestionnaireAnswers.end() ? Answers{} : it->second;
}

// Any category but TV and MOVIE is ignored and the pack flag, season and episode decide: "ANIME"
// with season 1 is TV, without any of the three it is MOVIE.
std::string categoryOf(const api::PreparedMetadata& m) {
  std::string c = strings::ToUpper(strings::TrimSpace(m.ExternalIDs.Category));
  if (c == "TV" || c == "MOVIE") return c;
  return m.TVPack || m.SeasonInt >= 1 || m.EpisodeInt >= 1 ? "TV" : "MOVIE";
}

std::string resolveDisplayTitle(const api::PreparedMetadata& m) {
  if (const auto& tmdb = m.ExternalMetadata.TMDB) {
    std::string title = firstNonEmpty({localized(m).Title, tmdb->Title, m.Release.Title});
    // The name for the brackets differs by category: a series pairs the localized title with
    // TMDB's general title, a film with its original title.
    std::string companion =
        categoryOf(m) == "TV" ? firstNonEmpty({tmdb->Title, m.Release.Title}) : trimmed(tmdb->OriginalTitle);
    // The comparison ignores case, which avoids results such as "Matrix (MATRIX)".
    if (!title.empty() && !companion.empty() && !strings::EqualFold(title, companion))
      return title + " (" + companion + ")";
    if (!title.empty()) return title;
  }
  // Reached without a TMDB record, or when none of the candidates above had text.
  return firstNonEmpty({m.Release.Title, m.ReleaseName, pathutil::Base(m.SourcePath)});
}

std::string resolvePoster(const api::PreparedMetadata& m) {
  return firstNonEmpty({localized(m).Poster, orEmpty(m.ExternalMetadata.TMDB).Poster,
                        orEmpty(m.ExternalMetadata.IMDB).Cover, orEmpty(m.ExternalMetadata.TVDB).Poster,
                        orEmpty(m.ExternalMetadata.TVmaze).Poster});
}

// Season 0 never qualifies, not even as a pack. Season 2 does for a TV release that is a pack or
// names an episode.
bool shouldUseScopedTVOverview(const api::PreparedMetadata& m) {
  return m.SeasonInt > 0 && categoryOf(m) == "TV" && (m.TVPack || m.EpisodeInt > 0);
}

std::string resolveOverview(const Answers& answers, const api::PreparedMetadata& m) {
  if (std::string a = answer(answers, "overview"); !a.empty()) return a;
  const auto& loc = localized(m);
  // Emptiness is tested before trimming here and on the next check, so a localized text of spaces
  // ends the search with "" instead of passing on to the other providers.
  if (shouldUseScopedTVOverview(m) && !loc.EpisodeOverview.empty()) return trimmed(loc.EpisodeOverview);
  if (!loc.Overview.empty()) return trimmed(loc.Overview);
  return firstNonEmpty({orEmpty(m.ExternalMetadata.TMDB).Overview, orEmpty(m.ExternalMetadata.IMDB).Plot,
                        orEmpty(m.ExternalMetadata.TVDB).Overview, orEmpty(m.ExternalMetadata.TVmaze).Summary,
                        m.EpisodeOverview});
}

std::string resolveGenres(const Answers& answers, const api::PreparedMetadata& m, const GenreText& text) {
  // Calling an unset std::function throws, hence the tests in both wrappers.
  auto capitalize = [&text](std::string_view g) { return text.capitalize ? text.capitalize(g) : trimmed(g); };
  auto translate = [&text](std::string_view g) { return text.translate ? text.translate(g) : std::string(); };
  if (std::string a = answer(answers, "genre"); !a.empty()) return a;
  std::vector<std::string> names;
  const auto& loc = localized(m);
  // The localized list skips translation, and once it is non-empty it alone decides the result.
  if (!loc.Genres.empty()) {
    for (const auto& part : strings::Split(strings::TrimSpace(loc.Genres), ","))
      if (std::string g = capitalize(strings::TrimSpace(part)); !g.empty()) names.push_back(g);
    return strings::Join(names, ", ");
  }
  std::string source = firstNonEmpty({orEmpty(m.ExternalMetadata.TMDB).Genres, orEmpty(m.ExternalMetadata.IMDB).Genres,
                                      orEmpty(m.ExternalMetadata.TVDB).Genres,
                                      orEmpty(m.ExternalMetadata.TVmaze).Genres, m.Release.Genre});
  for (const auto& part : strings::Split(source, ",")) {
    std::string p = trimmed(part);
    if (p.empty()) continue;
    // A name without a translation is kept as written, so an unknown genre is not lost from the
    // list.
    std::string pt = translate(p);
    if (pt.empty()) pt = p;
    if (std::string g = capitalize(pt); !g.empty()) names.push_back(g);
  }
  return strings::Join(names, ", ");
}

std::string resolveTrailer(const api::PreparedMetadata& m) {
  std::string t = localized(m).TrailerURL;
  if (t.empty()) t = trimmed(orEmpty(m.ExternalMetadata.TMDB).YouTube);
  if (t.empty()) return "";
  // The prefix test is case-sensitive. Text without either prefix is taken as a video id and
  // escaped into the watch address.
  if (strings::HasPrefix(t, "http://") || strings::HasPrefix(t, "https://")) return t;
  return std::string(kYouTubeWatch) + web::QueryEscape(t);
}

std::string resolveIMDbIDText(const api::PreparedMetadata& m) {
  if (std::string t = trimmed(orEmpty(m.ExternalMetadata.IMDB).IMDbIDText); !t.empty()) return t;
  // Padded to at least seven digits: 42 gives tt0000042, while 12345678 keeps its eight.
  return m.ExternalIDs.IMDBID > 0 ? Sprintf("tt%07d", m.ExternalIDs.IMDBID) : "";
}

std::string resolveOriginalLanguage(const api::PreparedMetadata& m) {
  return firstNonEmpty(
      {orEmpty(m.ExternalMetadata.TMDB).OriginalLanguage, orEmpty(m.ExternalMetadata.IMDB).OriginalLanguage,
       orEmpty(m.ExternalMetadata.TVDB).OriginalLanguage, orEmpty(m.ExternalMetadata.TVmaze).Language});
}

// The first record present decides, in the order TMDB, IMDB, TVmaze. A TMDB runtime of 0 therefore
// gives "" even when IMDB has a value.
std::string resolveRuntime(const api::PreparedMetadata& m) {
  int64_t minutes = 0;
  if (m.ExternalMetadata.TMDB) {
    minutes = m.ExternalMetadata.TMDB->Runtime;
  } else if (m.ExternalMetadata.IMDB) {
    minutes = m.ExternalMetadata.IMDB->RuntimeMinutes;
  } else if (m.ExternalMetadata.TVmaze) {
    minutes = m.ExternalMetadata.TVmaze->Runtime;
  }
  if (minutes < 1) return "";
  int64_t hours = minutes / 60, rest = minutes % 60;
  // 125 minutes split into 2 and 5, giving "2 horas e 05 minutos"; 60 gives the singular "1 hora e
  // 00 minutos".
  if (hours >= 1) return Sprintf("%d hora%s e %02d minutos", hours, hours == 1 ? "" : "s", rest);
  return Sprintf("%02d minutos", minutes);
}

std::string resolveCountries(const api::PreparedMetadata& m) {
  // A non-empty TMDB list is final: if all its names are blank the result is "", and the IMDB list
  // is not consulted.
  if (m.ExternalMetadata.TMDB && !m.ExternalMetadata.TMDB->ProductionCountries.empty()) {
    std::vector<std::string> names;
    for (const auto& c : m.ExternalMetadata.TMDB->ProductionCountries)
      if (std::string n = trimmed(c.Name); !n.empty()) names.push_back(n);
    return strings::Join(names, ", ");
  }
  return m.ExternalMetadata.IMDB ? trimmed(m.ExternalMetadata.IMDB->CountryList) : "";
}

// TMDB's list is returned exactly as stored, blanks included; the IMDB names are trimmed and blank
// ones dropped.
std::vector<std::string> resolveCast(const api::PreparedMetadata& m) {
  if (m.ExternalMetadata.TMDB && !m.ExternalMetadata.TMDB->Cast.empty()) return m.ExternalMetadata.TMDB->Cast;
  std::vector<std::string> out;
  if (m.ExternalMetadata.IMDB)
    for (const auto& star : m.ExternalMetadata.IMDB->Stars)
      if (std::string n = trimmed(star.Name); !n.empty()) out.push_back(n);
  return out;
}

// The date keeps its provider's format; formatDate in the description code turns it into
// day/month/year.
std::string resolveReleaseDate(const api::PreparedMetadata& m) {
  const auto& tmdb = orEmpty(m.ExternalMetadata.TMDB);
  return firstNonEmpty({tmdb.ReleaseDate, tmdb.FirstAirDate, orEmpty(m.ExternalMetadata.TVDB).FirstAired,
                        orEmpty(m.ExternalMetadata.TVmaze).Premiered});
}

}  // namespace pomex::trackers::impl::asc
