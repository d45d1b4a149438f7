// Prepared uploads: one run per request, one execution per release path.
#include <chrono>
#include <set>

#include "api/client_refusal.h"
#include "api/progress.h"
#include "api/stored_records.h"
#include "base/error.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/not_prepared.h"
#include "core/request_apply_internal.h"
#include "core/signature_internal.h"
#include "core/tracker_names_internal.h"
#include "redaction/redaction.h"

namespace pomex::core {

namespace {

// Bound on the one status write after a failed hand-over to the client.
constexpr std::chrono::seconds kUploadRecordWriteTimeout{10};

// Builds one update from the arguments and sends it at once. The optional tail is filled in only
// by injection ends: clients' answers, the torrent, and the warning words.
void emitPreparedUploadProgress(const Context& ctx, const std::string& sourcePath, std::string_view tracker,
                                std::string_view task, const api::Request& req, std::string_view status,
                                std::string_view message, std::vector<api::ClientInjection> clients = {},
                                const api::TorrentResult* torrent = nullptr, std::string warning = {}) {
  api::UploadProgressUpdate u;
  u.Warning = std::move(warning);
  u.Clients = std::move(clients);
  if (torrent) u.Torrent = *torrent;
  u.SourcePath = sourcePath;
  u.Tracker = std::string(strings::TrimSpace(tracker));
  // Steps that concern the whole upload pass an empty tracker. With exactly one requested tracker
  // the update is credited to it, so {" A "} gives "A"; with two or more the field stays empty,
  // since no single one is meant.
  if (u.Tracker.empty() && req.Trackers.size() == 1) u.Tracker = std::string(strings::TrimSpace(req.Trackers[0]));
  u.Task = std::string(task);
  u.Status = std::string(status);
  u.Message = std::string(message);
  u.Timestamp = Time::Now().UTC().Format(kRFC3339);
  api::EmitUploadProgress(ctx, u);
}

// Why a torrent handed over is not known to seed, in words the user can act on: each refusing
// client's own sentence, or who did not take it and why.
std::string handOverWords(const Result<api::InjectResult>& outcome, const std::vector<api::ClientInjection>& answers) {
  // A refused hand-over is described by the last answer alone, so the caller must pass at least
  // one. Without a client name the sentence speaks of no client at all, rather than starting with
  // a blank.
  if (!outcome) {
    const api::ClientInjection& refused = answers.back();
    if (refused.Client.empty()) return "the torrent was not handed to a client: " + refused.Message;
    return refused.Client + " did not take the torrent: " + refused.Message;
  }
  // The injection completed, so only the clients that answered error or held are quoted; those
  // that took the torrent are passed over. A client with no message of its own is given as its
  // name and state.
  std::vector<std::string> words;
  for (const api::ClientInjection& c : answers) {
    if (c.State != api::kClientStateError && c.State != api::kClientStateHeld) continue;
    words.push_back(c.Message.empty() ? c.Client + " answered " + c.State : c.Message);
  }
  return strings::Join(words, "; ");
}

// The end of one injection on the progress stream, with every client's answer: a client that
// reports an error (missing files) fails the task even though it took the torrent, and so does
// one that holds it under another tracker. A failed end carries its words in Warning. Answers
// whether it failed.
bool emitInjectionOutcome(const Context& ctx, const std::string& sourcePath, std::string_view tracker,
                          const api::Request& req, const Result<api::InjectResult>& outcome,
                          std::string_view doneMessage, std::string_view failedMessage,
                          const api::TorrentResult& torrent, std::string* why = nullptr) {
  // A refusal names the client and its reason, as the answers of a completed one do.
  std::vector<api::ClientInjection> answers =
      outcome ? outcome->Clients : api::RefusedInjectionAnswers(outcome.error());
  // One "client: state (message)" phrase per answer, used only in the progress message of an
  // injection that completed.
  std::vector<std::string> said;
  bool failed = !outcome;
  for (api::ClientInjection& c : answers) {
    // Redacted in place, before handOverWords reads the answers and before they move into the
    // update, so the stream, the warning and the stored words all carry the redacted text.
    c.Message = redaction::RedactValue(c.Message);
    // A client that holds the torrent under another tracker does not seed this tracker's.
    failed = failed || c.State == api::kClientStateError || c.State == api::kClientStateHeld;
    std::string who = c.Client.empty() ? "torrent client" : c.Client;
    said.push_back(c.Message.empty() ? who + ": " + c.State : who + ": " + c.State + " (" + c.Message + ")");
  }
  // Why the torrent is not known to seed the upload, as the stored upload and the row keep it.
  std::string words = failed ? handOverWords(outcome, answers) : std::string();
  // Written on success too, as an empty string, so a caller never keeps words from an earlier
  // injection.
  if (why) *why = words;
  std::string message(failed ? failedMessage : doneMessage);
  // A refused injection keeps its plain message; who refused and why travel in the answers.
  if (outcome && !said.empty()) message += ": " + strings::Join(said, ", ");
  // The answers are moved away here, so everything derived from them has to be built above this
  // call.
  emitPreparedUploadProgress(ctx, sourcePath, tracker, api::kUploadTaskClientInjection, req,
                             failed ? api::kProgressFailed : api::kProgressCompleted, message, std::move(answers),
                             &torrent, words);
  return failed;
}

// Keeps the first occurrence of each path and the given order: {"a", "b", "a"} becomes {"a", "b"}.
// Paths are compared as exact strings, so two spellings of one file both stay.
std::vector<std::string> uniquePaths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& p : paths) {
    if (seen.insert(p).second) out.push_back(p);
  }
  return out;
}

}  // namespace

