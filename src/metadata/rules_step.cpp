// Tracker rules of the finished record. Blocking is decided later, from the stored failures.
#include "metadata/rules_step.h"

#include "base/strings.h"
#include "metadata/internal.h"
#include "trackers/rules.h"
#include "trackers/selection.h"

namespace pomex::metadata {

// Evaluates the rules of each target tracker and keeps the failures in two places: the record's
// map, keyed by upper-case tracker name, and the repository. applyTrackerRules saves through
// persistRuleFailures one tracker at a time but puts the new map into the record only after the
// loop. An early return therefore yields no record, while rows already saved for earlier trackers
// stay.
Status persistRuleFailures(const Context& ctx, api::MetadataRepository* repo, std::string_view sourcePath,
                           std::string_view tracker, const std::vector<api::RuleFailure>& failures) {
  // Comes before the input check, so without a repository even a blank path or tracker succeeds.
  if (!repo) return {};
  std::string path(strings::TrimSpace(sourcePath));
  std::string id(strings::TrimSpace(tracker));
  if (path.empty() || id.empty()) return Unexpected(Errorf("metadata: tracker rules: %w", ErrInvalidInput));
  std::vector<api::TrackerRuleFailure> rows;
  Time now = Time::Now();
  for (const auto& f : failures) {
    api::TrackerRuleFailure row;
    row.SourcePath = path;
    row.Tracker = strings::ToUpper(id);
    row.Rule = std::string(strings::TrimSpace(f.Rule));
    row.Reason = std::string(strings::TrimSpace(f.Reason));
    // Anything but the exact text "warning" blocks, including an empty severity.
    row.Severity = f.Severity == "warning" ? "warning" : "blocking";
    row.CreatedAt = now;
    rows.push_back(std::move(row));
  }
  // Runs for an empty list too; that is how a tracker with no failures is reported to the
  // repository.
  if (auto st = repo->SaveTrackerRuleFailures(ctx, path, id, rows); !st) {
    return Unexpected(Errorf("metadata: tracker rule persist: %w", st.error()));
  }
  return {};
}

Result<api::PreparedMetadata> applyTrackerRules(const Context& ctx, const config::Config& cfg, api::Logger* logger,
                                                api::MetadataRepository* repo, api::PreparedMetadata meta) {
  auto targets = trackers::ResolveTrackersWithDefaults(meta.Trackers, meta.TrackersRemove, cfg, logger);
  if (targets.empty()) return meta;
  // Starts from the earlier failures, so entries of trackers that are not targets this time are
  // kept.
  auto working = meta.TrackerRuleFailures;
  for (const auto& target : targets) {
    if (ctx.Done()) return Unexpected(canceledError(ctx));
    std::string key = strings::ToUpper(strings::TrimSpace(target));
    if (!trackers::RuleChecksEnabled(target, cfg)) {
      // The user turned this tracker's rule checks off: earlier failures no longer hold either.
      if (logger) logger->Debugf("metadata: tracker rules skipped for %s (check_for_rules off)", target);
      working.erase(key);
      POMEX_RETURN_IF_ERROR(persistRuleFailures(ctx, repo, meta.SourcePath, target, {}));
      continue;
    }
    auto failures = trackers::EvaluateRules(ctx, target, logger, meta);
    if (failures) {
      if (!failures->empty()) {
        working[key] = *failures;
        if (logger) {
          for (const auto& f : *failures) {
            logger->Debugf("metadata: tracker rule result tracker=%s decision=%s rule=%s reason=%s", key,
                           f.Severity == "warning" ? "warning" : "blocked", f.Rule, f.Reason);
          }
        }
      } else {
        working.erase(key);
        if (logger) logger->Debugf("metadata: tracker rules ok for %s", target);
      }
      POMEX_RETURN_IF_ERROR(persistRuleFailures(ctx, repo, meta.SourcePath, target, *failures));
    } else if (auto it = working.find(key); it != working.end() && !it->second.empty()) {
      // A failed evaluation does not stop the step: the tracker's earlier failures stay in the map
      // and are saved again.
      POMEX_RETURN_IF_ERROR(persistRuleFailures(ctx, repo, meta.SourcePath, target, it->second));
    }
  }
  meta.TrackerRuleFailures = std::move(working);
  return meta;
}

}  // namespace pomex::metadata
