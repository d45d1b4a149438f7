/*
 * Turns a prepared release into one upload to the DC site and interprets the site's answer.
 * Prepare has prepareUploadState check the inputs and build the name, description and form fields;
 * dcSubmission then copies that state into the submission, and for a real upload dcReplyRules adds
 * the rules for judging the reply. BuildDescription and UploadName use the same builders as the
 * upload. A missing API key, torrent or report text stops the preparation with an error, while a
 * missing IMDb ID only marks the submission as blocked.
 */
#include "trackers/impl/dc/adapter.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/commonhttp/text_replace.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::dc {

namespace kit = commonhttp;
namespace unit3ddesc = services::description::unit3d;

namespace {

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Code that receives this logger can call it without a null check, because a missing one is
// replaced by one that does nothing.
std::shared_ptr<api::Logger> loggerOf(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

bool isDisc(const api::PreparedMetadata& meta, std::string_view kind) {
  return strings::EqualFold(strings::TrimSpace(meta.DiscType), kind);
}

// Upper-cased so that "tv" and "TV" compare alike in resolveCategoryID; the second field is used
// only when the first is blank.
std::string categoryOf(const api::PreparedMetadata& meta) {
  std::string c = strings::ToUpper(strings::TrimSpace(meta.ExternalIDs.Category));
  if (c.empty()) c = strings::ToUpper(strings::TrimSpace(meta.DarodIrarCategory));
  return c;
}

// The report text: a disc's BDInfo summary, else the report file or the VOB set's report.
std::string resolveMedia(const api::PreparedMetadata& meta, const config::Config& cfg) {
  if (isDisc(meta, "BDMV")) {
    // A BDMV disc without a summary gives empty text and does not fall back to the report file.
    // buildDescription then leaves the section out.
    auto summary = kit::ReadBDInfo(cfg.MainSettings.DBPath, meta);
    return summary ? trimmed(*summary) : "";
  }
  if (std::string file = trimmed(kit::ReadOptionalFile(strings::TrimSpace(meta.DarodIrarTextPath))); !file.empty())
    return file;
  return trimmed(meta.DVDVOBDarodIrarText);
}

// Unlike resolveMedia this has no branch for discs: the form field takes the report text for BDMV
// too, and prepareUploadState refuses the upload when it is empty.
std::string resolveDarodIrar(const api::PreparedMetadata& meta) {
  if (std::string file = trimmed(kit::ReadOptionalFile(strings::TrimSpace(meta.DarodIrarTextPath))); !file.empty())
    return file;
  return trimmed(meta.DVDVOBDarodIrarText);
}

std::string screenshotBlock(const DescriptionAssets& assets) {
  std::vector<std::string> pieces;
  auto add = [&](const std::vector<api::ScreenshotImage>& images) {
    for (const api::ScreenshotImage& s : images) {
      std::string web = trimmed(s.WebURL), raw = trimmed(s.RawURL);
      // An image needs both addresses, the raw one to show and the web one to link to; with either
      // missing it is left out.
      if (web.empty() || raw.empty()) continue;
      pieces.push_back("[url=" + web + "][img=350]" + raw + "[/img][/url]");
    }
  };
  add(assets.MenuImages);
  add(assets.Screenshots);
  // Returning nothing lets buildDescription drop the block instead of printing an empty centred
  // one.
  if (pieces.empty()) return "";
  return "[center]" + strings::Join(pieces, " ") + "[/center]";
}

std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              const std::string& description, const std::string& darodirar) {
  return {
      {"reqid", "0"},
      {"section", "new"},
      {"frileech", "1"},
      {"p2p", "0"},
      {"unrar", "1"},
      {"category", Sprintf("%d", resolveCategoryID(meta))},
      {"imdbId", resolveIMDbID(meta)},
      {"nfo", description},
      {"darodirar", darodirar},
      {"anonymousUpload", tc.Anon ? "1" : "0"},
  };
}

// The text of the reply's id: a string as it stands, a number in plain digits; "" when absent.
std::string idText(const json::Value& answer) {
  // The type is checked first because a reply may be valid JSON without being an object, such as a
  // bare list.
  const json::Value* id = answer.is_object() ? json::FindExact(answer, "id") : nullptr;
  if (!id || id->is_null()) return "";
  // Writing the value back to JSON lets strings and numbers share one reader: both "123" and 123
  // end as 123.
  return trimmed(kit::JSONScalarText(json::Marshal(*id), kit::NumberText::kInteger).value_or(""));
}

std::string messageText(const json::Value& answer) {
  const json::Value* m = answer.is_object() ? json::FindExact(answer, "message") : nullptr;
  // A message that is not a string, such as a list of errors, counts as none, and refusal then
  // falls back on the reply's own text.
  return m && m->is_string() ? m->get<std::string>() : "";
}

}  // namespace