// The request is normalised here and once more in RunUploadPrepared, so normalizeExecutionRequest
// has to accept its own output unchanged.
Result<api::Result> Core::RunUpload(const Context& ctx, api::Request req) {
  req = normalizeExecutionRequest(std::move(req));
  log().Debugf("core: upload request routed to upload-only handler");
  return RunUploadPrepared(ctx, std::move(req));
}

// Works through the paths one after another and stops at the first that fails; later paths are not
// tried. It prepares no metadata itself: each path needs a record that an earlier step left in a
// cache.
Result<api::Result> Core::RunUploadPrepared(const Context& ctx, api::Request inReq) {
  api::Result result;
  // The work sits in a lambda so that its many early returns, including those inside the macros,
  // end in one place below, where the count of uploads already made is attached to the error.
  auto run = [&]() -> Status {
    api::Request req = normalizeExecutionRequest(std::move(inReq));
    POMEX_ASSIGN_OR_RETURN(req, resolveDescriptionOverrideRequest(ctx, req));
    if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
    log().Debugf("core: upload-only request with %d paths", static_cast<int64_t>(req.Paths.size()));
    if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
    auto valid = services_.Filesystem->ValidatePaths(ctx, req.Paths);
    if (!valid) return Unexpected(wrapCoreError(valid.error()));
    // Taken from the validated list, not from the request. A path named twice would otherwise be
    // uploaded twice.
    auto paths = uniquePaths(*valid);
    log().Debugf("core: upload-only processing %d unique paths", static_cast<int64_t>(paths.size()));
    POMEX_ASSIGN_OR_RETURN(auto opts, applyDefaultOptions(req.Options));
    for (const auto& path : paths) {
      // Checked before each path, so a cancel between two paths starts no further upload.
      if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
      // A fresh copy for each path, so the single path and the ID overrides set on it do not carry
      // over to the next one. The overrides are worked out from the whole request, not from this
      // copy.
      api::Request pathReq = req;
      pathReq.Paths = {path};
      pathReq.Options = opts;
      pathReq.ExternalIDOverrides = effectiveExternalIDOverrides(req, path);
      // Computed from the narrowed request, so its path, options and overrides must be set first.
      // The signature and the path together select the cached record, so a record prepared under a
      // different signature is not picked up.
      std::string sig = requestOverrideSignature(pathReq, path);
      auto [meta, found] = getDupeCache(path, sig);
      // In GUI mode the GUI cache decides alone: its answer replaces the one from the dupe cache,
      // and a miss here fails even when the dupe cache had a record.
      if (pathReq.Mode == api::kModeGUI) {
        auto [entry, guiFound] = getGUICachedMetaEntry(path, sig, pathReq.ExternalIDOverrides);
        meta = std::move(entry.meta);
        found = guiFound;
      }
      if (!found) return Unexpected(MetadataNotPrepared("upload-only", path));
      if (!pathReq.ScreenshotOverrides.MenuPaths.empty()) {
        if (auto st = ImportMenuImages(ctx, pathReq, pathReq.ScreenshotOverrides.MenuPaths); !st) {
          return Unexpected(Errorf("core: import menu images failed: %w", st.error()));
        }
      }
      auto n = executePreparedUpload(ctx, pathReq, meta);
      // A failed path can still have uploaded something, and its error then carries the number. If
      // the first path uploads 2 and the second fails after 1, the total is 3 and the loop ends
      // with that error.
      result.UploadedCount += n ? *n : countOf(n.error());
      if (!n) return Unexpected(n.error());
    }
    log().Infof("core: upload-only complete uploaded=%d", result.UploadedCount);
    return OkStatus();
  };
  auto st = run();
  if (!st) {
    log().Warnf("core: upload prepared blocked err=%s", redaction::RedactValue(st.error().Message()));
    // The uploads made so far stay made; the count travels with the failure.
    return Unexpected(withCount(st.error(), result.UploadedCount));
  }
  return result;
}

