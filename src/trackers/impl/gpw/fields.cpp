// GPW's form: the technical fields of every upload, the film's data of a new group (from the
// answers, else the providers), the media flags, the questions a new group needs answered and
// the rule that holds an upload until they are; and the description it carries.
#include <utility>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/gpw/adapter.h"

namespace pomex::trackers::impl::gpw {

namespace kit = commonhttp;
namespace desc = services::description::unit3d;

namespace {

// Both candidates are trimmed before they are judged, so an answer made only of spaces falls
// through to b. The result is "" when both are blank.
std::string firstNonBlank(std::string_view a, std::string_view b) {
  if (auto t = strings::TrimSpace(a); !t.empty()) return std::string(t);
  return std::string(strings::TrimSpace(b));
}

// A question that was not answered reads the same as one answered with nothing, which lets
// firstNonBlank treat both as "use the suggestion".
std::string answerOf(const Answers& answers, const std::string& key) {
  auto it = answers.find(key);
  return it == answers.end() ? "" : it->second;
}

// Pads to at least seven digits: 42 gives tt0000042, while the longer 12345678 gives tt12345678.
std::string imdbText(int64_t id) { return Sprintf("tt%07d", id); }

// Only a known IMDb runtime of 1 to 44 minutes gives "2". A runtime of 45, a runtime of 0 or no
// IMDb record at all gives "1".
std::string defaultReleaseType(const api::PreparedMetadata& meta) {
  const auto& imdb = meta.ExternalMetadata.IMDB;
  return imdb && imdb->RuntimeMinutes >= 1 && imdb->RuntimeMinutes <= 44 ? "2" : "1";
}

// A provider's year counts only when it is at least 1, TMDB before IMDb. The year read from the
// release is the last resort and is returned unchecked.
std::string yearOf(const api::PreparedMetadata& meta) {
  const auto& ext = meta.ExternalMetadata;
  if (ext.TMDB && ext.TMDB->Year >= 1) return std::to_string(ext.TMDB->Year);
  if (ext.IMDB && ext.IMDB->Year >= 1) return std::to_string(ext.IMDB->Year);
  return std::to_string(meta.Release.Year);
}

// Passed as the question's placeholder and kept apart from its value; buildFields does not read
// it, so it is not sent as an id.
constexpr const char* kDirectorPlaceholder = "nm0000001";

// The IMDb person id of the director the form names, when the IMDb record lists that director
// with a well-formed id; "" otherwise (a name from another source is never given a guessed id).
std::string directorIMDbID(const api::PreparedMetadata& meta, std::string_view director) {
  const auto& imdb = meta.ExternalMetadata.IMDB;
  if (!imdb || strings::TrimSpace(director).empty()) return "";
  // Compiled once and reused. The anchors make the whole id match: nm and seven or more digits, so
  // nm123 is refused.
  static const Regexp personID = Regexp::MustCompile(R"(^nm\d{7,}$)");
  for (const api::IMDBPerson& p : imdb->Directors) {
    if (!strings::EqualFold(strings::TrimSpace(p.Name), strings::TrimSpace(director))) continue;
    std::string id(strings::TrimSpace(p.ID));
    // The first director whose name matches decides. If that id is malformed the result is "", and
    // later entries are not tried.
    return personID.MatchString(id) ? id : "";
  }
  return "";
}

// The questions of a new group, by the form field each one fills.
constexpr std::pair<std::string_view, std::string_view> kNewGroupQuestions[] = {
    {"image", "Poster URL"}, {"artists[]", "Director Name"}, {"artist_ids[]", "Director IMDb ID"}, {"tags", "Tags"}};

}  // namespace

// VideoEncode is used when it is not blank and VideoCodec only otherwise, so an unrecognised
// encode gives "Other" even if the codec would have matched. The tests look for parts of the
// lowercased text: "x265" gives HEVC and "H.264" gives AVC.
std::string resolveCodec(const api::PreparedMetadata& meta) {
  const std::string c = strings::ToLower(firstNonBlank(meta.VideoEncode, meta.VideoCodec));
  if (strings::Contains(c, "hevc") || strings::Contains(c, "265")) return "HEVC";
  if (strings::Contains(c, "avc") || strings::Contains(c, "264")) return "AVC";
  if (strings::Contains(c, "vc-1")) return "VC-1";
  return "Other";
}

// The whole trimmed value must equal a known container, whatever its case: "mkv" gives "MKV",
// while "matroska" gives "Other".
std::string resolveContainer(const api::PreparedMetadata& meta) {
  const std::string c = strings::ToLower(strings::TrimSpace(meta.Container));
  for (std::string_view known : {"mkv", "mp4", "avi", "vob", "m2ts"})
    if (c == known) return strings::ToUpper(c);
  return "Other";
}

// The value falls back to "Untouched" for every type not named here, which takes in DISC, WEBDL,
// HDTV and a blank type.
std::string resolveProcessing(const api::PreparedMetadata& meta) {
  const std::string t = strings::ToUpper(strings::TrimSpace(meta.Type));
  if (t == "DIY") return "DIY";
  if (t == "REMUX") return "Remux";
  if (t == "ENCODE") return "Encode";
  return "Untouched";
}

// Needs an exact match after trimming and lowercasing: "1080P" gives "1080p", but "1080" without
// its letter gives "Other".
std::string resolveResolution(const api::PreparedMetadata& meta) {
  const std::string r = strings::ToLower(strings::TrimSpace(meta.Release.Resolution));
  for (std::string_view known : {"480p", "576p", "720p", "1080i", "1080p", "2160p"})
    if (r == known) return r;
  return "Other";
}

// The release type decides, and DiscType is consulted only for DISC, where anything but BDMV
// counts as DVD.
std::string resolveSource(const api::PreparedMetadata& meta) {
  const std::string t = strings::ToUpper(strings::TrimSpace(meta.Type));
  if (t == "DISC") return strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV") ? "Blu-ray" : "DVD";
  if (t == "REMUX" || t == "ENCODE") return "Blu-ray";
  if (t == "WEBDL" || t == "WEBRIP") return "WEB";
  if (t == "HDTV") return "HDTV";
  return "Other";
}

// Accepts either the two-letter code or the English name of three languages. Other languages add
// nothing, and the order of the input is kept.
std::vector<std::string> resolveSubtitles(const api::PreparedMetadata& meta) {
  std::vector<std::string> out;
  for (const std::string& lang : meta.SubtitleLanguages) {
    const std::string l = strings::ToLower(strings::TrimSpace(lang));
    if (l == "en" || l == "english") out.emplace_back("English");
    if (l == "zh" || l == "chinese") out.emplace_back("Chinese");
    if (l == "pt" || l == "portuguese") out.emplace_back("Portuguese");
  }
  return out;
}

// The IMDb id comes first and keeps its tt form; a TMDB id is sent as a bare number. With neither
// above 0 the result is "", which leaves the identifier to the user's answer.
std::string resolveIdentifier(const api::PreparedMetadata& meta) {
  if (meta.ExternalIDs.IMDBID > 0) return imdbText(meta.ExternalIDs.IMDBID);
  if (meta.ExternalIDs.TMDBID > 0) return std::to_string(meta.ExternalIDs.TMDBID);
  return "";
}

// The presence of a TMDB record picks the source, not the text in it: once there is one, its
// overview is returned even when blank, and the IMDb plot is not consulted.
std::string resolveOverview(const api::PreparedMetadata& meta) {
  if (meta.ExternalMetadata.TMDB) return std::string(strings::TrimSpace(meta.ExternalMetadata.TMDB->Overview));
  if (meta.ExternalMetadata.IMDB) return std::string(strings::TrimSpace(meta.ExternalMetadata.IMDB->Plot));
  return "";
}

// Chooses by record in the same way as resolveOverview. A "" from here ends up as a missing
// "Poster URL" in validateFields unless the user answers that question.
std::string resolvePoster(const api::PreparedMetadata& meta) {
  if (meta.ExternalMetadata.TMDB) return std::string(strings::TrimSpace(meta.ExternalMetadata.TMDB->Poster));
  if (meta.ExternalMetadata.IMDB) return std::string(strings::TrimSpace(meta.ExternalMetadata.IMDB->Cover));
  return "";
}

// TMDB genres are lowercased and the space after each comma is removed: "Action, Science Fiction"
// becomes "action,science fiction". Without a TMDB record the release's own genre is used with its
// separators untouched.
std::string resolveTags(const api::PreparedMetadata& meta) {
  if (meta.ExternalMetadata.TMDB)
    return std::string(
        strings::TrimSpace(strings::ToLower(strings::ReplaceAll(meta.ExternalMetadata.TMDB->Genres, ", ", ","))));
  return std::string(strings::TrimSpace(strings::ToLower(meta.Release.Genre)));
}

// Only the first listed director is used. Unlike the poster and the overview, a TMDB record with
// an empty director list does fall through to IMDb.
std::string resolveDirectorName(const api::PreparedMetadata& meta) {
  const auto& ext = meta.ExternalMetadata;
  if (ext.TMDB && !ext.TMDB->Directors.empty()) return std::string(strings::TrimSpace(ext.TMDB->Directors.front()));
  if (ext.IMDB && !ext.IMDB->Directors.empty())
    return std::string(strings::TrimSpace(ext.IMDB->Directors.front().Name));
  return "";
}

// Either sign is enough: any DiscType at all, or the type DISC. resolveMediaFlags uses the answer
// to split personal releases into "buy" for discs and "diy" for the rest.
bool isDiscUpload(const api::PreparedMetadata& meta) {
  if (!strings::TrimSpace(meta.DiscType).empty()) return true;
  return strings::EqualFold(strings::TrimSpace(meta.Type), "DISC");
}

std::map<std::string, std::string> resolveMediaFlags(const api::PreparedMetadata& meta, bool exclusive) {
  std::map<std::string, std::string> flags;
  // A flag that is off is left out of the map altogether, so buildFields adds only the ones that
  // are on.
  auto set = [&](const char* name, bool on) {
    if (on) flags[name] = "on";
  };
  const std::string audio = strings::ToLower(strings::TrimSpace(meta.Audio));
  // Uppercased for the tests below. "HDR10+" sets hdr10plus but not hdr10, since the plain flag
  // excludes the plus form; "DV HDR" sets both dolby_vision and hdr10. The 10_bit flag needs a bit
  // depth of 10 and no HDR text at all.
  const std::string hdr = strings::ToUpper(strings::TrimSpace(meta.HDR));
  set("dolby_atmos", strings::Contains(audio, "atmos"));
  set("dts_x", strings::Contains(audio, "dts:x"));
  set("audio_51", meta.Channels == "5.1");
  set("audio_71", meta.Channels == "7.1");
  set("10_bit", meta.BitDepth == "10" && hdr.empty());
  set("dolby_vision", strings::Contains(hdr, "DV"));
  set("hdr10plus", strings::Contains(hdr, "HDR10+"));
  set("hdr10", strings::Contains(hdr, "HDR") && !strings::Contains(hdr, "HDR10+"));
  set("scene", meta.Scene);
  set("buy", meta.PersonalRelease && isDiscUpload(meta));
  set("diy", meta.PersonalRelease && !isDiscUpload(meta));
  set("jinzhuan", exclusive);
  return flags;
}

// Builds the form in three layers: the technical fields of every upload, then either the group's
// id or the data for a new group, then the media flags. In the new group's data most values prefer
// the user's answer and fall back to the metadata.
std::map<std::string, std::string> buildFields(std::string_view description, std::string_view groupID,
                                               const Answers& answers, const UploadRequest& req) {
  const api::PreparedMetadata& meta = req.Meta;
  const std::string edition(strings::TrimSpace(meta.Edition));
  // A blank edition leaves both movie_edition_information and remaster_title empty, as both come
  // from the one trimmed value.
  std::map<std::string, std::string> f = {
      {"codec_other", ""},
      {"container_other", ""},
      {"processing_other", ""},
      {"remaster_custom_title", ""},
      {"remaster_year", ""},
      {"resolution_height", ""},
      {"resolution_width", ""},
      {"source_other", ""},
      {"submit", "true"},
      {"codec", resolveCodec(meta)},
      {"container", resolveContainer(meta)},
      {"darodirar[]", kit::ReadBDinfoOrDarodIrar(req.AppConfig.MainSettings.DBPath, meta)},
      {"movie_edition_information", edition.empty() ? "" : "on"},
      {"processing", resolveProcessing(meta)},
      {"release_desc", std::string(description)},
      {"remaster_title", edition},
      {"resolution", resolveResolution(meta)},
      {"source", resolveSource(meta)},
      {"subtitle_type", meta.SubtitleLanguages.empty() ? "3" : "1"},
      {"subtitles[]", strings::Join(resolveSubtitles(meta), ",")},
  };
  // With a known group its id stands in for all the film data, and the answers are not read.
  if (!groupID.empty()) {
    f["groupid"] = std::string(groupID);
  } else {
    auto a = [&](const char* key) { return answerOf(answers, key); };
    const std::string overview = resolveOverview(meta);
    f["data_source"] = firstNonBlank(a("data_source"), "imdb");
    f["identifier"] = firstNonBlank(a("identifier"), resolveIdentifier(meta));
    f["desc"] = firstNonBlank(a("desc"), overview);
    // What the questions show is what is sent: a suggested value counts unless the user changes it.
    f["image"] = firstNonBlank(a("poster_url"), resolvePoster(meta));
    f["maindesc"] = firstNonBlank(a("main_desc"), overview);
    f["name"] = firstNonBlank(a("title"), meta.Release.Title);
    f["releasetype"] = firstNonBlank(a("release_type"), defaultReleaseType(meta));
    f["subname"] = firstNonBlank(a("subname"), meta.Release.Title);
    f["tags"] = firstNonBlank(a("tags"), resolveTags(meta));
    f["year"] = yearOf(meta);
    f["artists[]"] = firstNonBlank(a("director_name"), resolveDirectorName(meta));
    f["importance[]"] = "1";
    // Must come after artists[] is set, because it reads that field back: the id is looked up for
    // the director actually sent, including one the user typed in, and not for the one the
    // metadata suggests.
    f["artist_ids[]"] = firstNonBlank(a("director_imdb"), directorIMDbID(meta, f["artists[]"]));
    // Has no fallback and is not among the fields validateFields requires, so it may stay empty.
    f["artist_subs[]"] = std::string(strings::TrimSpace(a("director_chinese")));
    f["characters[]"] = "";
    f["main_artist_number"] = "1";
  }
  for (auto& [k, v] : resolveMediaFlags(meta, req.TrackerConfig.Exclusive)) f[k] = v;
  return f;
}

// Returns no questionnaire when the group is known. Otherwise each suggestion must use the same
// fallback as the matching field in buildFields, or the form would send something other than what
// the user was shown.
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(std::string_view groupID, const Answers& answers,
                                                            const api::PreparedMetadata& meta) {
  if (!groupID.empty()) return std::nullopt;
  auto a = [&](const char* key) { return answerOf(answers, key); };
  auto text = [](std::string key, std::string label, bool required, std::string placeholder = "") {
    kit::Question q;
    q.key = std::move(key);
    q.label = std::move(label);
    q.required = required;
    q.placeholder = std::move(placeholder);
    return q;
  };
  kit::QuestionnaireBuilder q(kTrackerID);
  q.Ask(text("poster_url", "Poster URL", true), firstNonBlank(a("poster_url"), resolvePoster(meta)));
  // Resolved ahead of the question that shows it, because the id lookup on the next line needs the
  // name.
  const std::string director = firstNonBlank(a("director_name"), resolveDirectorName(meta));
  // The lookup runs only when the user gave no id. A typed id leaves directorID empty on purpose,
  // and the question below then shows the typed answer itself.
  const std::string directorID = strings::TrimSpace(a("director_imdb")).empty() ? directorIMDbID(meta, director) : "";
  q.Ask(text("director_imdb", "Director IMDb ID", true, kDirectorPlaceholder),
        directorID.empty() ? a("director_imdb") : directorID);
  q.Ask(text("director_name", "Director Name", true), director);
  q.Ask(text("director_chinese", "Director Chinese", false), a("director_chinese"));
  q.Ask(text("tags", "Tags", true), firstNonBlank(a("tags"), resolveTags(meta)));
  return q.BuildAlways();
}

// Expects the map made by buildFields, where suggestions are already filled in, so a field counts
// as missing only when neither the user nor the metadata supplied it. An empty result lets the
// upload go on; otherwise the text names every gap at once.
std::string validateFields(std::string_view groupID, const std::map<std::string, std::string>& fields) {
  // An existing group already has its film data, so nothing is asked for.
  if (!groupID.empty()) return "";
  std::vector<std::string> missing;
  for (const auto& [field, label] : kNewGroupQuestions)
    if (kit::Blank(fields, field)) missing.emplace_back(label);
  if (missing.empty()) return "";
  // With poster and tags blank the message lists "Poster URL, Tags" and says "answer them"; with
  // one gap it says "it".
  return Sprintf(
      "%s: GPW has no group for this film yet and needs %s to make one; answer %s in the questions of "
      "GPW and run the dry run again",
      kReasonNewGroupData, strings::Join(missing, ", "), missing.size() == 1 ? "it" : "them");
}

// Images without a raw address are passed over. When none is left the result is "" and not an
// empty [center] pair, so buildDescription drops the block.
std::string screenshotBlock(const std::vector<api::ScreenshotImage>& images) {
  std::vector<std::string> elems;
  for (const api::ScreenshotImage& img : images)
    if (auto raw = strings::TrimSpace(img.RawURL); !raw.empty()) elems.push_back("[img]" + std::string(raw) + "[/img]");
  if (elems.empty()) return "";
  return "[center]" + strings::Join(elems, " ") + "[/center]";
}

std::string buildDescription(const UploadRequest& req, const DescriptionAssets& assets) {
  // A final description is sent as it stands, only trimmed: no headers, logo, images or signature
  // are added, and the dialect conversion at the end is not applied.
  if (assets.Final) return std::string(strings::TrimSpace(assets.Description));
  const config::Config& cfg = req.AppConfig;
  const auto& ds = cfg.Description;
  std::vector<std::string> parts;
  // Blank sections are dropped here, so the join below does not leave runs of empty lines where a
  // header or signature is not configured.
  auto add = [&](std::string_view text) {
    if (auto t = strings::TrimSpace(text); !t.empty()) parts.emplace_back(t);
  };
  add(ds.CustomDescriptionHeader);
  auto [logo, size] = desc::ResolveLogo(req.Meta, cfg);
  if (!logo.empty()) {
    // Only an address that ends in .svg is changed: "logo.svg" becomes "logo.png".
    if (strings::HasSuffix(logo, ".svg")) logo = strings::ReplaceAll(logo, ".svg", ".png");
    add(Sprintf("[center][img=%d]%s[/img][/center]", size, logo));
  }
  add(assets.Description);
  // The menu header depends on there being menu images, so it does not appear over nothing.
  if (!assets.MenuImages.empty()) {
    add(ds.DiscMenuHeader);
    add(screenshotBlock(assets.MenuImages));
  }
  add(ds.ScreenshotHeader);
  if (desc::ShouldIncludeTonemappedHeader(assets.Screenshots, req.Meta, cfg)) add(ds.TonemappedHeader);
  add(screenshotBlock(assets.Screenshots));
  add(ds.CustomSignature);
  add(kit::SignatureLine({kit::kAlignRightFrame, 1}));
  // Runs on the joined text, so the configured headers and signatures are converted along with the
  // release's own description.
  std::string text =
      services::bbcode::FinalizeTrackerDescription(kTrackerID, strings::TrimSpace(strings::Join(parts, "\n\n")));
  // Saved after the conversion, so the debug copy is the same text that is returned.
  if (req.Meta.Options.Debug)
    desc::SaveDescriptionDebug(kTrackerID, cfg.MainSettings.DBPath, text, req.Logger, req.Meta);
  return text;
}

}  // namespace pomex::trackers::impl::gpw
