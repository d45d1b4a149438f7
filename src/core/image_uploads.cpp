// The release behind a media operation, and the image uploads: candidates, stored links, uploads
// spread over the hosts each tracker accepts with reuse and fallback hosts, and link removal.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "base/tracker_id.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/image_uploads_internal.h"
#include "core/tracker_names_internal.h"
#include "logging/sanitize.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"

namespace pomex::core {

namespace fs = std::filesystem;

namespace {

// Normal forms of a usage scope. The prefix has to stay in lower case, because
// normalizeImageUploadUsageScope looks for it in a lower-cased copy of the scope.
constexpr std::string_view kGlobalScope = "global";
constexpr std::string_view kTrackerScopePrefix = "tracker:";
// Stands in log lines for a host that no tracker owns; it is not used to choose a target.
constexpr std::string_view kSharedHostOwner = "shared";

std::string lowerTrim(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }

// The path with its links resolved, or none when it does not exist.
std::optional<std::string> realPath(const std::string& path) {
  char buf[PATH_MAX];
  // Null covers other failures than a missing file as well, such as a folder that may not be
  // searched or a path that is too long. UploadImages treats each of them as a refusal.
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

}  // namespace

// ---- release resolution ----

Result<std::string> Core::mediaTmpRoot() const {
  auto dir = paths::Subdir(cfg_.MainSettings.DBPath, paths::kTmpFolderName);
  if (!dir) return Unexpected(Errorf("core: resolve tmp root: %w", dir.error()));
  return *dir;
}

// The path is filled on each success; the record depends on the mode. Without needRecord neither
// the cache nor the metadata service is touched. In "gui" mode a cache miss is no error: found
// stays false and the record gets only its SourcePath, so a caller that needs a real record must
// test found. In other modes the record is prepared afresh, and a failure there is returned as an
// error.
Result<Core::MediaRelease> Core::resolveMediaRelease(const Context& ctx, const api::Request& req, bool needRecord) {
  MediaRelease out;
  POMEX_ASSIGN_OR_RETURN(out.path, resolveSinglePreparedMetaPath(ctx, req.Paths));
  if (!needRecord) return out;
  if (req.Mode == api::kModeGUI) {
    POMEX_ASSIGN_OR_RETURN(auto cached, resolveGUICachedPreparedMeta(ctx, out.path, req));
    if (cached.second) {
      out.meta = std::move(cached.first);
      out.found = true;
      // The screen count comes from the options the cached record was prepared with, not from this
      // request; the other branch takes it from the request after defaults are applied.
      out.screens = out.meta.Options.Screens;
    } else {
      out.meta.SourcePath = out.path;
    }
    return out;
  }
  if (!services_.Metadata) return Unexpected(errors::New("core: metadata service not configured"));
  POMEX_ASSIGN_OR_RETURN(api::UploadOptions opts, applyDefaultOptions(req.Options));
  api::Request prep = req;
  // The request is narrowed to the one resolved path and carries the completed options, so the
  // service prepares the same release and settings that are reported back in out.
  prep.Paths = {out.path};
  prep.Options = opts;
  auto meta = services_.Metadata->Prepare(ctx, std::move(prep));
  if (!meta) return Unexpected(wrapCoreError(meta.error()));
  out.meta = std::move(*meta);
  out.found = true;
  out.screens = opts.Screens;
  return out;
}

// ---- normalisation and the pure steps ----

std::vector<api::TrackerBlockReason> blockedReasonsForTracker(
    const std::map<std::string, std::vector<api::TrackerBlockReason>>& blocked, std::string_view tracker) {
  std::string id = NormalizeTrackerID(tracker);
  // The direct lookup serves keys already in normal form. The scan below catches keys stored in
  // another case or with spaces around them; it returns the first match in key order and does not
  // merge the reasons of several matching keys.
  if (auto it = blocked.find(id); it != blocked.end()) return it->second;
  for (const auto& [key, list] : blocked) {
    if (strings::EqualFold(strings::TrimSpace(key), id)) return list;
  }
  return {};
}

// Gives equal scopes one spelling, so that they can be compared with ==. "Tracker: ptp" matches
// the prefix, leaves " ptp" after eight characters and becomes "tracker:PTP". A blank scope,
// "GLOBAL" and a bare "tracker:" all become "global".
std::string normalizeImageUploadUsageScope(std::string_view scope) {
  std::string s(strings::TrimSpace(scope));
  if (s.empty() || strings::EqualFold(s, kGlobalScope)) return std::string(kGlobalScope);
  if (strings::HasPrefix(strings::ToLower(s), kTrackerScopePrefix)) {
    std::string rest = strings::ToUpper(strings::TrimSpace(std::string_view(s).substr(kTrackerScopePrefix.size())));
    if (rest.empty()) return std::string(kGlobalScope);
    return std::string(kTrackerScopePrefix) + rest;
  }
  // Other scopes are only trimmed and keep their case, so two of them that differ in case count as
  // different.
  return s;
}

// Keeps the order of first appearance, unlike a set. Blank names and repeats are dropped: adding
// "ptp", " PTP " and "" to an empty list leaves just "PTP".
void appendUniqueNormalizedTracker(std::vector<std::string>& list, std::string_view tracker) {
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  if (id.empty() || std::find(list.begin(), list.end(), id) != list.end()) return;
  list.push_back(std::move(id));
}

// Brings a target into the form the comparisons and failure records use: lower-case host,
// normalised scope, upper-case trackers without repeats. The host may come out empty, which is why
// the functions that resolve targets drop those afterwards.
ImageUploadTarget normalizeImageUploadTarget(std::string_view host, std::string_view scope,
                                             const std::vector<std::string>& trackers) {
  ImageUploadTarget out;
  out.Host = lowerTrim(host);
  out.UsageScope = normalizeImageUploadUsageScope(scope);
  for (const auto& t : trackers) appendUniqueNormalizedTracker(out.Trackers, t);
  return out;
}

// Works on the text of the path and does not resolve links or need the file to exist, so a link to
// a deleted picture still gets a key. With working directory /w, "a/../b.png" becomes "/w/b.png".
// If the absolute path cannot be formed, the given one is cleaned instead.
std::string normalizedUploadImagePath(std::string_view path) {
  std::string p(strings::TrimSpace(path));
  if (p.empty()) return "";
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return pathutil::Clean(p);
  return pathutil::Clean(abs.string());
}

bool uploadedLinksCoverTarget(const std::vector<api::UploadedImageLink>& links, size_t n,
                              const ImageUploadTarget& target) {
  // Without this test a request for no images would count as covered, as zero distinct paths
  // satisfy the comparison at the end.
  if (n == 0) return false;
  std::string host = lowerTrim(target.Host);
  std::string scope = normalizeImageUploadUsageScope(target.UsageScope);
  // A set, because the same picture may appear in several links. Three links for a.png, a.png and
  // b.png give two paths, which does not cover n = 3. The paths themselves are not compared with
  // the wanted images, so the links must come from uploads of that same set.
  std::set<std::string> paths;
  for (const auto& l : links) {
    // A link counts only when both host and scope agree: a picture stored on the right host for
    // one tracker does not serve a target of global scope.
    if (!strings::EqualFold(strings::TrimSpace(l.Host), host)) continue;
    if (normalizeImageUploadUsageScope(l.UsageScope) != scope) continue;
    std::string key = normalizedUploadImagePath(l.ImagePath);
    if (!key.empty()) paths.insert(std::move(key));
  }
  return paths.size() >= n;
}

std::vector<api::UploadImageHostFailure> filterUploadFailuresForRecoveredTrackers(
    const std::vector<api::UploadImageHostFailure>& failures, const std::vector<std::string>& recovered) {
  // Takes recovered trackers out of the failures. If a host failed for A and B and B has been
  // recovered, the failure stays with A alone; if both have, it disappears. With nothing recovered
  // the list is returned as it came.
  if (failures.empty() || recovered.empty()) return failures;
  std::set<std::string> done;
  for (const auto& t : recovered) done.insert(strings::ToUpper(strings::TrimSpace(t)));
  std::vector<api::UploadImageHostFailure> out;
  for (const auto& f : failures) {
    // A failure that names no trackers cannot be matched with a recovered one, so it is kept
    // rather than lost.
    if (f.Trackers.empty()) {
      out.push_back(f);
      continue;
    }
    std::vector<std::string> left;
    for (const auto& t : f.Trackers) {
      if (!done.contains(strings::ToUpper(strings::TrimSpace(t)))) appendUniqueNormalizedTracker(left, t);
    }
    if (left.empty()) continue;
    api::UploadImageHostFailure kept = f;
    kept.Trackers = std::move(left);
    out.push_back(std::move(kept));
  }
  return out;
}

// The trackers come back in order of first failure and without repeats, ready to be passed to the
// fallback lookup.
std::vector<std::string> uploadFailureTrackers(const std::vector<api::UploadImageHostFailure>& failures) {
  std::vector<std::string> out;
  for (const auto& f : failures) {
    for (const auto& t : f.Trackers) appendUniqueNormalizedTracker(out, t);
  }
  return out;
}

std::vector<std::string> uploadTargetHosts(const std::vector<ImageUploadTarget>& targets) {
  std::set<std::string> hosts;
  for (const auto& t : targets) {
    std::string h = lowerTrim(t.Host);
    if (!h.empty()) hosts.insert(std::move(h));
  }
  // The set has already sorted the hosts and removed repeats, so log lines name them in a steady
  // order.
  return {hosts.begin(), hosts.end()};
}

std::vector<std::string> uploadTargetTrackers(const std::vector<ImageUploadTarget>& targets) {
  std::vector<std::string> out;
  for (const auto& t : targets) {
    for (const auto& id : t.Trackers) appendUniqueNormalizedTracker(out, id);
  }
  // Collected in order of appearance, then sorted, so the retry message does not depend on the
  // order of the targets.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sortedMapKeys(const std::set<std::string>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) {
    if (!strings::TrimSpace(k).empty()) out.push_back(k);
  }
  return out;
}

std::string uploadFailureMessage(const Error& err) {
  if (!err) return "";
  std::vector<Error> inner = err.Unwrap();
  // Removes one layer of wrapping: an error "core: timeout" that wraps "timeout" yields "timeout",
  // so the failure record shown beside the host does not repeat the prefix. An error with no inner
  // error, or with several, keeps its full text.
  if (inner.size() == 1 && inner.front()) return inner.front().Message();
  return err.Message();
}

std::string Core::imageHostOwnerLogValue(std::string_view host) const {
  std::string owner = fn().TrackerForOwnedImageHost(lowerTrim(host));
  return owner.empty() ? std::string(kSharedHostOwner) : owner;
}

// ---- targets ----

std::vector<std::string> Core::filterImageUploadTrackers(const std::vector<std::string>& trackers,
                                                         const api::PreparedMetadata& meta) {
  std::vector<std::string> out;
  for (const auto& raw : trackers) {
    std::string id = NormalizeTrackerID(raw);
    if (id.empty()) continue;
    std::vector<api::TrackerBlockReason> reasons = blockedReasonsForTracker(meta.BlockedTrackers, id);
    std::vector<api::RuleFailure> failures = ruleFailuresForTracker(meta.TrackerRuleFailures, id);
    bool matched = matchedTrackerForUpload(meta.MatchedTrackers, id);
    // A failure of warning severity does not exclude a tracker. IgnoreTrackerRuleFailures lifts
    // the other rule failures too, but neither the block reasons nor an existing match, so a
    // tracker that already has the release stays excluded even with that flag set.
    bool blockingFailure =
        !meta.IgnoreTrackerRuleFailures && std::any_of(failures.begin(), failures.end(), [](const api::RuleFailure& f) {
          return f.Severity != api::kRuleFailureWarning;
        });
    if (!reasons.empty() || blockingFailure || matched) {
      log().Debugf(
          "core: excluding blocked image upload tracker tracker=%s blocked_reasons=%v rule_failures=%d "
          "existing_match=%t",
          id, reasons, static_cast<int64_t>(failures.size()), matched);
      continue;
    }
    // The normalised id is passed on, not the caller's spelling, so the later lookups work with
    // one form.
    out.push_back(std::move(id));
  }
  return out;
}

Result<std::vector<ImageUploadTarget>> Core::resolveImageUploadTargets(const api::Request& req, const std::string& host,
                                                                       const api::PreparedMetadata& meta) {
  std::string key = lowerTrim(host);
  if (key.empty()) return Unexpected(ErrInvalidInput);
  // A request naming no trackers must resolve to none, never to the configured defaults.
  config::Config noDefaults = cfg_;
  noDefaults.Trackers.DefaultTrackers.clear();
  std::vector<std::string> trackers = ResolveTrackers(req.Trackers, req.TrackersRemove, noDefaults, log(), fn());
  // Blocked trackers are removed before hosts are looked up, so no image is sent to a host that
  // only a blocked tracker would have needed.
  trackers = filterImageUploadTrackers(trackers, meta);
  auto targets = fn().NeededImageUploadTargetsForMetadataExcluding(trackers, key, {}, cfg_, meta);
  if (!targets) return Unexpected(wrapCoreError(targets.error()));
  if (targets->empty()) {
    return Unexpected(errors::New(Sprintf("core: image host %q is tracker-scoped but no active tracker can use it", key)));
  }
  std::vector<ImageUploadTarget> out;
  for (const auto& t : *targets) {
    ImageUploadTarget n = normalizeImageUploadTarget(t.Host, t.UsageScope, t.Trackers);
    if (!n.Host.empty()) out.push_back(std::move(n));
  }
  // Tested a second time because dropping targets without a host can empty the list. The upload
  // loop would take an empty list as nothing to do and report success without links.
  if (out.empty()) {
    return Unexpected(errors::New(Sprintf(
        "core: image host %q resolved image upload targets were filtered out after tracker eligibility and normalization",
        key)));
  }
  return out;
}

Result<std::vector<ImageUploadTarget>> Core::resolveFallbackImageUploadTargets(
    const std::string& host, const std::vector<std::string>& failedTrackers,
    const std::vector<std::string>& excludedHosts, const api::PreparedMetadata& meta) {
  std::string key = lowerTrim(host);
  // Here an empty answer is a normal result meaning that no retry is possible, whereas
  // resolveImageUploadTargets reports a blank host as invalid input.
  if (key.empty() || failedTrackers.empty()) return std::vector<ImageUploadTarget>{};
  // Only the trackers whose upload failed are looked up again, and the failed hosts go in as
  // exclusions so that other hosts can be offered.
  auto targets = fn().NeededImageUploadTargetsForMetadataExcluding(failedTrackers, key, excludedHosts, cfg_, meta);
  if (!targets) return Unexpected(wrapCoreError(targets.error()));
  std::vector<ImageUploadTarget> out;
  for (const auto& t : *targets) {
    ImageUploadTarget n = normalizeImageUploadTarget(t.Host, t.UsageScope, t.Trackers);
    if (!n.Host.empty()) out.push_back(std::move(n));
  }
  return out;
}

// ---- uploads ----

std::pair<std::vector<api::UploadedImageLink>, Error> Core::uploadImagesToTarget(
    const Context& ctx, const std::vector<api::ScreenshotImage>& images, const api::PreparedMetadata& meta,
    const ImageUploadTarget& target) {
  // Host and scope are normalised once here, and the service call and the log lines then use the
  // same values.
  std::string host = lowerTrim(target.Host);
  std::string scope = normalizeImageUploadUsageScope(target.UsageScope);
  std::string owner = imageHostOwnerLogValue(host);
  // A partial failure still made links; the service carries them in its error.
  auto upload = [&](std::vector<api::ScreenshotImage> batch) -> std::pair<std::vector<api::UploadedImageLink>, Error> {
    auto made = services_.Images->Upload(ctx, meta, host, scope, std::move(batch));
    if (made) return {std::move(*made), Error()};
    return {fn().UploadedLinksOf(made.error()), wrapCoreError(made.error())};
  };
  log().Tracef("core: uploading images host=%s tracker=%s scope=%s trackers=%v count=%d", host, owner, scope,
               target.Trackers, static_cast<int64_t>(images.size()));
  // The service finds the pictures the host already holds by their bytes (the one rule the dry
  // run and the upload use too) and sends only the others; its answer marks which it reused.
  auto [links, err] = upload(images);
  const auto reused = std::count_if(links.begin(), links.end(), [](const api::UploadedImageLink& l) { return l.Reused; });
  if (reused > 0) {
    // With five links of which two are marked as reused, the line reports made=3 and reused=2.
    log().Debugf("core: reused uploaded images host=%s tracker=%s scope=%s trackers=%v made=%d reused=%d", host, owner,
                 scope, target.Trackers, static_cast<int64_t>(links.size()) - reused, static_cast<int64_t>(reused));
  }
  // Links and error may both be set, so the caller has to take the links before it acts on the
  // error.
  return {std::move(links), err};
}

namespace {
// One slot for each target, filled by the task that owns it. An upload that failed partway has
// both links and err set.
struct uploadResult {
  size_t index = 0;
  ImageUploadTarget target;
  std::vector<api::UploadedImageLink> links;
  Error err;
};
}  // namespace

Core::ImageUploadOutcome Core::uploadImagesToTargets(const Context& ctx, const std::vector<api::ScreenshotImage>& images,
                                                     const api::PreparedMetadata& meta,
                                                     const std::vector<ImageUploadTarget>& targets) {
  // The tasks read this one copy, so a change to the caller's record during the uploads cannot
  // reach them.
  const api::PreparedMetadata shared = meta;
  // Each task writes only its own slot, so results need no queue or lock; the wait orders them.
  std::vector<uploadResult> results(targets.size());
  {
    WaitGroup wg;
    for (size_t j = 0; j < targets.size(); ++j) {
      auto target = [&targets, j] {
        return normalizeImageUploadTarget(targets[j].Host, targets[j].UsageScope, targets[j].Trackers);
      };
      // j is captured by value because the loop changes it while earlier tasks may still be
      // running. The rest is captured by reference, which holds only because Wait() runs before
      // those locals go out of scope.
      wg.Go(
          [&, j, target] {
            auto [links, err] = uploadImagesToTarget(ctx, images, shared, targets[j]);
            results[j] = uploadResult{j, target(), std::move(links), std::move(err)};
          },
          // An exception fails that host's upload alone, as its error would.
          [&results, j, target](const Error& fault) {
            results[j] = uploadResult{j, target(), {}, wrapCoreError(fault)};
          });
    }
    // Nothing may read results before this point; the slots are written without a lock and are
    // complete only when all tasks have ended.
    wg.Wait();
  }
  ImageUploadOutcome out;
  std::vector<std::string> details;
  // Walks the slots in target order, so links and failures come out in the same order whichever
  // host answers first. The links are taken before the error is looked at, which keeps the
  // pictures a host accepted before it failed.
  for (auto& r : results) {
    out.links.insert(out.links.end(), std::make_move_iterator(r.links.begin()),
                     std::make_move_iterator(r.links.end()));
    if (!r.err) continue;
    api::UploadImageHostFailure f;
    f.Host = r.target.Host;
    f.UsageScope = r.target.UsageScope;
    f.Trackers = r.target.Trackers;
    // The message returned to the caller is sanitised; the copy written to the log is redacted as
    // well.
    f.Message = logging::SanitizeMessage(uploadFailureMessage(r.err));
    details.push_back(Sprintf("host=%s trackers=%v err=%s", f.Host, f.Trackers, redaction::RedactValue(f.Message)));
    out.failures.push_back(std::move(f));
  }
  if (!out.failures.empty()) {
    std::string joined = strings::Join(details, "; ");
    if (!out.links.empty()) {
      log().Warnf("core: image uploads completed with %d host failures and %d successful links: %s",
                  static_cast<int64_t>(out.failures.size()), static_cast<int64_t>(out.links.size()), joined);
    } else {
      log().Warnf("core: image uploads failed for all hosts: %s", joined);
    }
  }
  return out;
}

// Uploads, then moves failed trackers to other hosts until nothing is left to retry. Suppose host
// a fails for X and Y while b succeeds, and the lookup then offers b for X and c for Y. If b's
// links match the offered scope and hold each image, X is recovered without another upload, the
// failure is left naming Y alone, and the next pass sends the images to c.
Result<Core::ImageUploadOutcome> Core::uploadImagesToTargetsWithFallback(
    const Context& ctx, const std::string& host, std::vector<ImageUploadTarget> targets,
    const api::PreparedMetadata& meta, const std::vector<api::ScreenshotImage>& images) {
  ImageUploadOutcome all;
  std::set<std::string> failedHosts;
  while (!targets.empty()) {
    ImageUploadOutcome pass = uploadImagesToTargets(ctx, images, meta, targets);
    // Links add up over the passes, including those of a pass with failures, because the coverage
    // test below must see all that has been uploaded so far.
    all.links.insert(all.links.end(), pass.links.begin(), pass.links.end());
    if (pass.failures.empty()) {
      all.failures.clear();
      return all;
    }
    // The set lives outside the loop, so a host that failed in the first pass is still excluded in
    // the third.
    for (const auto& f : pass.failures) {
      std::string h = lowerTrim(f.Host);
      if (!h.empty()) failedHosts.insert(std::move(h));
    }
    std::vector<std::string> failedTrackers = uploadFailureTrackers(pass.failures);
    std::vector<std::string> excluded = sortedMapKeys(failedHosts);
    auto fallback = resolveFallbackImageUploadTargets(host, failedTrackers, excluded, meta);
    if (!fallback) return Unexpected(fallback.error());
    std::vector<ImageUploadTarget> next;
    std::vector<std::string> recovered;
    for (auto& t : *fallback) {
      // Saves sending the same images again to a host that an earlier target has already filled
      // under the same scope.
      if (uploadedLinksCoverTarget(all.links, images.size(), t)) {
        recovered.insert(recovered.end(), t.Trackers.begin(), t.Trackers.end());
      } else {
        next.push_back(std::move(t));
      }
    }
    all.failures = filterUploadFailuresForRecoveredTrackers(pass.failures, recovered);
    // Either each fallback target was already covered or none was offered. Remaining failures are
    // returned beside the links in a successful result, not as an error.
    if (next.empty()) return all;
    log().Warnf("core: retrying image uploads after host failures failed_hosts=%s fallback_hosts=%s trackers=%v",
                strings::Join(excluded, ","), strings::Join(uploadTargetHosts(next), ","), uploadTargetTrackers(next));
    targets = std::move(next);
  }
  return all;
}

// ---- operations ----

Result<std::vector<api::ScreenshotImage>> Core::ListUploadCandidates(const Context& ctx, api::Request req) {
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!services_.Images) return Unexpected(errors::New("core: image hosting service not configured"));
  POMEX_ASSIGN_OR_RETURN(MediaRelease rel, resolveMediaRelease(ctx, req, true));
  // The links shown are those the upload would use: on the hosts and scopes the request's
  // trackers take their images from.
  std::vector<api::ImageHostPlace> places;
  config::Config noDefaults = cfg_;
  noDefaults.Trackers.DefaultTrackers.clear();
  // Follows the same steps as resolveImageUploadTargets: configured defaults cleared, trackers
  // resolved, blocked ones removed. The two have to change together, or the list would show links
  // that the upload does not use.
  std::vector<std::string> trackers = ResolveTrackers(req.Trackers, req.TrackersRemove, noDefaults, log(), fn());
  trackers = filterImageUploadTrackers(trackers, rel.meta);
  if (!trackers.empty()) {
    // A failed lookup only leaves places empty and is logged, as the candidates can still be
    // listed without it; the upload treats the same failure as an error.
    if (auto targets = fn().NeededImageUploadTargetsForMetadataExcluding(trackers, "", {}, cfg_, rel.meta); targets) {
      for (const auto& t : *targets) {
        ImageUploadTarget n = normalizeImageUploadTarget(t.Host, t.UsageScope, t.Trackers);
        if (!n.Host.empty()) places.push_back({n.Host, n.UsageScope});
      }
    } else {
      log().Debugf("core: image hosts of the trackers unknown for the candidates: %v", targets.error());
    }
  }
  auto list = services_.Images->ListCandidates(ctx, std::move(rel.meta), std::move(places));
  if (!list) return Unexpected(wrapCoreError(list.error()));
  return list;
}

