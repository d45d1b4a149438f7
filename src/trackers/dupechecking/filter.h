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

struct filterResult {
  std::vector<api::DupeEntry> kept;
  api::DupeMatch match;
};

// Kept entries in the given order and the match; never fails. The settings and logger are
// carried for the service's filter signature.
filterResult FilterDupes(const std::vector<api::DupeEntry>& raw, const api::PreparedMetadata& meta,
                         std::string_view tracker, const config::Config& cfg, api::Logger* logger);
using dupeFilter = std::function<filterResult(const std::vector<api::DupeEntry>&, const api::PreparedMetadata&,
                                              std::string_view, const config::Config&, api::Logger*)>;

using hdrTerms = std::set<std::string>;

std::string normalizeFilename(std::string_view name);
std::string normalizeMTVName(std::string_view name);
// Base names of FileList for a release that is not a disc, and the list's length.
std::pair<std::vector<std::string>, int64_t> resolveFileNames(const api::PreparedMetadata& meta);
int64_t resolvePrimaryFileSize(const api::PreparedMetadata& meta);
bool isSDResolution(std::string_view res);
bool containsResolution(std::string_view text, const std::vector<int64_t>& resolutions);
bool containsAny(std::string_view text, const std::vector<std::string_view>& terms);
hdrTerms refineHDRTerms(std::string_view text);
hdrTerms refineHDRFromEntry(std::string_view normalizedName, const api::DupeEntry& entry);
bool hasMatchingHDR(const hdrTerms& entry, const hdrTerms& release, std::string_view tracker,
                    const api::PreparedMetadata& meta);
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
bool isOTWSameSeasonEpisodeResolutionMismatch(std::string_view tracker, std::string_view name, std::string_view season,
                                              std::string_view episode, const api::PreparedMetadata& meta,
                                              std::string_view resolution);

}  // namespace pomex::trackers::dupechecking
