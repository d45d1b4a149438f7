// The tests that decide whether a cached record reflects a request and may be cached.
#pragma once

#include <string>

#include "api/prepared_metadata.h"
#include "api/request.h"

namespace pomex::core {

bool cachedPreparedMetaMatchesRequest(const std::string& sourcePath, const api::PreparedMetadata& meta,
                                      const api::Request& req);
bool cacheableGUIPreparedMetaRequest(const api::Request& req);

}  // namespace pomex::core
