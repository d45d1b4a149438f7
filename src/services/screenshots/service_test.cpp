/*
 * Runs the screenshot service against real media, a real FFmpeg and a real SQLite file, and
 * compares results, stored rows, files on disk and progress updates. The fixture keeps one
 * settings object, one repository and one working folder per test; each service it hands out is
 * new, so what a later call knows of an earlier one comes from the database and the release
 * folder. Many tests therefore run plan, capture, then plan again. Disc tests author small DVDs
 * and Blu-rays, and most check frames against the same clip decoded directly. The last test drives
 * the busy-write retry alone, with a recorded sleeper.
 */
#include "services/screenshots/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "base/process.h"
#include "base/strings.h"
#include "db/repository.h"
#include "darodirar/analyser/entry.h"
#include "db/sqlite.h"
#include "filesystem/playlist.h"
#include "imaging/png.h"
#include "paths/release.h"
#include "services/screenshots/fixtures_test.h"
#include "services/screenshots/progress.h"
#include "testing/bluray_disc.h"
#include "testing/dvd_title_disc.h"
#include "testing/iso_image.h"
#include "testing/temp_dir.h"
#include "testing/udf_folder.h"

namespace pomex::services::screenshots {
namespace {

namespace fs = std::filesystem;
using testfixtures::Media;

// Counts the FFmpeg runs and how many ran at once; can cancel after a number of runs.
class countingRunner final : public Runner {
 public:
  // Wraps the real runner, so the images stay genuine while the bookkeeping is added around it. It
  // can be entered from several capture workers at once, hence the atomics and the lock.
  RunOutcome Run(const Context& ctx, const std::string& exe, const std::vector<std::string>& args,
                 const std::string& dir) override {
    // The value of this very increment is kept in now; reading running again later could give a
    // number another worker has already changed.
    int now = ++running;
    {
      // The lock covers the bookkeeping alone. Held across the real run it would make the runs
      // wait for each other, and the pool under test would no longer work in parallel.
      std::lock_guard lock(mu);
      peak = std::max(peak, now);
      calls.push_back(args);
    }
    RunOutcome out = real.Run(ctx, exe, args, dir);
    --running;
    // The increment yields each count once, so cancel is called at most once. The default of -1
    // never matches, because the first count is 1; a test that sets cancelAfter must set cancel as
    // well.
    if (++finished == cancelAfter) cancel();
    return out;
  }
  commandRunner real;
  std::atomic<int> running{0}, finished{0};
  // peak and calls are written under mu. The tests read them without it, which works because they
  // do so after Capture has returned.
  int peak = 0;
  int cancelAfter = -1;
  CancelFunc cancel;
  std::mutex mu;
  // Argument lists in the order the runs started, so a test can tell a probe from a capture and
  // check which came first.
  std::vector<std::vector<std::string>> calls;
};

// Center pixel of a PNG file as RGB.
std::array<int, 3> centerPixel(const std::string& path) {
  // A file that cannot be decoded gives -1 in each channel, a value no pixel has. It fails a
  // "greater than 200" check but would pass a "less than 60" one, so the callers pair the two.
  Result<imaging::RGBAImage> img = imaging::DecodePNG(testfixtures::ReadBytes(path));
  if (!img) return {-1, -1, -1};
  // Four bytes a pixel, rows from the top: in a 320 by 240 picture the center is (120 * 320 + 160)
  // * 4 = 154240. The factors are widened to size_t before they are multiplied.
  size_t at = (size_t(img->Height / 2) * size_t(img->Width) + size_t(img->Width / 2)) * 4;
  return {img->RGBA[at], img->RGBA[at + 1], img->RGBA[at + 2]};
}

// GoogleTest builds a new fixture for every test, so changes to cfg_, rows and files of one test
// are not seen by the next.
class ServiceTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, but TearDown still runs. The database
  // is opened and migrated before a service can use it.
  void SetUp() override {
    ffmpeg_ = Media::Get().FFmpeg();
    ASSERT_FALSE(ffmpeg_.empty());
    tmp_ = root_.Subdir("tmp").string();
    auto opened = db::OpenWithLoggerContext(Context::Background(), root_.DBPath().string(), nullptr);
    ASSERT_TRUE(opened) << opened.error().Message();
    repo_ = *opened;
    ASSERT_TRUE(repo_->MigrateContext(Context::Background()));
    // The count a plan falls back to when neither the call nor the release's options give one.
    // Expected sizes of 4, and of 5 for a disc, rest on it.
    cfg_.ScreenshotHandling.Screens = 4;
    cfg_.ScreenshotHandling.ToneMap = true;
    cfg_.ScreenshotHandling.TonemapAlgorithm = "mobius";
    cfg_.ScreenshotHandling.Desat = 10;
    // Two processes at once, so progress reporters and runners in these tests have to cope with
    // calls from more than one worker. Tests that need a fixed order of runs set the limit
    // themselves.
    cfg_.ScreenshotHandling.ProcessLimit = 2;
  }
  void TearDown() override {
    // repo_ is still null when SetUp failed before the database was open. Closing here comes
    // before the fixture's members, the data folder among them, are destroyed.
    if (repo_) (void)repo_->Close();
  }

  // Builds a service from cfg_ as it is at the moment of the call, so a test changes cfg_ first
  // and calls this afterwards. FFmpegPath stays blank, which makes the service look FFmpeg up on
  // PATH; ffmpeg_ is used for the reference frames.
  std::shared_ptr<Service> service(std::shared_ptr<Runner> runner = nullptr) {
    ServiceOptions opts;
    opts.CommandRunner = std::move(runner);
    return NewServiceWithRepo(cfg_, nullptr, tmp_, repo_, opts);
  }

  // A release whose DarodIrar report gives the clip's timing.
  api::PreparedMetadata release(const fs::path& video, std::string hdr = "") {
    // The HDR text comes from the caller and not from the file, so a test can claim HDR10 for a
    // clip that has no colour tags.
    api::PreparedMetadata m;
    m.SourcePath = video.string();
    m.HDR = std::move(hdr);
    m.Release.Resolution = "1080p";
    // Plan gets the length and the rate from this report. The rate of 24 is what the tests convert
    // with: frame 48 is 2 seconds, frame 240 is 10.
    m.DarodIrarJSONPath = report(Sprintf(R"({"media":{"track":[{"@type":"General","Duration":"%d"},)"
                                         R"({"@type":"Video","FrameRate":"24.000","Width":"320","Height":"180"}]}})",
                                         testfixtures::kClipSeconds));
    return m;
  }
  std::string report(const std::string& json) {
    // The counter gives each report its own name (report-0.json, report-1.json), so metadata made
    // earlier in a test keeps pointing at its own report.
    return files_.WriteFile(Sprintf("report-%d.json", reports_++), json).string();
  }
  // The folder follows from tmp_, the source path and the metadata, so pass the same metadata that
  // the service gets. The result is used unchecked: a failure here is a broken set-up, not a case
  // under test.
  std::string releaseDir(const api::PreparedMetadata& m) { return paths::ReleaseTempDir(tmp_, m.SourcePath, m)->Path; }

  // Numbers the selections by position and leaves the frame number 0, so the time alone decides:
  // at({1, 2}) gives index 0 at 1 s and index 1 at 2 s.
  static std::vector<api::ScreenshotSelection> at(std::vector<double> seconds) {
    std::vector<api::ScreenshotSelection> out;
    for (size_t i = 0; i < seconds.size(); ++i) out.push_back({int64_t(i), seconds[i], 0, "auto"});
    return out;
  }

  std::string ffmpeg_;
  // Holds the database and the service's working folder. Media and reports go into files_ instead,
  // which lies outside every release folder; the final-choice test uses that for an image that has
  // to be refused.
  pomex::testing::TempDataRoot root_;
  pomex::testing::TempDir files_;
  std::string tmp_;
  std::shared_ptr<db::SQLiteRepository> repo_;
  config::Config cfg_;
  int reports_ = 0;
};

// Walks through the sources of the frame count in order of rank: the argument of Plan, then the
// release's options, then the settings. After that it covers releases without timing, where frames
// have to be named by hand.
TEST_F(ServiceTest, PlanCountsAndMissingTiming) {
  api::PreparedMetadata m = release(Media::Get().H264());
  auto p = service()->Plan(Context::Background(), m, 0);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->SuggestedSelections.size(), 4u);
  EXPECT_DOUBLE_EQ(p->DurationSeconds, testfixtures::kClipSeconds);
  EXPECT_DOUBLE_EQ(p->FrameRate, 24);
  EXPECT_TRUE(strings::HasSuffix(p->MetadataTimestamp, "Z"));
  // Twenty characters is a UTC time to the second, YYYY-MM-DDTHH:MM:SSZ: 10 for the day, the T, 8
  // for the time and the Z. A fraction of a second would make it longer.
  EXPECT_EQ(p->MetadataTimestamp.size(), 20u);
  // With an argument of 0 the release's own 2 goes before the 4 of the settings; on the last of
  // these lines the argument 3 goes before both.
  m.Options.Screens = 2;
  EXPECT_EQ(service()->Plan(Context::Background(), m, 0)->SuggestedSelections.size(), 2u);
  EXPECT_EQ(service()->Plan(Context::Background(), m, 3)->SuggestedSelections.size(), 3u);
  // A disc plans one more.
  m.Options.Screens = 0;
  m.DiscType = "BDMV";
  m.VideoPath = Media::Get().H264().string();
  // The settings' 4 plus the one extra for a disc. The option was put back to 0 above, or the sum
  // would start from 2.
  EXPECT_EQ(service()->Plan(Context::Background(), m, 0)->SuggestedSelections.size(), 5u);

  // With the argument, the option and the setting all at 0 there is no count left. The plan
  // refuses that as invalid input and does not return an empty plan.
  cfg_.ScreenshotHandling.Screens = 0;
  // Built anew to drop the disc type and video path set above, so the extra frame of a disc cannot
  // turn the count of 0 into 1.
  m = release(Media::Get().H264());
  auto none = service()->Plan(Context::Background(), m, 0);
  ASSERT_FALSE(none);
  EXPECT_TRUE(errors::Is(none.error(), ErrInvalidInput));

  cfg_.ScreenshotHandling.Screens = 4;
  // No report path, so neither a length nor a rate is known. That is no error: the plan succeeds,
  // suggests nothing and sets RequiresManualFrames.
  api::PreparedMetadata untimed;
  untimed.SourcePath = Media::Get().H264().string();
  auto manual = service()->Plan(Context::Background(), untimed, 0);
  ASSERT_TRUE(manual);
  EXPECT_TRUE(manual->RequiresManualFrames);
  EXPECT_TRUE(manual->SuggestedSelections.empty());

