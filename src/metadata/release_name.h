// The operations the core calls on a prepared record when it lays a request over a cached one.
#pragma once

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::metadata {

// Re-derives the audio-language prefix and the audio-bloat marks for the request's trackers; the
// marks of an earlier run are removed first. An absent record is left alone.
Status ApplyRequestScopedAudioPolicy(api::PreparedMetadata* meta, api::Logger& logger, const config::Config& cfg);
// Rebuilds ReleaseName, ReleaseNameNoTag, ReleaseNameClean and ReleaseNameMissing.
Status RebuildReleaseName(api::PreparedMetadata* meta, api::Logger& logger);

}  // namespace pomex::metadata
