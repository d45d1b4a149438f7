// Scoring of release candidates against the local disc, and the choice among them.
#pragma once

#include <string_view>
#include <vector>

#include "api/provider_metadata.h"
#include "metadata/bluraysite/client.h"

namespace pomex::metadata::bluraysite::internal {

// Score, MatchNotes and the two flags of the candidate; bdinfo may be null.
void scoreCandidate(api::BlurayReleaseCandidate& candidate, const DiscSummary* bdinfo);

// Sorts the candidates, sets Threshold and BestScore, and selects one.
void orderAndSelect(api::BlurayMetadata& record, const LookupInput& input);

double scoreDiscFormat(api::BlurayReleaseCandidate& c, const DiscSummary& bd, std::vector<std::string>& notes);
double scoreVideo(const api::BlurayReleaseCandidate& c, const DiscSummary& bd, std::vector<std::string>& notes);
double scoreAudio(const api::BlurayReleaseCandidate& c, const DiscSummary& bd, std::vector<std::string>& notes);
double scoreSubtitles(const api::BlurayReleaseCandidate& c, const DiscSummary& bd, std::vector<std::string>& notes);
bool codecMatches(std::string_view candidate, std::string_view local);
bool resolutionMatches(std::string_view candidate, std::string_view local);
int audioTrackScore(std::string_view line, const DiscAudio& track);
std::string normalizeAudioToken(std::string_view codec);
bool lowBitrate(std::string_view bitrate);
std::string normalizeSubtitle(std::string_view text);
bool subtitlesMatch(std::string_view a, std::string_view b);

}  // namespace pomex::metadata::bluraysite::internal
