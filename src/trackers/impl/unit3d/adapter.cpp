/*
 * Builds the upload request of one release for a UNIT3D site, or the preview of that request, and
 * interprets the site's reply. Definition::Prepare first refuses ids without a catalog address,
 * then prepareUnit3D checks the settings, builds name, description and form fields in that order
 * and gathers them with the files in a kit::Submission. For an upload, Prepare adds the rules of
 * unit3DReplyRules, which turn the reply into a summary or an error; a dry run gets no rules.
 * Failed asset lookups are reported and leave the description material empty, while cancellation
 * ends the call. BuildDescription runs only the description steps.
 */
#include "trackers/impl/unit3d/adapter.h"

#include <functional>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "redaction/redaction.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/catalog.h"
#include "trackers/description_assets_resolve.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/unit3d/description.h"
#include "trackers/impl/unit3d/ids_facts.h"
#include "trackers/impl/unit3d/names.h"
#include "trackers/impl/unit3d/payload.h"
#include "trackers/impl/unit3d/replies.h"
#include "trackers/impl/unit3d/reply_rules.h"
#include "trackers/impl/unit3d/upload_files.h"
#include "trackers/service.h"
#include "trackers/trackerdata/client.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::trackers::impl::unit3d {

namespace kit = commonhttp;
namespace descunit3d = services::description::unit3d;

namespace {

using loggerPtr = std::shared_ptr<api::Logger>;

// Callers dereference the result without a check, so a null logger is replaced by one that
// discards its lines.
loggerPtr loggerOr(const loggerPtr& logger) { return logger ? logger : std::make_shared<api::NopLogger>(); }

// A blank ReleaseName falls back to ReleaseNameNoTag. prepareUnit3D compares the result with the
// site's name only to choose its log lines; the upload sends the built name.
std::string storedReleaseName(const api::PreparedMetadata& meta) {
  std::string name(strings::TrimSpace(meta.ReleaseName));
  return name.empty() ? std::string(strings::TrimSpace(meta.ReleaseNameNoTag)) : name;
}

// The request's assets, else resolved ones; a failure other than cancellation goes to
// onFailure and leaves the assets empty.
Result<DescriptionAssets> takeAssets(const Context& ctx, const std::string& tracker, const loggerPtr& logger,
                                     const std::shared_ptr<api::MetadataRepository>& repo,
                                     const DescriptionAssets* given, const api::PreparedMetadata& meta,
                                     const std::function<void(const Error&)>& onFailure) {
  auto assets = ResolveDescriptionAssetsWithPrepared(ctx, tracker, repo, logger, given, meta);
  if (assets) return std::move(*assets);
  // Cancellation must leave here as an error: taken for a missing asset, it would let a cancelled
  // call go on with an empty description.
  if (isContextCancellation(assets.error())) return Unexpected(Errorf("trackers: %w", assets.error()));
  onFailure(assets.error());
  return DescriptionAssets{};
}

// The finished text of Final assets, else the built description; a failure other than
// cancellation goes to onFailure and leaves the description empty.
Result<std::string> describe(const Context& ctx, const std::string& id, const loggerPtr& logger,
                             const DescriptionAssets& assets, const api::PreparedMetadata& meta,
                             const config::Config& cfg, const config::TrackerConfig& trackerCfg,
                             const std::function<void(const Error&)>& onFailure) {
  // Final text bypasses the builder and is only trimmed, so "  Release notes here.  " is sent as
  // "Release notes here.".
  if (assets.Final) return std::string(strings::TrimSpace(assets.Description));
  auto text = buildUnit3DDescription(ctx, id, logger, assets.Description, meta, cfg, trackerCfg, assets.MenuImages,
                                     assets.Screenshots);
  if (text) return std::move(*text);
  if (isContextCancellation(text.error())) return Unexpected(text.error());
  onFailure(text.error());
  return std::string();
}

// mod_queue_opt_in goes into every form with its value from boolFlag, but "exclusive" is added
// only when set, so an ordinary upload does not carry that key at all.
void addFlags(Unit3DFields& fields, const config::TrackerConfig& tc) {
  fields["mod_queue_opt_in"] = boolFlag(tc.ModQ);
  if (tc.Exclusive) fields["exclusive"] = "1";
}

// For text that is logged or shown. The address that the request uses is kept unredacted in
// sub.url.
std::string redacted(std::string_view text) { return redaction::RedactValue(text); }

}  // namespace

// An unknown id yields an empty string, not an error; Prepare turns such ids away before any URL
// is resolved.
std::string defaultUnit3DBaseURL(std::string_view tracker) {
  return unit3dmeta::BaseURL(tracker).value_or("");
}