std::string baseURL(const config::TrackerConfig& tc) { return kit::BaseURL(kTrackerID, tc.URL); }

// The tests run from special to general, and their order matters: disc type, then season pack,
// then resolution. A 1080p film that is no disc gets 6, a single 1080p episode 9, and a 1080p
// season pack 12.
int resolveCategoryID(const api::PreparedMetadata& meta) {
  const bool tv = categoryOf(meta) == "TV";
  const std::string resolution = trimmed(meta.Release.Resolution);
  if (isDisc(meta, "BDMV")) {
    if (tv) return 14;
    // For BDMV films only 2160p is set apart; 1080p and an unknown resolution both give 3.
    return strings::EqualFold(resolution, "2160p") ? 38 : 3;
  }
  if (isDisc(meta, "DVD")) return tv ? 11 : 1;
  // Comes before the resolution tests, so a 480p pack is also 12 and not 10.
  if (tv && meta.TVPack) return 12;
  // An unknown resolution is treated like 480p and 576p.
  if (resolution == "480p" || resolution == "576p" || resolution.empty()) return tv ? 10 : 2;
  if (!tv) {
    if (resolution == "1080i" || resolution == "1080p") return 6;
    // What remains after 1080 and 2160p, such as 720p, falls to 5 for films and, below, to 8 for
    // episodes.
    return resolution == "2160p" ? 4 : 5;
  }
  if (resolution == "1080i" || resolution == "1080p") return 9;
  return resolution == "2160p" ? 13 : 8;
}

std::string resolveIMDbID(const api::PreparedMetadata& meta) {
  // An ID of zero or less counts as unknown and gives "", which prepareUploadState turns into the
  // block reason.
  return meta.ExternalIDs.IMDBID > 0 ? Sprintf("tt%d", meta.ExternalIDs.IMDBID) : "";
}

std::string resolveUploadName(const api::PreparedMetadata& meta) {
  std::string scene = trimmed(meta.SceneName);
  // Returned before the character filter below, which would strip the brackets of the marker and
  // alter the scene name.
  if (meta.Scene && !scene.empty()) return scene + " [UNRAR]";
  std::string name;
  for (std::string_view candidate : {std::string_view(meta.SceneName), std::string_view(meta.ReleaseNameClean),
                                     std::string_view(meta.ReleaseName), std::string_view(meta.Filename)}) {
    name = trimmed(candidate);
    if (!name.empty()) break;
  }
  if (name.empty()) name = "release";
  // Must run before the filter, which drops "+" and ":". "DD+5.1" becomes "DDP5.1" here; without
  // this step it would end as "DD5.1".
  name = kit::ReplaceInOnePass(name, {{"DD+", "DDP"}, {"DTS:", "DTS-"}, {"HDR10+", "HDR10P"}});
  std::string kept;
  for (char c : name) {
    // Plain ranges instead of isalnum keep the result independent of the locale. The bytes of a
    // non-ASCII letter are all dropped, as are underscores: "Amélie_2001" becomes "Amlie2001".
    const bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (ascii || c == ' ' || c == '.' || c == '-') kept += c;
  }
  return trimmed(kept);
}

