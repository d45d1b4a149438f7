// The DVD menu tab's calls on the program's own wiring: a dvdauthor-made disc, the real service
// and engine, the SQLite repository and the FFmpeg on this machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "guishared/coretests/test_media_harness.h"
#include "imaging/png.h"
#include "testing/dvd_menu_disc.h"
#include "testing/tools.h"

namespace pomex::guishared::coretests {
namespace {

namespace fs = std::filesystem;

TEST(DVDMenuTabTest, CapturesListsAndDeletesTheMenuScreens) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  MediaHarness h;
  fs::path disc = h.root.Root().parent_path() / "media" / "Menu.Disc.2020";
  fs::create_directories(disc);
  fs::path videoTS = pomex::testing::BuildDVDMenuDisc(disc, pomex::testing::StandardDVDMenuDisc());
  ASSERT_FALSE(videoTS.empty());
  // The release is the disc root holding VIDEO_TS.
  fs::rename(videoTS, disc / "VIDEO_TS");
  h.release = disc.string();
  h.Build();
  api::PreparedMetadata m;
  m.DiscType = " dvd ";
  h.Cache(m);

  auto r = h.core->CaptureDVDMenus(Context::Background(), h.Request("gui"));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Images.size(), 3u);
  EXPECT_EQ(r->DiscoveredMenus, 3);
  EXPECT_EQ(r->SelectedLanguage, "en");
  EXPECT_FALSE(r->Engine.FFmpegDVDVideo);
  ASSERT_FALSE(r->Warnings.empty());
  EXPECT_EQ(r->Warnings[0].Code, "sector_render");  // says which path rendered the screens
  std::set<std::string> digests;
  for (size_t i = 0; i < r->Images.size(); ++i) {
    const api::ScreenshotImage& img = r->Images[i].ScreenshotImage;
    EXPECT_EQ(img.Index, int64_t(i));
    EXPECT_EQ(img.Width, 352);
    EXPECT_EQ(img.Height, 240);
    EXPECT_EQ(r->Images[i].Discovery, "reachable");
    EXPECT_NE(img.Path.find(Sprintf("-dvd-menu-%02d-", int64_t(i + 1))), std::string::npos);
    std::ifstream in(img.Path, std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), {});
    Result<imaging::RGBAImage> decoded = imaging::DecodePNG(png);
    ASSERT_TRUE(decoded) << decoded.error().Message();
    digests.insert(png);
  }
  EXPECT_EQ(digests.size(), 3u);  // three distinct screens

  auto list = h.core->ListDVDMenuScreenshots(Context::Background(), h.Request("gui"));
  ASSERT_TRUE(list) << list.error().Message();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[1].Path, r->Images[1].ScreenshotImage.Path);

  ASSERT_TRUE(h.core->DeleteDVDMenuScreenshot(Context::Background(), h.Request("gui"), (*list)[0].Path));
  EXPECT_FALSE(fs::exists((*list)[0].Path));
  auto after = h.core->ListDVDMenuScreenshots(Context::Background(), h.Request("gui"));
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 2u);
  EXPECT_EQ((*after)[0].Index, 0);

  // A second capture replaces the first one's files and records.
  auto again = h.core->CaptureDVDMenus(Context::Background(), h.Request("gui"));
  ASSERT_TRUE(again) << again.error().Message();
  for (const api::ScreenshotImage& old : *after) EXPECT_FALSE(fs::exists(old.Path));
  auto final = h.core->ListDVDMenuScreenshots(Context::Background(), h.Request("gui"));
  ASSERT_TRUE(final);
  EXPECT_EQ(final->size(), 3u);
}

}  // namespace
}  // namespace pomex::guishared::coretests
