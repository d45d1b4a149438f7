/*
 * Plans, captures, previews and deletes the screenshots of a release, and stores which of them are
 * final. Plan, Capture and PreviewFrame check for cancellation, pass the work to a lower-case
 * method and log its failure redacted. Capturing and previewing resolve the video, then ffmpeg,
 * then the segment timings, and after that try the places a time may be read from. Capture runs
 * its frames on a worker pool and gathers the results under one mutex. Files, database rows and
 * tracker links are joined by path, so a change to one has to be followed in the others.
 */
#include "services/screenshots/service.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "base/time.h"
#include "db/sqlite.h"
#include "imaging/image_header.h"
#include "logging/sanitize.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"
#include "services/screenshots/progress.h"
#include "services/screenshots/source.h"

namespace pomex::services::screenshots {

namespace {

namespace fs = std::filesystem;

// A selection whose time is resolved and above zero. The same double is the key of the probe
// results, so it has to be passed on unchanged.
struct captureJob {
  api::ScreenshotSelection selection;
  double timestamp = 0;
};

// The cause is wrapped with %w, so a caller can still recognise the context's own error.
Error canceledOnEntry(const Context& ctx) { return Errorf("context canceled: %w", ctx.Err()); }

// A set time wins over a frame number; frame 240 at 24 frames a second gives 10 s. The result 0
// means that neither is usable, and the capture then reports the selection as invalid.
double selectionTimestamp(const api::ScreenshotSelection& sel, double rate) {
  if (sel.TimestampSeconds > 0) return sel.TimestampSeconds;
  if (sel.Frame > 0 && rate > 0) return double(sel.Frame) / rate;
  return 0;
}

// Turns the typed frame numbers into selections. The index comes from the output size, so a
// dropped number leaves no gap: frames 0, 48 and 96 at 24 frames a second give index 0 at 2 s and
// index 1 at 4 s. Without a frame rate no time can be worked out and the list is empty.
std::vector<api::ScreenshotSelection> buildManualFrameSelections(const api::PreparedMetadata& meta, double rate) {
  std::vector<api::ScreenshotSelection> out;
  if (meta.ScreenshotOverrides.ManualFrames.empty() || rate <= 0) return out;
  for (int64_t f : meta.ScreenshotOverrides.ManualFrames) {
    if (f <= 0) continue;
    api::ScreenshotSelection s;
    s.Index = int64_t(out.size());
    s.TimestampSeconds = double(f) / rate;
    s.Frame = f;
    s.Source = "manual";
    out.push_back(std::move(s));
  }
  return out;
}

std::string nowRFC3339Second() { return Time::Now().UTC().Format(kRFC3339); }

}  // namespace

// Runs write until it succeeds, at most `tries` times. Just a busy database leads to another try;
// any other error goes back at once and unchanged. The wait grows with each failure: one backoff
// after the first, two after the second, three after the third. When the tries run out, the last
// busy error is returned.
Status retrySQLiteBusy(const Context& ctx, int tries, const std::function<Status()>& write,
                       const retrySleeper& sleeper) {
  // At least one try is made, so `last` holds a real error whenever the loop runs to its end.
  if (tries < 1) tries = 1;
  Error last;
  for (int k = 1; k <= tries; ++k) {
    // Tested before each write, so that no write starts in an operation already cancelled.
    if (ctx.Done()) return Unexpected(Errorf("screenshots: sqlite retry canceled: %w", ctx.Err()));
    Status st = write();
    if (st) return OkStatus();
    if (!db::IsBusyError(st.error())) return st;
    last = st.error();
    // Tested again after a busy answer, so that a cancelled operation does not begin another wait.
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    std::chrono::milliseconds wait = kSQLiteBusyBackoff * k;
    // A sleeper passed in takes the place of the real wait; when either one fails, the retry ends
    // as cancelled.
    Status slept = sleeper ? sleeper(ctx, wait) : SleepContext(ctx, wait);
    if (!slept) return Unexpected(Errorf("context canceled: %w", slept.error()));
  }
  return Unexpected(last);
}

// A missing logger or runner is replaced by a default, so the methods use both without a null
// check; the repository may stay null, and each use tests for it. Members are initialised in the
// order the class declares them, so runner_ has to be declared before opts_, whose initialiser
// moves the options away.
Service::Service(config::Config cfg, std::shared_ptr<api::Logger> logger, std::string tmpRoot,
                 std::shared_ptr<api::MetadataRepository> repo, ServiceOptions opts)
    : cfg_(std::move(cfg)),
      logger_(logger ? std::move(logger) : std::make_shared<api::NopLogger>()),
      tmpRoot_(std::move(tmpRoot)),
      runner_(opts.CommandRunner ? opts.CommandRunner : std::make_shared<commandRunner>()),
      repo_(std::move(repo)),
      opts_(std::move(opts)) {}

std::shared_ptr<Service> NewServiceWithRepo(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                            std::string tmpRoot, std::shared_ptr<api::MetadataRepository> repo,
                                            ServiceOptions opts) {
  return std::make_shared<Service>(cfg, std::move(logger), std::move(tmpRoot), std::move(repo), std::move(opts));
}

Result<std::string> Service::resolveFFmpeg() const { return ResolveFFmpegExecutableWith(opts_.FFmpegPath); }

// ---- Plan ----

Result<api::ScreenshotPlan> Service::Plan(const Context& ctx, api::PreparedMetadata meta, int64_t count) {
  if (ctx.Done()) return Unexpected(canceledOnEntry(ctx));
  Result<api::ScreenshotPlan> out = plan(ctx, meta, count);
  // The log line gets the redacted text; the caller gets the error as it is.
  if (!out) logger_->Warnf("screenshots: planning blocked err=%s", redaction::RedactValue(out.error().Message()));
  return out;
}

// Builds a baseline of wanted frames, from the typed ones or else from the running time, and
// strikes out those that a stored file already covers. What is left becomes the suggestions. The
// lists of held, tracker and final images are filled independently of that, so a plan without
// suggestions still shows them.
Result<api::ScreenshotPlan> Service::plan(const Context& ctx, const api::PreparedMetadata& meta, int64_t count) {
  api::ScreenshotPlan p;
  p.SourcePath = meta.SourcePath;
  p.DiscType = meta.DiscType;
  // The first value of at least 1 wins: the argument, then the release's option, then the
  // configuration. With 0, 0 and 4 the plan asks for 4 frames.
  if (count < 1) count = meta.Options.Screens;
  if (count < 1) count = cfg_.ScreenshotHandling.Screens;
  if (count < 1) return Unexpected(ErrInvalidInput);

  videoInfo info;
  POMEX_RETURN_IF_ERROR(resolveVideoInfo(ctx, tmpRoot_, logger_.get(), meta, &info));
  p.DurationSeconds = info.DurationSeconds;
  p.FrameRate = info.FrameRate;
  p.Notes = info.Notes;
  p.MetadataTimestamp = nowRFC3339Second();
  logger_->Debugf(
      "screenshots: plan setup kind=%s disc=%s requested=%d manual_frames=%d duration_seconds=%.3f "
      "frame_rate=%.3f selected_path=%s",
      screenshotSourceKind(meta), screenshotLogField(meta.DiscType), count,
      int64_t(meta.ScreenshotOverrides.ManualFrames.size()), info.DurationSeconds, info.FrameRate, info.SourcePath);

  // The typed list is also empty when the frame rate is unknown. Then, or with an unknown running
  // time, no frame can be chosen, and the plan goes back as a success that asks for manual frames,
  // with its image lists empty.
  std::vector<api::ScreenshotSelection> manual = buildManualFrameSelections(meta, info.FrameRate);
  if (manual.empty() && (info.DurationSeconds <= 0 || info.FrameRate <= 0)) {
    p.RequiresManualFrames = true;
    logger_->Debugf("screenshots: manual frames required reason=missing_timing duration_seconds=%.3f frame_rate=%.3f",
                    info.DurationSeconds, info.FrameRate);
    return p;
  }
  Result<paths::ReleaseTempFolder> folder = paths::ReleaseTempDir(tmpRoot_, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("screenshots: %w", folder.error()));
  // A reference into `folder`, which therefore has to outlive each use of `dir`.
  const std::string& dir = folder->Path;
  // A disc gets one automatic frame more than asked for, so 4 becomes 5. Typed frames are not
  // affected, since `count` goes just to the automatic choice.
  if (!strings::TrimSpace(meta.DiscType).empty()) ++count;

  std::vector<api::ScreenshotSelection> baseline =
      !manual.empty() ? manual : buildScreenshotSelections(count, info.DurationSeconds, info.FrameRate, meta);
  // Finds a baseline entry by its selection index; if an index occurs twice, emplace keeps the
  // first entry.
  std::map<int64_t, size_t> byIndex;
  for (size_t i = 0; i < baseline.size(); ++i) byIndex.emplace(baseline[i].Index, i);
  const std::string base = screenshotBaseName(meta);

  // marked[i] says that a stored file already covers baseline[i]; it is set in two passes, by
  // index and then by nearest time.
  std::vector<bool> marked(baseline.size(), false);
  std::vector<api::Screenshot> storedRows;
  if (repo_) {
    Result<std::vector<api::Screenshot>> rows = repo_->ListScreenshotsByPath(ctx, meta.SourcePath);
    // A failing query does not stop the plan: no frame counts as stored, and the whole baseline is
    // suggested.
    if (!rows) {
      logger_->Debugf("screenshots: failed to load existing screenshots: %v", rows.error());
    } else {
      storedRows = *rows;
      // Times of files whose names give no index; they are matched after the loop, when the
      // indexed files have taken their places.
      std::vector<double> loose;
      int64_t onDisk = 0;
      for (const api::Screenshot& row : *rows) {
        std::string path(strings::TrimSpace(row.ImagePath));
        // A row counts while its image lies in this release's folder and still exists, so a frame
        // whose file was deleted is suggested again.
        if (path.empty() || !isAllowedImageExt(path) || !isPathWithinDir(dir, path) || !isExistingFile(path)) continue;
        ++onDisk;
        // The name keeps the time asked for; the row the time captured, which a seek that can
        // only start at a key frame may have moved.
        double t = parseScreenshotTimestamp(path, base);
        if (t <= 0) t = row.Timestamp;
        // The index alone is not enough, as the same index may stand for another time in a plan
        // with another count. A file with an index but a different time marks nothing and is not
        // tried by nearest time either.
        if (std::optional<int64_t> idx = parseScreenshotIndexStrict(path, base)) {
          auto it = byIndex.find(*idx);
          if (it != byIndex.end() && screenshotTimestampMatchesSelection(baseline[it->second], t, info.FrameRate)) {
            marked[it->second] = true;
          }
        } else {
          loose.push_back(t);
        }
      }
      logger_->Debugf("screenshots: found existing screenshots db=%d disk=%d", int64_t(rows->size()), onDisk);
      if (!loose.empty() && !baseline.empty()) {
        // Earlier times choose first. With baseline frames at 10.0 and 10.4 s and files at 10.1
        // and 10.3 s, the first file takes 10.0 and the second takes 10.4.
        std::sort(loose.begin(), loose.end());
        for (double t : loose) {
          std::optional<size_t> nearest;
          for (size_t i = 0; i < baseline.size(); ++i) {
            // Each baseline frame can be claimed once, so two files close together do not both
            // count for the same one.
            if (marked[i]) continue;
            // The strict comparison keeps the earlier entry when two are equally near.
            if (!nearest ||
                std::fabs(baseline[i].TimestampSeconds - t) < std::fabs(baseline[*nearest].TimestampSeconds - t)) {
              nearest = i;
            }
          }
          // The nearest free frame may still be far away; outside the tolerance it stays a
          // suggestion and the file covers nothing.
          if (nearest && screenshotTimestampMatchesSelection(baseline[*nearest], t, info.FrameRate))
            marked[*nearest] = true;
        }
      }
    }
  }
  // Selections keep their index, so the suggestions may have gaps: with index 1 covered out of 0
  // to 3, the list holds 0, 2 and 3.
  for (size_t i = 0; i < baseline.size(); ++i) {
    if (!marked[i]) p.SuggestedSelections.push_back(baseline[i]);
  }
  // Stored frames are shown with the time and size they were captured at. Every frame held is
  // listed, and the whole final choice: frames captured at other times than the suggested ones
  // (typed, or a capture since the count changed) are as much the release's, and a page drawn
  // from this plan after a reload must show what the steps and the dry run go by.
  std::vector<api::ScreenshotImage> existing = listExistingScreens(dir, base);
  applyStoredScreenshotFacts(existing, storedRows);
  p.ExistingScreenshots = std::move(existing);
  // Built before the two lists that depend on it: linked images are left out of the unlinked
  // tracker images and added to the final ones.
  p.TrackerImageLinks = buildTrackerImageLinks(dir, meta, opts_.HostKey);
  p.ExistingTrackerScreenshots = filterUnlinkedTrackerScreens(listTrackerScreens(dir, base), p.TrackerImageLinks);
  std::vector<api::ScreenshotImage> finals = loadFinalSelections(ctx, dir, meta);
  // Applied before the merge, so the stored times and sizes go to the release's own final images
  // before tracker images join and the list is numbered again.
  applyStoredScreenshotFacts(finals, storedRows);
  p.FinalSelections = mergeTrackerImagesIntoFinalSelections(std::move(finals), p.TrackerImageLinks);
  logger_->Tracef(
      "screenshots: plan result baseline=%d suggested=%d existing=%d tracker_links=%d tracker_existing=%d "
      "final=%d",
      int64_t(baseline.size()), int64_t(p.SuggestedSelections.size()), int64_t(p.ExistingScreenshots.size()),
      int64_t(p.TrackerImageLinks.size()), int64_t(p.ExistingTrackerScreenshots.size()),
      int64_t(p.FinalSelections.size()));
  return p;
}

// ---- Capture ----

Result<api::ScreenshotResult> Service::Capture(const Context& ctx, api::PreparedMetadata meta,
                                               std::vector<api::ScreenshotSelection> selections,
                                               api::ScreenshotPurpose purpose) {
  if (ctx.Done()) return Unexpected(canceledOnEntry(ctx));
  Result<api::ScreenshotResult> out = capture(ctx, meta, selections, purpose);
  if (!out) logger_->Warnf("screenshots: capture blocked err=%s", redaction::RedactValue(out.error().Message()));
  return out;
}

// Probes each distinct time, captures every job from the first place that works, and then saves a
// row per image. A frame that fails becomes an entry in Errors while the others go on. The call
// itself fails for an empty selection list, for a setup step that fails and for a cancelled
// context.
Result<api::ScreenshotResult> Service::capture(const Context& ctx, const api::PreparedMetadata& meta,
                                               const std::vector<api::ScreenshotSelection>& selections,
                                               const api::ScreenshotPurpose& purpose) {
  if (selections.empty()) return Unexpected(ErrInvalidInput);
  videoInfo info;
  POMEX_RETURN_IF_ERROR(resolveVideoInfo(ctx, tmpRoot_, logger_.get(), meta, &info));
  POMEX_ASSIGN_OR_RETURN(std::string ffmpeg, resolveFFmpeg());
  // Completes the timings inside info.Segments, so it has to run before any time is resolved to a
  // segment below.
  POMEX_RETURN_IF_ERROR(resolveSegmentTimings(ctx, *runner_, ffmpeg, info.Segments, logger_.get()));
  Result<paths::ReleaseTempFolder> folder = paths::ReleaseTempDir(tmpRoot_, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("screenshots: %w", folder.error()));
  const std::string dir = folder->Path;

  api::ScreenshotResult result;
  result.SourcePath = meta.SourcePath;
  result.Purpose = purpose;
  const bool tonemap = shouldTonemap(meta, cfg_);
  result.Tonemapped = tonemap;
  const std::string base = screenshotBaseName(meta);
  const auto& sh = cfg_.ScreenshotHandling;

  std::vector<captureJob> jobs;
  for (const api::ScreenshotSelection& sel : selections) {
    double t = selectionTimestamp(sel, info.FrameRate);
    if (t <= 0) {
      // A selection without a usable time gets an error entry but no job, so it is left out of the
      // progress total as well.
      result.Errors.push_back({sel.Index, "invalid timestamp"});
      continue;
    }
    jobs.push_back({sel, t});
  }
  // With no valid time at all the call succeeds and returns just the error entries.
  if (jobs.empty()) return result;

  // Without the configured limit each job may have its own worker. With it, ProcessLimit applies,
  // at least 1: six jobs under a limit of 2 run on two workers, and a limit of 0 still gives one.
  size_t limit = jobs.size();
  if (sh.FFmpegLimit) limit = size_t(std::max<int64_t>(sh.ProcessLimit, 1));
  const size_t workers = std::min(limit, jobs.size());

  // Each frame's probe, before the captures: where its seek lands (a frame label and a stored
  // time tell the frame captured, not the one asked for) and its picture type for the label.
  std::map<double, frameInfoResult> frameInfo;
  {
    std::mutex probeMu;
    WorkerPool pool(workers);
    // Touched by the submitting loop alone, so it needs no lock; frameInfo is filled by the
    // workers and is guarded by probeMu.
    std::set<double> probed;
    for (const captureJob& job : jobs) {
      if (ctx.Done()) break;
      // A time selected twice is probed once. Comparing doubles exactly works here because both
      // jobs get the same value and the later lookup uses it untouched.
      if (!probed.insert(job.timestamp).second) continue;
      pool.Submit([&, t = job.timestamp] {
        if (ctx.Done()) return;
        auto [input, at] = resolveSegmentTimestamp(info, t);
        Result<frameInfoResult> fi = getFrameInfo(ctx, *runner_, ffmpeg, input, seekSecondsFor(at, info.FrameRate));
        // A failed probe leaves no entry; the frame is still captured, with the time asked for and
        // no probe data.
        if (!fi) {
          logger_->Debugf("screenshots: frame info failed: %v", fi.error());
          return;
        }
        std::lock_guard lock(probeMu);
        frameInfo.emplace(t, *fi);
      });
    }
    // All probes end here. The capture workers below read frameInfo without a lock, which is sound
    // because nothing writes to it any more.
    pool.Wait();
  }
  // The libplacebo path is requested for sources that are not discs.
  const bool libplacebo = sh.UseLibplacebo && strings::TrimSpace(meta.DiscType).empty();
  logger_->Debugf(
      "screenshots: capture setup kind=%s disc=%s purpose=%s selections=%d jobs=%d invalid=%d "
      "concurrency=%d frame_overlay=%t tonemap=%t libplacebo_requested=%t ffmpeg=%s",
      screenshotSourceKind(meta), screenshotLogField(meta.DiscType), purpose, int64_t(selections.size()),
      int64_t(jobs.size()), int64_t(result.Errors.size()), int64_t(workers), sh.FrameOverlay, tonemap, libplacebo,
      ffmpeg);

  // The frames held before this capture: one taken again at the same point is that picture.
  const std::vector<std::string> held = purpose == api::kScreenshotPurposePreview ? std::vector<std::string>{}
                                                                                  : filesIn(dir);
  // Guards `result` and `finished` while the workers run; the two flags below are atomic because
  // they are set outside the lock.
  std::mutex mu;
  std::atomic<bool> usedLibplacebo{false};
  std::atomic<bool> untonemapped{false};
  int64_t finished = 0;
  const int64_t total = int64_t(jobs.size());
  // The reporter runs while the caller holds mu, so a slow one holds up the other workers as they
  // finish.
  auto report = [&](const captureJob& job, std::string_view status, const std::string& message,
                    const std::string& path) {
    // Under mu: the count grows by one per call and reporter calls never overlap.
    CaptureProgressUpdate u;
    u.SourcePath = meta.SourcePath;
    u.Purpose = purpose;
    u.Index = job.selection.Index;
    u.Status = std::string(status);
    u.Message = message;
    u.Path = path;
    u.Completed = ++finished;
    u.Total = total;
    EmitCaptureProgress(ctx, u);
  };

  auto work = [&](const captureJob& job) {
    // A job met after cancellation leaves neither an image nor an error; the check behind the pool
    // then turns the whole call into a cancelled one.
    if (ctx.Done()) return;
    // Named after the time asked for, even if the frame lands elsewhere, so that the next plan can
    // match the file to its selection.
    std::string output =
        (fs::path(dir) / buildScreenshotFilename(base, job.selection.Index, purpose, job.timestamp)).string();
    Error lastErr;
    std::optional<captureOutcome> done;
    capturedFrame landed{job.timestamp, job.selection.Frame, false};
    // Tries the places in the order given and stops at the first that yields a frame; `landed` is
    // set afresh for each, so it describes the place that succeeded.
    for (const segmentCandidate& c : resolveSegmentCandidates(info, job.timestamp)) {
      logger_->Tracef(
          "screenshots: capture queued index=%d timestamp_seconds=%.3f input_timestamp_seconds=%.3f "
          "segment=%d fallback=%d input=%s output=%s",
          job.selection.Index, job.timestamp, c.Timestamp, c.SegmentIndex, c.FallbackIndex, c.SourcePath, output);
      captureOptions o;
      o.InputPath = c.SourcePath;
      o.OutputPath = output;
      o.TimestampSeconds = seekSecondsFor(c.Timestamp, info.FrameRate);
      o.FrameRate = info.FrameRate;
      o.Resolution = meta.Release.Resolution;
      o.UseLibplacebo = libplacebo;
      o.Tonemap = tonemap;
      o.TonemapAlgorithm = sh.TonemapAlgorithm;
      o.Desat = sh.Desat;
      o.Compression = sh.FFmpegCompression;
      o.FrameOverlay = sh.FrameOverlay;
      o.OverlayTextSize = sh.OverlayTextSize;
      // The probe was made at the first place to try; a fallback part lands where it lands.
      landed = {job.timestamp, job.selection.Frame, false};
      if (auto it = frameInfo.find(job.timestamp); it != frameInfo.end() && c.FallbackIndex == 0) {
        o.FrameInfo = it->second;
        landed = capturedFrameOf(job.timestamp, c.Timestamp, it->second, info.FrameRate, job.selection.Frame);
      }
      o.Width = info.Width;
      o.Height = info.Height;
      o.WidthScale = info.WidthScale;
      o.HeightScale = info.HeightScale;
      o.PlanTimestampSeconds = landed.TimestampSeconds;
      o.PlanFrame = landed.Frame;
      Result<captureOutcome> r = captureFrame(ctx, *runner_, ffmpeg, logger_.get(), o);
      if (r) {
        done = *r;
        break;
      }
      lastErr = r.error();
      logger_->Debugf("screenshots: capture segment failed index=%d segment=%d fallback=%d err=%s", job.selection.Index,
                      c.SegmentIndex, c.FallbackIndex, redaction::RedactValue(lastErr.Message()));
    }
    // Every place failed. The error of the last one is kept: redacted in the log, sanitised in the
    // result and in the progress update.
    if (!done) {
      logger_->Warnf("screenshots: capture frame failed index=%d err=%s", job.selection.Index,
                     redaction::RedactValue(lastErr.Message()));
      std::string msg = logging::SanitizeMessage(lastErr.Message());
      std::lock_guard lock(mu);
      result.Errors.push_back({job.selection.Index, msg});
      report(job, kCaptureProgressFailed, msg, "");
      return;
    }
    // The flags go from false to true and never back, so the order in which the workers finish
    // does not matter.
    if (done->UsedLibplacebo) usedLibplacebo = true;
    // One frame without the tonemap is enough to clear Tonemapped for the whole result further
    // down.
    if (tonemap && !done->Tonemapped) {
      untonemapped = true;
      logger_->Warnf("screenshots: tonemap unavailable, frame captured without it index=%d", job.selection.Index);
    }
    if (landed.Moved) {
      logger_->Debugf(
          "screenshots: capture moved to the nearest key frame index=%d asked_seconds=%.3f captured_seconds=%.3f "
          "frame=%d",
          job.selection.Index, job.timestamp, landed.TimestampSeconds, landed.Frame);
    }
    // `held` was listed before the first capture, so two frames of this run are not matched with
    // each other. For previews it is empty, and every preview keeps its own file.
    if (auto same = heldFrameOf(held, output)) {
      // Not written again under a new name: the frame held is the picture (and the image host
      // that holds its bytes is not sent it again).
      std::error_code rm;
      fs::remove(output, rm);
      logger_->Debugf("screenshots: frame already held index=%d file=%s", job.selection.Index, pathutil::Base(*same));
      // From here on `output` names the older file, so the size, the progress update and the saved
      // row all refer to the file that remains.
      output = *same;
    }
    api::ScreenshotImage img;
    img.Index = job.selection.Index;
    img.TimestampSeconds = landed.TimestampSeconds;
    img.FrameNumber = landed.Frame;
    // Filled in just when the frame was moved, so a set value tells a reader that the captured
    // time differs from the requested one.
    if (landed.Moved) img.RequestedSeconds = job.timestamp;
    img.Path = output;
    img.Purpose = purpose;
    std::error_code ec;
    uintmax_t size = fs::file_size(output, ec);
    // An unreadable size becomes 0, and an unreadable header leaves width and height unset; the
    // frame still counts as captured.
    img.SizeBytes = ec ? 0 : int64_t(size);
    if (auto sz = imaging::ImageFileConfig(output)) {
      img.Width = sz->Width;
      img.Height = sz->Height;
    }
    logger_->Tracef(
        "screenshots: capture completed index=%d timestamp_seconds=%.3f bytes=%d width=%d height=%d "
        "libplacebo=%t",
        img.Index, img.TimestampSeconds, img.SizeBytes, img.Width, img.Height, done->UsedLibplacebo);
    // Taken after the file has been read, so the workers wait for each other just while they
    // report and append.
    std::lock_guard lock(mu);
    report(job, kCaptureProgressCompleted, "", output);
    result.Images.push_back(std::move(img));
  };
  {
    WorkerPool pool(workers);
    for (const captureJob& job : jobs) {
      if (ctx.Done()) break;
      // The job is copied into the task. `work` and all it refers to are borrowed, which holds
      // because the pool is waited for inside this block.
      pool.Submit([&work, job] { work(job); });
    }
    pool.Wait();
  }
  // Cancellation drops the result: frames written so far stay in the folder, but no row is saved
  // for them.
  if (ctx.Done()) return Unexpected(Errorf("screenshots: generate canceled: %w", ctx.Err()));

  // The workers finish in any order; sorting by index gives images and errors a steady order.
  auto byIndex = [](const auto& a, const auto& b) { return a.Index < b.Index; };
  std::sort(result.Images.begin(), result.Images.end(), byIndex);
  std::sort(result.Errors.begin(), result.Errors.end(), byIndex);
  result.UsedLibplacebo = usedLibplacebo;
  // A stream the tonemap could not read (no colour tags) was captured as it is; the result
  // must not claim otherwise.
  if (untonemapped) result.Tonemapped = false;
  logger_->Debugf("screenshots: capture result images=%d errors=%d libplacebo_used=%t", int64_t(result.Images.size()),
                  int64_t(result.Errors.size()), result.UsedLibplacebo);

  // Previews get no row. A row that cannot be saved is logged and the capture still succeeds,
  // since the file is already there.
  if (repo_ && !result.Images.empty() && purpose != api::kScreenshotPurposePreview) {
    for (const api::ScreenshotImage& img : result.Images) {
      api::Screenshot row;
      row.SourcePath = meta.SourcePath;
      row.ImagePath = img.Path;
      row.Timestamp = img.TimestampSeconds;
      // Without a known frame number it is worked out from the time, and the cast drops the
      // fraction: 1.99 s at 24 frames a second is 47.76, stored as 47.
      row.FrameNumber = img.FrameNumber > 0 ? img.FrameNumber : int64_t(img.TimestampSeconds * info.FrameRate);
      row.Width = img.Width;
      row.Height = img.Height;
      row.Purpose = purpose;
      row.CapturedAt = Time::Now().UTC();
      if (auto st = repo_->SaveScreenshot(ctx, row); !st) {
        logger_->Debugf("screenshots: failed to persist screenshot: %v", st.error());
      }
    }
  }
  return result;
}

// ---- Preview ----

Result<api::ScreenshotPreview> Service::PreviewFrame(const Context& ctx, api::PreparedMetadata meta, double seconds) {
  if (ctx.Done()) return Unexpected(canceledOnEntry(ctx));
  Result<api::ScreenshotPreview> out = preview(ctx, meta, seconds);
  if (!out) logger_->Warnf("screenshots: preview blocked err=%s", redaction::RedactValue(out.error().Message()));
  return out;
}

// Takes the frame as bytes in memory and saves neither a file nor a row. Time 0 is accepted here,
// while a capture refuses it. The result carries the time asked for, whichever segment the picture
// came from.
Result<api::ScreenshotPreview> Service::preview(const Context& ctx, const api::PreparedMetadata& meta, double seconds) {
  if (seconds < 0) return Unexpected(ErrInvalidInput);
  videoInfo info;
  POMEX_RETURN_IF_ERROR(resolveVideoInfo(ctx, tmpRoot_, logger_.get(), meta, &info));
  POMEX_ASSIGN_OR_RETURN(std::string ffmpeg, resolveFFmpeg());
  POMEX_RETURN_IF_ERROR(resolveSegmentTimings(ctx, *runner_, ffmpeg, info.Segments, logger_.get()));
  // The log line below reads front(), so the list has to hold at least one candidate.
  std::vector<segmentCandidate> candidates = resolveSegmentCandidates(info, seconds);
  logger_->Debugf(
      "screenshots: preview setup kind=%s disc=%s timestamp_seconds=%.3f candidates=%d selected_path=%s "
      "ffmpeg=%s",
      screenshotSourceKind(meta), screenshotLogField(meta.DiscType), seconds, int64_t(candidates.size()),
      candidates.front().SourcePath, ffmpeg);
  // Holds an error until a candidate yields an image; if none does, the error of the last attempt
  // is returned.
  Result<std::string> bytes = Unexpected(ErrNoImage);
  for (const segmentCandidate& c : candidates) {
    logger_->Tracef(
        "screenshots: preview queued timestamp_seconds=%.3f input_timestamp_seconds=%.3f segment=%d "
        "fallback=%d input=%s",
        seconds, c.Timestamp, c.SegmentIndex, c.FallbackIndex, c.SourcePath);
    bytes = captureFrameBytes(ctx, *runner_, ffmpeg, c.SourcePath, c.Timestamp, logger_.get());
    if (bytes) break;
    logger_->Debugf("screenshots: preview segment failed segment=%d fallback=%d err=%s", c.SegmentIndex,
                    c.FallbackIndex, redaction::RedactValue(bytes.error().Message()));
  }
  if (!bytes) return Unexpected(bytes.error());
  api::ScreenshotPreview out;
  out.TimestampSeconds = seconds;
  out.ImageBytes.assign(bytes->begin(), bytes->end());
  // If the header gives no size, width and height keep their defaults and the image is still
  // returned.
  if (auto sz = imaging::ImageConfig(*bytes)) {
    out.Width = sz->Width;
    out.Height = sz->Height;
  }
  out.SizeBytes = int64_t(bytes->size());
  return out;
}

// ---- Files and the final choice ----

std::vector<api::ScreenshotImage> Service::loadFinalSelections(const Context& ctx, const std::string& dir,
                                                               const api::PreparedMetadata& meta) {
  std::vector<api::ScreenshotImage> out;
  // No repository, or a failing query, gives an empty choice and not an error, so a plan can still
  // be made.
  if (!repo_) return out;
  Result<std::vector<api::ScreenshotFinalSelection>> rows = repo_->ListFinalSelections(ctx, meta.SourcePath);
  if (!rows) {
    logger_->Debugf("screenshots: failed to load final selections: %v", rows.error());
    return out;
  }
  for (const api::ScreenshotFinalSelection& row : *rows) {
    std::string path(strings::TrimSpace(row.ImagePath));
    // Rows that point outside the release folder or at something other than an image are passed
    // over without failing the rest.
    if (path.empty() || !isAllowedImageExt(path) || !isPathWithinDir(dir, path)) continue;
    // The stored order becomes the image's index, which the sort below goes by.
    std::optional<api::ScreenshotImage> img = buildScreenshotImage(path, row.Order);
    if (!img) continue;
    // Menu images are recognised by the stored source and marked by purpose, which
    // SaveFinalSelections tests in order to leave them out.
    std::string_view source = strings::TrimSpace(row.Source);
    if (source == api::kSelectionSourceMenu || source == api::kSelectionSourceDVDMenu) {
      img->Purpose = std::string(api::kScreenshotPurposeMenu);
    }
    out.push_back(std::move(*img));
  }
  // A stable sort keeps rows with equal order in the sequence the repository gave them.
  std::stable_sort(out.begin(), out.end(),
                   [](const api::ScreenshotImage& a, const api::ScreenshotImage& b) { return a.Index < b.Index; });
  return out;
}

// Removes one image of the release and then the records that refer to it. The path has to lie in
// the release folder and carry an image extension. The file goes first; once it is gone, a
// database failure is logged and the call still succeeds. Without a repository the work ends with
// the file.
Status Service::Delete(const Context& ctx, api::PreparedMetadata meta, std::string imagePath) {
  if (ctx.Done()) return Unexpected(canceledOnEntry(ctx));
  std::string target(strings::TrimSpace(imagePath));
  if (target.empty()) return Unexpected(ErrInvalidInput);
  logger_->Tracef("screenshots: delete requested path=%s", target);
  Result<paths::ReleaseTempFolder> folder = paths::ReleaseTempDir(tmpRoot_, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("screenshots: %w", folder.error()));
  std::error_code ec;
  // Cleaned before the check: a "dir/../other" path must not pass as lying inside dir.
  fs::path absTarget = fs::absolute(target, ec).lexically_normal();
  if (ec) return Unexpected(Errorf("screenshots: resolve delete target path: %w", errors::New(ec.message())));
  fs::path absDir = fs::absolute(folder->Path, ec).lexically_normal();
  if (ec) return Unexpected(Errorf("screenshots: resolve temp path: %w", errors::New(ec.message())));
  std::string t = absTarget.string();
  std::string d = absDir.string();
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  // The slash in the prefix matters: "/tmp/rel2/a.png" begins with "/tmp/rel" but does not lie
  // inside it.
  bool inside = t == d || strings::HasPrefix(t, d + "/");
  // Links on the way may still lead out of the folder.
  if (!inside || !pathutil::IsWithinRoot(d, t)) return Unexpected(ErrInvalidInput);
  logger_->Tracef("screenshots: delete resolved abs_target=%s tmp_dir=%s", t, d);
  // Other kinds of file in the folder cannot be deleted through this call.
  if (!isAllowedImageExt(t)) return Unexpected(ErrInvalidInput);

  // remove gives false without an error when the file is absent, so a delete can be repeated to
  // clear records that were left behind.
  bool removed = fs::remove(absTarget, ec);
  if (ec) {
    return Unexpected(
        Errorf("screenshots: remove captured image: %w", errors::New(Sprintf("remove %s: %s", t, ec.message()))));
  }
  if (removed) {
    logger_->Tracef("screenshots: image deleted from disk: %s", t);
  } else {
    logger_->Debugf("screenshots: image already missing: %s", t);
  }
  if (repo_) {
    logger_->Tracef("screenshots: deleting db records for %s", t);
    // Each delete has its own retries and its own log line, so when one fails the other is still
    // tried.
    if (auto st = retrySQLiteBusy(ctx, kSQLiteBusyTries, [&] { return repo_->DeleteScreenshot(ctx, t); }); !st) {
      logger_->Debugf("screenshots: failed to delete screenshot record: %v", st.error());
    } else {
      logger_->Tracef("screenshots: deleted screenshot record for %s", t);
    }
    if (auto st = retrySQLiteBusy(ctx, kSQLiteBusyTries, [&] { return repo_->DeleteFinalSelection(ctx, t); }); !st) {
      logger_->Debugf("screenshots: failed to delete final selection: %v", st.error());
    } else {
      logger_->Tracef("screenshots: deleted final selection for %s", t);
    }
    removeTrackerImageReference(ctx, folder->Path, t, meta);
  }
  return OkStatus();
}

// Drops the URLs that stand for the deleted image from the tracker records. A URL matches when the
// file name built from it and its position is the target, or when its stem fits the target's. The
// records changed by this are written back, and failures are logged without reaching the caller.
void Service::removeTrackerImageReference(const Context& ctx, const std::string& dir, const std::string& target,
                                          const api::PreparedMetadata& meta) {
  if (!repo_ || strings::TrimSpace(dir).empty() || strings::TrimSpace(target).empty()) return;
  // Both stems are lower-cased, so the comparison ignores letter case.
  std::string stem = strings::ToLower(fs::path(target).stem().string());
  std::vector<api::TrackerMetadata> records = meta.TrackerData;
  if (!strings::TrimSpace(meta.SourcePath).empty()) {
    Result<std::vector<api::TrackerMetadata>> stored = repo_->ListTrackerMetadataByPath(ctx, meta.SourcePath);
    if (!stored) {
      logger_->Debugf("screenshots: failed to load tracker metadata for delete: %v", stored.error());
    } else if (!stored->empty()) {
      logger_->Tracef("screenshots: using stored tracker metadata for delete records=%d", int64_t(stored->size()));
      // Stored records take the place of the ones passed in, so that the save below starts from
      // what the database holds. The passed ones serve when the query fails or finds nothing.
      records = std::move(*stored);
    }
  }
  for (api::TrackerMetadata& rec : records) {
    if (rec.ImageURLs.empty()) continue;
    logger_->Tracef("screenshots: scan tracker images tracker=%s urls=%d", rec.Tracker, int64_t(rec.ImageURLs.size()));
    fs::path folder = fs::path(dir) / trackerFolderName(rec.Tracker);
    std::vector<std::string> kept;
    bool removed = false;
    // The position is part of the file name: "abc.png" at position 2 is the file "abc_03.png". So
    // p counts every URL of the list, including those dropped on the way.
    for (size_t p = 0; p < rec.ImageURLs.size(); ++p) {
      const std::string& url = rec.ImageURLs[p];
      std::error_code ec;
      fs::path candidate = fs::absolute(folder / buildTrackerImageFilename(url, int64_t(p)), ec);
      if (!ec && pathutil::SamePath(candidate.string(), target)) {
        logger_->Tracef("screenshots: tracker image match tracker=%s file=%s", rec.Tracker, candidate.string());
        removed = true;
        continue;
      }
      // Catches files whose number no longer fits the position. If "a.png" was removed from a list
      // of "a.png" and "b.png", "b.png" moves to position 0 and builds "b_01.png", while its file
      // is still "b_02.png"; the stem "b" followed by an underscore finds it.
      std::string l = strings::ToLower(trackerImageBaseStem(url));
      if (!stem.empty() && !l.empty() && (stem == l || strings::HasPrefix(stem, l + "_"))) {
        logger_->Tracef("screenshots: tracker image stem match tracker=%s url=%s", rec.Tracker, url);
        removed = true;
        continue;
      }
      kept.push_back(url);
    }
    // A record without a match is not saved again.
    if (!removed) continue;
    rec.ImageURLs = kept;
    // A record without a source path gets the release's, so that it is saved for this release.
    if (strings::TrimSpace(rec.SourcePath).empty()) rec.SourcePath = meta.SourcePath;
    if (auto st = retrySQLiteBusy(ctx, kSQLiteBusyTries, [&] { return repo_->SaveTrackerMetadata(ctx, rec); }); !st) {
      logger_->Debugf("screenshots: failed to update tracker metadata: %v", st.error());
    } else {
      logger_->Tracef("screenshots: updated tracker metadata tracker=%s remaining=%d", rec.Tracker,
                      int64_t(kept.size()));
    }
  }
}

// Stores the images as the release's final choice, in the order given. One path that is empty, not
// an image or outside the release folder refuses the whole list, and nothing has been written by
// then.
Status Service::SaveFinalSelections(const Context& ctx, api::PreparedMetadata meta,
                                    std::vector<api::ScreenshotImage> images) {
  // Without a repository there is nowhere to store the choice, and that counts as success, even in
  // a cancelled context.
  if (!repo_) return OkStatus();
  if (ctx.Done()) return Unexpected(canceledOnEntry(ctx));
  Result<paths::ReleaseTempFolder> folder = paths::ReleaseTempDir(tmpRoot_, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("screenshots: %w", folder.error()));
  std::vector<api::ScreenshotFinalSelection> rows;
  // Taken once, so all rows of one save carry the same time.
  Time now = Time::Now().UTC();
  for (size_t j = 0; j < images.size(); ++j) {
    const api::ScreenshotImage& img = images[j];
    // Skipped images still use up a position: for a frame, a menu and another frame the stored
    // orders are 0 and 2. The sequence is what counts, not the exact numbers.
    if (img.Purpose == api::kScreenshotPurposeMenu) continue;
    std::string path(strings::TrimSpace(img.Path));
    if (path.empty() || !isAllowedImageExt(path) || !isPathWithinDir(folder->Path, path)) {
      return Unexpected(ErrInvalidInput);
    }
    rows.push_back({meta.SourcePath, path, int64_t(j), selectionSourceLabel(img), now});
  }
  // The cast gives null when the repository does not implement the lifecycle interface; the plain
  // save below is used then. An empty list of rows is handed on in both cases.
  if (auto* lifecycle = dynamic_cast<api::ScreenshotLifecycleRepository*>(repo_.get())) {
    if (auto st = lifecycle->ReplaceNormalFinalSelections(ctx, meta.SourcePath, rows); !st) {
      return Unexpected(Errorf("screenshots: replace normal final selections: %w", st.error()));
    }
    return OkStatus();
  }
  if (auto st = repo_->SaveFinalSelections(ctx, meta.SourcePath, rows); !st) {
    return Unexpected(Errorf("screenshots: save final selections: %w", st.error()));
  }
  return OkStatus();
}

}  // namespace pomex::services::screenshots
