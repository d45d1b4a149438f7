// Torrent names for UNIT3D uploads: most sites take the built release name, a few rework it
// with the release's metadata.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "config/config.h"

namespace pomex::trackers::impl::unit3d {

// The torrent name for the tracker (trimmed, any case); "" when no name can be formed.
std::string buildUnit3DName(std::string_view tracker, const api::PreparedMetadata& meta,
                            const config::TrackerConfig& settings);

// The release name (else the name without its group), with blanks collapsed.
std::string baseReleaseName(const api::PreparedMetadata& meta);
// The name cleaned of no-group markers, with "-" and the suffix when the release has no group.
std::string addNoGroupSuffix(std::string_view name, std::string_view suffix, const api::PreparedMetadata& meta);
bool isNoGroupTag(std::string_view text);
// Unicode white-space runs to single blanks, no blanks at the ends.
std::string collapseNameBlanks(std::string_view text);

// Languages. A tag is a canonical BCP 47 tag ("de", "pt-BR").
std::optional<std::string> parseLanguageTag(std::string_view text);
// The tag's base language, two letters where a two-letter code exists ("" for none).
std::string languageTagBase(std::string_view tag);
// The tag's English display name ("French"), "" when the library has none.
std::string languageEnglishName(std::string_view tag);
struct LanguageCode {
  std::string code;  // upper-case ISO 639-3, "DEU"
  bool english = false;
  bool found = false;
};
LanguageCode languageCode(std::string_view text);
// The code of the first entry that resolves, and whether that language is not English.
std::pair<std::string, bool> firstAudioLanguageCode(const std::vector<std::string>& languages);
std::string resolveOriginalLanguage(const api::PreparedMetadata& meta);
bool isEnglishLanguageToken(std::string_view text);
bool isEnglishLanguageTag(std::string_view text);

// Site builders.
std::string resolveDPAudioLabel(const std::vector<std::string>& audioLanguages);
std::string buildDPName(std::string_view base, const api::PreparedMetadata& meta);
std::string buildULCXName(std::string_view base, const api::PreparedMetadata& meta);
std::string buildLDUName(std::string_view base, const api::PreparedMetadata& meta);
std::string buildZNTHName(std::string_view base, const api::PreparedMetadata& meta);
std::string BuildAitherName(const api::PreparedMetadata& meta);
bool isDVDSource(std::string_view source);
std::string BuildCBRName(const api::PreparedMetadata& meta, std::string_view tagForCustomRelease);

// ZNTH token helpers (byte offsets at character boundaries).
std::string replaceZNTHEpisodeTitle(std::string_view name, std::string_view episodeTitle, std::string_view resolution);
std::optional<size_t> findZNTHTitleStartBefore(std::string_view prefix, std::string_view wanted);
std::string replaceZNTHMovieYear(std::string_view name, int64_t oldYear, int64_t newYear,
                                 const api::PreparedMetadata& meta);
std::vector<size_t> findZNTHTokenIndexes(std::string_view name, std::string_view token);
std::optional<size_t> findZNTHReleaseGroupStart(std::string_view name, std::string_view group);
std::string normalizeZNTHAlphaNum(std::string_view text);
bool isZNTHAlphaNum(char32_t r);

}  // namespace pomex::trackers::impl::unit3d
