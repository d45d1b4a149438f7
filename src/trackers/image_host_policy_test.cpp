/*
 * Checks how image-host policies are resolved and how uploads are planned across trackers, using
 * settings built in memory and empty release metadata. The first test inspects policies and exact
 * error texts from the resolving functions. The second runs whole plans and compares them as text,
 * so host choice, usage scope, tracker grouping and target order are all checked by one string.
 */
#include "trackers/image_host_policy.h"

#include <gtest/gtest.h>

namespace pomex::trackers {
namespace {

using hosts = std::vector<std::string>;

config::Config withHosts(hosts configured) {
  config::Config cfg;
  // Pads the list with empty names, so the six reads below stay in range whatever the test passes;
  // a seventh host would be dropped.
  configured.resize(6);
  auto& h = cfg.ImageHosting;
  h.Host1 = configured[0], h.Host2 = configured[1], h.Host3 = configured[2];
  h.Host4 = configured[3], h.Host5 = configured[4], h.Host6 = configured[5];
  return cfg;
}

// Writes each target as host/scope[trackers] with a trailing space, so two targets run together in
// one string and an empty plan is "". Expected strings must keep that last space.
std::string describe(const std::vector<ImageUploadTarget>& targets) {
  std::string out;
  for (const auto& t : targets) {
    out += t.Host + "/" + t.UsageScope + "[";
    for (size_t i = 0; i < t.Trackers.size(); ++i) out += (i ? "," : "") + t.Trackers[i];
    out += "] ";
  }
  return out;
}

// Folds a failure into the same string as a plan, prefixed with "error: ", so one EXPECT_EQ covers
// both outcomes.
std::string plan(const std::vector<std::string>& trackers, std::string_view selected, const config::Config& cfg,
                 const std::vector<std::string>& leaveOut = {}) {
  auto r = NeededImageUploadTargetsForMetadataExcluding(trackers, selected, leaveOut, cfg, api::PreparedMetadata{});
  if (!r) return "error: " + r.error().Message();
  return describe(*r);
}

TEST(ImageHostPolicyTest, Resolution) {
  config::Config cfg = withHosts({"imgbox", "pixhost"});
  config::TrackerConfig none;
  auto zero = resolveImageHostPolicyForMetadata("NOPE", std::nullopt, cfg, none);
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->allowed.empty() && zero->preferred.empty() && !zero->required);

  auto boxed = resolveImageHostPolicyForMetadata("NOPE", std::string(" ImgBox "), cfg, none);
  ASSERT_TRUE(boxed.has_value());
  EXPECT_EQ(boxed->preferred, (hosts{"imgbox", "pixhost"})) << "the global hosts follow the pinned one";
  EXPECT_TRUE(boxed->required && boxed->fallbackOK);

  // lostimg belongs to LST. Resolving BLU's policy for metadata tolerates the setting, but asking
  // for BLU's preferred upload host reports the owner.
  config::TrackerConfig lostimgHost;
  lostimgHost.ImageHost = "lostimg";
  auto ignored = resolveImageHostPolicyForMetadata("BLU", std::nullopt, cfg, lostimgHost);
  ASSERT_TRUE(ignored.has_value());
  auto owned = PreferredImageUploadHost("BLU", std::nullopt, lostimgHost);
  ASSERT_FALSE(owned.has_value());
  EXPECT_EQ(owned.error().Message(), "trackers: BLU configured image_host \"lostimg\" is owned by LST");

  // Turning lostimg on in the global settings is enough to tie LST to it: the tracker's own
  // settings are empty here.
  config::Config lst = cfg;
  lst.ImageHosting.LostimgEnabled = true;
  auto lp = policyForTrackerWithConfig("LST", lst, none);
  EXPECT_EQ(lp.allowed, hosts{"lostimg"});
  EXPECT_TRUE(lp.required);
  EXPECT_FALSE(lp.fallbackOK);

