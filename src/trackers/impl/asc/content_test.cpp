// The ASC content values by table: which source wins, and the texts made from them.
#include "trackers/impl/asc/content.h"

#include <gtest/gtest.h>

namespace pomex::trackers::impl::asc {
namespace {

// Creates the TMDB record on first use and returns the same one afterwards, so a test can set its
// fields one by one. Calling it, even through ptBR, makes the record present, which matters to
// resolvers that test for presence.
api::TMDBMetadata& tmdb(api::PreparedMetadata& m) {
  if (!m.ExternalMetadata.TMDB) m.ExternalMetadata.TMDB.emplace();
  return *m.ExternalMetadata.TMDB;
}
api::TMDBLocalizedData& ptBR(api::PreparedMetadata& m) { return tmdb(m).Localized["pt-BR"]; }

// The rows cover trimming and upper-casing, then the fallback for an empty or unknown category:
// the pack flag or a season makes it TV, neither makes it MOVIE.
TEST(ASCContent, Category) {
  struct Case {
    std::string category;
    bool pack;
    int64_t season;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{" tv ", false, 0, "TV"},
                                         {"Movie", false, 0, "MOVIE"},
                                         {"", true, 0, "TV"},
                                         {"", false, 0, "MOVIE"},
                                         {"ANIME", false, 1, "TV"}}) {
    api::PreparedMetadata m;
    m.ExternalIDs.Category = c.category;
    m.TVPack = c.pack;
    m.SeasonInt = c.season;
    EXPECT_EQ(categoryOf(m), c.want) << c.category;
  }
}

TEST(ASCContent, DisplayTitle) {
  api::PreparedMetadata film;
  ptBR(film).Title = "Matrix";
  tmdb(film).OriginalTitle = "The Matrix";
  EXPECT_EQ(resolveDisplayTitle(film), "Matrix (The Matrix)");
  // Differs from the localized title only in case, so no bracketed companion is added.
  tmdb(film).OriginalTitle = "MATRIX";
  EXPECT_EQ(resolveDisplayTitle(film), "Matrix");

  api::PreparedMetadata series;
  series.ExternalIDs.Category = "TV";
  ptBR(series).Title = "Show";
  tmdb(series).Title = "Show";
  // Must not show up: a series takes its companion from Title, which here equals the localized
  // title.
  tmdb(series).OriginalTitle = "Das Show";
  EXPECT_EQ(resolveDisplayTitle(series), "Show");

  // No TMDB record, so only the last fallback list applies. The fields are filled from the weakest
  // to the strongest, each overriding the one before.
  api::PreparedMetadata bare;
  bare.SourcePath = "/media/Some.Release.mkv";
  EXPECT_EQ(resolveDisplayTitle(bare), "Some.Release.mkv");
  bare.ReleaseName = "Some Release";
  EXPECT_EQ(resolveDisplayTitle(bare), "Some Release");
  bare.Release.Title = "Some";
  EXPECT_EQ(resolveDisplayTitle(bare), "Some");
}

// What the metadata service's genre words do, for the tests: first letter upper-cased (Latin
// letters with and without the cedilla accents used here) and one known translation.
GenreText testGenreText() {
  GenreText t;
  // The translation comes back in lower case, so the expected "Drama" shows that capitalising runs
  // after translating.
  t.translate = [](std::string_view g) { return g == "Drama" ? std::string("drama") : std::string(); };
  t.capitalize = [](std::string_view g) {
    std::string s(g);
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.empty()) return s;
    // Only a plain a to z is changed. That is enough for "ação", whose first byte is an ordinary
    // "a".
    if (s.front() >= 'a' && s.front() <= 'z') s.front() = static_cast<char>(s.front() - 'a' + 'A');
    return s;
  };
  return t;
}

