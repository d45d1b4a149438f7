// The tracker dry run: what each tracker's upload would send, built from the cached record with
// the release torrent, the ready trackers' torrents injected into the client, and the entries
// returned with secrets and local paths masked.
#include "core/dryrun_internal.h"

#include <algorithm>

#include "api/image_upload_tally.h"
#include "api/progress.h"
#include "base/format.h"
#include <nlohmann/json.hpp>
#include <optional>

#include "base/json.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "core/cache_internal.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/not_prepared.h"
#include "core/request_apply_internal.h"
#include "core/signature_internal.h"
#include "core/tracker_names_internal.h"
#include "logging/sanitize.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"

namespace pomex::core {

namespace {

constexpr std::string_view kReadyStatus = "ready";
constexpr std::string_view kTorrentField = "torrent";
constexpr std::string_view kRedacted = "[REDACTED]";

}  // namespace

// Takes the pictures sent per host and rewrites the feedback of entries that still say "reused"
// for that host. n is the host's total for the whole run, not a share per entry: with 3 sent to
// one host and two such entries, both read "Uploaded 3 screenshots to … for this dry run."
void sayDryRunImageUploads(std::vector<api::TrackerDryRunEntry>& entries, const std::map<std::string, int64_t>& sent) {
  for (const auto& [host, n] : sent) {
    // A host with nothing sent keeps its "reused" feedback, which is then the truth.
    if (n <= 0) continue;
    auto on = [&](const api::TrackerDryRunEntry& e) {
      return strings::EqualFold(strings::TrimSpace(e.ImageHost.SelectedHost), host);
    };
    // An entry whose own resolution sent them says so already.
    if (std::ranges::any_of(entries, [&](const auto& e) { return on(e) && e.ImageHost.Reuploaded; })) continue;
    for (auto& e : entries) {
      // The host is matched trimmed and without regard to case, but the status has to be exactly
      // "reused"; entries with another status keep their own message.
      if (!on(e) || e.ImageHost.Status != "reused") continue;
      e.ImageHost.Status = "reuploaded";
      e.ImageHost.Reuploaded = true;
      e.ImageHost.Message = Sprintf("Uploaded %d %s to %s for this dry run.", n, n == 1 ? "screenshot" : "screenshots", host);
    }
  }
}

// Returns the path of the first present file whose field is "torrent". That match ends the search
// even if its path is blank, so an empty result means either no such file or no path;
// prepareDryRunInjectionMeta treats both alike.
std::string trackerDryRunTorrentPath(const api::TrackerDryRunEntry& entry) {
  for (const auto& f : entry.Files) {
    if (f.Present && strings::EqualFold(strings::TrimSpace(f.Field), kTorrentField)) {
      return std::string(strings::TrimSpace(f.Path));
    }
  }
  return "";
}

namespace {

// The log redaction masks any run of this many hexadecimal digits as a possible hash or key. In a
// payload such a run is mostly what the site is to receive, a stream's Unique ID in the media
// report above all; it is masked there only as a held secret or where a credential stands.
constexpr size_t kLongHexRun = 32;
// Stands in for a kept run while the credential patterns run: letters and digits, so that a run in
// a credential's place (a passkey before "/announce", "api_key=…") is still masked with it.
constexpr std::string_view kKeptRunMark = "pomexKeptRunZ";

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Asks the log redaction itself instead of keeping a second list of names. The probe holds the
// number 0 under the key, so if a string comes back the redaction has replaced it and the key
// counts as sensitive.
bool sensitivePayloadKey(const std::string& key) {
  json::Value probe = json::Value::object();
  probe[key] = 0;
  const json::Value redacted = redaction::RedactPrivateInfo(probe);
  const json::Value* v = json::FindExact(redacted, key);
  return v && v->is_string();
}

// A payload text as the site receives it, with the held secrets and the credentials masked.
std::string shownPayloadText(std::string text) {
  // Has to come before the long runs are cut out. A held secret that is itself 32 or more
  // hexadecimal digits would otherwise go into kept and be put back in clear at the end.
  redaction::MaskHeldSecrets(text);
  std::vector<std::string> kept;
  std::string guarded;
  // Splits the text into runs of hexadecimal digits and other characters. "ID: " followed by 40
  // such digits becomes "ID: pomexKeptRunZ0Z", with the 40 digits in kept[0]; a run of 31 stays in
  // the text as it is.
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && isHex(text[j])) ++j;
    if (j - i >= kLongHexRun) {
      // The closing Z ends the number, so a search for mark 1 cannot hit the start of mark 10:
      // "pomexKeptRunZ1Z" is no part of "pomexKeptRunZ10Z". The number is taken before the push,
      // which makes it the run's index in kept.
      guarded += Sprintf("%s%dZ", kKeptRunMark, static_cast<int64_t>(kept.size()));
      kept.push_back(text.substr(i, j - i));
      i = j;
    } else if (j > i) {
      // The short run is copied whole and i jumps past it. Stepping one digit at a time would
      // measure the rest of the same run again.
      guarded.append(text, i, j - i);
      i = j;
    } else {
      guarded += text[i++];
    }
  }
  // The patterns see the marks, not the long runs, so length alone no longer gets a run masked.
  std::string out = redaction::RedactValue(guarded);
  // Counts down from size - 1 to 0, and an empty kept skips the loop. A restored run holds
  // hexadecimal digits alone and so cannot form another mark.
  for (size_t n = kept.size(); n-- > 0;) {
    const std::string mark = Sprintf("%s%dZ", kKeptRunMark, static_cast<int64_t>(n));
    // A mark that is gone was masked as part of a credential; its run is then dropped and stays
    // hidden.
    if (size_t at = out.find(mark); at != std::string::npos) out.replace(at, mark.size(), kept[n]);
  }
  return out;
}

