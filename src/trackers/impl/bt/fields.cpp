// BT's form: the fields of every release, the film-and-series, series and anime blocks, the
// descriptive resolvers (title, language, edition, people, poster, trailer, image links), the
// description, the questions for a missing synopsis or tags, and what blocks an upload.
#include <algorithm>
#include <cstdint>

#include "base/format.h"
#include "base/strings.h"
#include "languageutil/portuguese.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/bt/adapter.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/ptbr.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/runtime.h"
#include "trackers/impl/commonhttp/steps/form_site.h"
#include "trackers/service.h"

namespace pomex::trackers::impl::bt {

namespace kit = commonhttp;
namespace desc = services::description::unit3d;

namespace {

// The first value of the field, "" when it has none.
std::string first(const Fields& fields, std::string_view name) {
  // Covers both an absent key and a key with an empty list, so callers need not tell them apart.
  auto it = fields.find(std::string(name));
  return it == fields.end() || it->second.empty() ? "" : it->second.front();
}

// A value of spaces alone counts as missing, as does an absent field.
bool missing(const Fields& fields, std::string_view name) { return strings::TrimSpace(first(fields, name)).empty(); }

// The TMDB title comes first; the title from the release stands in when TMDB is absent or its
// title is blank.
std::string resolveTitle(const api::PreparedMetadata& meta) {
  if (!meta.ExternalMetadata.TMDB) return meta.Release.Title;
  return kit::FirstNonBlank({meta.ExternalMetadata.TMDB->Title, meta.Release.Title});
}

// Prefers the Brazilian title, then TMDB's main title, then its original title. Unlike
// resolveTitle it never falls back to the release title, so the result can be empty.
std::string resolveLocalizedTitle(const api::PreparedMetadata& meta) {
  const auto& loc = kit::PtBRLocalization(meta);
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (!loc.Title.empty()) return kit::FirstNonBlank({loc.Title, tmdb ? tmdb->OriginalTitle : ""});
  if (tmdb) return kit::FirstNonBlank({tmdb->Title, tmdb->OriginalTitle});
  return "";
}

// A video id out of a trailer address: watch links, embed links and short links.
constexpr std::string_view kVideoSite = "youtube.com";
constexpr std::string_view kVideoShortSite = "youtu.be";

// Returns the text after the first marker, up to the next marker or the end. The marker must occur
// in the text: find's result is used unchecked, so callers test with Contains first.
std::string between(std::string_view text, std::string_view marker) {
  size_t at = text.find(marker);
  std::string_view rest = text.substr(at + marker.size());
  size_t next = rest.find(marker);
  return std::string(next == std::string_view::npos ? rest : rest.substr(0, next));
}

}  // namespace

// TMDB's original language decides; the first language of the release is read only when that is
// blank. The code is lower-cased before the lookup of its Portuguese name, and no code at all
// gives an empty field.
std::string resolveLanguage(const api::PreparedMetadata& meta) {
  std::string code;
  if (meta.ExternalMetadata.TMDB) code = std::string(strings::TrimSpace(meta.ExternalMetadata.TMDB->OriginalLanguage));
  if (code.empty() && !meta.Release.Language.empty()) code = meta.Release.Language.front();
  code = strings::ToLower(code);
  if (code.empty()) return "";
  return ::pomex::languageutil::ISO639PortugueseName(code, code);
}

// Matches by substring in table order, so the first row that fits wins: "Extended Director's Cut"
// gives "Director's Cut" because director stands before extended. An edition that fits no row
// gives an empty string.
std::string resolveEdition(const api::PreparedMetadata& meta) {
  static constexpr std::pair<std::string_view, std::string_view> kEditions[] = {{"director", "Director's Cut"},
                                                                                {"theatrical", "Theatrical Cut"},
                                                                                {"extended", "Extended"},
                                                                                {"uncut", "Uncut"},
                                                                                {"unrated", "Unrated"},
                                                                                {"imax", "IMAX"},
                                                                                {"noir", "Noir"},
                                                                                {"remaster", "Remastered"}};
  const std::string edition = strings::ToLower(strings::TrimSpace(meta.Edition));
  for (const auto& [piece, label] : kEditions)
    if (strings::Contains(edition, piece)) return std::string(label);
  return "";
}

// Merges the TMDB and IMDb directors, TMDB first, keeping the order in which names are met. Names
// are trimmed and compared exactly, so two spellings that differ in case both stay.
std::string resolveDirectors(const api::PreparedMetadata& meta) {
  constexpr size_t kMaxDirectors = 5;
  std::vector<std::string> names;
  auto take = [&](std::string_view n) {
    std::string t(strings::TrimSpace(n));
    if (!t.empty() && std::find(names.begin(), names.end(), t) == names.end()) names.push_back(std::move(t));
  };
  if (const auto& tmdb = meta.ExternalMetadata.TMDB)
    for (const std::string& n : tmdb->Directors) take(n);
  if (const auto& imdb = meta.ExternalMetadata.IMDB)
    for (const api::IMDBPerson& p : imdb->Directors) take(p.Name);
  if (names.empty()) return "N/A";
  // The cap comes after merging, so IMDb names fill only the places TMDB left open: three from
  // TMDB and four new ones from IMDb give all three and the first two.
  if (names.size() > kMaxDirectors) names.resize(kMaxDirectors);
  return strings::Join(names, ", ");
}

// A Brazilian poster is preferred to the general TMDB one, and the IMDb cover is the last resort.
// If all are blank the field stays empty, which blockingReason then reports.
std::string resolvePoster(const api::PreparedMetadata& meta) {
  const auto& ext = meta.ExternalMetadata;
  return kit::FirstNonBlank(
      {kit::PtBRLocalization(meta).Poster, ext.TMDB ? ext.TMDB->Poster : "", ext.IMDB ? ext.IMDB->Cover : ""});
}

// Menu images come before screenshots, and the first appearance of a link fixes its place. The raw
// address is preferred to the ImgURL one; images with neither are dropped.
std::vector<std::string> resolveScreens(const DescriptionAssets& assets) {
  std::vector<std::string> links;
  for (const auto* list : {&assets.MenuImages, &assets.Screenshots}) {
    for (const api::ScreenshotImage& img : *list) {
      std::string link = kit::FirstNonBlank({img.RawURL, img.ImgURL});
      if (!link.empty() && std::find(links.begin(), links.end(), link) == links.end()) links.push_back(std::move(link));
    }
  }
  return links;
}

std::string resolveYouTube(const api::PreparedMetadata& meta) {
  std::string link(strings::TrimSpace(kit::PtBRLocalization(meta).TrailerURL));
  if (link.empty() && meta.ExternalMetadata.TMDB)
    link = std::string(strings::TrimSpace(meta.ExternalMetadata.TMDB->YouTube));
  // A value that is already a bare id matches neither site name and passes through as it is.
  std::string id = link;
  if (strings::Contains(link, kVideoSite) || strings::Contains(link, kVideoShortSite)) {
    const std::string shortLink = std::string(kVideoShortSite) + "/";
    // Each between call is guarded by a Contains for the same marker, which is the condition
    // between relies on.
    if (strings::Contains(link, "v=")) {
      id = between(link, "v=");
    } else if (strings::Contains(link, "embed/")) {
      id = between(link, "embed/");
    } else if (strings::Contains(link, shortLink)) {
      id = between(link, shortLink);
    }
  }
  // Cuts off further query parameters: "abc&t=10" becomes "abc". Both separators are handled
  // because a watch link continues with an ampersand, a short or embed link with a question mark.
  if (size_t amp = id.find('&'); amp != std::string::npos) id.resize(amp);
  if (size_t q = id.find('?'); q != std::string::npos) id.resize(q);
  return strings::ReplaceAll(id, "/", "");
}

// Builds the whole form as a map from field name to a list of values. The fields common to all
// releases are set first, then the blocks for category, anime and account settings are added. The
// result feeds blockingReason and buildQuestionnaire, which look up image, sinopse and tags by
// these same names.
Fields buildFields(std::string_view description, std::string_view token, const UploadRequest& req,
                   const config::TrackerConfig& tc, const DescriptionAssets& assets) {
  const api::PreparedMetadata& meta = req.Meta;
  // The user's answers come first in the synopsis and tags fields, and the Portuguese provider
  // texts fill in when an answer is blank.
  auto answers = kit::QuestionnaireAnswers::For(meta, kTrackerID);
  // Upper-cased because the comparisons below are exact. For the type field anime is tested before
  // the category, so an anime series is sent as 5 and not as 1.
  const std::string category = strings::ToUpper(kit::FormCategory(meta));
  const std::string year = std::to_string(kit::FormYear(meta));
  auto [width, height] = resolveResolution(meta);
  auto [legenda, subtitleIDs] = resolveSubtitle(meta);
  // Wraps a single value as a list, since some fields, such as subtitles[] and screen[], carry
  // several.
  auto one = [](std::string v) { return std::vector<std::string>{std::move(v)}; };
  Fields f = {
      {"auth", one(std::string(token))},
      {"submit", one("true")},
      {"desc", one("")},
      {"especificas", one(std::string(description))},
      {"title", one(resolveTitle(meta))},
      {"sinopse", one(kit::FirstNonBlank({answers.Raw("overview"), kit::PtBROverview(meta)}))},
      {"tags", one(kit::FirstNonBlank({answers.Raw("tags"), kit::PtBRTags(meta)}))},
      {"type", one(meta.Anime         ? "5"
                   : category == "TV" ? "1"
                                      : "0")},
      {"year", one(year)},
      {"format", one(resolveContainer(meta))},
      {"bitrate", one(resolveBitrate(meta))},
      {"resolucao_1", one(width)},
      {"resolucao_2", one(height)},
      {"video_c", one(resolveVideoCodec(meta))},
      {"audio_c", one(resolveAudioCodec(meta))},
      {"audio", one(resolveAudio(meta))},
      {"idioma_ori", one(resolveLanguage(meta))},
      {"legenda", one(legenda)},
      {"subtitles[]", subtitleIDs},
      {"diretor", one(resolveDirectors(meta))},
      {"duracao", one(Sprintf("%d min", kit::ResolveRuntimeMinutes(meta)))},
      {"image", one(resolvePoster(meta))},
      {"darodirar", one(kit::ReadBDinfoOrDarodIrar(req.AppConfig.MainSettings.DBPath, meta))},
      {"youtube", one(resolveYouTube(meta))},
      {"screen[]", resolveScreens(assets)},
  };
  // Anime is left out here even when its category is TV or MOVIE; its rating and backdrop are set
  // in its own block further down.
  if (!meta.Anime && (category == "MOVIE" || category == "TV")) {
    f["3d"] = one(meta.Is3D.empty() ? "Nao" : "Sim");
    f["adulto"] = one("0");
    // An id of 0 means there is none, and the field is then sent empty.
    f["imdb_input"] = one(meta.ExternalIDs.IMDBID > 0 ? kit::IMDbIDText(meta.ExternalIDs.IMDBID) : "");
    f["nota_imdb"] = one(kit::IMDbRatingText(meta));
    f["title_br"] = one(resolveLocalizedTitle(meta));
  }
  if (meta.Scene) f["scene"] = one("on");
  // Anime gets the episode fields whatever its category, so an anime film has them too.
  if (category == "TV" || meta.Anime) {
    f["episodio"] = one(meta.EpisodeStr);
    // Season and episode are simply joined: "S01" and "E02" give "S01E02", and with an empty
    // episode only "S01" remains.
    f["ntorrent"] = one(meta.SeasonStr + meta.EpisodeStr);
    // The season goes under a different field name for a pack than for a single episode, and tipo
    // has to agree with the one used.
    if (meta.TVPack) {
      f["temporada"] = one(meta.SeasonStr);
      f["tipo"] = one("completa");
    } else {
      f["temporada_e"] = one(meta.SeasonStr);
      f["tipo"] = one("ep_individual");
    }
  }
  // Tests the category alone, so an anime film also carries its edition.
  if (category == "MOVIE") f["versao"] = one(resolveEdition(meta));
  if (meta.Anime) {
    f["fundo_torrent"] =
        one(meta.ExternalMetadata.TMDB ? std::string(strings::TrimSpace(meta.ExternalMetadata.TMDB->Backdrop)) : "");
    f["rating"] = one(kit::IMDbRatingText(meta));
    f["releasedate"] = one(year);
    // These fields are sent without a value instead of being left out of the form.
    for (const char* empty : {"horas", "minutos", "vote"}) f[empty] = one("");
  }
  if (tc.Anon) f["anonymous"] = one("1");
  // IsInternalGroup takes a whole configuration, but only this tracker's settings are at hand, so
  // a configuration holding just that entry is made for the call.
  config::Config only;
  only.Trackers.Trackers[std::string(kTrackerID)] = tc;
  if (IsInternalGroup(kTrackerID, only, meta)) f["internal"] = one("1");
  return f;
}

// Returns the first obstacle found, in the order poster, synopsis, tags, or an empty string when
// nothing blocks. A form lacking both poster and tags therefore reports only the poster.
std::string blockingReason(const Fields& fields) {
  if (missing(fields, "image")) return std::string(kReasonNoPoster);
  if (missing(fields, "sinopse")) return std::string(kReasonNoOverview);
  if (missing(fields, "tags")) return std::string(kReasonNoTags);
  return "";
}

// Uses the same missing test as blockingReason, so a synopsis or tags that would block the upload
// are also the ones flagged here. A missing poster is not passed on.
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const Fields& fields, const api::PreparedMetadata& meta) {
  return FormQuestionnaire(kTrackerID, meta, missing(fields, "sinopse"), missing(fields, "tags"));
}

std::string buildDescription(const UploadRequest& req, const DescriptionAssets& assets) {
  // A finished text (the user's, or this description coming back) already has its signature.
  if (assets.Final) return std::string(strings::TrimSpace(assets.Description));
  const api::PreparedMetadata& meta = req.Meta;
  const config::Config& cfg = req.AppConfig;
  // The description so far goes in as the notes, and the site's frame and the configured headers
  // are set around it by the shared builder.
  FormDescription d;
  d.tracker = std::string(kTrackerID);
  d.frame = kit::kCenterFrame;
  d.customHeader = cfg.Description.CustomDescriptionHeader;
  d.notes = assets.Description;
  // The tonemapped header is set only when the screenshots, release and settings call for it;
  // otherwise it keeps its default.
  if (desc::ShouldIncludeTonemappedHeader(assets.Screenshots, meta, cfg))
    d.tonemappedHeader = cfg.Description.TonemappedHeader;
  std::string text = BuildFormDescription(d, meta);
  // Saved after building, so the debug copy holds the same text that is returned.
  if (meta.Options.Debug) desc::SaveDescriptionDebug(kTrackerID, cfg.MainSettings.DBPath, text, req.Logger, meta);
  return text;
}

}  // namespace pomex::trackers::impl::bt
