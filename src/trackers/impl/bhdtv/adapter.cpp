/*
 * Turns prepared release metadata into the site's upload form and reads the site's JSON answer.
 * Prepare runs prepareUploadState, which checks the key, gathers the texts and ids and fills the
 * form fields; bhdtvSubmission then shapes them into a request, and bhdtvReplyRules says how to
 * judge the reply. A dry run stops before the reply rules, so it shows the same form as a real
 * upload. The resolve functions work on the metadata alone, except that resolveMediaDump may also
 * read report files from disk. BuildDescription and UploadName reuse the same helpers, so what
 * they return follows the same rules as the form.
 */
#include "trackers/impl/bhdtv/adapter.h"
#include "endpoints/endpoints.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "discparse/playlist.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bhdtv {

namespace kit = commonhttp;

namespace {

std::string bhdtvTrim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Gives the first value that is not blank, already trimmed, or an empty string. The fallback
// chains below rely on blanks being skipped, not just empty strings.
std::string bhdtvFirst(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (std::string t = bhdtvTrim(v); !t.empty()) return t;
  return "";
}

bool bhdtvIsBDMV(const api::PreparedMetadata& meta) { return strings::EqualFold(bhdtvTrim(meta.DiscType), "BDMV"); }

// The BD summary: the prepared record's text when it holds one (even blank), else the summary
// file of the first selected playlist beside the report file.
std::string bhdtvBDSummary(const api::PreparedMetadata& meta) {
  // A text summary in the record is returned even when it trims to nothing, which resolveMediaDump
  // then reports as missing. A summary of another type, such as a number, is passed over and the
  // file is tried.
  if (const json::Value* bd = meta.BDInfo.get(); bd && bd->is_object())
    if (const json::Value* summary = json::FindExact(*bd, "summary"); summary && summary->is_string())
      return bhdtvTrim(summary->get<std::string>());
  std::string report = bhdtvTrim(meta.DarodIrarTextPath);
  if (meta.SelectedBDMVPlaylists.empty() || report.empty()) return "";
  // The file name is built from the playlist name after two normalizing passes. The tests create
  // their summary file the same way, so both places have to change together.
  std::string playlist =
      discparse::NormalizePlaylistName(discparse::NormalizePlaylistName(meta.SelectedBDMVPlaylists.front().File));
  if (playlist.empty()) return "";
  auto path = std::filesystem::path(report).parent_path() / ("BD_SUMMARY_" + playlist + ".txt");
  // A file that cannot be read gives an empty summary here, and the caller turns that into its own
  // error.
  auto data = files::ReadFile(path.string(), kit::kMaxOptionalFileBytes);
  return data ? bhdtvTrim(*data) : "";
}

// The order of the list decides when a text names several resolutions: "Show 2160p 1080p" gives
// "2160P". Text without a match comes back whole in upper case, which resolveResolutionID maps to
// its default.
std::string bhdtvNormalizeResolution(std::string_view value) {
  std::string v = strings::ToUpper(bhdtvTrim(value));
  for (std::string_view r : {"2160P", "1080P", "1080I", "720P"})
    if (strings::Contains(v, r)) return std::string(r);
  return v;
}

// Expects the type already in upper case. WEBDL gives "8" for an episode and "14" for a pack,
// while WEBRIP gives "8" for both; a type outside the table gives "0".
std::string bhdtvTVSubcategory(const std::string& type, bool pack) {
  struct Row {
    std::string_view type, episode, pack;
  };
  static constexpr Row rows[] = {{"DISC", "12", "18"}, {"HDTV", "7", "13"},    {"REMUX", "11", "17"},
                                 {"WEBDL", "8", "14"}, {"ENCODE", "10", "16"}, {"WEBRIP", "8", "8"}};
  for (const Row& r : rows)
    if (r.type == type) return std::string(pack ? r.pack : r.episode);
  return "0";
}

// For REMUX and ENCODE the 265 test comes before the 3D test, so a 3D encode named "Movie H265"
// gives "43" and not "44". DISC looks at 3D alone, and an unlisted type gives "0".
std::string bhdtvMovieSubcategory(const api::PreparedMetadata& meta, const std::string& type) {
  const bool is3D = !meta.Is3D.empty();
  // Matching just "265" covers both the x265 and the H265 spelling. The name without its tag is
  // read only when the release name is blank.
  const bool x265 = strings::Contains(strings::ToUpper(bhdtvFirst({meta.ReleaseName, meta.ReleaseNameNoTag})), "265");
  if (type == "DISC") return is3D ? "46" : "2";
  if (type == "REMUX") return x265 ? "48" : is3D ? "45" : "2";
  if (type == "ENCODE") return x265 ? "43" : is3D ? "44" : "1";
  if (type == "HDTV") return "6";
  if (type == "WEBDL" || type == "WEBRIP") return "5";
  return "0";
}

Error bhdtvCancelled(const Context& ctx) { return Errorf("context canceled: %w", ctx.Err()); }

kit::Submission bhdtvSubmission(const uploadState& st, const std::string& endpoint) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = endpoint;
  sub.endpoint = endpoint;
  // The fields sit in a std::map, so they are added in the order of their names, not in the order
  // prepareUploadState lists them.
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  sub.files.push_back({"file", "", bhdtvTrim(st.torrentPath), "", ""});
  sub.max_reply_bytes = kMaxReplyBytes;
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  return sub;
}

