// What the metadata services said about a release. Their JSON form is stored by the repository,
// so the keys (the field names) must not change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/record_members.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace pomex::api {

// Numbers start at 0 and strings empty, here and in the records below, so an unset field cannot be
// told apart from one that was set to 0 or "".
struct TMDBCompany {
  int64_t ID = 0;
  std::string Name;
  std::string LogoPath;
  std::string OriginCountry;

  ::pomex::json::Value ToJSON() const;
  // Returns a Result because the JSON may not fit the record; check it before using the value.
  static ::pomex::Result<TMDBCompany> FromJSON(const ::pomex::json::Value& v);
  // The defaulted comparison covers every member, so a new field takes part without a change here.
  // It still has to be added to JSONFields in the .cpp by hand.
  friend bool operator==(const TMDBCompany&, const TMDBCompany&) = default;
};

// Has the same members as TMDBCompany but is a distinct type; the two do not convert into each
// other.
struct TMDBNetwork {
  int64_t ID = 0;
  std::string Name;
  std::string LogoPath;
  std::string OriginCountry;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TMDBNetwork> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TMDBNetwork&, const TMDBNetwork&) = default;
};

// Identified by its code string; unlike companies and networks it has no numeric ID.
struct TMDBCountry {
  std::string ISO3166;
  std::string Name;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TMDBCountry> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TMDBCountry&, const TMDBCountry&) = default;
};

// One entry of TMDBMetadata::Localized. Genres is a single string here, as it is in TMDBMetadata
// itself.
struct TMDBLocalizedData {
  std::string Title;
  std::string Overview;
  std::string EpisodeTitle;
  std::string EpisodeOverview;
  std::string TrailerURL;
  std::string Genres;
  std::string ContentRating;
  std::string Poster;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TMDBLocalizedData> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TMDBLocalizedData&, const TMDBLocalizedData&) = default;
};

// LocalizedTitles is always written as an object; Localized is null when absent.
struct TMDBMetadata {
  int64_t TMDBID = 0;
  // A number, so it cannot hold the prefix or the leading zeros IMDb ids are written with:
  // tt0133093 becomes 133093.
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  std::string Category;
  std::string Title;
  std::string OriginalTitle;
  int64_t Year = 0;
  // Dates in this record are plain text; nothing in the type checks their format, and an empty
  // string means not set.
  std::string ReleaseDate;
  std::string FirstAirDate;
  std::string LastAirDate;
  // A list, while TMDBCompany and TMDBNetwork hold a single string under the same name.
  std::vector<std::string> OriginCountry;
  std::string OriginalLanguage;
  std::string Overview;
  std::string Poster;
  std::string TMDBPosterPath;
  std::string Logo;
  std::string TMDBLogo;
  std::string Backdrop;
  std::string TMDBType;
  int64_t Runtime = 0;
  std::string Genres;
  std::string GenreIDs;
  std::vector<std::string> Creators;
  std::vector<std::string> Directors;
  std::vector<std::string> Cast;
  int64_t MALID = 0;
  bool Anime = false;
  std::string Demographic;
  std::string RetrievedAKA;
  std::string Keywords;
  // A std::map keeps its keys unique and sorted, so two records with the same entries compare
  // equal whatever the order in which they were filled.
  std::map<std::string, std::string> LocalizedTitles;
  std::string YouTube;
  std::string Certification;
  std::vector<api::TMDBCompany> ProductionCompanies;
  std::vector<api::TMDBCountry> ProductionCountries;
  std::vector<api::TMDBNetwork> Networks;
  // The flag and MismatchedIMDbID are two independent members; code that sets or clears one should
  // set the other as well.
  bool IMDbMismatch = false;
  int64_t MismatchedIMDbID = 0;
  std::map<std::string, api::TMDBLocalizedData> Localized;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TMDBMetadata> FromJSON(const ::pomex::json::Value& v);
  // Stands where the smaller records spell out their defaulted comparison. Its counterpart is the
  // POMEX_API_RECORD_DEFAULTS line in the .cpp.
  POMEX_API_RECORD_MEMBERS(TMDBMetadata);
};

// ID is text, since IMDb ids carry a letter prefix, as in nm0000001. Used for the four people
// lists of IMDBMetadata.
struct IMDBPerson {
  std::string ID;
  std::string Name;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<IMDBPerson> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const IMDBPerson&, const IMDBPerson&) = default;
};