// Hands the freshly created torrent to the clients when a dry or debug run has no trackers to
// build entries for. Only a refused injection is returned as an error; a client that took part but
// answered error or held shows as failed on the progress stream and the method still succeeds.
Status Core::injectPreparedTorrent(const Context& ctx, const api::Request& req, const api::PreparedMetadata& meta,
                                   const api::TorrentResult& torrent) {
  if (!services_.Clients) return Unexpected(errors::New("core: client service not configured"));
  log().Debugf("core: dry-run or debug enabled, injecting prepared torrent for %s", meta.SourcePath);
  emitPreparedUploadProgress(ctx, meta.SourcePath, torrent.Tracker, api::kUploadTaskClientInjection, req,
                             api::kProgressRunning, "Injecting torrent into client");
  auto st = services_.Clients->Inject(ctx, meta, torrent);
  emitInjectionOutcome(ctx, meta.SourcePath, torrent.Tracker, req, st, "Client injection complete",
                       "Client injection failed", torrent);
  if (!st) return Unexpected(wrapCoreError(st.error()));
  return OkStatus();
}

// Hands the release's cross-seed torrents to the clients, each at most once after an injection
// that was not refused. It does nothing, and needs no client service, when the setting is off or
// the record lists none.
Status Core::injectCrossSeedTorrents(const Context& ctx, const api::Request& req, const api::PreparedMetadata& meta) {
  if (!cfg_.PostUpload.CrossSeeding || meta.CrossSeedTorrents.empty()) return OkStatus();
  if (!services_.Clients) return Unexpected(errors::New("core: client service not configured"));
  for (const auto& cs : meta.CrossSeedTorrents) {
    api::TorrentResult t;
    t.Path = std::string(strings::TrimSpace(cs.TorrentPath));
    t.URL = std::string(strings::TrimSpace(cs.DownloadURL));
    // An entry with neither a file nor a URL gives the client nothing to load, so it is passed
    // over without a progress update.
    if (t.Path.empty() && t.URL.empty()) continue;
    t.Tracker = NormalizeTrackerID(cs.Tracker);
    t.CrossSeed = true;
    // One torrent is identified by source, normalised tracker and its file path, with the URL
    // standing in only when there is no path. An entry with both is therefore recognised again by
    // its path even if its URL has changed.
    auto key = std::make_tuple(meta.SourcePath, t.Tracker, t.Path.empty() ? t.URL : t.Path);
    {
      // The lock covers the lookup alone, so the mutex is not held during the client call.
      std::lock_guard lock(crossSeedMu_);
      if (injectedCrossSeeds_.contains(key)) continue;
    }
    log().Debugf("core: injecting cross-seed torrent for %s from %s", meta.SourcePath, t.Tracker);
    emitPreparedUploadProgress(ctx, meta.SourcePath, t.Tracker, api::kUploadTaskClientInjection, req,
                               api::kProgressRunning, "Injecting cross-seed torrent into client");
    auto st = services_.Clients->Inject(ctx, meta, t);
    emitInjectionOutcome(ctx, meta.SourcePath, t.Tracker, req, st, "Cross-seed client injection complete",
                         "Cross-seed client injection failed", t);
    // The first refusal ends the loop. Its key is not remembered, so a later run tries this
    // torrent again while those already injected are skipped.
    if (!st) return Unexpected(wrapCoreError(st.error()));
    {
      std::lock_guard lock(crossSeedMu_);
      // Remembered once the injection was not refused, even if a client in it answered error or
      // held.
      injectedCrossSeeds_.insert(key);
    }
  }
  return OkStatus();
}

