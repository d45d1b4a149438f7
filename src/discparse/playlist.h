// Blu-ray playlist names in their canonical form.
#pragma once

#include <string>
#include <string_view>

namespace pomex::discparse {

// The canonical playlist file name of a playlist name or path: "00800", "00800.mpls" and
// "BDMV\PLAYLIST\00800.mpls" all give "00800.MPLS". Blank input gives "". Never fails.
std::string NormalizePlaylistName(std::string_view name);

}  // namespace pomex::discparse