// A decoded payload value with sensitive members masked and texts shown as above; changed says
// whether anything was masked.
json::Value shownPayloadJSON(const json::Value& v, bool* changed);

// Parses a text only if it starts like a JSON object or array. Blank text, broken JSON and plain
// scalars such as "123" or "true" give nullopt, and the callers then treat them as ordinary text.
std::optional<json::Value> payloadContainer(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty() || (t.front() != '{' && t.front() != '[')) return std::nullopt;
  auto parsed = json::Parse(t);
  if (!parsed || !(parsed->is_object() || parsed->is_array())) return std::nullopt;
  return std::move(*parsed);
}

// Walks the value recursively and builds a masked copy. changed is set but never cleared here, so
// one flag gathers the result of all members and the caller must start it at false. Numbers,
// booleans and null pass through unless they stand under a sensitive key.
json::Value shownPayloadJSON(const json::Value& v, bool* changed) {
  if (v.is_object()) {
    // Written back with its members in byte order, as the log redaction writes JSON.
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    json::Value out = json::Value::object();
    for (const auto& key : keys) {
      // A sensitive key hides its whole member, whatever its type: an object or array under it is
      // replaced by one string and not descended into.
      if (sensitivePayloadKey(key)) {
        out[key] = std::string(kRedacted);
        *changed = true;
      } else {
        out[key] = shownPayloadJSON(v.at(key), changed);
      }
    }
    return out;
  }
  if (v.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& e : v) out.push_back(shownPayloadJSON(e, changed));
    return out;
  }
  if (!v.is_string()) return v;
  const std::string& text = v.get_ref<const std::string&>();
  // A string may itself hold a JSON document, whose members need the same check by key. Masked as
  // plain text, a sensitive member in it would be judged by the text patterns alone.
  if (auto inner = payloadContainer(text)) {
    // A flag of its own, since *changed may already be true from an earlier member. It decides
    // whether this string keeps its original spacing and member order or is written anew.
    bool innerChanged = false;
    json::Value shown = shownPayloadJSON(*inner, &innerChanged);
    if (!innerChanged) return v;
    *changed = true;
    // Goes back as a string, not as a nested object, so the member keeps the type the site
    // receives.
    return json::Marshal(shown);
  }
  std::string shown = shownPayloadText(text);
  if (shown != text) *changed = true;
  return shown;
}

}  // namespace

// Tries three ways in order: a sensitive field name masks the whole value, even an empty one; a
// value that parses as a JSON object or array is masked member by member; anything else is masked
// as text.
std::map<std::string, std::string> redactDryRunPayload(const std::map<std::string, std::string>& payload) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : payload) {
    if (sensitivePayloadKey(key)) {
      out[key] = std::string(kRedacted);
      continue;
    }
    // A JSON document is shown as sent unless a member of it had to be masked.
    if (auto doc = payloadContainer(value)) {
      bool changed = false;
      json::Value shown = shownPayloadJSON(*doc, &changed);
      out[key] = changed ? json::Marshal(shown) : value;
      continue;
    }
    out[key] = shownPayloadText(value);
  }
  return out;
}

// Works on a copy, so the caller's files keep the real paths that the torrent injection reads.
std::vector<api::TrackerDryRunFile> sanitizeTrackerDryRunFiles(const std::vector<api::TrackerDryRunFile>& files) {
  std::vector<api::TrackerDryRunFile> out = files;
  for (auto& f : out) f.Path = logging::SanitizeMessage(f.Path);
  return out;
}

