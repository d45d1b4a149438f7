/*
 * Turns one release's prepared metadata into a JSON post and the site's reply into an upload
 * summary. Prepare calls prepareUploadState first, which settles torrent, description, channel and
 * name and serializes the body. A dry run and a real upload share that state and the submission
 * made from it; the real upload also gets reply rules. There the status picks refused or accept,
 * accept builds the summary, and after then fills in the path of the downloaded torrent. A channel
 * that cannot be resolved travels along as a block with a question, not as an error.
 */
#include "trackers/impl/spd/adapter.h"

#include <cctype>
#include <utility>

#include <nlohmann/json.hpp>

#include "authmaterial/crypto.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/commonhttp/after_steps.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::spd {

namespace kit = commonhttp;
namespace unit3ddesc = services::description::unit3d;

namespace {

constexpr std::string_view kTMDBImageW300 = "https://image.tmdb.org/t/p/w300/";

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Gives the reply rules a logger that is never null, with a no-op one standing in when the request
// has none.
std::shared_ptr<api::Logger> loggerOf(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

// Returns a reference into meta, or to a shared empty record when there is no TMDB data, so
// callers read fields without a null check. The reference must not outlive meta.
const api::TMDBMetadata& tmdbOf(const api::PreparedMetadata& meta) {
  static const api::TMDBMetadata kNone;
  return meta.ExternalMetadata.TMDB ? *meta.ExternalMetadata.TMDB : kNone;
}

// The order of the list is the order of preference, and the winner comes back trimmed: {" ", " a
// "} gives "a".
std::string firstNonBlank(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (std::string t = trimmed(v); !t.empty()) return t;
  return "";
}

// TMDB's genres win over the release's own. The same text feeds the category choice and the body's
// "description" member.
std::string genresText(const api::PreparedMetadata& meta) {
  return firstNonBlank({tmdbOf(meta).Genres, meta.Release.Genre});
}

// A case-blind substring test, so the word is found anywhere in a list such as "Documentary,
// History".
bool containsWord(std::string_view text, std::string_view word) {
  return strings::Contains(strings::ToLower(text), strings::ToLower(word));
}

// One matching audio or subtitle language is enough, and so is a TMDB origin country of "RO".
// Entries are trimmed and compared whole, so a language counts only when it is spelled out as
// "romanian", in any letter case.
bool hasRomanian(const api::PreparedMetadata& meta) {
  for (const auto* list : {&meta.AudioLanguages, &meta.SubtitleLanguages})
    for (const std::string& l : *list)
      if (strings::EqualFold(strings::TrimSpace(l), "romanian")) return true;
  for (const std::string& c : tmdbOf(meta).OriginCountry)
    if (strings::EqualFold(strings::TrimSpace(c), "RO")) return true;
  return false;
}

// Tests prefixes so that the scan suffix does not matter: "480i", "480p" and " 576p" all count.
bool isSD(const api::PreparedMetadata& meta) {
  std::string r = trimmed(meta.Release.Resolution);
  return strings::HasPrefix(r, "480") || strings::HasPrefix(r, "576") || strings::HasPrefix(r, "540");
}

// The text of a JSON id: a string as it stands, a number in plain digits; "" when absent.
std::string idText(const json::Value* id) {
  if (!id || id->is_null()) return "";
  // Marshalling first lets string and number ids take one path: 42 and "42" both give "42". A
  // value that yields no scalar text ends as "", which callers treat as having no id.
  return trimmed(kit::JSONScalarText(json::Marshal(*id), kit::NumberText::kInteger).value_or(""));
}

// Fetches the site's torrent for the user into path, only when the reply reads as a torrent.
Status downloadTrackerTorrent(const Context& ctx, const std::string& url, std::string_view apiKey,
                              const std::string& path) {
  kit::TorrentDownload download{httpclient::Request::Get(url), path, kDownloadTexts};
  download.request.headers.Set("Authorization", std::string(apiKey));
  download.timeout = kDownloadTimeout;
  POMEX_RETURN_IF_ERROR(kit::DownloadSiteTorrent(ctx, std::move(download)));
  return OkStatus();
}

}  // namespace

std::string baseURL(const config::TrackerConfig& tc) { return kit::BaseURL(kTrackerID, tc.URL); }

// Drops at most one sign and then needs at least one digit, so "-3" passes while "+", "3a" and
// "+-3" do not. resolveChannel uses this to tell an id from a tag.
bool digitsOnly(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string resolveName(const api::PreparedMetadata& meta) {
  return normalizeName(firstNonBlank({meta.ReleaseName, meta.Release.Title, meta.Filename}));
}

// The colon is replaced first, giving "A: B" the form "A - B". Blanks are collapsed last because
// dropped characters leave gaps: "Part / Two" becomes "Part", two blanks, "Two", and then "Part
// Two".
std::string normalizeName(std::string_view name) {
  std::string replaced = strings::ReplaceAll(name, ":", " -");
  std::string kept;
  for (char c : replaced) {
    // The cast matters where char is signed: a byte of a UTF-8 sequence would be negative there
    // and never reach 128. Every byte of a non-ASCII character is 128 or more, so the whole
    // character goes and no broken half stays behind.
    if (static_cast<unsigned char>(c) >= 128) continue;
    if (std::string_view("\\/*?\"<>|").find(c) != std::string_view::npos) continue;
    kept += c;
  }
  return strings::Join(strings::Fields(kept), " ");
}

std::vector<std::string> combineUniqueScreenshots(const std::vector<api::ScreenshotImage>& menus,
                                                  const std::vector<api::ScreenshotImage>& screenshots) {
  std::vector<std::string> out;
  for (const auto* list : {&menus, &screenshots}) {
    for (const api::ScreenshotImage& s : *list) {
      // The raw link is preferred over the image link. Duplicates are compared after trimming, and
      // the first occurrence keeps its place, so menu images stay ahead of screenshots.
      std::string url = firstNonBlank({s.RawURL, s.ImgURL});
      if (url.empty() || std::find(out.begin(), out.end(), url) != out.end()) continue;
      out.push_back(std::move(url));
    }
  }
  return out;
}

// The order of the tests is the rule, as the first match wins: documentary, anime, series, 2160p,
// disc, then the rest. A Romanian documentary season pack therefore gets "63", not "66". Each pick
// lists the Romanian id first; anime has a single id for both.
std::string resolveCategory(const api::PreparedMetadata& meta) {
  const bool ro = hasRomanian(meta);
  auto pick = [ro](std::string_view romanian, std::string_view other) { return std::string(ro ? romanian : other); };
  // Any one sign of a series is enough. An episode with season 0 still counts through its episode
  // number or the "TV" category.
  const bool series =
      meta.TVPack || meta.SeasonInt > 0 || meta.EpisodeInt > 0 || strings::EqualFold(meta.ExternalIDs.Category, "TV");
  const bool disc = strings::EqualFold(meta.Type, "DISC");
  if (containsWord(genresText(meta), "documentary") || containsWord(trimmed(tmdbOf(meta).Keywords), "documentary"))
    return pick("63", "9");
  if (meta.Anime) return "3";
  if (series && meta.TVPack) return pick("66", "41");
  if (series && isSD(meta)) return pick("46", "45");
  if (series) return pick("44", "43");
  // Without the disc test a 2160p disc would stop here; it has to reach the next line, where a
  // non-Romanian one gets "17".
  if (meta.Release.Resolution == "2160p" && !disc) return pick("57", "61");
  if (disc) return pick("24", "17");
  return pick("29", "8");
}

// Collects the parts in display order, joins them with blank lines and finalizes the result. The
// custom header, logo and episode block appear only when there is a description or an episode
// overview to introduce; the signature and project link do not depend on that. With neither text
// and a signature of "sig", the result is just "sig" and the link.
std::string buildDescription(const api::PreparedMetadata& meta, const config::Config& cfg,
                             const std::shared_ptr<api::Logger>& logger, const DescriptionAssets& assets) {
  // A finished text (the user's, or this description coming back) already has its images and signature.
  if (assets.Final) return trimmed(assets.Description);
  std::vector<std::string> parts;
  // Skips blank parts, so unset settings leave no run of empty lines in the joined text.
  auto add = [&](std::string_view part) {
    if (std::string t = trimmed(part); !t.empty()) parts.push_back(std::move(t));
  };
  if (!trimmed(assets.Description).empty() || !trimmed(meta.EpisodeOverview).empty()) {
    add(cfg.Description.CustomDescriptionHeader);
    // The resolved logo only decides whether a logo is shown and at what size; the image address
    // is built from the TMDB path, so both must be non-empty.
    auto [logo, size] = unit3ddesc::ResolveLogo(meta, cfg);
    if (std::string path = trimmed(tmdbOf(meta).TMDBLogo); !logo.empty() && !path.empty())
      parts.push_back(Sprintf("[center][img=%d]%s%s[/img][/center]", size, kTMDBImageW300, path));
    if (!trimmed(meta.EpisodeOverview).empty()) {
      // Pushed directly rather than through add, so an episode without a title still yields an
      // empty "[center][/center]" paragraph above its overview.
      parts.push_back("[center]" + trimmed(meta.EpisodeTitle) + "[/center]");
      parts.push_back("[center]" + trimmed(meta.EpisodeOverview) + "[/center]");
    }
    add(assets.Description);
  }
  if (unit3ddesc::ShouldIncludeTonemappedHeader(assets.Screenshots, meta, cfg)) add(cfg.Description.TonemappedHeader);
  add(cfg.Description.CustomSignature);
  parts.push_back(kit::ProjectLink(kit::kSignatureText));
  std::string out = services::bbcode::FinalizeTrackerDescription(kTrackerID, strings::Join(parts, "\n\n"));
  // Saved after finalizing, so the debug copy holds the same text that is returned.
  if (meta.Options.Debug) unit3ddesc::SaveDescriptionDebug(kTrackerID, cfg.MainSettings.DBPath, out, logger, meta);
  return out;
}

// Asks the site to search for the tag, then picks the first entry whose whole tag matches, since a
// search may list other channels too. The result can be "" when the matching entry has no usable
// id; the caller has to check for that.
Result<std::string> lookupChannelID(const Context& ctx, std::string_view base, std::string_view apiKey,
                                    std::string_view tag) {
  // Escaping keeps blanks and reserved characters inside the one parameter: "unknown tag" is sent
  // as search=unknown+tag.
  httpclient::Request req = httpclient::Request::Get(kit::JoinURL(base, "/api/channel") +
                                                     "?search=" + web::QueryEscape(strings::TrimSpace(tag)));
  req.headers.Set("Accept", "application/json");
  req.headers.Set("Authorization", std::string(apiKey));
  req.max_body_bytes = kChannelReplyLimit;
  auto resp = kit::Send(ctx, std::move(req), nullptr, kChannelTimeout);
  if (!resp) return Unexpected(Errorf("trackers: SPD channel lookup request: %w", resp.error()));
  auto parsed = json::Parse(resp->body);
  if (!parsed || !parsed->is_array())
    return Unexpected(errors::New("trackers: SPD unmarshal channel lookup response: not a list of channels"));
  for (const json::Value& entry : *parsed) {
    // An entry that is no object, or has no string tag, is passed over so that it cannot spoil a
    // match further on.
    if (!entry.is_object()) continue;
    const json::Value* t = json::FindExact(entry, "tag");
    if (!t || !t->is_string()) continue;
    if (strings::EqualFold(strings::TrimSpace(t->get<std::string>()), strings::TrimSpace(tag)))
      return idText(json::FindExact(entry, "id"));
  }
  return Unexpected(errors::New("channel not found"));
}

// A questionnaire answer overrides the configured channel, and with neither the id is "1". Numbers
// are taken as given without asking the site; only a tag costs a request. So with "unknown tag"
// configured and " 7 " answered, the id is "7" and no lookup is sent.
channelResolution resolveChannel(const Context& ctx, const UploadRequest& req) {
  std::string value = kit::QuestionnaireAnswers::For(req.Meta, kTrackerID).Trimmed("channel");
  if (value.empty()) value = trimmed(req.TrackerConfig.Channel);
  if (value.empty()) return {"1", "", std::nullopt};
  if (digitsOnly(value)) return {value, "", std::nullopt};
  auto id = lookupChannelID(ctx, baseURL(req.TrackerConfig), trimmed(req.TrackerConfig.APIKey), value);
  // A failed request, an unlisted tag and an entry without an id all fall through to the same
  // block and question.
  if (id && !id->empty()) return {*id, "", std::nullopt};
  kit::Question q;
  q.key = "channel";
  q.label = "Channel";
  q.placeholder = "1 or channel tag";
  // The refused value is handed to the question, so the user can correct it instead of starting
  // from a blank field.
  return {"", std::string(kChannelBlocked), kit::QuestionnaireBuilder(kTrackerID).Ask(q, value).Build()};
}

// Needs a non-blank key and a torrent before it loads assets or looks up a channel. It can send
// the channel lookup even for a dry run, but it does not post the upload.
Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  if (strings::TrimSpace(req.TrackerConfig.APIKey).empty())
    return Unexpected(errors::New("trackers: SPD missing api_key"));
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  DescriptionAssets assets =
      AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker)),
                    AssetPolicy::Tell::kUnavailable);
  // The assets come back as a plain value with no error in it, so a cancelled context has to be
  // caught here before the work goes on.
  if (Error err = ctx.Err()) return Unexpected(err);

  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(req.Meta, req.AppConfig, req.Logger, assets);
  st.channel = resolveChannel(ctx, req);
  auto bytes = files::ReadFile(st.torrentPath, kit::kMaxTorrentDownloadBytes);
  if (!bytes) return Unexpected(Errorf("trackers: SPD read torrent file: %w", bytes.error()));
  st.name = resolveName(req.Meta);

  const api::TMDBMetadata& tmdb = tmdbOf(req.Meta);
  const std::vector<std::string> screenshots = combineUniqueScreenshots(assets.MenuImages, assets.Screenshots);
  // The ordered type keeps members in the order they are set; plain json would sort them by key.
  nlohmann::ordered_json body;
  body["bdInfo"] = kit::ReadBDinfoOrDarodIrar(dbPath, req.Meta);
  body["coverPhotoUrl"] = firstNonBlank({tmdb.Backdrop, tmdb.Poster});
  // The site's member names do not follow ours: "description" takes the genres, while the built
  // description goes into "technicalDetails".
  body["description"] = genresText(req.Meta);
  body["media_info"] = kit::ReadOptionalFile(strings::TrimSpace(req.Meta.DarodIrarTextPath));
  body["name"] = st.name;
  body["nfo"] = "";
  body["plot"] = firstNonBlank({req.Meta.EpisodeOverview, tmdb.Overview});
  body["poster"] = trimmed(tmdb.Poster);
  body["technicalDetails"] = st.description;
  // No screenshots are sent as null, not as an empty array.
  body["screenshots"] = screenshots.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(screenshots);
  body["type"] = resolveCategory(req.Meta);
  body["url"] = kit::IMDbTitleURL(req.Meta.ExternalIDs.IMDBID);
  body["channel"] = st.channel.id;
  body["file"] = authmaterial::Base64Encode(std::string_view(*bytes));
  // Writes compact JSON. The replace handler swaps invalid UTF-8, for example from a report file,
  // for U+FFFD; the default handler would throw.
  st.payload = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  for (const auto& [k, v] : body.items()) {
    // The screenshots member is the one that is not a string. It is shown as a bracketed,
    // space-separated list, or "[]" when it was sent as null.
    st.shown[k] = v.is_string() ? trimmed(v.get<std::string>()) : "[" + strings::Join(screenshots, " ") + "]";
  }
  return st;
}

