// The second half of an upload: each tracker's settings and torrent file, then the workers that
// call the adapters.
#include <algorithm>
#include <optional>

#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "base/tracker_id.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/selection.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers {

namespace {

void reportTrackerUpload(const Context& ctx, const std::string& sourcePath, const std::string& tracker,
                         std::string_view status, std::string message, int64_t uploaded = 0, std::string warning = {},
                         bool sentUnanswered = false, std::string bannedGroup = {}, std::string turnedAway = {},
                         const trackerUploadResult* sent = nullptr) {
  api::UploadProgressUpdate u;
  if (sent) {
    u.Description = sent->description;
    u.DescriptionEdited = sent->descriptionEdited;
  }
  u.TurnedAway = std::move(turnedAway);
  u.SentUnanswered = sentUnanswered;
  u.BannedGroup = std::move(bannedGroup);
  u.SourcePath = sourcePath;
  u.Tracker = tracker;
  u.Task = std::string(api::kUploadTaskTrackerUpload);
  u.Status = std::string(status);
  u.Message = std::move(message);
  u.Warning = std::move(warning);
  if (status == api::kProgressCompleted) {
    // The finished task counts the tracker's uploads as its steps.
    u.CompletedPieces = u.TotalPieces = uploaded;
    u.Percent = 100;
  }
  u.Timestamp = Time::Now().UTC().Format(kRFC3339);
  api::EmitUploadProgress(ctx, u);
}

// Each tracker's own outcome, as it ends; a tracker stopped by cancellation is settled by the
// caller with the run, and reports only that its upload had gone out when it had.
void reportTrackerUploadResult(const Context& ctx, const std::string& sourcePath, const trackerUploadResult& r) {
  const bool unanswered = r.err && impl::commonhttp::SentUnanswered(r.err);
  if (r.err && ctx.Done() && isContextCancellation(r.err)) {
    if (unanswered)
      reportTrackerUpload(ctx, sourcePath, r.tracker, api::kProgressCanceled, "canceled", 0, {}, true);
    return;
  }
  if (r.notImplemented) {
    reportTrackerUpload(ctx, sourcePath, r.tracker, api::kProgressFailed,
                        Sprintf("trackers: %s: %v", r.tracker, ErrNotImplemented));
  } else if (r.err) {
    reportTrackerUpload(ctx, sourcePath, r.tracker, api::kProgressFailed, r.err.Message(), 0, {}, unanswered);
  } else if (r.warning) {
    // Uploaded: the site has it, but a later local step failed; the row says which.
    const auto* warned = errors::As<impl::commonhttp::UploadedWithWarnings>(r.warning);
    std::string step = redaction::RedactValue(warned ? warned->warning().Message() : r.warning.Message());
    reportTrackerUpload(ctx, sourcePath, r.tracker, api::kProgressCompleted,
                        redaction::RedactValue(r.warning.Message()), r.summary.Uploaded, std::move(step), false, {}, {},
                        &r);
  } else {
    reportTrackerUpload(ctx, sourcePath, r.tracker, api::kProgressCompleted, "uploaded", r.summary.Uploaded, {}, false,
                        {}, {}, &r);
  }
}

// The failure of a tracker whose upload ended by an exception: sent and unanswered when its
// request had left and no answer settled it.
Error faultResult(const Context& uploadCtx, const std::string& id, const Error& fault) {
  Error err = Errorf("trackers: %s: %w", id, fault);
  const auto* watch = uploadCtx.Value(impl::commonhttp::kUploadSendWatchKey);
  if (!watch || !*watch || !(*watch)->Unanswered()) return err;
  return errors::Make<impl::commonhttp::UploadError>(impl::commonhttp::UploadErrorKind::kBadReply,
                                                     NormalizeTrackerID(id), std::move(err), 0, true);
}

}  // namespace