std::vector<api::TrackerDryRunDebugSection> sanitizeTrackerDryRunDebugSections(
    const std::vector<api::TrackerDryRunDebugSection>& sections) {
  std::vector<api::TrackerDryRunDebugSection> out = sections;
  for (auto& s : out) {
    s.Endpoint = logging::SanitizeMessage(s.Endpoint);
    s.Payload = redactDryRunPayload(s.Payload);
    s.Files = sanitizeTrackerDryRunFiles(s.Files);
  }
  return out;
}

// Cleans the free texts, the message and the warnings' messages; the host and the status pass
// through as they are.
api::ImageHostFeedback sanitizeDryRunImageHostFeedback(const api::ImageHostFeedback& feedback) {
  api::ImageHostFeedback out = feedback;
  out.Message = logging::SanitizeMessage(out.Message);
  for (auto& w : out.Warnings) w.Message = logging::SanitizeMessage(w.Message);
  return out;
}

// Meant for the very end of a run. The result is for showing: its file paths have been through the
// log sanitizer, so trackerDryRunTorrentPath should be given the original entries.
std::vector<api::TrackerDryRunEntry> sanitizeTrackerDryRunEntries(const std::vector<api::TrackerDryRunEntry>& entries) {
  std::vector<api::TrackerDryRunEntry> out = entries;
  for (auto& e : out) {
    e.Message = logging::SanitizeMessage(e.Message);
    e.BannedReason = logging::SanitizeMessage(e.BannedReason);
    e.BannedCheckError = logging::SanitizeMessage(e.BannedCheckError);
    e.Endpoint = logging::SanitizeMessage(e.Endpoint);
    e.Payload = redactDryRunPayload(e.Payload);
    e.Files = sanitizeTrackerDryRunFiles(e.Files);
    e.DebugSections = sanitizeTrackerDryRunDebugSections(e.DebugSections);
    e.ImageHost = sanitizeDryRunImageHostFeedback(e.ImageHost);
  }
  return out;
}

// Builds the record for one tracker's injection. It works on a deep copy because the same meta
// serves each ready tracker in turn, and one tracker's torrent path must not carry over to the
// next. A blank file leaves the record's own TorrentPath in place.
Result<api::PreparedMetadata> Core::prepareDryRunInjectionMeta(const std::string& tracker, const std::string& file,
                                                               const api::PreparedMetadata& meta) {
  api::PreparedMetadata copy = deepCopyPreparedMetadata(meta);
  if (std::string f(strings::TrimSpace(file)); !f.empty()) copy.TorrentPath = f;
  // Stays at its defaults if no configured name matches. The configured key is trimmed for the
  // comparison but tracker is not, so the caller passes a normalized ID.
  config::TrackerConfig tc;
  for (const auto& [key, settings] : cfg_.Trackers.Trackers) {
    if (strings::EqualFold(strings::TrimSpace(key), tracker)) {
      tc = settings;
      break;
    }
  }
  auto out = fn().PrepareDryRunInjectionTorrent(cfg_.MainSettings.DBPath, tracker, std::move(copy), tc);
  if (!out) {
    return Unexpected(Errorf("core: tracker dry-run injection torrent artifact tracker=%s: %w", tracker, out.error()));
  }
  return out;
}