namespace {

// Fills both the raw body that is posted and the fields and file entry that describe it. The
// torrent already travels inside the raw body as Base64, so the file entry only names its path.
kit::Submission spdSubmission(const uploadState& st, const UploadRequest& req) {
  kit::Submission sub;
  sub.tracker = std::string(kTrackerID);
  sub.url = kit::JoinURL(baseURL(req.TrackerConfig), kUploadPath);
  sub.endpoint = sub.url;
  sub.headers.Set("Accept", "application/json");
  sub.headers.Set("Authorization", trimmed(req.TrackerConfig.APIKey));
  sub.timeout = kUploadTimeout;
  sub.max_reply_bytes = kit::kMaxJSONReplyBytes;
  sub.encoding = kit::BodyEncoding::kRaw;
  sub.raw_body = st.payload;
  sub.raw_content_type = "application/json";
  for (const auto& [k, v] : st.shown) sub.fields.Add(k, v);
  sub.files.push_back({"file", "", st.torrentPath, "", ""});
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = st.channel.questionnaire;
  // A non-empty text here stops the upload before the post and makes the dry run report "blocked"
  // along with the question.
  sub.blocked = st.channel.blocked;
  return sub;
}

// The rules run after this function has returned, so they capture copies of the base address, key
// and settings path. The copied locals still hold a pointer to the request's metadata, so the
// request must outlive the refused and accept rules.
kit::ReplyRules spdReplyRules(const UploadRequest& req, const kit::Locals& locals) {
  auto artifact = [locals](const kit::Reply& reply, std::string_view ext) {
    if (locals.meta)
      (void)kit::WriteFailureArtifact(locals.db_path, kTrackerID, kit::kFailureArtifactName, reply.preview,
                                      *locals.meta, ext);
  };
  kit::ReplyRules rules;
  // Only 200 goes on to accept; a 201 is refused even if its body says the upload worked.
  rules.success = [](int status) { return status == 200; };
  rules.failure_limit = kFailureBodyLimit;
  rules.read_step = "read upload response";
  rules.refused = [artifact](const kit::Reply& reply) -> Error {
    // Whether the refusal is JSON at all: no member of it is read.
    artifact(reply, kit::ReadReplyMembers(reply.body, {}) ? ".json" : ".txt");
    return kit::UploadHTTPError(kTrackerID, reply.status, reply.preview);
  };
  const std::string base = baseURL(req.TrackerConfig);
  rules.accept = [artifact, base](const kit::Reply& reply) -> Result<api::UploadSummary> {
    static constexpr std::string_view kMembers[] = {"status", "error", "torrent.id"};
    auto parsed = kit::ReadReplyMembers(reply.body, kMembers);
    if (!parsed || !parsed->is_object()) {
      artifact(reply, ".txt");
      // A reply that parses but is no object has no syntax error to locate; otherwise the parser's
      // error is given its line and column.
      Error cause = parsed ? errors::New("not a JSON object") : json::PlacedSyntaxError(reply.body, parsed.error());
      return Unexpected(kit::Classify(kit::UploadErrorKind::kBadReply, kTrackerID,
                                      Errorf("trackers: SPD decode response: %w", cause), reply.status));
    }
    const json::Value* status = json::FindExact(*parsed, "status");
    const json::Value* error = json::FindExact(*parsed, "error");
    // Needs a boolean true in "status", and "error" must not be true. {"status":true} alone is
    // accepted, while {"status":"true"} is refused although the HTTP status was 200.
    const bool accepted =
        status && status->is_boolean() && status->get<bool>() && !(error && error->is_boolean() && error->get<bool>());
    if (!accepted) {
      artifact(reply, ".json");
      return Unexpected(kit::UploadHTTPError(kTrackerID, reply.status, reply.preview));
    }
    const json::Value* torrent = json::FindExact(*parsed, "torrent");
    // The id may be a number or a string. Without one the upload still counts, and the empty id
    // makes the after rule skip the download.
    std::string id = torrent && torrent->is_object() ? idText(json::FindExact(*torrent, "id")) : "";
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back(
        {std::string(kTrackerID), id, base + "/api/torrent/" + id + "/download", base + "/browse/" + id, ""});
    return summary;
  };
  // The site holds the upload now: a failed download only leaves the torrent path empty.
  rules.after = [dbPath = req.AppConfig.MainSettings.DBPath, meta = req.Meta, key = trimmed(req.TrackerConfig.APIKey),
                 logger = locals.logger](const Context& ctx, api::UploadSummary& summary) -> Status {
    // Relies on accept having pushed one entry into the summary.
    api::UploadedTorrent& torrent = summary.UploadedTorrents.front();
    if (torrent.TorrentID.empty()) return OkStatus();
    auto path = ResolveReturnedTorrentPath(dbPath, kTrackerID, meta);
    if (!path) return OkStatus();
    if (auto st = downloadTrackerTorrent(ctx, torrent.DownloadURL, key, *path); !st) {
      if (logger) logger->Warnf("trackers: SPD tracker torrent not downloaded: %v", st.error());
      return OkStatus();
    }
    // Set only once the download has succeeded, so a non-empty path means the site's torrent was
    // stored there.
    torrent.TorrentPath = *path;
    return OkStatus();
  };
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, req));
  // The state moves into shared ownership, and keep holds it as long as the PreparedUpload lives,
  // so whatever refers to it stays valid. The local prepared is moved from and must not be read
  // after this.
  auto kept = std::make_shared<decltype(prepared)>(std::move(prepared));
  const uploadState& st = *kept;
  PreparedUpload out;
  out.keep = kept;
  // Nothing is posted in a dry run, so it needs no reply rules.
  if (purpose == Purpose::kDryRun) {
    out.submission = spdSubmission(st, req);
    return out;
  }
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, loggerOf(req.Logger)};
  out.submission = spdSubmission(st, req);
  out.rules = spdReplyRules(req, locals);
  return out;
}

// Goes through the same builder as the upload, so with equal assets the preview matches what the
// body carries.
Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets =
      AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker)));
  return DescriptionResult{std::string(kDescriptionGroup),
                           buildDescription(req.Meta, req.AppConfig, req.Logger, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveName(meta);
}

}  // namespace pomex::trackers::impl::spd
