// Small rules of single UNIT3D sites outside the id resolvers: SHRI's release note, the numeric
// filter of region and distributor ids, LST's edition ids and PT's Portuguese test.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::unit3d {

// The description with SHRI's note appended for the site's own group; any other group's
// description comes back untouched.
std::string applySHRIDescriptionNotes(std::string description, const api::PreparedMetadata& meta);
// Parsed group, else the Sonarr/Radarr group, else the tag without its "-"; "" for none.
std::string resolveSHRIReleaseGroup(const api::PreparedMetadata& meta);
// The trimmed text when it is all ASCII digits; none otherwise (the field is then left out).
std::optional<std::string> numericValue(std::string_view text);
// LST's edition id of an edition text ("other" is "0"); none when LST has no such edition.
std::optional<std::string> resolveLSTEditionID(std::string_view edition);
// Whether the languages name Portuguese that is not Brazilian.
bool hasEuropeanPortuguese(const std::vector<std::string>& languages);

}  // namespace pomex::trackers::impl::unit3d
