// The tracker description image-host resolution over the real image hosting service, whose
// pixhost uploader is moved to a loopback fake.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/format.h"
#include "db/repository.h"
#include "endpoints/endpoints.h"
#include "imagehosting/service.h"
#include "testing/testing.h"
#include "trackers/asset_repo_test.h"
#include "trackers/image_host_resolution.h"

namespace pomex::imagehosting {
namespace {

class DescriptionRehostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo = trackers::openAssetTestRepo(ctx, dir);
    ASSERT_NE(repo, nullptr);
    meta.SourcePath = dir.Join("Release.2020.1080p.mkv").string();
    cfg.MainSettings.DBPath = dir.Join("data/pomex.db").string();
    // Files named "bad..." are refused by the fake host.
    server.Handle("POST", "/pix/images", [](const pomex::testing::RecordedRequest& req) {
      for (const auto& p : req.parts) {
        if (p.IsFile() && p.file_name.starts_with("bad")) return pomex::testing::FakeResponse::Text("quota", 500);
        if (p.IsFile()) {
          return pomex::testing::FakeResponse::JSON(R"({"th_url":"https://t1.pixhost.to/thumbs/1/)" + p.file_name +
                                                    R"(","show_url":"https://pixhost.to/show/1/)" + p.file_name + "\"}");
        }
      }
      return pomex::testing::FakeResponse::Text("no file", 400);
    });
    auto file = dir.WriteFile("endpoints.json", R"({"pixhost": ")" + server.URL("/pix") + "\"}");
    ASSERT_TRUE(endpoints::LoadFile(file.string()));
    images = NewService(nullptr, repo, cfg);
    endpoints::ResetOverrides();
  }
  void TearDown() override {
    if (repo) (void)repo->Close();
  }
  void select(std::vector<std::string> names) {
    std::vector<api::ScreenshotFinalSelection> sel;
    for (size_t i = 0; i < names.size(); ++i) {
      api::ScreenshotFinalSelection s;
      s.SourcePath = meta.SourcePath;
      s.ImagePath = dir.WriteFile("shots/" + names[i], "PNG").string();
      s.Order = static_cast<int64_t>(i);
      sel.push_back(s);
    }
    ASSERT_TRUE(repo->SaveFinalSelections(ctx, meta.SourcePath, sel));
  }
  Result<trackers::descriptionImageHostResolution> resolve(const std::string& tracker) {
    auto resolver = trackers::NewDescriptionAssetResolver({nullptr, UploadedLinksOf});
    return resolver->ensureDescriptionImageHostWithData(ctx, tracker, repo, images, nullptr, meta, cfg, {}, nullptr, {});
  }

  Context ctx;
  pomex::testing::TempDir dir;
  pomex::testing::FakeServer server;
  std::shared_ptr<db::SQLiteRepository> repo;
  std::shared_ptr<api::ImageHostingService> images;
  api::PreparedMetadata meta;
  config::Config cfg;
};

TEST_F(DescriptionRehostTest, UploadsOnceThenReusesTheStoredLinks) {
  select({"a.png", "b.png"});
  auto r = resolve("PTP");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->feedback.Status, "reuploaded");
  EXPECT_EQ(r->feedback.Message, "Uploaded 2 screenshots to pixhost for PTP image-host requirements.");
  ASSERT_EQ(r->screenshots.size(), 2u);
  EXPECT_EQ(r->screenshots[0].RawURL, "https://img1.pixhost.to/images/1/a.png");
  EXPECT_EQ(r->screenshots[1].RawURL, "https://img1.pixhost.to/images/1/b.png");
  EXPECT_EQ(server.RequestCount(), 2u);

  auto slots = repo->ListScreenshotSlotsByPath(ctx, meta.SourcePath);
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->size(), 2u);
  EXPECT_EQ(slots->at(1).Variants.at(0).RawURL, "https://img1.pixhost.to/images/1/b.png");

  auto again = resolve("PTP");
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->feedback.Status, "reused");
  EXPECT_EQ(again->screenshots.size(), 2u);
  EXPECT_EQ(server.RequestCount(), 2u) << "a stored upload was sent again";
}

TEST_F(DescriptionRehostTest, APartialFailureBlocksAndRollsBackWhatWasStored) {
  select({"a.png", "bad.png"});
  auto r = resolve("PTP");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->blocking);
  EXPECT_TRUE(r->feedback.Message.starts_with("PTP could not upload screenshots to an allowed upload host (pixhost): "))
      << r->feedback.Message;
  ASSERT_EQ(r->feedback.Warnings.size(), 1u);
  EXPECT_EQ(r->feedback.Warnings[0].Host, "pixhost");
  EXPECT_TRUE(r->screenshots.empty());
  auto links = repo->ListUploadedImagesByPath(ctx, meta.SourcePath);
  ASSERT_TRUE(links);
  EXPECT_TRUE(links->empty()) << "the link of the image that went up is still stored";
}

}  // namespace
}  // namespace pomex::imagehosting
