/*
 * Turns a prepared release into one form upload for the ANT API and judges the answer. Prepare
 * first calls prepareUploadState, which checks the key and the TMDB id, finds the torrent and
 * gathers the form as a map of names and values from the release data and the user's answers.
 * antSubmission then makes a request of that map and attaches the torrent. For a real upload
 * Prepare also hands over reply rules: one callback words a refusal, another checks the answer for
 * success and takes the torrent's link and id from it, and a closing step deals with the tracker's
 * copy of the torrent.
 */
#include "trackers/impl/ant/adapter.h"

#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::ant {

namespace kit = commonhttp;

namespace {

// The pattern is not anchored, so it takes the digits after the first "id=" that has some:
// ".../torrents.php?id=42" gives 42. It is built once, on first use, and shared by later calls.
const Regexp& antTorrentIDPattern() {
  static const Regexp re = Regexp::MustCompile(R"(id=(\d+))");
  return re;
}

// Groups whose names are never sent; their releases go as having no group. Compared exactly.
const std::set<std::string, std::less<>>& neverSentGroups() {
  // The transparent comparator std::less<> lets resolveReleaseGroup look up a string_view without
  // building a std::string first.
  static const std::set<std::string, std::less<>> groups = {
      "3LTON",     "4yEo",    "ADE",       "AFG",       "AniHLS", "AnimeRG",     "AniURL", "AROMA",        "aXXo",
      "Brrip",     "CHD",     "CM8",       "CrEwSaDe",  "d3g",    "DDR",         "DNL",    "DeadFish",     "ELiTE",
      "eSc",       "EVO",     "FaNGDiNG0", "FGT",       "FRDS",   "FUM",         "HAiKU",  "HD2DVD",       "HDS",
      "HDTime",    "Hi10",    "ION10",     "iPlanet",   "JIVE",   "KiNGDOM",     "Leffe",  "LiGaS",        "LOAD",
      "MeGusta",   "MkvCage", "mHD",       "mSD",       "NhaNc3", "nHD",         "NOIVTC", "nSD",          "Oj",
      "Ozlem",     "PiRaTeS", "PRoDJi",    "RAPiDCOWS", "RARBG",  "RetroPeeps",  "RDN",    "REsuRRecTioN", "RMTeam",
      "SANTi",     "SicFoI",  "SPASM",     "SM737",     "SPDVD",  "STUTTERSHIT", "TBS",    "Telly",        "TM",
      "UPiNSMOKE", "URANiME", "WAF",       "xRed",      "XS",     "YIFY",        "YTS",    "Zeus",         "ZKBL",
      "ZmN",       "ZMNT"};
  return groups;
}

// Spelled the way splitTags leaves a tag, in lower case with dots for blanks, because resolveTags
// compares for equality. "Sci Fi" becomes "sci.fi" and is kept, while "Science Fiction" becomes
// "science.fiction" and is dropped.
constexpr std::string_view kGenreTags[] = {"action",  "adventure", "animation", "comedy",   "crime",  "documentary",
                                           "drama",   "family",    "fantasy",   "history",  "horror", "music",
                                           "mystery", "romance",   "sci.fi",    "thriller", "war",    "western"};
// Must stay in lower case: detectAdult looks for them inside text it has already lowered.
constexpr std::string_view kAdultWords[] = {"xxx", "erotic", "porn", "adult", "orgy"};

// Ties the type name used inside the adapter to the number sent in the "type" field.
struct contentType {
  std::string_view name;
  int id;
};
// The names must match, letter for letter, those returned by normalizeTypeName and resolveType; a
// name that differs would be sent as 0 by typeID.
constexpr contentType kTypes[] = {{"Feature Film", 0}, {"Short Film", 1}, {"Miniseries", 2}, {"Other", 3}};

// A name not in the table, including the "" of an unknown type, gives 0, the same number as
// "Feature Film". The form therefore carries a type even while the user still has to be asked for
// one.
int typeID(std::string_view name) {
  for (const contentType& t : kTypes)
    if (t.name == name) return t.id;
  return 0;
}

// Maps the user's wording to a name in kTypes, ignoring case and outer blanks: " Mini-Series "
// gives "Miniseries". The result "" means the answer settles nothing, and resolveType then goes on
// to the metadata.
std::string normalizeTypeName(std::string_view answer) {
  const std::string a = strings::ToLower(strings::TrimSpace(answer));
  if (a == "movie" || a == "feature" || a == "feature film") return "Feature Film";
  if (a == "short" || a == "short film") return "Short Film";
  if (a == "miniseries" || a == "mini series" || a == "mini-series") return "Miniseries";
  if (a == "other" || a == "comedy") return "Other";
  return "";
}

// Cuts at commas and semicolons, keeping order and duplicates and dropping blank pieces. " Drama;
// sci fi, drama " gives drama, sci.fi, drama; joinUnique removes the second drama later.
std::vector<std::string> splitTags(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    // Trimmed before the blanks become dots: " Thriller" is the tag thriller, not ".thriller".
    std::string t = strings::ToLower(strings::ReplaceAll(strings::TrimSpace(piece), " ", "."));
    if (!t.empty()) out.push_back(std::move(t));
    piece.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ';') {
      flush();
    } else {
      piece.push_back(c);
    }
  }
  // The last tag has no separator after it, so without this call it would be lost.
  flush();
  return out;
}

