/*
 * Turns a prepared release into one JSON upload for RTF and judges the reply. Prepare drives it:
 * prepareUploadState checks the credentials, gathers torrent, description and images and writes
 * the body, rtfSubmission wraps that state in a request, and rtfReplyRules decides what counts as
 * accepted and adds the step that writes the tracker's torrent. A dry run stops at the submission
 * and shows a block reason there, while a real upload turns a blocked release away before it asks
 * for a token.
 */
#include "trackers/impl/rtf/adapter.h"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "authmaterial/crypto.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/rtf/token.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::rtf {

namespace kit = commonhttp;

namespace {

std::shared_ptr<api::Logger> loggerOf(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

// The value comes back trimmed; if each one is blank the result is empty.
std::string firstNonBlank(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (std::string t = trimmed(v); !t.empty()) return t;
  return "";
}

// TMDB genres win, and the release's own genre is used only when they are blank or there is no
// TMDB data.
std::string genresText(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (tmdb) return firstNonBlank({tmdb->Genres, meta.Release.Genre});
  return trimmed(meta.Release.Genre);
}

// A date written YYYY-MM-DD that names a real day, at midnight UTC.
std::optional<Time> parseDate(std::string_view text) {
  // The length check comes first because the offsets below are read without further bounds checks.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](size_t at, size_t n) -> std::optional<int> {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      // Signs and spaces are refused too, so a part such as "+1" is not a number here.
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
  Time t = Time::Date(*y, *m, *d);
  // Reading month and day back catches days that do not exist: 2016-02-30 passes the range checks
  // above but cannot come back as month 2, day 30.
  if (t.Month() != *m || t.Day() != *d) return std::nullopt;
  return t;
}

// A blank or unreadable date passes the turn to the next one. The last air date comes before the
// first, so a series that ran from 1990 to 2020 is judged by 2020. No usable date at all sends
// validateEligibility to the year.
std::optional<Time> releaseDate(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (!tmdb) return std::nullopt;
  for (std::string_view d : {std::string_view(tmdb->ReleaseDate), std::string_view(tmdb->LastAirDate),
                             std::string_view(tmdb->FirstAirDate)}) {
    std::string t = trimmed(d);
    if (t.empty()) continue;
    if (auto parsed = parseDate(t)) return parsed;
  }
  return std::nullopt;
}

}  // namespace

std::string resolveName(const api::PreparedMetadata& meta) {
  return firstNonBlank({meta.ReleaseName, meta.Release.Title, meta.Filename});
}

// The adult check comes first, so a release that breaks both rules is reported for its content.
std::string validateEligibility(const api::PreparedMetadata& meta, Time now) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  std::string words = strings::ToLower(genresText(meta) + "," + (tmdb ? trimmed(tmdb->Keywords) : ""));
  // The words match anywhere in the lowercased genres and keywords, so the keyword "pornography"
  // is caught by "porn".
  for (std::string_view adult : {"xxx", "erotic", "porn", "adult", "orgy"})
    if (strings::Contains(words, adult)) return std::string(kAdultContent);
  // Ten years back with three days of leeway: 2026-02-27 12:00 gives 2016-03-01 12:00. A release
  // date is midnight, so 2016-03-01 passes and 2016-03-02 is too recent.
  const Time cutoff = now.UTC().AddDate(-10, 0, 3);
  if (auto date = releaseDate(meta)) return date->After(cutoff) ? std::string(kTooRecent) : "";
  // With no date, whole years are compared: for a cut-off in 2016, the year 2016 passes and 2017
  // does not. An unknown year stays 0 and passes.
  int64_t year = meta.Release.Year > 0 ? meta.Release.Year : (tmdb ? tmdb->Year : 0);
  return cutoff.Year() >= year ? "" : std::string(kTooRecent);
}

std::string resolveType(const api::PreparedMetadata& meta) {
  // One sign of a series is enough, and the category is compared without regard to case.
  const bool tv =
      meta.TVPack || meta.SeasonInt > 0 || meta.EpisodeInt > 0 || strings::EqualFold(meta.ExternalIDs.Category, "TV");
  return tv ? "402" : "401";
}

