// BHD's own words for a release's source and type, as its upload form and search take them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"

namespace pomex::trackers::bhdmeta {

// The BHD source name of a source text, or nullopt.
std::optional<std::string> Source(std::string_view source);
std::string Type(const api::PreparedMetadata& meta);
// The type to search by; nullopt for DVD discs, which BHD does not type.
std::optional<std::string> SearchType(const api::PreparedMetadata& meta);
bool IsSD(const api::PreparedMetadata& meta);

std::string normalizeResolution(std::string_view resolution);
bool isDVDSource(std::string_view source);
bool isHDDVDSource(std::string_view source);

}  // namespace pomex::trackers::bhdmeta