// Returns an empty string when the value is not an object, the key is absent or its value is not a
// string, so callers can probe an answer of unknown shape.
std::string bhdtvJSONText(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.is_object() ? json::FindExact(obj, key) : nullptr;
  return v && v->is_string() ? v->get<std::string>() : "";
}

// Builds the judgement of a reply and, when an announce URL is set, the step that follows a
// success. The copied locals still point at the request's metadata, so the request must outlive
// the returned rules.
kit::ReplyRules bhdtvReplyRules(const UploadRequest& req, const uploadState& st, const kit::Locals& locals) {
  kit::ReplyRules rules;
  // The status plays no part: the JSON answer alone tells success from refusal.
  rules.success = [](int) { return true; };
  rules.read_step = "read response";
  rules.accept = [locals, logger = req.Logger](const kit::Reply& reply) -> Result<api::UploadSummary> {
    json::Value answer = json::Value::object();
    // An empty body is not a decoding error: the answer stays an empty object and ends in the
    // failure branch below, with an artifact.
    if (!reply.body.empty()) {
      // Just these members are picked out of the reply, so a member the code below starts to use
      // has to be added here first.
      static constexpr std::string_view kMembers[] = {"data.view", "message", "status"};
      auto parsed = kit::ReadReplyMembers(reply.body, kMembers);
      if (!parsed) return Unexpected(Errorf("trackers: BHDTV decode response: %w", json::PlacedSyntaxError(reply.body, parsed.error())));
      if (!parsed->is_object()) return Unexpected(Errorf("trackers: BHDTV decode response: reply is not an object"));
      answer = std::move(*parsed);
    }
    const json::Value* data = json::FindExact(answer, "data");
    std::string view = data ? bhdtvTrim(bhdtvJSONText(*data, "view")) : "";
    // A view address alone makes the upload a success, even beside "success": false. The answer
    // gives no torrent id, so that stays empty, and the view serves as both the page and the
    // download address.
    if (!view.empty()) {
      api::UploadSummary summary;
      summary.Uploaded = 1;
      summary.UploadedTorrents.push_back({std::string(kTrackerID), "", view, view, ""});
      return summary;
    }
    std::string artifact;
    // Reached only when the reply could be decoded but held no view; a decoding failure has
    // returned above and leaves no artifact.
    if (locals.meta) {
      std::string ext = strings::Contains(strings::ToLower(reply.body), "<html") ? ".html" : ".txt";
      auto written = kit::WriteFailureArtifact(locals.db_path, kTrackerID, kit::kFailureArtifactName, reply.body,
                                               *locals.meta, ext);
      // A failed write is only logged, so the caller still gets the site's reason for the refusal.
      if (written) {
        artifact = *written;
      } else if (logger) {
        logger->Warnf("trackers: BHDTV failure artifact write failed: %v", written.error());
      }
    }
    // A JSON answer without an error member yields its own text as detail: no detail then.
    std::string extracted = kit::ExtractHTTPErrorDetail(reply.body);
    if (!reply.body.empty() && bhdtvTrim(extracted) == bhdtvTrim(reply.body)) extracted.clear();
    // The first text that is not blank wins, and the fixed sentence at the end guarantees one. A
    // reply of {"message":"Torrent already exists"} thus ends as "trackers: BHDTV Torrent already
    // exists", followed by the artifact path.
    std::string detail = bhdtvFirst({extracted, kit::RedactErrorDetail(bhdtvJSONText(answer, "message")),
                                     kit::RedactErrorDetail(bhdtvJSONText(answer, "status")),
                                     "upload response did not include a view URL"});
    if (!artifact.empty()) detail += " (" + artifact + ")";
    return Unexpected(Errorf("trackers: BHDTV %s", detail.c_str()));
  };
  std::string announce = bhdtvTrim(req.TrackerConfig.MyAnnounceURL);
  // Without this setting no copy of the torrent is written for the tracker, and the upload still
  // counts as a success.
  if (announce.empty()) return rules;
  rules.after = TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), st.torrentPath, announce,
                                 std::string(kTorrentSource)},
                                req.Meta);
  return rules;
}

}  // namespace