unit3DURLs resolveUnit3DURLs(std::string_view tracker, std::string_view configuredURL) {
  unit3DURLs u;
  u.base = std::string(strings::TrimSpace(configuredURL));
  if (u.base.empty()) u.base = defaultUnit3DBaseURL(tracker);
  // A view into u.base: u.base must stay unchanged until u.upload has been built from it.
  std::string_view trimmed = u.base;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  u.upload = std::string(trimmed) + std::string(kUploadPath);
  return u;
}

// The id is normalised before it becomes the adapter's name, so " nosuch " is registered and
// looked up as "NOSUCH".
std::shared_ptr<Definition> New(std::string_view tracker) {
  return std::make_shared<Definition>(NormalizeTrackerID(tracker));
}

Status Register(trackers::Registry* registry, const std::vector<std::string>& trackers) {
  if (!registry) return OkStatus();
  for (const std::string& id : trackers) {
    // Ids registered before a refusal stay registered; nothing here takes them back. The prefix is
    // added even when the registry's own message already starts with "trackers:".
    if (auto st = registry->Register(New(id)); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  }
  return OkStatus();
}

std::vector<std::string> DefaultTrackers() { return trackersByKind(kKindUnit3D); }

namespace {

// What the upload and its dry run share, built once per call.
struct unit3DPrepared {
  // Kept beside the submission because the reply rules need the base address after sub has been
  // moved out.
  unit3DURLs urls;
  kit::Submission sub;
  Error tvError;  // set when the TV check blocks the release
};

// Builds the request of the upload or the dry run; the two differ only in what they log.
Result<unit3DPrepared> prepareUnit3D(const Context& ctx, const UploadRequest& req, SiteAdapter::Purpose purpose) {
  // Besides the logging, this decides whether a failed TV check stops the call and how the file
  // parts are found.
  const bool upload = purpose == SiteAdapter::Purpose::kUpload;
  const std::string id = NormalizeTrackerID(req.Tracker);
  const loggerPtr logger = loggerOr(req.Logger);
  api::Logger& log = *logger;
  const api::PreparedMetadata& meta = req.Meta;
  // Ends the call with a settings error. The text is logged before err is moved into Classify, and
  // a dry run leaves the reporting to its caller.
  auto aborted = [&](Error err) {
    if (upload) log.Errorf("trackers: %s upload aborted: %v", id, err);
    return Unexpected(kit::Classify(kit::UploadErrorKind::kSettings, id, std::move(err)));
  };
  if (upload) log.Infof("trackers: starting upload to %s for release: %s", id, meta.ReleaseName);

  // The key is trimmed once here and that copy goes into the headers, so a key of spaces counts as
  // missing and stops the call before anything is built.
  std::string apiKey(strings::TrimSpace(req.TrackerConfig.APIKey));
  if (apiKey.empty()) return aborted(errors::New(Sprintf("trackers: %s missing api_key", id)));
  if (!meta.ValidDarodIrarSettings)
    return aborted(errors::New(Sprintf("trackers: %s darodirar missing required fields", id)));

  unit3DPrepared out;
  out.urls = resolveUnit3DURLs(id, req.TrackerConfig.URL);
  if (upload) log.Debugf("trackers: %s upload URL: %s", id, redacted(out.urls.upload));

  std::string original = storedReleaseName(meta);
  std::string name = buildUnit3DName(id, meta, req.TrackerConfig);
  if (!upload) {
    if (name != original) log.Infof("trackers: %s dry-run name formatting applied", id);
  } else if (name == original) {
    log.Debugf("trackers: %s using original name: %s", id, name);
  } else {
    log.Infof("trackers: %s name formatting applied", id);
    log.Infof("  Original: %s", original);
    log.Infof("  Formatted: %s", name);
  }

  // The callback only reports the failure; takeAssets then returns empty assets and the
  // preparation continues.
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets,
                         takeAssets(ctx, req.Tracker, logger, req.Repo, req.Assets, meta, [&](const Error& err) {
                           if (upload) {
                             log.Warnf("trackers: %s description assets failed: %v", id, err);
                           } else {
                             LogDescriptionAssetResolutionFailure(logger, req.Tracker, &err);
                           }
                         }));
  POMEX_ASSIGN_OR_RETURN(std::string description,
                         describe(ctx, id, logger, assets, meta, req.AppConfig, req.TrackerConfig, [&](const Error& err) {
                           if (upload) log.Warnf("trackers: %s description build failed: %v", id, err);
                         }));
  // Appended after describe, so Final text from the request gets the block as well as built text.
  description = descunit3d::AppendDVDVOBDarodIrarBlock(description, meta);

  // Shared exit for failures while loading media, building fields or collecting files: it
  // classifies them as kPrepare, and logs them for an upload only.
  auto prepareFailed = [&](std::string_view what, const Error& err) {
    if (upload) log.Errorf("trackers: %s failed to %s: %v", id, what, err);
    return Unexpected(kit::Classify(kit::UploadErrorKind::kPrepare, id, err));
  };
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  // Loaded before the fields, because buildUnit3DData takes both report texts as arguments.
  auto media = loadUnit3DMedia(dbPath, log, meta);
  if (!media) return prepareFailed("load media info", media.error());
  auto built = buildUnit3DData(name, description, media->darodirar, media->bdinfo, req);
  if (!built) return prepareFailed("build upload data", built.error());
  Unit3DFields fields = std::move(*built);
  // Reads the finished fields, so it has to follow buildUnit3DData. An upload stops here as
  // kBlocked, before any files are collected; a dry run carries on and puts the message into its
  // result further down.
  auto [tvMessage, tvError] = validateUnit3DTVPayloadMetadata(id, fields, meta);
  if (upload && !tvMessage.empty()) {
    log.Warnf("trackers: %s %s", id, tvMessage);
    return Unexpected(kit::Classify(kit::UploadErrorKind::kBlocked, id, tvError));
  }
  if (upload) {
    // These three fields are optional, so the log line tells whether each is present and not what
    // it holds.
    auto has = [&](const char* key) { return fields.contains(key); };
    log.Debugf(
        "trackers: %s payload mapping category=%s category_id=%s type_id=%s meta_type=%q release_type=%q tvdb=%t "
        "season_number=%t episode_number=%t",
        id, resolveUnit3DCategory(meta), fields["category_id"], fields["type_id"], strings::TrimSpace(meta.Type),
        strings::TrimSpace(meta.Release.Type), has("tvdb"), has("season_number"), has("episode_number"));
  }

  // Has to come before the loop that copies fields into sub.fields, since later changes to the map
  // would not reach the request.
  addFlags(fields, req.TrackerConfig);
  if (upload) {
    if (req.TrackerConfig.Exclusive) log.Debugf("trackers: %s marking as exclusive release", id);
    if (req.TrackerConfig.Anon) log.Debugf("trackers: %s uploading anonymously", id);
    if (req.TrackerConfig.ModQ) log.Debugf("trackers: %s opted into moderation queue", id);
    log.Tracef("trackers: %s building multipart form payload", id);
    log.Tracef("trackers: adding %d form fields to payload", static_cast<int64_t>(fields.size()));
  }

  kit::Submission& sub = out.sub;
  if (upload) {
    auto files = buildUnit3DUploadFiles(log, req);
    if (!files) return prepareFailed("build payload", files.error());
    sub.files = std::move(*files);
  } else {
    POMEX_ASSIGN_OR_RETURN(std::string torrent, resolveTorrentPath(dbPath, log, meta));
    sub.files.push_back({"torrent", "", torrent, "", ""});
    // The NFO is optional: a blank path just leaves the entry out, whereas a torrent that cannot
    // be resolved ends the dry run.
    if (std::string nfo = resolveNFOPath(dbPath, meta); !strings::TrimSpace(nfo).empty())
      sub.files.push_back({"nfo", "", nfo, "", ""});
  }
  sub.tracker = id;
  sub.url = out.urls.upload;
  // url keeps the address whole, while endpoint holds the redacted form.
  sub.endpoint = redacted(out.urls.upload);
  trackerdata::SetUnit3DAPIHeaders(&sub.headers, apiKey);
  sub.headers.Set("User-Agent", std::string(kUploadUserAgent));
  sub.timeout = kUploadTimeout;
  sub.max_reply_bytes = kUploadReplyCap;
  for (const auto& [k, v] : fields) sub.fields.Add(k, v);
  sub.release_name = name;
  sub.description = std::move(description);
  // Only a dry run gets this far with a TV message. It then reads "dry-run payload generated;
  // canonical TV season/episode missing..." and has the status "blocked".
  if (!tvMessage.empty()) {
    sub.blocked = tvMessage;
    sub.dry_run_message = std::string(kit::kDryRunGenerated) + "; " + tvMessage;
  }
  out.tvError = tvError;
  return out;
}

}  // namespace