void reportBannedGroupStop(const Context& ctx, const std::string& sourcePath, const std::vector<std::string>& ids,
                           const std::string& refusing, const std::string& group, const Error& err) {
  for (const std::string& id : ids) {
    if (id == refusing) {
      reportTrackerUpload(ctx, sourcePath, id, api::kProgressFailed, err.Message(), 0, {}, false, group);
    } else {
      reportTrackerUpload(ctx, sourcePath, id, api::kProgressFailed,
                          Sprintf("%s was not uploaded: %s bans the release group %s, which stops the upload to "
                                  "every tracker chosen",
                                  id, refusing, group));
    }
  }
}

void reportTurnedAway(const Context& ctx, const api::PreparedMetadata& meta, const std::vector<std::string>& asked,
                      const std::vector<std::string>& kept) {
  for (const std::string& id : asked) {
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    std::string why = trackerTurnedAwayReason(id, meta);
    if (why.empty()) continue;
    reportTrackerUpload(ctx, meta.SourcePath, id, api::kProgressSkipped, "skipped: " + why, 0, {}, false, {}, why);
  }
}

std::pair<std::vector<trackerUploadResult>, Error> Service::uploadTrackersConcurrently(
    const Context& ctx, const std::vector<std::string>& ids, const std::shared_ptr<imageHostPreflight>& preflight,
    const api::PreparedMetadata& meta, const std::function<Context(const Context&, const std::string&)>& trackerContext,
    const std::function<void(const trackerUploadResult&)>& answered) {
  std::vector<trackerUploadResult> results(ids.size());
  if (ids.empty()) return {std::move(results), Error()};

  // Torrent files are written one after another before any worker starts.
  std::vector<config::TrackerConfig> configs(ids.size());
  std::vector<api::PreparedMetadata> metas(ids.size(), meta);
  std::vector<Error> prepErrs(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    configs[i] = applyTrackerConfigOverrides(trackerConfigFor(ids[i], cfg_), meta.TrackerConfigOverrides);
    if (!registry_ || !registry_->Lookup(ids[i])) continue;
    auto prepared = PrepareTrackerUploadTorrent(cfg_.MainSettings.DBPath, ids[i], meta, configs[i]);
    if (prepared) {
      metas[i] = std::move(*prepared);
    } else {
      prepErrs[i] = Errorf("trackers: %s upload torrent artifact: %w", ids[i], prepared.error());
    }
  }

  {
    WorkerPool pool(static_cast<size_t>(maxConcurrentTrackerUploads(ids.size())));
    // Each tracker's upload context: the watch it carries tells whether its request went out.
    std::vector<Context> uploadCtxs;
    uploadCtxs.reserve(ids.size());
    for (const std::string& id : ids) uploadCtxs.push_back(trackerContext ? trackerContext(ctx, id) : ctx);
    for (size_t i = 0; i < ids.size(); ++i) {
      // A tracker taken after cancellation ends with the context's error without running.
      pool.Submit(
          [&, i] {
            if (!ctx.Done()) reportTrackerUpload(ctx, meta.SourcePath, ids[i], api::kProgressRunning, "uploading");
            results[i] = uploadOne(uploadCtxs[i], ids[i], metas[i], configs[i], prepErrs[i], preflight);
            if (answered) answered(results[i]);
            reportTrackerUploadResult(ctx, meta.SourcePath, results[i]);
          },
          // An adapter's exception fails its tracker alone; the others go on. One thrown once its
          // request had gone out, before the answer was read, is an upload the site may hold, as
          // a time-out after sending is.
          [&, i](const Error& fault) {
            results[i] = trackerUploadResult{};
            results[i].tracker = ids[i];
            results[i].err = faultResult(uploadCtxs[i], ids[i], fault);
            reportTrackerUploadResult(ctx, meta.SourcePath, results[i]);
          });
    }
    pool.Wait();
  }
  if (ctx.Done()) return {std::move(results), Errorf("context canceled: %w", ctx.Err())};
  return {std::move(results), Error()};
}

