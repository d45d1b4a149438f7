#include "trackers/impl/unit3d/adapter.h"

#include <functional>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "httpclient/client.h"
#include "redaction/redaction.h"
#include "services/description/unit3d/unit3d.h"
#include "trackerdata/client.h"
#include "trackers/catalog.h"
#include "trackers/description_assets_resolve.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/unit3d/description.h"
#include "trackers/impl/unit3d/ids_facts.h"
#include "trackers/impl/unit3d/names.h"
#include "trackers/impl/unit3d/payload.h"
#include "trackers/impl/unit3d/replies.h"
#include "trackers/impl/unit3d/upload_files.h"
#include "trackers/service.h"
#include "trackers/unit3dmeta/unit3dmeta.h"
#include "web/url.h"

namespace pomex::trackers::impl::unit3d {

namespace kit = commonhttp;
namespace descunit3d = services::description::unit3d;

namespace {

using loggerPtr = std::shared_ptr<api::Logger>;

loggerPtr loggerOr(const loggerPtr& logger) { return logger ? logger : std::make_shared<api::NopLogger>(); }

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
  if (assets.Final) return std::string(strings::TrimSpace(assets.Description));
  auto text = buildUnit3DDescription(ctx, id, logger, assets.Description, meta, cfg, trackerCfg, assets.MenuImages,
                                     assets.Screenshots);
  if (text) return std::move(*text);
  if (isContextCancellation(text.error())) return Unexpected(text.error());
  onFailure(text.error());
  return std::string();
}

void addFlags(Unit3DFields& fields, const config::TrackerConfig& tc) {
  fields["mod_queue_opt_in"] = boolFlag(tc.ModQ);
  if (tc.Exclusive) fields["exclusive"] = "1";
}

std::string redacted(std::string_view text) { return redaction::RedactValue(text); }

}  // namespace

std::string defaultUnit3DBaseURL(std::string_view tracker) {
  return unit3dmeta::BaseURL(tracker).value_or("");
}

unit3DURLs resolveUnit3DURLs(std::string_view tracker, std::string_view configuredURL) {
  unit3DURLs u;
  u.base = std::string(strings::TrimSpace(configuredURL));
  if (u.base.empty()) u.base = defaultUnit3DBaseURL(tracker);
  std::string_view trimmed = u.base;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  u.upload = std::string(trimmed) + std::string(kUploadPath);
  return u;
}

std::shared_ptr<Definition> New(std::string_view tracker) {
  return std::make_shared<Definition>(NormalizeTrackerID(tracker));
}

