// The duplicate filter: which of a tracker's listed torrents really collide with the release,
// and why (file name, file count, size, trumpable entry, season pack), and the name, HDR and
// episode matching it leans on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/results.h"
#include "config/config.h"

namespace pomex::trackers::dupechecking {

// What one tracker's listings need beyond the rules every tracker shares. Each tracker's home
// registers its own with its search (SearchRegistry::RegisterFilterRules); a tracker without
// any gets the defaults.
struct FilterRules {
  // A trumpable entry of the release's resolution is recorded as the one to trump.
  bool trumpable = false;
  // A listed file matches when the release's file name contains it (any letter case), and an
  // entry of the release's size is a dupe.
  bool filesByContainment = false;
  // Outside discs, an entry of the release's size is a dupe.
  bool sizeIsDupe = false;
  // The name an entry carries when it is the release itself; unset: no such rule.
  std::function<std::string(const api::PreparedMetadata&)> exactName;
  // An SD release is a dupe of HD entries.
  bool sdAgainstHD = false;
  // A DVD disc is a dupe of its own group's entries only.
  bool dvdByGroup = false;
  // A DVD disc is a dupe of HD entries.
  bool dvdAgainstHD = true;
  // Dolby Vision counts as HDR on web releases too.
  bool dvIsHDR = false;
  // An episode is no dupe of another episode of its season at another resolution.
  bool episodeResolution = false;
  // A 1080p x264 encode at least 20% larger than the only listed entry is not its dupe.
  bool largerEncode = false;
  // With one listed entry, the release's group alone decides.
  bool singleByGroup = false;
};

struct filterResult {
  std::vector<api::DupeEntry> kept;
  api::DupeMatch match;
};

// Kept entries in the given order and the match, by the rules registered for tracker; never fails. The settings and
// logger are carried for the service's filter signature.
filterResult FilterDupes(const std::vector<api::DupeEntry>& raw, const api::PreparedMetadata& meta,
                         std::string_view tracker, const config::Config& cfg, api::Logger* logger);
using dupeFilter = std::function<filterResult(const std::vector<api::DupeEntry>&, const api::PreparedMetadata&,
                                              std::string_view, const config::Config&, api::Logger*)>;

using hdrTerms = std::set<std::string>;

std::string normalizeFilename(std::string_view name);
// Base names of FileList for a release that is not a disc, and the list's length.
std::pair<std::vector<std::string>, int64_t> resolveFileNames(const api::PreparedMetadata& meta);
int64_t resolvePrimaryFileSize(const api::PreparedMetadata& meta);
bool isSDResolution(std::string_view res);
bool containsResolution(std::string_view text, const std::vector<int64_t>& resolutions);
bool containsAny(std::string_view text, const std::vector<std::string_view>& terms);
hdrTerms refineHDRTerms(std::string_view text);
hdrTerms refineHDRFromEntry(std::string_view normalizedName, const api::DupeEntry& entry);
// Whether the HDR terms agree, by the tracker's rules (hdrMatches with its dvIsHDR).
bool hasMatchingHDR(const hdrTerms& entry, const hdrTerms& release, std::string_view tracker,
                    const api::PreparedMetadata& meta);
bool hdrMatches(const hdrTerms& entry, const hdrTerms& release, bool dvIsHDR, const api::PreparedMetadata& meta);
std::string normalizeEpisodeValue(std::string_view text);
std::pair<std::string, std::string> parseSeasonEpisode(std::string_view text);
std::string resolveSeasonValue(const api::PreparedMetadata& meta);
std::string normalizeSeasonEpisode(std::string_view text);
std::pair<std::string, std::string> resolveSeasonEpisode(const api::PreparedMetadata& meta);
std::pair<int64_t, bool> seasonNumber(std::string_view text);
std::string leftPad(int64_t n, int width);
// (matched, pack hit)
std::pair<bool, bool> isSeasonEpisodeMatch(std::string_view normalizedName, std::string_view season,
                                           std::string_view episode);
// A single TV episode against another episode of its season without its resolution, on a
// tracker whose rules ask for it (episodeResolutionMismatch alone ignores the tracker).
bool isSameSeasonEpisodeResolutionMismatch(std::string_view tracker, std::string_view name, std::string_view season,
                                           std::string_view episode, const api::PreparedMetadata& meta,
                                           std::string_view resolution);
bool episodeResolutionMismatch(std::string_view name, std::string_view season, std::string_view episode,
                               const api::PreparedMetadata& meta, std::string_view resolution);

}  // namespace pomex::trackers::dupechecking
