/*
 * Uploads a torrent to the CZT tracker with its form fields and turns the JSON reply into an
 * upload summary. Prepare gathers the torrent path, descriptions, name, passkey and category into
 * an uploadState, and cztSubmission copies that into the request for dry runs and real uploads
 * alike. A real upload adds reply rules and a separate request context, so that cancelling the
 * caller gives a post already under way a grace period instead of cutting it off. Once the reply
 * carries a positive id the upload counts as done, and later local problems are logged as warnings
 * rather than returned as errors.
 */
#include "trackers/impl/czt/adapter.h"

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::czt {

namespace kit = commonhttp;

namespace {

constexpr size_t kDecodeValueBytes = 512;

std::string cztTrimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Takes the candidates in order of preference and returns the first that isn't blank, already
// trimmed: {"  ", " WEB "} gives "WEB". The result is empty when every candidate is blank.
std::string cztFirst(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (std::string t = cztTrimmed(v); !t.empty()) return t;
  return "";
}

// The cause goes in as redacted text (%s) and isn't wrapped, so the original error can't be
// reached through the returned one.
Error redactCZTUploadDecodeError(std::string_view label, const Error& err) {
  return Errorf("%s: %s", std::string(label).c_str(), redaction::RedactValue(err.Message()).c_str());
}

Result<json::Value> cztDecodeObject(std::string_view body) {
  static constexpr std::string_view kMembers[] = {"id", "name", "infohash", "download_url", "torrent_b64", "error"};
  // The answer carries the torrent itself: its bound is the reply's, not the kit's.
  auto parsed = kit::ReadReplyMembers(body, kMembers, kMaxReplyBytes);
  if (!parsed) return Unexpected(redactCZTUploadDecodeError("decode CZT upload response fields", json::PlacedSyntaxError(body, parsed.error())));
  if (!parsed->is_object())
    return Unexpected(
        redactCZTUploadDecodeError("decode CZT upload response fields", Errorf("reply is not a JSON object")));
  return parsed;
}

// A null id is read as 0 while a missing or non-integer one is an error, so a caller must still
// reject values below 1.
Result<int64_t> cztDecodeID(const json::Value& obj) {
  const json::Value* id = json::FindExact(obj, "id");
  if (id && id->is_null()) return int64_t{0};
  if (!id || !id->is_number_integer())
    return Unexpected(redactCZTUploadDecodeError("decode CZT upload response id",
                                                 Errorf(id ? "id is not an integer" : "id is missing")));
  return id->get<int64_t>();
}

// Leaves field as it was when the member is missing or null. A value of another type is noted in
// errs instead of ending the parse, so the remaining fields are still read.
void parseOptionalStringField(const json::Value& obj, std::string_view key, std::string& field,
                              std::vector<std::string>& errs) {
  const json::Value* v = json::FindExact(obj, key);
  if (!v || v->is_null()) return;
  if (v->is_string()) {
    field = v->get<std::string>();
    return;
  }
  std::string raw = json::Marshal(*v);
  // Caps how much of a wrong value gets into the message: a 600-byte value becomes its first 512
  // bytes plus the three dots.
  if (raw.size() > kDecodeValueBytes) raw = raw.substr(0, kDecodeValueBytes) + "...";
  errs.push_back(Sprintf("%s: %s", key, redaction::RedactValue(Sprintf("value=%s: %s", raw, "value is not a string"))));
}

// An absolute URL is cut down to scheme, host and port, which drops any path and query. Other text
// only loses its outer blanks and trailing slashes. Either way a path with a leading slash can be
// appended.
std::string resolveCZTURLBase(std::string_view text) {
  std::string t = cztTrimmed(text);
  if (auto u = web::ParseURL(t); u && !u->scheme.empty() && !u->host.empty()) t = u->scheme + "://" + u->HostPort();
  while (!t.empty() && t.back() == '/') t.pop_back();
  return t;
}

std::shared_ptr<api::Logger> cztLogger(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

// Serves both purposes; the only difference is that forUpload makes a missing category an error. A
// missing torrent or passkey stops a dry run too.
Result<uploadState> prepareUploadState(const Context& ctx, bool forUpload, const UploadRequest& req,
                                       const std::string& base) {
  auto torrent = ResolveUploadTorrentPath(req.AppConfig.MainSettings.DBPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  uploadState st;
  st.torrentPath = std::move(*torrent);
  const std::string darodirar = cztTrimmed(kit::ReadBDinfoOrDarodIrar(req.AppConfig.MainSettings.DBPath, req.Meta));
  st.description = buildDescription(
      AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker)),
                    AssetPolicy::Tell::kUnavailable));
  st.name = resolveName(req.Meta);
  st.baseURL = resolveCZTURLBase(base);
  if (st.baseURL.empty()) st.baseURL = endpoints::Base(kSiteEndpoint);
  st.uploadURL = st.baseURL + std::string(kUploadPath);
  const std::string passkey = cztTrimmed(req.TrackerConfig.Passkey);
  if (passkey.empty()) return Unexpected(Errorf("trackers: CZT missing passkey"));
  auto category = resolveCategory(req.Meta);
  if (!category && forUpload) return Unexpected(category.error());

  const api::PreparedMetadata& m = req.Meta;
  // Empty values are left out of the form rather than sent as blank fields. The name and passkey
  // are set directly: the passkey was checked above, and the name is sent even if empty.
  auto put = [&](std::string key, std::string value) {
    if (!value.empty()) st.fields[std::move(key)] = std::move(value);
  };
  st.fields["name"] = st.name;
  if (category) put("category", *category);
  put("descr", darodirar);
  put("user_descr", cztTrimmed(st.description));
  // Seven is a minimum width: 133093 becomes tt0133093, and an eight-digit id keeps all its
  // digits.
  if (m.ExternalIDs.IMDBID > 0) put("imdb_id", Sprintf("tt%07d", m.ExternalIDs.IMDBID));
  put("resolution", cztTrimmed(m.Release.Resolution));
  for (const std::string& c : m.Release.Codec)
    if (std::string codec = cztTrimmed(c); !codec.empty()) {
      put("codec", codec);
      break;
    }
  put("container", cztTrimmed(m.Container));
  put("source", cztFirst({m.Source, m.Release.Source}));
  st.fields["passkey"] = passkey;
  st.questionnaire = categoryQuestionnaire(m);
  return st;
}

kit::Submission cztSubmission(const uploadState& st, int64_t maxReplyBytes = kMaxReplyBytes) {
  kit::Submission sub;
  sub.tracker = std::string(kTrackerID);
  sub.url = st.uploadURL;
  sub.endpoint = st.uploadURL;
  sub.timeout = kUploadTimeout;
  sub.max_reply_bytes = maxReplyBytes;
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  sub.files.push_back({"file", st.name + ".torrent", st.torrentPath, "", ""});
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = st.questionnaire;
  return sub;
}

// The write's own result is ignored, so that a failed write can't replace the upload error the
// caller is about to return.
void cztWriteFailure(const kit::Locals& locals, std::string_view preview) {
  if (locals.meta)
    (void)kit::WriteFailureArtifact(locals.db_path, kTrackerID, kit::kFailureArtifactName, preview, *locals.meta,
                                    ".json");
}

}  // namespace

