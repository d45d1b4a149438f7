// The duplicate check: cached or full preparation, the pathed search, the tracker-account
// preflight and the duplicate service.
#include <algorithm>
#include <set>

#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "core/core.h"
#include "core/dupes_internal.h"
#include "core/errors_internal.h"
#include "core/history.h"
#include "core/request_apply_internal.h"
#include "core/signature_internal.h"
#include "core/tracker_names_internal.h"
#include "core/tracker_state_internal.h"
#include "redaction/redaction.h"
#include "base/error.h"

namespace pomex::core {

namespace {

inline constexpr std::string_view kAuthNotReady = "tracker auth not ready";
// Kept in lower case because guiTrackerAuthSkipReason looks for it in a lower-cased reason.
inline constexpr std::string_view kAuthHint = "configure tracker auth and retry";
// The settings the client search depends on.
inline constexpr std::string_view kTorrentClientsSetting = "torrent_clients";

}  // namespace

// Builds the reason from the most specific detail there is: message and last error, either one
// alone, the 2FA need, then the bare state. The texts are redacted first because the result goes
// to the log, the progress updates and the summary. A message "Login expired" with the last error
// "login expired" is said once: "tracker auth not ready: Login expired; configure tracker auth and
// retry".
std::string guiTrackerAuthSkipReason(const api::TrackerAuthStatus& status) {
  std::string msg(strings::TrimSpace(redaction::RedactValue(status.Message)));
  std::string last(strings::TrimSpace(redaction::RedactValue(status.LastError)));
  std::string reason(kAuthNotReady);
  if (!msg.empty() && !last.empty() && !strings::EqualFold(msg, last)) {
    reason += ": " + msg + ": " + last;
  } else if (!msg.empty()) {
    reason += ": " + msg;
  } else if (!last.empty()) {
    reason += ": " + last;
  } else if (status.Needs2FA) {
    reason += ": manual 2FA required";
  } else {
    std::string state(strings::TrimSpace(redaction::RedactValue(status.State)));
    if (!state.empty()) reason += ": " + state;
  }
  // A status message may already carry the hint, in which case it is not added a second time.
  if (!strings::Contains(strings::ToLower(reason), kAuthHint)) reason += "; " + std::string(kAuthHint);
  return reason;
}

// Walks the caller's list rather than the set, so the result keeps the requested order instead of
// the set's alphabetical one. The names come out normalised, and a tracker listed twice stays
// listed twice.
std::vector<std::string> orderedReadyTrackers(const std::vector<std::string>& trackers,
                                              const std::set<std::string>& ready) {
  std::vector<std::string> out;
  for (const auto& t : trackers) {
    std::string id = NormalizeTrackerID(t);
    if (!id.empty() && ready.contains(id)) out.push_back(id);
  }
  return out;
}

// Splits the trackers into those the duplicate service may check and those skipped for their
// account. Just the managed accounts are validated, in one batch; the others count as ready at
// once. A tracker that is not ready becomes a skipped result, not an error, while a failed
// capability or validation call ends the whole check.
Result<Core::Preflight> Core::preflightGUITrackerAuth(const Context& ctx, const std::vector<std::string>& trackers,
                                                      const api::PreparedMetadata& meta) {
  if (!services_.TrackerAuth) return Unexpected(errors::New("core: tracker auth service not configured"));
  auto caps = services_.TrackerAuth->Capabilities(ctx);
  if (!caps) return Unexpected(Errorf("core: tracker auth capabilities: %w", caps.error()));
  std::map<std::string, api::TrackerAuthCapability> byID;
  for (const auto& c : *caps) {
    std::string id = NormalizeTrackerID(c.TrackerID);
    // Keyed by the normalised id so the lookup below matches however the name is written; a later
    // capability with the same id replaces an earlier one.
    if (!id.empty()) byID[id] = c;
  }
  std::set<std::string> ready;
  std::vector<std::string> validate;
  for (const auto& t : trackers) {
    std::string id = NormalizeTrackerID(t);
    if (id.empty()) continue;
    auto it = byID.find(id);
    // Three kinds of tracker pass without validation: one with no known capability, one whose
    // capability is not managed, and one that already has rule failures which the release does not
    // ignore. Ready therefore means "not blocked here", not "login confirmed".
    if (it == byID.end() || !fn().IsManagedCapability(it->second) ||
        (!meta.IgnoreTrackerRuleFailures && !ruleFailuresForTracker(meta.TrackerRuleFailures, id).empty())) {
      ready.insert(id);
      continue;
    }
    validate.push_back(id);
  }
  Preflight out;
  // With no account to validate, the service is not called and no progress is sent.
  if (validate.empty()) {
    out.ready = orderedReadyTrackers(trackers, ready);
    return out;
  }
  // The total counts the whole requested list, including trackers that need no validation. With
  // five trackers of which two are validated, the updates sent here still say 5.
  auto total = static_cast<int64_t>(trackers.size());
  auto emit = [&](const std::string& id, std::string_view status, std::string message,
                  const api::DupeCheckResult& result) {
    api::DupeProgressUpdate u;
    u.SourcePath = meta.SourcePath;
    u.Tracker = id;
    u.Status = std::string(status);
    u.Message = std::move(message);
    u.Total = total;
    u.Result = result;
    api::EmitDupeProgress(ctx, u);
  };
  log().Infof("core: tracker auth preflight start trackers=%d", static_cast<int64_t>(validate.size()));
  for (const auto& id : validate) emit(id, "running", "checking tracker auth", {});
  auto statuses = services_.TrackerAuth->ValidateMany(ctx, validate);
  if (!statuses) return Unexpected(Errorf("core: tracker auth validation: %w", statuses.error()));
  // The statuses are paired with the ids by position below, so a different count would credit one
  // tracker with another's login or read past the end.
  if (statuses->size() != validate.size()) {
    return Unexpected(Errorf("core: tracker auth validation returned %d statuses for %d trackers",
                             static_cast<int64_t>(statuses->size()), static_cast<int64_t>(validate.size())));
  }
  for (size_t i = 0; i < validate.size(); ++i) {
    const auto& id = validate[i];
    const auto& st = (*statuses)[i];
    if (fn().IsReadyStatus(st)) {
      ready.insert(id);
      emit(id, "queued", "tracker auth ready; queued", {});
      continue;
    }
    api::DupeCheckResult skipped;
    skipped.Tracker = id;
    skipped.Skipped = true;
    skipped.SkipReason = guiTrackerAuthSkipReason(st);
    skipped.SkipCode = "tracker_auth_not_ready";
    skipped.Status = "skipped";
    skipped.CheckedAt = Time::Now().UTC();
    log().Warnf("core: tracker auth preflight blocked tracker=%s state=%s reason=%s", id,
                redaction::RedactValue(st.State), skipped.SkipReason);
    // Sent before the result is moved into the list, as the update copies its reason and fields.
    emit(id, "skipped", skipped.SkipReason, skipped);
    out.skipped.push_back(std::move(skipped));
  }
  out.ready = orderedReadyTrackers(trackers, ready);
  log().Infof("core: tracker auth preflight complete ready=%d skipped=%d", static_cast<int64_t>(out.ready.size()),
              static_cast<int64_t>(out.skipped.size()));
  return out;
}

// Outside the GUI mode the service checks the full list with no account preflight. In the GUI the
// preflight runs first, the service sees just the ready trackers, and the skipped ones are merged
// into its summary as results of their own.
Result<api::DupeCheckSummary> Core::checkGUIDupesWithAuth(const Context& ctx, const std::string& mode,
                                                          const std::vector<std::string>& trackers,
                                                          const api::PreparedMetadata& meta) {
  if (mode != api::kModeGUI) {
    auto s = services_.Dupes->Check(ctx, meta, trackers);
    if (!s) return Unexpected(Errorf("dupe service: %w", s.error()));
    return std::move(*s);
  }
  POMEX_ASSIGN_OR_RETURN(auto pre, preflightGUITrackerAuth(ctx, trackers, meta));
  api::DupeCheckSummary summary;
  summary.SourcePath = meta.SourcePath;
  // The service is left out when every usable tracker was blocked. With nothing ready and nothing
  // skipped, as for an empty list, it is still called, so its own answer for an empty list is what
  // the caller gets.
  if (!pre.ready.empty() || pre.skipped.empty()) {
    auto s = services_.Dupes->Check(ctx, meta, pre.ready);
    if (!s) return Unexpected(Errorf("dupe service: %w", s.error()));
    summary = std::move(*s);
  }
  for (auto& r : pre.skipped) summary.Results.push_back(std::move(r));
  // Puts the skipped trackers in among the checked ones by name; being stable, the sort keeps
  // several results of one tracker in the order the service gave them.
  std::stable_sort(summary.Results.begin(), summary.Results.end(),
                   [](const api::DupeCheckResult& a, const api::DupeCheckResult& b) { return a.Tracker < b.Tracker; });
  return summary;
}

// Copies the ids out under a shared lock, so the caller holds no reference into the cache once the
// lock is released. Empty when the path has no cached record.
std::optional<api::ExternalIDs> Core::heldRecordIDs(const std::string& path) const {
  std::shared_lock lock(dupeMu_);
  auto it = dupeCache_.find(path);
  if (it == dupeCache_.end()) return std::nullopt;
  const api::PreparedMetadata& meta = it->second.meta;
  api::ExternalIDs out = meta.ExternalIDs;
  const api::ExternalIDOverrides& asked = meta.ExternalIDOverrides;
  // The ids asked for are what the record was made of, whatever its lookup found.
  for (auto [given, id] : {std::pair{&asked.TMDBID, &out.TMDBID}, std::pair{&asked.IMDBID, &out.IMDBID},
                           std::pair{&asked.TVDBID, &out.TVDBID}, std::pair{&asked.TVmazeID, &out.TVmazeID},
                           std::pair{&asked.MALID, &out.MALID}}) {
    // Tests whether an override was given, not its value: an id given as 0 replaces the looked-up
    // one too.
    if (*given) *id = **given;
  }
  return out;
}

// Compares the given ids with the stored ones, or with the cached record's when none are stored.
// The change text must point to a string: it receives the differences, such as "TMDB 603 → 604",
// and ends up empty when the answer is false. On an error it is left untouched.
Result<bool> Core::externalIDsChangedFromStored(const Context& ctx, const std::string& path,
                                                const api::ExternalIDOverrides& overrides, std::string* change) {
  auto stored = repo_->GetExternalIDs(ctx, path);
  if (!stored) {
    // Only "not found" leads on to the cached record. After another read error it is unknown
    // whether the ids differ, and a wrong guess would purge content or keep stale facts.
    if (!errors::Is(stored.error(), ErrNotFound)) {
      return Unexpected(Errorf("core: purge content data for external override %s: %w", path, stored.error()));
    }
    // Before the first lookup stores ids, the release's record (a description build's, a dry
    // run's, whichever call prepared it) holds the ids its frames and facts were made with.
    auto held = heldRecordIDs(path);
    // With nothing to compare against, the ids count as changed, so the caller goes on to clear
    // the content.
    if (!held) {
      *change = "no ids were stored";
      return true;
    }
    stored = std::move(*held);
  }
  struct ID {
    const char* name;
    const std::optional<int64_t>& given;
    int64_t stored;
  };
  const ID ids[] = {{"TMDB", overrides.TMDBID, stored->TMDBID},
                    {"IMDb", overrides.IMDBID, stored->IMDBID},
                    {"TVDB", overrides.TVDBID, stored->TVDBID},
                    {"TVmaze", overrides.TVmazeID, stored->TVmazeID},
                    {"MAL", overrides.MALID, stored->MALID}};
  std::vector<std::string> changed;
  for (const ID& id : ids) {
    // An id that was not given is not compared: giving just a TMDB id says nothing about the
    // stored IMDb one.
    if (id.given && *id.given != id.stored) changed.push_back(Sprintf("%s %d → %d", id.name, id.stored, *id.given));
  }
  *change = strings::Join(changed, ", ");
  return !changed.empty();
}

// Turns the stored rows into the same notes that live edits get, by filling a temporary edit for
// descriptionEditNote. The reason is added afterwards, since an edit has no place for it. Without
// a repository the list is empty.
Result<std::vector<api::DescriptionEditNote>> Core::droppedDescriptionEdits(const Context& ctx,
                                                                            const std::string& path) {
  if (!repo_) return std::vector<api::DescriptionEditNote>{};
  auto rows = repo_->ListDroppedDescriptionEdits(ctx, path);
  if (!rows) return Unexpected(Errorf("core: dropped description edits: %w", rows.error()));
  std::vector<api::DescriptionEditNote> out;
  for (const auto& d : *rows) {
    StoredDescriptionEdit e;
    e.stored.GroupKey = d.GroupKey;
    e.stored.Description = d.Description;
    e.trackers = d.Trackers;
    out.push_back(descriptionEditNote(e, fn()));
    out.back().Reason = d.Reason;
  }
  return out;
}

void Core::forgetDroppedDescriptionEdits(const Context& ctx, const std::string& path) {
  if (!repo_) return;
  // The user's edit is saved already; a note left behind only says too much.
  if (auto st = repo_->DeleteDroppedDescriptionEdits(ctx, path); !st) {
    log().Warnf("core: forget dropped description edits path=%s: %s", path,
                redaction::RedactValue(st.error().Message()));
  }
}

// Clears what was made with other ids before a release is prepared again. The order matters:
// compare, keep notes of the edits, read the playlists, purge, put the playlists back, drop the
// cached record. Without overrides, a repository or a path it does nothing and reports success.
Status Core::resetContentForExternalOverrides(const Context& ctx, const std::string& sourcePath,
                                              const api::ExternalIDOverrides& overrides) {
  if (!hasExternalIDOverrides(overrides) || !repo_) return OkStatus();
  std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return OkStatus();
  // The same ids again keep what was made with them, the user's edits first of all.
  std::string change;
  POMEX_ASSIGN_OR_RETURN(bool changed, externalIDsChangedFromStored(ctx, path, overrides, &change));
  if (!changed) {
    log().Debugf("core: external ids unchanged, stored content kept path=%s", path);
    return OkStatus();
  }
  // The edits that go with the old title's facts are kept with the release first, to be said on
  // the Description step: an edit is never dropped in silence. The purge leaves them.
  POMEX_ASSIGN_OR_RETURN(StoredDescriptionEdits edits, storedDescriptionEditsOf(ctx, path));
  if (!edits.empty()) {
    std::vector<api::DroppedDescriptionEdit> dropped;
    const Time now = Time::Now().UTC();
    for (const auto& e : edits) {
      dropped.push_back({path, e.stored.GroupKey, e.trackers, std::string(strings::TrimSpace(e.stored.Description)),
                         change, now});
    }
    // A failure here returns before the purge, so the edits are still stored when their notes
    // could not be written.
    if (auto st = repo_->SaveDroppedDescriptionEdits(ctx, path, dropped); !st) {
      return Unexpected(Errorf("core: purge content data for external override %s: %w", path, st.error()));
    }
  }
  // Stale facts go; the upload history of the release stays, and so does the user's choice of
  // a disc's playlists, which no id changes (a disc image or a BDMV folder keeps it under its
  // own path).
  const std::string selectionKey = playlistSelectionKey(path);
  // Read before the purge, which would otherwise take the selection along; it is written back
  // under the same key once the purge has succeeded.
  auto playlists = repo_->GetPlaylistSelection(ctx, selectionKey);
  if (auto st = repo_->PurgeContentDataKeepingUploads(ctx, path); !st) {
    // Nothing was purged: the edits are still there, so no note says they went.
    if (!edits.empty()) forgetDroppedDescriptionEdits(Context::Background(), path);
    return Unexpected(Errorf("core: purge content data for external override %s: %w", path, st.error()));
  }
  if (playlists) {
    if (auto st = repo_->SavePlaylistSelection(ctx, selectionKey, playlists->SelectedPlaylists, playlists->UseAll);
        !st) {
      return Unexpected(Errorf("core: purge content data for external override %s: %w", path, st.error()));
    }
  }
  // A cached record would keep the old title's facts, and heldRecordIDs would answer with its ids
  // while none are stored.
  clearDupeCache(path);
  log().Debugf("core: purged content data for external override path=%s change=%s", path, change);
  return OkStatus();
}

// Adds the tracker rows stored for the path to the release and answers whether there were any to
// use. Values the release already has win over stored ones. CheckDupes uses the answer to decide
// how the torrent client's result is applied.
Result<bool> Core::applyStoredTrackerData(const Context& ctx, api::PreparedMetadata* meta) {
  if (!repo_ || !meta) return false;
  if (meta->Options.SkipAutoTorrent) {
    log().Debugf("core: skip_auto_torrent enabled, ignoring stored tracker metadata for %s", meta->SourcePath);
    return false;
  }
  std::string path(strings::TrimSpace(meta->SourcePath));
  if (path.empty()) return false;
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  auto rows = repo_->ListTrackerMetadataByPath(ctx, path);
  if (!rows) return Unexpected(Errorf("core: tracker metadata lookup: %w", rows.error()));
  std::vector<api::TrackerMetadata> kept = *rows;
  // A release that names its trackers takes just their rows; one that names none, or whose names
  // leave an empty set, takes all the rows.
  if (!meta->Trackers.empty() && !kept.empty()) {
    auto wanted = mergeTrackerRemovals(meta->Trackers, {});
    std::set<std::string> set(wanted.begin(), wanted.end());
    if (!set.empty()) {
      std::erase_if(kept, [&](const api::TrackerMetadata& r) { return !set.contains(NormalizeTrackerID(r.Tracker)); });
    }
  }
  if (kept.empty()) return false;
  if (meta->TrackerData.empty()) {
    meta->TrackerData = kept;
  } else {
    std::set<std::string> present;
    for (const auto& d : meta->TrackerData) present.insert(strings::ToLower(strings::TrimSpace(d.Tracker)));
    for (const auto& r : kept) {
      std::string key = strings::ToLower(strings::TrimSpace(r.Tracker));
      // The insert doubles as the duplicate test: a row is skipped when the release already has
      // that tracker, ignoring case, or an earlier row brought it. With "ABC" present, a stored
      // "abc" is not added.
      if (key.empty() || !present.insert(key).second) continue;
      meta->TrackerData.push_back(r);
    }
  }
  std::vector<std::string> matched;
  for (const auto& r : kept) {
    std::string name = strings::ToLower(strings::TrimSpace(r.Tracker));
    std::string id(strings::TrimSpace(r.TrackerID));
    // Runs over the kept rows, also those not added above, so they can still fill a missing id or
    // infohash. The first row with a value wins, because later ones find the place taken.
    if (!name.empty() && !id.empty() && !meta->TrackerIDs.contains(name)) meta->TrackerIDs[name] = id;
    std::string hash(strings::TrimSpace(r.InfoHash));
    if (meta->InfoHash.empty() && !hash.empty()) meta->InfoHash = hash;
    if (r.Matched) matched.push_back(r.Tracker);
  }
  // A match remembered from storage counts like one found now: the tracker joins the matches and
  // is also put on the list of trackers to leave out.
  if (!matched.empty()) {
    meta->MatchedTrackers = mergeTrackerRemovals(meta->MatchedTrackers, matched);
    meta->FoundTrackerMatch = true;
    meta->TrackersRemove = mergeTrackerRemovals(meta->TrackersRemove, meta->MatchedTrackers);
  }
  return true;
}

// Prefers the release's stored infohash, then the first tracker row that has one. The current
// InfoHash is not looked at, so a reset through this method drops a hash that neither source
// holds.
std::string cachedInfoHash(const api::PreparedMetadata& meta) {
  std::string stored(strings::TrimSpace(meta.StoredInfoHash));
  if (!stored.empty()) return stored;
  for (const auto& d : meta.TrackerData) {
    std::string h(strings::TrimSpace(d.InfoHash));
    if (!h.empty()) return h;
  }
  return "";
}

// Takes the release back to what the request and storage say, dropping matches, comments, the
// torrent path and piece data from earlier. Tracker rows stay but lose their match mark. Anything
// a new search finds must be applied after this, or it is wiped.
void resetPreparedClientData(api::PreparedMetadata* meta, const api::Request& req) {
  if (!meta) return;
  meta->FoundTrackerMatch = false;
  meta->MatchedTrackers.clear();
  meta->TrackersRemove = mergeTrackerRemovals(req.TrackersRemove, {});
  meta->TorrentComments.clear();
  meta->ClientTorrentPath.clear();
  meta->PieceSizeConstraint.clear();
  meta->FoundPreferredPiece.clear();
  meta->InfoHash = cachedInfoHash(*meta);
  meta->TrackerIDs = req.TrackerIDOverrides;
  // Runs after the infohash and tracker ids are rebuilt, so the assignments above do not overwrite
  // what it sets.
  applyTorrentOverridesToPreparedMeta(meta);
  for (auto& d : meta->TrackerData) d.Matched = false;
}

// Sets marks without clearing old ones; resetPreparedClientData does the clearing.
void markTrackerDataMatches(api::PreparedMetadata* meta, const std::vector<std::string>& labels) {
  if (!meta || labels.empty()) return;
  for (auto& d : meta->TrackerData) {
    if (matchedTrackerForUpload(labels, d.Tracker)) d.Matched = true;
  }
}

// Matched trackers alone do not count as torrent data, because runPathedSearch merges those
// separately whatever the answer here.
bool hasPathedTorrentData(const api::ClientSearchResult& r) {
  return !strings::TrimSpace(r.InfoHash).empty() || !strings::TrimSpace(r.TorrentPath).empty() ||
         !r.TrackerIDs.empty() || !r.TorrentComments.empty() || !strings::TrimSpace(r.PieceSizeConstraint).empty() ||
         !strings::TrimSpace(r.FoundPreferredPiece).empty();
}

// Lays the client's torrent over the release; a result without torrent data changes nothing and
// answers false. Infohash, path, ids and comments are touched only when the result has them.
bool applyPathedTorrentData(api::PreparedMetadata* meta, const api::ClientSearchResult& r) {
  if (!meta || !hasPathedTorrentData(r)) return false;
  if (std::string h(strings::TrimSpace(r.InfoHash)); !h.empty()) meta->InfoHash = h;
  if (std::string p(strings::TrimSpace(r.TorrentPath)); !p.empty()) meta->ClientTorrentPath = p;
  if (!r.TrackerIDs.empty()) meta->TrackerIDs = mergeTrackerIDOverrides(r.TrackerIDs, meta->TrackerIDs);
  if (!r.TorrentComments.empty()) meta->TorrentComments = r.TorrentComments;
  // Unlike the fields above, the two piece values are copied even when blank, so they belong to
  // the same search result as each other.
  meta->PieceSizeConstraint = r.PieceSizeConstraint;
  meta->FoundPreferredPiece = r.FoundPreferredPiece;
  meta->StoredDataFresh = false;
  return true;
}

// Asks the torrent client which trackers already have the release. With reset, the client data is
// rebuilt and the found torrent's hash, path and ids are taken over; without it, just the tracker
// matches are merged and the release keeps its own hash and ids. The release pointer must not be
// null.
Status Core::runPathedSearch(const Context& ctx, api::PreparedMetadata* meta, const api::Request& prepReq, bool reset) {
  if (meta->Options.SkipAutoTorrent) {
    log().Debugf("core: skip_auto_torrent enabled, skipping pathed search for %s", meta->SourcePath);
    return OkStatus();
  }
  if (!services_.Clients) return Unexpected(errors::New("core: client service not configured"));
  log().Debugf("core: running pathed search for %s", meta->SourcePath);
  auto found = services_.Clients->SearchPathedTorrents(ctx, *meta);
  if (!found) {
    // A cancelled request ends the preparation; other client failures become the warning below.
    if (ctx.Done()) return Unexpected(wrapCoreError(found.error()));
    // The client's search only adds what the client already holds: an unreachable client is a
    // warning on the release, not a reason to stop preparing it.
    log().Warnf("core: pathed search failed for %s: %s", meta->SourcePath,
                redaction::RedactValue(found.error().Message()));
    api::AddSideLookupWarning(
        *meta, {std::string(api::kSideLookupClientSearch), "", std::string(kTorrentClientsSetting),
                Sprintf("Torrent client search skipped: %s", redaction::RedactValue(found.error().Message()))});
    return OkStatus();
  }
  // Done after the search has succeeded, so a failed search leaves the earlier data in place, and
  // before the merging below, which it would undo.
  if (reset) resetPreparedClientData(meta, prepReq);
  meta->FoundTrackerMatch = meta->FoundTrackerMatch || found->FoundTrackerMatch;
  meta->MatchedTrackers = mergeTrackerRemovals(meta->MatchedTrackers, found->MatchedTrackers);
  meta->TrackersRemove = mergeTrackerRemovals(meta->TrackersRemove, found->MatchedTrackers);
  markTrackerDataMatches(meta, found->MatchedTrackers);
  if (!reset) {
    log().Debugf("core: pathed search merged tracker presence only for %s", meta->SourcePath);
  } else if (applyPathedTorrentData(meta, *found)) {
    log().Debugf("core: pathed torrents resolved for %s", meta->SourcePath);
  } else {
    log().Debugf("core: pathed search returned no matches for %s", meta->SourcePath);
  }
  return OkStatus();
}

// Handles exactly one release: validate the path, take the cached record or prepare a new one,
// choose the trackers, check them and cache the record with its summary. The body is a lambda so
// that each early return passes the single warning at the end.
Result<api::DupeCheckSummary> Core::CheckDupes(const Context& ctx, api::Request inReq) {
  auto run = [&]() -> Result<api::DupeCheckSummary> {
    api::Request req = normalizeExecutionRequest(std::move(inReq));
    if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
    if (!services_.Dupes) return Unexpected(errors::New("core: dupe service not configured"));
    if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
    auto valid = services_.Filesystem->ValidatePaths(ctx, req.Paths);
    if (!valid) return Unexpected(wrapCoreError(valid.error()));
    std::vector<std::string> unique;
    for (const auto& p : *valid) {
      // Compared after validation, so two entries that resolve to the same path count as one
      // release, while two different paths are refused.
      if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(p);
    }
    if (unique.size() != 1) return Unexpected(ErrInvalidInput);
    const std::string path = unique.front();
    POMEX_ASSIGN_OR_RETURN(req.Options, applyDefaultOptions(req.Options));

    api::PreparedMetadata meta;
    bool cached = false;
    if (req.Mode == api::kModeGUI || req.Mode == api::kModeCLI) {
      POMEX_ASSIGN_OR_RETURN(auto hit, resolveGUICachedPreparedMeta(ctx, path, req));
      cached = hit.second;
      if (cached) meta = std::move(hit.first);
      // The GUI needs a record from the preview and stops without one. The CLI prepares its own on
      // a cache miss, and other modes do so without asking the cache.
      if (!cached && req.Mode == api::kModeGUI) {
        return Unexpected(errors::New("core: dupe check requires metadata preview"));
      }
    }
    if (!cached) {
      if (!services_.Metadata) return Unexpected(errors::New("core: metadata service not configured"));
      api::Request prep = req;
      prep.Paths = {path};
      prep.ExternalIDOverrides = effectiveExternalIDOverrides(req, path);
      // Must come before Prepare, which could otherwise work from content stored for the old ids.
      // The same overrides go to both.
      POMEX_RETURN_IF_ERROR(resetContentForExternalOverrides(ctx, path, prep.ExternalIDOverrides));
      auto prepared = services_.Metadata->Prepare(ctx, prep);
      if (!prepared) return Unexpected(wrapCoreError(prepared.error()));
      meta = std::move(*prepared);
      POMEX_ASSIGN_OR_RETURN(bool applied, applyStoredTrackerData(ctx, &meta));
      bool reset = true;
      // The first case that fits decides whether the search may replace the client data. An active
      // source lookup, or a hash or tracker ids that came with neither stored rows nor a fresh
      // snapshot, are kept, and the search adds matches only. In the remaining cases reset stays
      // true.
      if (meta.SourceLookupActive) {
        log().Debugf("core: running pathed search for tracker presence with source url override active for %s",
                     meta.SourcePath);
        reset = false;
      } else if (applied) {
        log().Debugf("core: running pathed search with stored tracker data present for %s", meta.SourcePath);
      } else if (meta.StoredDataFresh && meta.InfoHash.empty() && !meta.StoredInfoHash.empty()) {
        // Lets the search see the stored hash; the reset afterwards keeps it, as cachedInfoHash
        // asks the stored one first.
        meta.InfoHash = meta.StoredInfoHash;
        log().Debugf("core: using stored infohash before pathed search for %s", meta.SourcePath);
      } else if (meta.StoredDataFresh) {
        log().Debugf("core: running pathed search with fresh stored metadata snapshot for %s", meta.SourcePath);
      } else if (!(meta.InfoHash.empty() && meta.TrackerIDs.empty())) {
        log().Debugf("core: running pathed search for tracker presence with existing infohash/tracker IDs for %s",
                     meta.SourcePath);
        reset = false;
      }
      POMEX_RETURN_IF_ERROR(runPathedSearch(ctx, &meta, prep, reset));
      using Step = Result<api::PreparedMetadata> (api::MetadataService::*)(const Context&, api::PreparedMetadata);
      // The steps run in the listed order, each taking over the release and handing back its own
      // version for the next. The moved-from release is not used again when a step fails.
      for (Step step : {&api::MetadataService::EnrichTrackerData, &api::MetadataService::ApplyDarodIrarIDs,
                        &api::MetadataService::ApplyArrData, &api::MetadataService::ResolveExternalIDs,
                        &api::MetadataService::ApplyMediaDetails, &api::MetadataService::ApplyTrackerClaims}) {
        auto next = (services_.Metadata.get()->*step)(ctx, std::move(meta));
        if (!next) return Unexpected(wrapCoreError(next.error()));
        meta = std::move(*next);
      }
      // Cached with an empty summary before the check, so a failing duplicate service does not
      // cost the finished preparation; the entry is stored again with the summary below.
      storeDupeCacheEntry(meta.SourcePath, meta, {}, metaOverrideSignature(meta), true);
    }

    auto pathed = mergeTrackerRemovals(meta.MatchedTrackers, {});
    auto requested = mergeTrackerRemovals(req.TrackersRemove, {});
    bool dry = dryRunOrDebug(req.Options);
    api::PreparedMetadata checkMeta = dry ? dupeCheckDryRunProcessingMeta(meta) : meta;
    // If the request leaves out A and the client already has B, a real run leaves out both. A dry
    // or debug run leaves out just A, so B is still checked.
    auto removals = dry ? requested : mergeTrackerRemovals(requested, pathed);
    auto trackers = ResolveTrackers(req.Trackers, removals, cfg_, log(), fn());
    auto summary = checkGUIDupesWithAuth(ctx, req.Mode, trackers, checkMeta);
    if (!summary) return Unexpected(wrapCoreError(summary.error()));
    // Trackers the client matched were left out of a real run's check, so their results are added
    // here. In a dry run they went through the check themselves and would appear twice.
    if (!dry) *summary = appendPathedDupeResults(std::move(*summary), pathed);
    // Applied to the release itself rather than to the dry run's processed copy, and before
    // caching, so later calls find the record and its summary in agreement.
    applyDupeSummaryToPreparedMeta(&meta, *summary);
    storeDupeCacheEntry(meta.SourcePath, meta, *summary, metaOverrideSignature(meta), true);
    return std::move(*summary);
  };
  auto out = run();
  if (!out) log().Warnf("core: dupe check blocked err=%s", redaction::RedactValue(out.error().Message()));
  return out;
}

}  // namespace pomex::core