trackerUploadResult Service::uploadOne(const Context& ctx, const std::string& id, const api::PreparedMetadata& meta,
                                       const config::TrackerConfig& tc, const Error& prepErr,
                                       const std::shared_ptr<imageHostPreflight>& preflight) {
  trackerUploadResult r;
  r.tracker = id;
  if (ctx.Done()) {
    r.err = ctx.Err();
    return r;
  }
  std::shared_ptr<Definition> def = registry_ ? registry_->Lookup(id) : nullptr;
  if (!def) {
    r.notImplemented = true;
    return r;
  }
  if (prepErr) {
    r.err = prepErr;
    return r;
  }

  std::optional<descriptionImageHostResolution> resolution;
  if (preflight) {
    if (auto it = preflight->find(NormalizeTrackerID(id)); it != preflight->end()) resolution = it->second;
  }
  if (!resolution && assets_) {
    auto resolved =
        assets_->ensureDescriptionImageHostWithData(ctx, id, repo_, images_, nullptr, meta, cfg_, tc, logger_, {});
    if (!resolved) {
      logger_->Warnf("trackers: description image host resolution failed for %s: %v", id, resolved.error());
      r.err = resolved.error();
      return r;
    }
    resolution = std::move(*resolved);
  }
  if (resolution && resolution->blocking) {
    std::string reason(strings::TrimSpace(resolution->feedback.Message));
    if (reason.empty()) reason = "image-host requirements could not be met";
    logger_->Warnf("trackers: skipping %s due to image host failure: %s", id, reason);
    r.err = errors::New(reason);
    return r;
  }

  std::optional<DescriptionAssets> assets;
  if (assets_) {
    auto resolved = assets_->resolveDescriptionAssets(ctx, id, repo_, logger_, nullptr, meta);
    if (!resolved) {
      r.err = resolved.error();
      return r;
    }
    assets = std::move(*resolved);
    assets_->applyResolvedDescriptionScreenshots(
        ctx, repo_, nullptr, *assets, resolution ? resolution->screenshots : std::vector<api::ScreenshotImage>{}, meta);
  }

  UploadRequest req{id, meta, tc, cfg_, logger_, repo_, images_, assets ? &*assets : nullptr};
  auto summary = def->Upload(ctx, req);
  // What the site took is kept beside its end: the description, as the adapter builds it over the
  // same assets the upload used (nothing is uploaded again for it).
  auto keepDescription = [&] {
    DescriptionBuilder* builder = AsDescriptionBuilder(def);
    if (!builder) return;
    DescriptionRequest dreq{id, meta, tc, cfg_, logger_, repo_, assets ? &*assets : nullptr};
    if (auto built = builder->BuildDescription(ctx, dreq); built) {
      r.description = std::string(strings::TrimSpace(built->Description));
      // The user's saved text is the one the core laid over the tracker's group.
      r.descriptionEdited = std::ranges::any_of(meta.DescriptionGroups, [&](const api::DescriptionBuilderGroup& g) {
        return g.HasOverride && std::ranges::any_of(g.Trackers, [&](const std::string& t) { return NormalizeTrackerID(t) == NormalizeTrackerID(id); });
      });
    } else {
      logger_->Debugf("trackers: %s sent description not kept: %v", id, built.error());
    }
  };
  switch (impl::commonhttp::OutcomeOf(summary)) {
    case impl::commonhttp::UploadOutcome::kUploaded:
      r.summary = std::move(*summary);
      keepDescription();
      break;
    case impl::commonhttp::UploadOutcome::kUploadedWithWarnings:
      r.summary = errors::As<impl::commonhttp::UploadedWithWarnings>(summary.error())->summary();
      r.warning = summary.error();
      keepDescription();
      break;
    case impl::commonhttp::UploadOutcome::kRefused:
    case impl::commonhttp::UploadOutcome::kFailed:
      if (errors::Is(summary.error(), ErrNotImplemented)) {
        r.notImplemented = true;
      } else {
        r.err = summary.error();
      }
      break;
  }
  return r;
}

}  // namespace pomex::trackers
