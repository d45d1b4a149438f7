// What the site knows of a release: the tracker-data lookup its home registers.
#pragma once

#include <string>

#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::impl::ptp {

// By torrent id, else by file name; the description page is read when a description or images are asked for.
pomex::Result<trackerdata::LookupResult> LookupTorrent(const trackerdata::Client::Impl& c, const Context& ctx,
                                                       const trackerdata::LookupRequest& q);
// The address the lookup asks.
std::string LookupURL(const config::Config& cfg);

}  // namespace pomex::trackers::impl::ptp
