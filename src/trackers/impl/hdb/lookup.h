// What the site knows of a release: the tracker-data lookup its home registers.
#pragma once

#include <string>

#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::impl::hdb {

// By torrent id, else by folder name or a file in the torrent.
pomex::Result<trackerdata::LookupResult> LookupTorrent(const trackerdata::Client::Impl& c, const Context& ctx,
                                                       const trackerdata::LookupRequest& q);
// The address the lookup asks.
std::string LookupURL(const config::Config& cfg);

}  // namespace pomex::trackers::impl::hdb
