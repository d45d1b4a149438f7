// The user's choice among the Blu-ray release candidates of a previewed release: saved with the
// release's provider records and applied to its cached record.
#include <mutex>

#include "base/format.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/preview_record_internal.h"
#include "pathutil/pathutil.h"

namespace pomex::core {

namespace {

// Goes into SelectCandidate with the chosen id, as the reason recorded for a pick made through
// SelectBlurayCandidate.
constexpr std::string_view kManualSelectionReason = "manual";

}  // namespace

// Reads the selection already recorded in the record's own Blu-ray data, so the caller must put
// the new selection there first. With no Blu-ray data, or an id that matches no candidate, the
// record stays as it was. A blank region or publisher also leaves the earlier value standing.
void applyBlurayCandidateToPreparedMeta(api::PreparedMetadata* meta) {
  if (!meta || !meta->ExternalMetadata.Bluray) return;
  const auto& bluray = *meta->ExternalMetadata.Bluray;
  const api::BlurayReleaseCandidate* c = bluray.CandidateByID(strings::TrimSpace(bluray.SelectedReleaseID));
  if (!c) return;
  if (std::string region(strings::TrimSpace(c->Region)); !region.empty()) {
    // The region is held in two places, and both are written so that they cannot disagree.
    meta->Region = region;
    meta->Release.Region = region;
  }
  if (std::string_view publisher = strings::TrimSpace(c->Publisher); !publisher.empty()) {
    // The distributor is kept in capitals: a publisher of " Some Label " becomes "SOME LABEL".
    meta->Distributor = strings::ToUpper(publisher);
  }
}

// Returns copies, so the caller can work on the entry without holding dupeMu_. The key comes back
// as stored, not as asked for, so that writing the entry back replaces it instead of adding a
// second one under another spelling.
std::optional<std::pair<std::string, internal::dupeCacheEntry>> Core::findCacheEntryByPath(const std::string& path) {
  std::unique_lock lock(dupeMu_);
  if (auto it = dupeCache_.find(path); it != dupeCache_.end()) return std::make_pair(it->first, it->second);
  // The exact lookup missed, so every key is compared in cleaned form. This finds a record whose
  // key differs from the path in spelling alone, such as a doubled slash.
  std::string cleaned = pathutil::Clean(path);
  for (const auto& [key, entry] : dupeCache_) {
    if (pathutil::Clean(key) == cleaned) return std::make_pair(key, entry);
  }
  return std::nullopt;
}

// Works on local copies until the end: the choice is made on the stored provider records, applied
// to a copy of the cached record, saved to the repository and then written to the cache. A failure
// before the save leaves both stores as they were.
Result<api::MetadataPreview> Core::SelectBlurayCandidate(const Context& ctx, std::string sourcePath,
                                                         std::string releaseID) {
  if (ctx.Done()) return Unexpected(Errorf("core: select blu-ray candidate canceled: %w", ctx.Err()));
  if (!repo_) return Unexpected(errors::New("core: repository not configured"));
  std::string path(strings::TrimSpace(sourcePath));
  std::string id(strings::TrimSpace(releaseID));
  if (path.empty() || id.empty()) return Unexpected(ErrInvalidInput);

  auto stored = repo_->GetExternalMetadata(ctx, path);
  if (!stored) return Unexpected(Errorf("core: load blu-ray metadata: %w", stored.error()));
  api::ExternalMetadata external = std::move(*stored);
  if (!external.Bluray || !external.Bluray->SelectCandidate(id, false, kManualSelectionReason)) {
    return Unexpected(ErrNotFound);
  }
  log().Debugf("core: bluray candidate decision=selected source=%s release_id=%s", path, id);
  Time now = Time::Now().UTC();
  external.Bluray->UpdatedAt = now;
  external.UpdatedAt = now;

  // Without a preview there is no record to apply the choice to, and nothing is saved.
  auto found = findCacheEntryByPath(path);
  if (!found) return Unexpected(ErrNotFound);
  auto& [key, entry] = *found;
  entry.meta.ExternalMetadata.Bluray = external.Bluray;
  entry.meta.ExternalMetadata.UpdatedAt = now;
  applyBlurayCandidateToPreparedMeta(&entry.meta);

  if (services_.Metadata) {
    // A failed refresh is logged and does not stop the selection: the region and distributor set
    // above are still kept and saved.
    if (auto refreshed = services_.Metadata->RefreshPreparedMetadata(ctx, entry.meta); refreshed) {
      entry.meta = std::move(*refreshed);
    } else {
      log().Warnf("core: refresh metadata after blu-ray selection failed: %v", refreshed.error().Message());
    }
  }
  // The save comes before the cache write, so a failed save cannot leave the cache showing a
  // choice the repository lacks.
  if (auto st = repo_->SaveExternalMetadata(ctx, external); !st) {
    return Unexpected(Errorf("core: save blu-ray selection: %w", st.error()));
  }
  entry.updatedAt = Time::Now().UTC();
  // Marks the record as up to date with its request, which lets resolveGUICachedPreparedMeta
  // return it without another refresh. The signature, duplicate summary and prepareOnly flag are
  // carried over from the entry found.
  entry.requestRefreshed = true;
  {
    std::unique_lock lock(dupeMu_);
    dupeCache_[key] = entry;
  }
  return buildMetadataPreview(entry.meta, cfg_, fn());
}

}  // namespace pomex::core
