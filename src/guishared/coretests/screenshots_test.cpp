/*
 * Runs Core's screenshot and tracker image calls through a media harness and checks which error
 * wins, what reaches the fakes, and what ends up on disk and in the repository. A test puts its
 * settings, prepared record or repository in place, calls Build, and only then uses h.core; GUI
 * requests for the screenshot operations also need a record stored with Cache. ServiceOps gives
 * two tests the same table of calls, so they compare like with like. One test runs a real capture
 * and needs an ffmpeg with libx264.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "base/format.h"
#include "guishared/coretests/test_media_harness.h"
#include "services/screenshots/progress.h"
#include "testing/tools.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;
namespace fs = std::filesystem;
namespace shots = services::screenshots;

// Feeds both the ffmpeg duration and the report's Duration, so the two agree. The times used in
// the real capture (1.0, 1.5 and 2.5) have to stay below it.
constexpr int kClipSeconds = 4;

// The shared invalid-input error, unchanged.
bool IsInvalid(const Error& err) { return errors::Is(err, ErrInvalidInput) && err.Message() == "invalid input"; }

// A tiny H.264 clip in Matroska and a report that gives its timing, as the metadata step would.
struct Clip {
  fs::path video;
  fs::path report;
};

// The directory must already exist, because ffmpeg does not create it. At 24 frames a second for 4
// seconds the clip has 96 frames.
Clip MakeClip(const fs::path& dir) {
  Clip c;
  c.video = dir / "Rel.2020.mkv";
  // The -y flag lets ffmpeg replace an existing file instead of asking, which would stall or fail
  // an unattended run.
  testing::RunToolOk({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      Sprintf("testsrc2=size=320x180:rate=24:duration=%d", kClipSeconds), "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", c.video.string()});
  // Written beside the release folder, not in it, so the release gains nothing but the video.
  c.report = dir.parent_path() / "report.json";
  // The stream is a temporary, closed at the end of this statement, so the report is complete on
  // disk before its path is handed out.
  std::ofstream(c.report) << Sprintf(R"({"media":{"track":[{"@type":"General","Duration":"%d"},)"
                                     R"({"@type":"Video","FrameRate":"24.000","Width":"320","Height":"180"}]}})",
                                     kClipSeconds);
  return c;
}

// The source is the release folder and the video is the file inside it. Final selections are later
// looked up by that folder path.
api::PreparedMetadata ClipRecord(const MediaHarness& h, const Clip& c) {
  api::PreparedMetadata m;
  m.SourcePath = h.release;
  m.VideoPath = c.video.string();
  m.Release.Resolution = "1080p";
  m.DarodIrarJSONPath = c.report.string();
  return m;
}

// Numbers the selections from 0 in the order given: At({1.0, 2.5}) yields {0, 1.0, 0, "auto"} and
// {1, 2.5, 0, "auto"}. The int64_t conversion is explicit because braces reject a narrowing one.
std::vector<api::ScreenshotSelection> At(std::vector<double> seconds) {
  std::vector<api::ScreenshotSelection> out;
  for (size_t i = 0; i < seconds.size(); ++i) out.push_back({int64_t(i), seconds[i], 0, "auto"});
  return out;
}

// The five service operations as one call each, so that a table can run them all.
using Op = std::function<Status(Core&, const api::Request&)>;
struct NamedOp {
  std::string name;
  Op op;
  // The exact message expected in GUI mode when no metadata preview is cached for the release.
  std::string missingPreview;
};

std::vector<NamedOp> ServiceOps() {
  // Drops the value and keeps the error, so calls with different result types fit the one Op
  // signature. The table's lambdas copy it with [=], since they outlive this function and a
  // reference would dangle.
  auto status = [](auto r) -> Status {
    if (!r) return Unexpected(r.error());
    return OkStatus();
  };
  return {
      {"plan", [=](Core& c, const api::Request& r) { return status(c.FetchScreenshotPlan(Context(), r)); },
       "core: screenshot plan requires metadata preview"},
      {"capture",
       [=](Core& c, const api::Request& r) { return status(c.GenerateScreenshots(Context(), r, At({1}), "final")); },
       "core: screenshot capture requires metadata preview"},
      {"preview", [=](Core& c, const api::Request& r) { return status(c.PreviewScreenshotFrame(Context(), r, 1.0)); },
       "core: screenshot preview requires metadata preview"},
      {"delete", [](Core& c, const api::Request& r) { return c.DeleteScreenshot(Context(), r, "/x/a.png"); },
       "core: screenshot delete requires metadata preview"},
      {"save", [](Core& c, const api::Request& r) { return c.SaveFinalScreenshotSelections(Context(), r, {}); },
       "core: screenshot selection save requires metadata preview"},
  };
}

// Build runs without Cache, so the harness has no preview for the release and each operation must
// stop with its own wording.
TEST(ScreenshotOpsTest, GUIModeWithoutPreviewFailsWithEachOperationsMessage) {
  MediaHarness h;
  h.Build();
  for (const auto& op : ServiceOps()) {
    Status st = op.op(*h.core, h.Request("gui"));
    ASSERT_FALSE(st) << op.name;
    EXPECT_EQ(st.error().Message(), op.missingPreview) << op.name;
  }
  // Removing a tracker image URL needs no prepared record.
  EXPECT_TRUE(h.core->DeleteTrackerImageURL(Context(), h.Request("gui"), "https://img/x.png"));
  // An empty journal shows that neither the refused operations nor the URL removal reached a fake
  // that records its calls.
  EXPECT_TRUE(h.journal.calls.empty());
}

// Pins the order of the checks: a request without paths is invalid input even with no service, and
// a missing service is reported before a missing preview, which the GUI request here lacks as
// well.
TEST(ScreenshotOpsTest, ArgumentsPathsAndMissingService) {
  MediaHarness h;
  h.factory->noScreenshots = true;
  h.Build();
  for (const auto& op : ServiceOps()) {
    Status none = op.op(*h.core, api::Request{});
    ASSERT_FALSE(none) << op.name;
    EXPECT_TRUE(IsInvalid(none.error())) << op.name;
    Status st = op.op(*h.core, h.Request("gui"));
    ASSERT_FALSE(st) << op.name;
    EXPECT_EQ(st.error().Message(), "core: screenshots service not configured") << op.name;
  }
}

// Each request has two faults, an empty argument and a path that does not exist. Getting the plain
// invalid-input error shows that the argument was checked first.
TEST(ScreenshotOpsTest, OwnArgumentChecksComeBeforeThePaths) {
  MediaHarness h;
  h.Build();
  api::Request missing;
  missing.Paths = {"/no/such/release"};
  auto gen = h.core->GenerateScreenshots(Context(), missing, {}, "final");
  ASSERT_FALSE(gen);
  EXPECT_TRUE(IsInvalid(gen.error()));
  auto del = h.core->DeleteScreenshot(Context(), missing, "  ");
  ASSERT_FALSE(del);
  EXPECT_TRUE(IsInvalid(del.error()));
  // With arguments, the path check runs and its failure is wrapped.
  auto plan = h.core->FetchScreenshotPlan(Context(), missing);
  ASSERT_FALSE(plan);
  EXPECT_TRUE(strings::HasPrefix(plan.error().Message(), "core: ")) << plan.error().Message();
  EXPECT_FALSE(IsInvalid(plan.error()));
}

TEST(ScreenshotOpsTest, OneReleaseTwiceCountsOnceTwoReleasesAreInvalid) {
  MediaHarness h;
  h.metadata->preparedRecord = api::PreparedMetadata{};
  h.Build();
  fs::path other = fs::path(h.release).parent_path() / "Other";
  // The second release really exists, so the refusal comes from there being two of them and not
  // from a missing path.
  WriteFile(other / "b.mkv", 10);
  api::Request two = h.Request();
  two.Paths.push_back(other.string());
  auto bad = h.core->FetchScreenshotPlan(Context(), two);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(IsInvalid(bad.error()));
  api::Request twice = h.Request();
  twice.Paths.push_back(h.release);
  auto ok = h.core->FetchScreenshotPlan(Context(), twice);
  ASSERT_TRUE(ok) << ok.error().Message();
  // One entry after two calls: the refused request never reached Prepare, and the accepted one
  // reached it with the duplicate path removed.
  ASSERT_EQ(h.metadata->prepared.size(), 1u);
  EXPECT_EQ(h.metadata->prepared[0].Paths, std::vector<std::string>{h.release});
}

TEST(ScreenshotOpsTest, ScreenCountFromRequestOrSetting) {
  // A setting of 0 never gets this far: the settings refuse it before a core is built.
  struct Case {
    int64_t requested, setting;
    int64_t want;
  };
  // Zero and negative requests fall back to the setting, so 0 with 3 gives 3 and -1 with 5 gives
  // 5. A positive request wins, so 2 with 3 gives 2.
  for (const Case& c : {Case{0, 3, 3}, Case{2, 3, 2}, Case{-1, 5, 5}}) {
    // A new harness for each case, because the setting goes in before Build and the count of
    // prepared requests must start from zero.
    MediaHarness h;
    h.cfg.ScreenshotHandling.Screens = c.setting;
    h.metadata->preparedRecord = api::PreparedMetadata{};
    h.Build();
    // Not "gui", which would stop at the missing preview before Prepare saw the count.
    api::Request req = h.Request("cli");
    req.Options.Screens = c.requested;
    auto plan = h.core->FetchScreenshotPlan(Context(), req);
    (void)plan;  // the folder holds no playable video; only the count that reached Prepare matters
    ASSERT_EQ(h.metadata->prepared.size(), 1u);
    EXPECT_EQ(h.metadata->prepared[0].Options.Screens, c.want);
  }
}

// The whole screen on a real clip: plan, capture with progress, preview, final choice, delete.
TEST(ScreenshotOpsTest, RealCaptureThroughTheCore) {
  MediaHarness h;
  // Differs from the 2 used below, so a plan of three selections would reveal that the setting had
  // been used.
  h.cfg.ScreenshotHandling.Screens = 3;
  h.Build();
  Clip clip = MakeClip(h.release);
  api::PreparedMetadata rec = ClipRecord(h, clip);
  rec.Options.Screens = 2;
  // Stands in for the metadata preview that GUI requests require.
  h.Cache(rec);
  Context ctx;
  api::Request req = h.Request("gui");
  req.Options.Screens = 2;

  auto plan = h.core->FetchScreenshotPlan(ctx, req);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->RequiresManualFrames);
  // The cached record's count, not the setting's.
  EXPECT_EQ(plan->SuggestedSelections.size(), 2u);

  // Guards updates in case progress is reported from another thread. The vector is read without
  // the lock only once GenerateScreenshots has returned.
  std::mutex mu;
  std::vector<shots::CaptureProgressUpdate> updates;
  Context withProgress = shots::WithCaptureProgressReporter(ctx, [&](const shots::CaptureProgressUpdate& u) {
    std::lock_guard lock(mu);
    updates.push_back(u);
  });
  auto result = h.core->GenerateScreenshots(withProgress, h.Request("gui"), At({1.0, 2.5}), "final");
  ASSERT_TRUE(result) << result.error().Message();
  ASSERT_EQ(result->Images.size(), 2u) << (result->Errors.empty() ? std::string() : result->Errors.front().Message);
  std::string dir = h.ReleaseDir(rec);
  for (const auto& img : result->Images) {
    EXPECT_TRUE(fs::exists(img.Path)) << img.Path;
    // The added slash keeps a sibling folder whose name merely begins with the same text from
    // matching.
    EXPECT_TRUE(strings::HasPrefix(img.Path, dir + "/")) << img.Path;
  }
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates.back().Completed, 2);
  EXPECT_EQ(updates.back().Total, 2);
  EXPECT_EQ(updates.back().SourcePath, h.release);

  auto frame = h.core->PreviewScreenshotFrame(ctx, h.Request("gui"), 1.5);
  ASSERT_TRUE(frame) << frame.error().Message();
  // A PNG signature is 8 bytes long with 'P' as its second, so this asks for data beyond the
  // signature and makes the index below valid.
  ASSERT_GT(frame->ImageBytes.size(), 8u);
  EXPECT_EQ(frame->ImageBytes[1], 'P');

  ASSERT_TRUE(h.core->SaveFinalScreenshotSelections(ctx, h.Request("gui"), result->Images));
  auto finals = h.core->repository()->ListFinalSelections(ctx, h.release);
  ASSERT_TRUE(finals) << finals.error().Message();
  EXPECT_EQ(finals->size(), 2u);

  // The untrimmed path reaches the service, which deletes file and records.
  ASSERT_TRUE(h.core->DeleteScreenshot(ctx, h.Request("gui"), result->Images[0].Path));
  EXPECT_FALSE(fs::exists(result->Images[0].Path));
  finals = h.core->repository()->ListFinalSelections(ctx, h.release);
  ASSERT_TRUE(finals);
  // Two selections were saved and one image deleted, so the deleted image's final selection went
  // too and the other stayed.
  EXPECT_EQ(finals->size(), 1u);
}

// Deletes stay inside the release working folder, also through a link or "..".
TEST(ScreenshotOpsTest, DeleteOutsideTheReleaseFolderIsRefused) {
  MediaHarness h;
  h.Build();
  api::PreparedMetadata rec;
  // With a preview cached, the missing-preview error is out of the way and the refusals below are
  // about the path.
  h.Cache(rec);
  std::string dir = h.ReleaseDir();
  fs::path outside = h.root.Root().parent_path() / "keep.png";
  WriteFile(outside, 16);
  // Makes a path that starts with the release folder yet resolves outside it, which comparing path
  // text alone would accept.
  fs::create_directory_symlink(outside.parent_path(), fs::path(dir) / "out");
  for (const std::string& path : {outside.string(), dir + "/../../../keep.png", dir + "/out/keep.png"}) {
    auto st = h.core->DeleteScreenshot(Context(), h.Request("gui"), path);
    ASSERT_FALSE(st) << path;
    // IsInvalid would not match here, since it wants the bare message and this error carries the
    // "core: " prefix.
    EXPECT_TRUE(errors::Is(st.error(), ErrInvalidInput)) << path << ": " << st.error().Message();
    EXPECT_TRUE(strings::HasPrefix(st.error().Message(), "core: ")) << st.error().Message();
    EXPECT_TRUE(fs::exists(outside)) << path;
  }
}

// A repository that stores tracker records in memory, and can refuse a save.
class TrackerDataRepository final : public FakeRepository {
 public:
  // Rows stored without a path match every lookup, so a caller can receive a record whose
  // SourcePath is empty.
  Result<std::vector<api::TrackerMetadata>> ListTrackerMetadataByPath(const Context&, const std::string& path) override {
    if (listErr) return Unexpected(listErr);
    std::vector<api::TrackerMetadata> out;
    for (const auto& r : records) {
      if (r.SourcePath == path || r.SourcePath.empty()) out.push_back(r);
    }
    return out;
  }
  // Saves are only noted in saved and never change records, so later lookups still see the
  // original rows. A refused save is not noted.
  Status SaveTrackerMetadata(const Context&, const api::TrackerMetadata& m) override {
    if (saveErr) return Unexpected(saveErr);
    saved.push_back(m);
    return OkStatus();
  }
  std::vector<api::TrackerMetadata> records;
  std::vector<api::TrackerMetadata> saved;
  Error listErr, saveErr;
};

TEST(DeleteTrackerImageURLTest, RemovesEveryTrimmedCopyAndKeepsOthers) {
  MediaHarness h;
  auto repo = std::make_shared<TrackerDataRepository>();
  api::TrackerMetadata ptp;
  ptp.SourcePath = h.release;
  ptp.Tracker = "PTP";
  // Only the first and third entries equal the URL once trimmed. The last differs in case and must
  // survive, as must b.png.
  ptp.ImageURLs = {" https://img/a.png ", "https://img/b.png", "https://img/a.png", "https://IMG/a.png"};
  ptp.Description = "kept";
  api::TrackerMetadata blu;
  blu.Tracker = "BLU";  // stored without its path
  blu.ImageURLs = {"https://img/a.png"};
  api::TrackerMetadata hdb;
  hdb.SourcePath = h.release;
  hdb.Tracker = "HDB";
  hdb.ImageURLs = {"https://img/c.png"};
  repo->records = {blu, hdb, ptp};
  h.Build(repo);

  ASSERT_TRUE(h.core->DeleteTrackerImageURL(Context(), h.Request("gui"), "  https://img/a.png"));
  // HDB holds only c.png, so it is not saved again. The two changed rows are saved in the order
  // they were listed, BLU before PTP.
  ASSERT_EQ(repo->saved.size(), 2u);
  EXPECT_EQ(repo->saved[0].Tracker, "BLU");
  EXPECT_EQ(repo->saved[0].SourcePath, h.release);
  EXPECT_TRUE(repo->saved[0].ImageURLs.empty());
  EXPECT_EQ(repo->saved[1].Tracker, "PTP");
  EXPECT_EQ(repo->saved[1].ImageURLs, (std::vector<std::string>{"https://img/b.png", "https://IMG/a.png"}));
  EXPECT_EQ(repo->saved[1].Description, "kept");

  // A URL that no record holds is a success that saves nothing.
  repo->saved.clear();
  ASSERT_TRUE(h.core->DeleteTrackerImageURL(Context(), h.Request(), "https://img/none.png"));
  EXPECT_TRUE(repo->saved.empty());

  auto blank = h.core->DeleteTrackerImageURL(Context(), h.Request(), "  ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(IsInvalid(blank.error()));

  repo->saveErr = errors::New("disk full");
  // Uses c.png because HDB still lists it; a URL without a match would never reach the failing
  // save.
  auto save = h.core->DeleteTrackerImageURL(Context(), h.Request(), "https://img/c.png");
  ASSERT_FALSE(save);
  EXPECT_EQ(save.error().Message(), "core: save tracker metadata: disk full");

  // The save error is still set, so getting the lookup message shows that listing comes first and
  // its failure ends the call.
  repo->listErr = errors::New("locked");
  auto list = h.core->DeleteTrackerImageURL(Context(), h.Request(), "https://img/c.png");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(), "core: tracker metadata lookup: locked");
}

}  // namespace
}  // namespace pomex::guishared::coretests
