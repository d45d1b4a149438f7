// Choice among scene-database search results for the one that describes the same release.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::metadata {

// What scoring reads of one search result.
struct sceneCandidate {
  std::string Release;    // the scene release name
  std::string IsForeign;  // "yes" for a foreign-language release
};

struct sceneChoice {
  std::optional<size_t> Index;  // into the candidates; none when no candidate is valid
  int Score = 0;
};

sceneChoice bestSceneCandidate(std::string_view reference, const std::vector<sceneCandidate>& candidates,
                               const api::PreparedMetadata& meta);
std::pair<int, bool> scoreSceneCandidate(std::string_view resolution, bool releaseForeign,
                                         const api::PreparedMetadata& meta, const sceneCandidate& candidate);
std::string sceneResolution(std::string_view reference, const api::PreparedMetadata& meta);
int64_t sceneYear(const api::PreparedMetadata& meta);
std::string sceneGroup(const api::PreparedMetadata& meta);
bool releaseLooksForeign(std::string_view reference, const api::PreparedMetadata& meta);

}  // namespace pomex::metadata
