/*
 * Checks the naming, listing and tracker link helpers of files.h, partly on plain strings and
 * partly on files written into a temporary folder. The tests share no state, as each one that
 * needs files makes its own TempDir. The tracker test runs as a chain: the links built from the
 * folder feed the filter for unlinked images and then the merge into a final list, so an early
 * mismatch there also changes the later results.
 */
#include "services/screenshots/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/strings.h"
#include "services/screenshots/fixtures_test.h"
#include "testing/temp_dir.h"

namespace pomex::services::screenshots {
namespace {

namespace fs = std::filesystem;

TEST(ScreenshotNamesTest, BuildAndReadBack) {
  // The index is padded to two digits and the time to eight digits of milliseconds: 125.5 s gives
  // 00125500.
  EXPECT_EQ(buildScreenshotFilename("Movie.2020.1080p", 3, "final", 125.5), "Movie.2020.1080p-03-ss_00125500.png");
  // A time below zero is stamped as zero, so no minus sign gets into a name that is read back
  // later.
  EXPECT_EQ(buildScreenshotFilename("Movie.2020.1080p", 3, "final", -1), "Movie.2020.1080p-03-ss_00000000.png");
  // A frame at 38/23.976 s (1.5849) is stamped at its whole millisecond; its table row keeps the time.
  EXPECT_EQ(buildScreenshotFilename("M", 1, "final", 38 / 23.976), "M-01-ss_00001584.png");
  // The padding is a minimum and cuts nothing: index 123 keeps three digits, and 100000.25 s needs
  // nine, 100000250.
  EXPECT_EQ(buildScreenshotFilename("M", 123, "final", 100000.25), "M-123-ss_100000250.png");
  // Both calls take the same arguments, so the two names can differ only in what follows the
  // stamp.
  std::string p1 = buildScreenshotFilename("Movie.2020.1080p", 3, "preview", 125.5);
  std::string p2 = buildScreenshotFilename("Movie.2020.1080p", 3, "preview", 125.5);
  EXPECT_TRUE(strings::HasPrefix(p1, "Movie.2020.1080p-preview-03-ss_00125500-")) << p1;
  EXPECT_TRUE(strings::HasSuffix(p1, ".png"));
  EXPECT_NE(p1, p2);
  EXPECT_DOUBLE_EQ(parseScreenshotTimestamp("/x/Movie.2020.1080p-03-ss_00125500.png", "Movie.2020.1080p"), 125.5);
  EXPECT_DOUBLE_EQ(parseScreenshotTimestamp(p1, "Movie.2020.1080p"), 125.5);
  // The first "ss_" is followed by no number, so the time comes from the second: 2000 ms reads as
  // 2 s.
  EXPECT_DOUBLE_EQ(parseScreenshotTimestamp("Movie-03-ss_x-ss_2000.png", "Movie"), 2);
  // A name without a stamp reads as 0, which the planner takes as a sign to use the time of the
  // database row.
  EXPECT_EQ(parseScreenshotTimestamp("Movie-03.png", "Movie"), 0);

  // The strict reader tells a missing index (nullopt) from index 0; the lenient one gives 0 for
  // both.
  struct IndexCase {
    std::string name;
    std::optional<int64_t> strict;
    int64_t lenient;
  };
  // The index has to follow the base or its preview marker directly: "x3" is refused, and the 17
  // at the end of a preview name is not taken for one.
  const std::vector<IndexCase> cases = {
      {"Other-03-ss_00001000.png", std::nullopt, 0},
      {"Movie-x3-ss_00001000.png", std::nullopt, 0},
      {"Movie-preview-03-ss_00001000-17.png", 3, 3},
      {"/r/Movie-07.jpg", 7, 0},  // the lenient reader cuts only ".png"
      {"Movie-12.png", 12, 12},
  };
  for (const IndexCase& c : cases) {
    EXPECT_EQ(parseScreenshotIndexStrict(c.name, "Movie"), c.strict) << c.name;
    EXPECT_EQ(parseScreenshotIndex(c.name, "Movie"), c.lenient) << c.name;
  }
  // The cut comes before the preview marker or the index; a name with neither gives its whole
  // stem.
  EXPECT_EQ(screenshotBaseFromFilename("/a/Movie.2020-preview-01-ss_1.png"), "Movie.2020");
  EXPECT_EQ(screenshotBaseFromFilename("/a/Movie.2020-01-ss_1.png"), "Movie.2020");
  EXPECT_EQ(screenshotBaseFromFilename("/a/plain.png"), "plain");
}

// A capture at more points names the frames by their new index: one of them at a point captured
// before, with the same bytes, is the frame held, not a copy under another name.
TEST(ScreenshotNamesTest, AFrameHeldAtTheSamePointIsFoundByItsBytes) {
  pomex::testing::TempDir dir;
  // Writes the file and returns its full path. The table below calls it while it is built, so
  // every file is on disk before the first case runs.
  auto at = [&](std::string name, std::string bytes) { return dir.WriteFile(name, bytes).string(); };
  const std::string held = at("Movie.2020-01-ss_00125500.png", "frame at 125.5");
  const std::string written = at("Movie.2020-03-ss_00125500.png", "frame at 125.5");
  struct Case {
    std::string why;
    std::vector<std::string> before;
    std::optional<std::string> want;
  };
  // Each refused case departs from the match in one way. The file itself must not count as held:
  // the capture removes the written file when a held one is found, so a match with itself would
  // delete the picture.
  const std::vector<Case> cases = {
      {"same point, same bytes", {held}, held},
      {"the file itself", {written}, std::nullopt},
      {"same point, other bytes", {at("Movie.2020-02-ss_00125500.png", "tonemapped")}, std::nullopt},
      {"another point", {at("Movie.2020-04-ss_00125501.png", "frame at 125.5")}, std::nullopt},
      {"another release's name", {at("Movie.2020.Other-01-ss_00125500.png", "frame at 125.5")}, std::nullopt},
      {"a preview", {at("Movie.2020-preview-01-ss_00125500-99.png", "frame at 125.5")}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(heldFrameOf(c.before, written), c.want) << c.why;
  // The order of the listing is left open; the test asks just whether the file is in it.
  std::vector<std::string> listed = filesIn(dir.Path().string());
  EXPECT_NE(std::find(listed.begin(), listed.end(), held), listed.end());
}

TEST(ScreenshotNamesTest, TimesMatchSelections) {
  api::ScreenshotSelection at10;
  at10.TimestampSeconds = 10;
  // The tolerance includes its end: 10.5 is exactly 0.5 s from 10 and matches, 10.51 does not.
  EXPECT_TRUE(screenshotTimestampMatchesSelection(at10, 10.5, 24));
  EXPECT_FALSE(screenshotTimestampMatchesSelection(at10, 10.51, 24));
  // At one frame a second the same check accepts a whole second of distance, so the tolerance
  // depends on the frame rate too.
  EXPECT_TRUE(screenshotTimestampMatchesSelection(at10, 11.0, 1));
  EXPECT_FALSE(screenshotTimestampMatchesSelection(at10, 0, 24));
  api::ScreenshotSelection byFrame;
  // Without a time the selection is placed by its frame: 240 / 24 = 10 s. With rate 0 there is no
  // time to compare, so nothing matches.
  byFrame.Frame = 240;
  EXPECT_TRUE(screenshotTimestampMatchesSelection(byFrame, 10.0, 24));
  EXPECT_FALSE(screenshotTimestampMatchesSelection(byFrame, 10.0, 0));
}

TEST(ScreenshotNamesTest, ImageExtensionsAndContainment) {
  // Letter case does not matter, and a backslash separates folders as a slash does.
  for (const char* ok : {"a.png", "/x/y.JPG", "b.jpeg", "c.WebP", "d\\e.png"}) EXPECT_TRUE(isAllowedImageExt(ok)) << ok;
  // The extension must belong to the last path part: "/x.png/y" and "a.png\\b" end in parts that
  // have none, and "png" has no dot.
  for (const char* bad : {"a.txt", "png", "/x.png/y", "a.png\\b", "a.gif"}) EXPECT_FALSE(isAllowedImageExt(bad)) << bad;
  pomex::testing::TempDir dir;
  EXPECT_TRUE(isPathWithinDir(dir.Path().string(), dir.Join("a.png").string()));
  // The folder counts as within itself, so the service pairs this test with the extension test.
  EXPECT_TRUE(isPathWithinDir(dir.Path().string(), dir.Path().string()));
  // The ".." is resolved before comparing, or this path would pass by its leading text.
  EXPECT_FALSE(isPathWithinDir(dir.Path().string(), (dir.Path() / ".." / "other" / "a.png").string()));
  EXPECT_FALSE(isPathWithinDir(dir.Path().string(), ""));
}

TEST(ListingTest, ExistingAndTrackerScreens) {
  pomex::testing::TempDir dir;
  // Every file gets the same PNG bytes, even the .jpg, .webp and .txt ones, so the listings are
  // seen to choose by name and not by content.
  const std::string png = testfixtures::SolidPNG(4, 2, 30, 30, 30);
  for (const char* name :
       {"Movie-01-ss_00001000.png", "Movie-00-ss_00005000.png", "Movie-02.png", "Movie-preview-01-ss_00001000-5.png",
        "Movie-DVD-MENU-01.png", "Other-01-ss_1.png", "x.png", "ptp/cover_01.jpg", "ptp/Movie-01-ss_00001000.png",
        "ptp/notes.txt", "blu/deep/shot_02.webp"}) {
    dir.WriteFile(name, png);
  }
  // "Movie-02.png" has no stamp, so its time is 0 and it comes first; the image at 5 s comes last
  // in spite of its index 0.
  std::vector<api::ScreenshotImage> existing = listExistingScreens(dir.Path().string(), "Movie");
  std::vector<std::string> names;
  for (const auto& img : existing) names.push_back(fs::path(img.Path).filename().string());
  // Times first (earlier first), then the index; previews and menus are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"Movie-02.png", "Movie-01-ss_00001000.png", "Movie-00-ss_00005000.png"}));
  ASSERT_EQ(existing.size(), 3u);
  EXPECT_EQ(existing[1].Index, 1);
  EXPECT_DOUBLE_EQ(existing[1].TimestampSeconds, 1.0);
  EXPECT_EQ(existing[1].SizeBytes, int64_t(png.size()));
  EXPECT_EQ(existing[1].Purpose, "final");

  // The tracker listing goes down into nested folders. It leaves out images lying directly in the
  // release folder, and a file in a tracker folder that carries the release's own screenshot name.
  std::vector<api::ScreenshotImage> tracker = listTrackerScreens(dir.Path().string(), "Movie");
  names.clear();
  for (const auto& img : tracker) names.push_back(fs::relative(img.Path, dir.Path()).string());
  EXPECT_EQ(names, (std::vector<std::string>{"blu/deep/shot_02.webp", "ptp/cover_01.jpg"}));
}

TEST(TrackerImagesTest, NamesLinksAndMerge) {
  // Positions count from 0 and file names from 1, so position 2 ends in "_03". A last URL part
  // without an extension gets none, an empty path falls back to "image", and a decoded space turns
  // into an underscore.
  EXPECT_EQ(buildTrackerImageFilename("https://img.example/a/abc.png", 2), "abc_03.png");
  EXPECT_EQ(buildTrackerImageFilename("https://img.example/view/1234/", 2), "1234_03");
  EXPECT_EQ(buildTrackerImageFilename("https://img.example/", 0), "image_01");
  EXPECT_EQ(buildTrackerImageFilename("https://img.example/a%20b.jpg", 0), "a_b_01.jpg");
  EXPECT_EQ(trackerImageBaseStem("https://img.example/a/abc.def.png"), "abc.def");
  EXPECT_EQ(trackerImageBaseStem("::bad"), "image");
  EXPECT_EQ(trackerFolderName(" PTP "), "ptp");

  pomex::testing::TempDir dir;
  const std::string png = testfixtures::SolidPNG(6, 3, 30, 30, 30);
  // The name stands for "shot.png" at position 1 of the list below, hence "_02".
  fs::path shot = dir.WriteFile("ptp/shot_02.png", png);
  dir.WriteFile("ptp/other_01.png", png);
  api::PreparedMetadata m;
  api::TrackerMetadata ptp;
  ptp.Tracker = " PTP ";
  ptp.ImageURLs = {"https://a.example/missing.png", " https://ptpimg.example/x/shot.png ", ""};
  api::TrackerMetadata blank;
  blank.ImageURLs = {"https://a.example/shot.png"};
  m.TrackerData = {ptp, blank};
  auto links = buildTrackerImageLinks(dir.Path().string(), m, [](std::string_view u) {
    return std::string(strings::Contains(u, "ptpimg") ? "ptpimg" : "other");
  });
  // Of the four URLs one gives a link: the first has no file, the third is empty, and the last
  // belongs to a record without a tracker name.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].Tracker, "PTP");
  EXPECT_EQ(links[0].URL, "https://ptpimg.example/x/shot.png");
  EXPECT_EQ(links[0].Path, shot.string());
  EXPECT_EQ(links[0].Host, "ptpimg");

  auto images = listTrackerScreens(dir.Path().string(), "Movie");
  ASSERT_EQ(images.size(), 2u);
  auto unlinked = filterUnlinkedTrackerScreens(images, links);
  ASSERT_EQ(unlinked.size(), 1u);
  EXPECT_EQ(fs::path(unlinked[0].Path).filename(), "other_01.png");

  api::ScreenshotImage first;
  // A start index of 7 shows that the merge numbers the list anew from 0.
  first.Index = 7;
  first.Path = "/elsewhere/a.png";
  auto merged = mergeTrackerImagesIntoFinalSelections({first}, links);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].Index, 0);
  EXPECT_EQ(merged[1].Index, 1);
  EXPECT_EQ(merged[1].Path, shot.string());
  EXPECT_EQ(merged[1].Width, 6);
  EXPECT_EQ(merged[1].Height, 3);
  // A link already in the list is not added twice.
  EXPECT_EQ(mergeTrackerImagesIntoFinalSelections(merged, links).size(), 2u);
}

}  // namespace
}  // namespace pomex::services::screenshots