// One element of IMDBMetadata::Akas. Attributes may be empty, and its order counts when two
// records are compared.
struct IMDBAKA {
  std::string Title;
  std::string Country;
  std::string Language;
  std::vector<std::string> Attributes;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<IMDBAKA> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const IMDBAKA&, const IMDBAKA&) = default;
};

// A value of the EditionDetails map. Seconds and Minutes are separate fields, and neither is
// computed from the other in this type.
struct IMDBEditionDetail {
  std::string DisplayName;
  int64_t Seconds = 0;
  int64_t Minutes = 0;
  std::vector<std::string> Attributes;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<IMDBEditionDetail> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const IMDBEditionDetail&, const IMDBEditionDetail&) = default;
};

// Keeps the parts apart so that an incomplete date fits: 1999, 0, 0 holds a year alone, as 0 is no
// valid month or day.
struct IMDBReleaseDate {
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<IMDBReleaseDate> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const IMDBReleaseDate&, const IMDBReleaseDate&) = default;
};

struct IMDBEpisode {
  std::string ID;
  std::string Title;
  int64_t ReleaseYear = 0;
  // Held by value, so it is always present; an unknown date is one with three zeros. ReleaseYear
  // is a separate member and does not follow ReleaseDate.Year.
  api::IMDBReleaseDate ReleaseDate;
  int64_t Season = 0;
  std::string EpisodeText;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<IMDBEpisode> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const IMDBEpisode&, const IMDBEpisode&) = default;
};

// One element of SeasonsSummary. Year is a number and YearRange is text, so only the latter can
// express a span of years.
struct IMDBSeasonSummary {
  int64_t Season = 0;
  int64_t Year = 0;
  std::string YearRange;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<IMDBSeasonSummary> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const IMDBSeasonSummary&, const IMDBSeasonSummary&) = default;
};

struct IMDBMetadata {
  int64_t IMDBID = 0;
  // The text form stands beside the numeric IMDBID because the number alone loses prefix and
  // leading zeros. Changing one does not update the other.
  std::string IMDbIDText;
  std::string IMDbURL;
  std::string Title;
  int64_t Year = 0;
  int64_t EndYear = 0;
  std::string AKA;
  std::string Type;
  std::string Plot;
  double Rating = 0;
  // Count and text are stored apart from Rating, and 0 is also their neighbour's default, so a
  // Rating of 0 alone does not show that a title was rated.
  int64_t RatingCount = 0;
  std::string RatingText;
  int64_t RuntimeMinutes = 0;
  std::string RuntimeText;
  std::string Genres;
  std::string Country;
  std::string CountryList;
  std::string Cover;
  std::vector<api::IMDBPerson> Directors;
  std::vector<api::IMDBPerson> Creators;
  std::vector<api::IMDBPerson> Writers;
  std::vector<api::IMDBPerson> Stars;
  // Edition names as a list, with the details in a separate map. The type does not force the two
  // to cover the same editions, so look a name up in the map before relying on an entry.
  std::vector<std::string> Editions;
  std::map<std::string, api::IMDBEditionDetail> EditionDetails;
  std::vector<api::IMDBAKA> Akas;
  std::vector<api::IMDBEpisode> Episodes;
  std::vector<api::IMDBSeasonSummary> SeasonsSummary;
  std::vector<std::string> SoundMixes;
  int64_t TVYear = 0;
  std::string OriginalLanguage;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<IMDBMetadata> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(IMDBMetadata);
};

// One element of TVDBMetadata::Episodes. Original and English texts are separate members, and an
// empty English one is not filled from the other here.
struct TVDBEpisodeMetadata {
  int64_t ID = 0;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
  std::string EpisodeName;
  std::string EpisodeNameEnglish;
  std::string EpisodeOverview;
  std::string EpisodeOverviewEnglish;
  std::string EpisodeAired;
  std::string EpisodeImage;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TVDBEpisodeMetadata> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TVDBEpisodeMetadata&, const TVDBEpisodeMetadata&) = default;
};

