// Media details of a prepared record: the marks that keep a release from trackers, the audio
// description and the request-scoped operations the core calls on a cached record.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "base/error.h"
#include "config/config.h"
#include "discparse/bdinfo.h"
#include "metadata/internal.h"
#include "metadata/release_name.h"

namespace pomex::metadata {

using blockMap = std::map<std::string, std::vector<api::TrackerBlockReason>>;
using ruleFailureMap = std::map<std::string, std::vector<api::RuleFailure>>;

// Marks. An empty map stands for an absent one.
void addMetadataTrackerBlockReason(blockMap& m, std::string_view tracker, std::string_view reason);
void addMetadataTrackerRuleFailure(ruleFailureMap& m, std::string_view tracker, std::string_view rule,
                                   std::string_view reason);
// Returns a new map and leaves the argument untouched, so callers must assign the result back to
// the record.
blockMap removeTrackerBlockReason(const blockMap& m, std::string_view reason);
ruleFailureMap removeTrackerRule(const ruleFailureMap& m, std::string_view rule);
std::vector<std::string> uniqueUpperTrackers(const std::vector<std::string>& ids);

// Audio format and channels.
struct audioDetails {
  // These end up in Audio, Channels and HasCommentary of the record, where an override may still
  // replace the commentary flag.
  std::string Description, Channels;
  bool Commentary = false;
};
// Here and in the other functions that take a BDInfo pointer, bd is null for media without a disc
// summary, and tracks may be empty.
audioDetails audioFromMedia(const std::vector<darodIrarTrack>& tracks, const discparse::BDInfo* bd,
                            const api::PreparedMetadata& meta);
std::string normalizeAudioFormat(const darodIrarTrack& track);
std::string determineChannelCount(std::string_view channels, std::string_view layout, std::string_view features,
                                  std::string_view format);

// Audio languages and the audio-bloat policy.
std::string canonicalAudioLanguage(std::string_view text);
std::string originalAudioLanguage(const api::PreparedMetadata& meta);
std::string audioLanguagePrefixFromLanguages(const std::vector<std::string>& langs, const api::PreparedMetadata& meta);
std::string audioLanguagePrefix(const std::vector<darodIrarTrack>& audio, const api::PreparedMetadata& meta);
// The result is stored in meta.Audio and comes in again as the argument on a refresh, so a change
// here must cope with text that already has its prefix.
std::string applyAudioLanguagePrefix(std::string_view audio, const api::PreparedMetadata& meta);
struct audioBloatDecision {
  std::map<std::string, std::vector<std::string>> Block, Warn;
};
// Reads a const record and returns the decision as data, so it can be examined without marking any
// tracker.
audioBloatDecision resolveAudioBloatPolicy(const std::vector<std::string>& trackers, const api::PreparedMetadata& meta);
// Receives the writable record. Marks of an earlier run should be removed first, as
// ApplyRequestScopedAudioPolicy does.
void applyAudioBloatPolicy(api::PreparedMetadata* meta, const std::vector<std::string>& trackers, api::Logger& logger);
std::string audioBloatReason(const std::vector<std::string>& names);

// Source, type and disc facts.
bool isCategoryType(std::string_view t);
std::string inferReleaseTypeFromSource(std::string_view source);
bool isWebSourceValue(std::string_view source);
std::string inferReleaseTypeFromName(std::string_view path);
bool isKnownReleaseSource(std::string_view source);
std::string threeDFromBDInfo(const discparse::BDInfo* bd);
std::string dvdSystemFromMedia(const std::vector<darodIrarTrack>& tracks);
// The pair is source, then type. An empty part means it could not be determined, and the caller
// keeps the value it had.
std::pair<std::string, std::string> sourceAndType(const std::vector<darodIrarTrack>& tracks,
                                                  const api::PreparedMetadata& meta);
std::string uhdFromMeta(const api::PreparedMetadata& meta);
std::string detectRegionCode(std::string_view text);
// The caller stores the result over the region it passed as current, so a region worth keeping has
// to be returned.
std::string regionFromBDInfo(const discparse::BDInfo* bd, std::string_view current);
std::string videoCodecFromBDInfo(const discparse::BDInfo* bd);
// Facts for media other than BDMV, whose codec comes from videoCodecFromBDInfo. Codec has a second
// use: "AV1" exempts an encode from the settings check.
struct videoEncodeFacts {
  std::string Encode, Codec;
  bool Settings = false;
  std::string BitDepth;
};
videoEncodeFacts videoEncodeFromMedia(const std::vector<darodIrarTrack>& tracks, std::string_view type);
// A false result does not stop the media-details step; it is logged as a warning and recorded on
// the record.
bool validateDarodIrarSettings(const std::vector<darodIrarTrack>& tracks);

// HDR mark.
std::string hdrFromMedia(const std::vector<darodIrarTrack>& tracks, const discparse::BDInfo* bd,
                         const api::PreparedMetadata& meta);
// Empty text means the file name offers no mark, and a refresh then leaves HDR as it is.
std::string filenameHDRFromMeta(const api::PreparedMetadata& meta);
// A refresh compares this text with the stored HDR mark for equality. If its spelling or order
// changes, records stored earlier no longer match and keep their old mark.
std::string normalizeFilenameHDRTokens(const std::vector<std::string>& tags);

// Edition and repack.
std::pair<std::string, std::string> editionFromMeta(const std::vector<darodIrarTrack>& tracks,
                                                    api::PreparedMetadata meta);
double parseMediaDurationValue(std::string_view text);

// Category and type words of the release name.
std::string normalizeNamingCategory(std::string_view text);
std::string inferCategoryFromMetadata(const api::PreparedMetadata& meta);
std::string normalizeReleaseTypeForCategory(std::string_view category, std::string_view type,
                                            std::string_view source, std::string_view path);

// The release name.
struct releaseNameRequest : NamingRequest {
  // Added to the fields inherited from NamingRequest. Year is a number with 0 as its default,
  // while SearchYear is text.
  std::string Title, AltTitle;
  int64_t Year = 0;
  std::string Repack, Is3D, UHD, HDR;
  bool WebDV = false;
  std::string VideoCodec, VideoEncode, DiscType, DiscSize, SearchYear;
};
struct builtReleaseName {
  std::string NoTag, Full, Clean;
  std::vector<std::string> Missing;
};
// Collects the name's inputs from the record, which keeps BuildReleaseName independent of
// PreparedMetadata.
releaseNameRequest releaseNameRequestFromMeta(api::Logger* logger, const api::PreparedMetadata& meta);
builtReleaseName BuildReleaseName(api::Logger* logger, const releaseNameRequest& req);
std::string normalizeAudioExtraOrder(std::string_view audio);
std::string cleanFilename(std::string_view name);
std::string fillProviderAlternateTitle(std::string_view existing, std::string_view title, std::string_view original);

// Request-scoped operations (also called by the core on a cached record).
void applyMetadataOverrides(api::PreparedMetadata* meta);
void applyOriginalLanguageOverride(api::PreparedMetadata* meta, const std::optional<std::string>& lang);
// Reads file sizes from disk when there is a file list, so the answer can change if files are
// moved or deleted.
std::string containerFromMeta(const api::PreparedMetadata& meta);
// Can turn the flag on but not off, so repeated calls do no harm.
void normalizeDarodIrarSettings(api::PreparedMetadata* meta);

}  // namespace pomex::metadata
