// The trackers that run UNIT3D and their base addresses: the ids the UNIT3D sites' home
// registers, each with the `url` setting of the embedded defaults (read once, on first use).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tracker_table.h"

namespace pomex::trackers::unit3dmeta {

// The UNIT3D ids, registered before anything reads the addresses.
class IDRegistry final : public TrackerTable<bool> {};
IDRegistry& IDs();

// The registered ids that have a base address, ascending.
std::vector<std::string> Trackers();
// The id's base address (trimmed, upper-cased id), or nullopt.
std::optional<std::string> BaseURL(std::string_view id);
bool IsKnown(std::string_view id);

}  // namespace pomex::trackers::unit3dmeta