struct TVDBMetadata {
  int64_t TVDBID = 0;
  std::string Name;
  std::string NameEnglish;
  std::string Overview;
  std::string OverviewEnglish;
  std::string FirstAired;
  int64_t Year = 0;
  // A stored flag that goes with Year, like YearSource and YearConfidence after it; a writer that
  // replaces Year should refresh these three too.
  bool YearFromAlias = false;
  std::string YearSource;
  std::string YearConfidence;
  std::string Type;
  std::string Status;
  std::string Network;
  std::string OriginalCountry;
  std::string OriginalLanguage;
  // Stored rather than derived: it does not change when NameEnglish or OverviewEnglish is set.
  bool HasEnglish = false;
  std::string Genres;
  std::string Poster;
  std::vector<std::string> Aliases;
  // From here to EpisodeImage the record describes a single episode with the same fields as
  // TVDBEpisodeMetadata, except that the season is called EpisodeSeason instead of SeasonNumber
  // and there is no episode ID.
  int64_t EpisodeSeason = 0;
  int64_t EpisodeNumber = 0;
  std::string EpisodeName;
  std::string EpisodeNameEnglish;
  std::string EpisodeOverview;
  std::string EpisodeOverviewEnglish;
  std::string EpisodeAired;
  std::string EpisodeImage;
  std::vector<api::TVDBEpisodeMetadata> Episodes;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TVDBMetadata> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(TVDBMetadata);
};

// Title and description are called Name and Summary here, not Title and Overview as in the TMDB
// record, so code that merges sources has to map the names.
struct TVmazeMetadata {
  int64_t TVmazeID = 0;
  std::string Name;
  std::string Premiered;
  std::string Ended;
  std::string Summary;
  std::string Status;
  std::string Type;
  std::string Language;
  std::string Genres;
  int64_t Runtime = 0;
  int64_t AverageRuntime = 0;
  // A floating-point value, while Weight and the runtimes are whole numbers.
  double Rating = 0;
  int64_t Weight = 0;
  std::string OfficialSite;
  std::string Country;
  std::string Network;
  std::string NetworkCountry;
  std::string NetworkLogo;
  std::string WebChannel;
  std::string WebCountry;
  std::string WebLogo;
  std::string Poster;
  std::string PosterMedium;
  std::string Backdrop;
  std::string BackdropMedium;
  // Cross-reference ids as plain numbers; treat 0 as no id before using them for a lookup.
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TVmazeMetadata> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(TVmazeMetadata);
};

struct AniListTag {
  std::string Name;
  int64_t Rank = 0;
  std::string Category;
  // Belongs to the tag alone. AniListMetadata has an IsAdult of its own, and setting one has no
  // effect on the other.
  bool IsAdult = false;
  bool IsGeneralSpoiler = false;
  bool IsMediaSpoiler = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<AniListTag> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const AniListTag&, const AniListTag&) = default;
};

struct AniListStudio {
  int64_t ID = 0;
  std::string Name;
  std::string SiteURL;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<AniListStudio> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const AniListStudio&, const AniListStudio&) = default;
};

// All text with empty defaults; as the owner holds it by value, an empty ID is what an entry
// without a trailer looks like.
struct AniListTrailer {
  std::string ID;
  std::string Site;
  std::string Thumbnail;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<AniListTrailer> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const AniListTrailer&, const AniListTrailer&) = default;
};

// TimeUntilAiring is a stored number, so it does not shrink as time passes; AiringAt is the field
// that stays meaningful in a saved record.
struct AniListAiringEpisode {
  int64_t AiringAt = 0;
  int64_t TimeUntilAiring = 0;
  int64_t Episode = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<AniListAiringEpisode> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const AniListAiringEpisode&, const AniListAiringEpisode&) = default;
};

struct AniListExternalLink {
  std::string Site;
  std::string URL;
  std::string Type;
  std::string Language;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<AniListExternalLink> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const AniListExternalLink&, const AniListExternalLink&) = default;
};

// Differs from the other services in types as well as names: Genres is a list instead of one
// string, Season is text instead of a number, and Episodes is a number instead of a list.
struct AniListMetadata {
  int64_t AniListID = 0;
  int64_t MALID = 0;
  std::string SiteURL;
  std::string TitleRomaji;
  std::string TitleEnglish;
  std::string TitleNative;
  std::string TitleUserPreferred;
  std::string Description;
  std::string Format;
  std::string Status;
  std::string StartDate;
  std::string EndDate;
  std::string Season;
  int64_t SeasonYear = 0;
  int64_t Episodes = 0;
  int64_t Duration = 0;
  std::string CountryOfOrigin;
  std::string Source;
  std::string CoverExtraLarge;
  std::string CoverLarge;
  std::string CoverMedium;
  std::string CoverColor;
  std::string BannerImage;
  std::vector<std::string> Genres;
  std::vector<std::string> Synonyms;
  int64_t AverageScore = 0;
  int64_t MeanScore = 0;
  int64_t Popularity = 0;
  int64_t Favourites = 0;
  bool IsAdult = false;
  std::vector<api::AniListTag> Tags;
  std::vector<api::AniListStudio> Studios;
  // Not optional: without a trailer or a coming episode these two hold records with default
  // values, so test their fields and not their presence.
  api::AniListTrailer Trailer;
  api::AniListAiringEpisode NextAiringEpisode;
  std::vector<api::AniListExternalLink> ExternalLinks;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<AniListMetadata> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(AniListMetadata);
};

