/*
 * Turns prepared metadata into THR's upload form and judges the site's reply. Prepare gathers
 * torrent path, description, name, form fields and a fresh login into one uploadState, from which
 * the submission is built. A dry run stops there with a trimmed file list; a real upload also gets
 * reply rules that look for the success mark in the final address and then write the tracker's own
 * torrent copy. The naming, category and subtitle helpers work on the metadata alone, so previews
 * and the form share the same results.
 */
#include "trackers/impl/thr/adapter.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/commonhttp/steps/classic.h"
#include "trackers/impl/thr/login.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::thr {

namespace kit = commonhttp;

const Error& ErrLoginFailed = ErrTHRLoginFailed;

namespace {

// Names are in lower case because resolveSubtitles lowers each language before comparing.
constexpr std::pair<std::string_view, std::string_view> kSubtitleIDs[] = {
    {"croatian", "1"}, {"english", "2"}, {"bosnian", "3"}, {"serbian", "4"}, {"slovenian", "5"},
};

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Returns the first value that is not blank, already trimmed, or "" when there is none.
std::string firstNonBlank(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (std::string t = trimmed(v); !t.empty()) return t;
  return "";
}

// The pointer leads into meta, so it is valid only while meta lives; callers must handle null.
const api::TMDBMetadata* tmdb(const api::PreparedMetadata& meta) {
  return meta.ExternalMetadata.TMDB ? &*meta.ExternalMetadata.TMDB : nullptr;
}

// Matching the prefix covers both 576i and 576p. An empty resolution does not count as SD.
bool sdResolution(std::string_view res) {
  return strings::HasPrefix(res, "480") || strings::HasPrefix(res, "576") || strings::HasPrefix(res, "540");
}

// Judges single bytes, so each byte of a non-ASCII UTF-8 letter fails. '+' is not in the set
// either.
bool nameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == ' ' ||
         c == '\'' || c == '-' || c == '[' || c == ']';
}

// Ids are padded to seven digits: 1234 gives tt0001234. Zero or a negative id gives "".
std::string imdbURL(const api::PreparedMetadata& meta) {
  if (meta.ExternalIDs.IMDBID <= 0) return "";
  return Sprintf("https://www.imdb.com/title/tt%07d/", meta.ExternalIDs.IMDBID);
}

// TMDB's genres win; the release's own genre counts only when they are missing or blank.
std::string genresText(const api::PreparedMetadata& meta) {
  const api::TMDBMetadata* t = tmdb(meta);
  return firstNonBlank({t ? std::string_view(t->Genres) : std::string_view(), meta.Release.Genre});
}

// A case-blind substring test, so the word is also found inside a longer list such as "Crime,
// Documentary".
bool containsWord(std::string_view text, std::string_view word) {
  return strings::Contains(strings::ToLower(text), strings::ToLower(word));
}

// The url and tube fields are sent even when blank, while subtitles add one field per id, numbered
// from subs[0]; no subtitles means no subs field.
std::vector<std::pair<std::string, std::string>> formFields(const api::PreparedMetadata& meta, std::string name,
                                                            std::string description) {
  const api::TMDBMetadata* t = tmdb(meta);
  std::vector<std::pair<std::string, std::string>> f = {
      {"name", std::move(name)}, {"descr", std::move(description)},      {"type", resolveCategory(meta)},
      {"url", imdbURL(meta)},    {"tube", t ? trimmed(t->YouTube) : ""},
  };
  std::vector<std::string> subs = resolveSubtitles(meta);
  for (size_t i = 0; i < subs.size(); ++i) f.emplace_back(Sprintf("subs[%d]", static_cast<int64_t>(i)), subs[i]);
  return f;
}

}  // namespace

Result<Session> LoginSession(const Context& ctx, const config::TrackerConfig& tc) {
  POMEX_ASSIGN_OR_RETURN(kit::LoginReply reply, THRLoginSession(ctx, nullptr, tc.URL, tc.Username, tc.Password));
  return Session{reply.jar};
}

// The user's answer to the name question goes out without passing through resolveName's character
// filter.
std::string resolveUploadName(const api::PreparedMetadata& meta) {
  return kit::QuestionnaireAnswers::For(meta, kTrackerID).Or(kit::kNameOverrideKey, resolveName(meta));
}

