#include "trackers/impl/hdt/adapter.h"

#include <filesystem>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/description_assets_resolve.h"
#include "trackers/form_site.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/page_probe.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::hdt {

namespace kit = commonhttp;
namespace unit3ddesc = services::description::unit3d;

namespace {

const std::vector<std::string> kHDTIDPatterns = {R"(details\.php\?id=([a-zA-Z0-9]+))"};

std::string hdtTrim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

std::string hdtReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

std::string hdtCollapseSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  if (space) out += ' ';
  return out;
}

std::string hdtHost(const std::string& base) {
  auto url = web::ParseURL(base);
  if (url && !url->host.empty()) return url->host;
  return std::string(kDefaultHost);
}

Result<kit::CookieSession> hdtCookies(const Context& ctx, const std::string& dbPath, const std::string& base) {
  auto session = kit::CookieSession::Load(ctx, std::make_shared<kit::DatabaseCookieStore>(dbPath),
                                          std::string(kTrackerID), hdtHost(base));
  if (!session) return Unexpected(Errorf("trackers: %w", session.error()));
  return session;
}

Result<std::string> hdtFetchToken(const Context& ctx, const std::string& base, const kit::CookieSession& session) {
  kit::PageFetch fetch;
  fetch.url = base + std::string(kUploadPath);
  fetch.cookies = session.Cookies();
  fetch.max_bytes = kTokenPageLimit;
  auto page = kit::FetchPage(ctx, fetch);
  if (!page) return Unexpected(Errorf("trackers: HDT token request: %w", page.error()));
  std::optional<std::string> token = kit::ProbeToken(page->body, "csrfToken", static_cast<size_t>(kTokenPageLimit));
  if (!token || hdtTrim(*token).empty()) return Unexpected(Errorf("trackers: HDT csrf token not found"));
  return hdtTrim(*token);
}

DescriptionAssets hdtAssets(const Context& ctx, std::string_view tracker, const std::shared_ptr<api::Logger>& logger,
                            const std::shared_ptr<api::MetadataRepository>& repo, const DescriptionAssets* given,
                            const api::PreparedMetadata& meta, bool logFailure) {
  auto resolved = ResolveDescriptionAssetsWithPrepared(ctx, tracker, repo, logger, given, meta);
  if (resolved) return std::move(*resolved);
  if (logFailure) LogDescriptionAssetResolutionFailure(logger, tracker, &resolved.error());
  return {};
}

std::optional<kit::FileField> hdtNFO(const api::PreparedMetadata& meta) {
  std::string from = hdtTrim(meta.DarodIrarTextPath);
  if (from.empty()) from = hdtTrim(meta.SourcePath);
  if (from.empty()) return std::nullopt;
  auto found = kit::ReadFirstMatching(std::filesystem::path(from).parent_path().string(), {"*.nfo"});
  if (!found) return std::nullopt;
  kit::FileField f;
  f.FieldName = "nfos";
  f.FileName = std::filesystem::path(found->second).filename().string();
  f.Content = std::move(found->first);
  return f;
}

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req, const std::string& base,
                                       bool dryRun) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  uploadState st;
  st.baseURL = base;
  POMEX_ASSIGN_OR_RETURN(kit::CookieSession session, hdtCookies(ctx, dbPath, base));
  std::string token(kDryRunToken);
  if (!dryRun) {
    POMEX_ASSIGN_OR_RETURN(token, hdtFetchToken(ctx, base, session));
  }
  st.jar = session.Jar();
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  st.torrentPath = std::move(*torrent);
  DescriptionAssets assets = hdtAssets(ctx, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker),
                                       req.Logger, req.Repo, req.Assets, req.Meta, true);
  st.description = buildDescription(req.Meta, req.AppConfig, req.Logger, assets);
  st.fields = formFields(req.Meta, req.TrackerConfig, st.description, token);
  st.name = st.fields["filename"];
  if (hdtTrim(req.Meta.Release.Resolution).empty()) st.blocked = "missing resolution";
  st.nfo = hdtNFO(req.Meta);
  return st;
}

kit::Submission hdtSubmission(const uploadState& st) {
  kit::Submission sub;
  sub.tracker = std::string(kTrackerID);
  sub.url = st.baseURL + std::string(kUploadPath);
  sub.endpoint = sub.url;
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  sub.files.push_back({"torrent", "", st.torrentPath, "", ""});
  if (st.nfo) sub.files.push_back(*st.nfo);
  sub.cookie_jar = st.jar;
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.blocked = st.blocked;
  return sub;
}

