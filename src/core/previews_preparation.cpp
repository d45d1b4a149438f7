// The preparation preview: the descriptions the chosen trackers would receive, grouped as the
// tracker service groups them.
#include "base/format.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/request_apply_internal.h"
#include "core/signature_internal.h"
#include "core/tracker_names_internal.h"
#include "redaction/redaction.h"

namespace pomex::core {

// Tries the GUI's cached record first and falls back to a full metadata preparation; both routes
// end in build. The steps sit in the run lambda so that a failure from whichever of them passes
// the one warning at the end.
Result<api::PreparationPreview> Core::FetchPreparationPreview(const Context& ctx, api::Request inReq) {
  // Expects trackers that are already resolved. Stored edits are laid over the finished
  // descriptions in place, so they have to come after BuildPreparation; if they cannot be loaded,
  // the whole preview fails.
  auto build = [&](const api::PreparedMetadata& meta,
                   const std::vector<std::string>& trackers) -> Result<api::PreparationPreview> {
    log().Debugf("core: preparation resolved trackers %v", trackers);
    auto prep = services_.Trackers->BuildPreparation(ctx, meta, trackers);
    if (!prep) return Unexpected(wrapCoreError(prep.error()));
    // The user's edit shows where the upload sends it: on the group of its very trackers.
    POMEX_ASSIGN_OR_RETURN(StoredDescriptionEdits edits, storedDescriptionEditsOf(ctx, meta.SourcePath));
    for (auto& d : prep->Descriptions) applyStoredDescriptionOverride(d, edits, fn());
    return std::move(*prep);
  };
  auto run = [&]() -> Result<api::PreparationPreview> {
    POMEX_ASSIGN_OR_RETURN(api::Request req, resolveDescriptionOverrideRequest(ctx, inReq));
    if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
    if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
    if (!services_.Trackers) return Unexpected(errors::New("core: tracker service not configured"));
    log().Debugf("core: preparation preview request with %d paths", static_cast<int64_t>(req.Paths.size()));
    auto valid = services_.Filesystem->ValidatePaths(ctx, req.Paths);
    if (!valid) return Unexpected(wrapCoreError(valid.error()));
    POMEX_ASSIGN_OR_RETURN(std::string path, singleReleasePath(*valid));
    const bool gui = req.Mode == api::kModeGUI;

    if (gui) {
      POMEX_ASSIGN_OR_RETURN(auto cached, resolveGUICachedPreparedMeta(ctx, path, req));
      // False means no usable cached record and leads on to the full preparation, whereas an error
      // from the lookup ends the run.
      if (cached.second) {
        const api::PreparedMetadata& meta = cached.first;
        // The request's removals and duplicate choices are worked out here against the cached
        // record, because this branch does not pass through
        // applyRequestToPreparedMetaWithDerivedFields.
        auto removal = requestPreparedMetaTrackersRemove(meta, req);
        auto resolved = resolveTrackersPreservingExplicitEmpty(req.Trackers, removal, cfg_, log(), false, false, fn());
        // A preview with nothing but the source path is a success, and BuildPreparation is not
        // called without trackers.
        if (resolved.explicitlyEmpty) {
          log().Debugf("core: preparation explicit trackers resolved empty source=%s", meta.SourcePath);
          api::PreparationPreview empty;
          empty.SourcePath = meta.SourcePath;
          return empty;
        }
        return build(meta, resolved.trackers);
      }
    }

    // Checked only now, so a cached record can be previewed without a metadata service.
    if (!services_.Metadata) return Unexpected(errors::New("core: metadata service not configured"));
    POMEX_ASSIGN_OR_RETURN(api::UploadOptions opts, applyDefaultOptions(req.Options));
    // Prepare and the apply step below must see the same request: one validated path, defaults
    // filled in, and the ID overrides effective for that path.
    api::Request single = req;
    single.Paths = {path};
    single.Options = opts;
    single.ExternalIDOverrides = effectiveExternalIDOverrides(req, path);
    auto prepared = services_.Metadata->Prepare(ctx, single);
    if (!prepared) return Unexpected(wrapCoreError(prepared.error()));
    POMEX_ASSIGN_OR_RETURN(api::PreparedMetadata meta,
                           applyRequestToPreparedMetaWithDerivedFields(log(), true, *prepared, single, cfg_, fn()));
    // TrackersRemove already holds the merged removals, since the apply step has just put them
    // there.
    auto resolved =
        resolveTrackersPreservingExplicitEmpty(req.Trackers, meta.TrackersRemove, cfg_, log(), false, false, fn());
    if (resolved.explicitlyEmpty) {
      log().Debugf("core: preparation explicit trackers resolved empty after prepare source=%s", meta.SourcePath);
      api::PreparationPreview empty;
      empty.SourcePath = meta.SourcePath;
      return empty;
    }
    // Stored before build runs, so the prepared record is kept even when building the descriptions
    // fails.
    if (gui) {
      storeDupeCacheEntry(meta.SourcePath, meta, {}, metaOverrideSignature(meta), false,
                          internal::cachedRecordKind::preparation);
    }
    return build(meta, resolved.trackers);
  };
  auto out = run();
  if (!out) {
    // Only the logged text is redacted; the caller gets the error unchanged.
    log().Warnf("core: preparation preview blocked err=%s", redaction::RedactValue(out.error().Message()));
  }
  return out;
}

}  // namespace pomex::core
