// The trackers that run UNIT3D and their base addresses, taken once from the `url` settings of
// the embedded defaults. Filled on first use, read-only afterwards.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::trackers::unit3dmeta {

// The fixed list of UNIT3D ids, in the order the table is filled.
inline constexpr std::array<std::string_view, 37> kUnit3DIDs = {
    "A4K", "ACM", "AITHER", "BLU", "CBR", "DP",  "EMUW", "FRIKI", "HHD",  "IHD", "ITT", "LCD", "LDU",
    "LST", "LT",  "LUME",   "MNS", "OE",  "OTW", "PT",   "PTT",   "R4E",  "RAS", "RF",  "RHD", "SAM",
    "SHRI", "SP", "STC",    "TIK", "TLZ", "TOS", "TTR",  "ULCX",  "UTP",  "YUS", "ZNTH"};

// The ids of the table, ascending.
std::vector<std::string> Trackers();
// The id's base address (trimmed, upper-cased id), or nullopt.
std::optional<std::string> BaseURL(std::string_view id);
bool IsKnown(std::string_view id);

}  // namespace pomex::trackers::unit3dmeta