// RawURL is preferred to ImgURL, and an image with neither is dropped, so the list can be shorter
// than its input.
std::vector<std::string> screenshots(const std::vector<api::ScreenshotImage>& images) {
  std::vector<std::string> out;
  for (const api::ScreenshotImage& s : images)
    if (std::string url = firstNonBlank({s.RawURL, s.ImgURL}); !url.empty()) out.push_back(std::move(url));
  return out;
}

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  const config::TrackerConfig& tc = req.TrackerConfig;
  // A key alone will do, and so will a complete username and password pair; half a pair without a
  // key stops here, before a file is read.
  if (trimmed(tc.APIKey).empty() && (trimmed(tc.Username).empty() || trimmed(tc.Password).empty()))
    return Unexpected(errors::New("trackers: RTF missing api_key or username/password"));
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  DescriptionAssets assets =
      AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker)),
                    AssetPolicy::Tell::kUnavailable);
  // The asset call above hands back no error, so a cancelled context has to be looked for here.
  if (Error err = ctx.Err()) return Unexpected(err);

  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = trimmed(assets.Description);
  // The whole torrent is held in memory to be encoded below, hence the size limit on the read.
  auto bytes = files::ReadFile(st.torrentPath, kit::kMaxTorrentDownloadBytes);
  if (!bytes) return Unexpected(Errorf("trackers: RTF read torrent file: %w", bytes.error()));
  st.name = resolveName(req.Meta);
  const std::vector<std::string> shots = screenshots(assets.Screenshots);
  const auto& tmdb = req.Meta.ExternalMetadata.TMDB;
  nlohmann::ordered_json body;
  body["name"] = st.name;
  body["description"] = st.description;
  body["descr"] = st.description;
  body["darodIrar"] = kit::ReadOptionalFile(strings::TrimSpace(req.Meta.DarodIrarTextPath));
  body["nfo"] = "";
  body["url"] = kit::IMDbTitleURL(req.Meta.ExternalIDs.IMDBID, true);
  body["poster"] = tmdb ? trimmed(tmdb->Poster) : "";
  body["type"] = resolveType(req.Meta);
  body["screenshots"] = nlohmann::ordered_json::array();
  for (const std::string& s : shots) body["screenshots"].push_back(s);
  body["isAnonymous"] = tc.Anon;
  body["file"] = authmaterial::Base64Encode(std::string_view(*bytes));
  // Invalid UTF-8 in a name or description is replaced; the default handler would throw instead.
  st.payload = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // The last branch takes it that the screenshots array is the only member that is neither text
  // nor boolean, and prints shots whatever the key. A number or object added to the body needs a
  // branch of its own.
  for (const auto& [k, v] : body.items()) {
    if (v.is_string()) {
      st.shown[k] = trimmed(v.get<std::string>());
    } else if (v.is_boolean()) {
      st.shown[k] = v.get<bool>() ? "true" : "false";
    } else {
      st.shown[k] = "[" + strings::Join(shots, " ") + "]";
    }
  }
  // A block is kept as state, not returned as an error, so that the dry run can show it beside the
  // rest of the request.
  st.blockReason = validateEligibility(req.Meta, Time::Now());
  return st;
}