// A 2xx reply is a JSON object whose "success" says whether the site took the upload.
kit::ReplyRules unit3DReplyRules(const std::string& id, const loggerPtr& logger, const std::string& baseURL) {
  kit::ReplyRules rules;
  rules.failure_limit = kUploadResponseLimit;
  // The lambda holds copies of id, logger and baseURL because it runs after this function has
  // returned. It dereferences the logger unchecked, so callers must pass a non-null one, as
  // Prepare does through loggerOr.
  rules.accept = [id, logger, baseURL](const kit::Reply& r) -> Result<api::UploadSummary> {
    api::Logger& log = *logger;
    // A refusal whose field errors stand under "data" is a refusal, not an unreadable reply.
    auto reply = readUnit3DUploadReply(r.body);
    // An unreadable reply is classified as kBadReply with its HTTP status. The body itself appears
    // only at trace level, redacted.
    if (!reply) {
      log.Errorf("trackers: %s failed to parse response JSON: %v", id, reply.error());
      log.Tracef("trackers: %s response body: %s", id, redacted(r.preview));
      return Unexpected(kit::Classify(kit::UploadErrorKind::kBadReply, id,
                                      Errorf("trackers: %s response json: %w", id, reply.error()), r.status));
    }
    // The reason is looked for in the error members first, then in the reply's message, and ends
    // as "unknown error" when both are empty, as for {"success":false,"message":""}.
    if (!reply->Success) {
      std::string detail = kit::ExtractHTTPErrorDetail(r.preview);
      // A JSON reply without error members yields only its own text back: that is no detail.
      if (detail == kit::compactHTTPErrorText(r.preview)) detail.clear();
      if (detail.empty()) detail = kit::RedactErrorDetail(reply->Message);
      if (detail.empty()) detail = "unknown error";
      // The site's own words follow: it turned the upload away.
      Error err = errors::New(Sprintf("trackers: %s refused the upload: %s", id, detail));
      log.Errorf("trackers: %s upload rejected: %v", id, err);
      return Unexpected(err);
    }
    // baseURL completes a relative "data" value: "/torrent/download/77.abcdef" becomes a download
    // address on the site that took the upload.
    api::UploadedTorrent torrent = parseUnit3DUploadArtifact(baseURL, reply->Data);
    // The parser is not given the tracker id, so the record gets it here.
    torrent.Tracker = id;
    if (!torrent.TorrentID.empty()) {
      log.Infof("trackers: %s upload succeeded - torrent ID: %s", id, torrent.TorrentID);
    } else {
      log.Infof("trackers: %s upload succeeded", id);
    }
    if (!torrent.DownloadURL.empty()) log.Infof("trackers: %s download URL: %s", id, redacted(torrent.DownloadURL));
    if (!torrent.TorrentURL.empty()) log.Infof("trackers: %s torrent URL: %s", id, redacted(torrent.TorrentURL));
    api::UploadSummary summary;
    summary.Uploaded = 1;
    // An accepted upload without a download address still counts as one but lists no torrent. The
    // move has to stay below the log lines that read the record.
    if (!torrent.DownloadURL.empty()) summary.UploadedTorrents.push_back(std::move(torrent));
    return summary;
  };
  return rules;
}

