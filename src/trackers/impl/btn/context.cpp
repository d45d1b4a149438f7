#include "trackers/impl/btn/context.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/strings.h"
#include "config/tracker_defaults.h"
#include "endpoints/endpoints.h"
#include "trackers/impl/btn/session.h"

namespace pomex::trackers::impl::btn {

std::string resolveBTNAPIEndpoint(const config::TrackerConfig& tc) {
  if (tc.Unknown && tc.Unknown->is_object() && tc.Unknown->contains("api_url")) {
    const json::Value& v = (*tc.Unknown)["api_url"];
    std::string text = v.is_string() ? v.get<std::string>() : (v.is_null() ? std::string() : v.dump());
    if (auto t = strings::TrimSpace(text); !t.empty()) return std::string(t);
  }
  return endpoints::Base("btn_api");
}

UploadContext newUploadContext(const config::Config& cfg, const config::TrackerConfig& tc) {
  UploadContext uc;
  uc.baseURL = siteBaseURL(tc);
  uc.uploadURL = uc.baseURL + "/upload.php";
  uc.apiToken = std::string(strings::TrimSpace(config::ResolveTrackerAPIToken(cfg, "BTN")));
  uc.apiEndpoint = resolveBTNAPIEndpoint(tc);
  return uc;
}

Status validateBTNRequest(const api::PreparedMetadata& meta, const UploadContext& uc) {
  const bool tv = strings::EqualFold(strings::TrimSpace(meta.ExternalIDs.Category), "TV") ||
                  strings::EqualFold(strings::TrimSpace(meta.DarodIrarCategory), "TV");
  if (!tv) return Unexpected(errors::New("trackers: BTN only supports TV uploads"));
  if (strings::TrimSpace(uc.apiToken).empty()) {
    return Unexpected(errors::New("trackers: BTN requires trackers.BTN.api_key"));
  }
  return OkStatus();
}

}  // namespace pomex::trackers::impl::btn