TEST(ASCContent, OverviewAndGenres) {
  api::PreparedMetadata m;
  m.ExternalIDs.Category = "TV";
  m.SeasonInt = 2;
  m.EpisodeInt = 5;
  ptBR(m).EpisodeOverview = "Episódio";
  ptBR(m).Overview = "Série";
  tmdb(m).Overview = "English";
  EXPECT_EQ(resolveOverview({{"overview", "  "}}, m), "Episódio") << "a blank answer does not count";
  EXPECT_EQ(resolveOverview({{"overview", " Minha "}}, m), "Minha");
  // With the category a film and both numbers 0, the scoped check fails, although the episode text
  // is still in the record.
  m.ExternalIDs.Category = "MOVIE";
  m.SeasonInt = m.EpisodeInt = 0;
  EXPECT_EQ(resolveOverview({}, m), "Série") << "a film never takes the episode text";
  // Non-empty before trimming, so it is chosen over the English text and then trimmed to nothing.
  ptBR(m).Overview = "   ";
  EXPECT_EQ(resolveOverview({}, m), "") << "a blank localized text ends the search";

  api::PreparedMetadata g;
  ptBR(g).Genres = "ação, aventura";
  EXPECT_EQ(resolveGenres({}, g, testGenreText()), "Ação, Aventura");
  // The user's answer replaces the localized list and is trimmed but not capitalised.
  EXPECT_EQ(resolveGenres({{"genre", " drama "}}, g, testGenreText()), "drama");
  api::PreparedMetadata en;
  // The blank middle entry has to disappear without leaving a double comma.
  tmdb(en).Genres = "Drama, , unheard";
  EXPECT_EQ(resolveGenres({}, en, testGenreText()), "Drama, Unheard") << "translated, else kept; capitalised";
  EXPECT_EQ(resolveGenres({}, en, {}), "Drama, unheard") << "without the service's words: as written";
}

TEST(ASCContent, TrailerIDsRuntimeAndLists) {
  api::PreparedMetadata m;
  tmdb(m).YouTube = " abc123 ";
  EXPECT_EQ(resolveTrailer(m), "https://www.youtube.com/watch?v=abc123");
  tmdb(m).YouTube = "https://example.com/t";
  EXPECT_EQ(resolveTrailer(m), "https://example.com/t");
  // An upper-case scheme does not match the prefix test, so the whole text is escaped as if it
  // were an id.
  tmdb(m).YouTube = "HTTPS://x";
  EXPECT_EQ(resolveTrailer(m), "https://www.youtube.com/watch?v=HTTPS%3A%2F%2Fx");

  api::PreparedMetadata ids;
  ids.ExternalIDs.IMDBID = 42;
  EXPECT_EQ(resolveIMDbIDText(ids), "tt0000042");
  ids.ExternalIDs.IMDBID = 0;
  EXPECT_EQ(resolveIMDbIDText(ids), "");

  // The rows cover the plural, the singular, the edge just below an hour, the zero padding and a
  // runtime of 0.
  struct Run {
    int64_t minutes;
    std::string want;
  };
  for (const auto& r : std::vector<Run>{{125, "2 horas e 05 minutos"},
                                        {60, "1 hora e 00 minutos"},
                                        {59, "59 minutos"},
                                        {5, "05 minutos"},
                                        {0, ""}}) {
    api::PreparedMetadata rt;
    tmdb(rt).Runtime = r.minutes;
    rt.ExternalMetadata.IMDB.emplace();
    // A decoy: 90 would give "1 hora e 30 minutos", which no row expects, not even the one where
    // TMDB has 0.
    rt.ExternalMetadata.IMDB->RuntimeMinutes = 90;
    EXPECT_EQ(resolveRuntime(rt), r.want) << r.minutes << ": the TMDB record decides when present";
  }

  api::PreparedMetadata c;
  // One entry with a blank name makes the list non-empty, so "Brazil" from IMDB is not used.
  tmdb(c).ProductionCountries = {{"BR", " "}};
  c.ExternalMetadata.IMDB.emplace();
  c.ExternalMetadata.IMDB->CountryList = "Brazil";
  c.ExternalMetadata.IMDB->Stars = {{"nm1", " A "}, {"nm2", " "}};
  EXPECT_EQ(resolveCountries(c), "");
  EXPECT_EQ(resolveCast(c), (std::vector<std::string>{"A"}));
  // Once TMDB has a cast it replaces the IMDB stars and keeps its empty entry.
  tmdb(c).Cast = {"X", ""};
  EXPECT_EQ(resolveCast(c), (std::vector<std::string>{"X", ""}));
  // ReleaseDate is empty here, so the first air date is the next candidate.
  tmdb(c).FirstAirDate = "2020-01-02";
  EXPECT_EQ(resolveReleaseDate(c), "2020-01-02");
}

}  // namespace
}  // namespace pomex::trackers::impl::asc
