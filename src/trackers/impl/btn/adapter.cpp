/*
 * Turns an upload request into a form submission plus the rules that judge the site's reply, and
 * builds the same submission for a dry run from placeholder or autofilled fields. An upload goes
 * through local checks, the release torrent, a signed-in session, the season pack reservation and
 * the autofill answer before its form is built. What must outlive that preparation sits in one
 * shared btnUpload, held by the reply rules and by the prepared upload. The accept rule writes ids
 * and the per-tracker path into it and the after rule reads them, so accept has to run first. The
 * after rule then gets the finished torrent by a local copy, a site download or the API.
 */
#include "trackers/impl/btn/adapter.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "trackers/impl/btn/autofill.h"
#include "trackers/impl/btn/form.h"
#include "trackers/impl/btn/names.h"
#include "trackers/impl/btn/retrieval.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::btn {

namespace kit = commonhttp;

namespace {

// Later code calls the logger without testing it, so a request that brings none gets one that does
// nothing.
std::shared_ptr<api::Logger> loggerOf(const std::shared_ptr<api::Logger>& logger) {
  if (logger) return logger;
  return std::make_shared<api::NopLogger>();
}

bool isFile(std::string_view path) {
  std::error_code ec;
  // The error_code overload answers false for a missing or unreadable path, where the other
  // overload would throw.
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), ec);
}

// An unset callback counts as "not mixed"; calling an empty std::function would throw
// std::bad_function_call.
bool mixedTags(const AdapterOptions& options, const api::PreparedMetadata& meta) {
  return options.mixedGroupTags && options.mixedGroupTags(meta);
}

std::string fileName(std::string_view path) { return std::filesystem::path(std::string(path)).filename().string(); }

}  // namespace

// A search that finds nothing becomes an error in the adapter's own words. Uploads add a kind to
// it, and dry runs return it as it is.
Result<std::string> resolveTorrentPath(std::string_view dbPath, const api::PreparedMetadata& meta) {
  if (auto found = kit::FindReleaseTorrent(dbPath, meta)) return *found;
  return Unexpected(errors::New("trackers: BTN torrent file not found"));
}

Result<std::string> resolveTrackerTorrentPath(std::string_view dbPath, std::string_view tracker,
                                              const api::PreparedMetadata& meta) {
  return ResolveReturnedTorrentPath(dbPath, tracker, meta);
}

std::string resolveBTNSceneNFOPath(const api::PreparedMetadata& meta) {
  // Either the flag or a scene name that isn't blank makes a scene release. With Scene false and
  // SceneName "  " the result is "", even if SceneNFOPath names a real file.
  if (!meta.Scene && strings::TrimSpace(meta.SceneName).empty()) return "";
  const std::string p(strings::TrimSpace(meta.SceneNFOPath));
  return isFile(p) ? p : "";
}

std::vector<kit::FileField> resolveBTNUploadFiles(const std::string& torrentPath, const api::PreparedMetadata& meta) {
  std::vector<kit::FileField> files{{"file_input", "torrent.torrent", torrentPath, "", ""}};
  // The form gets the last path component as the file's name, so /a/b/x.nfo goes out as x.nfo,
  // while the full path stays in the entry for reading.
  if (std::string nfo = resolveBTNSceneNFOPath(meta); !nfo.empty())
    files.push_back({"nfo", fileName(nfo), nfo, "", ""});
  return files;
}

std::vector<api::TrackerDryRunFile> resolveBTNDryRunFiles(const std::string& torrentPath,
                                                          const api::PreparedMetadata& meta) {
  // The last value says whether the file is there. For the torrent it only means that the path
  // isn't blank; the NFO can be marked true outright because its resolver has already looked on
  // disk.
  std::vector<api::TrackerDryRunFile> files{{"file_input", torrentPath, !strings::TrimSpace(torrentPath).empty()}};
  if (std::string nfo = resolveBTNSceneNFOPath(meta); !nfo.empty()) files.push_back({"nfo", nfo, true});
  return files;
}