// ---- The request's own context

struct postRequestContext::State {
  Context parent;
  Context request;
  CancelFunc cancel;
  std::chrono::milliseconds grace{0};
  std::mutex mu;
  std::condition_variable cv;
  // These three flags are read and written under mu; cv is notified when finished or parentDone is
  // set, but not for started.
  bool started = false;
  bool finished = false;
  bool parentDone = false;
  ContextRegistration registration;
  std::thread watcher;

  // Sleeps until the parent is cancelled or release is called. If the post has begun by then, it
  // waits up to grace for it to finish; otherwise it cancels request at once. When finished is set
  // it returns without cancelling, since release does that itself.
  void watch() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return finished || parentDone; });
    if (finished) return;
    if (started && cv.wait_for(lock, grace, [&] { return finished; })) return;
    lock.unlock();
    cancel();
  }
};

postRequestContext::postRequestContext(const Context& parent, std::chrono::milliseconds grace)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.parent = parent;
  s.grace = grace;
  // The request context hangs off the background one, not parent, so a cancelled parent reaches it
  // only through watch or a refused start.
  std::tie(s.request, s.cancel) = WithCancel(Context::Background());
  // The thread and the callback below hold a bare State pointer, so release must detach both
  // before state_ goes away.
  s.watcher = std::thread([st = state_.get()] { st->watch(); });
  s.registration = parent.OnDone([st = state_.get()] {
    std::lock_guard lock(st->mu);
    st->parentDone = true;
    st->cv.notify_all();
  });
}

postRequestContext::~postRequestContext() { release(); }

const Context& postRequestContext::Get() const { return state_->request; }

