// The tracker description image-host resolution over the real image hosting service, whose
// pixhost uploader is moved to a loopback fake.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/format.h"
#include "db/repository.h"
#include "endpoints/endpoints.h"
#include "imagehosting/service.h"
#include "testing/testing.h"
#include "trackers/asset_repo_test.h"
#include "trackers/image_host_resolution.h"

namespace pomex::imagehosting {
namespace {

namespace fs = std::filesystem;

// Joins a temporary database, a loopback pixhost and the real service, so that a test can check
// one resolution from three sides: the feedback it returns, the rows the repository keeps and the
// requests the fake host received.
class DescriptionRehostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo = trackers::openAssetTestRepo(ctx, dir);
    ASSERT_NE(repo, nullptr);
    meta.SourcePath = dir.Join("Release.2020.1080p.mkv").string();
    cfg.MainSettings.DBPath = dir.Join("data/pomex.db").string();
    // Files named "bad..." are refused by the fake host while refuseBad is on.
    server.Handle("POST", "/pix/images", [this](const pomex::testing::RecordedRequest& req) {
      // The first file part decides the answer, so one request stands for one picture; a body with
      // no file part gets 400.
      for (const auto& p : req.parts) {
        if (p.IsFile() && refuseBad && p.file_name.starts_with("bad")) {
          return pomex::testing::FakeResponse::Text("quota", 503);
        }
        if (p.IsFile()) {
          // A refused picture has already returned above, so received lists accepted names only.
          std::lock_guard lock(mu);
          received.push_back(p.file_name);
          // The file name is part of both links, which lets the tests tell pictures apart:
          // thumbs/1/a.png on t1 is expected back as the raw link images/1/a.png on img1.
          return pomex::testing::FakeResponse::JSON(R"({"th_url":"https://t1.pixhost.to/thumbs/1/)" + p.file_name +
                                                    R"(","show_url":"https://pixhost.to/show/1/)" + p.file_name + "\"}");
        }
      }
      return pomex::testing::FakeResponse::Text("no file", 400);
    });
    auto file = dir.WriteFile("endpoints.json", R"({"pixhost": ")" + server.URL("/pix") + "\"}");
    ASSERT_TRUE(endpoints::LoadFile(file.string()));
    // The service must be built between LoadFile and ResetOverrides: it takes up the loopback
    // address here and keeps it, while the reset stops the override from reaching other tests.
    images = NewService(nullptr, repo, cfg);
    endpoints::ResetOverrides();
  }
  void TearDown() override {
    // SetUp can stop at an assertion with repo still null, and TearDown runs all the same.
    if (repo) (void)repo->Close();
  }
  // Stores the names as the final screenshot selection of the release. Order follows the list, so
  // a.png and b.png get 0 and 1, and each file's content includes its name, so differently named
  // pictures also differ in their bytes.
  void select(std::vector<std::string> names) {
    std::vector<api::ScreenshotFinalSelection> sel;
    for (size_t i = 0; i < names.size(); ++i) {
      api::ScreenshotFinalSelection s;
      s.SourcePath = meta.SourcePath;
      s.ImagePath = dir.WriteFile("shots/" + names[i], "PNG " + names[i]).string();
      s.Order = static_cast<int64_t>(i);
      sel.push_back(s);
    }
    ASSERT_TRUE(repo->SaveFinalSelections(ctx, meta.SourcePath, sel));
  }
  // Each call makes a new resolver, so whatever a second call reuses has to come from the
  // repository or the images service, not from the resolver's own memory.
  Result<trackers::descriptionImageHostResolution> resolve(const std::string& tracker) {
    auto resolver = trackers::NewDescriptionAssetResolver();
    return resolver->ensureDescriptionImageHostWithData(ctx, tracker, repo, images, nullptr, meta, cfg, {}, nullptr, {});
  }

  std::atomic<bool> refuseBad = true;
  std::mutex mu;
  std::vector<std::string> received;  // file names the host took
  Context ctx;
  pomex::testing::TempDir dir;
  // Declared after refuseBad, mu and received, so it is destroyed before the state its handler
  // uses.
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
  // Slot 1 holds b.png, so this also checks that the slots follow the order of the selection.
  EXPECT_EQ(slots->at(1).Variants.at(0).RawURL, "https://img1.pixhost.to/images/1/b.png");

  auto again = resolve("PTP");
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->feedback.Status, "reused");
  EXPECT_EQ(again->screenshots.size(), 2u);
  EXPECT_EQ(server.RequestCount(), 2u) << "a stored upload was sent again";
}

// A dry run whose host takes one picture and refuses the next blocks, and keeps the link of the
// picture the host holds: the next Images run sends only the other one.
TEST_F(DescriptionRehostTest, APartialFailureKeepsWhatTheHostTookAndTheNextRunSendsOnlyTheOthers) {
  select({"a.png", "bad.png"});
  auto r = resolve("PTP");
  // A refused upload is not an error of the call: the Result holds a value, with blocking set and
  // the reason in its feedback.
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->blocking);
  EXPECT_TRUE(r->feedback.Message.starts_with("PTP could not upload screenshots to an allowed upload host (pixhost): "))
      << r->feedback.Message;
  ASSERT_EQ(r->feedback.Warnings.size(), 1u);
  EXPECT_EQ(r->feedback.Warnings[0].Host, "pixhost");
  // No screenshot is handed out after a partial failure, although the link of a.png is stored, as
  // the next lines check.
  EXPECT_TRUE(r->screenshots.empty());
  auto links = repo->ListUploadedImagesByPath(ctx, meta.SourcePath);
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 1u) << "the link of the picture the host took is gone";
  EXPECT_EQ(fs::path(links->at(0).ImagePath).filename(), "a.png");
  EXPECT_FALSE(links->at(0).ImageDigest.empty());
  EXPECT_EQ(received, std::vector<std::string>{"a.png"});

  // The host now takes every file. The same two pictures go straight to the images service, past
  // the resolver, so the stored link has to be found there as well.
  refuseBad = false;
  std::vector<api::ScreenshotImage> both;
  auto chosen = repo->ListFinalSelections(ctx, meta.SourcePath);
  ASSERT_TRUE(chosen);
  for (const auto& s : *chosen) {
    api::ScreenshotImage img;
    img.Path = s.ImagePath;
    both.push_back(img);
  }
  auto next = images->Upload(ctx, meta, "pixhost", "global", both);
  ASSERT_TRUE(next) << next.error().Message();
  ASSERT_EQ(next->size(), 2u);
  // Results stand in the order of the input: a.png comes back with the link saved during the
  // failed run, and bad.png is the one new upload.
  EXPECT_TRUE(next->at(0).Reused);
  EXPECT_EQ(next->at(0).RawURL, links->at(0).RawURL);
  EXPECT_FALSE(next->at(1).Reused);
  EXPECT_EQ(received, (std::vector<std::string>{"a.png", "bad.png"})) << "a picture the host holds was sent again";
}

}  // namespace
}  // namespace pomex::imagehosting