// Errors come back without an upload kind, which the caller adds. The autofill round trip needs a
// session that is already signed in.
Result<UploadFields> prepareUploadData(const Context& ctx, const api::PreparedMetadata& meta,
                                       const config::TrackerConfig& tc, const UploadContext& uc,
                                       const SiteClient& session, bool mixedGroupTags) {
  // The condition tests err, the second of the pair. Checking here keeps metadata the form can't
  // carry from costing a request to the site.
  if (auto [message, err] = validateBTNTVPayloadMetadata(meta); err) return Unexpected(err);
  auto [values, uploadType] = buildBTNAutofillPayload(meta);
  auto autofill = requestBTNAutofillFields(ctx, values, uploadType, uc, session);
  if (!autofill) return Unexpected(autofill.error());
  return buildBTNUploadPayload(*autofill, meta, tc, mixedGroupTags);
}

namespace {

// What the reply told about the new torrent, and what is still to be done for it.
struct Found {
  // Either id may be empty: a redirect to /torrents.php?id=12 gives group 12 and no torrent id.
  UploadIDs ids;
  bool needsAPI = false;    // an intermediate page that gave no torrent id
  std::string torrentPath;  // the per-tracker torrent
};

// The failure of a reply without ids: the preview kept as [BTN]upload-failure.html.
Error noTorrentFailure(const kit::Reply& reply, const std::string& dbPath, const api::PreparedMetadata& meta) {
  // substr stops at the end of a shorter body, so a 300-byte reply is kept whole and a 5000-byte
  // one is cut to 2048.
  const std::string preview = reply.body.substr(0, kUploadFailurePreview);
  Error httpErr = kit::UploadHTTPErrorWithURL(kTrackerID, reply.status, reply.final_url, preview);
  auto written = kit::WriteFailureArtifact(dbPath, kTrackerID, "upload-failure", preview, meta, ".html");
  // %w keeps httpErr in the chain, so its kind can still be read from the longer message. If the
  // artifact can't be written, just the failure= part is left out.
  if (written && !written->empty()) return Errorf("%w failure=%s", httpErr, *written);
  return httpErr;
}

}  // namespace

namespace {

// What an upload's rules refer to from its preparation on.
struct btnUpload {
  std::shared_ptr<api::Logger> logger;
  UploadContext uc;
  std::string torrent;
  // Empty until the login has succeeded; the rules dereference it without a test.
  std::optional<SiteClient> session;  // set before the rules run
  Found found;
};

// The request, the same for the dry run and the upload.
kit::Submission btnSubmission(const UploadContext& uc, const UploadFields& fields, const std::string& torrent,
                              const api::PreparedMetadata& meta) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = sub.endpoint = uc.uploadURL;
  sub.headers.Set("User-Agent", std::string(kUserAgent));
  for (const auto& [k, v] : fields) sub.fields.Add(k, v);
  sub.files = resolveBTNUploadFiles(torrent, meta);
  sub.timeout = kSiteTimeout;
  // The name shown for the release follows the form's scene name, so the two can't differ. The
  // locally resolved name stands in when the fields hold no scene name.
  auto scene = fields.find("scenename");
  sub.release_name = scene == fields.end() ? resolveUploadName(meta) : scene->second;
  sub.description_group = std::string(kDescriptionGroup);
  if (auto it = fields.find("release_desc"); it != fields.end()) sub.description = it->second;
  return sub;
}