  // Frames of 0 and below are dropped before numbering, so 240 becomes index 0 and not 2. Without
  // a report its time is counted at 24 frames a second: 240 / 24 = 10 s. The configured count of 4
  // does not pad the list.
  untimed.ScreenshotOverrides.ManualFrames = {0, -3, 240};
  auto frames = service()->Plan(Context::Background(), untimed, 0);
  ASSERT_TRUE(frames);
  EXPECT_FALSE(frames->RequiresManualFrames);
  ASSERT_EQ(frames->SuggestedSelections.size(), 1u);
  EXPECT_EQ(frames->SuggestedSelections[0], (api::ScreenshotSelection{0, 10.0, 240, "manual"}));

  auto [ctx, cancel] = WithCancel(Context::Background());
  // Canceled before the call: m has its timing and a count, so the cancellation is the one thing
  // that can make this plan fail.
  cancel();
  auto canceled = service()->Plan(ctx, m, 0);
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().Message(), "context canceled: context canceled");
}

// Follows one capture through everything it leaves behind: the returned images, the files, the
// progress updates and the rows, and then what the next plan makes of them.
TEST_F(ServiceTest, CaptureRecordsFilesRowsAndProgress) {
  api::PreparedMetadata m = release(Media::Get().H264());
  auto plan = service()->Plan(Context::Background(), m, 3);
  ASSERT_TRUE(plan);
  std::mutex mu;
  std::vector<CaptureProgressUpdate> updates;
  // The reporter travels in the context and is called while the captures run, possibly from
  // another thread than the test's, so the vector is guarded.
  Context ctx = WithCaptureProgressReporter(Context::Background(), [&](const CaptureProgressUpdate& u) {
    std::lock_guard lock(mu);
    updates.push_back(u);
  });
  auto r = service()->Capture(ctx, m, plan->SuggestedSelections, "final");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->Errors.empty()) << r->Errors[0].Message;
  ASSERT_EQ(r->Images.size(), 3u);
  EXPECT_FALSE(r->Tonemapped);
  for (size_t i = 0; i < 3; ++i) {
    const api::ScreenshotImage& img = r->Images[i];
    EXPECT_EQ(img.Index, int64_t(i));
    // In this clip the seek reaches the frame asked for, so the time comes back unchanged. The
    // transport stream test below covers a seek that lands elsewhere.
    EXPECT_DOUBLE_EQ(img.TimestampSeconds, plan->SuggestedSelections[i].TimestampSeconds);
    EXPECT_EQ(fs::path(img.Path).parent_path(), fs::path(releaseDir(m)));
    // The name carries index, purpose and time. Plan reads a frame's index back from it, so a
    // change of the format has to keep names already on disk readable.
    EXPECT_EQ(fs::path(img.Path).filename(),
              buildScreenshotFilename(screenshotBaseName(m), int64_t(i), "final", img.TimestampSeconds));
    EXPECT_EQ(img.Width, 320);
    EXPECT_EQ(img.Height, 180);
    EXPECT_GT(img.SizeBytes, 0);
    EXPECT_TRUE(validateImagePayload(testfixtures::ReadBytes(img.Path)));
  }
  // One update per frame, counting up to the total.
  ASSERT_EQ(updates.size(), 3u);
  for (size_t i = 0; i < updates.size(); ++i) {
    // The updates must arrive in counting order even with two workers: the count and the call of
    // the reporter have to stay together, or 2 could be reported before 1.
    EXPECT_EQ(updates[i].Completed, int64_t(i + 1));
    EXPECT_EQ(updates[i].Total, 3);
    EXPECT_EQ(updates[i].Status, "completed");
    EXPECT_EQ(updates[i].SourcePath, m.SourcePath);
  }
  auto rows = repo_->ListScreenshotsByPath(Context::Background(), m.SourcePath);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].Purpose, "final");
  // The cast cuts the fraction off, so the time of the row has to give the frame number without
  // rounding up.
  EXPECT_EQ((*rows)[0].FrameNumber, int64_t((*rows)[0].Timestamp * 24));

  // The next plan finds them: nothing left to suggest, all listed as existing.
  auto again = service()->Plan(Context::Background(), m, 3);
  // The same count of 3 is asked for, so the suggestions are the very frames just captured.
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->SuggestedSelections.empty());
  EXPECT_EQ(again->ExistingScreenshots.size(), 3u);

  // A row whose file is gone no longer marks its frame.
  fs::remove(r->Images[1].Path);
  again = service()->Plan(Context::Background(), m, 3);
  ASSERT_EQ(again->SuggestedSelections.size(), 1u);
  // The frame to be taken again keeps index 1. Suggestions are not renumbered when others are left
  // out, so a new capture fills the gap in the set.
  EXPECT_EQ(again->SuggestedSelections[0].Index, 1);
}

// Both releases say HDR10 and tone mapping is on in the settings; the clips differ in their colour
// tags. Tonemapped has to report what was done to the frames, not what was asked for.
TEST_F(ServiceTest, TonemapDecisionAndTheUntaggedFallback) {
  auto tagged =
      service()->Capture(Context::Background(), release(Media::Get().HDRTagged(), "HDR10"), at({1, 2}), "final");
  ASSERT_TRUE(tagged) << tagged.error().Message();
  EXPECT_EQ(tagged->Images.size(), 2u);
  EXPECT_TRUE(tagged->Tonemapped);
  // Without colour tags the software tonemap cannot run: the frames come untonemapped, and the
  // result says so.
  auto untagged =
      service()->Capture(Context::Background(), release(Media::Get().HDRUntagged(), "HDR10"), at({1, 2}), "final");
  ASSERT_TRUE(untagged) << untagged.error().Message();
  EXPECT_EQ(untagged->Images.size(), 2u);
  // Falling back to plain frames is not a failure of the frames: both images are there and the
  // error list stays empty, so Tonemapped is the one field that tells the two results apart.
  EXPECT_TRUE(untagged->Errors.empty());
  EXPECT_FALSE(untagged->Tonemapped);
}

// A bad frame is an entry in Errors and the call still succeeds, even when no image is left. The
// call as a whole fails here for an empty list of selections, which is invalid input.
TEST_F(ServiceTest, BlackFramesAndInvalidSelections) {
  std::vector<api::ScreenshotSelection> sels = at({1, 2});
  sels.push_back({5, 0, 48, "manual"});  // 48 frames at 24 fps: 2 seconds
  // Neither a time nor a frame number, so there is nothing to seek to. In a selection 0 means "not
  // given", unlike in PreviewFrame, where 0 is the first moment of the video.
  sels.push_back({6, 0, 0, "manual"});
  std::vector<CaptureProgressUpdate> updates;
  std::mutex mu;
  Context ctx = WithCaptureProgressReporter(Context::Background(), [&](const CaptureProgressUpdate& u) {
    std::lock_guard lock(mu);
    updates.push_back(u);
  });
  auto black = service()->Capture(ctx, release(Media::Get().Black()), sels, "final");
  ASSERT_TRUE(black) << black.error().Message();
  EXPECT_TRUE(black->Images.empty());
  // Three black frames plus the selection without a time. The latter has the highest index and
  // stands last, though it could be refused before FFmpeg ran.
  ASSERT_EQ(black->Errors.size(), 4u);
  EXPECT_EQ(black->Errors[3], (api::ScreenshotError{6, "invalid timestamp"}));
  EXPECT_EQ(black->Errors[0].Message, "screenshots: ffmpeg capture failed: ffmpeg produced black image");
  EXPECT_TRUE(repo_->ListScreenshotsByPath(Context::Background(), Media::Get().Black().string())->empty());
  // Failed frames report too; the selection without a time was never queued.
  ASSERT_EQ(updates.size(), 3u);
  for (const auto& u : updates) {
    EXPECT_EQ(u.Status, "failed");
    EXPECT_EQ(u.Total, 3);
    EXPECT_FALSE(u.Message.empty());
  }
  // Failed frames count as completed, and the total is the 3 queued and not the 4 asked for.
  // Otherwise a progress display would stop short of its end.
  EXPECT_EQ(updates.back().Completed, 3);

  // The other side of the black check: a very dark picture is a valid frame and must be kept, so
  // the check may not simply refuse dark images.
  auto near = service()->Capture(Context::Background(), release(Media::Get().NearBlack()), sels, "final");
  ASSERT_TRUE(near);
  ASSERT_EQ(near->Images.size(), 3u);
  // An image keeps the index of its selection, 5, and not its place in the list, 2.
  EXPECT_EQ(near->Images[2].Index, 5);
  EXPECT_DOUBLE_EQ(near->Images[2].TimestampSeconds, 2.0);
  // The index takes two digits and the time eight, in milliseconds: frame 48 at 24 fps is 2 s,
  // written as 00002000.
  EXPECT_TRUE(strings::Contains(near->Images[2].Path, "-05-ss_00002000.png"));
  ASSERT_EQ(near->Errors.size(), 1u);

  // Only invalid selections: entries only, no FFmpeg run, no rows.
  auto runner = std::make_shared<countingRunner>();
  auto invalid = service(runner)->Capture(Context::Background(), release(Media::Get().NearBlack()),
                                          {{0, 0, 0, "manual"}}, "final");
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->Errors.size(), 1u);
  // Not even a probe may run: the selections are sorted out before the first FFmpeg process is
  // started.
  EXPECT_TRUE(runner->calls.empty());
  auto empty = service()->Capture(Context::Background(), release(Media::Get().NearBlack()), {}, "final");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(errors::Is(empty.error(), ErrInvalidInput));
}

TEST_F(ServiceTest, PoolLimitAndPreviewPurpose) {
  // The limit is switched on while its value is 0. That has to mean one process at a time: no
  // workers at all would leave the captures undone, and taking 0 as "no limit" would defeat the
  // switch.
  cfg_.ScreenshotHandling.FFmpegLimit = true;
  cfg_.ScreenshotHandling.ProcessLimit = 0;
  auto runner = std::make_shared<countingRunner>();
  api::PreparedMetadata m = release(Media::Get().H264());
  // Four frames give the pool the chance to overlap its runs, which peak would show as 2 or more.
  auto r = service(runner)->Capture(Context::Background(), m, at({0.5, 1, 1.5, 2}), "final");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Images.size(), 4u);
  EXPECT_EQ(runner->peak, 1);

  auto preview = service()->Capture(Context::Background(), m, at({3}), "preview");
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->Images.size(), 1u);
  // A preview has its purpose in the name, ahead of the index, and something more after the time,
  // as the trailing dash shows. 3 s is 00003000.
  EXPECT_TRUE(strings::Contains(fs::path(preview->Images[0].Path).filename().string(),
                                screenshotBaseName(m) + "-preview-00-ss_00003000-"));
  auto rows = repo_->ListScreenshotsByPath(Context::Background(), m.SourcePath);
  // The 4 rows are those of the first capture; the preview wrote a file but no row.
  EXPECT_EQ(rows->size(), 4u) << "previews are not recorded";
  // Previews stay out of the plan's listing.
  EXPECT_EQ(listExistingScreens(releaseDir(m), screenshotBaseName(m)).size(), 4u);
}

