// Provider answers turned into the provider records a release keeps.
#include "metadata/mapping.h"

#include <cstdlib>

#include "base/strings.h"
#include "metadata/metautil/metautil.h"

namespace pomex::metadata {

namespace {

// Returns an owned copy, so the result may outlive the text the view points into.
std::string trim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Text of blanks counts as empty, and the chosen value comes back trimmed: {"  ", " Lost "} gives
// "Lost". With no usable value the result is "".
std::string firstNonEmpty(std::initializer_list<std::string_view> values) {
  for (auto v : values) {
    if (!strings::TrimSpace(v).empty()) return trim(v);
  }
  return "";
}

std::vector<api::IMDBPerson> people(const std::vector<imdb::Person>& in) {
  std::vector<api::IMDBPerson> out;
  for (const auto& p : in) out.push_back({p.ID, p.Name});
  return out;
}

}  // namespace

// Without a TMDB ID there is no record. The ID and category are taken from ids, not from the
// answer, so the record stays tied to the title that was asked for.
std::optional<api::TMDBMetadata> mapTMDBMetadata(const api::ExternalIDs& ids, const tmdb::MetadataResult& r) {
  if (ids.TMDBID == 0) return std::nullopt;
  api::TMDBMetadata m;
  m.TMDBID = ids.TMDBID;
  m.Category = ids.Category;
  m.IMDBID = r.IMDbID;
  m.TVDBID = r.TVDBID;
  m.Title = r.Title;
  m.OriginalTitle = r.OriginalTitle;
  m.Year = r.Year;
  m.ReleaseDate = r.ReleaseDate;
  m.FirstAirDate = r.FirstAirDate;
  m.LastAirDate = r.LastAirDate;
  m.OriginCountry = r.OriginCountry;
  m.OriginalLanguage = r.OriginalLanguage;
  m.Overview = r.Overview;
  m.Poster = r.Poster;
  m.TMDBPosterPath = r.TMDBPosterPath;
  m.Logo = r.Logo;
  m.TMDBLogo = r.TMDBLogo;
  m.Backdrop = r.Backdrop;
  m.TMDBType = r.TMDBType;
  m.Runtime = r.Runtime;
  m.Genres = r.Genres;
  m.GenreIDs = r.GenreIDs;
  m.Creators = r.Creators;
  m.Directors = r.Directors;
  m.Cast = r.Cast;
  m.MALID = r.MALID;
  m.Anime = r.Anime;
  m.Demographic = r.Demographic;
  m.RetrievedAKA = r.RetrievedAKA;
  m.Keywords = r.Keywords;
  // An answer without localized titles leaves the field at its default instead of dereferencing an
  // empty optional.
  if (r.LocalizedTitles) m.LocalizedTitles = *r.LocalizedTitles;
  m.YouTube = r.YouTube;
  m.Certification = r.Certification;
  m.ProductionCompanies = r.ProductionCompanies;
  m.ProductionCountries = r.ProductionCountries;
  m.Networks = r.Networks;
  m.IMDbMismatch = r.IMDbMismatch;
  m.MismatchedIMDbID = r.MismatchedIMDbID;
  return m;
}

// Either ID is enough: an answer with AniListID 0 but a MALID is kept.
std::optional<api::AniListMetadata> mapAniListMetadata(const tmdb::AniListMetadataResult& r) {
  if (r.AniListID == 0 && r.MALID == 0) return std::nullopt;
  return r;
}

// The numeric form of the IMDb ID decides whether a record exists, and 0 means there is none. The
// record keeps both forms, the number in IMDBID and the provider's text in IMDbIDText.
std::optional<api::IMDBMetadata> mapIMDBMetadata(const imdb::Info& r) {
  int64_t id = metautil::ParseIMDbNumeric(r.IMDbID);
  if (id == 0) return std::nullopt;
  api::IMDBMetadata m;
  m.IMDBID = id;
  m.IMDbIDText = r.IMDbID;
  m.IMDbURL = r.IMDbURL;
  m.Title = r.Title;
  m.Year = r.Year;
  m.EndYear = r.EndYear;
  m.AKA = r.AKA;
  m.Type = r.Type;
  m.Plot = r.Plot;
  m.Rating = r.Rating;
  m.RatingCount = r.RatingCount;
  m.RatingText = r.RatingText;
  m.RuntimeMinutes = r.RuntimeMinutes;
  m.RuntimeText = r.RuntimeText;
  m.Genres = r.Genres;
  m.Country = r.Country;
  m.CountryList = r.CountryList;
  m.Cover = r.Cover;
  m.TVYear = r.TVYear;
  m.OriginalLanguage = r.OriginalLanguage;
  m.Directors = people(r.Directors);
  m.Creators = people(r.Creators);
  m.Writers = people(r.Writers);
  m.Stars = people(r.Stars);
  m.Editions = r.Editions;
  m.SoundMixes = r.SoundMixes;
  // The braced values here and in the loops below fill the api structs by position. Reordering
  // fields in one of those structs would put values in the wrong place, without a compile error
  // where the types agree.
  for (const auto& [k, v] : r.EditionDetails) m.EditionDetails[k] = {v.DisplayName, v.Seconds, v.Minutes, v.Attributes};
  for (const auto& a : r.Akas) m.Akas.push_back({a.Title, a.Country, a.Language, a.Attributes});
  for (const auto& e : r.Episodes) {
    m.Episodes.push_back({e.ID,
                          e.Title,
                          e.ReleaseYear,
                          {e.ReleaseDate.Year, e.ReleaseDate.Month, e.ReleaseDate.Day},
                          e.Season,
                          e.EpisodeText});
  }
  for (const auto& s : r.SeasonsSummary) m.SeasonsSummary.push_back({s.Season, s.Year, s.YearRange});
  return m;
}

// Reads the first four characters after trimming: "2019-05-01" gives 2019, while "19" and "20a9"
// give 0. What follows the fourth character is not looked at. Callers take 0 as "no year".
int64_t parseYearFromDate(std::string_view text) {
  std::string t = trim(text);
  if (t.size() < 4) return 0;
  int64_t y = 0;
  for (int i = 0; i < 4; ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    // Builds the number digit by digit: 2, 20, 201, 2019.
    y = y * 10 + (t[i] - '0');
  }
  return y;
}

// Looks at the record's own name and overview and at the text of its selected episode; the entries
// in Episodes are not searched.
bool tvdbHasEnglishContent(const std::optional<api::TVDBMetadata>& m) {
  if (!m) return false;
  return !strings::TrimSpace(m->NameEnglish).empty() || !strings::TrimSpace(m->OverviewEnglish).empty() ||
         !strings::TrimSpace(m->EpisodeNameEnglish).empty() || !strings::TrimSpace(m->EpisodeOverviewEnglish).empty();
}

// Builds the series part of a record. Episodes and the English episode text are not filled here,
// so they stay empty until a caller or a merge adds them.
std::optional<api::TVDBMetadata> mapTVDBMetadata(int64_t id, std::string_view fallbackName,
                                                 const tvdb::SeriesMetadata& s) {
  api::TVDBMetadata m;
  // The answer's own ID wins over the requested one. If neither is positive there is nothing to
  // identify the series by, and the result is nullopt.
  if (s.TVDBID >= 1) {
    m.TVDBID = s.TVDBID;
  } else if (id >= 1) {
    m.TVDBID = id;
  } else {
    return std::nullopt;
  }
  // The first-aired date gives the default year. It is replaced below when the answer has its own
  // series year.
  m.Year = parseYearFromDate(s.FirstAired);
  if (m.Year != 0) m.YearSource = "first_aired";
  // A series year counts only together with its source. With FirstAired "2004-09-22" and
  // SeriesYear 2005 from a named source, the record ends with 2005 and YearFromAlias set; without
  // the source it keeps 2004 and "first_aired".
  if (s.SeriesYear > 0 && !strings::TrimSpace(s.SeriesYearSource).empty()) {
    m.Year = s.SeriesYear;
    m.YearSource = trim(s.SeriesYearSource);
    m.YearConfidence = trim(s.SeriesYearConfidence);
    m.YearFromAlias = true;
  }
  m.Name = firstNonEmpty({s.Name, fallbackName});
  for (const auto& a : s.Aliases) {
    if (!strings::TrimSpace(a.Name).empty()) m.Aliases.push_back(trim(a.Name));
  }
  m.Overview = trim(s.Overview);
  m.NameEnglish = trim(s.NameEnglish);
  m.OverviewEnglish = trim(s.OverviewEnglish);
  m.FirstAired = trim(s.FirstAired);
  m.Type = trim(s.Type);
  m.Status = trim(s.Status);
  m.Network = trim(s.Network);
  m.OriginalCountry = trim(s.OriginalCountry);
  m.OriginalLanguage = trim(s.OriginalLanguage);
  m.Poster = trim(s.Poster);
  m.Genres = trim(strings::Join(s.Genres, ", "));
  // Episode text is still empty at this point, so the series fields suffice; mergeTVDBMetadata
  // works the flag out again with the episode fields included.
  m.HasEnglish = !m.NameEnglish.empty() || !m.OverviewEnglish.empty();
  return m;
}

// Fills gaps in target from source. Text already in target stays, except for the year group, which
// follows its own precedence below. A null target or absent source changes nothing.
void mergeTVDBMetadata(api::TVDBMetadata* target, const std::optional<api::TVDBMetadata>& source) {
  if (!target || !source) return;
  const api::TVDBMetadata& s = *source;
  auto empty = [](const std::string& v) { return strings::TrimSpace(v).empty(); };
  if (target->TVDBID == 0) target->TVDBID = s.TVDBID;
  // Pointer pairs let one loop handle the fields alike: a blank target takes the source's text, a
  // filled one is left alone.
  for (auto [t, v] : {std::pair{&target->Name, &s.Name},
                      {&target->Overview, &s.Overview},
                      {&target->NameEnglish, &s.NameEnglish},
                      {&target->OverviewEnglish, &s.OverviewEnglish},
                      {&target->FirstAired, &s.FirstAired}}) {
    if (empty(*t)) *t = *v;
  }
  if (target->Year == 0) target->Year = s.Year;
  // An alias year from the source replaces whatever target holds, even a filled year: target 2004
  // with source alias 2005 ends as 2005. Year, source and confidence move together so that they
  // describe the same value.
  if (s.YearFromAlias) {
    target->Year = s.Year;
    target->YearSource = s.YearSource;
    target->YearConfidence = s.YearConfidence;
    target->YearFromAlias = true;
  } else if (target->YearFromAlias && s.Year > 0 && !empty(s.YearSource)) {
    // The target's year came from an alias, and the source brings a plain year with a named
    // source. The plain one takes over and the flag is cleared, so the later merge decides between
    // the two kinds.
    target->Year = s.Year;
    target->YearSource = s.YearSource;
    target->YearConfidence = s.YearConfidence;
    target->YearFromAlias = false;
  } else {
    if (empty(target->YearSource)) target->YearSource = s.YearSource;
    if (empty(target->YearConfidence)) target->YearConfidence = s.YearConfidence;
  }
  for (auto [t, v] : {std::pair{&target->Type, &s.Type},
                      {&target->Status, &s.Status},
                      {&target->Network, &s.Network},
                      {&target->OriginalCountry, &s.OriginalCountry},
                      {&target->OriginalLanguage, &s.OriginalLanguage},
                      {&target->Genres, &s.Genres},
                      {&target->Poster, &s.Poster}}) {
    if (empty(*t)) *t = *v;
  }
  // Lists are taken whole or not at all; entries of the two records are not combined.
  if (target->Aliases.empty()) target->Aliases = s.Aliases;
  if (target->Episodes.empty()) target->Episodes = s.Episodes;
  // Must come last, since the merge may just have filled the English fields it reads.
  target->HasEnglish = tvdbHasEnglishContent(*target);
}

// Keeps the order and number of the input episodes. The English fields stay empty here;
// applySelectedTVDBEpisodeText fills them for one episode.
std::vector<api::TVDBEpisodeMetadata> mapTVDBEpisodes(const std::vector<tvdb::Episode>& episodes) {
  std::vector<api::TVDBEpisodeMetadata> out;
  for (const auto& e : episodes) {
    api::TVDBEpisodeMetadata m;
    m.ID = e.ID;
    m.SeasonNumber = e.SeasonNumber;
    m.EpisodeNumber = e.Number;
    m.EpisodeName = trim(e.Name);
    m.EpisodeOverview = trim(e.Overview);
    m.EpisodeAired = trim(e.Aired);
    m.EpisodeImage = trim(e.Image);
    out.push_back(std::move(m));
  }
  return out;
}

// Copies the record's English episode text down to the list entry with the given ID and stops at
// the first match. An ID that is not in the list changes nothing.
void applySelectedTVDBEpisodeText(api::TVDBMetadata* record, int64_t episodeID) {
  if (!record || episodeID == 0) return;
  for (auto& e : record->Episodes) {
    if (e.ID != episodeID) continue;
    e.EpisodeNameEnglish = trim(record->EpisodeNameEnglish);
    e.EpisodeOverviewEnglish = trim(record->EpisodeOverviewEnglish);
    // The image only fills a gap, unlike the two texts above, which replace what the entry had.
    if (strings::TrimSpace(e.EpisodeImage).empty()) e.EpisodeImage = trim(record->EpisodeImage);
    return;
  }
}

std::optional<api::TVmazeMetadata> mapTVmazeMetadata(const tvmaze::SearchResult& r) {
  if (r.SelectedID == 0) return std::nullopt;
  // Stays default-built if the selected ID is not among the candidates. The record is then still
  // returned, with the selected ID and any IDs from the search result, but with blank show
  // details.
  tvmaze::Candidate show;
  for (const auto& c : r.Candidates) {
    if (c.ID == r.SelectedID) {
      show = c;
      break;
    }
  }
  api::TVmazeMetadata m;
  m.TVmazeID = r.SelectedID;
  // IDs set on the search result take precedence; 0 there falls back to the candidate's external
  // IDs.
  m.IMDBID = r.IMDBID != 0 ? r.IMDBID : metautil::ParseIMDbNumeric(show.Externals.IMDB);
  m.TVDBID = r.TVDBID != 0 ? r.TVDBID : show.Externals.TVDB;
  m.Name = trim(show.Name);
  m.Premiered = trim(show.Premiered);
  m.Ended = trim(show.Ended);
  m.Summary = trim(show.Summary);
  m.Status = trim(show.Status);
  m.Type = trim(show.Type);
  m.Language = trim(show.Language);
  m.OfficialSite = trim(show.OfficialSite);
  m.Country = trim(show.Country);
  std::vector<std::string> genres;
  for (const auto& g : show.Genres) {
    // Blank genres are dropped before joining, otherwise the text would contain empty items such
    // as "Drama, , Crime".
    if (!strings::TrimSpace(g).empty()) genres.push_back(trim(g));
  }
  m.Genres = strings::Join(genres, ", ");
  m.Runtime = show.Runtime;
  m.AverageRuntime = show.AverageRuntime;
  m.Rating = show.Rating;
  m.Weight = show.Weight;
  m.Network = trim(show.Network.Name);
  m.NetworkCountry = trim(show.Network.Country);
  m.NetworkLogo = firstNonEmpty({show.Network.Logo, show.Network.LogoSmall});
  m.WebChannel = trim(show.WebChannel.Name);
  m.WebCountry = trim(show.WebChannel.Country);
  m.WebLogo = firstNonEmpty({show.WebChannel.Logo, show.WebChannel.LogoSmall});
  m.Poster = firstNonEmpty({show.Image.Original, show.Image.Medium});
  // The reverse preference of Poster, so a show with just one image size gets that image in both
  // fields.
  m.PosterMedium = firstNonEmpty({show.Image.Medium, show.Image.Original});
  m.Backdrop = m.Poster;
  m.BackdropMedium = m.PosterMedium;
  return m;
}

}  // namespace pomex::metadata