// The rules keep references to ctx and req.Meta, so both must outlive them. The path, the announce
// URL and the API options are copied, and up is shared.
kit::ReplyRules btnReplyRules(const Context& ctx, const UploadRequest& req, const std::shared_ptr<btnUpload>& up,
                              const APIOptions& api) {
  const api::PreparedMetadata& meta = req.Meta;
  const std::string dbPath = req.AppConfig.MainSettings.DBPath;
  kit::ReplyRules rules;
  // Every status reaches accept: a redirect to the torrent's page counts whatever came last.
  rules.success = [](int) { return true; };
  rules.read_step = "read upload response";
  rules.accept = [&ctx, &meta, dbPath, up](const kit::Reply& reply) -> Result<api::UploadSummary> {
    Found& found = up->found;
    auto perTracker = resolveTrackerTorrentPath(dbPath, kTrackerID, meta);
    if (!perTracker) return Unexpected(kit::Classify(kit::UploadErrorKind::kPrepare, kTrackerID, perTracker.error()));
    found.torrentPath = *perTracker;
    // Ids in the final address settle the matter before status or body are looked at:
    // /torrents.php?id=12&torrentid=34 gives group 12 and torrent 34.
    found.ids = btnUploadIDsFromText(reply.final_url);
    if (!found.ids.found()) {
      if (reply.status < 200 || reply.status > 399) return Unexpected(noTorrentFailure(reply, dbPath, meta));
      // A refusal (a duplicate) links the torrent it clashed with: none of its ids are ours.
      if (kit::PageSaysRefused(reply.body)) return Unexpected(noTorrentFailure(reply, dbPath, meta));
      // This must come after the refusal test, since the page's links are followed as if they
      // belonged to the new torrent.
      IntermediateOutcome page =
          resolveBTNUploadIntermediatePage(ctx, *up->session, up->uc.baseURL, reply.final_url, reply.body);
      if (page.handled) {
        // The ids are taken even when the page also reports an error: a group id without a torrent
        // id still narrows the API search.
        found.ids = page.ids;
        if (page.err) {
          up->logger->Warnf("trackers: BTN intermediate upload page fallback to API search: %s",
                            kit::RedactErrorDetail(page.err.Message()));
          found.needsAPI = true;
        }
      } else {
        // A page that isn't the intermediate one may still link the torrent, so its text is the
        // last place searched for ids.
        found.ids = btnUploadIDsFromText(reply.body);
      }
    }
    // A group id alone is enough to go on. Having neither id is accepted only when an intermediate
    // page has already handed the search to the API.
    if (!found.needsAPI && found.ids.groupID.empty() && found.ids.torrentID.empty()) {
      return Unexpected(noTorrentFailure(reply, dbPath, meta));
    }
    const std::string page = buildBTNTorrentURL(up->uc.baseURL, found.ids.groupID, found.ids.torrentID);
    api::UploadSummary summary;
    summary.Uploaded = 1;
    // The page serves as both links, and the path stays empty until the after rule has the torrent
    // on disk.
    summary.UploadedTorrents.push_back({std::string(kTrackerID), found.ids.torrentID, page, page, ""});
    return summary;
  };
  // The site holds the upload from here on: a torrent that cannot be had is a warning.
  rules.after = [&meta, dbPath, announce = std::string(strings::TrimSpace(req.TrackerConfig.AnnounceURL)), up, api](
                    const Context& c, api::UploadSummary& summary) -> Status {
    Found& found = up->found;
    const UploadContext& uc = up->uc;
    // front() relies on accept having pushed an entry into this summary.
    api::UploadedTorrent& t = summary.UploadedTorrents.front();
    // Searches by the group id known so far, which may be empty, and writes the torrent to the
    // per-tracker path. The torrent id is replaced by the API's answer, but the group id is kept
    // when the answer has none.
    auto viaAPI = [&]() -> Status {
      auto got =
          resolveAndDownloadViaAPI(c, uc.apiEndpoint, uc.apiToken, found.ids.groupID, meta, found.torrentPath, api);
      if (!got) return Unexpected(got.error());
      found.ids.torrentID = got->torrentID;
      if (!got->groupID.empty()) found.ids.groupID = got->groupID;
      return OkStatus();
    };
    Status done = OkStatus();
    // The order of these branches matters. A local copy needs the torrent id for the page link
    // passed along with it, so a group-only reply goes to the API even when an announce URL is
    // set. The site download comes last, and its failure leads to the API too.
    if (found.needsAPI) {
      done = viaAPI();
    } else if (!announce.empty() && !found.ids.torrentID.empty()) {
      const std::string page = buildBTNTorrentURL(uc.baseURL, found.ids.groupID, found.ids.torrentID);
      done = WriteTrackerTorrentCopy(
          {dbPath, std::string(kTrackerID), up->torrent, announce, std::string(kTrackerID), TorrentPlace::kReturned},
          meta, page, t);
    } else if (found.ids.torrentID.empty()) {
      done = viaAPI();
    } else if (auto d = downloadTrackerTorrent(c, *up->session, uc.baseURL, found.ids.torrentID, found.torrentPath);
               !d) {
      up->logger->Warnf("trackers: BTN torrent download fallback to API search: %s",
                        kit::RedactErrorDetail(d.error().Message()));
      done = viaAPI();
    }
    // The link is built again because the API may have supplied new ids. Ids and links are stored
    // before done is tested, so a failed download still leaves them in the summary, with
    // TorrentPath unset on the API and download routes.
    const std::string page = buildBTNTorrentURL(uc.baseURL, found.ids.groupID, found.ids.torrentID);
    t.TorrentID = found.ids.torrentID;
    t.TorrentURL = t.DownloadURL = page;
    if (!done) return done;
    t.TorrentPath = found.torrentPath;
    return OkStatus();
  };
  return rules;
}

}  // namespace