// Swaps "DD+" for "DDP" before filtering, since the filter would turn the plus into a space:
// "DD+5.1" becomes "DDP5.1".
std::string resolveName(const api::PreparedMetadata& meta) {
  std::string name =
      strings::ReplaceAll(firstNonBlank({meta.ReleaseName, meta.Release.Title, meta.Filename}), "DD+", "DDP");
  std::string out;
  // A run of refused bytes becomes one space, but real spaces are kept as they are. "Film: Part"
  // therefore gets two spaces, one for the colon and one of its own, and a two-byte letter gets
  // one.
  bool inRun = false;
  for (char c : name) {
    if (nameChar(c)) {
      out.push_back(c);
      inRun = false;
    } else if (!inRun) {
      out.push_back(' ');
      inRun = true;
    }
  }
  return out;
}

// One sign of a series is enough: the pack flag, a season or episode number, or the id category in
// any letter case.
std::string categoryName(const api::PreparedMetadata& meta) {
  if (meta.TVPack || meta.SeasonInt > 0 || meta.EpisodeInt > 0 || strings::EqualFold(meta.ExternalIDs.Category, "TV"))
    return "TV";
  return "MOVIE";
}

std::string resolveCategory(const api::PreparedMetadata& meta) {
  const api::TMDBMetadata* t = tmdb(meta);
  // Documentary is tested first and outranks the rest, so a documentary TV pack gets "12" and not
  // a TV type.
  if (containsWord(genresText(meta), "documentary") || (t && containsWord(t->Keywords, "documentary"))) return "12";
  const std::string& res = meta.Release.Resolution;
  // TV returns before the disc type is looked at, so a series on disc is sorted by resolution
  // alone.
  if (categoryName(meta) == "TV") return sdResolution(res) ? "7" : "34";
  std::string disc = trimmed(meta.DiscType);
  if (strings::EqualFold(disc, "BDMV")) return "40";
  if (strings::EqualFold(disc, "DVD") || strings::EqualFold(disc, "HDDVD")) return "14";
  return sdResolution(res) ? "4" : "17";
}

std::vector<std::string> resolveSubtitles(const api::PreparedMetadata& meta) {
  std::vector<std::string> ids;
  // Unknown languages are dropped and repeats are sent once, in order of first appearance:
  // "English", " english ", "Croatian", "German" give "2", "1".
  for (const std::string& lang : meta.SubtitleLanguages) {
    std::string key = strings::ToLower(strings::TrimSpace(lang));
    for (const auto& [name, id] : kSubtitleIDs) {
      if (key != name) continue;
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
    }
  }
  return ids;
}

std::string buildDescription(const api::PreparedMetadata& meta, const DescriptionAssets& assets) {
  // A finished text (the user's, or this description coming back) already has its images and signature.
  if (assets.Final) return trimmed(assets.Description);
  const api::TMDBMetadata* t = tmdb(meta);
  std::vector<std::string> lines = {"[quote=Info]"};
  // The title comes first here, unlike in resolveName, which prefers the full release name.
  lines.push_back("Name: " + firstNonBlank({meta.Release.Title, meta.ReleaseName}));
  lines.push_back("");
  // An episode's own overview is preferred to the one TMDB holds for the title.
  lines.push_back("Overview: " + firstNonBlank({meta.EpisodeOverview, t ? std::string_view(t->Overview) : ""}));
  lines.push_back("");
  lines.push_back(trimmed(firstNonBlank({meta.Release.Resolution, meta.Release.Source}) + " / " + meta.Type));
  lines.push_back("");
  std::string category = categoryName(meta);
  lines.push_back("Category: " + category);
  // The lowered category doubles as the path segment: a movie with id 77 links to /movie/77, a
  // series to /tv/.
  if (meta.ExternalIDs.TMDBID > 0)
    lines.push_back(
        Sprintf("TMDB: https://www.themoviedb.org/%s/%d", strings::ToLower(category), meta.ExternalIDs.TMDBID));
  if (meta.ExternalIDs.IMDBID > 0) lines.push_back("IMDb: " + imdbURL(meta));
  lines.push_back("[/quote]");
  if (std::string notes = trimmed(assets.Description); !notes.empty()) lines.push_back(notes);
  // An image with neither address is skipped, so no empty img tag is written.
  for (const api::ScreenshotImage& s : assets.Screenshots)
    if (std::string url = firstNonBlank({s.RawURL, s.ImgURL}); !url.empty()) lines.push_back("[img]" + url + "[/img]");
  lines.push_back("[size=2][url=" + std::string(kSiteURL) +
                  "/forums.php?action=viewtopic&topicid=8977]pomex[/url][/size]");
  return services::bbcode::FinalizeTrackerDescription(kTrackerID, trimmed(strings::Join(lines, "\n")));
}

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  // The torrent, assets and form are settled before the login, so a failure to find the torrent
  // costs no request to the login page.
  auto torrent = ResolveUploadTorrentPath(req.AppConfig.MainSettings.DBPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));

  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets, UploadAssets(ctx, req, kTrackerID));

  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(req.Meta, assets);
  // The question is built with the derived name, while the form uses the user's answer when there
  // is one.
  std::string resolvedName = resolveName(req.Meta);
  st.name = resolveUploadName(req.Meta);
  // Name and description are passed as copies, because st still needs its own for the file name
  // and the summary.
  st.fields = formFields(req.Meta, st.name, st.description);
  POMEX_ASSIGN_OR_RETURN(st.session, LoginSession(ctx, req.TrackerConfig));
  st.questionnaire = kit::QuestionnaireBuilder(kTrackerID).Ask(kit::NameOverrideQuestion(), resolvedName).BuildAlways();
  return st;
}

