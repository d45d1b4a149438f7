// Every adapter builds its description once: its own finished description handed back to it (the
// description groups of a dry run or an upload) and a user's own edited text come out as they
// went in, without a second signature, image block or frame; the dry run shows the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authmaterial/authmaterial.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "guishared/tracker_registry.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/catalog.h"
#include "trackers/description_assets_resolve.h"
#include "trackers/test_fakes.h"

namespace pomex::guishared {
namespace {

api::ScreenshotImage shot(int64_t index, const std::string& name) {
  api::ScreenshotImage s;
  s.Index = index;
  s.Host = "imgbb";
  s.ImgURL = "https://i.ibb.co/abc/" + name + ".png";
  s.RawURL = s.ImgURL;
  s.WebURL = "https://ibb.co/" + name;
  return s;
}

class DescriptionOnceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("data/pomex.db").string();
    // Stored cookies for the web-form sites whose dry run reads them and sends nothing.
    Context ctx;
    auto repo = db::OpenContext(ctx, cfg.MainSettings.DBPath);
    ASSERT_TRUE(repo && (*repo)->MigrateContext(ctx) && (*repo)->Close());
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(cfg.MainSettings.DBPath, "alice", "a long enough password"));
    for (const char* id : {"BJS", "BT", "FF", "FL", "HDT"})
      ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, cfg.MainSettings.DBPath, id, {{"session", "s3cr3t"}})) << id;
    meta.SourcePath =
        dir.WriteFile("media/Lantern.Bay.2008.1080p.BluRay.x264-GRP.mkv", std::string(40000, 'x')).string();
    meta.TorrentPath = dir.WriteFile("in/Lantern.Bay.torrent",
                                     trackers::testfakes::BuildTorrent("Lantern.Bay.2008.1080p.BluRay.x264-GRP.mkv",
                                                                       std::string(40000, 'x'))
                                         .bytes)
                           .string();
    meta.ReleaseName = "Lantern Bay 2008 1080p BluRay x264-GRP";
    meta.Filename = "Lantern.Bay.2008.1080p.BluRay.x264-GRP.mkv";
    meta.Release.Title = "Lantern Bay";
    meta.Release.Year = 2008;
    meta.Release.Resolution = "1080p";
    meta.Release.Category = "MOVIE";
    meta.Release.Source = "BluRay";
    meta.Source = "BluRay";
    meta.ExternalIDs.IMDBID = 1234567;
    meta.ExternalIDs.TMDBID = 42;
    meta.ExternalIDs.Category = "MOVIE";
    meta.Options.Screens = 2;
    meta.Tag = "-GRP";
    meta.ValidDarodIrarSettings = true;
    meta.DarodIrarTextPath = dir.WriteFile("data/report.txt", "General\nComplete name : Lantern.Bay.mkv\n").string();
    shots = {shot(0, "one"), shot(1, "two")};
  }
  // Assets of a release whose description the adapter builds itself.
  trackers::DescriptionAssets freshAssets(std::string text) const {
    trackers::DescriptionAssets a;
    a.Description = std::move(text);
    a.Screenshots = shots;
    return a;
  }
  config::TrackerConfig trackerConfig() const {
    config::TrackerConfig tc;
    tc.APIKey = "0123456789abcdef0123456789abcdef";
    tc.AnnounceURL = "https://tracker.example/announce/0123456789abcdef";
    tc.URL = site.BaseURL();  // a dry run that asks its site (GPW's group lookup) stays on loopback
    return tc;
  }

  testing::TempDir dir;
  pomex::testing::FakeServer site;
  config::Config cfg;
  api::PreparedMetadata meta;
  std::vector<api::ScreenshotImage> shots;
};

size_t count(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// What a finished text may come back as: its own description exactly as it was; the user's text
// with no signature and no image added (a site's own markup may drop what it cannot show).
void expectUsedAsItIs(const std::string& id, std::string_view got, std::string_view given, bool own,
                      std::string_view where) {
  std::string text(strings::TrimSpace(got));
  if (own) {
    EXPECT_EQ(text, given) << id << where << " changed its own description";
    return;
  }
  EXPECT_EQ(count(text, "pomex"), 0u) << id << where << " signed the user's text: " << text;
  EXPECT_LE(count(text, "one.png"), 1u) << id << where << " repeated the user's image: " << text;
  EXPECT_EQ(count(text, "two.png"), 0u) << id << where << " added an image block: " << text;
}

TEST_F(DescriptionOnceTest, AFinishedDescriptionIsUsedAsItIs) {
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry) << registry.error().Message();
  const std::string user =
      "[center][b]My own notes[/b][/center]\n\n[url=https://ibb.co/one][img]https://i.ibb.co/abc/one.png[/img][/url]";
  int64_t described = 0, dryRuns = 0;
  for (const std::string& id : trackers::KnownTrackers()) {
    auto def = (*registry)->Lookup(id);
    auto* describer = trackers::AsDescriptionBuilder(def);
    if (!describer) continue;
    ++described;
    const Context ctx = Context::Background();
    trackers::DescriptionRequest req{id, meta, trackerConfig(), cfg, nullptr, nullptr, nullptr};
    trackers::DescriptionAssets fresh = freshAssets("Notes about this encode.");
    req.Assets = &fresh;
    auto first = describer->BuildDescription(ctx, req);
    ASSERT_TRUE(first) << id << ": " << first.error().Message();
    const std::string once(strings::TrimSpace(first->Description));

    for (bool own : {true, false}) {
      // As a dry run or an upload hands it on: the record's description group for the tracker,
      // resolved and given the tracker's screenshots by the service's own steps.
      const std::string& given = own ? once : user;
      if (given.empty()) continue;  // nothing of its own to hand back
      api::DescriptionBuilderGroup group;
      group.Trackers = {id};
      group.RawDescription = group.Description = given;
      group.HasOverride = !own;
      req.Meta.DescriptionGroups = {group};
      auto resolved = trackers::ResolveDescriptionAssetsWithPrepared(ctx, id, nullptr, nullptr, nullptr, req.Meta);
      ASSERT_TRUE(resolved && resolved->Final) << id;
      trackers::DescriptionAssets finished = *resolved;
      trackers::applyResolvedDescriptionScreenshotsImpl(ctx, nullptr, nullptr, &finished, shots, req.Meta);
      req.Assets = &finished;
      auto again = describer->BuildDescription(ctx, req);
      ASSERT_TRUE(again) << id << ": " << again.error().Message();
      expectUsedAsItIs(id, again->Description, given, own, "");

      // Where the fixture lets the adapter build its payload (no cookies or logins here), the
      // dry run shows the same text.
      auto* dryRunner = trackers::AsUploadDryRunBuilder(def);
      if (!dryRunner) continue;
      trackers::UploadRequest up{id, req.Meta, trackerConfig(), cfg, nullptr, nullptr, nullptr, &finished};
      auto entry = dryRunner->BuildUploadDryRun(ctx, up);
      if (!entry || strings::TrimSpace(entry->Description).empty()) continue;
      ++dryRuns;
      expectUsedAsItIs(id, entry->Description, given, own, " dry run");
    }
  }
  EXPECT_GT(described, 60);
  EXPECT_GT(dryRuns, 90);  // both rounds
}

}  // namespace
}  // namespace pomex::guishared