// What is left after a cancellation halfway: finished files stay in the folder, while the call
// fails and the table gets no rows.
TEST_F(ServiceTest, CancelledCaptureKeepsItsFilesButStoresNothing) {
  cfg_.ScreenshotHandling.FFmpegLimit = true;
  // One process at a time makes the order of the runs certain, so "after the fourth run" is the
  // same point each time: 3 probes and 1 capture.
  cfg_.ScreenshotHandling.ProcessLimit = 1;
  auto runner = std::make_shared<countingRunner>();
  auto [ctx, cancel] = WithCancel(Context::Background());
  runner->cancel = cancel;
  // The three frame probes run first; the cancel comes after the first capture.
  runner->cancelAfter = 4;
  api::PreparedMetadata m = release(Media::Get().H264());
  auto r = service(runner)->Capture(ctx, m, at({0.5, 1, 1.5}), "final");
  // The call fails as a whole although one frame was finished; the caller gets no partial result.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "screenshots: generate canceled: context canceled");
  // The two captures still waiting must not start once the context is canceled.
  EXPECT_EQ(runner->calls.size(), 4u);
  EXPECT_TRUE(repo_->ListScreenshotsByPath(Context::Background(), m.SourcePath)->empty());
  auto plan = service()->Plan(Context::Background(), m, 3);
  ASSERT_TRUE(plan);
  // The finished frame has no row, and the plan lists it all the same: the listing goes by the
  // files in the release folder, not by the table.
  EXPECT_EQ(plan->ExistingScreenshots.size(), 1u);
}

TEST_F(ServiceTest, PreviewFrameBytes) {
  api::PreparedMetadata m = release(Media::Get().H264());
  // Second 0 is a valid preview time, the first frame; a hair below it, -0.001, is invalid input.
  auto p = service()->PreviewFrame(Context::Background(), m, 0);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->Width, 320);
  EXPECT_EQ(p->Height, 180);
  EXPECT_EQ(p->SizeBytes, int64_t(p->ImageBytes.size()));
  auto neg = service()->PreviewFrame(Context::Background(), m, -0.001);
  ASSERT_FALSE(neg);
  EXPECT_TRUE(errors::Is(neg.error(), ErrInvalidInput));
  // A preview frame is handed back as bytes and must not turn up among the captured screenshots,
  // or the next plan would count it.
  EXPECT_TRUE(listExistingScreens(releaseDir(m), screenshotBaseName(m)).empty());
}

// Stored rows count as captured only when their file is there and its index and time fit; the
// plan lists every frame held all the same.
TEST_F(ServiceTest, PlanMarksStoredScreenshots) {
  api::PreparedMetadata m = release(Media::Get().H264());
  auto base = service()->Plan(Context::Background(), m, 4);
  ASSERT_TRUE(base);
  ASSERT_EQ(base->SuggestedSelections.size(), 4u);
  // A reference into base, so base has to stay alive and unchanged while sel is used.
  const auto& sel = base->SuggestedSelections;
  const std::string dir = releaseDir(m);
  const std::string name = screenshotBaseName(m);
  const std::string png = testfixtures::SolidPNG(4, 4, 40, 40, 40);
  // Puts a real PNG and its row in place without a capture. The rows for the numbered files keep
  // time 0, so the stamp in the name is what tells their time; loose.png has no stamp and needs
  // the time of its row. The ASSERT inside leaves just this lambda.
  auto stored = [&](const std::string& file, double t) {
    std::string path = (fs::path(dir) / file).string();
    testfixtures::WriteBytes(path, png);
    api::Screenshot row;
    row.SourcePath = m.SourcePath;
    row.ImagePath = path;
    row.Timestamp = t;
    ASSERT_TRUE(repo_->SaveScreenshot(Context::Background(), row));
  };
  // Index 0 at its time: marked. Index 2 more than half a second away: not marked. A name without
  // an index, near selection 3: the nearest unmarked selection is marked.
  stored(buildScreenshotFilename(name, 0, "final", sel[0].TimestampSeconds), 0);
  // The limit is half a second, so 0.6 is just outside it. The index in the name is not enough to
  // mark the selection: it has to agree with the time.
  stored(buildScreenshotFilename(name, 2, "final", sel[2].TimestampSeconds + 0.6), 0);
  // With no index in the name the time decides alone: 0.2 s from selection 3 is near enough.
  stored("loose.png", sel[3].TimestampSeconds + 0.2);
  auto p = service()->Plan(Context::Background(), m, 4);
  ASSERT_TRUE(p);
  std::vector<int64_t> left;
  for (const auto& s : p->SuggestedSelections) left.push_back(s.Index);
  // Index 0 was taken by name and time, index 3 by time alone; 1 never had a file and 2 had one
  // that was too far off.
  EXPECT_EQ(left, (std::vector<int64_t>{1, 2}));
  // Every frame held is listed, the one off the suggested time too; and a final choice of it is
  // the plan's final choice: a page drawn from the plan shows what the steps go by.
  ASSERT_EQ(p->ExistingScreenshots.size(), 2u);
  EXPECT_EQ(p->ExistingScreenshots[0].Index, 0);
  EXPECT_EQ(p->ExistingScreenshots[1].Index, 2);
  const std::string offTime = p->ExistingScreenshots[1].Path;
  // Chooses the frame that marked nothing, written straight to the table. Leaving it out of the
  // plan because its time does not fit would hide a stored choice.
  ASSERT_TRUE(repo_->SaveFinalSelections(Context::Background(), m.SourcePath,
                                         {{m.SourcePath, offTime, 0, "final", Time::Now()}}));
  auto chosen = service()->Plan(Context::Background(), m, 4);
  ASSERT_TRUE(chosen);
  ASSERT_EQ(chosen->FinalSelections.size(), 1u);
  EXPECT_EQ(chosen->FinalSelections[0].Path, offTime);
}

// A stored frame comes back as it was captured: the time of its row (not the millisecond stamp of
// a name made before stamps were rounded) and its width and height, in the listing and in the
// final choice.
TEST_F(ServiceTest, PlanShowsStoredFramesWithTheirTimeAndSize) {
  api::PreparedMetadata m = release(Media::Get().H264());
  auto base = service()->Plan(Context::Background(), m, 4);
  ASSERT_TRUE(base);
  const auto& sel = base->SuggestedSelections;
  ASSERT_FALSE(sel.empty());
  const api::ScreenshotSelection& first = sel[0];
  // A time between two milliseconds, as a frame's time at 23.976 frames a second is.
  const double t = std::floor(first.TimestampSeconds) + 0.5849;
  // A check of the test's own set-up: the made-up time has to be near enough to the selection to
  // count as its frame.
  ASSERT_TRUE(screenshotTimestampMatchesSelection(first, t, 24)) << first.TimestampSeconds;
  // The name is put together by hand because the cast cuts the milliseconds off, as older names
  // did. The service's own name function rounds and would hide the case.
  const std::string path =
      (fs::path(releaseDir(m)) / Sprintf("%s-%02d-ss_%08d.png", screenshotBaseName(m), first.Index, int64_t(t * 1000)))
          .string();
  testfixtures::WriteBytes(path, testfixtures::SolidPNG(8, 6, 40, 40, 40));
  api::Screenshot row;
  row.SourcePath = m.SourcePath;
  row.ImagePath = path;
  row.Timestamp = t;
  row.Width = 8;
  row.Height = 6;
  row.Purpose = "final";
  ASSERT_TRUE(repo_->SaveScreenshot(Context::Background(), row));
  ASSERT_TRUE(repo_->SaveFinalSelections(Context::Background(), m.SourcePath,
                                         {{m.SourcePath, path, 0, "generated", Time::Now().UTC()}}));
  auto p = service()->Plan(Context::Background(), m, 4);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->ExistingScreenshots.size(), 1u);
  ASSERT_EQ(p->FinalSelections.size(), 1u);
  // The listing and the final choice are built separately, so both are checked for the facts of
  // the row.
  for (const api::ScreenshotImage& img : {p->ExistingScreenshots[0], p->FinalSelections[0]}) {
    EXPECT_EQ(img.Path, path);
    // Taken from the name, the time would end in .584 and fail here.
    EXPECT_DOUBLE_EQ(img.TimestampSeconds, t);
    EXPECT_EQ(img.Width, 8);
    EXPECT_EQ(img.Height, 6);
    EXPECT_GT(img.SizeBytes, 0);
  }

  // A frame the table lost still shows its size, from its header.
  std::vector<api::ScreenshotImage> loose = {p->ExistingScreenshots[0]};
  // Zeroes stand for "size unknown". With an empty list of rows nothing is left but the file
  // itself, and the function fills the same vector in place.
  loose[0].Width = loose[0].Height = 0;
  applyStoredScreenshotFacts(loose, {});
  EXPECT_EQ(loose[0].Width, 8);
  EXPECT_EQ(loose[0].Height, 6);
}

// Images kept from a tracker are tied to their URLs by name: the number after the underscore is
// the place in the list, counted from 1, and the part before it is the stem of the URL's file.
TEST_F(ServiceTest, PlanListsTrackerImages) {
  api::PreparedMetadata m = release(Media::Get().H264());
  const std::string dir = releaseDir(m);
  const std::string png = testfixtures::SolidPNG(4, 4, 40, 40, 40);
  // shot_02 is the second URL, shot.png, so this file gets a link. cover_01 points at the first
  // URL, a.png, whose stem differs, so it is listed as a tracker image without one.
  fs::path linked = fs::path(dir) / "ptp" / "shot_02.png";
  fs::path loose = fs::path(dir) / "ptp" / "cover_01.jpg";
  testfixtures::WriteBytes(linked, png);
  testfixtures::WriteBytes(loose, png);
  api::TrackerMetadata ptp;
  ptp.Tracker = "PTP";
  ptp.ImageURLs = {"https://img.example/a.png", "https://img.example/shot.png"};
  m.TrackerData = {ptp};
  ServiceOptions opts;
  // Gives the same key for any URL, so the test shows that the plan passes the key on, not how a
  // host is recognised. The service is made directly because the fixture's helper sets no host
  // key.
  opts.HostKey = [](std::string_view) { return std::string("imgexample"); };
  auto p = NewServiceWithRepo(cfg_, nullptr, tmp_, repo_, opts)->Plan(Context::Background(), m, 2);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->TrackerImageLinks.size(), 1u);
  EXPECT_EQ(p->TrackerImageLinks[0].Path, linked.string());
  EXPECT_EQ(p->TrackerImageLinks[0].Host, "imgexample");
  ASSERT_EQ(p->ExistingTrackerScreenshots.size(), 1u);
  EXPECT_EQ(p->ExistingTrackerScreenshots[0].Path, loose.string());
  // No final choice is stored for this release, so the plan offers the linked tracker image as
  // one; the file without a link is not taken.
  ASSERT_EQ(p->FinalSelections.size(), 1u);
  EXPECT_EQ(p->FinalSelections[0].Path, linked.string());
  EXPECT_EQ(p->FinalSelections[0].Index, 0);
}

