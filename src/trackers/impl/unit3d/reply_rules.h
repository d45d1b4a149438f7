// How the kit reads a UNIT3D site's answer to an upload.
#pragma once

#include <memory>
#include <string>

#include "api/logger.h"
#include "trackers/impl/commonhttp/flow.h"

namespace pomex::trackers::impl::unit3d {

// A 2xx reply is a JSON object whose "success" says whether the site took the upload; its
// "data" names the new torrent under baseURL. logger may not be null.
commonhttp::ReplyRules unit3DReplyRules(const std::string& id, const std::shared_ptr<api::Logger>& logger,
                                        const std::string& baseURL);

}  // namespace pomex::trackers::impl::unit3d
