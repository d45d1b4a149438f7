// What one BTN upload or dry run works with: the site's addresses, the API token and endpoint,
// built once per call and never shared; and the checks that stop a request before any is made.
#pragma once

#include <string>

#include "api/prepared_metadata.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::trackers::impl::btn {

struct UploadContext {
  std::string baseURL;    // no trailing "/"
  std::string uploadURL;  // baseURL + "/upload.php"
  std::string apiToken;
  std::string apiEndpoint;
};

// The API endpoint: the extra `api_url` setting (trimmed), else the built-in one.
std::string resolveBTNAPIEndpoint(const config::TrackerConfig& tc);
UploadContext newUploadContext(const config::Config& cfg, const config::TrackerConfig& tc);

// TV only, and an API token is needed.
Status validateBTNRequest(const api::PreparedMetadata& meta, const UploadContext& uc);

}  // namespace pomex::trackers::impl::btn
