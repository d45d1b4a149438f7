/*
 * Drives the front end's GetTrackerIcon by name, from JSON arguments to the returned data URL or
 * error text. The successful lookups are answered from an icon planted in the cache directory
 * beforehand, so they need no network. The application has to exist before a tracker's URL is set,
 * because the change goes through its runtime.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "authmaterial/crypto.h"
#include "base/files.h"
#include "guiapp/app_fixture_for_test.h"
#include "services/trackericon/trackericon.h"
#include "testing/fake_server.h"

namespace pomex::guiapp {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;

// The explicit length of 8 takes exactly the PNG signature; the tail is filler, which the expected
// results still label image/png.
const std::string kIconPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "icon-bytes";

class IconsTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    MakeApp();
  }
  // Puts an icon in the cache under the name the fetcher gives domain and icon URL.
  void Seed(std::string_view domain, std::string_view iconURL, std::string_view bytes) {
    const std::string name = services::trackericon::iconCacheName(domain, iconURL);
    // With an empty name the path below would be the cache directory itself.
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(files::WriteFileAtomic(root.Subdir("tracker-icons") / name, bytes, 0600).has_value());
  }
  void SetTrackerURL(const std::string& tracker, const std::string& url) {
    // Edits a copy of the configuration and installs it with the same core and logger, so the
    // other settings stay as they were.
    config::Config cfg = app->runtime().currentConfig();
    cfg.Trackers.Trackers[tracker].URL = url;
    app->runtime().replaceRuntime(core, logger, cfg);
  }
  static std::string Args(std::string_view tracker, std::string_view iconURL) {
    json::Value a = json::Value::array();
    a.push_back(std::string(tracker));
    a.push_back(std::string(iconURL));
    return a.dump();
  }
  const std::string kDataURL = "data:image/png;base64," + authmaterial::Base64Encode(kIconPNG);
};

// Lower-case "ptp" has to find the "PTP" entry, and a URL without a scheme still has to yield its
// host.
TEST_F(IconsTest, ConfiguredTrackerUsesItsHostAndSiteURL) {
  SetTrackerURL("PTP", "passthepopcorn.example/index.php");
  // The site URL is the icon URL, so the cache name carries its digest.
  Seed("passthepopcorn.example", "passthepopcorn.example/index.php", kIconPNG);
  Answer a = Call("GetTrackerIcon", Args("ptp", ""));
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result, kDataURL);
}

// Only the given URL's cache name is seeded, so falling back to the site URL would miss the icon.
TEST_F(IconsTest, AGivenIconURLWinsOverTheSiteURL) {
  SetTrackerURL("PTP", "https://passthepopcorn.example/");
  Seed("passthepopcorn.example", "https://cdn.example/p.png", kIconPNG);
  Answer a = Call("GetTrackerIcon", Args("PTP", "https://cdn.example/p.png"));
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result, kDataURL);
}

// The name is trimmed before use, and without an icon URL the cache file is named by the
// lower-cased domain.
TEST_F(IconsTest, UnconfiguredNameIsTheDomain) {
  Seed("Some.Tracker", "", kIconPNG);
  EXPECT_TRUE(fs::exists(root.Root() / "tracker-icons" / "some.tracker"));
  Answer a = Call("GetTrackerIcon", Args(" Some.Tracker ", ""));
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result, kDataURL);
}

TEST_F(IconsTest, FetcherErrorsAreWrapped) {
  EXPECT_EQ(Call("GetTrackerIcon", Args("___", "")).error(), "gui: invalid domain");
  EXPECT_EQ(Call("GetTrackerIcon", Args("..", "")).error(), "gui: invalid domain");
  // A zero-byte cache file stands for an earlier failed download, which is reported as an error
  // with an empty result.
  Seed("neg.example", "", "");
  Answer neg = Call("GetTrackerIcon", Args("neg.example", ""));
  EXPECT_EQ(neg.error(), "gui: icon failed to download in a previous attempt (negative cached)");
  EXPECT_EQ(neg.result, "");
}

// The program's fetcher keeps to public addresses: a tracker configured on loopback is never asked.
TEST_F(IconsTest, LoopbackTrackerIsNotContacted) {
  // The server would answer every path with the icon, so the error and the zero count together
  // show that no request reached it.
  pomex::testing::FakeServer server;
  server.Respond("*", "/*", pomex::testing::FakeResponse::Text(kIconPNG));
  SetTrackerURL("LOCAL", server.URL("/"));
  Answer a = Call("GetTrackerIcon", Args("LOCAL", ""));
  EXPECT_EQ(a.error(), "gui: failed to fetch icon from all candidate URLs");
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
}  // namespace pomex::guiapp