// The first occurrence keeps its place, so the order of the tags follows the answer or the genre
// list.
std::string joinUnique(const std::vector<std::string>& items) {
  std::vector<std::string> kept;
  for (const std::string& s : items)
    if (std::find(kept.begin(), kept.end(), s) == kept.end()) kept.push_back(s);
  return strings::Join(kept, ",");
}

// prompted feeds the "flagchangereason" field. It is true when the tags came from the user's
// answer and also when no source of tags was found.
struct tagsResult {
  std::string tags;
  bool prompted = false;
};

// A usable answer wins and is sent as the user gave it, without the genre filter. Otherwise the
// TMDB genres are cut down to those in kGenreTags.
tagsResult resolveTags(const api::PreparedMetadata& meta, std::string_view answer) {
  if (std::string tags = joinUnique(splitTags(answer)); !tags.empty()) return {tags, true};
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (tmdb) {
    std::vector<std::string> genres = splitTags(tmdb->Genres);
    if (!genres.empty()) {
      std::vector<std::string> kept;
      for (const std::string& g : genres)
        if (std::find(std::begin(kGenreTags), std::end(kGenreTags), g) != std::end(kGenreTags)) kept.push_back(g);
      // Genres that were all filtered out still count as a source: the tags are empty but prompted
      // stays false, so "Science Fiction" alone gives neither tags nor a reason.
      return {joinUnique(kept), false};
    }
  }
  // Reached with no TMDB record, or with one whose genres are blank.
  return {"", true};
}

// Consent has to be stated: an empty answer or an unlisted word counts as no.
bool yes(std::string_view answer) {
  const std::string a = strings::ToLower(strings::TrimSpace(answer));
  return a == "1" || a == "y" || a == "yes" || a == "true";
}

// Gives the addresses one per line, preferring the raw image and falling back to ImgURL when that
// is blank. Without permission the result is "", which also keeps prepareUploadState from writing
// the adult screenshot reason.
std::string screenshotPayload(const DescriptionAssets& assets, bool allowed) {
  if (!allowed) return "";
  std::vector<std::string> urls;
  for (const api::ScreenshotImage& s : assets.Screenshots) {
    // Counts the addresses collected, not the images seen, so an image with no address does not
    // use up one of the four places.
    if (urls.size() >= kMaxScreenshots) break;
    std::string u(strings::TrimSpace(s.RawURL));
    if (u.empty()) u = std::string(strings::TrimSpace(s.ImgURL));
    if (!u.empty()) urls.push_back(std::move(u));
  }
  return strings::Join(urls, "\n");
}

