// Helpers shared by the files of the metadata service; not for other areas.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/request.h"
#include "api/stored_records.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "metadata/seasonep/seasonep.h"

namespace pomex::metadata {

// Declares the helpers and small value types that metadata steps share, from release-name parsing
// and override merging through video choice, report reading and id resolution to episode rules and
// search inputs. Data moves in PreparedMetadata: functions that take it by pointer or plain
// reference write into it, while those taking a const reference hand back a new value for the
// caller to store. Where a step can fail, Result carries the error apart from the value, and an
// optional inside it marks a successful call with nothing to report. String views are borrowed, so
// the text behind them must outlive the call.
Error canceledError(const Context& ctx);
// Adds a warning the front end shows with the record, once.
void addLookupWarning(api::PreparedMetadata& meta, std::string_view warning);

// Release info from a path's base name.
api::ReleaseInfo ParseReleaseInfo(std::string_view path);
std::string parsedReleaseType(std::string_view base, std::string_view source, const std::vector<std::string>& other,
                              const std::vector<std::string>& codec);
// All three parameters are string views, so swapped arguments compile silently; keep the order
// base, source, type.
std::string parsedReleaseSource(std::string_view base, std::string_view source, std::string_view type);
std::string parsedReleaseGroup(std::string_view base, std::string_view group, std::string_view site);
// Both arguments have the same type, so the compiler can't catch a swapped call. Neither input
// changes, and the merged set is the return value.
api::ReleaseNameOverrides mergeReleaseNameOverrides(const api::ReleaseNameOverrides& stored,
                                                    const api::ReleaseNameOverrides& requested);
bool hasReleaseNameOverrides(const api::ReleaseNameOverrides& o);
std::string applyAudioOverrides(std::string_view audio, const api::ReleaseNameOverrides& o);

// The parts of the release-name builder's naming request that the overrides touch.
struct NamingRequest {
  std::string Category, Type, Source, Resolution, Tag, Service, Edition, Season, Episode, EpisodeTitle, Region, Audio;
  // Plain number and flag members need these initializers, since a default-initialized request
  // would otherwise hold indeterminate values; the string members start empty by themselves.
  int64_t ManualYear = 0;
  std::string DailyDate;
  bool DailyDateNaming = false;
  bool TMDBDateMatch = false;
  bool NoSeason = false, NoYear = false, NoAKA = false;
};
// The request is taken by value, so the caller's own copy stays as it was and the result has to be
// assigned back to take effect.
NamingRequest applyReleaseNameOverrides(api::Logger* logger, NamingRequest req, const api::ReleaseNameOverrides& o);

// Release-type and source words shared with the enrichment steps.
std::string normalizeReleaseType(std::string_view type);
std::string webReleaseTypeFromSignals(std::string_view type, std::string_view source, std::string_view name);
std::string inferReleaseSourceFromName(std::string_view name, std::string_view type);

// Video selection and snapshot reuse. Paths compare byte for byte after cleaning: on a
// case-sensitive file system two names that differ in case are two files.
std::string normalizePathForFingerprint(std::string_view path);
bool pathEqualForFingerprint(std::string_view a, std::string_view b);
std::vector<std::string> normalizePathListForFingerprint(const std::vector<std::string>& paths);
bool metadataFingerprintMatches(std::string_view releasePath, const api::PreparedMetadata& meta,
                                const api::FileMetadata& row);
api::ScreenshotOverrides normalizeScreenshotOverrides(const api::ScreenshotOverrides& o);
bool shouldCollapseCLIFolderToVideo(std::string_view releasePath, const api::PreparedMetadata& meta);
std::string preferredCLIFolderVideo(std::string_view folder, const api::PreparedMetadata& meta);
std::string exactFolderNamedVideoFile(const std::vector<std::string>& files, std::string_view folder);
std::string seasonEpisodeMatchedVideoFile(const std::vector<std::string>& files, const api::PreparedMetadata& meta);
bool releaseMatchesPreparedEpisode(const api::ReleaseInfo& release, const api::PreparedMetadata& meta);
// Returns an owned string even when a view is passed as the fallback, so the result stays valid
// after the caller's buffers are gone.
std::string largestVideoFile(const std::vector<std::string>& files, std::string_view fallback);
bool isRegularPathInList(const std::vector<std::string>& files, std::string_view path);
std::string normalizeVideoStem(std::string_view name);

// An empty map and no map are different results here, so test the optional before reading it.
std::optional<std::map<std::string, std::string>> cloneTrackerIDs(const std::map<std::string, std::string>& in);
void applyTorrentOverridesToPreparedMeta(api::PreparedMetadata* meta);
void applySeasonEpisodeMetadata(api::PreparedMetadata* meta, api::Logger* logger, const seasonep::ExtractResult& r);

// Tag overrides (tags.json) and season-pack group tags.
struct TagOverrideResult {
  std::string Tag;
  // Left unset, this says that no override entry comes with the tag. Together with the enclosing
  // Result, a caller meets three cases: an error, a tag alone, or a tag with its override.
  std::optional<api::TagOverride> Override;
};
Result<TagOverrideResult> ApplyTagOverrides(std::string_view releasePath, std::string_view tag,
                                            std::string_view tagsPath);
struct SeasonPackGroupTags {
  // A default-constructed value reads as not mixed, with no groups and an empty notice.
  bool Mixed = false;
  std::vector<std::string> Groups;
  std::string Notice;
};
SeasonPackGroupTags DetectSeasonPackGroupTags(const api::PreparedMetadata& meta);
std::string normalizeSeasonPackGroupTag(std::string_view tag);

// Ids kept in the media-analysis reports.
struct darodIrarIDs {
  std::string Category;
  // Zero is the starting value of these numeric ids, so a field that was not filled in reads as 0
  // and not as a random number.
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
};
// Two layers need checking in order: first the Result for an error, then the optional, which can
// be empty although the call succeeded.
Result<std::optional<darodIrarIDs>> loadDarodIrarIDs(const std::string& jsonPath, const std::string& textPath);
std::pair<std::string, int64_t> parseTMDBValue(std::string_view value);
int64_t parseIMDBValue(std::string_view value);
int64_t parseNumericID(std::string_view value);
struct TrackerIDs {
  int64_t TMDB = 0, IMDB = 0, TVDB = 0, MAL = 0;
};
TrackerIDs resolveTrackerIDs(const std::vector<api::TrackerMetadata>& data);

// The JSON media-analysis report: tracks as objects, in report order.
using darodIrarTrack = json::Value;
Result<std::vector<darodIrarTrack>> loadDarodIrarDoc(const std::string& path);
// Takes report text already in memory where its sibling takes a path. Both give the same track
// list, so later steps such as splitDarodIrarTracks work with either.
Result<std::vector<darodIrarTrack>> loadDarodIrarDocFromJSONPayload(std::string_view payload);
// The plain string return has no error channel, so an empty result by itself doesn't tell the
// caller why there is no text.
std::string readFileIfExists(const std::string& path);
struct darodIrarTrackSplit {
  // The groups store tracks by value, so they stay usable after the source list is destroyed.
  std::vector<darodIrarTrack> General, Video, Audio;
};
darodIrarTrackSplit splitDarodIrarTracks(const std::vector<darodIrarTrack>& tracks);
// Several key names can be given for one value in a braced list. That list's backing array lasts
// just for the calling expression, so an implementation must not keep it.
std::string trackString(const darodIrarTrack& track, std::initializer_list<std::string_view> keys);
int64_t trackNumericInt(const darodIrarTrack& track, std::initializer_list<std::string_view> keys);
std::string firstNumericTokenString(std::string_view text);
std::pair<std::string, bool> validateDarodIrarUniqueID(const std::vector<darodIrarTrack>& tracks,
                                                       const api::PreparedMetadata& meta);
bool requiresUniqueID(const api::PreparedMetadata& meta);
// Both halves of the pair have the same type, so unpacking them in the wrong order compiles
// without complaint.
std::pair<std::vector<std::string>, std::vector<std::string>> extractDarodIrarLanguages(
    const std::vector<darodIrarTrack>& tracks);
std::vector<std::string> uniqueStrings(const std::vector<std::string>& in);
api::DVDDarodIrar extractDVDDarodIrar(const api::PreparedMetadata& meta);
std::string resolutionFromDarodIrar(const std::vector<darodIrarTrack>& tracks, std::string_view sourcePath);
std::string normalizeDVDScan(std::string_view scan, std::string_view name);
struct snappedResolution {
  // Width and height start at 0 and the label starts empty, which makes a default value
  // distinguishable from a real frame size.
  int64_t Width = 0, Height = 0;
  std::string Label;
};
snappedResolution snapAndMapResolution(int64_t width, int64_t height, std::string_view scan,
                                       std::string_view releaseResolution);
bool isCommentaryOrCompatibilityAudioValue(std::string_view title);

// Category helpers of the external-id resolution.
std::string normalizeCategory(std::string_view text);
std::string resolveCategoryPreference(const api::PreparedMetadata& meta);
bool shouldUseTVDBForCategory(const api::PreparedMetadata& meta, const api::ExternalIDs& ids);
bool isLikelyTV(const api::PreparedMetadata& meta);
bool sourceScopedMetadataMatches(std::string_view scope, std::string_view sourcePath);

// TV episode rules.
std::optional<api::IMDBEpisode> findIMDBEpisode(const std::vector<api::IMDBEpisode>& episodes, int64_t season,
                                                int64_t episode, std::string_view airDate);
int64_t parseIMDBEpisodeNumber(std::string_view text);
bool hasManualSeasonEpisodeOverrides(const api::ReleaseNameOverrides& o);
bool isEnglishLanguage(std::string_view language);
std::string resolveSeriesTitle(const api::ExternalMetadata& records, const api::PreparedMetadata& meta);
bool isGenericEpisodeTitle(std::string_view text);
std::string sanitizeEpisodeTitle(std::string_view text);
bool episodeTitleMatchesSeriesTitle(std::string_view title, const api::ExternalMetadata& records,
                                    const api::PreparedMetadata& meta);
std::string titleIdentityKey(std::string_view text);
struct aliasNameYear {
  std::string Name;
  int64_t Year = 0;
  // Starts false, so a default-constructed result counts as a miss. Test this flag and not Year,
  // whose 0 can also accompany a name without a year.
  bool Found = false;
};
aliasNameYear parseTVDBAliasNameYear(std::string_view alias);

// Search inputs.
std::pair<std::string, std::string> resolveSearchTitles(const api::PreparedMetadata& meta);
int64_t resolveSearchYear(const api::PreparedMetadata& meta);
// The title comes first and the year second, and the year is a plain number with no separate flag
// for its absence.
std::pair<std::string, int64_t> deriveSearchTitleYear(std::string_view text);
std::string normalizeSearchTitle(std::string_view text);

}  // namespace pomex::metadata
