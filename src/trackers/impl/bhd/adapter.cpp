/*
 * Turns a prepared release into a multipart POST to the BHD upload API and judges the JSON that
 * comes back. Prepare fills an uploadState and builds the submission from it; a dry run stops
 * there, while a real upload also gets reply rules, a resend hook and a failure hook. The reply
 * rules report a refused IMDb id as an imdbRefused error, which the resend hook recognises and
 * answers with a second submission whose rules treat the same refusal as final. The request path
 * contains the API key, so the displayed endpoint carries a mask in its place.
 */
#include "trackers/impl/bhd/adapter.h"

#include <random>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bhd {

namespace kit = commonhttp;

namespace {

std::string adapterTrim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Lets Prepare accept a request without a logger: the locals it hands on then hold one that
// discards its lines.
std::shared_ptr<api::Logger> loggerOf(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

// The key sits in the path, so every text that could quote the address is masked by hand too.
std::string masked(std::string text, std::string_view key) {
  if (!key.empty()) text = strings::ReplaceAll(text, key, "[REDACTED]");
  return text;
}

std::string uploadEndpoint(const config::TrackerConfig& tc) {
  return baseURL(tc) + "/api/upload/" + adapterTrim(tc.APIKey);
}

// The media dump's file for the dry run: the report file, or a disc's summary in the release
// working folder.
std::string resolveMediaPath(std::string_view dbPath, const api::PreparedMetadata& meta) {
  // Every disc type other than BDMV takes this path too and shows the report file.
  if (strings::ToUpper(strings::TrimSpace(meta.DiscType)) != "BDMV") return adapterTrim(meta.DarodIrarTextPath);
  // From here on a missing piece yields an empty path, so the dry run shows no file instead of
  // failing.
  if (adapterTrim(dbPath).empty() || adapterTrim(meta.SourcePath).empty()) return "";
  auto tmp = paths::Subdir(dbPath, paths::kTmpFolderName);
  if (!tmp) return "";
  auto folder = paths::ReleaseTempPath(*tmp, meta.SourcePath, meta);
  if (!folder) return "";
  return paths::BDMVSummaryPath(*folder, paths::PrimaryBDMVPlaylist(meta));
}

// A refusal's reply, kept with a name of its own so refusals never overwrite each other.
void writeFailureArtifact(const kit::Reply& reply, const kit::Locals& locals) {
  if (!locals.meta) return;
  std::random_device rd;
  std::string name = Sprintf("%s-%d", kit::kFailureArtifactName, static_cast<int64_t>(rd() % 1000000000u));
  // The opening bracket and word are searched anywhere in the body, so even JSON that quotes a
  // page is saved as .html.
  const bool html = strings::Contains(strings::ToLower(reply.body), "<html");
  auto written =
      kit::WriteFailureArtifact(locals.db_path, kTrackerID, name, reply.body, *locals.meta, html ? ".html" : ".txt");
  if (!locals.logger) return;
  // A failed write is only logged; the refusal itself stays the error the caller gets.
  if (!written) {
    locals.logger->Warnf("trackers: BHD failure artifact write failed: %v", written.error());
  } else if (!written->empty()) {
    locals.logger->Warnf("trackers: BHD upload failure artifact saved to %s", *written);
  }
}

// The site's answer to one attempt: a refusal of the IMDb id asks for the repeat.
struct imdbRefused final : public ErrorNode {
  // The resend hook matches the type and not this wording.
  std::string Message() const override { return "trackers: BHD invalid imdb_id"; }
};

// Serves both attempts: the repeat passes a state with one field changed and gets an otherwise
// equal request.
kit::Submission bhdSubmission(const uploadState& st, const UploadRequest& req) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = uploadEndpoint(req.TrackerConfig);
  sub.endpoint = baseURL(req.TrackerConfig) + "/api/upload/[REDACTED]";
  sub.timeout = kUploadTimeout;
  sub.max_reply_bytes = kReplyLimit;
  // The key is in the path: a redirect is answered as it stands, never followed with the key.
  sub.redirect = httpclient::RedirectPolicy::Never();
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  // The dump is sent from memory and has no path, whereas the torrent is given by path. The dry
  // run view relies on the dump being first.
  sub.files.push_back({"darodirar", "upload", "", "application/octet-stream", st.mediaDump});
  sub.files.push_back({"file", "torrent.torrent", st.torrentPath, "application/x-bittorrent", ""});
  sub.release_name = st.fields.count("name") ? st.fields.at("name") : "";
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  return sub;
}

// With lastAttempt set, an IMDb refusal is handled like any other, which limits the repeats to
// one.
kit::ReplyRules bhdReplyRules(const UploadRequest& req, const std::string& uploaded, const kit::Locals& locals,
                              bool lastAttempt) {
  kit::ReplyRules rules;
  rules.failure_limit = kReplyLimit;
  rules.read_step = "read response";
  const std::string base = baseURL(req.TrackerConfig);
  // The locals are copied, but they point at the request's metadata, so the request must outlive
  // these rules.
  rules.accept = [locals, base, lastAttempt](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // Zero means refused. An empty body, or a status_code that is absent or not a number, leaves
    // it at zero and so counts as a refusal.
    int64_t code = 0;
    std::string message;
    if (!reply.body.empty()) {
      static constexpr std::string_view kMembers[] = {"status_code", "status_message"};
      auto parsed = kit::ReadReplyMembers(reply.body, kMembers);
      if (!parsed || !parsed->is_object())
        return Unexpected(kit::Classify(
            kit::UploadErrorKind::kBadReply, kTrackerID,
            Errorf("trackers: BHD decode response: %w", parsed ? errors::New("not a JSON object") : json::PlacedSyntaxError(reply.body, parsed.error())),
            reply.status));
      if (const json::Value* c = json::FindExact(*parsed, "status_code"); c && c->is_number()) code = c->get<int64_t>();
      if (const json::Value* m = json::FindExact(*parsed, "status_message"); m && m->is_string())
        message = m->get<std::string>();
    }
    if (code == 0) {
      // Anchored at the start: "INVALID IMDB_ID given" matches, "bad, invalid imdb_id later" does
      // not.
      static const Regexp kIMDbRefused = Regexp::MustCompile("(?i)^invalid imdb_id");
      // Returns before the artifact is written, so a refusal that is about to be repeated leaves
      // no file.
      if (!lastAttempt && kIMDbRefused.MatchString(message)) return Unexpected(errors::Make<imdbRefused>());
      writeFailureArtifact(reply, locals);
      // The detail comes from the body if it has one, then from the redacted status message, then
      // from a fixed text.
      std::string detail = adapterTrim(kit::ExtractHTTPErrorDetail(reply.body));
      if (detail.empty()) detail = adapterTrim(kit::RedactErrorDetail(message));
      if (detail.empty()) detail = "upload failed";
      return Unexpected(errors::New(Sprintf("trackers: BHD api error: %s", detail)));
    }
    std::string id = extractTorrentID(base, message);
    if (id.empty()) return Unexpected(errors::New("trackers: BHD upload succeeded but torrent id was not returned"));
    api::UploadSummary summary;
    summary.Uploaded = 1;
    // Both links are built from the base and the id, so whatever follows the id in the reply's
    // link is not carried over.
    summary.UploadedTorrents.push_back(
        {std::string(kTrackerID), id, base + "/torrent/download/" + id, base + "/details/" + id, ""});
    return summary;
  };
  rules.after = TorrentCopyStep(req, kTrackerID, uploaded, std::string(kTrackerID));
  return rules;
}

}  // namespace

