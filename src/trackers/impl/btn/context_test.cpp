/*
 * Runs the building of the upload context, the request check and the endpoint choice on settings
 * and metadata held in memory. No fake server is involved, so a failure here points at these
 * functions alone.
 */
#include "trackers/impl/btn/context.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace pomex::trackers::impl::btn {
namespace {

TEST(BTNContext, RequestCheck) {
  config::Config cfg;
  cfg.Trackers.Trackers["BTN"].URL = "https://btn.test///";
  cfg.Metadata.BTNAPI = " tok ";
  const auto& tc = cfg.Trackers.Trackers["BTN"];
  UploadContext uc = newUploadContext(cfg, tc);
  EXPECT_EQ(uc.baseURL, "https://btn.test");
  EXPECT_EQ(uc.uploadURL, "https://btn.test/upload.php");
  EXPECT_EQ(uc.apiToken, "tok");
  EXPECT_FALSE(uc.apiEndpoint.empty());

  // A category of " tv " passes, so blanks and case do not matter. Once it is empty the other
  // category decides: "TV" passes and "MOVIE" is refused.
  api::PreparedMetadata m;
  m.ExternalIDs.Category = " tv ";
  EXPECT_TRUE(validateBTNRequest(m, uc));
  m.ExternalIDs.Category = "";
  m.DarodIrarCategory = "TV";
  EXPECT_TRUE(validateBTNRequest(m, uc));
  m.DarodIrarCategory = "MOVIE";
  EXPECT_EQ(validateBTNRequest(m, uc).error().Message(), "trackers: BTN only supports TV uploads");
  m.DarodIrarCategory = "TV";
  // Set after newUploadContext has done its trimming, so the check itself has to treat " " as no
  // token.
  uc.apiToken = " ";
  EXPECT_EQ(validateBTNRequest(m, uc).error().Message(), "trackers: BTN requires trackers.BTN.api_key");
}

TEST(BTNContext, APIEndpointSetting) {
  config::TrackerConfig tc;
  const std::string builtIn = resolveBTNAPIEndpoint(tc);
  tc.Unknown = std::make_shared<json::Value>(json::Value::parse(R"({"api_url":"  https://api.test/rpc "})"));
  EXPECT_EQ(resolveBTNAPIEndpoint(tc), "https://api.test/rpc");
  // A setting made of blanks counts as unset and gives the built-in endpoint again.
  tc.Unknown = std::make_shared<json::Value>(json::Value::parse(R"({"api_url":" "})"));
  EXPECT_EQ(resolveBTNAPIEndpoint(tc), builtIn);
}

}  // namespace
}  // namespace pomex::trackers::impl::btn