  auto thr = policyForTracker("THR", [] {
    config::TrackerConfig t;
    t.ImgAPI = "key";
    return t;
  }());
  EXPECT_EQ(thr.allowed, hosts{"thr"});
  EXPECT_TRUE(policyForTracker("HDB", none).allowed.empty()) << "HDB without re-hosting";

  auto notOwned = applyImageHostOverrides("BLU", std::string("hdb"), imageHostPolicy{});
  EXPECT_EQ(notOwned.error().Message(), "trackers: BLU image host override \"hdb\" is owned by HDB");
  auto unsupported = applyImageHostOverrides("BLU", std::string("nosuchhost"), imageHostPolicy{});
  EXPECT_EQ(unsupported.error().Message(), "trackers: BLU image host override \"nosuchhost\" is unsupported");
  auto notAllowed = applyImageHostOverrides("X", std::string("pixhost"), newImageHostPolicy({"imgbox", "ptpimg"}));
  EXPECT_EQ(notAllowed.error().Message(),
            "trackers: X image host override \"pixhost\" is not allowed (allowed: imgbox, ptpimg)");
  // hdb would be refused as an override for X, yet resolution succeeds because the tracker's
  // configured imgbox comes before the override.
  config::TrackerConfig fixed;
  fixed.ImageHost = "imgbox";
  EXPECT_TRUE(resolveImageHostPolicy("X", std::string("hdb"), fixed).has_value()) << "the configured host decides";
}

TEST(ImageHostPolicyTest, Planning) {
  EXPECT_EQ(plan({"BLU", "NOPE2"}, "imgbox", withHosts({"imgbox", "pixhost"})), "imgbox/global[BLU,NOPE2] ");
  // Without trackers the selected host is still planned, with an empty tracker list; leaving that
  // host out empties the plan.
  EXPECT_EQ(plan({}, "imgbox", withHosts({"imgbox", "pixhost"})), "imgbox/global[] ");
  EXPECT_EQ(plan({}, "imgbox", withHosts({"imgbox"}), {"imgbox"}), "");
  // The configured order decides between unrestricted trackers.
  EXPECT_EQ(plan({"A1", "B2"}, "", withHosts({"imgbox", "imgbb"})), "imgbox/global[A1,B2] ");
  // GPW refuses the selected imgbb; pixhost serves both.
  EXPECT_EQ(plan({"PTP", "GPW"}, "imgbb", withHosts({"imgbb", "pixhost"})), "pixhost/global[PTP,GPW] ");

  config::Config thr = withHosts({"imgbox"});
  // The settings key is lower case while the plan asks for "THR", so this also covers a lookup
  // that must not depend on case.
  thr.Trackers.Trackers["thr"].ImgAPI = "key";
  EXPECT_EQ(plan({"THR"}, "", thr), "thr/tracker:THR[THR] ");

  config::Config lst = withHosts({"imgbox"});
  lst.ImageHosting.LostimgEnabled = true;
  EXPECT_EQ(plan({"LST"}, "", lst), "lostimg/tracker:LST[LST] ");

  // BLU could be planned on imgbox, but the bad host of X makes the whole plan an error.
  config::Config bad = withHosts({"imgbox"});
  bad.Trackers.Trackers["X"].ImageHost = "nosuchhost";
  EXPECT_EQ(plan({"BLU", "X"}, "", bad), "error: trackers: X configured image_host \"nosuchhost\" is unsupported");

  // A host fixed in the tracker's settings wins until it is left out; then the next configured
  // host, pixhost, takes over.
  config::Config fixedExcluded = withHosts({"imgbox", "pixhost"});
  fixedExcluded.Trackers.Trackers["Y"].ImageHost = "imgbox";
  EXPECT_EQ(plan({"Y"}, "", fixedExcluded), "imgbox/global[Y] ");
  EXPECT_EQ(plan({"Y"}, "", fixedExcluded, {"imgbox"}), "pixhost/global[Y] ");
}

}  // namespace
}  // namespace pomex::trackers
