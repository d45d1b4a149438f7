/*
 * Maps the metadata records to and from JSON and implements the candidate lookup and selection of
 * BlurayMetadata. For each record a JSONFields template lists pairs of key and member once, and
 * the POMEX_API_RECORD_JSON line after it ties that list to the ToJSON and FromJSON members
 * declared in the header. Small records come before the larger ones that hold them. The selection
 * code at the end compares release ids trimmed and without regard to case, and SelectCandidate
 * keeps the selected id, the URL and the Accepted flags in agreement.
 */
#include "api/provider_metadata.h"

#include "api/record_json.h"
#include "base/strings.h"

namespace pomex::api {

// The visitor v decides what happens to a key and its member, so one list can serve both
// directions; s is a non-const reference, which leaves a visitor free to assign to the members. A
// field added to the struct but not listed here would not travel in JSON, and a record read back
// would then differ from the one written.
template <class V>
void JSONFields(TMDBCompany& s, V& v) {
  v("ID", s.ID);
  v("Name", s.Name);
  v("LogoPath", s.LogoPath);
  v("OriginCountry", s.OriginCountry);
}
POMEX_API_RECORD_JSON(TMDBCompany)

template <class V>
void JSONFields(TMDBNetwork& s, V& v) {
  v("ID", s.ID);
  v("Name", s.Name);
  v("LogoPath", s.LogoPath);
  v("OriginCountry", s.OriginCountry);
}
// Same four keys as TMDBCompany, but a separate type with its own list, so a change to one does
// not reach the other.
POMEX_API_RECORD_JSON(TMDBNetwork)

template <class V>
void JSONFields(TMDBCountry& s, V& v) {
  v("ISO3166", s.ISO3166);
  v("Name", s.Name);
}
POMEX_API_RECORD_JSON(TMDBCountry)

template <class V>
void JSONFields(TMDBLocalizedData& s, V& v) {
  // These are the values of the Localized map in TMDBMetadata; the map's own keys are not part of
  // this list.
  v("Title", s.Title);
  v("Overview", s.Overview);
  v("EpisodeTitle", s.EpisodeTitle);
  v("EpisodeOverview", s.EpisodeOverview);
  v("TrailerURL", s.TrailerURL);
  v("Genres", s.Genres);
  v("ContentRating", s.ContentRating);
  v("Poster", s.Poster);
}
POMEX_API_RECORD_JSON(TMDBLocalizedData)

template <class V>
void JSONFields(TMDBMetadata& s, V& v) {
  // Key spelling is part of the stored form and is not uniform: IMDBID here, but IMDbMismatch and
  // MismatchedIMDbID further down. JSON keys are case-sensitive, so evening out the spelling would
  // lose the stored values on reading.
  v("TMDBID", s.TMDBID);
  v("IMDBID", s.IMDBID);
  v("TVDBID", s.TVDBID);
  v("Category", s.Category);
  v("Title", s.Title);
  v("OriginalTitle", s.OriginalTitle);
  v("Year", s.Year);
  v("ReleaseDate", s.ReleaseDate);
  v("FirstAirDate", s.FirstAirDate);
  v("LastAirDate", s.LastAirDate);
  v("OriginCountry", s.OriginCountry);
  v("OriginalLanguage", s.OriginalLanguage);
  v("Overview", s.Overview);
  v("Poster", s.Poster);
  v("TMDBPosterPath", s.TMDBPosterPath);
  v("Logo", s.Logo);
  v("TMDBLogo", s.TMDBLogo);
  v("Backdrop", s.Backdrop);
  v("TMDBType", s.TMDBType);
  v("Runtime", s.Runtime);
  v("Genres", s.Genres);
  v("GenreIDs", s.GenreIDs);
  v("Creators", s.Creators);
  v("Directors", s.Directors);
  v("Cast", s.Cast);
  v("MALID", s.MALID);
  v("Anime", s.Anime);
  v("Demographic", s.Demographic);
  v("RetrievedAKA", s.RetrievedAKA);
  v("Keywords", s.Keywords);
  // NonNil instead of the plain call: an empty map is written as an object rather than null, so a
  // reader of the JSON can index it without a null check.
  v.NonNil("LocalizedTitles", s.LocalizedTitles);
  v("YouTube", s.YouTube);
  v("Certification", s.Certification);
  // The whole list is passed on; the keys inside its elements come from the JSONFields of
  // TMDBCompany above. The same holds for the countries and networks.
  v("ProductionCompanies", s.ProductionCompanies);
  v("ProductionCountries", s.ProductionCountries);
  v("Networks", s.Networks);
  v("IMDbMismatch", s.IMDbMismatch);
  v("MismatchedIMDbID", s.MismatchedIMDbID);
  // The plain call, unlike LocalizedTitles: without entries this key is written as null.
  v("Localized", s.Localized);
}
// The records that get a POMEX_API_RECORD_DEFAULTS line after this one are the same ones that use
// POMEX_API_RECORD_MEMBERS in their class. Keep the two in step when a record is added or changes
// from one style to the other.
POMEX_API_RECORD_JSON(TMDBMetadata)
POMEX_API_RECORD_DEFAULTS(TMDBMetadata);

// ID is text for people, so it is written as a JSON string, while the ID of a TMDB company is a
// number.
template <class V>
void JSONFields(IMDBPerson& s, V& v) {
  v("ID", s.ID);
  v("Name", s.Name);
}
POMEX_API_RECORD_JSON(IMDBPerson)

template <class V>
void JSONFields(IMDBAKA& s, V& v) {
  v("Title", s.Title);
  v("Country", s.Country);
  v("Language", s.Language);
  v("Attributes", s.Attributes);
}
POMEX_API_RECORD_JSON(IMDBAKA)

template <class V>
void JSONFields(IMDBEditionDetail& s, V& v) {
  v("DisplayName", s.DisplayName);
  v("Seconds", s.Seconds);
  v("Minutes", s.Minutes);
  v("Attributes", s.Attributes);
}
POMEX_API_RECORD_JSON(IMDBEditionDetail)

template <class V>
void JSONFields(IMDBReleaseDate& s, V& v) {
  // The date is stored as three numbers in an object of its own, not as one string; IMDBEpisode
  // nests it under ReleaseDate.
  v("Year", s.Year);
  v("Month", s.Month);
  v("Day", s.Day);
}
POMEX_API_RECORD_JSON(IMDBReleaseDate)

template <class V>
void JSONFields(IMDBEpisode& s, V& v) {
  v("ID", s.ID);
  v("Title", s.Title);
  v("ReleaseYear", s.ReleaseYear);
  v("ReleaseDate", s.ReleaseDate);
  v("Season", s.Season);
  v("EpisodeText", s.EpisodeText);
}
POMEX_API_RECORD_JSON(IMDBEpisode)

template <class V>
void JSONFields(IMDBSeasonSummary& s, V& v) {
  v("Season", s.Season);
  v("Year", s.Year);
  v("YearRange", s.YearRange);
}
POMEX_API_RECORD_JSON(IMDBSeasonSummary)

template <class V>
void JSONFields(IMDBMetadata& s, V& v) {
  v("IMDBID", s.IMDBID);
  v("IMDbIDText", s.IMDbIDText);
  v("IMDbURL", s.IMDbURL);
  v("Title", s.Title);
  v("Year", s.Year);
  v("EndYear", s.EndYear);
  // AKA is a single string; Akas further down is the list of IMDBAKA records. The two keys are
  // distinct and both are stored.
  v("AKA", s.AKA);
  v("Type", s.Type);
  v("Plot", s.Plot);
  v("Rating", s.Rating);
  v("RatingCount", s.RatingCount);
  v("RatingText", s.RatingText);
  v("RuntimeMinutes", s.RuntimeMinutes);
  v("RuntimeText", s.RuntimeText);
  v("Genres", s.Genres);
  v("Country", s.Country);
  v("CountryList", s.CountryList);
  v("Cover", s.Cover);
  v("Directors", s.Directors);
  v("Creators", s.Creators);
  v("Writers", s.Writers);
  v("Stars", s.Stars);
  v("Editions", s.Editions);
  // A map from string to record, so the map's keys appear in the JSON beside the fixed field names
  // of IMDBEditionDetail.
  v("EditionDetails", s.EditionDetails);
  v("Akas", s.Akas);
  v("Episodes", s.Episodes);
  v("SeasonsSummary", s.SeasonsSummary);
  v("SoundMixes", s.SoundMixes);
  v("TVYear", s.TVYear);
  v("OriginalLanguage", s.OriginalLanguage);
}
POMEX_API_RECORD_JSON(IMDBMetadata)
POMEX_API_RECORD_DEFAULTS(IMDBMetadata);

// The key for the season is SeasonNumber here but EpisodeSeason in TVDBMetadata, although the
// other episode keys have the same names in both. Code that copies between the two must map that
// one by hand.
template <class V>
void JSONFields(TVDBEpisodeMetadata& s, V& v) {
  v("ID", s.ID);
  v("SeasonNumber", s.SeasonNumber);
  v("EpisodeNumber", s.EpisodeNumber);
  v("EpisodeName", s.EpisodeName);
  v("EpisodeNameEnglish", s.EpisodeNameEnglish);
  v("EpisodeOverview", s.EpisodeOverview);
  v("EpisodeOverviewEnglish", s.EpisodeOverviewEnglish);
  v("EpisodeAired", s.EpisodeAired);
  v("EpisodeImage", s.EpisodeImage);
}
POMEX_API_RECORD_JSON(TVDBEpisodeMetadata)

template <class V>
void JSONFields(TVDBMetadata& s, V& v) {
  v("TVDBID", s.TVDBID);
  v("Name", s.Name);
  v("NameEnglish", s.NameEnglish);
  v("Overview", s.Overview);
  v("OverviewEnglish", s.OverviewEnglish);
  v("FirstAired", s.FirstAired);
  v("Year", s.Year);
  v("YearFromAlias", s.YearFromAlias);
  v("YearSource", s.YearSource);
  v("YearConfidence", s.YearConfidence);
  v("Type", s.Type);
  v("Status", s.Status);
  v("Network", s.Network);
  v("OriginalCountry", s.OriginalCountry);
  v("OriginalLanguage", s.OriginalLanguage);
  v("HasEnglish", s.HasEnglish);
  v("Genres", s.Genres);
  v("Poster", s.Poster);
  v("Aliases", s.Aliases);
  v("EpisodeSeason", s.EpisodeSeason);
  v("EpisodeNumber", s.EpisodeNumber);
  v("EpisodeName", s.EpisodeName);
  v("EpisodeNameEnglish", s.EpisodeNameEnglish);
  v("EpisodeOverview", s.EpisodeOverview);
  v("EpisodeOverviewEnglish", s.EpisodeOverviewEnglish);
  v("EpisodeAired", s.EpisodeAired);
  v("EpisodeImage", s.EpisodeImage);
  // The episode list is stored in addition to the single-episode keys above it; neither is worked
  // out from the other here.
  v("Episodes", s.Episodes);
}
POMEX_API_RECORD_JSON(TVDBMetadata)
POMEX_API_RECORD_DEFAULTS(TVDBMetadata);

template <class V>
void JSONFields(TVmazeMetadata& s, V& v) {
  v("TVmazeID", s.TVmazeID);
  v("Name", s.Name);
  v("Premiered", s.Premiered);
  v("Ended", s.Ended);
  v("Summary", s.Summary);
  v("Status", s.Status);
  v("Type", s.Type);
  v("Language", s.Language);
  v("Genres", s.Genres);
  v("Runtime", s.Runtime);
  v("AverageRuntime", s.AverageRuntime);
  v("Rating", s.Rating);
  v("Weight", s.Weight);
  v("OfficialSite", s.OfficialSite);
  v("Country", s.Country);
  v("Network", s.Network);
  v("NetworkCountry", s.NetworkCountry);
  v("NetworkLogo", s.NetworkLogo);
  v("WebChannel", s.WebChannel);
  v("WebCountry", s.WebCountry);
  v("WebLogo", s.WebLogo);
  v("Poster", s.Poster);
  v("PosterMedium", s.PosterMedium);
  v("Backdrop", s.Backdrop);
  v("BackdropMedium", s.BackdropMedium);
  // Ids of the same title at other services, kept as numbers; 0 is the value they have when
  // nothing was set.
  v("IMDBID", s.IMDBID);
  v("TVDBID", s.TVDBID);
}
POMEX_API_RECORD_JSON(TVmazeMetadata)
POMEX_API_RECORD_DEFAULTS(TVmazeMetadata);

template <class V>
void JSONFields(AniListTag& s, V& v) {
  v("Name", s.Name);
  v("Rank", s.Rank);
  v("Category", s.Category);
  v("IsAdult", s.IsAdult);
  v("IsGeneralSpoiler", s.IsGeneralSpoiler);
  v("IsMediaSpoiler", s.IsMediaSpoiler);
}
POMEX_API_RECORD_JSON(AniListTag)

template <class V>
void JSONFields(AniListStudio& s, V& v) {
  v("ID", s.ID);
  v("Name", s.Name);
  v("SiteURL", s.SiteURL);
}
POMEX_API_RECORD_JSON(AniListStudio)

template <class V>
void JSONFields(AniListTrailer& s, V& v) {
  v("ID", s.ID);
  v("Site", s.Site);
  v("Thumbnail", s.Thumbnail);
}
POMEX_API_RECORD_JSON(AniListTrailer)

template <class V>
void JSONFields(AniListAiringEpisode& s, V& v) {
  // Three plain numbers; nothing is converted to a date or a duration on the way to JSON.
  v("AiringAt", s.AiringAt);
  v("TimeUntilAiring", s.TimeUntilAiring);
  v("Episode", s.Episode);
}
POMEX_API_RECORD_JSON(AniListAiringEpisode)

template <class V>
void JSONFields(AniListExternalLink& s, V& v) {
  v("Site", s.Site);
  v("URL", s.URL);
  v("Type", s.Type);
  v("Language", s.Language);
}
POMEX_API_RECORD_JSON(AniListExternalLink)

template <class V>
void JSONFields(AniListMetadata& s, V& v) {
  v("AniListID", s.AniListID);
  v("MALID", s.MALID);
  v("SiteURL", s.SiteURL);
  v("TitleRomaji", s.TitleRomaji);
  v("TitleEnglish", s.TitleEnglish);
  v("TitleNative", s.TitleNative);
  v("TitleUserPreferred", s.TitleUserPreferred);
  v("Description", s.Description);
  v("Format", s.Format);
  v("Status", s.Status);
  v("StartDate", s.StartDate);
  v("EndDate", s.EndDate);
  v("Season", s.Season);
  v("SeasonYear", s.SeasonYear);
  // A number in this record, whereas the Episodes key of the IMDb and TVDB records holds a list.
  v("Episodes", s.Episodes);
  v("Duration", s.Duration);
  v("CountryOfOrigin", s.CountryOfOrigin);
  v("Source", s.Source);
  v("CoverExtraLarge", s.CoverExtraLarge);
  v("CoverLarge", s.CoverLarge);
  v("CoverMedium", s.CoverMedium);
  v("CoverColor", s.CoverColor);
  v("BannerImage", s.BannerImage);
  v("Genres", s.Genres);
  v("Synonyms", s.Synonyms);
  v("AverageScore", s.AverageScore);
  v("MeanScore", s.MeanScore);
  v("Popularity", s.Popularity);
  v("Favourites", s.Favourites);
  v("IsAdult", s.IsAdult);
  v("Tags", s.Tags);
  v("Studios", s.Studios);
  // Trailer and NextAiringEpisode are members held by value, so there is no separate marker for an
  // absent one, only a record with default fields.
  v("Trailer", s.Trailer);
  v("NextAiringEpisode", s.NextAiringEpisode);
  v("ExternalLinks", s.ExternalLinks);
}
POMEX_API_RECORD_JSON(AniListMetadata)
POMEX_API_RECORD_DEFAULTS(AniListMetadata);

template <class V>
void JSONFields(BlurayVideoSpec& s, V& v) {
  v("Codec", s.Codec);
  v("Resolution", s.Resolution);
}
POMEX_API_RECORD_JSON(BlurayVideoSpec)

template <class V>
void JSONFields(BlurayDiscSpec& s, V& v) {
  v("Type", s.Type);
  v("Count", s.Count);
  v("Format", s.Format);
}
POMEX_API_RECORD_JSON(BlurayDiscSpec)

template <class V>
void JSONFields(BlurayPlaybackSpec& s, V& v) {
  v("Region", s.Region);
  v("RegionNotes", s.RegionNotes);
}
POMEX_API_RECORD_JSON(BlurayPlaybackSpec)

template <class V>
void JSONFields(BluraySpecs& s, V& v) {
  // Video, Discs and Playback are nested records, Audio and Subtitles plain lists of strings.
  v("Video", s.Video);
  v("Audio", s.Audio);
  v("Subtitles", s.Subtitles);
  v("Discs", s.Discs);
  v("Playback", s.Playback);
}
POMEX_API_RECORD_JSON(BluraySpecs)

template <class V>
void JSONFields(BlurayImage& s, V& v) {
  v("Kind", s.Kind);
  v("URL", s.URL);
}
POMEX_API_RECORD_JSON(BlurayImage)

template <class V>
void JSONFields(BlurayReleaseCandidate& s, V& v) {
  v("ReleaseID", s.ReleaseID);
  v("ProductID", s.ProductID);
  v("MovieTitle", s.MovieTitle);
  v("MovieYear", s.MovieYear);
  v("Title", s.Title);
  v("URL", s.URL);
  v("Price", s.Price);
  v("Publisher", s.Publisher);
  v("Country", s.Country);
  v("Region", s.Region);
  v("Score", s.Score);
  // Stored per candidate although the enclosing BlurayMetadata also stores SelectedReleaseID.
  // SelectCandidate writes both, so code that sets one directly has to set the other too.
  v("Accepted", s.Accepted);
  v("Warnings", s.Warnings);
  v("MatchNotes", s.MatchNotes);
  v("Specs", s.Specs);
  v("CoverImages", s.CoverImages);
  v("GenericDisc", s.GenericDisc);
  v("SpecsMissing", s.SpecsMissing);
}
POMEX_API_RECORD_JSON(BlurayReleaseCandidate)
POMEX_API_RECORD_DEFAULTS(BlurayReleaseCandidate);

template <class V>
void JSONFields(BlurayMetadata& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("IMDBID", s.IMDBID);
  v("SearchURL", s.SearchURL);
  v("SelectedReleaseID", s.SelectedReleaseID);
  v("SelectedURL", s.SelectedURL);
  v("AutoSelected", s.AutoSelected);
  v("SelectionReason", s.SelectionReason);
  v("BestScore", s.BestScore);
  v("Threshold", s.Threshold);
  v("Candidates", s.Candidates);
  v("UpdatedAt", s.UpdatedAt);
}
POMEX_API_RECORD_JSON(BlurayMetadata)
POMEX_API_RECORD_DEFAULTS(BlurayMetadata);

namespace {
// Compares ids without outer white space and without regard to case: " ab12" and "AB12 " are the
// same id. Two blank ids also count as equal, so callers must rule out a blank id first.
bool SameReleaseID(std::string_view a, std::string_view b) {
  return strings::EqualFold(strings::TrimSpace(a), strings::TrimSpace(b));
}
}  // namespace

const BlurayReleaseCandidate* BlurayMetadata::CandidateByID(std::string_view id) const {
  const std::string_view wanted = strings::TrimSpace(id);
  // Without this check a blank id would match a candidate whose own ReleaseID is blank. It also
  // makes SelectedCandidate return nullptr while nothing is selected.
  if (wanted.empty()) return nullptr;
  for (const auto& candidate : Candidates) {
    // The pointer leads into the Candidates vector; adding or removing candidates can leave it
    // dangling. With duplicate ids the first one wins.
    if (SameReleaseID(candidate.ReleaseID, wanted)) return &candidate;
  }
  return nullptr;
}

BlurayReleaseCandidate* BlurayMetadata::CandidateByID(std::string_view id) {
  // std::as_const picks the const overload; without it this function would call itself without
  // end. Casting the const away is allowed because *this is not const here.
  return const_cast<BlurayReleaseCandidate*>(std::as_const(*this).CandidateByID(id));
}

// Looks the selection up on each call instead of keeping a pointer, so it survives copies of the
// record and changes to the list, and gives nullptr if the selected id is no longer there.
const BlurayReleaseCandidate* BlurayMetadata::SelectedCandidate() const {
  return CandidateByID(SelectedReleaseID);
}

BlurayReleaseCandidate* BlurayMetadata::SelectedCandidate() { return CandidateByID(SelectedReleaseID); }

bool BlurayMetadata::SelectCandidate(std::string_view id, bool autoSelected, std::string_view reason) {
  const BlurayReleaseCandidate* candidate = CandidateByID(id);
  // Returns before the first assignment, so a failed call leaves the earlier selection and its
  // flags as they were.
  if (candidate == nullptr) return false;
  // Stores the candidate's spelling of the id, not the caller's: asking for "ab12 " when the
  // candidate has " AB12" stores "AB12". After the lookup id is not read again, so a view of
  // SelectedReleaseID itself may be passed in.
  SelectedReleaseID = std::string(strings::TrimSpace(candidate->ReleaseID));
  SelectedURL = std::string(strings::TrimSpace(candidate->URL));
  AutoSelected = autoSelected;
  SelectionReason = std::string(strings::TrimSpace(reason));
  // Runs over the whole list, so the flags of an earlier selection are cleared in the same pass.
  // With ids "A1", "a1 " and "B2", selecting "a1" gives true, true, false, while SelectedURL comes
  // from the first match alone.
  for (auto& c : Candidates) c.Accepted = SameReleaseID(c.ReleaseID, SelectedReleaseID);
  return true;
}

}  // namespace pomex::api