struct BlurayVideoSpec {
  std::string Codec;
  std::string Resolution;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<BlurayVideoSpec> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const BlurayVideoSpec&, const BlurayVideoSpec&) = default;
};

// Count starts at 0, so a missing disc count is not mistaken for a single disc.
struct BlurayDiscSpec {
  std::string Type;
  int64_t Count = 0;
  std::string Format;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<BlurayDiscSpec> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const BlurayDiscSpec&, const BlurayDiscSpec&) = default;
};

struct BlurayPlaybackSpec {
  std::string Region;
  std::string RegionNotes;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<BlurayPlaybackSpec> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const BlurayPlaybackSpec&, const BlurayPlaybackSpec&) = default;
};

// Groups what is known about one release. Lists compare element by element in order, so the same
// audio tracks in another order make two specs unequal.
struct BluraySpecs {
  api::BlurayVideoSpec Video;
  std::vector<std::string> Audio;
  std::vector<std::string> Subtitles;
  api::BlurayDiscSpec Discs;
  api::BlurayPlaybackSpec Playback;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<BluraySpecs> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const BluraySpecs&, const BluraySpecs&) = default;
};

// Kind is free text, not an enum, so code that branches on it needs a case for values it does not
// know.
struct BlurayImage {
  std::string Kind;
  std::string URL;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<BlurayImage> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const BlurayImage&, const BlurayImage&) = default;
};

struct BlurayReleaseCandidate {
  // The key for lookup and selection. It is compared trimmed and without regard to case, and
  // nothing here prevents duplicates or a blank value; a blank one can never be selected.
  std::string ReleaseID;
  std::string ProductID;
  std::string MovieTitle;
  // Text, unlike the numeric Year of the other records, so it must be converted before the two are
  // compared.
  std::string MovieYear;
  std::string Title;
  std::string URL;
  std::string Price;
  std::string Publisher;
  std::string Country;
  std::string Region;
  double Score = 0;
  bool Accepted = false;  // this is the selected candidate
  std::vector<std::string> Warnings;
  std::vector<std::string> MatchNotes;
  api::BluraySpecs Specs;
  std::vector<api::BlurayImage> CoverImages;
  bool GenericDisc = false;
  bool SpecsMissing = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<BlurayReleaseCandidate> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(BlurayReleaseCandidate);
};

// The outcome of a search of the Blu-ray release site.
struct BlurayMetadata {
  std::string SourcePath;
  int64_t IMDBID = 0;
  std::string SearchURL;
  // Set by SelectCandidate to the trimmed id of the chosen candidate; empty until then.
  // SelectedCandidate uses it as the key for its lookup.
  std::string SelectedReleaseID;
  std::string SelectedURL;
  // Taken from the caller of SelectCandidate as given, together with SelectionReason; both
  // describe the latest successful selection.
  bool AutoSelected = false;
  std::string SelectionReason;
  // SelectCandidate neither reads nor writes BestScore and Threshold, so a candidate whose score
  // is below the threshold can still be selected by id.
  double BestScore = 0;
  double Threshold = 0;
  // The lookup functions return pointers into this vector, so do not keep them across a change to
  // its size.
  std::vector<api::BlurayReleaseCandidate> Candidates;
  // The one member in this header with the type Time. Selecting a candidate does not touch it; a
  // caller that wants the change dated must set it.
  Time UpdatedAt;
  // The first candidate whose trimmed ReleaseID equals the trimmed id under case folding;
  // nullptr for a blank id or no match.
  BlurayReleaseCandidate* CandidateByID(std::string_view id);
  const BlurayReleaseCandidate* CandidateByID(std::string_view id) const;
  // Returns nullptr when nothing is selected, and also when the selected id is not among the
  // Candidates, so check the result in both cases.
  const BlurayReleaseCandidate* SelectedCandidate() const;
  // For editing the selected candidate in place. Changing its ReleaseID through this pointer
  // breaks the link to SelectedReleaseID.
  BlurayReleaseCandidate* SelectedCandidate();
  // Selects the candidate and marks every candidate with its id accepted, all others not.
  // False, with nothing changed, when there is no such candidate.
  bool SelectCandidate(std::string_view id, bool autoSelected, std::string_view reason);

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<BlurayMetadata> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(BlurayMetadata);
};

}  // namespace pomex::api
