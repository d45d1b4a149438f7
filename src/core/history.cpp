// The history of stored releases.
#include "api/helpers.h"
#include "api/upload_standings.h"
#include "base/format.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/history.h"
#include "base/error.h"

#include <algorithm>
#include <set>

namespace pomex::core {

// Three choices in falling order. With {"ptp", "x"} and {" ", "y"} the second wins, as its group
// is blank after trimming. An override without a group wins even when its own text is blank, since
// the first loop does not look at the text.
api::DescriptionOverride preferredHistoryDescriptionOverride(const std::vector<api::DescriptionOverride>& list) {
  if (list.empty()) return {};
  for (const auto& o : list) {
    if (strings::TrimSpace(o.GroupKey).empty()) return o;
  }
  for (const auto& o : list) {
    if (!strings::TrimSpace(o.Description).empty()) return o;
  }
  // Reached only when each override has a group and a blank text; the list is not empty here, so
  // front() is valid.
  return list.front();
}

Result<std::vector<api::HistoryEntry>> Core::ListHistory(const Context& ctx) {
  if (ctx.Done()) return Unexpected(Errorf("core: list history canceled: %w", ctx.Err()));
  if (!repo_) return Unexpected(errors::New("core: repository not initialized"));
  return listHistoryEntries(ctx, *repo_, wrapCoreError);
}

namespace {

// A lookup whose not-found leaves the field empty.
template <class T>
Status optionalRow(Result<T> r, T* out, ErrorWrapper wrap) {
  // On success the row is moved into *out. On not-found *out is left untouched, so the caller's
  // default value stands; other errors are wrapped and end the load.
  if (r) {
    *out = std::move(*r);
    return OkStatus();
  }
  if (errors::Is(r.error(), ErrNotFound)) return OkStatus();
  return Unexpected(wrap(r.error()));
}

// Unlike optionalRow, not-found is a failure here as well. A release without such rows therefore
// has to come back from the repository as an empty list, not as an error.
template <class T>
Status requiredRows(Result<T> r, T* out, ErrorWrapper wrap) {
  if (!r) return Unexpected(wrap(r.error()));
  *out = std::move(*r);
  return OkStatus();
}

}  // namespace

Result<std::vector<api::HistoryEntry>> listHistoryEntries(const Context& ctx, api::MetadataRepository& repo,
                                                          ErrorWrapper wrap) {
  auto entries = repo.ListHistoryEntries(ctx);
  if (!entries) return Unexpected(wrap(entries.error()));
  // The stored status is overwritten in place by its label, which also depends on the number of
  // rule failures, so callers of this function no longer see the raw status.
  for (auto& e : *entries) e.LatestUploadStatus = api::HistoryStatusLabel(e.LatestUploadStatus, e.RuleFailureCount);
  return std::move(*entries);
}

Result<api::HistoryOverview> loadHistoryOverview(const Context& ctx, api::MetadataRepository& repo,
                                                 const std::string& path, ErrorWrapper wrap) {
  api::HistoryOverview o;
  // This row decides whether the release exists: not-found here fails the whole overview, while
  // the optional lookups below tolerate it. It runs first so that an unknown path costs one query.
  auto row = repo.GetByPath(ctx, path);
  if (!row) return Unexpected(wrap(row.error()));
  o.Metadata = *row;
  o.SourcePath = row->Path;
  o.ReleaseTitle = row->Title;
  o.ReleaseSource = row->Source;
  o.ReleaseResolution = row->Resolution;
  o.MetadataUpdatedAt = row->UpdatedAt;
  POMEX_RETURN_IF_ERROR(optionalRow(repo.GetExternalIDs(ctx, path), &o.ExternalIDs, wrap));
  POMEX_RETURN_IF_ERROR(optionalRow(repo.GetExternalMetadata(ctx, path), &o.ExternalMetadata, wrap));
  POMEX_RETURN_IF_ERROR(optionalRow(repo.GetReleaseNameOverrides(ctx, path), &o.ReleaseNameOverrides, wrap));
  std::vector<api::DescriptionOverride> overrides;
  POMEX_RETURN_IF_ERROR(optionalRow(repo.ListDescriptionOverridesByPath(ctx, path), &overrides, wrap));
  // Without overrides both fields keep their defaults. Otherwise the full list is kept beside the
  // preferred one, so a caller can still reach the overrides that were not chosen.
  if (!overrides.empty()) {
    o.DescriptionOverrides = overrides;
    o.DescriptionOverride = preferredHistoryDescriptionOverride(overrides);
  }
  POMEX_RETURN_IF_ERROR(optionalRow(repo.GetPlaylistSelection(ctx, path), &o.PlaylistSelection, wrap));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListTrackerMetadataByPath(ctx, path), &o.TrackerMetadata, wrap));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListTrackerRuleFailuresByPath(ctx, path), &o.TrackerRuleFailures, wrap));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListScreenshotsByPath(ctx, path), &o.Screenshots, wrap));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListFinalSelections(ctx, path), &o.FinalSelections, wrap));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListUploadedImagesByPath(ctx, path), &o.UploadedImages, wrap));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListUploadHistoryByPath(ctx, path), &o.UploadHistory, wrap));
  // A release that was never uploaded keeps an empty latest status and upload time, and front() is
  // not called on an empty list.
  if (!o.UploadHistory.empty()) {
    o.UploadStandings = api::TrackerUploadStandings(o.UploadHistory);
    // The release's state is what its sites may hold, not whatever record came last.
    o.LatestUploadStatus = api::ReleaseUploadStatus(o.UploadStandings);
    // The first record supplies the time, so this relies on the repository listing the newest
    // upload first.
    o.LatestUploadAt = o.UploadHistory.front().CreatedAt;
  }
  // Must come after the rule failures are loaded and the latest status is set, because the label
  // is computed from both.
  o.StatusLabel =
      api::HistoryStatusLabel(o.LatestUploadStatus, api::CountBlockingRuleFailures(o.TrackerRuleFailures));
  return o;
}

