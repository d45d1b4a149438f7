// PTP's description pieces and the group lookup.
#include "trackers/impl/ptp/description.h"

#include <gtest/gtest.h>

#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::ptp {
namespace {

using pomex::testing::FakeResponse;

api::ScreenshotImage shot(std::string host, std::string raw, std::string img = "") {
  api::ScreenshotImage s;
  s.Host = std::move(host);
  s.RawURL = std::move(raw);
  s.ImgURL = std::move(img);
  return s;
}

TEST(PTPDescriptionTest, Conversion) {
  // The spoiler tag keeps its "=Notes" argument because the table matches only up to the tag name.
  EXPECT_EQ(convertDescription(" [center]x[/center] [h2]T[/h2] [spoiler=Notes]s[/spoiler] "),
            "[align=center]x[/align] [u][b]T[/b][/u] [hide=Notes]s[/hide]");
}

TEST(PTPDescriptionTest, ScreenshotMinimum) {
  std::vector<api::ScreenshotImage> three = {shot("imgbb", "https://i.ibb.co/1.png"),
                                             shot("imgbb", "https://i.ibb.co/2.png"),
                                             shot("imgbb", "https://i.ibb.co/3.png")};
  api::PreparedMetadata m;
  // Three accepted images fall short of the four requested, so the result is empty instead of a
  // partial set.
  m.Options.Screens = 4;
  EXPECT_EQ(buildScreenshotSection(three, m), "");
  // With no count requested the minimum is 2; all three links come back, which shows that the
  // minimum is not a cap.
  m.Options.Screens = 0;
  EXPECT_EQ(buildScreenshotSection(three, m),
            "[img]https://i.ibb.co/1.png[/img]\n[img]https://i.ibb.co/2.png[/img]\n[img]https://i.ibb.co/3.png[/img]");
  std::vector<api::ScreenshotImage> one = {shot("", "", "https://img1.pixhost.to/images/1/a.png"),
                                           shot("imgbox", "https://images2.imgbox.com/x.png")};
  m.Options.Screens = 1;
  EXPECT_EQ(buildScreenshotSection(one, m), "[img]https://img1.pixhost.to/images/1/a.png[/img]")
      << "a blank host is judged by the link; an unaccepted host does not count";
  // Two files raise the requested 1 to 2, and the imgbox image still doesn't count, so the single
  // accepted link is no longer enough.
  m.FileList = {"a.mkv", "b.mkv"};
  EXPECT_EQ(buildScreenshotSection(one, m), "");
}

TEST(PTPDescriptionTest, Layout) {
  pomex::testing::TempDir dir;
  config::Config cfg;
  cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
  config::TrackerConfig tc;
  api::PreparedMetadata m;
  // Lower case checks that the type is compared without regard to case. The note is still absent
  // from the first result because its config switch has not been turned on yet.
  m.Type = "webdl";
  m.ServiceLongName = "Netflix";
  m.DarodIrarTextPath = dir.Join("missing.txt").string();
  DescriptionAssets assets;
  assets.Description = "[center]Notes[/center]";
  EXPECT_EQ(buildDescription(m, tc, cfg, assets), "[align=center]Notes[/align]") << "a missing report is left out";
  tc.AddWebSourceToDesc = true;
  EXPECT_EQ(buildDescription(m, tc, cfg, {}),
            "[quote][align=center]This release is sourced from Netflix[/align][/quote]");
  m.DarodIrarTextPath = dir.WriteFile("r.txt", "\nREPORT\n").string();
  // The 30 characters are 11 for the opening tag, 6 for REPORT, 12 for the closing tag and 1 for
  // the start of the blank line between sections. This pins both the trimming of the report and
  // its place ahead of the source note.
  EXPECT_EQ(buildDescription(m, tc, cfg, {}).substr(0, 30), "[darodirar]REPORT[/darodirar]\n");
}

TEST(PTPDescriptionTest, GroupLookup) {
  pomex::testing::FakeTracker site;
  config::TrackerConfig tc;
  tc.PTPAPIUser = "u";
  tc.PTPAPIKey = "k";
  api::PreparedMetadata m;
  auto id = lookupGroupID(Context::Background(), site.BaseURL(), tc, m);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "") << "no IMDb id, no request";
  EXPECT_TRUE(site.Requests().empty());
  // Shorter than seven digits, so the query value below also checks the zero padding.
  m.ExternalIDs.IMDBID = 12345;
  // The empty Movies array forces the fallback to the top-level id, and the number comes back as
  // plain text.
  site.Server().Respond("GET", "/torrents.php", FakeResponse::JSON(R"({"Movies":[],"GroupId":123})"));
  EXPECT_EQ(*lookupGroupID(Context::Background(), site.BaseURL(), tc, m), "123");
  EXPECT_EQ(site.Server().LastRequest()->QueryValue("imdb"), "tt0012345");
  // A quoted id must come back without its JSON quotes.
  site.Server().Respond("GET", "/torrents.php", FakeResponse::JSON(R"({"Movies":[{"GroupId":"77"}]})"));
  EXPECT_EQ(*lookupGroupID(Context::Background(), site.BaseURL(), tc, m), "77");
  // The body holds a usable id, so the empty result shows that the status alone rejects the reply.
  site.Server().Respond("GET", "/torrents.php", FakeResponse::JSON(R"({"GroupId":5})", 404));
  EXPECT_EQ(*lookupGroupID(Context::Background(), site.BaseURL(), tc, m), "") << "a miss gives a new group";
}

}  // namespace
}  // namespace pomex::trackers::impl::ptp