// Joins the sections in a fixed order: custom header, episode, media report, description, images,
// tonemapping header, signature. The upload and the preview both come through here.
std::string buildDescription(const api::PreparedMetadata& meta, const config::Config& cfg,
                             const std::shared_ptr<api::Logger>& logger, const DescriptionAssets& assets) {
  // A finished text (the user's, or this description coming back) already has its images and signature.
  if (assets.Final) return trimmed(assets.Description);
  std::vector<std::string> parts;
  // Drops empty sections, so the join below leaves no runs of blank lines where one is missing.
  auto add = [&](std::string_view part) {
    if (std::string t = trimmed(part); !t.empty()) parts.push_back(std::move(t));
  };
  add(cfg.Description.CustomDescriptionHeader);
  // The episode title depends on the overview: a title without an overview is not printed.
  if (!trimmed(meta.EpisodeOverview).empty()) {
    parts.push_back("[center]" + trimmed(meta.EpisodeTitle) + "[/center]");
    parts.push_back("[center]" + trimmed(meta.EpisodeOverview) + "[/center]");
  }
  add(resolveMedia(meta, cfg));
  add(assets.Description);
  add(screenshotBlock(assets));
  if (unit3ddesc::ShouldIncludeTonemappedHeader(assets.Screenshots, meta, cfg)) add(cfg.Description.TonemappedHeader);
  add(Sprintf("[center]%s[/center]", kit::ProjectLink(kit::kSignatureText)));
  // Runs on the joined text, so it covers all the sections, and the debug copy below is the text
  // that is returned.
  std::string out = services::bbcode::FinalizeTrackerDescription(kTrackerID, strings::Join(parts, "\n\n"));
  if (meta.Options.Debug) unit3ddesc::SaveDescriptionDebug(kTrackerID, cfg.MainSettings.DBPath, out, logger, meta);
  return out;
}

// The cheap checks on the key and the torrent come first, so a request that cannot succeed ends
// before the assets are fetched.
Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  if (strings::TrimSpace(req.TrackerConfig.APIKey).empty())
    return Unexpected(errors::New("trackers: DC missing api_key"));
  auto torrent = ResolveUploadTorrentPath(req.AppConfig.MainSettings.DBPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  DescriptionAssets assets =
      AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker)),
                    AssetPolicy::Tell::kUnavailable);
  // AssetsOrEmpty hands back assets without an error, so a cancelled run must be noticed here or
  // it would go on with an empty set.
  if (Error err = ctx.Err()) return Unexpected(err);

  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(req.Meta, req.AppConfig, req.Logger, assets);
  st.darodirar = resolveDarodIrar(req.Meta);
  if (st.darodirar.empty()) return Unexpected(errors::New("trackers: DC missing darodirar"));
  st.name = resolveUploadName(req.Meta);
  st.fields = formFields(req.Meta, req.TrackerConfig, st.description, st.darodirar);
  // Not an error: the state is still returned complete, so a dry run can show the submission
  // together with the reason it is blocked.
  if (strings::TrimSpace(st.fields["imdbId"]).empty()) st.blockReason = "missing IMDb ID";
  return st;
}

namespace {

// Shared by the dry run and the real upload, so the preview shows what would be sent. The API key
// goes in a header and not in the address or the form.
kit::Submission dcSubmission(const uploadState& st, const UploadRequest& req) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = kit::JoinURL(baseURL(req.TrackerConfig), kUploadPath);
  sub.endpoint = sub.url;
  sub.headers.Set("X-Api-Key", trimmed(req.TrackerConfig.APIKey));
  sub.timeout = kUploadTimeout;
  sub.max_reply_bytes = kit::kMaxJSONReplyBytes;
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  // The file is sent under the release name, whatever the torrent is called on disk.
  sub.files.push_back({"file", st.name + ".torrent", st.torrentPath, "", ""});
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.blocked = st.blockReason;
  return sub;
}

// A refusal told in JSON (or an empty body) leaves the reply in the release folder; its detail
// is the first of the reply's error texts, its message and its text.
Error refusal(const kit::Reply& reply, std::string_view message, const kit::Locals& locals) {
  if (locals.meta) {
    auto written = kit::WriteFailureArtifact(locals.db_path, kTrackerID, kit::kFailureArtifactName, reply.preview,
                                             *locals.meta, ".json");
    // A failed write is only logged, so that the site's refusal remains the error the user sees.
    if (!written && locals.logger)
      locals.logger->Warnf("trackers: DC failure artifact write failed: %v", written.error());
  }
  std::string detail = trimmed(kit::ExtractHTTPErrorDetail(reply.preview));
  // The message and the raw reply come from the site, so both pass through redaction before they
  // can appear in an error.
  if (detail.empty()) detail = trimmed(kit::RedactErrorDetail(message));
  if (detail.empty()) detail = trimmed(kit::RedactErrorDetail(reply.preview));
  if (detail.empty()) detail = "upload failed";
  return errors::New(Sprintf("trackers: DC %s", detail));
}