// With labels on, each distinct time is probed once, before any capture.
TEST_F(ServiceTest, FrameInfoProbesBeforeTheCaptures) {
  cfg_.ScreenshotHandling.FrameOverlay = true;
  auto runner = std::make_shared<countingRunner>();
  std::vector<api::ScreenshotSelection> sels = at({1, 2});
  // Index 2 asks for 1 s again, as index 0 does: three selections but two distinct times, which
  // makes 2 probes + 3 captures = 5 runs.
  sels.push_back({2, 1, 0, "manual"});
  auto r = service(runner)->Capture(Context::Background(), release(Media::Get().NearBlack()), sels, "final");
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Images.size(), 3u);
  ASSERT_EQ(runner->calls.size(), 5u);
  // A probe is told by the showinfo filter as an argument of its own; captures do not have it.
  auto isProbe = [](const std::vector<std::string>& a) { return std::find(a.begin(), a.end(), "showinfo") != a.end(); };
  // The captures need what the probes found, since the label has to be known before a frame is
  // drawn. The order between the two probes is not fixed, so it is not checked.
  EXPECT_TRUE(isProbe(runner->calls[0]));
  EXPECT_TRUE(isProbe(runner->calls[1]));
  for (size_t i = 2; i < 5; ++i) EXPECT_FALSE(isProbe(runner->calls[i])) << i;
}

// A transport stream is sought by bytes and the seek starts at the key frame after the time asked
// for: the image, its stored row, its label and the next plan all say the frame captured, and the
// plan still counts it for the frame asked for.
TEST_F(ServiceTest, CaptureSaysTheFrameTheSeekLandedOn) {
  api::PreparedMetadata m = release(Media::Get().M2TS());  // 24 fps, a key frame every second
  m.ScreenshotOverrides.ManualFrames = {36, 48};             // 1.5 s between key frames, 2 s on one
  auto plan = service()->Plan(Context::Background(), m, 2);
  ASSERT_TRUE(plan) << plan.error().Message();
  ASSERT_EQ(plan->SuggestedSelections.size(), 2u);
  auto r = service()->Capture(Context::Background(), m, plan->SuggestedSelections, "final");
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Images.size(), 2u);
  const api::ScreenshotImage& moved = r->Images[0];
  const api::ScreenshotImage& exact = r->Images[1];
  // RequestedSeconds is filled when the frame saved is not the one asked for, and stays 0
  // otherwise. A value above 0 is therefore the sign of a moved frame.
  EXPECT_DOUBLE_EQ(moved.RequestedSeconds, 1.5);
  // Half a frame at 24 fps is about 0.021 s. Anything nearer to 1.5 s would still be the frame
  // asked for.
  EXPECT_GT(moved.TimestampSeconds, 1.5 + 0.5 / 24) << "the seek starts past the frame asked for";
  EXPECT_DOUBLE_EQ(exact.RequestedSeconds, 0) << "a frame on a key frame is the one asked for";
  EXPECT_DOUBLE_EQ(exact.TimestampSeconds, 2.0);
  EXPECT_EQ(exact.FrameNumber, 48);
  for (const api::ScreenshotImage& img : r->Images) {
    // Rounded and not cut off, because a time taken from a stream can lie a little below the exact
    // frame time: 2.0 s gives 48.
    EXPECT_EQ(img.FrameNumber, std::llround(img.TimestampSeconds * 24)) << img.Path;
    // The picture is that frame: the same frame decoded from the start, without a seek.
    const fs::path oracle = files_.Join(Sprintf("frame-%d.png", img.FrameNumber));
    ::pomex::testing::RunToolOk({ffmpeg_, "-hide_banner", "-loglevel", "error", "-y", "-i", m.SourcePath, "-vf",
                                 Sprintf("select=eq(n\\,%d),format=rgb24", img.FrameNumber), "-frames:v", "1",
                                 oracle.string()});
    Result<imaging::RGBAImage> got = imaging::DecodePNG(testfixtures::ReadBytes(img.Path));
    Result<imaging::RGBAImage> want = imaging::DecodePNG(testfixtures::ReadBytes(oracle));
    // Both decodes are checked before they are compared, since a failed result has no image to
    // read.
    ASSERT_TRUE(got && want);
    // Compares pixels and not files: two PNGs of one picture can differ in their bytes.
    EXPECT_TRUE(got->RGBA == want->RGBA) << "image of frame " << img.FrameNumber;
  }
  auto rows = repo_->ListScreenshotsByPath(Context::Background(), m.SourcePath);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  for (const api::Screenshot& row : *rows) {
    // Rows are matched by path, so the test does not rest on the order in which the table returns
    // them.
    const api::ScreenshotImage& img = row.ImagePath == moved.Path ? moved : exact;
    EXPECT_DOUBLE_EQ(row.Timestamp, img.TimestampSeconds);
    EXPECT_EQ(row.FrameNumber, img.FrameNumber);
  }
  // The next plan takes both frames as captured, and says where the first one landed.
  auto again = service()->Plan(Context::Background(), m, 2);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->SuggestedSelections.empty());
  ASSERT_EQ(again->ExistingScreenshots.size(), 2u);
  for (const api::ScreenshotImage& img : again->ExistingScreenshots) {
    const api::ScreenshotImage& want = img.Index == 0 ? moved : exact;
    EXPECT_DOUBLE_EQ(img.TimestampSeconds, want.TimestampSeconds);
    EXPECT_EQ(img.FrameNumber, want.FrameNumber);
    // Where the frame landed must come back exactly, but the time asked for may be off by up to a
    // millisecond after the round trip through what is stored.
    EXPECT_NEAR(img.RequestedSeconds, want.RequestedSeconds, 0.001) << img.Index;
  }

  // The burned-in label names the frame captured.
  cfg_.ScreenshotHandling.FrameOverlay = true;
  // A fresh runner for a service built after the overlay was switched on, so calls holds the runs
  // of this capture alone.
  auto runner = std::make_shared<countingRunner>();
  auto labelled = service(runner)->Capture(Context::Background(), m, {plan->SuggestedSelections[0]}, "final");
  ASSERT_TRUE(labelled) << labelled.error().Message();
  ASSERT_EQ(labelled->Images.size(), 1u);
  // The colon is escaped because it separates options in a filter's text. The closing quote
  // belongs to the search: without it, frame 48 would also match a label that says 480.
  const std::string label = Sprintf("Frame Number\\: %d'", labelled->Images[0].FrameNumber);
  // One probe, then one capture; the label is looked for in the second.
  ASSERT_EQ(runner->calls.size(), 2u);
  EXPECT_NE(strings::Join(runner->calls[1], " ").find(label), std::string::npos) << strings::Join(runner->calls[1], " ");
  // 36 is the frame asked for, 1.5 s at 24 fps; a label with that number would name a picture that
  // was not taken.
  EXPECT_NE(labelled->Images[0].FrameNumber, 36);
}

// ---- Discs ----

void runWithEnv(const std::vector<std::string>& argv, std::map<std::string, std::string> env) {
  // Returns nothing because the fatal assertions need a void function, and they leave only this
  // function. Callers wrap the call in ASSERT_NO_FATAL_FAILURE so that a failed tool ends the
  // test.
  ProcessOptions o;
  o.argv = argv;
  o.env = std::move(env);
  Result<ProcessResult> r = RunProcess(Context::Background(), o);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->exit_code, 0) << r->stderr_text;
}

// Subtitles that run on after the picture make the container longer than the video: the plan
// reads the video track's duration from the analyser's report, so every time holds a frame.
TEST_F(ServiceTest, PlanOfAVideoShorterThanItsSubtitlesStaysInTheVideo) {
  constexpr double kVideoSeconds = 3;
  // The picture ends at 3 s and the last subtitle at 11 s, so times spread over the container's
  // length would mostly fall where there is no frame.
  fs::path srt = files_.WriteFile("late.srt",
                                  "1\n00:00:01,000 --> 00:00:02,000\nearly\n\n"
                                  "2\n00:00:10,000 --> 00:00:11,000\nlong after the picture\n\n");
  fs::path film = files_.Join("short-video.mkv");
  ::pomex::testing::RunToolOk({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               Sprintf("testsrc2=size=%s:rate=24:duration=%.0f", testfixtures::kClipSize, kVideoSeconds),
                               "-i", srt.string(), "-map", "0:v", "-map", "1:s", "-c:v", "libx264", "-pix_fmt",
                               "yuv420p", "-c:s", "srt", film.string()});
  // Uses the real analyser, not a hand-written report: the point is that its JSON carries a
  // duration for the video track which differs from the container's.
  Result<darodirar::analyser::Report> analysed = darodirar::analyser::AnalyzeFile(Context::Background(), film.string());
  ASSERT_TRUE(analysed) << analysed.error().Message();
  Result<std::string> json = darodirar::analyser::RenderWithOptions({*analysed}, "JSON", "");
  ASSERT_TRUE(json) << json.error().Message();
  api::PreparedMetadata m;
  // The metadata is filled by hand because the fixture's helper would write a fixed length into
  // the report.
  m.SourcePath = film.string();
  m.DarodIrarJSONPath = report(*json);
  auto plan = service()->Plan(Context::Background(), m, 3);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_NEAR(plan->DurationSeconds, kVideoSeconds, 0.1) << *json;
  ASSERT_EQ(plan->SuggestedSelections.size(), 3u);
  // Strictly below the end: at 3 s the last frame is already over.
  for (const auto& s : plan->SuggestedSelections) EXPECT_LT(s.TimestampSeconds, kVideoSeconds) << s.Index;
  auto r = service()->Capture(Context::Background(), m, plan->SuggestedSelections, "final");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Images.size(), 3u) << (r->Errors.empty() ? "" : r->Errors[0].Message);
}

TEST_F(ServiceTest, DVDFromDvdauthor) {
  POMEX_REQUIRE_TOOL(dvdauthor, "dvdauthor");
  fs::path disc = files_.Join("DISC");
  // dvdauthor takes its video standard from this variable when the command line names none.
  std::map<std::string, std::string> env = {{"VIDEO_FORMAT", "NTSC"}};
  ASSERT_NO_FATAL_FAILURE(
      runWithEnv({dvdauthor, "-o", disc.string(), "-t", Media::Get().DVDProgramStream().string()}, env));
  // The second run writes the disc's own table of contents over the title sets found there, so it
  // has to come after the run that makes the title set.
  ASSERT_NO_FATAL_FAILURE(runWithEnv({dvdauthor, "-o", disc.string(), "-T"}, env));
  ASSERT_TRUE(fs::exists(disc / "VIDEO_TS" / "VTS_01_1.VOB"));
  api::PreparedMetadata m;
  m.SourcePath = disc.string();
  m.DiscType = "DVD";
  m.DarodIrarJSONPath = report(R"({"media":{"track":[{"@type":"General","Duration":"4.0"},)"
                               R"({"@type":"Video","FrameRate":"29.970","Width":"720","Height":"480",)"
                               R"("PixelAspectRatio":"0.889","DisplayAspectRatio":"4:3"}]}})");
  auto plan = service()->Plan(Context::Background(), m, 2);
  ASSERT_TRUE(plan) << plan.error().Message();
  // Two asked for plus the one extra for a disc.
  ASSERT_EQ(plan->SuggestedSelections.size(), 3u);
  auto r = service()->Capture(Context::Background(), m, plan->SuggestedSelections, "final");
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Images.size(), 3u) << (r->Errors.empty() ? "" : r->Errors[0].Message);
  // The anamorphic picture is scaled to its display shape.
  EXPECT_EQ(r->Images[0].Width, 720);
  // 720 by 480 with a pixel ratio of 0.889 is shown as 4:3. The width stays and the height grows:
  // 480 / 0.889 is about 540, and 720 / 540 is 4:3.
  EXPECT_EQ(r->Images[0].Height, 540);
}

