// Release facts the payload and the per-site resolvers share: category and type words, the
// resolution and the disc test.
#pragma once

#include <string>
#include <string_view>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::unit3d {

// "TV" or "MOVIE".
std::string resolveUnit3DCategory(const api::PreparedMetadata& meta);
// DISC, REMUX, ENCODE, WEBDL, WEBRIP, HDTV, DVDRIP or empty.
std::string inferUnit3DType(const api::PreparedMetadata& meta);
std::string normalizeUnit3DTypeCandidate(std::string_view word);
// Lower-case resolution ("1080p") or empty.
std::string resolveResolution(const api::PreparedMetadata& meta);
bool isDiscType(std::string_view discType);
bool isSDResolution(std::string_view resolution);

}  // namespace pomex::trackers::impl::unit3d
