// The metadata preview: the metadata service's steps in their fixed order, with progress per
// phase, the client search for the same content, and the finished record cached for the later
// steps of the release.
#include <sys/stat.h>

#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/preview_record_internal.h"
#include "core/request_apply_internal.h"
#include "core/signature_internal.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"

namespace pomex::core {

namespace {

constexpr std::string_view kProgressLevel = "info";
constexpr std::string_view kSourceLookupModeTracker = "tracker";
constexpr std::string_view kSourceLookupFallbackWarning =
    "Source URL lookup returned no tracker data; fell back to default metadata lookup flow.";

// Both views point at string literals, which last for the whole program; emitMetadataProgress
// copies them into the update.
struct Phase {
  std::string_view name;
  std::string_view message;
};
constexpr Phase kPhasePrepare{"prepare", "Preparing metadata"};
constexpr Phase kPhaseTrackerData{"tracker-data", "Enriching tracker data"};
constexpr Phase kPhaseTrackerDataFallback{"tracker-data-fallback", "Retrying tracker data lookup"};
constexpr Phase kPhaseDarodIrarIDs{"darodirar-ids", "Applying DarodIrar IDs"};
constexpr Phase kPhaseArr{"arr", "Applying Sonarr/Radarr data"};
constexpr Phase kPhaseExternalIDs{"external-ids", "Resolving external IDs"};
constexpr Phase kPhaseMediaDetails{"media-details", "Applying media details"};
constexpr Phase kPhaseTrackerClaims{"tracker-claims", "Checking tracker claims"};
constexpr Phase kPhaseComplete{"complete", "Metadata preview ready"};

// The level is "info" for failures too, so a listener has to tell a failed phase by its status.
void emitMetadataProgress(const Context& ctx, const std::string& path, const Phase& phase, std::string_view status,
                          std::string_view message) {
  api::MetadataProgressUpdate u;
  u.Path = path;
  u.Phase = std::string(phase.name);
  u.Message = std::string(message);
  u.Status = std::string(status);
  u.Level = std::string(kProgressLevel);
  api::EmitMetadataProgress(ctx, u);
}

// One service step as a phase: "running", then "completed" or "failed" with the error's text.
template <class Step>
Result<api::PreparedMetadata> runMetadataPhase(const Context& ctx, const std::string& path, const Phase& phase,
                                               Step&& step) {
  emitMetadataProgress(ctx, path, phase, api::kProgressRunning, phase.message);
  Result<api::PreparedMetadata> out = step();
  if (!out) {
    // Wrapped once, then both reported and returned, so the progress update and the caller's error
    // carry the same text.
    Error err = wrapCoreError(out.error());
    emitMetadataProgress(ctx, path, phase, api::kProgressFailed, err.Message());
    return Unexpected(err);
  }
  emitMetadataProgress(ctx, path, phase, api::kProgressCompleted, phase.message);
  return out;
}

// Tells whether the tracker named by the source lookup delivered anything to work with: a nonzero
// ID, a description that is not blank, or an image URL. A record without these does not end the
// search, since a later one of the same tracker may have them. With no tracker named the answer is
// false.
bool sourceLookupTrackerHasUsableData(const api::PreparedMetadata& meta) {
  std::string_view tracker = strings::TrimSpace(meta.SourceLookupTracker);
  if (tracker.empty()) return false;
  for (const auto& d : meta.TrackerData) {
    if (!strings::EqualFold(d.Tracker, tracker)) continue;
    if (d.TMDBID != 0 || d.IMDBID != 0 || d.TVDBID != 0 || d.MALID != 0 ||
        !strings::TrimSpace(d.Description).empty() || !d.ImageURLs.empty()) {
      return true;
    }
  }
  return false;
}

// A folder's torrent holds only the files inside the folder, links resolved: a film that is a link
// to a file elsewhere is said here, where the files are read, not at the dry run.
Status filesInsideReleaseFolder(const api::PreparedMetadata& meta) {
  // Disc releases are exempt from this check.
  if (!strings::TrimSpace(meta.DiscType).empty()) return OkStatus();
  // stat follows links, so a release path that is a link to a folder is checked as a folder. A
  // single file, or a path that cannot be read, passes here without an error.
  struct stat st {};
  if (::stat(meta.SourcePath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return OkStatus();
  const std::string root = pathutil::Clean(meta.SourcePath);
  for (const std::string& entry : meta.FileList) {
    std::string file(strings::TrimSpace(entry));
    if (file.empty()) continue;
    file = pathutil::Clean(file);
    // With the root /films/A, the file /films/A/a.mkv passes and /films/B/b.mkv is refused. The
    // first file outside ends the check and is the one named in the error.
    if (!pathutil::SamePath(root, file) && pathutil::IsWithinRoot(root, file)) continue;
    return Unexpected(
        Errorf("%q is a link to a file outside the release folder %q: a torrent of the folder can hold only the files "
               "inside it. Put the file itself in the folder, or open the file on its own",
               file, root));
  }
  return OkStatus();
}

}  // namespace

// Decides the apply flag for runPathedSearch; the search itself runs either way. The order of the
// tests matters: stored data is asked about before the infohash and tracker IDs, so a fresh stored
// record gives true even when it has those, while without stored data either of them gives false.
bool Core::choosePathedSearchApply(api::PreparedMetadata* meta, bool storedApplied) const {
  const std::string& path = meta->SourcePath;
  if (meta->SourceLookupActive) {
    log().Debugf("core: running pathed search for tracker presence with source url override active for %s", path);
    return false;
  }
  if (storedApplied) {
    log().Debugf("core: running pathed search with stored tracker data present for %s", path);
    return true;
  }
  // Changes the record as well as answering: the stored infohash fills an empty one. The call must
  // therefore come before the search, which is handed the same record.
  if (meta->StoredDataFresh && meta->InfoHash.empty() && !meta->StoredInfoHash.empty()) {
    meta->InfoHash = meta->StoredInfoHash;
    log().Debugf("core: using stored infohash before pathed search for %s", path);
    return true;
  }
  if (meta->StoredDataFresh) {
    log().Debugf("core: running pathed search with fresh stored metadata snapshot for %s", path);
    return true;
  }
  if (!meta->InfoHash.empty()) {
    log().Debugf("core: running pathed search for tracker presence with existing infohash for %s", path);
    return false;
  }
  if (!meta->TrackerIDs.empty()) {
    log().Debugf("core: running pathed search for tracker presence with existing tracker IDs for %s", path);
    return false;
  }
  return true;
}

// Runs the steps one after another on a single record and stops at the first error. All early
// returns leave through the inner lambda, so a failure is logged in one place.
Result<api::MetadataPreview> Core::FetchMetadataPreview(const Context& ctx, api::Request inReq) {
  auto run = [&]() -> Result<api::MetadataPreview> {
    api::Request req = normalizeExecutionRequest(std::move(inReq));
    if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
    log().Debugf("core: metadata preview request with %d paths", static_cast<int64_t>(req.Paths.size()));
    if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
    if (!services_.Metadata) return Unexpected(errors::New("core: metadata service not configured"));
    auto valid = services_.Filesystem->ValidatePaths(ctx, req.Paths);
    if (!valid) return Unexpected(wrapCoreError(valid.error()));
    POMEX_ASSIGN_OR_RETURN(std::string path, singleReleasePath(*valid));
    POMEX_ASSIGN_OR_RETURN(api::UploadOptions opts, applyDefaultOptions(req.Options));
    api::Request work = req;
    work.Paths = {path};
    work.Options = opts;
    work.ExternalIDOverrides = effectiveExternalIDOverrides(req, path);
    // Comes before Prepare, so that the record is not prepared from content the external ID
    // overrides have made outdated.
    POMEX_RETURN_IF_ERROR(resetContentForExternalOverrides(ctx, path, work.ExternalIDOverrides));

    api::MetadataService& md = *services_.Metadata;
    POMEX_ASSIGN_OR_RETURN(api::PreparedMetadata meta,
                           runMetadataPhase(ctx, path, kPhasePrepare, [&] { return md.Prepare(ctx, work); }));
    log().Debugf("core: metadata prepared for %s", meta.SourcePath);
    // Prepare has already been reported as completed by then, so this check sends its own failed
    // update for the same phase.
    if (Status inside = filesInsideReleaseFolder(meta); !inside) {
      emitMetadataProgress(ctx, path, kPhasePrepare, api::kProgressFailed, inside.error().Message());
      return Unexpected(inside.error());
    }
    // From here on the updates carry the path as prepared.
    auto phase = [&](const Phase& p, auto method) -> Status {
      // A copy, because meta is moved into the step while the path is still needed for the update
      // that follows it.
      const std::string source = meta.SourcePath;
      // If the step fails, meta may be left moved-from. Callers of phase must return on an error
      // and not read the record again.
      POMEX_ASSIGN_OR_RETURN(meta, runMetadataPhase(ctx, source, p, [&] { return (md.*method)(ctx, std::move(meta)); }));
      return OkStatus();
    };

    POMEX_ASSIGN_OR_RETURN(bool storedApplied, applyStoredTrackerData(ctx, &meta));
    bool apply = choosePathedSearchApply(&meta, storedApplied);
    POMEX_RETURN_IF_ERROR(runPathedSearch(ctx, &meta, work, apply));
    POMEX_RETURN_IF_ERROR(phase(kPhaseTrackerData, &api::MetadataService::EnrichTrackerData));

    // The source lookup named a tracker that delivered nothing usable. The record goes back to the
    // request's trackers, drops what the lookup put in, and the search and the tracker data step
    // run a second time.
    if (meta.SourceLookupActive && strings::EqualFold(meta.SourceLookupMode, kSourceLookupModeTracker) &&
        !sourceLookupTrackerHasUsableData(meta)) {
      meta.LookupWarnings.push_back(std::string(kSourceLookupFallbackWarning));
      // Cleared before the second search, so that neither it nor EnrichTrackerData still takes the
      // source lookup as active.
      meta.SourceLookupActive = false;
      meta.SourceLookupMode.clear();
      meta.SourceLookupTracker.clear();
      meta.SourceLookupTrackerID.clear();
      meta.Trackers = work.Trackers;
      meta.TrackerIDs.clear();
      meta.MatchedTrackers.clear();
      meta.TrackerData.clear();
      // The flag is passed as true directly, without asking choosePathedSearchApply: the IDs and
      // matches that could have spoken against it have just been cleared.
      POMEX_RETURN_IF_ERROR(runPathedSearch(ctx, &meta, work, true));
      POMEX_RETURN_IF_ERROR(phase(kPhaseTrackerDataFallback, &api::MetadataService::EnrichTrackerData));
    }

    // The order is part of the result: each step receives the record as the one before it returned
    // it.
    POMEX_RETURN_IF_ERROR(phase(kPhaseDarodIrarIDs, &api::MetadataService::ApplyDarodIrarIDs));
    POMEX_RETURN_IF_ERROR(phase(kPhaseArr, &api::MetadataService::ApplyArrData));
    POMEX_RETURN_IF_ERROR(phase(kPhaseExternalIDs, &api::MetadataService::ResolveExternalIDs));
    POMEX_RETURN_IF_ERROR(phase(kPhaseMediaDetails, &api::MetadataService::ApplyMediaDetails));
    POMEX_RETURN_IF_ERROR(phase(kPhaseTrackerClaims, &api::MetadataService::ApplyTrackerClaims));

    // Reached only after every phase has succeeded, so a failed preview stores nothing here. The
    // record is kept under the signature of its own overrides and marked as a preview; the dry run
    // later works from such cached records.
    storeDupeCacheEntry(meta.SourcePath, meta, {}, metaOverrideSignature(meta), true,
                        internal::cachedRecordKind::preview);
    emitMetadataProgress(ctx, meta.SourcePath, kPhaseComplete, api::kProgressCompleted, kPhaseComplete.message);
    return buildMetadataPreview(meta, cfg_, fn());
  };
  auto out = run();
  // Only the logged text is redacted; the caller gets the error unchanged.
  if (!out) log().Warnf("core: metadata preview blocked err=%s", redaction::RedactValue(out.error().Message()));
  return out;
}

}  // namespace pomex::core