kit::ReplyRules hdtReplyRules(const UploadRequest& req, const uploadState& st, const kit::Locals& locals) {
  kit::ReplyRules rules;
  rules.success = [](int status) { return status >= 200 && status <= 399; };
  rules.failure_limit = kFailureBodyLimit;
  rules.failure_artifact = ".html";
  rules.read_step = "read upload response";
  rules.accept = [base = st.baseURL, locals](const kit::Reply& reply) -> Result<api::UploadSummary> {
    std::string id = kit::ExtractID(reply.final_url, reply.body, kHDTIDPatterns).value_or("");
    if (id.empty() && !strings::Contains(reply.final_url, kSuccessText) &&
        !strings::Contains(reply.body, kSuccessText)) {
      if (locals.meta)
        (void)kit::WriteFailureArtifact(locals.db_path, kTrackerID, kit::kFailureArtifactName, reply.preview,
                                        *locals.meta, ".html");
      return Unexpected(kit::UploadHTTPError(kTrackerID, reply.status, reply.preview));
    }
    std::string page = reply.final_url;
    if (!id.empty() && !strings::Contains(page, "details.php?id=")) page = base + std::string(kDetailsPath) + id;
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back({std::string(kTrackerID), id, page, page, ""});
    return summary;
  };
  std::string announce = hdtTrim(req.TrackerConfig.AnnounceURL);
  if (announce.empty()) return rules;
  rules.after = [dbPath = req.AppConfig.MainSettings.DBPath, meta = req.Meta, announce, uploaded = st.torrentPath](
                    const Context&, api::UploadSummary& summary) -> Status {
    api::UploadedTorrent& torrent = summary.UploadedTorrents.front();
    auto artifact = ResolveTrackerTorrentArtifactPath(dbPath, kTrackerID, meta);
    if (!artifact) return Unexpected(Errorf("trackers: %w", artifact.error()));
    auto written = WritePersonalizedTorrent(uploaded, *artifact, announce, torrent.TorrentURL, kTorrentSource);
    if (!written) return Unexpected(Errorf("trackers: %w", written.error()));
    torrent.TorrentPath = *artifact;
    return OkStatus();
  };
  return rules;
}

std::shared_ptr<api::Logger> hdtLogger(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

}  // namespace

std::string resolveBaseURL(std::string_view setting) {
  std::string s = hdtTrim(setting);
  if (s.empty()) return std::string(kDefaultBaseURL);
  if (auto url = web::ParseURL(s); url && !url->host.empty()) {
    return "https://" + url->HostPort();
  }
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string resolveName(const api::PreparedMetadata& meta) {
  std::string name = hdtTrim(meta.ReleaseName);
  std::string type = hdtTrim(meta.Type);
  if ((strings::EqualFold(type, "WEBDL") || strings::EqualFold(type, "WEBRIP") || strings::EqualFold(type, "ENCODE")) &&
      !meta.Audio.empty()) {
    std::string audio = meta.Audio;
    if (size_t blank = audio.find(' '); blank != std::string::npos) audio.erase(blank, 1);
    if (size_t at = name.find(meta.Audio); at != std::string::npos) name.replace(at, meta.Audio.size(), audio);
  }
  name = hdtReplaceAll(std::move(name), " DV ", " DoVi ");
  name = hdtReplaceAll(std::move(name), "BluRay REMUX", "Blu-ray Remux");
  name = hdtCollapseSpace(name);
  name = hdtReplaceAll(std::move(name), ":", "");
  return hdtTrim(name);
}

std::string resolveIMDbURL(const api::PreparedMetadata& meta) {
  return kit::ResolveDatabaseLinks(meta, {.imdb = kit::IMDbLink::kRecordWhenPresent}).imdb;
}

int resolveCategoryID(const api::PreparedMetadata& meta) {
  std::string word = hdtTrim(meta.ExternalIDs.Category);
  if (word.empty()) word = hdtTrim(meta.DarodIrarCategory);
  word = strings::ToUpper(word);
  const std::string res = hdtTrim(meta.Release.Resolution);
  const bool uhd = res == "2160p";
  const bool fullHD = res == "1080p" || res == "1080i";
  const bool disc =
      strings::EqualFold(hdtTrim(meta.DiscType), "BDMV") || strings::EqualFold(hdtTrim(meta.Type), "DISC");
  const bool remux = strings::EqualFold(hdtTrim(meta.Type), "REMUX");
  const bool uhdRemux = remux && strings::EqualFold(hdtTrim(meta.UHD), "UHD");
  if (word == "TV") {
    if (disc) return uhd ? 72 : 59;
    if (remux) return uhd && uhdRemux ? 73 : 60;
    return uhd ? 65 : fullHD ? 30 : 38;
  }
  if (disc) return uhd ? 70 : 1;
  if (remux) return uhd && uhdRemux ? 71 : 2;
  return uhd ? 64 : fullHD ? 5 : 3;
}

std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              const std::string& description, const std::string& token) {
  std::map<std::string, std::string> f = {
      {"filename", resolveName(meta)},
      {"category", Sprintf("%d", static_cast<int64_t>(resolveCategoryID(meta)))},
      {"info", description},
      {"csrfToken", token},
      {"season", meta.TVPack ? "true" : "false"},
      {"anonymous", tc.Anon ? "true" : "false"},
  };
  if (!meta.Is3D.empty()) f["3d"] = "true";
  const std::string hdr = strings::ToUpper(hdtTrim(meta.HDR));
  if (strings::Contains(hdr, "HDR")) f["HDR10"] = "true";
  if (strings::Contains(hdr, "HDR10+")) f["HDR10Plus"] = "true";
  if (strings::Contains(hdr, "DV")) f["DolbyVision"] = "true";
  if (std::string imdb = resolveIMDbURL(meta); !imdb.empty()) f["infosite"] = imdb + "/";
  return f;
}