// Builds the dotted name the form carries. "Show: Part 2 DD+ 5.1" first becomes
// "Show..Part.2.DDP.5.1"; runs of dots then shrink to one, which gives "Show.Part.2.DDP.5.1".
std::string resolveUploadName(const api::PreparedMetadata& meta) {
  std::string in = bhdtvFirst({meta.ReleaseName, meta.ReleaseNameNoTag, meta.Filename,
                               bhdtvTrim(meta.SourcePath).empty() ? "" : pathutil::Base(meta.SourcePath)});
  std::string out;
  for (size_t i = 0; i < in.size();) {
    // The loop condition keeps the rest non-empty, so reading its first character is valid.
    std::string_view rest = std::string_view(in).substr(i);
    if (rest[0] == ' ') {
      out += '.';
      i += 1;
    } else if (strings::HasPrefix(rest, ":.")) {
      out += '.';
      i += 2;
    } else if (rest[0] == ':') {
      out += '.';
      i += 1;
    } else if (strings::HasPrefix(rest, "DD+")) {
      out += "DDP";
      i += 3;
    } else {
      out += rest[0];
      i += 1;
    }
  }
  while (strings::Contains(out, "..")) out = strings::ReplaceAll(out, "..", ".");
  // Dots at either end are cut off. A name made of nothing but dots, spaces and colons ends up
  // empty.
  size_t begin = out.find_first_not_of('.');
  if (begin == std::string::npos) return "";
  return out.substr(begin, out.find_last_not_of('.') - begin + 1);
}

// Finds the required technical report. A BDMV disc needs its summary and never falls back to the
// report file; other releases use the report file, then the VOB text. The file's content is
// returned untrimmed, line ends included, while the other two sources are trimmed.
Result<std::string> resolveMediaDump(const api::PreparedMetadata& meta) {
  if (bhdtvIsBDMV(meta)) {
    std::string summary = bhdtvBDSummary(meta);
    if (summary.empty()) return Unexpected(Errorf("trackers: BHDTV missing BD summary"));
    return summary;
  }
  // Once a path is set it is binding: if the file cannot be read the upload fails, even when a VOB
  // text is present.
  if (std::string path = bhdtvTrim(meta.DarodIrarTextPath); !path.empty()) {
    auto data = files::ReadFile(path, kit::kMaxOptionalFileBytes);
    if (!data) return Unexpected(Errorf("trackers: BHDTV read darodirar: %w", data.error()));
    return std::move(*data);
  }
  if (std::string vob = bhdtvTrim(meta.DVDVOBDarodIrarText); !vob.empty()) return vob;
  return Unexpected(Errorf("trackers: BHDTV missing darodirar text"));
}

// Either source saying "TV", in any letter case, is enough, so a report category of "tv" outweighs
// an external "MOVIE". Everything else, blank included, counts as a movie.
std::string categoryOf(const api::PreparedMetadata& meta) {
  return strings::EqualFold(bhdtvTrim(meta.ExternalIDs.Category), "TV") ||
                 strings::EqualFold(bhdtvTrim(meta.DarodIrarCategory), "TV")
             ? "TV"
             : "MOVIE";
}

std::string resolveCategoryID(const api::PreparedMetadata& meta) {
  if (categoryOf(meta) != "TV") return "7";
  return meta.TVPack ? "12" : "10";
}

std::string resolveSubcategoryID(const api::PreparedMetadata& meta) {
  const std::string type = strings::ToUpper(bhdtvTrim(meta.Type));
  if (categoryOf(meta) == "TV") return bhdtvTVSubcategory(type, meta.TVPack);
  return bhdtvMovieSubcategory(meta, type);
}

// The first source that is not blank decides alone. A resolution of "576p" gives "10" without a
// look at the release name, even if that name contains 1080p.
std::string resolveResolutionID(const api::PreparedMetadata& meta) {
  const std::string r =
      bhdtvNormalizeResolution(bhdtvFirst({meta.Release.Resolution, meta.ReleaseName, meta.Filename}));
  if (r == "720P") return "1";
  if (r == "1080I") return "2";
  if (r == "1080P") return "3";
  if (r == "2160P") return "4";
  return "10";
}