std::string definition::endpoint() const { return kit::JoinURL(site_, kUploadPath); }

namespace {

kit::Submission thrSubmission(const uploadState& st, const UploadRequest& req, std::string endpoint) {
  kit::Submission sub;
  sub.tracker = std::string(kTrackerID);
  sub.url = sub.endpoint = std::move(endpoint);
  sub.timeout = kTHRLoginTimeout;
  // The jar is shared, not copied, so the upload carries the cookies the login left.
  sub.cookie_jar = st.session.jar;
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  // The file is named after the sent name, so a user's override renames it too; the content comes
  // from the path.
  sub.files.push_back({"tfile", st.name + ".torrent", st.torrentPath, "", ""});
  // The report goes as the NFO; a release without one sends no NFO part (an empty file part
  // cannot be told from a missing file).
  std::string nfo = kit::ReadOptionalFile(strings::TrimSpace(req.Meta.DarodIrarTextPath));
  if (!nfo.empty()) sub.files.push_back({"nfo", "DARODIRAR.txt", "", "", std::move(nfo)});
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = st.questionnaire;
  return sub;
}

// Success is the address the site lands on, whatever the status: "uploaded=1" and the id.
kit::ReplyRules thrReplyRules(const UploadRequest& req, const std::string& uploadedTorrent) {
  kit::ReplyRules rules;
  rules.success = [](int) { return true; };
  rules.failure_limit = kReplyLimit;
  // The lambda holds req by reference, so the request must outlive the rules.
  rules.accept = [&req](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // A page with status 200 that lacks the mark is still a refusal, for example when the site
    // answers on the upload page itself.
    if (!strings::Contains(reply.final_url, "uploaded=1"))
      return Unexpected(classic::RefusedReply(req, kTrackerID, reply, kReplyLimit));
    api::UploadSummary summary;
    summary.Uploaded = 1;
    // The id is read from the reply: "/details.php?id=123&uploaded=1" gives "123". Without one the
    // id is empty and the upload still counts. The landing address serves as both torrent and
    // download link.
    summary.UploadedTorrents.push_back(
        {std::string(kTrackerID), kit::TorrentID(reply, {R"(id=(\d+))"}, {}), reply.final_url, reply.final_url, ""});
    return summary;
  };
  rules.after = TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), uploadedTorrent,
                                 req.TrackerConfig.AnnounceURL, std::string(kTorrentSource)},
                                req.Meta);
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, req));
  // Moves the state to shared ownership and hands it to out.keep, so it lives as long as the
  // prepared upload.
  auto kept = std::make_shared<decltype(prepared)>(std::move(prepared));
  const uploadState& st = *kept;
  PreparedUpload out;
  out.keep = kept;
  if (purpose == Purpose::kDryRun) {
    out.submission = thrSubmission(st, req, endpoint());
    // Only the torrent is listed; the NFO is read when the form is sent.
    out.dryRunView = [](api::TrackerDryRunEntry& entry) {
      // Filters the listing only; the submission itself keeps its NFO part.
      std::erase_if(entry.Files, [](const api::TrackerDryRunFile& f) { return f.Field != "tfile"; });
    };
    return out;
  }
  out.submission = thrSubmission(st, req, endpoint());
  out.rules = thrReplyRules(req, st.torrentPath);
  return out;
}

// Uses the same text builder as the upload, but needs no login.
Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets = PreviewAssets(ctx, req, kTrackerID);
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(req.Meta, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveUploadName(meta);
}

}  // namespace pomex::trackers::impl::thr