Status postRequestContext::start() {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  // The test and the setting of started share one lock with watch: a cancellation is either seen
  // here and refuses the start, or finds started set and gets the grace period.
  if (!s.started && s.parent.Done()) {
    lock.unlock();
    s.cancel();
    return Unexpected(Errorf("context canceled: %w", s.parent.Err()));
  }
  s.started = true;
  return OkStatus();
}

void postRequestContext::release() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.finished) return;
    s.finished = true;
    s.cv.notify_all();
  }
  s.registration.Reset();
  // A std::thread destroyed while still joinable ends the program, so the watcher is joined here,
  // after finished has been set to wake it.
  if (s.watcher.joinable()) s.watcher.join();
  s.cancel();
}

// ---- Replies

Result<int64_t> parseCZTUploadID(std::string_view body) {
  POMEX_ASSIGN_OR_RETURN(json::Value obj, cztDecodeObject(body));
  return cztDecodeID(obj);
}

namespace {

// Returns what could be read along with the error: a bad id ends the parse with an empty response,
// while bad optional fields are joined into one error beside the good ones.
std::pair<uploadResponse, Error> cztUploadResponse(const json::Value& obj) {
  uploadResponse r;
  auto id = cztDecodeID(obj);
  if (!id) return {r, id.error()};
  r.ID = *id;
  std::vector<std::string> errs;
  parseOptionalStringField(obj, "name", r.Name, errs);
  parseOptionalStringField(obj, "infohash", r.InfoHash, errs);
  parseOptionalStringField(obj, "download_url", r.DownloadURL, errs);
  parseOptionalStringField(obj, "torrent_b64", r.TorrentB64, errs);
  parseOptionalStringField(obj, "error", r.Error, errs);
  if (errs.empty()) return {r, Error()};
  return {r, Errorf("%s", strings::Join(errs, "\n").c_str())};
}

}  // namespace

std::pair<uploadResponse, Error> parseCZTUploadResponse(std::string_view body) {
  auto obj = cztDecodeObject(body);
  if (!obj) return {uploadResponse{}, obj.error()};
  return cztUploadResponse(*obj);
}

// Resolves the reply's download link against the configured base and refuses one that leaves its
// scheme, host or port. With ref "download.php?id=7" the path becomes "/download.php", since the
// base is cut to its root first.
Result<std::string> joinCZTURL(std::string_view base, std::string_view ref) {
  std::string r = cztTrimmed(ref);
  if (r.empty()) return Unexpected(Errorf("empty URL"));
  auto b = web::ParseURL(resolveCZTURLBase(base) + "/");
  if (!b) return Unexpected(Errorf("parse base URL: %w", b.error()));
  if (b->scheme.empty() || b->host.empty()) return Unexpected(Errorf("base URL must be absolute"));
  auto u = web::ParseURL(r);
  if (!u) return Unexpected(Errorf("parse URL: %w", u.error()));
  web::URL resolved = web::ResolveReference(*b, *u);
  if (resolved.scheme.empty() || resolved.host.empty()) return Unexpected(Errorf("resolved URL must be absolute"));
  if (!strings::EqualFold(resolved.scheme, b->scheme) || !strings::EqualFold(resolved.HostPort(), b->HostPort()))
    return Unexpected(Errorf("resolved URL must stay on configured CZT host"));
  std::string path = cztTrimmed(resolved.path);
  if (path.empty() || path == "/") return Unexpected(Errorf("resolved URL has no torrent path"));
  resolved.user_info.clear();
  resolved.has_user_info = false;
  return resolved.String();
}

std::string resolveName(const api::PreparedMetadata& meta) {
  return cztFirst({meta.SceneName, meta.ReleaseName, meta.Release.Title, meta.Filename});
}

// The count is taken as given while entries with neither a path nor a download URL are dropped, so
// it can be larger than the list.
api::UploadSummary finalizeCZTUploadSummary(int64_t uploaded, std::vector<api::UploadedTorrent> torrents) {
  api::UploadSummary summary;
  summary.Uploaded = uploaded;
  for (api::UploadedTorrent& t : torrents)
    if (!cztTrimmed(t.TorrentPath).empty() || !cztTrimmed(t.DownloadURL).empty())
      summary.UploadedTorrents.push_back(std::move(t));
  return summary;
}

// ---- The upload