// Reads the stored row, changes it and saves it whole, so its other values are kept. Having no
// repository, a blank path or a blank hash counts as success, because there is nothing to write.
Status Core::persistPreparedInfoHash(const Context& ctx, const std::string& sourcePath, const std::string& infoHash) {
  if (!repo_) return OkStatus();
  std::string path(strings::TrimSpace(sourcePath));
  std::string hash(strings::TrimSpace(infoHash));
  if (path.empty() || hash.empty()) return OkStatus();
  auto row = repo_->GetByPath(ctx, path);
  if (!row) {
    // A release without a stored row is normal here and no row is created for it; any other lookup
    // error is passed on.
    if (errors::Is(row.error(), ErrNotFound)) {
      log().Debugf("metadata: skip info hash persistence without stored metadata for %s", path);
      return OkStatus();
    }
    return Unexpected(Errorf("lookup existing metadata: %w", row.error()));
  }
  if (strings::TrimSpace(row->Path).empty()) row->Path = path;
  row->InfoHash = hash;
  row->UpdatedAt = Time::Now().UTC();
  if (auto st = repo_->Save(ctx, *row); !st) return Unexpected(Errorf("save metadata: %w", st.error()));
  return OkStatus();
}

// The site took the upload and no client took its torrent (or not one known to be the upload):
// the stored upload says so and why, as the upload's own row does, so that the history does not
// call it plainly uploaded. The words are the clients' part: the site's own warning stays beside.
// Written even after a cancel, which is one way the hand-over fails.
// The write names the attempt's own record: a later attempt's record is not this one's.
void Core::recordUploadedWithWarnings(const std::string& tracker, int64_t recordID, const std::string& why) {
  // An ID of zero or less is taken as no stored record, so there is nothing to update.
  if (!repo_ || recordID <= 0) return;
  auto [write, done] = WithTimeout(Context::Background(), kUploadRecordWriteTimeout);
  // The site answered: the request is not left unanswered.
  auto st = repo_->UpdateUploadRecordOutcome(
      write, recordID, api::UploadRecordOutcome{std::string(api::kUploadStatusUploadedWithWarnings), false, why, true});
  done();
  // A failed write is only logged: the upload has already happened and its result must not change
  // because of this.
  if (!st) {
    log().Warnf("core: upload record status for %s: %s", tracker, redaction::RedactValue(st.error().Message()));
  }
}

