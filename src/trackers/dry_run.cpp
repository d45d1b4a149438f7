// The dry run: every step of an upload up to the adapter call, then the adapter's payload
// preview instead of the upload.
#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "redaction/redaction.h"
#include "trackers/selection.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers {

namespace {

// This status is only a default: it is filled in when the adapter's preview leaves its own status
// blank.
constexpr std::string_view kDryRunReady = "ready";
constexpr std::string_view kDryRunNotSupported = "not_supported";
constexpr std::string_view kDryRunError = "error";
constexpr std::string_view kDryRunBlocked = "blocked";

}  // namespace

// Holds an entry only for trackers where the release group is banned or the check failed, keyed by
// normalised id; a missing key means no ban was found. Null means there was nothing to check: no
// group, no trackers or no ban checker.
std::shared_ptr<std::map<std::string, Service::dryRunBannedGroupResult>> Service::dryRunBannedGroupResults(
    const Context& ctx, const std::vector<std::string>& ids, const api::PreparedMetadata& meta) {
  std::string group = NormalizeBannedReleaseGroup(meta.Tag);
  if (group.empty() || ids.empty() || !banned_) return nullptr;
  auto verdicts = std::make_shared<std::map<std::string, dryRunBannedGroupResult>>();
  // A failed refresh does not stop the dry run. Each tracker gets the same redacted error, and no
  // ban is looked up.
  if (auto st = banned_->RefreshDynamic(ctx, cfg_, ids, logger_.get()); !st) {
    std::string text = "banned group check failed: " + redaction::RedactValue(st.error().Message());
    for (const std::string& id : ids) {
      std::string key = NormalizeTrackerID(id);
      if (!key.empty()) (*verdicts)[key] = {false, "", text};
    }
    return verdicts;
  }
  for (const std::string& id : ids) {
    std::string key = NormalizeTrackerID(id);
    if (key.empty()) continue;
    // Two levels are tested here: the result itself may be an error, and only a good result holds
    // the yes or no. One tracker's error leaves the others to be checked.
    auto banned = banned_->IsBanned(key, group);
    if (!banned) {
      (*verdicts)[key] = {false, "", "banned group check failed: " + redaction::RedactValue(banned.error().Message())};
    } else if (*banned) {
      (*verdicts)[key] = {true, Sprintf("group %s is banned on %s", group, key), ""};
    }
  }
  return verdicts;
}

