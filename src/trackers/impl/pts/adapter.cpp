/*
 * Turns a release's metadata into one upload-form request and reads the new torrent's id from the
 * reply. Prepare has prepareUploadState gather the torrent path, texts, form fields, block reason
 * and cookies; ptsSubmission then copies them into the request, and for a real upload
 * ptsReplyRules says how the answer is judged. The name and description must be built before the
 * form fields, which contain them. BuildDescription and UploadName go through the same helpers, so
 * a preview follows the same text and naming rules as the upload.
 */
#include "trackers/impl/pts/adapter.h"

#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/commonhttp/steps/classic.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::pts {

namespace kit = commonhttp;

namespace {

// The id ends at the next parameter, and in a page also at the end of the attribute or tag.
constexpr std::string_view kIDPattern = R"(download\.php\?id=([^&"'<>\s#]+))";

std::string trimmedText(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// A value of only spaces counts as absent, and the winner comes back trimmed: {" ", "Show"} gives
// "Show". The result is "" when no value has text.
std::string firstNonBlank(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (std::string t = trimmedText(v); !t.empty()) return t;
  return "";
}

// The questionnaire and the upload check both read the answer here, so they cannot look at
// different keys.
std::string storedAnswer(const api::PreparedMetadata& meta) {
  return kit::QuestionnaireAnswers::For(meta, kTrackerID).Trimmed(kMandarinKey);
}

std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const std::string& name,
                                              const std::string& description) {
  // All four keys are present in every form. An IMDb id of 1234 is padded to tt0001234, while an
  // id of 0 leaves url in place with an empty value.
  return {
      {"name", name},
      {"url", meta.ExternalIDs.IMDBID > 0 ? Sprintf("https://www.imdb.com/title/tt%07d", meta.ExternalIDs.IMDBID) : ""},
      {"descr", description},
      {"type", resolveType(meta)},
  };
}

}  // namespace

std::string resolveName(const api::PreparedMetadata& meta) {
  return firstNonBlank({meta.ReleaseName, meta.Release.Title, meta.Filename});
}

std::string cookieDomain(std::string_view site) {
  auto u = web::ParseURL(site);
  std::string host = u ? u->host : std::string();
  size_t dot = host.find('.');
  return dot == std::string::npos ? host : host.substr(dot + 1);
}

// The order of the tests matters: an anime with a season number stays 407 and never reaches the
// 405 test. After that a single hint of a series is enough, and whatever is left becomes 404.
std::string resolveType(const api::PreparedMetadata& meta) {
  if (meta.Anime) return "407";
  if (meta.TVPack || meta.SeasonInt > 0 || meta.EpisodeInt > 0 || strings::EqualFold(meta.ExternalIDs.Category, "TV"))
    return "405";
  return "404";
}

// One matching entry in either list is enough. The match is a lower-case substring, so "Chinese
// (Mandarin)" and "CHINESE" pass while "Cantonese" does not; two empty lists give false.
bool hasMandarin(const api::PreparedMetadata& meta) {
  for (const auto* list : {&meta.AudioLanguages, &meta.SubtitleLanguages})
    for (const std::string& l : *list) {
      std::string v = strings::ToLower(strings::TrimSpace(l));
      if (strings::Contains(v, "mandarin") || strings::Contains(v, "chinese")) return true;
    }
  return false;
}

std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const api::PreparedMetadata& meta) {
  if (hasMandarin(meta)) return std::nullopt;
  // A stored answer is put back as the field's value, so " YES " shows as "yes" and no answer
  // shows as "no". It is not checked against the options: "y" stays "y".
  std::string value = strings::ToLower(storedAnswer(meta));
  kit::Question q;
  q.key = std::string(kMandarinKey);
  q.label = "Mandarin Requirement";
  q.kind = std::string(kit::kQuestionSelect);
  q.options = {"no", "yes"};
  q.help = "PTS expects Mandarin audio or subtitles. Choose yes to override and upload anyway.";
  return kit::QuestionnaireBuilder(kTrackerID).Ask(q, value.empty() ? "no" : value).Build();
}

// An empty result lets the upload go on; other text is the reason it is held. Only "yes", in
// either case, lifts the requirement, so "y" still blocks.
std::string validateUpload(const api::PreparedMetadata& meta) {
  if (hasMandarin(meta) || strings::EqualFold(storedAnswer(meta), "yes")) return "";
  return std::string(kReasonNoMandarin);
}

std::string screenshotBlock(const std::vector<api::ScreenshotImage>& screenshots) {
  if (screenshots.empty()) return "";
  std::vector<std::string> lines = {"[center][b]Screenshots[/b]"};
  for (const api::ScreenshotImage& s : screenshots) {
    std::string img = firstNonBlank({s.ImgURL, s.RawURL});
    // An image without an address is dropped, but the frame is already open, so a list of only
    // such images still gives the heading and the closing tag.
    if (img.empty()) continue;
    lines.push_back(Sprintf("[url=%s][img]%s[/img][/url]", firstNonBlank({s.WebURL, img}), img));
  }
  lines.push_back("[/center]");
  return strings::Join(lines, "\n");
}