// Adds the technical report: "container_type" and "bdinfo" for a BDMV disc, "darodirar" for the
// rest. The fields are written after the checks have passed, so a failure leaves the map as it
// was.
Status addMediaFields(std::map<std::string, std::string>& fields, const UploadRequest& req) {
  const api::PreparedMetadata& meta = req.Meta;
  if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV")) {
    kit::ReportRules rules;
    rules.bdinfo_record_first = true;
    rules.strict = true;
    auto report = kit::ReadReleaseReport(req.AppConfig.MainSettings.DBPath, meta, rules);
    if (!report) {
      // A failed read is reported with its underlying cause under the ANT wording; other errors
      // keep their own message behind the common prefix.
      if (const auto* read = errors::As<kit::ReportReadError>(report.error()))
        return Unexpected(Errorf("trackers: ANT read BDInfo: %w", read->cause()));
      return Unexpected(Errorf("trackers: %w", report.error()));
    }
    // The kind is checked as well as the text, so that a report of another kind is not sent under
    // the "bdinfo" name.
    if (report->kind != kit::ReportKind::kBDInfo || report->empty())
      return Unexpected(errors::New("trackers: ANT missing BDInfo text"));
    fields["container_type"] = "m2ts";
    fields["bdinfo"] = report->text;
    return OkStatus();
  }
  const std::string path(strings::TrimSpace(meta.DarodIrarTextPath));
  if (path.empty()) return Unexpected(errors::New("trackers: ANT missing darodirar text"));
  auto text = files::ReadFile(path, kMaxReportTextBytes);
  if (!text) return Unexpected(Errorf("trackers: ANT read darodirar: %w", text.error()));
  // Sent exactly as read, with its line breaks, since the text is not trimmed.
  fields["darodirar"] = *text;
  return OkStatus();
}

std::string antEndpoint(const UploadRequest& req) {
  return kit::JoinURL(kit::BaseURL(kTrackerID, req.TrackerConfig.URL), kUploadPath);
}

// Builds the request for both dry runs and real uploads. It copies from the state and does not
// move out of it, because Prepare still needs st.torrentPath afterwards.
kit::Submission antSubmission(const uploadState& st, const UploadRequest& req) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = antEndpoint(req);
  sub.endpoint = sub.url;
  sub.max_reply_bytes = kMaxReplyBytes;
  // The map holds one value per name, but the flags go as repeated form fields. "Directors,IMAX"
  // is therefore split here into two "flags[]" entries; the other fields pass through unchanged.
  for (const auto& [k, v] : st.fields) {
    if (k != "flags[]") {
      sub.fields.Add(k, v);
      continue;
    }
    for (const std::string& flag : strings::Split(v, ","))
      if (auto f = strings::TrimSpace(flag); !f.empty()) sub.fields.Add(k, std::string(f));
  }
  sub.files.push_back({std::string(kFileField), std::string(kFileName), st.torrentPath, "", ""});
  sub.release_name = UploadNameOf(req.Meta);
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = buildQuestionnaire(req.Meta, st);
  return sub;
}

// A reply member as text: strings trimmed, other scalars printed; "" for null or absent.
std::string stringValue(const json::Value& obj, std::string_view key) {
  if (!obj.is_object()) return "";
  const json::Value* v = json::FindExact(obj, key);
  if (!v || v->is_null()) return "";
  if (v->is_string()) return std::string(strings::TrimSpace(v->get<std::string>()));
  return std::string(strings::TrimSpace(json::Marshal(*v)));
}

// A boolean "success" decides alone, and so does a text one, where "true" or "success" in any case
// is a yes. With "success" absent or of another type, "status" decides. A reply with neither
// member is a refusal.
bool antUploadSuccess(const json::Value& reply) {
  if (reply.is_object()) {
    if (const json::Value* s = json::FindExact(reply, "success")) {
      if (s->is_boolean()) return s->get<bool>();
      if (s->is_string()) {
        std::string t(strings::TrimSpace(s->get<std::string>()));
        return strings::EqualFold(t, "true") || strings::EqualFold(t, "success");
      }
    }
  }
  return strings::EqualFold(stringValue(reply, "status"), "success");
}