// Returns one entry per known tracker, in the order of the ids. The whole call fails only on
// cancellation, an empty tracker list or a missing registry; trouble with a single tracker is
// reported in its entry.
Result<std::vector<api::TrackerDryRunEntry>> Service::BuildUploadDryRun(const Context& ctx, api::PreparedMetadata meta,
                                                                        std::vector<std::string> trackers) {
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  // The configured defaults, less the trackers the release removes, apply only when the caller
  // names none.
  if (trackers.empty()) trackers = ResolveTrackersWithDefaults(meta.Trackers, meta.TrackersRemove, cfg_, nullptr);
  std::vector<std::string> ids = filterKnownTrackers(trackers, logger_.get());
  if (ids.empty()) return Unexpected(errors::New("trackers: no trackers configured"));
  if (!registry_) return Unexpected(errors::New("trackers: registry not configured"));
  logger_->Debugf("trackers: dry-run decision=build trackers=%d", ids.size());

  // Ban verdicts and preloaded assets are fetched once, before the loop, and shared by all
  // entries.
  auto verdicts = dryRunBannedGroupResults(ctx, ids, meta);
  PreloadedAssets preloaded = preloadAssetsLogged(ctx, meta, "trackers: dry-run preload failed source=%s err=%s");
  // The hosts the upload's preflight would pick, from the trackers the upload would keep: the
  // dry run shows the links the upload sends and re-hosts nothing the upload would not use.
  std::vector<std::string> uploading = filterTrackersByBlocks(
      filterTrackersByRuleFailures(ids, meta.TrackerRuleFailures, meta.IgnoreTrackerRuleFailures, nullptr),
      meta.BlockedTrackers, nullptr);
  // Preferences come from the filtered list, but the loop below still covers every id, so blocked
  // trackers get an entry as well.
  auto preferences = preparationImageHostPreferences(uploading, meta);
  // An empty string means no preference, either because none were worked out or because this
  // tracker has none.
  auto preferenceFor = [&](const std::string& id) {
    if (!preferences) return std::string();
    auto it = preferences->find(NormalizeTrackerID(id));
    return it == preferences->end() ? std::string() : it->second;
  };

  std::vector<api::TrackerDryRunEntry> entries;
  for (const std::string& id : ids) {
    // Cancellation between trackers discards the entries already built.
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    api::TrackerDryRunEntry entry = dryRunEntry(ctx, id, meta, preloaded, preferenceFor(id));
    // The verdict is laid over the finished entry and leaves its status alone, so an entry can be
    // ready and banned at once.
    if (verdicts) {
      if (auto it = verdicts->find(NormalizeTrackerID(entry.Tracker)); it != verdicts->end()) {
        entry.Banned = it->second.banned;
        entry.BannedReason = it->second.reason;
        entry.BannedCheckError = it->second.err;
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Follows the upload's steps for one tracker and turns each failure into a status and message in
// the entry instead of an error. The order matters: the torrent is prepared first, since the image
// host and description steps work on the metadata it returns.
api::TrackerDryRunEntry Service::dryRunEntry(const Context& ctx, const std::string& id,
                                             const api::PreparedMetadata& given, const PreloadedAssets& preloaded,
                                             const std::string& preference) {
  api::TrackerDryRunEntry entry;
  entry.Tracker = id;
  // Returns a copy of the entry as it stands, so fields set before the call, such as the image
  // host feedback, reach the caller.
  auto fail = [&](std::string_view status, std::string message) {
    entry.Status = std::string(status);
    entry.Message = std::move(message);
    return entry;
  };
  // The upload skips a tracker its rules turn away; the dry run says so, with the rules' reasons.
  if (std::string why = trackerRuleRefusal(id, given); !why.empty()) return fail(kDryRunBlocked, why);
  std::shared_ptr<Definition> def = registry_->Lookup(id);
  if (!def) return fail(kDryRunNotSupported, "tracker not registered");
  // A registered tracker need not offer a preview; one without it is reported as not supported.
  UploadDryRunBuilder* builder = AsUploadDryRunBuilder(def);
  if (!builder) return fail(kDryRunNotSupported, "dry-run payload preview not implemented");

  config::TrackerConfig tc = applyTrackerConfigOverrides(trackerConfigFor(id, cfg_), given.TrackerConfigOverrides);
  auto prepared = PrepareTrackerUploadTorrent(cfg_.MainSettings.DBPath, id, given, tc);
  if (!prepared) return fail(kDryRunError, prepared.error().Message());
  // From here on the prepared metadata is used, not the given one. The reference points into the
  // result above, which must stay alive until the end.
  const api::PreparedMetadata& meta = *prepared;

  // Both stay empty when no asset service is set. The adapter then gets a null assets pointer.
  std::optional<descriptionImageHostResolution> resolution;
  std::optional<DescriptionAssets> assets;
  if (assets_) {
    auto res = assets_->ensureDescriptionImageHostWithData(ctx, id, repo_, images_, preloaded, meta, cfg_, tc, logger_,
                                                           {preference});
    if (!res) {
      logger_->Warnf("trackers: dry-run image host resolution failed tracker=%s err=%s", id,
                     redaction::RedactValue(res.error().Message()));
      return fail(kDryRunError, res.error().Message());
    }
    resolution = std::move(*res);
    // The feedback is stored before leaving, so a blocked entry still tells the user what is wrong
    // with the image host.
    if (resolution->blocking) {
      entry.ImageHost = resolution->feedback;
      return fail(kDryRunBlocked, resolution->feedback.Message);
    }
    auto resolved = assets_->resolveDescriptionAssets(ctx, id, repo_, logger_, preloaded, meta);
    if (!resolved) return fail(kDryRunError, resolved.error().Message());
    assets = std::move(*resolved);
    // The screenshots settled by the host step are applied last, because the assets they go into
    // exist only after the call above.
    assets_->applyResolvedDescriptionScreenshots(ctx, repo_, preloaded, *assets, resolution->screenshots, meta);
  }

  // The request points at the local assets, so they must outlive the adapter call below.
  UploadRequest req{id, meta, tc, cfg_, logger_, repo_, images_, assets ? &*assets : nullptr};
  auto built = builder->BuildUploadDryRun(ctx, req);
  if (!built) return fail(kDryRunError, built.error().Message());
  api::TrackerDryRunEntry out = std::move(*built);
  // Gaps left by the adapter are filled in here. The image host feedback is always overwritten,
  // with an empty one if no host step ran.
  if (strings::TrimSpace(out.Tracker).empty()) out.Tracker = id;
  if (strings::TrimSpace(out.Status).empty()) out.Status = std::string(kDryRunReady);
  out.ImageHost = resolution ? resolution->feedback : api::ImageHostFeedback{};
  return out;
}

}  // namespace pomex::trackers