// Any purpose other than kDryRun takes the path of a real upload.
Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  return purpose == Purpose::kDryRun ? prepareDryRun(ctx, req) : prepareUpload(ctx, req);
}

// Local checks run before the login, so a wrong category, a missing API key or a missing torrent
// costs no request. Failures are sorted by kind: kBlocked for a refused release, kSettings for the
// session and kPrepare for the rest.
Result<PreparedUpload> definition::prepareUpload(const Context& ctx, const UploadRequest& req) {
  const api::PreparedMetadata& meta = req.Meta;
  const config::TrackerConfig& tc = req.TrackerConfig;
  const std::string dbPath = req.AppConfig.MainSettings.DBPath;
  // Shared rather than local because the reply rules run after this function has returned.
  auto up = std::make_shared<btnUpload>();
  up->logger = loggerOf(req.Logger);
  up->uc = newUploadContext(req.AppConfig, tc);
  if (auto s = validateBTNRequest(meta, up->uc); !s)
    return Unexpected(kit::Classify(kit::UploadErrorKind::kBlocked, kTrackerID, s.error()));
  if (auto [message, err] = validateBTNTVPayloadMetadata(meta); err) {
    up->logger->Warnf("trackers: BTN %s", message);
    return Unexpected(kit::Classify(kit::UploadErrorKind::kBlocked, kTrackerID, err));
  }
  auto torrent = resolveTorrentPath(dbPath, meta);
  if (!torrent) return Unexpected(kit::Classify(kit::UploadErrorKind::kPrepare, kTrackerID, torrent.error()));
  up->torrent = *torrent;
  auto session = ensureBTNUploadSession(ctx, dbPath, tc, options_.session);
  if (!session) return Unexpected(kit::Classify(kit::UploadErrorKind::kSettings, kTrackerID, session.error()));
  up->session.emplace(std::move(*session));
  APIOptions api = options_.api;
  // Asked before the autofill, so a pack that is still reserved sends neither the autofill request
  // nor the form.
  if (auto s = checkBTNSeasonPackReservation(ctx, up->uc, meta, api); !s) {
    return Unexpected(kit::Classify(kit::UploadErrorKind::kBlocked, kTrackerID, s.error()));
  }
  auto fields = prepareUploadData(ctx, meta, tc, up->uc, *up->session, mixedTags(options_, meta));
  if (!fields) return Unexpected(kit::Classify(kit::UploadErrorKind::kPrepare, kTrackerID, fields.error()));

  PreparedUpload prepared;
  prepared.submission = btnSubmission(up->uc, *fields, up->torrent, meta);
  prepared.submission.cookie_jar = up->session->cookies.Jar();
  prepared.rules = btnReplyRules(ctx, req, up, api);
  // This points into up->session, so keep must hold up for as long as the client is used.
  prepared.client = &up->session->client;
  prepared.keep = up;
  return prepared;
}