// A title spread over two parts: a time past the first part's end is read from the second.
TEST_F(ServiceTest, DVDPartsOnOneTimeline) {
  fs::path ts = files_.Join("PARTS/VIDEO_TS");
  fs::create_directories(ts);
  // Each part is encoded by itself, so both clocks start anew and a time stamp alone cannot tell
  // the parts apart. A plain colour for each shows which one a frame came from.
  auto vob = [&](const std::string& name, const char* color) {
    ::pomex::testing::RunToolOk({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 Sprintf("color=c=%s:size=320x240:rate=25:duration=3", color), "-c:v", "mpeg2video",
                                 "-f", "vob", (ts / name).string()});
  };
  vob("VTS_01_1.VOB", "red");
  vob("VTS_01_2.VOB", "blue");
  api::PreparedMetadata m;
  m.SourcePath = files_.Join("PARTS").string();
  m.DiscType = "DVD";
  // The parts last 3 s each. 1 s is in the first; 4.5 s is 1.5 s into the second; 50 s is past the
  // end at 6 s. No report is given, since the capture takes its times from the selections.
  auto r = service()->Capture(Context::Background(), m, at({1, 4.5, 50}), "final");
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Images.size(), 3u) << (r->Errors.empty() ? "" : r->Errors[0].Message);
  auto red = centerPixel(r->Images[0].Path);
  auto blue = centerPixel(r->Images[1].Path);
  auto last = centerPixel(r->Images[2].Path);
  // The limits leave room for what compression and colour conversion do to pure red and blue.
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[2], 60);
  EXPECT_GT(blue[2], 200);
  EXPECT_LT(blue[0], 60);
  EXPECT_GT(last[2], 200) << "beyond the end: the last part, just before its end";
}

// Two titles in one title set, each with its own clock and chapters as cells: every frame planned
// over the title set is read from the title and cell that hold it.
TEST_F(ServiceTest, DVDTitlesAndCellsOnOneTimeline) {
  namespace tk = pomex::testing;
  const fs::path dir = files_.Join("TITLES");
  fs::create_directories(dir);
  const fs::path videoTS = tk::BuildDVDTitleDisc(dir, tk::StandardDVDTitleDisc());
  // An empty path means the disc could not be authored for want of a tool, so the test is skipped
  // and not failed.
  if (videoTS.empty()) GTEST_SKIP() << "dvdauthor or spumux missing";
  api::PreparedMetadata m;
  m.SourcePath = videoTS.parent_path().string();
  m.DiscType = "DVD";
  m.DarodIrarJSONPath = report(R"({"media":{"track":[{"@type":"General","Duration":"10.0"},)"
                               R"({"@type":"Video","FrameRate":"25.000","Width":"352","Height":"288"}]}})");
  auto plan = service()->Plan(Context::Background(), m, 4);
  ASSERT_TRUE(plan) << plan.error().Message();
  ASSERT_EQ(plan->SuggestedSelections.size(), 5u);
  // The first title takes up seconds 0 to 6, so a later time can be answered only with an offset
  // into the second title's own clock.
  EXPECT_GT(plan->SuggestedSelections.back().TimestampSeconds, 6) << "inside the second title";
  EXPECT_TRUE(plan->Notes.empty());

  // With the title set's IFO and its BUP both damaged the cells are gone: the plan says which
  // files and what is wrong, rather than showing the length of the time stamps as if it were sure.
  const fs::path broken = files_.Join("BROKEN");
  fs::create_directories(broken);
  fs::copy(videoTS, broken / "VIDEO_TS", fs::copy_options::recursive);
  // Both files have to be damaged: the BUP is a copy of the IFO, and a sound one would still give
  // the cells.
  for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
    // Opened for reading and writing so that the first 8 bytes are replaced and the rest stays.
    // Opened for output alone, the file would be emptied, which is a different kind of damage.
    std::fstream f(broken / "VIDEO_TS" / name, std::ios::in | std::ios::out | std::ios::binary);
    f.write("XXXXXXXX", 8);
  }
  api::PreparedMetadata damaged = m;
  damaged.SourcePath = broken.string();
  auto told = service()->Plan(Context::Background(), damaged, 4);
  // Damage to the disc's tables does not fail the plan; it is told in Notes, which was empty for
  // the sound disc above.
  ASSERT_TRUE(told) << told.error().Message();
  EXPECT_EQ(told->Notes,
            std::vector<std::string>{
                "VTS_01_0.IFO is damaged (it does not begin as an IFO file does) and so is its copy VTS_01_0.BUP (it "
                "does not begin as an IFO file does); the title's cells could not be read, so its length and the "
                "frames' times come from the VOBs' own time stamps, which may be wrong where a title starts its clock "
                "again"});
  auto r = service()->Capture(Context::Background(), m, plan->SuggestedSelections, "final");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Images.size(), plan->SuggestedSelections.size()) << (r->Errors.empty() ? "" : r->Errors[0].Message);

  // A time of the title set is the authored clip's frame at the title's own time.
  commandRunner direct;
  struct Case {
    double titleSet;
    size_t title;
    double inTitle;
  };
  // The first title is 6 s long: set times 1 and 5 are its own 1 and 5, while 7 and 9 are 7 - 6 =
  // 1 and 9 - 6 = 3 in the second.
  for (const Case& c : {Case{1, 0, 1}, Case{5, 0, 5}, Case{7, 1, 1}, Case{9, 1, 3}}) {
    auto got = service()->PreviewFrame(Context::Background(), m, c.titleSet);
    ASSERT_TRUE(got) << got.error().Message();
    // The reference is taken from the clip the title was authored from, with the time on that
    // clip's own clock and no disc in between.
    auto want = captureFrameBytes(Context::Background(), direct, ffmpeg_, tk::DVDTitleClip(dir, c.title).string(),
                                  c.inTitle, nullptr);
    ASSERT_TRUE(want) << want.error().Message();
    // The same pixels; the files differ in their aspect chunk.
    auto gotImage = imaging::DecodePNG(std::string(got->ImageBytes.begin(), got->ImageBytes.end()));
    auto wantImage = imaging::DecodePNG(*want);
    ASSERT_TRUE(gotImage && wantImage);
    EXPECT_TRUE(gotImage->RGBA == wantImage->RGBA) << "title set time " << c.titleSet;
  }
}

// A DVD image is read through its own file system: the plan, the capture and the frames are
// those of the folder it was made from, with that folder gone.
TEST_F(ServiceTest, DVDImageReadsAsItsFolder) {
  namespace tk = pomex::testing;
  const fs::path dir = files_.Join("IMAGED");
  fs::create_directories(dir);
  const fs::path videoTS = tk::BuildDVDTitleDisc(dir, tk::StandardDVDTitleDisc());
  if (videoTS.empty()) GTEST_SKIP() << "dvdauthor or spumux missing";
  const fs::path disc = files_.Join("DISC");
  fs::create_directories(disc);
  // Moved into a folder of its own, so the image holds VIDEO_TS and none of the files the
  // authoring left beside it.
  fs::rename(videoTS, disc / "VIDEO_TS");
  const fs::path image = files_.Join("DISC.iso");
  tk::BuildISOImage(disc, image, tk::ISOImageKind::kDVDVideo);

  api::PreparedMetadata folder;
  folder.SourcePath = disc.string();
  folder.DiscType = "DVD";
  folder.DarodIrarJSONPath = report(R"({"media":{"track":[{"@type":"General","Duration":"10.0"},)"
                                    R"({"@type":"Video","FrameRate":"25.000","Width":"352","Height":"288"}]}})");
  // Same disc type and same report; the source path is the one difference, so whatever differs in
  // the results comes from reading the image.
  api::PreparedMetadata imaged = folder;
  imaged.SourcePath = image.string();
  const std::vector<double> times = {1, 5, 7, 9};
  // Uses EXPECT because a lambda that returns a value cannot hold fatal assertions. A frame that
  // fails leaves an empty entry, which keeps the list in step with times.
  auto framesOf = [&](const api::PreparedMetadata& m) {
    std::vector<std::vector<uint8_t>> out;
    for (double t : times) {
      auto got = service()->PreviewFrame(Context::Background(), m, t);
      EXPECT_TRUE(got) << (got ? "" : got.error().Message());
      auto decoded = got ? imaging::DecodePNG(std::string(got->ImageBytes.begin(), got->ImageBytes.end()))
                         : Result<imaging::RGBAImage>(Unexpected(errors::New("no frame")));
      out.push_back(decoded ? decoded->RGBA : std::vector<uint8_t>{});
    }
    return out;
  };
  auto folderPlan = service()->Plan(Context::Background(), folder, 4);
  ASSERT_TRUE(folderPlan) << folderPlan.error().Message();
  // The folder's plan and frames have to be taken before the folder is removed on the next line.
  // Removing it proves that the image is not read by way of the folder.
  const auto folderFrames = framesOf(folder);
  fs::remove_all(disc);

  auto plan = service()->Plan(Context::Background(), imaged, 4);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_DOUBLE_EQ(plan->DurationSeconds, folderPlan->DurationSeconds);
  ASSERT_EQ(plan->SuggestedSelections.size(), folderPlan->SuggestedSelections.size());
  for (size_t i = 0; i < plan->SuggestedSelections.size(); ++i) {
    EXPECT_DOUBLE_EQ(plan->SuggestedSelections[i].TimestampSeconds, folderPlan->SuggestedSelections[i].TimestampSeconds);
  }
  EXPECT_EQ(plan->Notes, folderPlan->Notes);
  auto r = service()->Capture(Context::Background(), imaged, plan->SuggestedSelections, "final");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Images.size(), plan->SuggestedSelections.size()) << (r->Errors.empty() ? "" : r->Errors[0].Message);
  const auto imageFrames = framesOf(imaged);
  for (size_t i = 0; i < times.size(); ++i) {
    // Without this check two failed frames, both empty, would pass as equal.
    EXPECT_FALSE(imageFrames[i].empty());
    EXPECT_TRUE(imageFrames[i] == folderFrames[i]) << "at " << times[i] << " s";
  }
}