namespace {

// The dry run's: the questionnaire's category stands in until it is answered.
PreparedUpload dryRunUpload(const uploadState& st) {
  PreparedUpload out;
  out.submission = cztSubmission(st);
  if (missingRequiredCategory(st.fields, st.questionnaire)) {
    out.submission.blocked = std::string(kCategoryBlocked);
    out.submission.dry_run_message = std::string(kCategoryBlocked);
  }
  return out;
}

// The accept rule captures req by reference and locals points at its Meta, so the request must
// outlive the returned rules.
kit::ReplyRules uploadRules(const Context& ctx, const UploadRequest& req, const kit::Locals& locals,
                            const std::string& baseURL) {
  auto warn = [logger = req.Logger](std::string_view step, const Error& err) {
    if (logger)
      logger->Warnf("trackers: CZT upload completed remotely but local %s failed: %v", std::string(step), err);
  };
  kit::ReplyRules rules;
  rules.success = [](int status) { return status == 201; };
  rules.read_step = "read upload response";
  rules.refused = [ctx, locals](const kit::Reply& reply) -> Error {
    if (ctx.Done()) return Errorf("context canceled: %w", ctx.Err());
    cztWriteFailure(locals, reply.preview);
    return kit::UploadHTTPError(kTrackerID, reply.status, reply.preview);
  };
  // The caller's context, not the request's: a cancellation after the site took the upload
  // keeps the upload and skips the local steps.
  rules.accept = [ctx, &req, locals, baseURL, warn](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // Read once: the id and the rest come from the same members.
    auto obj = cztDecodeObject(reply.body);
    auto id = obj ? cztDecodeID(*obj) : Result<int64_t>(Unexpected(obj.error()));
    if (!id) return Unexpected(Errorf("trackers: CZT parse upload response id: %w", id.error()));
    // Covers a null id too, which was read as 0: despite the 201 status the reply is kept as a
    // failure artifact and returned as an error.
    if (*id < 1) {
      cztWriteFailure(locals, reply.preview);
      return Unexpected(kit::UploadHTTPError(kTrackerID, 201, reply.preview));
    }
    api::UploadedTorrent t;
    t.Tracker = std::string(kTrackerID);
    t.TorrentID = Sprintf("%d", *id);
    t.TorrentURL = baseURL + "/details.php?id=" + t.TorrentID;
    auto [answer, parseErr] = cztUploadResponse(*obj);
    // The id has already been accepted, so parseErr can only come from the optional fields, and
    // the ones that did parse are still used.
    if (parseErr) warn("parse upload response", parseErr);
    if (!cztTrimmed(answer.DownloadURL).empty()) {
      auto joined = joinCZTURL(baseURL, answer.DownloadURL);
      if (joined) {
        t.DownloadURL = *joined;
      } else {
        warn("upload response download_url", joined.error());
      }
    }
    if (ctx.Done()) {
      warn("post-success cancellation", ctx.Err());
    } else {
      persistedTorrent stored = persistReturnedTorrent(answer.TorrentB64, req);
      if (stored.err) warn("persist returned torrent", stored.err);
      // Only a backup left behind comes with a path: the new torrent is in place then, and it
      // is the one the client should seed.
      if (!cztTrimmed(stored.path).empty()) t.TorrentPath = stored.path;
      if (!stored.err && ctx.Done()) warn("post-success cancellation", ctx.Err());
    }
    return finalizeCZTUploadSummary(1, {std::move(t)});
  };
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  // A dry run uses the site's own endpoint and ignores opts_, and it gets no reply rules or
  // request context.
  if (purpose == Purpose::kDryRun) {
    POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, false, req, endpoints::Base(kSiteEndpoint)));
    return dryRunUpload(st);
  }
  const uploadOptions opts = opts_.value_or(uploadOptions{});
  POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, true, req, opts.baseURL));
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, cztLogger(req.Logger)};
  PreparedUpload out;
  out.submission = cztSubmission(st, opts.maxReplyBytes);
  out.rules = uploadRules(ctx, req, locals, st.baseURL);
  auto post = std::make_shared<postRequestContext>(ctx, opts.grace);
  if (Status started = post->start(); !started)
    return Unexpected(
        Errorf("trackers: CZT upload request: %w", Errorf("start CZT upload request: %w", started.error())));
  out.sendContext = post->Get();
  // Destroying the last reference to post cancels sendContext, so keep must hold it until the send
  // and its reply are done.
  out.keep = post;
  return out;
}

Result<api::UploadSummary> upload(const Context& ctx, const UploadRequest& req, const uploadOptions& opts) {
  return definition(opts).Upload(ctx, req);
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  AssetSource src = AssetsOf(req, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker));
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(AssetsOrEmpty(ctx, src))};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveName(meta);
}

}  // namespace pomex::trackers::impl::czt