// The dry run shows the form without logging in: the autofilled fields stand as placeholders
// unless a debug run asks the site for them.
Result<PreparedUpload> definition::prepareDryRun(const Context& ctx, const UploadRequest& req) {
  const api::PreparedMetadata& meta = req.Meta;
  const config::TrackerConfig& tc = req.TrackerConfig;
  const std::string dbPath = req.AppConfig.MainSettings.DBPath;
  UploadContext uc = newUploadContext(req.AppConfig, tc);
  if (auto s = validateBTNRequest(meta, uc); !s) return Unexpected(s.error());
  if (auto s = validateBTNDryRunUploadAuth(ctx, dbPath, tc, options_.session); !s) return Unexpected(s.error());
  auto [values, uploadType] = buildBTNAutofillPayload(meta);
  const bool debug = meta.Options.Debug;
  std::vector<api::TrackerDryRunDebugSection> sections;
  // Added before the metadata is judged, so a blocked debug run still shows what would have been
  // asked.
  if (debug) {
    api::TrackerDryRunDebugSection first{"BTN autofill request", uc.uploadURL, {}, {}};
    for (const auto& [k, v] : values) first.Payload.emplace(k, v);
    sections.push_back(std::move(first));
  }
  UploadFields payload = {{"submit", "true"},
                          {"tvdb", "autofilled"},
                          {"type", uploadType},
                          {"scenename", resolveSceneName(meta, {})},
                          {"origin", resolveOrigin(meta, mixedTags(options_, meta))},
                          {"release_desc", resolveBTNReleaseDesc(meta)}};
  if (resolveFastTorrent(tc)) payload["fasttorrent"] = "on";
  auto torrent = resolveTorrentPath(dbPath, meta);
  if (!torrent) return Unexpected(torrent.error());
  // A metadata problem doesn't end the dry run. Its message marks the submission as blocked and
  // joins the text, and the form is still built.
  auto [message, err] = validateBTNTVPayloadMetadata(meta);
  std::string text(kit::kDryRunGenerated);
  if (!message.empty()) text += "; " + message;
  // Debug alone isn't enough: blocked metadata keeps the run from opening a session and from
  // asking for autofill.
  if (debug && message.empty()) {
    auto session = ensureBTNUploadSession(ctx, dbPath, tc, options_.session);
    if (!session) return Unexpected(session.error());
    auto autofill = requestBTNAutofillFields(ctx, values, uploadType, uc, *session);
    if (!autofill) return Unexpected(autofill.error());
    auto final = buildBTNUploadPayload(*autofill, meta, tc, mixedTags(options_, meta));
    if (!final) return Unexpected(final.error());
    // The whole map is replaced, so no placeholder is left beside the site's values.
    payload = *final;
    text += "; BTN autofill debug completed";
    sections.push_back(
        {"BTN final upload payload after autofill", uc.uploadURL, payload, resolveBTNDryRunFiles(*torrent, meta)});
  }
  PreparedUpload prepared;
  prepared.submission = btnSubmission(uc, payload, *torrent, meta);
  prepared.submission.blocked = message;
  prepared.submission.dry_run_message = text;
  // The view owns its sections because it runs after this function returns. Rules, client and keep
  // stay unset, as a dry run has no reply to judge.
  prepared.dryRunView = [sections = std::move(sections)](api::TrackerDryRunEntry& entry) {
    entry.DebugSections = sections;
  };
  return prepared;
}

// The first text that isn't blank wins: the stored description, then the override, then a fixed
// sentence. The result is therefore never empty.
Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker));
  std::string text(strings::TrimSpace(assets.Description));
  if (text.empty()) text = std::string(strings::TrimSpace(req.Meta.DescriptionOverride));
  if (text.empty()) text = "No description provided.";
  return DescriptionResult{std::string(kDescriptionGroup), text};
}

std::shared_ptr<Definition> New(AdapterOptions options) { return std::make_shared<definition>(std::move(options)); }

// The empty argument stands where autofilled fields would go; prepareDryRun makes the same call
// for its scenename, so the two agree.
std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveSceneName(meta, {});
}

}  // namespace pomex::trackers::impl::btn