// The answer as an object; nullopt when it is not one (an empty body is an empty object).
std::optional<json::Value> replyObject(std::string_view body) {
  if (strings::TrimSpace(body).empty()) return json::Value::object();
  // Every member read from a reply in this adapter has to be listed here, as stringValue and
  // antUploadSuccess see just what was picked out of the body.
  static constexpr std::string_view kMembers[] = {"success", "status", "view", "link", "error"};
  auto parsed = kit::ReadReplyMembers(body, kMembers, kMaxReplyBytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

// The sources are tried in order: the user's answer, the IMDb record, the movie category, then the
// TMDB keywords. An answer or IMDb kind that is not recognised falls through to the next source,
// and "" means that none of them settled it.
std::string resolveType(const api::PreparedMetadata& meta, std::string_view answer) {
  if (std::string t = normalizeTypeName(answer); !t.empty()) return t;
  if (const auto& imdb = meta.ExternalMetadata.IMDB) {
    const std::string kind = strings::ToLower(strings::TrimSpace(imdb->Type));
    // A runtime of 0 counts as unknown and gives a feature. A movie of 30 minutes is a short film,
    // one of 45 or 120 minutes a feature.
    if (kind == "movie" || kind == "tvmovie" || kind == "tv movie")
      return imdb->RuntimeMinutes != 0 && imdb->RuntimeMinutes < 45 ? "Short Film" : "Feature Film";
    if (kind == "short") return "Short Film";
    if (kind == "comedy") return "Other";
    if (kind == "tv mini series") return "Miniseries";
  }
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  // The movie category gives a result in either case, so the keywords below are consulted for
  // other categories. The limit agrees with the IMDb branch: 44 minutes is short, 45 is a feature,
  // and an absent runtime is a feature.
  if (strings::ToLower(strings::TrimSpace(meta.ExternalIDs.Category)) == "movie") {
    const int64_t runtime = tmdb ? tmdb->Runtime : 0;
    return runtime == 0 || runtime > 44 ? "Feature Film" : "Short Film";
  }
  const std::string keywords = tmdb ? strings::ToLower(strings::TrimSpace(tmdb->Keywords)) : "";
  // The keywords are searched as one text, and the first hit wins: a release tagged both
  // "miniseries" and "short" is a miniseries.
  if (strings::Contains(keywords, "miniseries")) return "Miniseries";
  if (strings::Contains(keywords, "short")) return "Short Film";
  if (strings::Contains(keywords, "stand-up comedy")) return "Other";
  return "";
}

// The first match wins, so the order of the tests matters: the narrower names stand before the
// broader ones they contain. "DTS-HD MA 5.1" has to meet the DTS-HD MA test before the plain DTS
// one, and "DD+ 5.1" the DD+ test before the DD prefix.
std::string resolveAudioFormat(std::string_view audio) {
  const std::string a = strings::ToUpper(strings::TrimSpace(audio));
  auto has = [&](std::string_view s) { return strings::Contains(a, s); };
  if (has("DD+") || has("EAC3")) return "EAC3";
  if (has(" DD ")) return "AC3";
  if (strings::HasPrefix(a, "DD") || has("AC3")) return "AC3";
  if (has("DTS-HD MA") || has("DTS MA")) return "DTSMA";
  if (has("DTS")) return "DTS";
  if (has("TRUEHD")) return "TrueHD";
  if (has("FLAC")) return "FLAC";
  if (has("PCM")) return "PCM";
  if (has("OPUS")) return "Opus";
  if (has("AAC")) return "AAC";
  if (has("MP3")) return "MP3";
  if (has("MP2")) return "MP2";
  return "Other";
}

// Collects the flags in a fixed order, which is also the order in which they are posted. Atmos is
// a flag here because resolveAudioFormat names just the base codec.
std::vector<std::string> resolveFlags(const api::PreparedMetadata& meta) {
  std::vector<std::string> flags;
  // Without its apostrophe "Director's Cut" contains "Directors", the spelling of the flag. The
  // search in the edition is case-sensitive.
  const std::string edition = strings::ReplaceAll(meta.Edition, "'", "");
  for (std::string_view f : {"Directors", "Extended", "Uncut", "Unrated", "4KRemaster", "IMAX"})
    if (strings::Contains(edition, f)) flags.emplace_back(f);
  if (strings::Contains(meta.Audio, "Dual-Audio")) flags.emplace_back("DualAudio");
  if (strings::Contains(meta.Audio, "Atmos")) flags.emplace_back("Atmos");
  if (meta.HasCommentary) flags.emplace_back("Commentary");
  if (strings::EqualFold(strings::TrimSpace(meta.Is3D), "3D")) flags.emplace_back("3D");
  // The two tests are independent, so "HDR10 DV" yields both HDR10 and DV.
  const std::string hdr = strings::ToUpper(meta.HDR);
  if (strings::Contains(hdr, "HDR")) flags.emplace_back("HDR10");
  if (strings::Contains(hdr, "DV")) flags.emplace_back("DV");
  if (strings::Contains(strings::ToUpper(meta.Distributor), "CRITERION") ||
      strings::Contains(strings::ToUpper(meta.Edition), "CRITERION"))
    flags.emplace_back("Criterion");
  if (strings::Contains(strings::ToUpper(meta.Type), "REMUX")) flags.emplace_back("Remux");
  std::vector<std::string> kept;
  for (const std::string& f : flags)
    if (std::find(kept.begin(), kept.end(), f) == kept.end()) kept.push_back(f);
  return kept;
}

// Looks for the words anywhere in the release genre, the TMDB keywords and the TMDB genres, so
// "erotic thriller" is a hit. A hit holds the screenshots back until the user agrees.
bool detectAdult(const api::PreparedMetadata& meta) {
  std::vector<std::string> texts = {strings::ToLower(meta.Release.Genre)};
  if (const auto& tmdb = meta.ExternalMetadata.TMDB) {
    texts.push_back(strings::ToLower(strings::TrimSpace(tmdb->Keywords)));
    texts.push_back(strings::ToLower(tmdb->Genres));
  }
  for (const std::string& t : texts)
    for (std::string_view w : kAdultWords)
      if (strings::Contains(t, w)) return true;
  return false;
}

// Takes off one leading hyphen and then the blanks: "-GRP" gives "GRP", and "-" gives "". "-RARBG"
// gives "" as well, but "-rarbg" passes as "rarbg".
std::string resolveReleaseGroup(std::string_view tag) {
  std::string_view g = tag;
  if (strings::HasPrefix(g, "-")) g.remove_prefix(1);
  g = strings::TrimSpace(g);
  if (g.empty() || neverSentGroups().contains(g)) return "";
  return std::string(g);
}

// Works out everything the upload needs without contacting the upload API. The key, the TMDB id
// and the torrent are checked first, so a release that cannot be sent fails before the description
// is built. A missing key is classed as a settings error, the other failures below as preparation
// errors.
Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  auto fail = [](kit::UploadErrorKind kind, Error err) { return Unexpected(kit::Classify(kind, kTrackerID, err)); };
  POMEX_RETURN_IF_ERROR(CheckNotCanceled(ctx));
  const std::string key(strings::TrimSpace(req.TrackerConfig.APIKey));
  if (key.empty()) return fail(kit::UploadErrorKind::kSettings, errors::New("trackers: ANT missing api_key"));
  const api::PreparedMetadata& meta = req.Meta;
  if (meta.ExternalIDs.TMDBID == 0)
    return fail(kit::UploadErrorKind::kPrepare, errors::New("trackers: ANT missing tmdb id"));
  auto torrent = ResolveUploadTorrentPath(req.AppConfig.MainSettings.DBPath, meta);
  if (!torrent) return fail(kit::UploadErrorKind::kPrepare, Errorf("trackers: %w", torrent.error()));

  uploadState st;
  st.torrentPath = *torrent;
  // The same assets serve both the description and the screenshot list.
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker), AssetPolicy::Tell::kUnavailable);
  st.description = buildDescription(req, assets);

  auto answers = kit::QuestionnaireAnswers::For(meta, kTrackerID);
  st.typeName = resolveType(meta, answers.Raw("type"));
  const std::vector<std::string> flags = resolveFlags(meta);
  tagsResult tags = resolveTags(meta, answers.Raw("tags"));
  st.tags = tags.tags;
  st.tagsPrompted = tags.prompted;
  st.adult = detectAdult(meta);
  const bool screensAllowed = !st.adult || yes(answers.Raw("adult_screens"));
  const std::string screenshots = screenshotPayload(assets, screensAllowed);

  auto& f = st.fields;
  if (auto st2 = addMediaFields(f, req); !st2) return fail(kit::UploadErrorKind::kPrepare, st2.error());
  f["action"] = "upload";
  f["api_key"] = key;
  f["tmdbid"] = std::to_string(meta.ExternalIDs.TMDBID);
  // st.typeName keeps "" for an unknown type, which the number no longer shows, since typeID turns
  // it into 0.
  f["type"] = std::to_string(typeID(st.typeName));
  f["audioformat"] = resolveAudioFormat(meta.Audio);
  f["release_desc"] = st.description;
  // Sent even when empty, unlike the flags and tags, which are left out.
  f["screenshots"] = screenshots;
  if (!flags.empty()) f["flags[]"] = strings::Join(flags, ",");
  if (meta.Scene) f["censored"] = "1";
  if (!st.tags.empty()) f["tags"] = st.tags;
  // Exactly one of the two fields is sent, so a release with no group, or with one that is held
  // back, is declared as having none.
  if (std::string group = resolveReleaseGroup(meta.Tag); !group.empty()) {
    f["releasegroup"] = group;
  } else {
    f["noreleasegroup"] = "1";
  }
  // Adult screenshots that are really sent come first and take in the note on tags when both
  // apply. An adult release without screenshots is treated like any other and gets a reason just
  // for its tags.
  if (st.adult && !screenshots.empty()) {
    f["flagchangereason"] = st.tagsPrompted ? "Adult with screens uploaded with pomex. User to add tags manually."
                                            : "Adult with screens uploaded with pomex";
  } else if (st.tagsPrompted) {
    f["flagchangereason"] = "User prompted to add tags manually";
  }
  return st;
}

