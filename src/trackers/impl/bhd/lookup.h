// What the site knows of a release: the tracker-data lookup its home registers.
#pragma once

#include <cstddef>
#include <string>

#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::impl::bhd {

// The API key and the RSS key, each at least this long, the lookup needs both.
inline constexpr size_t kMinLookupKeyChars = 25;

// By torrent id, else by folder or file name; the description is fetched when the answer points to it.
pomex::Result<trackerdata::LookupResult> LookupTorrent(const trackerdata::Client::Impl& c, const Context& ctx,
                                                       const trackerdata::LookupRequest& q);
// The address the lookup asks.
std::string LookupURL(const config::Config& cfg);

}  // namespace pomex::trackers::impl::bhd