// Joins the report, the user's text, the screenshots and the signature in that order. Blank parts
// are left out before the join, so they add no extra empty lines.
std::string buildDescription(const api::PreparedMetadata& meta, const DescriptionAssets& assets) {
  // A finished text (the user's, or this description coming back) already has its images and signature.
  if (assets.Final) return trimmedText(assets.Description);
  std::vector<std::string> parts;
  if (std::string report = kit::ReadOptionalFile(strings::TrimSpace(meta.DarodIrarTextPath));
      !strings::TrimSpace(report).empty())
    parts.push_back(report);
  // This text passes through the finalizer here and again within the joined whole below, so the
  // finalizer's rules must bear being applied twice.
  if (std::string d = trimmedText(assets.Description); !d.empty())
    parts.push_back(services::bbcode::FinalizeTrackerDescription(kTrackerID, d));
  if (std::string shots = screenshotBlock(assets.Screenshots); !shots.empty()) parts.push_back(shots);
  parts.push_back(kit::SignatureLine({kit::kRightFrame, 1, "pomex"}));
  return services::bbcode::FinalizeTrackerDescription(kTrackerID, trimmedText(strings::Join(parts, "\n\n")));
}

std::string parseUploadID(const kit::Reply& reply) {
  // A Location of "/details.php?id=123&uploaded=1&x=download.php?id=123&x=1" gives "123": the
  // pattern skips the details.php id and stops at the ampersand.
  auto id = kit::ExtractID(strings::TrimSpace(reply.headers.Get("Location")), reply.body, {std::string(kIDPattern)});
  return id ? trimmedText(*id) : "";
}

Result<std::pair<std::vector<web::Cookie>, uploadState>> prepareUploadState(const Context& ctx,
                                                                            const UploadRequest& req,
                                                                            const std::string& site) {
  auto torrent = ResolveUploadTorrentPath(req.AppConfig.MainSettings.DBPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets, UploadAssets(ctx, req, kTrackerID));
  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(req.Meta, assets);
  st.name = resolveName(req.Meta);
  st.fields = formFields(req.Meta, st.name, st.description);
  st.questionnaire = buildQuestionnaire(req.Meta);
  // A block reason is carried as data and not returned as an error, so a dry run can still show
  // the whole form.
  st.blocked = validateUpload(req.Meta);
  kit::DatabaseCookieStore store(req.AppConfig.MainSettings.DBPath);
  auto cookies = store.LoadCookies(ctx, std::string(kTrackerID), cookieDomain(site));
  // The inner Errorf adds a second "trackers: " after "load cookies: ", and the tests compare that
  // exact prefix.
  if (!cookies) return Unexpected(Errorf("trackers: PTS load cookies: %w", Errorf("trackers: %w", cookies.error())));
  return std::make_pair(std::move(*cookies), std::move(st));
}

namespace {

kit::Submission ptsSubmission(const uploadState& st, const std::vector<web::Cookie>& cookies, const std::string& site) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = sub.endpoint = kit::JoinURL(site, "/takeupload.php");
  // The redirect is the answer; the kit's time-out keeps a stalled site from holding a worker.
  sub.redirect = httpclient::RedirectPolicy::Never();
  kit::ApplyCookies(sub.headers, cookies);
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  // The file part has a fixed name, so the local torrent's file name is not what the form
  // announces.
  sub.files.push_back({"file", "PTS.torrent", st.torrentPath, "", ""});
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = st.questionnaire;
  sub.blocked = st.blocked;
  return sub;
}

// The accept callback holds req by reference, so the request must outlive these rules; site is
// copied into it.
kit::ReplyRules ptsReplyRules(const UploadRequest& req, const std::string& uploadedTorrent, const std::string& site) {
  kit::ReplyRules rules;
  // A 200 page is refused even if it contains a download link.
  rules.success = [](int status) { return status == 302 || status == 303; };
  rules.failure_limit = kReplyLimit;
  rules.failure_artifact = ".html";
  rules.read_step = "read upload response";
  rules.accept = [&req, site](const kit::Reply& reply) -> Result<api::UploadSummary> {
    std::string id = parseUploadID(reply);
    // A redirect without an id is treated as a refusal too, since no torrent links could be made
    // from it.
    if (id.empty()) return Unexpected(classic::RefusedReply(req, kTrackerID, reply, kReplyLimit));
    // The summary keeps the raw id while both links use the escaped one: "x;y" becomes "x%3By" in
    // the addresses.
    std::string escaped = web::QueryEscape(id);
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back({std::string(kTrackerID), id, kit::JoinURL(site, "/download.php?id=" + escaped),
                                        kit::JoinURL(site, "/details.php?id=" + escaped), ""});
    return summary;
  };
  rules.after = TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), uploadedTorrent,
                                 req.TrackerConfig.AnnounceURL, std::string(kTorrentSource)},
                                req.Meta);
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, req, site_));
  // cookies and st below are references into this shared object, and out.keep holds it for as long
  // as the prepared upload exists.
  auto kept = std::make_shared<decltype(prepared)>(std::move(prepared));
  const auto& [cookies, st] = *kept;
  PreparedUpload out;
  out.keep = kept;
  // A dry run gets the same submission as an upload, but its reply rules are left unset.
  if (purpose == Purpose::kDryRun) {
    out.submission = ptsSubmission(st, cookies, site_);
    return out;
  }
  out.submission = ptsSubmission(st, cookies, site_);
  out.rules = ptsReplyRules(req, st.torrentPath, site_);
  return out;
}

// Differs from the upload path only in where the assets come from; the text is put together by the
// same buildDescription.
Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  return DescriptionResult{std::string(kDescriptionGroup),
                           buildDescription(req.Meta, PreviewAssets(ctx, req, kTrackerID))};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveName(meta);
}

}  // namespace pomex::trackers::impl::pts