// Injects one torrent per ready entry, in entry order. The first error ends the loop and is
// returned, while torrents injected before it stay in the client. Finding no ready entry is logged
// as a warning and counts as success.
Status Core::injectTrackerDryRunTorrents(const Context& ctx, const std::vector<api::TrackerDryRunEntry>& entries,
                                         const api::Request& req, const api::PreparedMetadata& meta,
                                         const api::TorrentResult& releaseTorrent) {
  // Points into entries, which must therefore outlive this call's loop and keep its size.
  std::vector<const api::TrackerDryRunEntry*> ready;
  for (const auto& e : entries) {
    if (strings::EqualFold(strings::TrimSpace(e.Status), kReadyStatus)) {
      ready.push_back(&e);
    } else {
      log().Debugf("core: tracker dry-run skipping client injection for tracker=%s status=%s",
                   strings::TrimSpace(e.Tracker), strings::TrimSpace(e.Status));
    }
  }
  if (ready.empty()) {
    log().Warnf("core: tracker dry-run found no ready tracker payloads for client injection for %s", meta.SourcePath);
    return OkStatus();
  }
  log().Debugf("core: tracker dry-run injecting %d ready tracker torrent(s) for %s",
               static_cast<int64_t>(ready.size()), meta.SourcePath);
  const std::string releasePath(strings::TrimSpace(releaseTorrent.Path));
  for (const auto* e : ready) {
    std::string id = NormalizeTrackerID(e->Tracker);
    POMEX_ASSIGN_OR_RETURN(api::PreparedMetadata injection,
                           prepareDryRunInjectionMeta(id, trackerDryRunTorrentPath(*e), meta));
    api::TorrentResult t;
    t.Path = std::string(strings::TrimSpace(injection.TorrentPath));
    // The path comes from the injection record first and from the release torrent second. If both
    // are blank, this tracker is skipped and the loop goes on.
    if (t.Path.empty()) t.Path = releasePath;
    t.InfoHash = releaseTorrent.InfoHash;
    t.Tracker = id;
    if (t.Path.empty()) {
      log().Debugf("core: tracker dry-run skipping client injection for tracker=%s: no torrent file", id);
      continue;
    }
    if (t.Path == releasePath) {
      log().Debugf("core: tracker dry-run injecting fallback torrent for tracker=%s path=%s", id, t.Path);
    } else {
      log().Debugf("core: tracker dry-run injecting tracker torrent for tracker=%s path=%s", id, t.Path);
    }
    POMEX_RETURN_IF_ERROR(injectPreparedTorrent(ctx, req, injection, t));
  }
  return OkStatus();
}