namespace {

// Sets no "Authorization" header, so a dry run's submission holds no token; Prepare adds it for a
// real upload.
kit::Submission rtfSubmission(const uploadState& st, std::string url) {
  kit::Submission sub;
  sub.tracker = std::string(kTrackerID);
  sub.url = std::move(url);
  sub.endpoint = sub.url;
  sub.headers.Set("Accept", "application/json");
  sub.timeout = kRequestTimeout;
  sub.max_reply_bytes = kit::kMaxJSONReplyBytes;
  sub.encoding = kit::BodyEncoding::kRaw;
  sub.raw_body = st.payload;
  sub.raw_content_type = "application/json";
  for (const auto& [k, v] : st.shown) sub.fields.Add(k, v);
  sub.files.push_back({"file", "", st.torrentPath, "", ""});
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.blocked = st.blockReason;
  return sub;
}

// Every status is read (within the kit's cap): only 201 with "error" false is an acceptance.
kit::ReplyRules rtfReplyRules(const UploadRequest& req, const std::string& base, const std::string& uploaded,
                              const kit::Locals& locals) {
  kit::ReplyRules rules;
  rules.success = [](int) { return true; };
  rules.read_step = "read upload response";
  // base and locals are copied because the rules outlive this call. locals still points at the
  // request's Meta, so the request must outlive the rules.
  rules.accept = [locals, base](const kit::Reply& reply) -> Result<api::UploadSummary> {
    static constexpr std::string_view kMembers[] = {"error", "message", "torrent.id"};
    auto parsed = kit::ReadReplyMembers(reply.body, kMembers);
    // A body that is no JSON object leaves answer null, and the lookups below then give null as
    // well.
    const json::Value* answer = parsed && parsed->is_object() ? &*parsed : nullptr;
    const json::Value* error = answer ? json::FindExact(*answer, "error") : nullptr;
    // Only a boolean true refuses. With a 201, a missing "error" or one of another type goes on to
    // the id check.
    const bool refused = error && error->is_boolean() && error->get<bool>();
    if (reply.status != 201 || refused) {
      if (locals.meta)
        (void)kit::WriteFailureArtifact(locals.db_path, kTrackerID, kit::kFailureArtifactName, reply.body, *locals.meta,
                                        ".json");
      const json::Value* message = answer ? json::FindExact(*answer, "message") : nullptr;
      // The detail comes from the extracted error text, else from "message" after redaction, else
      // from the status: an empty 200 reply ends as "upload failed with status 200".
      std::string detail = trimmed(kit::ExtractHTTPErrorDetail(reply.body));
      if (detail.empty() && message && message->is_string())
        detail = trimmed(kit::RedactErrorDetail(message->get<std::string>()));
      if (detail.empty()) detail = Sprintf("upload failed with status %d", reply.status);
      return Unexpected(errors::New(Sprintf("trackers: RTF %s", detail)));
    }
    const json::Value* torrent = answer ? json::FindExact(*answer, "torrent") : nullptr;
    const json::Value* id = torrent && torrent->is_object() ? json::FindExact(*torrent, "id") : nullptr;
    // The id may be a number or text: 1234567 gives "1234567" and " 9 " gives "9". A null or blank
    // id ends in the error below.
    std::string idText = id && !id->is_null()
                             ? trimmed(kit::JSONScalarText(json::Marshal(*id), kit::NumberText::kInteger).value_or(""))
                             : "";
    if (idText.empty()) return Unexpected(errors::New("trackers: RTF upload succeeded but torrent id missing"));
    auto page = joinURL(base, "/browse/t/");
    auto download = joinURL(base, "/api/torrent/");
    if (!page || !download) return Unexpected(page ? download.error() : page.error());
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back(
        {std::string(kTrackerID), idText, *download + idText + "/download", *page + idText, ""});
    return summary;
  };
  std::string announce = trimmed(req.TrackerConfig.AnnounceURL);
  if (announce.empty()) return rules;
  rules.after = TorrentCopyStep(
      {req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), uploaded, announce, std::string(kTorrentSource)},
      req.Meta);
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  PreparedUpload out;
  // The dry run asks for no token, and a blocked release still gets its submission.
  if (purpose == Purpose::kDryRun) {
    POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, req));
    POMEX_ASSIGN_OR_RETURN(std::string url, joinURL(resolveBaseURL(req.TrackerConfig), "/api/upload"));
    out.submission = rtfSubmission(st, url);
    return out;
  }
  // The order keeps failures cheap: a bad address stops before files are read, and a blocked
  // release stops before resolveAPIKey, which may log in and store a new token.
  const std::string base = resolveBaseURL(req.TrackerConfig);
  POMEX_ASSIGN_OR_RETURN(std::string url, joinURL(base, "/api/upload"));
  POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, req));
  if (!st.blockReason.empty()) return Unexpected(errors::New(Sprintf("trackers: RTF %s", st.blockReason)));
  POMEX_ASSIGN_OR_RETURN(std::string token, resolveAPIKey(ctx, req));
  out.submission = rtfSubmission(st, url);
  out.submission.headers.Set("Authorization", token);
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, loggerOf(req.Logger)};
  out.rules = rtfReplyRules(req, base, st.torrentPath, locals);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets =
      AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker)));
  return DescriptionResult{std::string(kDescriptionGroup), trimmed(assets.Description)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveName(meta);
}

}  // namespace pomex::trackers::impl::rtf
