// What one BTN upload or dry run works with: the site's addresses, the API token and endpoint,
// built once per call and never shared; and the checks that stop a request before any is made.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "api/prepared_metadata.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/impl/commonhttp/guard.h"

namespace pomex::trackers::impl::btn {

// Seams of the API steps; the defaults are the system resolver and clock.
struct APIOptions {
  commonhttp::LookupIPAddrFunc lookup;
  std::function<std::chrono::system_clock::time_point()> now;
};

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