std::string baseURL(const config::TrackerConfig& tc) {
  return std::string(strings::TrimSuffix(kit::BaseURL(kTrackerID, tc.URL), "/"));
}

std::string extractTorrentID(std::string_view base, std::string_view message) {
  // The base is quoted so that its dots match only dots. The id is a run of digits between two
  // dots: a link ending in "x.y.123.key" gives 123.
  auto re = Regexp::Compile(QuoteMeta(base) + "/torrent/download/[^\"'\\s]+?\\.(\\d+)\\.");
  if (!re) return "";
  std::vector<std::string> m = re->FindStringSubmatch(strings::TrimSpace(message));
  return m.size() > 1 ? adapterTrim(m[1]) : "";
}

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, req));
  PreparedUpload out;
  out.submission = bhdSubmission(st, req);
  if (purpose == Purpose::kDryRun) {
    // Path and presence are worked out now and captured by value, because the local state is gone
    // when the view runs.
    out.dryRunView = [path = resolveMediaPath(req.AppConfig.MainSettings.DBPath, req.Meta),
                      present = !adapterTrim(st.mediaDump).empty()](api::TrackerDryRunEntry& entry) {
      entry.Files.at(0).Path = path;
      entry.Files.at(0).Present = present;
    };
    return out;
  }
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, loggerOf(req.Logger)};
  out.rules = bhdReplyRules(req, st.torrentPath, locals, false);
  // A refused IMDb id is sent once more as "1", the site's "no IMDb id".
  out.resend = [st, &req, locals](const Error& err) mutable -> std::optional<ResentUpload> {
    if (!errors::As<imdbRefused>(err)) return std::nullopt;
    st.fields["imdb_id"] = "1";
    return ResentUpload{bhdSubmission(st, req), bhdReplyRules(req, st.torrentPath, locals, true)};
  };
  // The key is in the path: a failure that quotes it is masked.
  out.failure = [key = adapterTrim(req.TrackerConfig.APIKey)](Error err) -> Error {
    if (!strings::Contains(err.Message(), key)) return err;
    return errors::New(masked(err.Message(), key));
  };
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  // Checked first, so a cancelled call loads no assets.
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  AssetSource src = AssetsOf(req, kTrackerID);
  POMEX_ASSIGN_OR_RETURN(
      DescriptionAssets assets,
      DescriptionAssetsFor(ctx, src, {AssetPolicy::OnCancel::kStopWrapped, AssetPolicy::Tell::kFailed}));
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(req.Meta, req.AppConfig, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

}  // namespace pomex::trackers::impl::bhd