Result<PreparedUpload> Definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  const bool upload = purpose == Purpose::kUpload;
  if (!unit3dmeta::BaseURL(Name())) {
    // Cancellation is reported ahead of ErrNotImplemented, so a cancelled call on an unknown id
    // ends as cancelled.
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    if (req.Logger) {
      if (upload) {
        req.Logger->Infof("trackers: %s upload not implemented (unit3d scaffold)", Name());
      } else {
        req.Logger->Infof("trackers: dry-run decision=not_implemented tracker=%s", Name());
      }
    }
    return Unexpected(ErrNotImplemented);
  }
  if (!upload && ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  POMEX_ASSIGN_OR_RETURN(unit3DPrepared prepared, prepareUnit3D(ctx, req, purpose));
  PreparedUpload out;
  out.submission = std::move(prepared.sub);
  // prepared.sub was moved from just above, so the id is read from out.submission; prepared.urls
  // is still intact.
  if (upload) out.rules = unit3DReplyRules(out.submission.tracker, loggerOr(req.Logger), prepared.urls.base);
  return out;
}

std::string Definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const {
  return buildUnit3DName(Name(), meta, settings);
}

Result<DescriptionResult> Definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  const loggerPtr logger = loggerOr(req.Logger);
  const std::string name = Name();
  logger->Debugf("trackers: %s building unit3d description", name);
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets,
                         takeAssets(ctx, req.Tracker, logger, req.Repo, req.Assets, req.Meta, [&](const Error& err) {
                           logger->Warnf("trackers: description assets failed tracker=%s err=%s", name,
                                         redacted(err.Message()));
                         }));
  std::string text;
  if (assets.Final) {
    text = std::string(strings::TrimSpace(assets.Description));
  } else {
    // Here a failed build is returned to the caller, whereas prepareUnit3D goes on with an empty
    // description. Failed assets are only logged in both.
    POMEX_ASSIGN_OR_RETURN(text, buildUnit3DDescription(ctx, name, logger, assets.Description, req.Meta, req.AppConfig,
                                                        req.TrackerConfig, assets.MenuImages, assets.Screenshots));
  }
  return DescriptionResult{std::string(kDescriptionGroup), std::move(text)};
}

}  // namespace pomex::trackers::impl::unit3d