Result<std::vector<api::UploadedImageLink>> Core::ListUploadedImages(const Context& ctx, api::Request req) {
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!repo_) return Unexpected(errors::New("core: repository not configured"));
  // Only the path is needed to read the stored links, so no record is prepared and the metadata
  // service is not called.
  POMEX_ASSIGN_OR_RETURN(MediaRelease rel, resolveMediaRelease(ctx, req, false));
  auto list = repo_->ListUploadedImagesByPath(ctx, rel.path);
  if (!list) return Unexpected(wrapCoreError(list.error()));
  return list;
}

Result<api::UploadImagesResult> Core::UploadImages(const Context& ctx, api::Request req, std::string host,
                                                   std::vector<api::ScreenshotImage> images) {
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!services_.Images) return Unexpected(errors::New("core: image hosting service not configured"));
  if (images.empty()) return Unexpected(ErrInvalidInput);
  POMEX_ASSIGN_OR_RETURN(MediaRelease rel, resolveMediaRelease(ctx, req, true));
  // The paths come from the caller and the files go to public hosts: only images inside the
  // release working folder (links resolved) may leave the machine.
  POMEX_ASSIGN_OR_RETURN(std::string tmpRoot, mediaTmpRoot());
  auto folder = paths::ReleaseTempDir(tmpRoot, rel.path, rel.meta);
  if (!folder) return Unexpected(wrapCoreError(folder.error()));
  // Resolved in the same way as the images below, so that a link in the folder's own path does not
  // make its files look foreign. If the folder does not exist there is no root, and an image with
  // a path is refused.
  std::optional<std::string> root = realPath(folder->Path);
  // The whole list is checked before the first upload starts, so one refused image stops the
  // request with nothing sent.
  for (const auto& img : images) {
    std::string p(strings::TrimSpace(img.Path));
    if (p.empty()) continue;
    std::optional<std::string> resolved = realPath(normalizedUploadImagePath(p));
    // If /t/rel/a.png is a link to /home/b.png, it resolves to /home/b.png and is refused although
    // its name lies inside /t/rel. A missing file is refused too, and so is the folder itself,
    // which is not an image.
    if (!root || !resolved || !pathutil::IsWithinRoot(*root, *resolved) || *resolved == *root) {
      log().Debugf("core: refusing image outside the release working folder path=%s", p);
      return Unexpected(ErrInvalidInput);
    }
  }
  POMEX_ASSIGN_OR_RETURN(std::vector<ImageUploadTarget> targets, resolveImageUploadTargets(req, host, rel.meta));
  POMEX_ASSIGN_OR_RETURN(ImageUploadOutcome outcome,
                         uploadImagesToTargetsWithFallback(ctx, host, std::move(targets), rel.meta, images));
  api::UploadImagesResult out;
  out.Links = std::move(outcome.links);
  // Host failures arrive inside a successful result, so a caller must read Failures even when the
  // call succeeds.
  out.Failures = std::move(outcome.failures);
  return out;
}

Status Core::DeleteUploadedImage(const Context& ctx, api::Request req, std::string imagePath, std::string host) {
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!repo_) return Unexpected(errors::New("core: repository not configured"));
  if (strings::TrimSpace(imagePath).empty() || strings::TrimSpace(host).empty()) return Unexpected(ErrInvalidInput);
  POMEX_ASSIGN_OR_RETURN(MediaRelease rel, resolveMediaRelease(ctx, req, false));
  log().Debugf("core: deleting uploaded image path=%s host=%s tracker=%s", imagePath, host,
               imageHostOwnerLogValue(host));
  // The removal goes through the repository alone; the image service is not called, which is why
  // it need not be configured for this operation.
  if (auto st = repo_->DeleteUploadedImage(ctx, rel.path, imagePath, host); !st) {
    return Unexpected(wrapCoreError(st.error()));
  }
  return OkStatus();
}

}  // namespace pomex::core
