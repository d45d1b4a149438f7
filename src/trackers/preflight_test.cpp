/*
 * Checks the image-host preflight of the tracker service and how its outcomes reach Upload, the
 * dry run and the preparation preview. A scripted resolver stands in for the host step: each test
 * fills its maps and sets first, runs a service over fake adapters, then reads back the resolver's
 * log, its counters and the requests the adapters received. One harness keeps the same resolver
 * and adapters across the services it makes, so the log and the recorded requests add up within a
 * test.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "db/repository.h"
#include "testing/temp_dir.h"
#include "trackers/service.h"
#include "trackers/test_fakes.h"

namespace pomex::trackers {
namespace {

using testfakes::FullFakeAdapter;

// Marks the preloaded data so that the log can tell which copy a host step was handed: generation
// is the number of the preload that made it, and clone is set on copies.
struct fakeData final : preloadedDescriptionAssetData {
  int generation = 0;
  bool clone = false;
};

// Image-host steps scripted per tracker: its preferred host, a blocking outcome or a failure.
class FakeAssetResolver final : public DescriptionAssetResolver {
 public:
  std::map<std::string, std::string> host;  // tracker -> preferred host
  // A blocking tracker still gets a resolution, only flagged; a failing one gets an error instead.
  // A tracker in reupload reports its images as uploaded anew, which makes the preflight load the
  // shared data again.
  std::set<std::string> blocking, failing, reupload;
  std::set<std::string> throwing;  // trackers whose host step raises an exception
  // Host steps can run in several tasks at once, so the log and the counters change only while
  // this is held.
  std::mutex mu;
  std::vector<std::string> ensured;  // "TRACKER clone|shared|none"
  int preloads = 0, clones = 0;

  Result<PreloadedAssets> preloadDescriptionAssetData(const Context&, const std::shared_ptr<api::MetadataRepository>&,
                                                      const api::PreparedMetadata&) override {
    std::lock_guard lock(mu);
    auto d = std::make_shared<fakeData>();
    // Counts from 1, so "shared1" in the log means the first load and "shared2" the one after a
    // reload.
    d->generation = ++preloads;
    return PreloadedAssets(d);
  }
  PreloadedAssets clonePreloadedDescriptionAssetData(const PreloadedAssets& data) override {
    std::lock_guard lock(mu);
    ++clones;
    // Copying the whole object keeps the generation; only the clone mark sets the copy apart. The
    // source must not be null, as it is dereferenced here.
    auto d = std::make_shared<fakeData>(*static_cast<fakeData*>(data.get()));
    d->clone = true;
    return d;
  }
  Result<descriptionImageHostResolution> ensureDescriptionImageHostWithData(
      const Context&, const std::string& tracker, const std::shared_ptr<api::MetadataRepository>&,
      const std::shared_ptr<api::ImageHostingService>&, const PreloadedAssets& data, const api::PreparedMetadata&,
      const config::Config&, const config::TrackerConfig&, const std::shared_ptr<api::Logger>&,
      const std::vector<std::string>&) override {
    std::lock_guard lock(mu);
    auto* d = static_cast<fakeData*>(data.get());
    // Logged before the outcomes below are chosen, so attempts that fail or throw are in the log
    // too.
    ensured.push_back(tracker + (d ? (d->clone ? " clone" : " shared" + std::to_string(d->generation)) : " none"));
    if (failing.contains(tracker)) return Unexpected(errors::New("host down"));
    if (throwing.contains(tracker)) throw std::runtime_error("host page of an unknown shape");
    descriptionImageHostResolution r;
    r.feedback.Status = "reused";
    r.feedback.SelectedHost = host[tracker];
    r.feedback.Reuploaded = reupload.contains(tracker);
    r.usageScope = "global";
    r.blocking = blocking.contains(tracker);
    r.screenshots.push_back({});
    r.screenshots.back().ImgURL = "https://" + host[tracker] + "/1.png";
    return r;
  }
  Result<DescriptionAssets> resolveDescriptionAssets(const Context&, const std::string& tracker,
                                                     const std::shared_ptr<api::MetadataRepository>&,
                                                     const std::shared_ptr<api::Logger>&, const PreloadedAssets&,
                                                     const api::PreparedMetadata&) override {
    DescriptionAssets a;
    a.Description = "desc for " + tracker;
    return a;
  }
  void applyResolvedDescriptionScreenshots(const Context&, const std::shared_ptr<api::MetadataRepository>&,
                                           const PreloadedAssets&, DescriptionAssets& assets,
                                           const std::vector<api::ScreenshotImage>& resolved,
                                           const api::PreparedMetadata&) override {
    // Replaces the list instead of adding to it, so the screenshots an adapter sees are exactly
    // those the caller passed in.
    assets.Screenshots = resolved;
  }
  Result<std::vector<ImageUploadTarget>> neededImageUploadTargets(const std::vector<std::string>&, const std::string&,
                                                                  const std::map<std::string, bool>*,
                                                                  const api::PreparedMetadata&,
                                                                  const config::Config&) override {
    return std::vector<ImageUploadTarget>{};
  }
  Result<imageHostPolicy> resolveImageHostPolicyForMetadata(const std::string& tracker,
                                                            const std::optional<std::string>&,
                                                            const std::optional<bool>&, const config::Config&,
                                                            const config::TrackerConfig&,
                                                            const api::PreparedMetadata&) override {
    imageHostPolicy p;
    // An empty host leaves the policy without a preference. HDB in the first test is such a
    // tracker: it gets no task of its own and is handled with the rest.
    if (!host[tracker].empty()) p.preferred = {host[tracker]};
    return p;
  }
  std::string usageScopeForHost(const std::string&) override { return "global"; }
};

// Sets up a temporary release file, one registered fake adapter per id and the scripted resolver.
// The adapters are also kept by id, so a test can look at what each was sent. The directory is
// declared first and therefore removed last, after the members that may still use it.
struct PreflightHarness {
  testing::TempDir dir;
  config::Config cfg;
  std::shared_ptr<Registry> registry = NewRegistry();
  std::map<std::string, std::shared_ptr<FullFakeAdapter>> adapters;
  std::shared_ptr<FakeAssetResolver> assets = std::make_shared<FakeAssetResolver>();
  api::PreparedMetadata meta;
  explicit PreflightHarness(const std::vector<std::string>& ids) {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    for (const auto& id : ids) {
      adapters[id] = std::make_shared<FullFakeAdapter>(id);
      EXPECT_TRUE(registry->Register(adapters[id]));
    }
    meta.SourcePath = dir.WriteFile("media/M.mkv", "x").string();
    // The ids double as the release's tracker list, in the order given; the tests rely on that
    // order in logs and messages.
    meta.Trackers = ids;
  }
  std::shared_ptr<Service> NewService() {
    ServiceOptions opts;
    opts.Assets = assets;
    return NewServiceWithRegistryAndImages(cfg, nullptr, nullptr, registry, nullptr, opts);
  }
};

// Trackers that prefer the same host share one target, and the first of them in the list stands
// for it. Here ptpimg is wanted by AITHER, LST and PTP and imgbox by BLU, so AITHER and BLU run as
// tasks, and LST, PTP and HDB follow on the shared data.
TEST(PreflightTest, OneTaskPerTargetThenTheRestInListOrder) {
  PreflightHarness h({"AITHER", "BLU", "LST", "PTP", "HDB"});
  h.assets->host = {{"AITHER", "ptpimg"}, {"BLU", "imgbox"}, {"LST", "ptpimg"}, {"PTP", "ptpimg"}, {"HDB", ""}};
  h.meta.Trackers.push_back("MANUAL");  // no adapter: takes no part
  auto table = h.NewService()->preflightDescriptionImageHosts(Context(), h.meta.Trackers, h.meta);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 5u);
  EXPECT_EQ(h.assets->clones, 2);  // two targets, two tasks, each with its own copy
  // The two tasks may finish in either order, so their log entries are sorted before the
  // comparison; the entries after them have a fixed order and are compared as they stand.
  std::vector<std::string> tasks(h.assets->ensured.begin(), h.assets->ensured.begin() + 2);
  std::sort(tasks.begin(), tasks.end());
  EXPECT_EQ(tasks, (std::vector<std::string>{"AITHER clone", "BLU clone"}));
  EXPECT_EQ(std::vector<std::string>(h.assets->ensured.begin() + 2, h.assets->ensured.end()),
            (std::vector<std::string>{"LST shared1", "PTP shared1", "HDB shared1"}));

  // A failed representative is tried again after the tasks; a re-upload reloads the data.
  PreflightHarness r({"AITHER", "BLU"});
  r.assets->host = {{"AITHER", "ptpimg"}, {"BLU", "ptpimg"}};
  r.assets->reupload = {"AITHER"};
  auto again = r.NewService()->preflightDescriptionImageHosts(Context(), r.meta.Trackers, r.meta);
  ASSERT_TRUE(again);
  // Both want ptpimg, so one task runs, for AITHER. Its re-upload causes a second preload, and BLU
  // must be given that newer data, hence generation 2.
  EXPECT_EQ(r.assets->ensured, (std::vector<std::string>{"AITHER clone", "BLU shared2"}));
}

TEST(PreflightTest, UploadUsesResolutionsAndStopsBlockedTrackers) {
  PreflightHarness h({"AITHER", "BLU", "LST"});
  h.assets->host = {{"AITHER", "ptpimg"}, {"BLU", "imgbox"}, {"LST", "onlyimage"}};
  h.assets->blocking = {"BLU"};
  h.assets->failing = {"LST"};
  // Upload reports failure although AITHER went out: the error joins the refused trackers in list
  // order, while the request counts below show who was really sent.
  auto got = h.NewService()->Upload(Context(), h.meta);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "trackers: BLU: image-host requirements could not be met; LST: host down");
  ASSERT_EQ(h.adapters["AITHER"]->requests.size(), 1u);
  const auto& assets = h.adapters["AITHER"]->assets[0];
  ASSERT_TRUE(assets);
  EXPECT_EQ(assets->Description, "desc for AITHER");
  ASSERT_EQ(assets->Screenshots.size(), 1u);
  EXPECT_EQ(assets->Screenshots[0].ImgURL, "https://ptpimg/1.png");
  EXPECT_TRUE(h.adapters["BLU"]->requests.empty());
  EXPECT_TRUE(h.adapters["LST"]->requests.empty());

  // The dry run shows the blocked tracker with its feedback.
  auto entries = h.NewService()->BuildUploadDryRun(Context(), h.meta, {"AITHER", "BLU"});
  ASSERT_TRUE(entries);
  EXPECT_EQ((*entries)[0].Status, "ready");
  EXPECT_EQ((*entries)[0].ImageHost.SelectedHost, "ptpimg");
  EXPECT_EQ((*entries)[1].Status, "blocked");
  EXPECT_EQ((*entries)[1].ImageHost.SelectedHost, "imgbox");
}

// A host step that raises an exception in the preflight leaves its tracker out of the table;
// that tracker then fails alone with the exception's words, and the others upload.
TEST(PreflightTest, AHostStepThatThrowsFailsItsTrackerAlone) {
  PreflightHarness h({"AITHER", "LST"});
  h.assets->host = {{"AITHER", "ptpimg"}, {"LST", "onlyimage"}};
  // LST prefers a host nobody else wants, so the exception is raised in a task of its own and not
  // in AITHER's.
  h.assets->throwing = {"LST"};
  auto table = h.NewService()->preflightDescriptionImageHosts(Context(), h.meta.Trackers, h.meta);
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->contains("AITHER"));
  EXPECT_FALSE(table->contains("LST"));
  auto got = h.NewService()->Upload(Context(), h.meta);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: LST: worker panicked: host page of an unknown shape");
  EXPECT_EQ(h.adapters["AITHER"]->requests.size(), 1u);
  EXPECT_TRUE(h.adapters["LST"]->requests.empty());
}

// AITHER and BLU get the same text and so share one group in spite of their different hosts. LST
// is blocked before any text is built and gets a group keyed by its own id.
TEST(PreflightTest, PreviewMergesFeedbackAndMarksBlockedGroups) {
  PreflightHarness h({"AITHER", "BLU", "LST"});
  h.assets->host = {{"AITHER", "ptpimg"}, {"BLU", "imgbox"}, {"LST", "x"}};
  h.assets->blocking = {"LST"};
  auto preview = h.NewService()->BuildPreparation(Context(), h.meta, {});
  ASSERT_TRUE(preview) << preview.error().Message();
  ASSERT_EQ(preview->Descriptions.size(), 2u);
  const auto& shared = preview->Descriptions[0];
  // The key comes from AITHER, the tracker that opened the group; BLU joined later by content, and
  // its imgbox leaves the key as it was.
  EXPECT_EQ(shared.GroupKey, "unit3d|ptpimg|global");
  EXPECT_EQ(shared.Trackers, (std::vector<std::string>{"AITHER", "BLU"}));
  EXPECT_EQ(shared.ImageHost.SelectedHost, "");  // two different hosts
  const auto& blocked = preview->Descriptions[1];
  EXPECT_EQ(blocked.GroupKey, "lst|blocked|image-host");
  EXPECT_EQ(blocked.ImageHost.Status, "blocked");
  EXPECT_EQ(blocked.ImageHost.Message, "image-host requirements could not be met");
  // The scripted feedback carries no warnings, so this single one was made from the blocked
  // message.
  ASSERT_EQ(blocked.ImageHost.Warnings.size(), 1u);
}

}  // namespace
}  // namespace pomex::trackers