Status Register(trackers::Registry* registry, const std::vector<std::string>& trackers) {
  if (!registry) return OkStatus();
  for (const std::string& id : trackers) {
    if (auto st = registry->Register(New(id)); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  }
  return OkStatus();
}

std::vector<std::string> DefaultTrackers() { return trackersByKind(kKindUnit3D); }

namespace {

Result<api::UploadSummary> uploadUnit3D(const Context& ctx, const UploadRequest& req) {
  const std::string id = NormalizeTrackerID(req.Tracker);
  const loggerPtr logger = loggerOr(req.Logger);
  api::Logger& log = *logger;
  const api::PreparedMetadata& meta = req.Meta;
  log.Infof("trackers: starting upload to %s for release: %s", id, meta.ReleaseName);

  std::string apiKey(strings::TrimSpace(req.TrackerConfig.APIKey));
  if (apiKey.empty()) {
    Error err = errors::New(Sprintf("trackers: %s missing api_key", id));
    log.Errorf("trackers: %s upload aborted: %v", id, err);
    return Unexpected(err);
  }
  if (!meta.ValidDarodIrarSettings) {
    Error err = errors::New(Sprintf("trackers: %s darodirar missing required fields", id));
    log.Errorf("trackers: %s upload aborted: %v", id, err);
    return Unexpected(err);
  }

  unit3DURLs urls = resolveUnit3DURLs(id, req.TrackerConfig.URL);
  log.Debugf("trackers: %s upload URL: %s", id, redacted(urls.upload));

  std::string original = storedReleaseName(meta);
  std::string name = buildUnit3DName(id, meta, req.TrackerConfig);
  if (name == original) {
    log.Debugf("trackers: %s using original name: %s", id, name);
  } else {
    log.Infof("trackers: %s name formatting applied", id);
    log.Infof("  Original: %s", original);
    log.Infof("  Formatted: %s", name);
  }

  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets,
                         takeAssets(ctx, req.Tracker, logger, req.Repo, req.Assets, meta, [&](const Error& err) {
                           log.Warnf("trackers: %s description assets failed: %v", id, err);
                         }));
  POMEX_ASSIGN_OR_RETURN(std::string description,
                         describe(ctx, id, logger, assets, meta, req.AppConfig, req.TrackerConfig,
                                  [&](const Error& err) { log.Warnf("trackers: %s description build failed: %v", id, err); }));
  description = descunit3d::AppendDVDVOBDarodIrarBlock(description, meta);

  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  auto media = loadUnit3DMedia(dbPath, log, meta);
  if (!media) {
    log.Errorf("trackers: %s failed to load media info: %v", id, media.error());
    return Unexpected(media.error());
  }
  auto built = buildUnit3DData(name, description, media->darodirar, media->bdinfo, req);
  if (!built) {
    log.Errorf("trackers: %s failed to build upload data: %v", id, built.error());
    return Unexpected(built.error());
  }
  Unit3DFields fields = std::move(*built);
  if (auto [msg, err] = validateUnit3DTVPayloadMetadata(id, fields, meta); !msg.empty()) {
    log.Warnf("trackers: %s %s", id, msg);
    return Unexpected(err);
  }
  auto has = [&](const char* key) { return fields.contains(key); };
  log.Debugf(
      "trackers: %s payload mapping category=%s category_id=%s type_id=%s meta_type=%q release_type=%q tvdb=%t "
      "season_number=%t episode_number=%t",
      id, resolveUnit3DCategory(meta), fields["category_id"], fields["type_id"], strings::TrimSpace(meta.Type),
      strings::TrimSpace(meta.Release.Type), has("tvdb"), has("season_number"), has("episode_number"));

  addFlags(fields, req.TrackerConfig);
  if (req.TrackerConfig.Exclusive) log.Debugf("trackers: %s marking as exclusive release", id);
  if (req.TrackerConfig.Anon) log.Debugf("trackers: %s uploading anonymously", id);
  if (req.TrackerConfig.ModQ) log.Debugf("trackers: %s opted into moderation queue", id);

  log.Tracef("trackers: %s building multipart form payload", id);
  auto body = buildMultipartPayload(fields, log, req);
  if (!body) {
    log.Errorf("trackers: %s failed to build payload: %v", id, body.error());
    return Unexpected(body.error());
  }

  auto [reqCtx, cancel] = WithTimeout(ctx, kUploadTimeout);
  struct cancelOnExit {
    CancelFunc f;
    ~cancelOnExit() { f(); }
  } release{cancel};

  if (auto parsed = web::ParseURL(urls.upload); !parsed || !parsed->IsAbsolute() || parsed->host.empty()) {
    Error cause = parsed ? errors::New(Sprintf("unsupported upload URL %q", redacted(urls.upload))) : parsed.error();
    log.Errorf("trackers: %s failed to create HTTP request: %v", id, cause);
    return Unexpected(Errorf("trackers: %s build upload request: %w", id, cause));
  }
  httpclient::Request post = httpclient::Request::Post(urls.upload, std::move(body->body), body->contentType);
  trackerdata::SetUnit3DAPIHeaders(&post, apiKey);
  post.headers.Set("Content-Type", body->contentType);
  post.headers.Set("User-Agent", std::string(kUploadUserAgent));
  kit::CapUploadResponse(post);

  log.Debugf("trackers: %s sending upload request...", id);
  auto client = httpclient::New(kUploadTimeout);
  auto resp = client->Do(reqCtx, post);
  if (!resp) {
    log.Errorf("trackers: %s HTTP request failed: %v", id, resp.error());
    return Unexpected(Errorf("trackers: %s upload request: %w", id, resp.error()));
  }
  log.Debugf("trackers: %s received HTTP %d response", id, static_cast<int64_t>(resp->status));

  const bool ok = resp->status >= 200 && resp->status <= 299;
  auto read = kit::ReadUploadResponseBody(*resp, ok, kUploadResponseLimit);
  if (!read) {
    log.Errorf("trackers: %s failed to read response body: %v", id, read.error());
    return Unexpected(Errorf("trackers: %s read response body: %w", id, read.error()));
  }
  if (!ok) {
    Error err = kit::UploadHTTPError(id, resp->status, read->preview);
    log.Errorf("trackers: %s upload request failed: %v", id, err);
    if (!read->preview.empty()) log.Tracef("trackers: %s response body: %s", id, redacted(read->preview));
    return Unexpected(err);
  }
  auto reply = decodeUnit3DUploadResponse(read->body);
  if (!reply) {
    log.Errorf("trackers: %s failed to parse response JSON: %v", id, reply.error());
    log.Tracef("trackers: %s response body: %s", id, redacted(read->preview));
    return Unexpected(Errorf("trackers: %s response json: %w", id, reply.error()));
  }
  if (!reply->Success) {
    std::string detail = kit::ExtractHTTPErrorDetail(read->preview);
    // A JSON reply without error members yields only its own text back: that is no detail.
    if (detail == kit::compactHTTPErrorText(read->preview)) detail.clear();
    if (detail.empty()) detail = kit::RedactErrorDetail(reply->Message);
    if (detail.empty()) detail = "unknown error";
    Error err = errors::New(Sprintf("trackers: %s api error: %s", id, detail));
    log.Errorf("trackers: %s upload rejected: %v", id, err);
    return Unexpected(err);
  }

  api::UploadedTorrent torrent = parseUnit3DUploadArtifact(urls.base, reply->Data);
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
  if (!torrent.DownloadURL.empty()) summary.UploadedTorrents.push_back(std::move(torrent));
  return summary;
}

Result<api::TrackerDryRunEntry> buildUploadDryRunUnit3D(const Context& ctx, const UploadRequest& req) {
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  const std::string id = NormalizeTrackerID(req.Tracker);
  const loggerPtr logger = loggerOr(req.Logger);
  const api::PreparedMetadata& meta = req.Meta;

  if (strings::TrimSpace(req.TrackerConfig.APIKey).empty())
    return Unexpected(errors::New(Sprintf("trackers: %s missing api_key", id)));
  if (!meta.ValidDarodIrarSettings)
    return Unexpected(errors::New(Sprintf("trackers: %s darodirar missing required fields", id)));
  unit3DURLs urls = resolveUnit3DURLs(id, req.TrackerConfig.URL);

  std::string name = buildUnit3DName(id, meta, req.TrackerConfig);
  if (name != storedReleaseName(meta)) logger->Infof("trackers: %s dry-run name formatting applied", id);

  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets,
                         takeAssets(ctx, req.Tracker, logger, req.Repo, req.Assets, meta, [&](const Error& err) {
                           LogDescriptionAssetResolutionFailure(logger, req.Tracker, &err);
                         }));
  POMEX_ASSIGN_OR_RETURN(std::string description, describe(ctx, id, logger, assets, meta, req.AppConfig,
                                                           req.TrackerConfig, [](const Error&) {}));
  description = descunit3d::AppendDVDVOBDarodIrarBlock(description, meta);

  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  POMEX_ASSIGN_OR_RETURN(unit3DMediaTexts media, loadUnit3DMedia(dbPath, *logger, meta));
  POMEX_ASSIGN_OR_RETURN(Unit3DFields fields, buildUnit3DData(name, description, media.darodirar, media.bdinfo, req));
  addFlags(fields, req.TrackerConfig);

  POMEX_ASSIGN_OR_RETURN(std::string torrent, resolveTorrentPath(dbPath, *logger, meta));
  std::string nfo = resolveNFOPath(dbPath, meta);

  api::TrackerDryRunEntry e;
  e.Files.push_back({"torrent", torrent, !strings::TrimSpace(torrent).empty()});
  if (!strings::TrimSpace(nfo).empty()) e.Files.push_back({"nfo", nfo, true});
  auto [msg, _] = validateUnit3DTVPayloadMetadata(id, fields, meta);
  e.Tracker = id;
  e.Status = msg.empty() ? "ready" : "blocked";
  e.Message = msg.empty() ? "dry-run payload generated" : "dry-run payload generated; " + msg;
  e.ReleaseName = name;
  e.Description = description;
  e.Endpoint = redacted(urls.upload);
  e.Payload = std::move(fields);
  return e;
}

}  // namespace