// Works from a record prepared earlier and refuses with a not-prepared error if the cache has
// none. The body is a lambda so that every failure in it passes the one logging step at the end.
Result<api::TrackerDryRunPreview> Core::FetchTrackerDryRunPreview(const Context& inCtx, api::Request inReq) {
  // Naming trackers and ending up with none is a valid request, not an error: the answer carries
  // the source path and no entries, and no torrent is created.
  auto emptyPreview = [](const std::string& source) {
    api::TrackerDryRunPreview p;
    p.SourcePath = source;
    return p;
  };
  // The pictures this run sends to image hosts (its description groups' preparation among them).
  auto [ctx, uploads] = api::WithImageUploadTally(inCtx);
  auto run = [&]() -> Result<api::TrackerDryRunPreview> {
    api::Request normalized = normalizeExecutionRequest(std::move(inReq));
    POMEX_ASSIGN_OR_RETURN(api::Request req, resolveDescriptionOverrideRequest(ctx, normalized));
    if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
    if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
    if (!services_.Metadata) return Unexpected(errors::New("core: metadata service not configured"));
    if (!services_.Torrents) return Unexpected(errors::New("core: torrent service not configured"));
    if (!services_.Trackers) return Unexpected(errors::New("core: tracker service not configured"));
    log().Debugf("core: tracker dry-run preview request with %d paths", static_cast<int64_t>(req.Paths.size()));
    auto valid = services_.Filesystem->ValidatePaths(ctx, req.Paths);
    if (!valid) return Unexpected(wrapCoreError(valid.error()));
    POMEX_ASSIGN_OR_RETURN(std::string path, singleReleasePath(*valid));
    POMEX_ASSIGN_OR_RETURN(api::UploadOptions opts, applyDefaultOptions(req.Options));
    // Forced on whatever the request says, and before opts is copied into single, so the later
    // steps that take single see it.
    opts.DryRun = true;
    log().Debugf("core: tracker dry-run options resolved path=%s debug=%t dry_run=%t no_seed=%t run_log_level=%s",
                 path, opts.Debug, opts.DryRun, opts.NoSeed, opts.RunLogLevel);
    api::Request single = req;
    single.Paths = {path};
    single.Options = opts;
    // Set before the cache lookup below, because the signature is computed from single.
    single.ExternalIDOverrides = effectiveExternalIDOverrides(req, path);
    auto [signed_, signedFound] = getDupeCache(path, requestOverrideSignature(single, path));

    // Asked on the cached record before the request is applied to it, so a request left without
    // trackers returns before that work is done.
    auto explicitlyEmpty = [&](const api::PreparedMetadata& entryMeta) {
      auto removal = requestPreparedMetaTrackersRemove(entryMeta, single);
      auto resolved = resolveTrackersPreservingExplicitEmpty(req.Trackers, removal, cfg_, log(), false, false, fn());
      return resolved.explicitlyEmpty;
    };
    auto requiresPrepared = [&] {
      return Unexpected(MetadataNotPrepared("tracker dry-run", path));
    };

    api::PreparedMetadata meta;
    // The GUI looks for its own entry for the path first and falls back to the record stored under
    // the request's signature.
    if (req.Mode == api::kModeGUI) {
      auto lookup = lookupGUICachedMetaEntry(path, single);
      if (lookup.found) {
        if (explicitlyEmpty(lookup.entry.meta)) {
          log().Debugf("core: tracker dry-run explicit trackers resolved empty source=%s", lookup.entry.meta.SourcePath);
          return emptyPreview(lookup.entry.meta.SourcePath);
        }
        // An entry already refreshed for a matching request is copied as it stands; any other has
        // the request applied to it again.
        if (lookup.entry.requestRefreshed && cachedPreparedMetaMatchesRequest(path, lookup.entry.meta, single)) {
          meta = deepCopyPreparedMetadata(lookup.entry.meta);
        } else {
          POMEX_ASSIGN_OR_RETURN(meta, applyRequestToCachedPreparedMeta(ctx, lookup.entry.meta, single));
        }
      } else if (signedFound) {
        meta = std::move(signed_);
      } else {
        return requiresPrepared();
      }
    } else {
      // Outside the GUI only the record with the matching signature will do, and the request is
      // still applied to it.
      if (!signedFound) return requiresPrepared();
      if (explicitlyEmpty(signed_)) {
        log().Debugf("core: tracker dry-run explicit trackers resolved empty source=%s", signed_.SourcePath);
        return emptyPreview(signed_.SourcePath);
      }
      POMEX_ASSIGN_OR_RETURN(meta, applyRequestToCachedPreparedMeta(ctx, signed_, single));
    }
    log().Debugf("core: tracker dry-run using cached prepared metadata for %s meta_no_seed=%t req_no_seed=%t", path,
                 meta.Options.NoSeed, single.Options.NoSeed);

    // Resolved again, now against the final record. This also covers the GUI's signature fallback,
    // which skipped the earlier check, and yields the tracker list the build uses.
    auto resolved = resolveTrackersPreservingExplicitEmpty(req.Trackers, trackerResolutionRemoveForRequest(single, meta),
                                                           cfg_, log(), false, false, fn());
    if (resolved.explicitlyEmpty) {
      log().Debugf("core: tracker dry-run explicit trackers resolved empty source=%s", meta.SourcePath);
      return emptyPreview(meta.SourcePath);
    }
    POMEX_ASSIGN_OR_RETURN(meta.DescriptionGroups, resolveCanonicalDescriptionGroups(ctx, meta, single));
    auto torrent = services_.Torrents->Create(ctx, meta);
    if (!torrent) return Unexpected(wrapCoreError(torrent.error()));
    // Has to be set before processing is derived, so that the release torrent's path is in the
    // record the trackers build from and the injection falls back on.
    meta.TorrentPath = torrent->Path;

    api::PreparedMetadata processing = trackerDryRunProcessingMeta(meta, single);
    auto entries = services_.Trackers->BuildUploadDryRun(ctx, processing, resolved.trackers);
    if (!entries) return Unexpected(wrapCoreError(entries.error()));
    annotateDryRunReleaseNames(*entries, processing);
    // A dry run that re-hosts says so, in numbers.
    sayDryRunImageUploads(*entries, uploads->ByHost());
    log().Debugf("core: tracker dry-run torrent ready for %s path=%s no_seed=%t", meta.SourcePath, torrent->Path,
                 meta.Options.NoSeed);
    if (meta.Options.NoSeed) {
      log().Debugf("core: tracker dry-run skipping client injection for %s: no-seed enabled", meta.SourcePath);
    } else {
      POMEX_RETURN_IF_ERROR(injectTrackerDryRunTorrents(ctx, *entries, single, processing, *torrent));
    }
    // Stores meta, not the processing variant made for this run. An injection error returns before
    // this line, so a run that failed there leaves no new record.
    storeDupeCacheEntry(meta.SourcePath, meta, {}, metaOverrideSignature(meta), false);
    api::TrackerDryRunPreview out;
    out.SourcePath = meta.SourcePath;
    // Masked last: the injection above needs the real torrent paths in the entries.
    out.Trackers = sanitizeTrackerDryRunEntries(*entries);
    return out;
  };
  auto out = run();
  // A run its caller canceled was not turned away: the log says it stopped, not why it failed.
  if (!out && inCtx.Done() && errors::Is(inCtx.Err(), ErrCanceled))
    log().Infof("core: tracker dry-run stopped: canceled");
  else if (!out)
    log().Warnf("core: tracker dry-run blocked err=%s", redaction::RedactValue(out.error().Message()));
  return out;
}

}  // namespace pomex::core