TEST_F(ServiceTest, BlurayFolderWithAnM2TS) {
  fs::path disc = files_.Join("BD");
  fs::create_directories(disc / "BDMV" / "STREAM");
  fs::copy_file(Media::Get().M2TS(), disc / "BDMV" / "STREAM" / "00000.m2ts");
  api::PreparedMetadata m;
  m.SourcePath = disc.string();
  m.DiscType = "BDMV";
  api::PlaylistInfo pl;
  // The playlist as the user's choice gives it: the file name and its clips with their sizes. No
  // .mpls file is written to this disc.
  pl.File = "00000.mpls";
  pl.Items = {{"00000.m2ts", int64_t(fs::file_size(disc / "BDMV" / "STREAM" / "00000.m2ts"))}};
  m.SelectedBDMVPlaylists = {pl};
  // With no report set, the 4 s and the 24 fps can come from this summary, which has to be in the
  // release's folder before the plan. The unnamed stream is closed at the end of the statement, so
  // the text is on disk by then.
  std::ofstream(paths::BDMVSummaryPath(releaseDir(m), "00000"))
      << "Disc Label: BD\nLength: 0:00:04.000 (h:m:s.ms)\nVideo: MPEG-4 AVC Video / 100 kbps / 180p / 24 fps / 16:9\n";
  auto plan = service()->Plan(Context::Background(), m, 2);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_DOUBLE_EQ(plan->DurationSeconds, 4);
  // Two asked for plus the one extra for a disc.
  ASSERT_EQ(plan->SuggestedSelections.size(), 3u);
  auto r = service()->Capture(Context::Background(), m, plan->SuggestedSelections, "final");
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Images.size(), 3u) << (r->Errors.empty() ? "" : r->Errors[0].Message);
  EXPECT_EQ(r->Images[0].Width, 320);
}

// A disc of the clips 00001 and 00002 of these lengths, a key frame every second; no playlists.
pomex::testing::TestDiscSpec twoClips(int first, int second) {
  pomex::testing::TestDiscSpec spec;
  for (auto [name, seconds] : {std::pair{"00001", first}, std::pair{"00002", second}}) {
    pomex::testing::TestClipSpec clip;
    clip.Name = name;
    clip.Seconds = seconds;
    // Counted in frames, not seconds, so a time chosen on a multiple of 24 frames falls on a key
    // frame.
    clip.KeyframeEvery = 24;
    spec.Clips.push_back(clip);
  }
  return spec;
}

// A playlist of three items over two clips, one item starting inside its clip, as a folder and
// as a UDF image whose clips are cut into extents: every planned frame is read from the item
// that holds its time, at that item's place in its clip.
TEST_F(ServiceTest, BlurayPlaylistOverSeveralClips) {
  namespace tk = pomex::testing;
  fs::path folder = files_.Join("BDCLIPS");
  tk::TestDiscSpec spec = twoClips(12, 8);
  // The clock of a clip written by FFmpeg does not start at 0. A playlist's in and out times are
  // on that clock, so each one is s0 plus the place in the clip.
  const double s0 = tk::kFFmpegStartSeconds;
  // Three items of 6 s make 18 s: 0 to 6 is the first clip from its start, 6 to 12 the second clip
  // from 2 s on, 12 to 18 the first clip again from 6 s on.
  spec.Playlists = {{"00000", {{"00001", s0, s0 + 6}, {"00002", s0 + 2, s0 + 8}, {"00001", s0 + 6, s0 + 12}}}};
  tk::WriteTestBlurayDisc(folder, spec);
  const auto bytes = tk::BuildUDFImage(tk::UdfSpecFromFolder(folder, 1 << 20, true));
  const fs::path image = files_.Join("BDCLIPS.iso");
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  // The same checks for folder and image. Each has a source path of its own and therefore its own
  // metadata, summary and captures.
  for (const fs::path& disc : {folder, image}) {
    SCOPED_TRACE(disc.filename().string());
    api::PreparedMetadata m;
    m.SourcePath = disc.string();
    m.DiscType = "BDMV";
    api::PlaylistInfo pl;
    pl.File = "00000.mpls";
    // The clips are listed once each although the playlist plays the first one twice, so the
    // timeline cannot be built from this list; the sizes come from the folder for the image too.
    for (const char* clip : {"00001.m2ts", "00002.m2ts"}) {
      pl.Items.push_back({clip, int64_t(fs::file_size(folder / "BDMV" / "STREAM" / clip))});
    }
    m.SelectedBDMVPlaylists = {pl};
    std::ofstream(paths::BDMVSummaryPath(releaseDir(m), "00000"))
        << "Length: 0:00:18.000 (h:m:s.ms)\nVideo: MPEG-4 AVC Video / 100 kbps / 180p / 23.976 fps / 16:9\n";
    // The report of the largest clip, as the preparation makes it.
    m.DarodIrarJSONPath = report(R"({"media":{"track":[{"@type":"General","Duration":"12.0"},)"
                                 R"({"@type":"Video","FrameRate":"23.976","Width":"320","Height":"180"}]}})");

    auto plan = service()->Plan(Context::Background(), m, 4);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_NEAR(plan->DurationSeconds, 18, 0.01) << "the playlist, not its largest clip";
    // Four asked for plus the one extra for a disc.
    ASSERT_EQ(plan->SuggestedSelections.size(), 5u);
    EXPECT_GT(plan->SuggestedSelections.back().TimestampSeconds, 12) << "past the longer clip's end";
    auto r = service()->Capture(Context::Background(), m, plan->SuggestedSelections, "final");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Images.size(), plan->SuggestedSelections.size()) << (r->Errors.empty() ? "" : r->Errors[0].Message);

    // The frame at a playlist time is the clip's frame at the item's place.
    commandRunner direct;
    struct Case {
      double playlist;
      const char* clip;
      double inClip;
    };
    // 3 s is in the first item, at 3 in its clip. 8 s is 2 s into the second item, which starts at
    // 2: 4 in the clip. 14 s is 2 s into the third, which starts at 6: 8 in the clip.
    for (const Case& c : {Case{3, "00001.m2ts", 3}, Case{8, "00002.m2ts", 4}, Case{14, "00001.m2ts", 8}}) {
      auto got = service()->PreviewFrame(Context::Background(), m, c.playlist);
      ASSERT_TRUE(got) << got.error().Message();
      auto want = captureFrameBytes(Context::Background(), direct, ffmpeg_,
                                    (folder / "BDMV" / "STREAM" / c.clip).string(), c.inClip, nullptr);
      ASSERT_TRUE(want) << c.clip << " " << c.inClip << ": " << want.error().Message();
      auto gotImage = imaging::DecodePNG(std::string(got->ImageBytes.begin(), got->ImageBytes.end()));
      auto wantImage = imaging::DecodePNG(*want);
      ASSERT_TRUE(gotImage && wantImage);
      EXPECT_TRUE(gotImage->RGBA == wantImage->RGBA) << "playlist time " << c.playlist;
    }
  }
}

// Clips whose clocks start where pressed discs start theirs (1.4 s, 4.7 s, near 600 s) and a
// playlist whose second item starts inside a clip of its own clock: each image is the frame its
// time names, decoded from the clip without a seek, and it reads as moved exactly when that frame
// is not the one asked for. So does the plan that lists it again.
TEST_F(ServiceTest, BlurayCaptureNamesTheFrameSaved) {
  namespace tk = pomex::testing;
  const double s0 = tk::kFFmpegStartSeconds;
  // The exact rate behind "23.976". With the rounded figure the frame numbers would drift as the
  // times grow.
  const double rate = 24000.0 / 1001;
  struct Item {
    const char* clip;
    double offset, from, to;  // the clip's clock offset; the item's in and out on the clip's own time
  };
  struct Shot {
    int64_t frame;  // on the playlist's timeline
    bool moved;     // a transport stream's seek starts at the key frame after a time between two
  };
  struct Disc {
    const char* name;
    std::vector<Item> items;
    std::vector<Shot> shots;
  };
  // Key frames stand at multiples of 24. 24 and 96 are such frames and must not move; 36 and 130
  // (5 * 24 + 10) lie between two and must.
  const std::vector<Shot> oneItem = {{24, false}, {36, true}, {96, false}, {130, true}};
  const std::vector<Disc> discs = {
      {"starts-1.4", {{"00001", 0, s0, s0 + 8}}, oneItem},
      {"starts-4.7", {{"00001", 3.333, s0 + 3.333, s0 + 3.333 + 8}}, oneItem},
      {"starts-601.4", {{"00001", 600, s0 + 600, s0 + 600 + 8}}, oneItem},
      // 6 s of the first clip, then the second from 2 s into it: frame 168 (7.007 s) is its
      // frame 72, on a key frame; frame 180 is half a second past one.
      {"two-clips",
       {{"00001", 0, s0, s0 + 6}, {"00002", 600, s0 + 600 + 2, s0 + 600 + 8}},
       {{24, false}, {168, false}, {180, true}}},
  };
  for (const Disc& d : discs) {
    SCOPED_TRACE(d.name);
    const fs::path folder = files_.Join(d.name);
    tk::TestDiscSpec spec;
    std::map<std::string, double> offsets;
    // Keyed by clip name, so a clip played by more than one item would still be written once, with
    // one clock offset.
    for (const Item& i : d.items) offsets[i.clip] = i.offset;
    for (const auto& [name, offset] : offsets) {
      tk::TestClipSpec clip;
      clip.Name = name;
      // Longer than the item's end at 8 s, so a seek that moves forward near the end still finds
      // pictures.
      clip.Seconds = 10;
      clip.KeyframeEvery = 24;
      clip.TimestampOffset = offset;
      spec.Clips.push_back(clip);
    }
    tk::TestPlaylistSpec playlist;
    double length = 0;
    for (const Item& i : d.items) {
      playlist.Items.push_back({i.clip, i.from, i.to});
      // The length is the sum of the items: 8 s for the single-item discs, and 6 + 6 = 12 s for
      // the disc with two clips.
      length += i.to - i.from;
    }
    spec.Playlists = {playlist};
    tk::WriteTestBlurayDisc(folder, spec);

    api::PreparedMetadata m;
    m.SourcePath = folder.string();
    m.DiscType = "BDMV";
    api::PlaylistInfo pl;
    pl.File = "00000.mpls";
    for (const auto& [name, offset] : offsets) {
      const std::string clip = std::string(name) + ".m2ts";
      pl.Items.push_back({clip, int64_t(fs::file_size(folder / "BDMV" / "STREAM" / clip))});
    }
    m.SelectedBDMVPlaylists = {pl};
    // The seconds are padded to two digits before the point, so 8 becomes 08.000 and the line
    // keeps the h:mm:ss form of the other summaries.
    std::ofstream(paths::BDMVSummaryPath(releaseDir(m), "00000"))
        << Sprintf("Length: 0:00:%06.3f (h:m:s.ms)\n", length)
        << "Video: MPEG-4 AVC Video / 100 kbps / 180p / 23.976 fps / 16:9\n";
    m.DarodIrarJSONPath = report(R"({"media":{"track":[{"@type":"General","Duration":"10.0"},)"
                                 R"({"@type":"Video","FrameRate":"23.976","Width":"320","Height":"180"}]}})");
    std::vector<api::ScreenshotSelection> sels;
    // Time and frame number are given together and agree: frame 168 is 168 / 23.976 = 7.007 s.
    for (const Shot& s : d.shots) sels.push_back({int64_t(sels.size()), double(s.frame) / rate, s.frame, "manual"});
    auto r = service()->Capture(Context::Background(), m, sels, "final");
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_EQ(r->Images.size(), d.shots.size()) << (r->Errors.empty() ? "" : r->Errors[0].Message);

    for (const api::ScreenshotImage& img : r->Images) {
      const Shot& shot = d.shots[size_t(img.Index)];
      SCOPED_TRACE(Sprintf("frame %d", shot.frame));
      EXPECT_EQ(img.RequestedSeconds > 0, shot.moved) << "at " << img.TimestampSeconds;
      if (shot.moved) {
        // For a moved frame the test asks just that it is later than the one wanted. Which frame
        // it is gets checked below, by its picture.
        EXPECT_GT(img.FrameNumber, shot.frame);
      } else {
        EXPECT_EQ(img.FrameNumber, shot.frame);
      }
      // The item holding the time told, and the frame of its clip there.
      double start = 0;
      const Item* item = &d.items.front();
      // Adds up the lengths of the items before the time, so start ends as the playlist time at
      // which the found item begins.
      for (const Item& i : d.items) {
        if (img.TimestampSeconds < start + (i.to - i.from)) {
          item = &i;
          break;
        }
        start += i.to - i.from;
      }
      // The item's place in its clip plus the time into the item, in frames. For 7.007 s in the
      // two-clip disc: the item starts at 6 and enters its clip at 2, so (2 + 7.007 - 6) * 23.976
      // is about 72.1, frame 72. Rounding is needed because 6 s is not a whole number of frames.
      const int64_t inClip =
          std::llround((item->from - s0 - item->offset + img.TimestampSeconds - start) * rate);
      // Disc, clip and frame are in the name, so the reference of one disc cannot be mistaken for
      // that of another.
      const fs::path oracle = files_.Join(Sprintf("%s-%s-%d.png", d.name, item->clip, inClip));
      // Decodes from the first frame and counts, with no seek, so the reference does not depend on
      // the behaviour under test.
      tk::RunToolOk({ffmpeg_, "-hide_banner", "-loglevel", "error", "-y", "-i",
                     (folder / "BDMV" / "STREAM" / (std::string(item->clip) + ".m2ts")).string(), "-map", "0:v",
                     "-vf", Sprintf("select=eq(n\\,%d),format=rgb24", inClip), "-frames:v", "1", oracle.string()});
      Result<imaging::RGBAImage> got = imaging::DecodePNG(testfixtures::ReadBytes(img.Path));
      Result<imaging::RGBAImage> want = imaging::DecodePNG(testfixtures::ReadBytes(oracle));
      ASSERT_TRUE(got && want);
      EXPECT_TRUE(got->RGBA == want->RGBA) << "the image is not frame " << inClip << " of " << item->clip;
    }
    auto again = service()->Plan(Context::Background(), m, int64_t(d.shots.size()));
    ASSERT_TRUE(again) << again.error().Message();
    for (const api::ScreenshotImage& img : again->ExistingScreenshots) {
      // The plan has no capture result to go by; that a frame was moved has to be found again from
      // what the capture stored.
      EXPECT_EQ(img.RequestedSeconds > 0, d.shots[size_t(img.Index)].moved) << img.Path;
    }
  }
}