Result<api::HistoryOverview> Core::GetHistoryOverview(const Context& ctx, std::string sourcePath) {
  if (ctx.Done()) return Unexpected(Errorf("core: get history overview canceled: %w", ctx.Err()));
  std::string path(strings::TrimSpace(sourcePath));
  // The cancellation check comes first, then the blank path, then the repository, so a canceled
  // context is what the caller hears about even when the path is blank too.
  if (path.empty()) return Unexpected(ErrInvalidInput);
  if (!repo_) return Unexpected(errors::New("core: repository not initialized"));
  return loadHistoryOverview(ctx, *repo_, path, wrapCoreError);
}

Status Core::DeleteHistoryRelease(const Context& ctx, std::string sourcePath) {
  if (ctx.Done()) return Unexpected(Errorf("core: delete history release canceled: %w", ctx.Err()));
  std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return Unexpected(ErrInvalidInput);
  if (!repo_) return Unexpected(errors::New("core: repository not initialized"));
  return deleteStoredRelease(ctx, path);
}

Result<int64_t> Core::DeleteAllHistoryReleases(const Context& ctx) {
  if (ctx.Done()) return Unexpected(Errorf("core: delete all history releases canceled: %w", ctx.Err()));
  if (!repo_) return Unexpected(errors::New("core: repository not initialized"));
  // The paths are read once before the loop, so the deletions do not disturb the list being
  // walked, and a release stored meanwhile is not included.
  auto paths = repo_->ListStoredReleasePaths(ctx);
  if (!paths) return Unexpected(Errorf("core: list stored release paths: %w", paths.error()));
  int64_t deleted = 0;
  for (const auto& p : *paths) {
    // The releases deleted before a failure stay deleted; their number travels with the failure.
    if (auto st = deleteStoredRelease(ctx, p); !st) {
      log().Warnf("core: delete all history releases stopped after %d: %v", deleted, st.error());
      // With five paths and a failure on the third, deleted is 2 and the returned error carries 2.
      // The loop stops there, leaving the last two releases unattempted.
      return Unexpected(withCount(st.error(), deleted));
    }
    ++deleted;
  }
  return deleted;
}

}  // namespace pomex::core