namespace {

// parsed: replyObject(body).
Error uploadError(int status, std::string_view body, const std::optional<json::Value>& parsed) {
  const json::Value reply = parsed.value_or(json::Value::object());
  // The site's words may stand in any member of its answer: they are looked for in its text.
  const std::string lowered = status == 400 && parsed ? strings::ToLower(body) : "";
  if (status == 400 && strings::Contains(lowered, "same infohash")) {
    const std::string view = stringValue(reply, "view");
    if (view.empty()) return errors::New("trackers: ANT same infohash already exists");
    return errors::New(Sprintf("trackers: ANT same infohash already exists: %s", kit::RedactErrorDetail(view)));
  }
  if (status == 400 && strings::Contains(lowered, "exact same"))
    return errors::New("trackers: ANT exact same media file already exists");
  if (std::string detail = kit::ExtractHTTPErrorDetail(body); !detail.empty())
    return errors::New(Sprintf("trackers: ANT upload failed status=%d: %s", status, detail));
  if (status == 403) return errors::New("trackers: ANT wrong API key or insufficient permissions");
  if (status == 500) return errors::New("trackers: ANT internal server error");
  if (status == 502) return errors::New("trackers: ANT bad gateway");
  if (std::string e = stringValue(reply, "error"); !e.empty())
    return errors::New(Sprintf("trackers: ANT api error: %s", kit::RedactErrorDetail(e)));
  return kit::UploadHTTPError(kTrackerID, status, body);
}

}  // namespace