// The release's playlists as the picker lists them, for the metadata of a disc.
// Its summary, as the preparation writes it, gives the playlist's length.
api::PreparedMetadata listedDisc(const std::string& tmp, const fs::path& disc, const std::string& playlist,
                                 const std::string& length) {
  api::PreparedMetadata m;
  m.SourcePath = disc.string();
  m.DiscType = "BDMV";
  // Set before the folder is asked for, since ReleaseTempDir gets the metadata with the chosen
  // playlist in it. The entry has just the file name; the full one from the listing takes its
  // place below.
  m.SelectedBDMVPlaylists = {api::PlaylistInfo{playlist, 0, {}, 0, ""}};
  fs::path summary = paths::BDMVSummaryPath(paths::ReleaseTempDir(tmp, m.SourcePath, m)->Path, playlist);
  fs::create_directories(summary.parent_path());
  std::ofstream(summary) << "Length: " << length
                         << " (h:m:s.ms)\nVideo: MPEG-4 AVC Video / 100 kbps / 180p / 24 fps / 16:9\n";
  m.SelectedBDMVPlaylists.clear();
  // An image is listed by its own path, a folder by the BDMV folder inside it.
  const std::string bdmv = filesystem::IsDiscImagePath(disc.string()) ? disc.string() : (disc / "BDMV").string();
  Result<filesystem::PlaylistListing> listed = filesystem::ListPlaylists(Context::Background(), bdmv);
  EXPECT_TRUE(listed) << listed.error().Message();
  // The function returns a value, so it cannot stop the test itself. It returns without a
  // playlist, and the callers' check for exactly one ends the test.
  if (!listed) return m;
  for (const filesystem::PlaylistInfo& p : listed->Playlists) {
    if (p.File != playlist) continue;
    api::PlaylistInfo pl;
    pl.File = p.File;
    pl.Duration = p.Duration;
    // The listing and the service have item types of their own, so name and size are copied
    // across. The size matters: 0 marks a clip that is an empty file.
    for (const filesystem::PlaylistItem& i : p.Items) pl.Items.push_back({i.File, i.Size});
    m.SelectedBDMVPlaylists = {pl};
  }
  return m;
}

// A garbage playlist whose copy in BDMV/BACKUP is sound: the plan spans the copy's items, as the
// listing and the report read it, in a folder and in an image, and says which copy it read.
// A playlist whose clip is an empty file: the plan names the clip, and so does the capture's
// failure, instead of handing FFmpeg a file it cannot read.
TEST_F(ServiceTest, BlurayPlaylistCopyAndEmptyClip) {
  namespace tk = pomex::testing;
  const fs::path folder = files_.Join("BDCOPY");
  tk::TestDiscSpec spec = twoClips(10, 8);
  const double s0 = tk::kFFmpegStartSeconds;
  // The first playlist plays 10 s and then 7 s, 17 s in all; the second plays the 7 s alone and
  // serves the empty-clip case.
  spec.Playlists = {{"00000", {{"00001", s0, s0 + 10}, {"00002", s0, s0 + 7}}}, {"00001", {{"00002", s0, s0 + 7}}}};
  tk::WriteTestBlurayDisc(folder, spec);
  fs::create_directories(folder / "BDMV/BACKUP/PLAYLIST");
  // The copy has to be made before the next statement overwrites the playlist, or the backup would
  // hold the same garbage.
  fs::copy_file(folder / "BDMV/PLAYLIST/00000.mpls", folder / "BDMV/BACKUP/PLAYLIST/00000.mpls");
  std::ofstream(folder / "BDMV/PLAYLIST/00000.mpls", std::ios::binary | std::ios::trunc) << std::string(300, 'Z');
  // Built after the damage, so that image and folder carry the same broken playlist and the same
  // sound copy.
  const auto bytes = tk::BuildUDFImage(tk::UdfSpecFromFolder(folder));
  const fs::path image = files_.Join("BDCOPY.iso");
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // What ffprobe says of the clips the copy plays; the items cut the second one at 7 s.
  auto probed = [&](const char* clip) {
    ProcessResult out;
    // The options make ffprobe print the bare number, without a section or a key, as std::stod
    // needs it.
    tk::RunToolOk({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1",
                   (folder / "BDMV/STREAM" / clip).string()},
                  &out);
    return std::stod(out.stdout_text);
  };
  const double first = probed("00001.m2ts");
  // A check of the set-up: the second clip must be longer than the 7 s its item plays, or the 17 s
  // could not be told from the sum of the whole clips.
  ASSERT_GT(probed("00002.m2ts"), 7);

  for (const fs::path& disc : {folder, image}) {
    SCOPED_TRACE(disc.filename().string());
    api::PreparedMetadata m = listedDisc(tmp_, disc, "00000.mpls", "0:00:17.000");
    ASSERT_EQ(m.SelectedBDMVPlaylists.size(), 1u);
    EXPECT_NEAR(m.SelectedBDMVPlaylists[0].Duration, 17, 0.01);
    // The report of the first clip, as the preparation makes it.
    m.DarodIrarJSONPath = report(Sprintf(R"({"media":{"track":[{"@type":"General","Duration":"%.3f"},)"
                                         R"({"@type":"Video","FrameRate":"24.000","Width":"320","Height":"180"}]}})",
                                         first));
    auto plan = service()->Plan(Context::Background(), m, 4);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_NEAR(plan->DurationSeconds, 17, 0.01) << "the copy's two items, not the first clip";
    EXPECT_EQ(plan->Notes, std::vector<std::string>{"00000.mpls is damaged; the frames are planned over its copy in "
                                                    "BDMV/BACKUP, as the playlist list reads it"});
    ASSERT_EQ(plan->SuggestedSelections.size(), 5u);
    // Past the first clip's end, so the frame is read from the second item and not from the clip
    // that the report describes.
    EXPECT_GT(plan->SuggestedSelections.back().TimestampSeconds, first) << "inside the second clip";
    auto r = service()->Capture(Context::Background(), m, plan->SuggestedSelections, "final");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Images.size(), plan->SuggestedSelections.size()) << (r->Errors.empty() ? "" : r->Errors[0].Message);
  }

  // Empties the clip in the folder but leaves it in place, so the playlist still names a file that
  // exists. The listing below is made after this and therefore sees a size of 0.
  std::ofstream(folder / "BDMV/STREAM/00002.m2ts", std::ios::binary | std::ios::trunc);
  // This playlist was never damaged, so the note about the copy must not appear; the one note left
  // is about the clip.
  api::PreparedMetadata m = listedDisc(tmp_, folder, "00001.mpls", "0:00:07.000");
  ASSERT_EQ(m.SelectedBDMVPlaylists.size(), 1u);
  EXPECT_EQ(m.SelectedBDMVPlaylists[0].Items, (std::vector<api::PlaylistItem>{{"00002.m2ts", 0}}));
  auto plan = service()->Plan(Context::Background(), m, 2);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_EQ(plan->Notes, std::vector<std::string>{
                             "00002.m2ts, which the playlist plays, is an empty file: no frame can be read from it"});
  auto r = service()->Capture(Context::Background(), m, at({1, 3}), "final");
  // Every frame would come from the empty clip, so the capture fails as a whole with the clip's
  // name and does not return an error for each frame. Clips are counted from 1 in the message.
  ASSERT_FALSE(r);
  EXPECT_TRUE(strings::Contains(r.error().Message(), "BDMV clip 1 (00002.m2ts) is an empty file"))
      << r.error().Message();
}

// ---- Deletion and the final choice ----