// Takes one prepared record through tracker resolution, descriptions, torrent creation and then
// either a dry run or the real upload with its injections. The result is the number of uploads
// made. Once the trackers have reported any, every failure returned from here carries that number
// through withCount, which RunUploadPrepared reads back with countOf.
Result<int64_t> Core::executePreparedUpload(const Context& ctx, const api::Request& req,
                                            const api::PreparedMetadata& cached) {
  POMEX_ASSIGN_OR_RETURN(auto meta, applyRequestToCachedPreparedMeta(ctx, cached, req));
  auto removal = trackerResolutionRemoveForRequest(req, meta);
  auto resolved = resolveTrackersPreservingExplicitEmpty(req.Trackers, removal, cfg_, log(), false, false, fn());
  // This is narrower than an empty list: a list that is empty without this flag goes on, and a dry
  // run then injects the plain torrent.
  if (resolved.explicitlyEmpty) {
    log().Debugf("core: upload prepared explicit trackers resolved empty source=%s", meta.SourcePath);
    // Nothing was uploaded: say so rather than report an upload of zero trackers.
    return Unexpected(Errorf("core: no trackers left to upload for %s: every requested tracker was removed",
                             meta.SourcePath));
  }
  // Set on the record before the torrent, dry-run and upload steps, since each of them is handed
  // this record.
  POMEX_ASSIGN_OR_RETURN(meta.DescriptionGroups, resolveCanonicalDescriptionGroups(ctx, meta, req));

  if (!services_.Torrents) return Unexpected(errors::New("core: torrent service not configured"));
  emitPreparedUploadProgress(ctx, meta.SourcePath, "", api::kUploadTaskTorrent, req, api::kProgressRunning,
                             "Preparing torrent");
  auto torrent = services_.Torrents->Create(ctx, meta);
  if (!torrent) return Unexpected(wrapCoreError(torrent.error()));
  log().Debugf("core: torrent ready for %s", meta.SourcePath);
  // The tracker and client services receive the record, so the new file's path must be on it
  // before they are called.
  meta.TorrentPath = torrent->Path;
  // This comes before any tracker is contacted, so a failed save stops the run while nothing has
  // been uploaded and no count is needed.
  if (repo_ && !torrent->InfoHash.empty()) {
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    if (auto st = persistPreparedInfoHash(ctx, meta.SourcePath, torrent->InfoHash); !st) {
      return Unexpected(Errorf("metadata: persist info hash: %w", st.error()));
    }
  }

  // A dry or debug run never reaches the tracker upload and reports 0. With NoSeed set it also
  // skips building the tracker entries, as these are used only for injection.
  if (dryRunOrDebug(req.Options)) {
    if (!meta.Options.NoSeed) {
      if (!resolved.trackers.empty()) {
        // The blocks are cleared on a copy, so the dry run is built for every resolved tracker
        // without blocks on the record, while meta itself keeps them.
        api::PreparedMetadata processing = meta;
        processing.BlockedTrackers.clear();
        if (!services_.Trackers) return Unexpected(errors::New("core: tracker service not configured"));
        auto entries = services_.Trackers->BuildUploadDryRun(ctx, processing, resolved.trackers);
        if (!entries) return Unexpected(wrapCoreError(entries.error()));
        annotateDryRunReleaseNames(*entries, processing);
        POMEX_RETURN_IF_ERROR(injectTrackerDryRunTorrents(ctx, *entries, req, processing, *torrent));
      } else {
        POMEX_RETURN_IF_ERROR(injectPreparedTorrent(ctx, req, meta, *torrent));
      }
    }
    log().Infof("core: dry-run or debug enabled, skipping tracker upload source=%s", meta.SourcePath);
    emitPreparedUploadProgress(ctx, meta.SourcePath, "", api::kUploadTaskUpload, req, api::kProgressCompleted,
                               "Dry run complete");
    return int64_t{0};
  }

  if (!services_.Trackers) return Unexpected(errors::New("core: tracker service not configured"));
  log().Debugf("core: uploading to trackers for %s", meta.SourcePath);
  emitPreparedUploadProgress(ctx, meta.SourcePath, "", api::kUploadTaskTrackerUpload, req, api::kProgressRunning,
                             "Uploading to tracker");
  api::UploadSummary summary;
  Error uploadErr;
  // Afterwards uploadErr and summary may both be filled: with two trackers done and one failed,
  // the error is set and the summary still counts 2.
  if (auto up = services_.Trackers->Upload(ctx, meta); up) {
    summary = std::move(*up);
  } else {
    uploadErr = up.error();
    // A partial failure carries the successful uploads in its error.
    if (const auto* partial = errors::As<PartialUploadError>(uploadErr)) summary = partial->Summary;
  }
  // A negative count would lower the total that RunUploadPrepared adds up, so it is refused before
  // use.
  if (summary.Uploaded < 0) return Unexpected(Errorf("upload summary invalid: %d", summary.Uploaded));
  auto failUpload = [&]() {
    emitPreparedUploadProgress(ctx, meta.SourcePath, "", api::kUploadTaskTrackerUpload, req, api::kProgressFailed,
                               "Tracker upload failed");
  };
  // With nothing uploaded there is no torrent to seed and no count to carry, so this is a plain
  // failure.
  if (uploadErr && summary.Uploaded == 0) {
    failUpload();
    return Unexpected(wrapCoreError(uploadErr));
  }
  int64_t count = summary.Uploaded;
  if (!meta.Options.NoSeed) {
    if (auto st = injectCrossSeedTorrents(ctx, req, meta); !st) {
      // When both steps failed the errors are joined so that neither hides the other, and the
      // count still tells how many uploads are live.
      if (uploadErr) {
        failUpload();
        return Unexpected(withCount(wrapCoreError(errors::Join({uploadErr, st.error()})), count));
      }
      return Unexpected(withCount(st.error(), count));
    }
  }
  // Success is announced before the torrents are handed over. A partial failure is announced only
  // at the end, after the successful trackers' torrents had their turn.
  if (!uploadErr) {
    emitPreparedUploadProgress(ctx, meta.SourcePath, "", api::kUploadTaskTrackerUpload, req,
                               api::kProgressCompleted, "Tracker upload complete");
  }
  // Trackers that did upload are seeded even when others failed: their releases are live.
  Error injectErr;
  if (!meta.Options.NoSeed) {
    // Uploads without a torrent to inject are no error; the loop below simply has nothing to do.
    if (summary.UploadedTorrents.empty()) {
      log().Warnf("core: no tracker torrent artifacts available for injection for %s", meta.SourcePath);
    }
    for (const auto& ut : summary.UploadedTorrents) {
      api::TorrentResult t;
      t.Path = std::string(strings::TrimSpace(ut.TorrentPath));
      t.URL = std::string(strings::TrimSpace(ut.DownloadURL));
      if (t.Path.empty() && t.URL.empty()) continue;
      t.Tracker = ut.Tracker;
      t.RecordID = ut.RecordID;
      log().Debugf("core: injecting tracker torrent for %s from %s", meta.SourcePath, ut.Tracker);
      emitPreparedUploadProgress(ctx, meta.SourcePath, ut.Tracker, api::kUploadTaskClientInjection, req,
                                 api::kProgressRunning, "Injecting torrent into client");
      // A missing client service is turned into a refused injection instead of an early return, so
      // it takes the same way as a real refusal: a failed progress end, a warning on the stored
      // upload and the count on the error.
      auto st = services_.Clients ? services_.Clients->Inject(ctx, meta, t)
                                  : Result<api::InjectResult>(Unexpected(errors::New("client service not configured")));
      std::string why;
      // True also when the injection completed but a client answered error or held. That upload is
      // marked with the reason and the loop goes on to the next torrent.
      if (emitInjectionOutcome(ctx, meta.SourcePath, ut.Tracker, req, st, "Client injection complete",
                               "Client injection failed", t, &why))
        recordUploadedWithWarnings(ut.Tracker, ut.RecordID, why);
      if (!st) {
        // Only a refusal ends the loop. It is kept rather than returned, so that it can be joined
        // with an upload error below.
        injectErr = st.error();
        break;
      }
    }
  }
  if (uploadErr) {
    failUpload();
    // For example, 2 uploads made, a third tracker failed and the client refused: the caller gets
    // both errors in one, with a count of 2.
    if (injectErr) return Unexpected(withCount(wrapCoreError(errors::Join({uploadErr, injectErr})), count));
    return Unexpected(withCount(wrapCoreError(uploadErr), count));
  }
  if (injectErr) return Unexpected(withCount(wrapCoreError(injectErr), count));
  return count;
}

}  // namespace pomex::core