// For callers that hold just the raw body; the accept callback below has already parsed it and
// calls uploadError directly.
Error antUploadError(int status, std::string_view body) { return uploadError(status, body, replyObject(body)); }

// Preparation is the same for both purposes, so a dry run meets the same errors as an upload. It
// returns before the reply rules are set, having no reply to read.
Result<PreparedUpload> Definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, req));
  PreparedUpload out;
  out.submission = antSubmission(st, req);
  if (purpose == Purpose::kDryRun) return out;
  kit::ReplyRules& rules = out.rules;
  rules.read_step = "read response";
  rules.refused = [](const kit::Reply& reply) { return antUploadError(reply.status, reply.body); };
  // Neither callback captures anything, so they do not depend on objects that end with Prepare.
  rules.accept = [](const kit::Reply& reply) -> Result<api::UploadSummary> {
    std::optional<json::Value> obj = replyObject(reply.body);
    if (!obj) return Unexpected(errors::New("trackers: ANT json decode error, the API is probably down"));
    // An accepted HTTP status is not enough: a 200 carrying "success": false ends as an error
    // here.
    if (!antUploadSuccess(*obj)) return Unexpected(uploadError(reply.status, reply.body, obj));
    // "view" is preferred and "link" is the fallback. If the chosen link holds no id the upload
    // still counts as a success, with an empty id.
    std::string link = stringValue(*obj, "view");
    if (link.empty()) link = stringValue(*obj, "link");
    std::string id;
    if (auto m = antTorrentIDPattern().FindStringSubmatch(link); m.size() > 1)
      id = std::string(strings::TrimSpace(m[1]));
    return OneTorrent(kTrackerID, id, link);
  };
  rules.after =
      TorrentCopyStep(req, kTrackerID, st.torrentPath, std::string(kTorrentSource), TorrentComment::kDownload);
  return out;
}

std::shared_ptr<trackers::Definition> New() { return std::make_shared<Definition>(); }

}  // namespace pomex::trackers::impl::ant
