// The history of stored releases. The list and the overview are read straight from the shared
// repository, so they work while the core is unavailable; only a deletion goes through the core.
#include "guiapp/history.h"

#include "api/helpers.h"
#include "base/format.h"
#include "base/strings.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/internal.h"
#include "services/db/errors.h"

namespace pomex::guiapp {

api::DescriptionOverride preferredHistoryDescriptionOverride(const std::vector<api::DescriptionOverride>& list) {
  if (list.empty()) return {};
  for (const auto& o : list) {
    if (strings::TrimSpace(o.GroupKey).empty()) return o;
  }
  for (const auto& o : list) {
    if (!strings::TrimSpace(o.Description).empty()) return o;
  }
  return list.front();
}

namespace {

// A lookup whose not-found leaves the field empty.
template <class T>
Status optionalRow(Result<T> r, T* out) {
  if (r) {
    *out = std::move(*r);
    return OkStatus();
  }
  if (errors::Is(r.error(), services::db::ErrNotFound)) return OkStatus();
  return Unexpected(wrapGUIError(r.error()));
}

template <class T>
Status requiredRows(Result<T> r, T* out) {
  if (!r) return Unexpected(wrapGUIError(r.error()));
  *out = std::move(*r);
  return OkStatus();
}

template <class T>
Status answerWithValue(Result<T> r, json::Value& result) {
  result = json::ToValue(r ? *r : T{});
  if (!r) return Unexpected(r.error());
  return OkStatus();
}

}  // namespace

Status App::requireHistoryRepo() const {
  if (!repo_) return Unexpected(errors::New("history repository not initialized"));
  return OkStatus();
}

Result<std::vector<api::HistoryEntry>> App::listHistoryFromRepo(const Context& ctx) {
  POMEX_RETURN_IF_ERROR(requireHistoryRepo());
  if (ctx.Done()) return Unexpected(Errorf("gui: list history canceled: %w", ctx.Err()));
  auto entries = repo_->ListHistoryEntries(ctx);
  if (!entries) return Unexpected(wrapGUIError(entries.error()));
  for (auto& e : *entries) e.LatestUploadStatus = api::HistoryStatusLabel(e.LatestUploadStatus, e.RuleFailureCount);
  return std::move(*entries);
}

Result<api::HistoryOverview> App::getHistoryOverviewFromRepo(const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(requireHistoryRepo());
  if (ctx.Done()) return Unexpected(Errorf("gui: get history overview canceled: %w", ctx.Err()));
  std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return Unexpected(services::db::ErrInvalidInput);
  services::db::SQLiteRepository& repo = *repo_;
  api::HistoryOverview o;
  auto row = repo.GetByPath(ctx, path);
  if (!row) return Unexpected(wrapGUIError(row.error()));
  o.Metadata = *row;
  o.SourcePath = row->Path;
  o.ReleaseTitle = row->Title;
  o.ReleaseSource = row->Source;
  o.ReleaseResolution = row->Resolution;
  o.MetadataUpdatedAt = row->UpdatedAt;
  POMEX_RETURN_IF_ERROR(optionalRow(repo.GetExternalIDs(ctx, path), &o.ExternalIDs));
  POMEX_RETURN_IF_ERROR(optionalRow(repo.GetExternalMetadata(ctx, path), &o.ExternalMetadata));
  POMEX_RETURN_IF_ERROR(optionalRow(repo.GetReleaseNameOverrides(ctx, path), &o.ReleaseNameOverrides));
  std::vector<api::DescriptionOverride> overrides;
  POMEX_RETURN_IF_ERROR(optionalRow(repo.ListDescriptionOverridesByPath(ctx, path), &overrides));
  if (!overrides.empty()) {
    o.DescriptionOverrides = overrides;
    o.DescriptionOverride = preferredHistoryDescriptionOverride(overrides);
  }
  POMEX_RETURN_IF_ERROR(optionalRow(repo.GetPlaylistSelection(ctx, path), &o.PlaylistSelection));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListTrackerMetadataByPath(ctx, path), &o.TrackerMetadata));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListTrackerRuleFailuresByPath(ctx, path), &o.TrackerRuleFailures));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListScreenshotsByPath(ctx, path), &o.Screenshots));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListFinalSelections(ctx, path), &o.FinalSelections));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListUploadedImagesByPath(ctx, path), &o.UploadedImages));
  POMEX_RETURN_IF_ERROR(requiredRows(repo.ListUploadHistoryByPath(ctx, path), &o.UploadHistory));
  if (!o.UploadHistory.empty()) {
    o.LatestUploadStatus = o.UploadHistory.front().Status;
    o.LatestUploadAt = o.UploadHistory.front().CreatedAt;
  }
  o.StatusLabel =
      api::HistoryStatusLabel(o.LatestUploadStatus, api::CountBlockingRuleFailures(o.TrackerRuleFailures));
  return o;
}

Result<std::vector<api::HistoryEntry>> App::ListHistory() {
  POMEX_RETURN_IF_ERROR(requireHistoryRepo());
  auto [ctx, cancel] = WithTimeout(runtimeContext(), kReleaseWorkTimeout);
  Result<std::vector<api::HistoryEntry>> entries = listHistoryFromRepo(ctx);
  cancel();
  return entries;
}

Result<api::HistoryOverview> App::GetHistoryOverview(const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(requireHistoryRepo());
  if (strings::TrimSpace(sourcePath).empty()) return Unexpected(errors::New("source path is required"));
  auto [ctx, cancel] = WithTimeout(runtimeContext(), kReleaseWorkTimeout);
  Result<api::HistoryOverview> overview = getHistoryOverviewFromRepo(ctx, sourcePath);
  cancel();
  return overview;
}

Status App::DeleteHistoryRelease(const std::string& sourcePath) {
  if (!currentCore()) return Unexpected(errAppNotInitialized());
  std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return Unexpected(errors::New("source path is required"));
  auto [ctx, cancel] = WithTimeout(runtimeContext(), kReleaseWorkTimeout);
  std::shared_ptr<api::Core> core = currentCore();
  if (!core) {
    cancel();
    return Unexpected(errAppNotInitialized());
  }
  Status deleted = core->DeleteHistoryRelease(ctx, path);
  cancel();
  if (!deleted) return Unexpected(Errorf("delete history release: %w", deleted.error()));
  return OkStatus();
}

void App::bindHistoryMethods(MethodTable& t) {
  t.add("ListHistory", [](App& a, const json::Value&, json::Value& r) -> Status {
    Result<std::vector<api::HistoryEntry>> entries = a.ListHistory();
    if (!entries) {
      r = nullptr;
      return Unexpected(entries.error());
    }
    // An empty history is an empty list, never null.
    r = json::ToValue(*entries);
    if (r.is_null()) r = json::Value::array();
    return OkStatus();
  });
  t.add("GetHistoryOverview", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string path;
    POMEX_RETURN_IF_ERROR(bind::arg(args, 0, path));
    return answerWithValue(a.GetHistoryOverview(path), r);
  });
  t.add("DeleteHistoryRelease", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string path;
    POMEX_RETURN_IF_ERROR(bind::arg(args, 0, path));
    return bind::answer(a.DeleteHistoryRelease(path), r);
  });
}

}  // namespace pomex::guiapp