std::string screenshotBlock(const std::vector<api::ScreenshotImage>& images) {
  std::vector<std::string> items;
  for (const api::ScreenshotImage& s : images) {
    std::string raw = hdtTrim(s.RawURL);
    if (raw.empty()) continue;
    items.push_back("<a href='" + raw + "'><img src='" + hdtTrim(s.ImgURL) + "' height=137></a> ");
  }
  if (items.empty()) return "";
  return "[center]" + strings::Join(items, " ") + "[/center]";
}

std::string buildDescription(const api::PreparedMetadata& meta, const config::Config& cfg,
                             const std::shared_ptr<api::Logger>& logger, const DescriptionAssets& assets) {
  if (assets.Final) return hdtTrim(assets.Description);
  const std::string& dbPath = cfg.MainSettings.DBPath;
  std::vector<std::string> parts;
  auto add = [&](std::string_view part) {
    if (!part.empty()) parts.emplace_back(part);
  };
  add(hdtTrim(cfg.Description.CustomDescriptionHeader));
  if (cfg.Description.AddLogo && meta.ExternalMetadata.TMDB) {
    std::string logo = hdtTrim(meta.ExternalMetadata.TMDB->TMDBLogo);
    if (!logo.empty()) {
      if (logo.front() == '/') logo.erase(0, 1);
      add("[center][img]" + std::string(kTMDBLogoW300) + logo + "[/img][/center]");
    }
  }
  if (!hdtTrim(meta.EpisodeOverview).empty()) {
    add("[center]" + hdtTrim(meta.EpisodeTitle) + "[/center]");
    add("[center]" + hdtTrim(meta.EpisodeOverview) + "[/center]");
  }
  if (std::string report = kit::ReadBDinfoOrDarodIrar(dbPath, meta); !report.empty()) add("[pre]" + report + "[/pre]");
  add(hdtTrim(assets.Description));
  if (!assets.MenuImages.empty()) {
    add(hdtTrim(cfg.Description.DiscMenuHeader));
    add(screenshotBlock(assets.MenuImages));
  }
  add(hdtTrim(cfg.Description.ScreenshotHeader));
  if (unit3ddesc::ShouldIncludeTonemappedHeader(assets.Screenshots, meta, cfg))
    add(hdtTrim(cfg.Description.TonemappedHeader));
  add(screenshotBlock(assets.Screenshots));
  add(hdtTrim(cfg.Description.CustomSignature));
  add(kit::SignatureLine({kit::kRightFrame, 1}));
  std::string out = services::bbcode::FinalizeTrackerDescription(kTrackerID, hdtTrim(strings::Join(parts, "\n\n")));
  if (meta.Options.Debug) unit3ddesc::SaveDescriptionDebug(kTrackerID, dbPath, out, logger, meta);
  return out;
}

Result<api::UploadSummary> uploadTo(const Context& ctx, const UploadRequest& req, const std::string& base) {
  POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, req, base, false));
  if (!st.blocked.empty()) return Unexpected(Errorf("trackers: HDT %s", st.blocked.c_str()));
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, hdtLogger(req.Logger)};
  return kit::Submit(ctx, hdtSubmission(st), hdtReplyRules(req, st, locals), locals);
}

Result<api::TrackerDryRunEntry> dryRunTo(const Context& ctx, const UploadRequest& req, const std::string& base) {
  POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, req, base, true));
  kit::Submission sub = hdtSubmission(st);
  sub.files.resize(1);  // the NFO is not listed
  api::TrackerDryRunEntry entry = kit::DryRunEntry(sub);
  entry.Message = st.blocked.empty() ? std::string(kit::kDryRunGenerated) : st.blocked;
  return entry;
}

std::string definition::Name() const { return std::string(kTrackerID); }

Result<api::UploadSummary> definition::Upload(const Context& ctx, const UploadRequest& req) {
  return uploadTo(ctx, req, resolveBaseURL(req.TrackerConfig.URL));
}

Result<api::TrackerDryRunEntry> definition::BuildUploadDryRun(const Context& ctx, const UploadRequest& req) {
  return dryRunTo(ctx, req, resolveBaseURL(req.TrackerConfig.URL));
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets = hdtAssets(ctx, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker),
                                       req.Logger, req.Repo, req.Assets, req.Meta, false);
  return DescriptionResult{std::string(kDescriptionGroup),
                           buildDescription(req.Meta, req.AppConfig, req.Logger, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

}  // namespace pomex::trackers::impl::hdt