// A TV release without a TVmaze id falls through to the IMDb page, and with neither the field is
// empty.
std::string resolveReferenceURL(const api::PreparedMetadata& meta) {
  if (categoryOf(meta) == "TV" && meta.ExternalIDs.TVmazeID != 0)
    return Sprintf("%s/shows/%d", kit::kTVmazeSite, meta.ExternalIDs.TVmazeID);
  if (meta.ExternalMetadata.IMDB) return bhdtvTrim(meta.ExternalMetadata.IMDB->IMDbURL);
  return "";
}

std::string buildDescription(const DescriptionAssets& assets) {
  std::vector<std::string> parts;
  if (std::string text = strings::ReplaceAll(bhdtvTrim(assets.Description), "[img=250]", "[img=250x250]");
      !text.empty())
    parts.push_back(std::move(text));
  // A finished text (the user's, or this description coming back) already has its images.
  if (assets.Final) return strings::Join(parts, " ");
  // A screenshot needs both a link and an image. WebURL can serve as either, but one with just
  // ImgURL has no link and is left out.
  for (const api::ScreenshotImage& s : assets.Screenshots) {
    std::string link = bhdtvFirst({s.WebURL, s.RawURL});
    std::string image = bhdtvFirst({s.RawURL, s.ImgURL, s.WebURL});
    if (!link.empty() && !image.empty()) parts.push_back(Sprintf("[url=%s][img]%s[/img][/url]", link, image));
  }
  return strings::Join(parts, " ");
}

// The cheap checks come first: a cancelled call or a blank key ends before assets are gathered or
// files read. A missing report or torrent fails the whole preparation, so a form is never half
// filled.
Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  if (ctx.Err()) return Unexpected(bhdtvCancelled(ctx));
  std::string key = bhdtvTrim(req.TrackerConfig.APIKey);
  if (key.empty()) return Unexpected(Errorf("trackers: BHDTV missing api_key"));
  const std::string_view tracker = req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker);
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, tracker), AssetPolicy::Tell::kUnavailable);
  uploadState st;
  st.description = buildDescription(assets);
  POMEX_ASSIGN_OR_RETURN(st.mediaDump, resolveMediaDump(req.Meta));
  auto torrent = ResolveUploadTorrentPath(req.AppConfig.MainSettings.DBPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  st.torrentPath = std::move(*torrent);
  st.name = resolveUploadName(req.Meta);
  // A BDMV disc sends a fixed sentence as its description, because its summary already travels in
  // the report field. Other releases send the report in both.
  st.inlineDescription = bhdtvIsBDMV(req.Meta) ? std::string(kDiscDescription) : st.mediaDump;
  // The keys are the form's own names: "screen" carries the description with its screenshots,
  // while "descr" carries the inline text.
  st.fields = {
      {"sdescr", " "},
      {"format", "json"},
      {"api_key", key},
      {"name", st.name},
      {"darodirar", st.mediaDump},
      {"cat", resolveCategoryID(req.Meta)},
      {"subcat", resolveSubcategoryID(req.Meta)},
      {"resolution", resolveResolutionID(req.Meta)},
      {"descr", st.inlineDescription},
      {"screen", st.description},
      {"url", resolveReferenceURL(req.Meta)},
  };
  return st;
}

Result<api::UploadSummary> uploadTo(const Context& ctx, const UploadRequest& req, const std::string& endpoint) {
  return Definition(endpoint).Upload(ctx, req);
}

Result<PreparedUpload> Definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(uploadState prepared, prepareUploadState(ctx, req));
  // Shared ownership through out.keep lets the state live as long as the prepared upload does,
  // beyond the end of this call.
  auto kept = std::make_shared<uploadState>(std::move(prepared));
  PreparedUpload out;
  out.keep = kept;
  // A blank endpoint is looked up on each call, so an override loaded after construction still
  // takes effect.
  out.submission = bhdtvSubmission(*kept, endpoint_.empty() ? endpoints::Base(kUploadEndpoint) : endpoint_);
  if (purpose == Purpose::kDryRun) return out;
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, req.Logger};
  out.rules = bhdtvReplyRules(req, *kept, locals);
  return out;
}

Result<DescriptionResult> Definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  if (ctx.Err()) return Unexpected(bhdtvCancelled(ctx));
  const std::string_view tracker = req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker);
  return DescriptionResult{std::string(kDescriptionGroup),
                           buildDescription(AssetsOrEmpty(ctx, AssetsOf(req, tracker)))};
}

std::shared_ptr<trackers::Definition> New() { return std::make_shared<Definition>(); }

std::string Definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveUploadName(meta);
}

}  // namespace pomex::trackers::impl::bhdtv
