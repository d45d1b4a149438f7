// What the site knows of a release: the tracker-data lookup its home registers.
#pragma once

#include <cstddef>
#include <string>

#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::impl::btn {

// The lookup uses the API token of the metadata settings, at least this long.
inline constexpr size_t kMinLookupTokenChars = 25;

// By torrent id only; the answer has ids only.
pomex::Result<trackerdata::LookupResult> LookupTorrent(const trackerdata::Client::Impl& c, const Context& ctx,
                                                       const trackerdata::LookupRequest& q);
// The address the lookup asks.
std::string LookupURL(const config::Config& cfg);

}  // namespace pomex::trackers::impl::btn
