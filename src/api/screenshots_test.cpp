/*
 * Pins the JSON text and round trips of the screenshot and DVD menu types, and the rule for adding
 * one warning to a menu capture result. Exact string comparisons fix key names, key order and
 * which empty fields are dropped, so renaming or reordering a key fails here. The round trips then
 * rely on each type's equality operator to show that FromJSON restores what ToJSON wrote.
 */
#include "api/screenshots.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace pomex::api {
namespace {

TEST(ScreenshotsJSON, ImageWithoutUploadOmitsHostKeysButKeepsUploadedAt) {
  // The four empty strings are left out of the text, while the default Time is still written as
  // year 1. Setting Host and WebURL below brings back just those two keys, in their place before
  // UploadedAt.
  ScreenshotImage img{1, 12.5, "/r/tmp/1.png", "final", 1920, 1080, 2048, "", "", "", "", Time()};
  EXPECT_EQ(json::Marshal(img.ToJSON()),
            R"({"Index":1,"TimestampSeconds":12.5,"Path":"/r/tmp/1.png","Purpose":"final","Width":1920,)"
            R"("Height":1080,"SizeBytes":2048,"UploadedAt":"0001-01-01T00:00:00Z"})");
  img.Host = "imgbox";
  img.WebURL = "https://imgbox.com/x";
  img.UploadedAt = Time::Date(2024, 3, 4, 5, 6, 7);
  EXPECT_EQ(json::Marshal(img.ToJSON()),
            R"({"Index":1,"TimestampSeconds":12.5,"Path":"/r/tmp/1.png","Purpose":"final","Width":1920,)"
            R"("Height":1080,"SizeBytes":2048,"Host":"imgbox","WebURL":"https://imgbox.com/x",)"
            R"("UploadedAt":"2024-03-04T05:06:07Z"})");
  // Two strings are still empty and so have no key; equality holds because reading a missing key
  // leaves the field empty.
  auto back = ScreenshotImage::FromJSON(img.ToJSON());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, img);
}

TEST(ScreenshotsJSON, MenuCaptureImageIsOneFlatObject) {
  DVDMenuCaptureImage img;
  img.ScreenshotImage.Index = 2;
  img.ScreenshotImage.Path = "/r/menu.png";
  img.ScreenshotImage.Purpose = "menu";
  img.Discovery = "structural";
  // The nested ScreenshotImage gets no key of its own: its fields sit at the top level, followed
  // by Discovery.
  EXPECT_EQ(json::Marshal(img.ToJSON()),
            R"({"Index":2,"TimestampSeconds":0,"Path":"/r/menu.png","Purpose":"menu","Width":0,"Height":0,)"
            R"("SizeBytes":0,"UploadedAt":"0001-01-01T00:00:00Z","Discovery":"structural"})");
  auto back = DVDMenuCaptureImage::FromJSON(img.ToJSON());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, img);
}

TEST(ScreenshotsJSON, SnapshotUsesCamelCaseAndResultKeepsFieldNames) {
  DVDMenuCaptureSnapshot snap;
  snap.JobID = "j1";
  snap.Status = "running";
  snap.CapturedCount = 3;
  snap.Result.SourcePath = "/dvd";
  snap.Result.Engine.FFmpegDVDVideo = true;
  const std::string text = json::Marshal(snap.ToJSON());
  // 60 is the exact length of the expected prefix; change both together when a key before "phase"
  // changes.
  EXPECT_EQ(text.substr(0, 60), R"({"jobID":"j1","sourcePath":"","status":"running","phase":"",)");
  EXPECT_NE(text.find(R"("capturedCount":3,"warningCount":0,"result":{"SourcePath":"/dvd","Images":null,)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("FFmpegDVDVideo":true)"), std::string::npos);
  EXPECT_NE(text.find(R"("error":"","startedAt":"","finishedAt":""})"), std::string::npos);
  // Images was written as null, so this also needs null to read back as an empty list.
  auto back = DVDMenuCaptureSnapshot::FromJSON(*json::Parse(text));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, snap);
}

TEST(ScreenshotsJSON, PreviewBytesCrossAsBase64) {
  ScreenshotPreview p;
  p.TimestampSeconds = 1.25;
  p.ImageBytes = {0x89, 'P', 'N', 'G', 0x00};
  p.Width = 2;
  // Five bytes become eight base64 characters with one "=" of padding; the trailing 0x00 shows
  // that a zero byte doesn't cut the data short.
  EXPECT_EQ(json::Marshal(p.ToJSON()),
            R"({"TimestampSeconds":1.25,"ImageBytes":"iVBORwA=","Width":2,"Height":0,"SizeBytes":0})");
  auto back = ScreenshotPreview::FromJSON(*json::Parse(json::Marshal(p.ToJSON())));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, p);
  // "%" is outside the base64 alphabet, so decoding must return an error instead of an empty
  // image.
  auto bad = ScreenshotPreview::FromJSON(*json::Parse(R"({"ImageBytes":"%%%"})"));
  EXPECT_FALSE(bad.has_value());
}

TEST(ScreenshotsJSON, DiscMenuDeleteResultKeepsAbsentScreenshot) {
  DiscMenuDeleteResult r;
  r.Selection = {"/x", "/x/m.png", 1, "dvd_menu", Time::Date(2024, 1, 1)};
  json::Value v = r.ToJSON();
  // An absent screenshot and an empty list both keep their key with a null value.
  EXPECT_TRUE(v["Screenshot"].is_null());
  EXPECT_TRUE(v["UploadedImages"].is_null());
  r.Screenshot = Screenshot{"/x", "/x/m.png", 0, 0, 720, 480, "menu", Time::Date(2024, 1, 1)};
  r.ScreenshotSlots = {{"/x", 1, "menu", "", "", "", "/x/m.png", false, "", "menu", true,
                        {{"/x", 1, "imgbox", "global", "/x/m.png", "i", "r", "w", Time::Date(2024, 1, 2)}}}};
  auto back = DiscMenuDeleteResult::FromJSON(*json::Parse(json::Marshal(r.ToJSON())));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, r);
}

TEST(StructuralDiscoveryWarning, AddedOnceForAnyStructuralScreen) {
  DVDMenuCaptureResult r;
  AddStructuralDiscoveryWarning(r);
  EXPECT_TRUE(r.Warnings.empty());
  r.Images.resize(3);
  r.Images[0].Discovery = "navigation";
  r.Images[1].Discovery = "structural";
  r.Images[2].Discovery = "structural";
  AddStructuralDiscoveryWarning(r);
  // Two structural images and a second call must still leave a single warning.
  AddStructuralDiscoveryWarning(r);
  ASSERT_EQ(r.Warnings.size(), 1u);
  EXPECT_EQ(r.Warnings[0].Code, "structural_discovery");
  EXPECT_EQ(r.Warnings[0].Message,
            "Some menu screens were found through structural inventory rather than reachable navigation.");
}

}  // namespace
}  // namespace pomex::api