// The members of an answer the rules read.
Result<json::Value> readAnswer(std::string_view body) {
  static constexpr std::string_view kMembers[] = {"id", "message"};
  return kit::ReadReplyMembers(body, kMembers);
}

// The callbacks run after this function has returned, so they capture copies. The copied locals
// still hold a pointer to the request's metadata, which must therefore outlive the rules.
kit::ReplyRules dcReplyRules(const UploadRequest& req, const std::string& uploadedTorrent, const kit::Locals& locals) {
  kit::ReplyRules rules;
  rules.failure_limit = kFailureBodyLimit;
  rules.read_step = "read upload response";
  rules.refused = [locals](const kit::Reply& reply) -> Error {
    // An empty body and readable JSON both go through refusal, which saves the reply; a body that
    // cannot be read, such as an HTML page, gives the general HTTP error instead.
    if (reply.body.empty()) return refusal(reply, "", locals);
    auto parsed = readAnswer(reply.body);
    if (!parsed) return kit::UploadHTTPError(kTrackerID, reply.status, reply.preview);
    return refusal(reply, messageText(*parsed), locals);
  };
  const std::string base = baseURL(req.TrackerConfig);
  // An accepted status is not enough: without an id the answer is handled as a refusal. With the
  // id 123 the links end in "/api/v1/torrents/download/123" and "/torrent/123/".
  rules.accept = [locals, base](const kit::Reply& reply) -> Result<api::UploadSummary> {
    if (reply.body.empty()) return Unexpected(refusal(reply, "", locals));
    auto parsed = readAnswer(reply.body);
    // Kept apart from a refusal, because the site accepted the request and only its answer is
    // unreadable.
    if (!parsed)
      return Unexpected(kit::Classify(kit::UploadErrorKind::kBadReply, kTrackerID,
                                      Errorf("trackers: DC decode response: %w", parsed.error()), reply.status));
    std::string id = idText(*parsed);
    if (id.empty()) return Unexpected(refusal(reply, messageText(*parsed), locals));
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back(
        {std::string(kTrackerID), id, base + "/api/v1/torrents/download/" + id, base + "/torrent/" + id + "/", ""});
    return summary;
  };
  std::string announce = trimmed(req.TrackerConfig.AnnounceURL);
  // Without an announce address there is nothing to write into a copy of the torrent, so the step
  // after the upload is left unset.
  if (announce.empty()) return rules;
  rules.after = TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), uploadedTorrent, announce,
                                 std::string(kTorrentSource)},
                                req.Meta);
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, req));
  // The state moves to the heap and is shared with the result through keep, so it lives as long as
  // the prepared upload does.
  auto kept = std::make_shared<decltype(prepared)>(std::move(prepared));
  const uploadState& st = *kept;
  PreparedUpload out;
  out.keep = kept;
  // Nothing is sent in a dry run, so there is no reply to judge and the rules stay at their
  // defaults.
  if (purpose == Purpose::kDryRun) {
    out.submission = dcSubmission(st, req);
    return out;
  }
  // Points at the metadata inside req instead of copying it, so the request must stay alive until
  // the reply has been handled.
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, loggerOf(req.Logger)};
  out.submission = dcSubmission(st, req);
  out.rules = dcReplyRules(req, st.torrentPath, locals);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets =
      AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker)));
  return DescriptionResult{std::string(kDescriptionGroup),
                           buildDescription(req.Meta, req.AppConfig, req.Logger, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  // The same function names the uploaded file, so the name shown and the name sent agree.
  return resolveUploadName(meta);
}

}  // namespace pomex::trackers::impl::dc