Result<api::UploadSummary> Definition::Upload(const Context& ctx, const UploadRequest& req) {
  if (unit3dmeta::BaseURL(name_)) return uploadUnit3D(ctx, req);
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  if (req.Logger) req.Logger->Infof("trackers: %s upload not implemented (unit3d scaffold)", name_);
  return Unexpected(ErrNotImplemented);
}

Result<api::TrackerDryRunEntry> Definition::BuildUploadDryRun(const Context& ctx, const UploadRequest& req) {
  if (unit3dmeta::BaseURL(name_)) return buildUploadDryRunUnit3D(ctx, req);
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  if (req.Logger) req.Logger->Infof("trackers: dry-run decision=not_implemented tracker=%s", name_);
  return Unexpected(ErrNotImplemented);
}

Result<DescriptionResult> Definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  const loggerPtr logger = loggerOr(req.Logger);
  logger->Debugf("trackers: %s building unit3d description", name_);
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets,
                         takeAssets(ctx, req.Tracker, logger, req.Repo, req.Assets, req.Meta, [&](const Error& err) {
                           logger->Warnf("trackers: description assets failed tracker=%s err=%s", name_,
                                         redacted(err.Message()));
                         }));
  std::string text;
  if (assets.Final) {
    text = std::string(strings::TrimSpace(assets.Description));
  } else {
    POMEX_ASSIGN_OR_RETURN(text, buildUnit3DDescription(ctx, name_, logger, assets.Description, req.Meta,
                                                        req.AppConfig, req.TrackerConfig, assets.MenuImages,
                                                        assets.Screenshots));
  }
  return DescriptionResult{std::string(kDescriptionGroup), std::move(text)};
}

}  // namespace pomex::trackers::impl::unit3d