TEST_F(ServiceTest, DeleteStaysInsideTheReleaseFolder) {
  api::PreparedMetadata m = release(Media::Get().H264());
  // The video itself is never written; its path is enough to get a second release folder next to
  // the first.
  api::PreparedMetadata other = release(files_.Join("Other.mkv"));
  const std::string dir = releaseDir(m);
  const std::string otherDir = releaseDir(other);
  const std::string png = testfixtures::SolidPNG(4, 4, 40, 40, 40);
  fs::path victim = fs::path(otherDir) / "victim.png";
  testfixtures::WriteBytes(victim, png);
  fs::path notes = fs::path(dir) / "notes.txt";
  testfixtures::WriteBytes(notes, "x");
  // In turn: an image of another release, the same image reached through "..", a file in the right
  // folder that is no image, and a blank path.
  const std::vector<std::string> refused = {
      victim.string(),
      // Lexically under the folder, really in the other release's folder.
      (fs::path(dir) / ".." / fs::path(otherDir).filename() / "victim.png").string(),
      notes.string(),
      "  ",
  };
  for (const std::string& path : refused) {
    Status st = service()->Delete(Context::Background(), m, path);
    ASSERT_FALSE(st) << path;
    EXPECT_TRUE(errors::Is(st.error(), ErrInvalidInput)) << path;
  }
  // The error alone is not enough; the files must still be there after the refusals.
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fs::exists(notes));

  // A link inside the folder that points out of it is refused too.
  fs::create_symlink(victim, fs::path(dir) / "link.png");
  EXPECT_FALSE(service()->Delete(Context::Background(), m, (fs::path(dir) / "link.png").string()));
  EXPECT_TRUE(fs::exists(victim));
}

// Deleting an image has to clear what refers to it as well: its row, its place in the final choice
// and, for a tracker image, its URL in the trackers' lists. A leftover would point to a file that
// is gone.
TEST_F(ServiceTest, DeleteRemovesFileRowsAndTrackerReferences) {
  api::PreparedMetadata m = release(Media::Get().H264());
  const std::string dir = releaseDir(m);
  auto r = service()->Capture(Context::Background(), m, at({1, 2}), "final");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->Images.size(), 2u);
  // Both images are chosen, so that the deletion of one can be seen to leave the other's choice
  // alone.
  ASSERT_TRUE(service()->SaveFinalSelections(Context::Background(), m, r->Images));

  // A kept tracker image and its URLs: abc.png at position 1 is ptp/abc_02.png.
  const std::string png = testfixtures::SolidPNG(4, 4, 40, 40, 40);
  fs::path kept = fs::path(dir) / "ptp" / "abc_02.png";
  testfixtures::WriteBytes(kept, png);
  api::TrackerMetadata ptp;
  ptp.SourcePath = m.SourcePath;
  ptp.Tracker = "PTP";
  ptp.ImageURLs = {"https://img.example/first.png", "https://img.example/x/abc.png", "https://img.example/z.png"};
  api::TrackerMetadata blu = ptp;
  blu.Tracker = "BLU";
  // Here abc.png stands first and not second, so the _02 of the kept file does not fit this list.
  // The entry at the second place, keep.png, has another stem and must survive.
  blu.ImageURLs = {"https://other.example/abc.png", "https://other.example/keep.png"};
  // The lists are stored in the repository and not set in m, as it is the stored lists that the
  // deletion has to change.
  ASSERT_TRUE(repo_->SaveTrackerMetadata(Context::Background(), ptp));
  ASSERT_TRUE(repo_->SaveTrackerMetadata(Context::Background(), blu));

  // Through "..", still inside: cleaned, then deleted.
  std::string target = (fs::path(dir) / "ptp" / ".." / fs::path(r->Images[0].Path).filename()).string();
  ASSERT_TRUE(service()->Delete(Context::Background(), m, target));
  EXPECT_FALSE(fs::exists(r->Images[0].Path));
  auto rows = repo_->ListScreenshotsByPath(Context::Background(), m.SourcePath);
  ASSERT_EQ(rows->size(), 1u);
  // The row was stored under the plain path, so it can only be found if the path with ".." is
  // cleaned before the rows are looked up.
  EXPECT_EQ((*rows)[0].ImagePath, r->Images[1].Path);
  auto finals = repo_->ListFinalSelections(Context::Background(), m.SourcePath);
  ASSERT_EQ(finals->size(), 1u);

  // The tracker image: its URL goes from every tracker's list (the stem matches for BLU too).
  fs::remove(kept);  // already gone: rows and references still go
  ASSERT_TRUE(service()->Delete(Context::Background(), m, kept.string()));
  auto trackers = repo_->ListTrackerMetadataByPath(Context::Background(), m.SourcePath);
  ASSERT_TRUE(trackers);
  for (const auto& t : *trackers) {
    if (t.Tracker == "PTP") {
      // One entry goes and the others keep their order, which matters because the number in a kept
      // file's name is a place in this list.
      EXPECT_EQ(t.ImageURLs, (std::vector<std::string>{"https://img.example/first.png", "https://img.example/z.png"}));
    } else {
      EXPECT_EQ(t.ImageURLs, (std::vector<std::string>{"https://other.example/keep.png"}));
    }
  }
}

// Saving a choice replaces the rows of captured images, but rows of DVD menus have another source
// and must outlive it, even when the new choice is empty.
TEST_F(ServiceTest, FinalSelectionsKeepMenuRows) {
  api::PreparedMetadata m = release(Media::Get().H264());
  const std::string dir = releaseDir(m);
  const std::string png = testfixtures::SolidPNG(4, 4, 40, 40, 40);
  std::string menu = (fs::path(dir) / "menu.png").string();
  std::string a = (fs::path(dir) / "a.png").string();
  std::string b = (fs::path(dir) / "b.png").string();
  for (const auto& p : {menu, a, b}) testfixtures::WriteBytes(p, png);
  // Written through the repository, because the service gives images the sources generated or
  // existing and so would not make a dvd_menu row of its own.
  ASSERT_TRUE(repo_->SaveFinalSelections(Context::Background(), m.SourcePath,
                                         {{m.SourcePath, menu, 0, "dvd_menu", Time::Now().UTC()}}));
  api::ScreenshotImage menuImg, imgA, imgB;
  menuImg.Path = menu;
  menuImg.Purpose = "menu";
  imgA.Path = a;
  // The time decides the source stored: an image with a time counts as generated, one without,
  // like imgB, as existing.
  imgA.TimestampSeconds = 2;
  // The blanks around the path must be cut off, or the row would not be found under b below.
  imgB.Path = " " + b + " ";
  ASSERT_TRUE(service()->SaveFinalSelections(Context::Background(), m, {menuImg, imgA, imgB}));
  auto rows = repo_->ListFinalSelections(Context::Background(), m.SourcePath);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  std::map<std::string, api::ScreenshotFinalSelection> byPath;
  for (const auto& r : *rows) byPath[r.ImagePath] = r;
  // The order is the place in the list that was passed, with the menu image at 0, so a and b get 1
  // and 2. The menu keeps its dvd_menu source although it was sent along with the others.
  EXPECT_EQ(byPath[a].Order, 1);
  EXPECT_EQ(byPath[a].Source, "generated");
  EXPECT_EQ(byPath[b].Order, 2);
  EXPECT_EQ(byPath[b].Source, "existing");
  EXPECT_EQ(byPath[menu].Source, "dvd_menu");

  // The plan shows the stored choice; the menu image as a menu.
  api::PreparedMetadata manual = m;
  manual.ScreenshotOverrides.ManualFrames = {24};
  auto loaded = service()->loadFinalSelections(Context::Background(), dir, m);
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0].Purpose, "menu");

  api::ScreenshotImage outside;
  // The file exists and is a real PNG, so its place outside the release folder is the one reason
  // to refuse it.
  outside.Path = files_.WriteFile("x.png", png).string();
  EXPECT_TRUE(
      errors::Is(service()->SaveFinalSelections(Context::Background(), m, {imgA, outside}).error(), ErrInvalidInput));
  // imgA was valid and came first, yet nothing changed: the whole list is checked before the
  // stored choice is replaced.
  EXPECT_EQ(repo_->ListFinalSelections(Context::Background(), m.SourcePath)->size(), 3u) << "nothing stored";

  // An empty list is a valid choice and clears the generated and existing rows; the menu row
  // stays.
  ASSERT_TRUE(service()->SaveFinalSelections(Context::Background(), m, {}));
  rows = repo_->ListFinalSelections(Context::Background(), m.SourcePath);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].ImagePath, menu);

  // Without a repository there is nothing to store, so the call succeeds even with the image that
  // was refused above.
  auto noRepo = NewServiceWithRepo(cfg_, nullptr, tmp_, nullptr);
  EXPECT_TRUE(noRepo->SaveFinalSelections(Context::Background(), m, {outside}));
}

// A write is tried again only while the database is busy. Another error or a canceled context ends
// the loop at once.
TEST(RetryTest, BusyWritesAreRetriedWithGrowingWaits) {
  // 5 is SQLite's result code for a busy database. The code is what the retry has to recognise, so
  // the error has the type the repository returns.
  const Error busy = errors::Make<db::SQLiteError>(5, "database is locked");
  int runs = 0;
  std::vector<std::chrono::milliseconds> waits;
  // Notes the waits and returns at once, so the test does not spend 50 + 100 + 150 = 300 ms
  // sleeping.
  auto sleeper = [&](const Context&, std::chrono::milliseconds d) -> Status {
    waits.push_back(d);
    return OkStatus();
  };
  Status st = retrySQLiteBusy(
      Context::Background(), 3,
      [&]() -> Status {
        ++runs;
        return Unexpected(busy);
      },
      sleeper);
  ASSERT_FALSE(st);
  // The last busy error comes back in a form that still matches, so a caller can see why the write
  // was given up.
  EXPECT_TRUE(errors::Is(st.error(), busy));
  EXPECT_EQ(runs, 3);
  using std::chrono::milliseconds;
  // The wait after try k is k times 50 ms. There is one after the third try too, so three tries
  // make three waits.
  EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(50), milliseconds(100), milliseconds(150)}));

  runs = 0;
  // Busy once, then done: the second try ends the loop, and the earlier error is not reported.
  st = retrySQLiteBusy(
      Context::Background(), 3, [&]() -> Status { return ++runs == 2 ? OkStatus() : Status(Unexpected(busy)); },
      sleeper);
  EXPECT_TRUE(st);
  EXPECT_EQ(runs, 2);

  runs = 0;
  const Error other = errors::New("disk I/O error");
  st = retrySQLiteBusy(
      Context::Background(), 3,
      [&]() -> Status {
        ++runs;
        return Unexpected(other);
      },
      sleeper);
  // An error that waiting cannot cure is returned after a single run.
  EXPECT_TRUE(errors::Is(st.error(), other));
  EXPECT_EQ(runs, 1);

  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  // The write would succeed, so the error shows that the context is looked at before the first
  // try.
  st = retrySQLiteBusy(
      ctx, 3, [&]() -> Status { return OkStatus(); }, sleeper);
  EXPECT_EQ(st.error().Message(), "screenshots: sqlite retry canceled: context canceled");
}

}  // namespace
}  // namespace pomex::services::screenshots
