/*
 * Turns a release's metadata and the tracker's configuration into a complete upload state, without
 * sending it. prepareUploadState drives the work: it insists on an API key and a torrent, gets the
 * assets, builds the description and the name, and then puts both into the form fields. Whether
 * the release counts as TV decides the name's pattern, the fallback category, the TVDB link and
 * the season fields, so these all ask isTVCategory. Problems with content or screenshots are
 * recorded as a reason and do not stop the build.
 */
#include "trackers/impl/tvc/payload.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/imagehost/imagehost.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::tvc {

namespace {

// The word must be in small letters, since resolveCategory looks for it in lowered text. The id is
// text because it goes into a form field as it is.
struct genreRow {
  std::string_view word;
  std::string_view id;
};

// TVC's category ids by genre word. Where a genre text names several, the genre named first in
// the text wins (ties go to the earlier row).
constexpr std::array kGenres = {
    genreRow{"comedy", "29"},        genreRow{"current affairs", "45"},
    genreRow{"documentary", "5"},    genreRow{"drama", "11"},
    genreRow{"entertainment", "14"}, genreRow{"factual", "19"},
    genreRow{"foreign", "43"},       genreRow{"kids", "32"},
    genreRow{"movies", "44"},        genreRow{"news", "54"},
    genreRow{"reality", "52"},       genreRow{"soaps", "30"},
    genreRow{"sci-fi", "33"},        genreRow{"sport", "42"},
    genreRow{"holding bin", "53"},
};

// Origin codes in capitals, with the tag a release name gets. GB and US have no row, so a British
// or American release gets no tag. The array's size is written out, so a new row needs the count
// raised as well.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kCountries = {{
    {"AT", "AUT"}, {"AU", "AUS"}, {"BE", "BEL"}, {"CA", "CAN"}, {"CH", "CHE"}, {"CZ", "CZE"},
    {"DE", "GER"}, {"DK", "DNK"}, {"EE", "EST"}, {"ES", "SPA"}, {"FI", "FIN"}, {"FR", "FRA"},
    {"IE", "IRL"}, {"IS", "ISL"}, {"IT", "ITA"}, {"NL", "NLD"}, {"NO", "NOR"}, {"NZ", "NZL"},
    {"PL", "POL"}, {"PT", "POR"}, {"RU", "RUS"}, {"SE", "SWE"},
}};

// Original languages that are not "foreign" to TVC's British audience.
constexpr std::array<std::string_view, 4> kDomesticLanguages = {"en", "ga", "gd", "cy"};
// Compared with the short host name that ExtractHost gives, in small letters, and not with a
// domain.
constexpr std::array<std::string_view, 5> kApprovedImageHosts = {"bam", "imgbb", "imgbox", "pixhost", "onlyimage"};

// Points into meta, or is null without a TMDB record, so the result must not outlive meta.
const api::TMDBMetadata* tmdb(const api::PreparedMetadata& meta) {
  return meta.ExternalMetadata.TMDB ? &*meta.ExternalMetadata.TMDB : nullptr;
}

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Looks at three category texts, and one match among them is enough. Outer blanks and case are
// ignored, so " movie " counts as "MOVIE".
bool anyCategoryIs(const api::PreparedMetadata& meta, std::string_view want) {
  for (std::string_view c : {std::string_view(meta.ExternalIDs.Category), std::string_view(meta.DarodIrarCategory),
                             std::string_view(meta.Release.Category)})
    if (strings::EqualFold(strings::TrimSpace(c), want)) return true;
  return false;
}

// Returns the first value that has text, trimmed, or "" when all are blank. The order of the
// arguments is the order of preference.
std::string firstNonBlank(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (std::string t = trimmed(v); !t.empty()) return t;
  return "";
}

// The address a screenshot is judged and linked by.
std::string screenshotAddress(const api::ScreenshotImage& s) { return firstNonBlank({s.WebURL, s.ImgURL, s.RawURL}); }

std::string decimal(int64_t v) { return Sprintf("%d", v); }
std::string flag(bool on) { return on ? "1" : "0"; }

std::string centered(std::string_view text) { return "[center]" + std::string(text) + "[/center]"; }

// Builds the form as text values. The name and the description are taken by value and moved into
// the map, so the caller's state keeps its own copies.
std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              std::string name, std::string description) {
  const api::TMDBMetadata* t = tmdb(meta);
  std::string resolution = meta.Release.Resolution;
  // Only the start of the resolution counts, so "576p" and "576i" both set the flag; typeName
  // compares the whole text instead.
  bool sd = strings::HasPrefix(resolution, "480") || strings::HasPrefix(resolution, "576") ||
            strings::HasPrefix(resolution, "540");
  // A report that cannot be read gives an empty field and does not fail the upload; a missing TMDB
  // record likewise leaves the keywords empty.
  std::map<std::string, std::string> f = {
      {"name", std::move(name)},
      {"description", std::move(description)},
      {"darodirar", commonhttp::ReadOptionalFile(strings::TrimSpace(meta.DarodIrarTextPath))},
      {"bdinfo", ""},
      {"category_id", resolveCategory(meta)},
      {"type", typeName(meta)},
      {"tmdb", decimal(std::max<int64_t>(meta.ExternalIDs.TMDBID, 0))},
      {"imdb", decimal(meta.ExternalIDs.IMDBID)},
      {"mal", decimal(meta.ExternalIDs.MALID)},
      {"anonymous", flag(tc.Anon)},
      {"stream", flag(meta.StreamOptimized >= 1)},
      {"sd", flag(sd)},
      {"keywords", t ? trimmed(t->Keywords) : ""},
      {"personal_release", flag(meta.PersonalRelease)},
  };
  for (std::string_view zero : {"igdb", "internal", "featured", "free", "doubleup", "sticky"})
    f[std::string(zero)] = "0";
  // A film leaves these three fields out altogether, it does not send them as zero. A season or
  // episode below 1 is sent as 0, while resolveName writes the same value as 1.
  if (isTVCategory(meta)) {
    f["tvdb"] = decimal(meta.ExternalIDs.TVDBID);
    f["season_number"] = decimal(meta.SeasonInt < 1 ? 0 : meta.SeasonInt);
    f["episode_number"] = decimal(meta.EpisodeInt < 1 ? 0 : meta.EpisodeInt);
  }
  return f;
}

}  // namespace

bool isMovieCategory(const api::PreparedMetadata& meta) { return anyCategoryIs(meta, "MOVIE"); }

// A movie category wins over everything else, even with season and episode numbers set. Without
// one, a TV category, the pack mark or a number above 0 is enough, so a pack with no category at
// all is TV.
bool isTVCategory(const api::PreparedMetadata& meta) {
  if (isMovieCategory(meta)) return false;
  return anyCategoryIs(meta, "TV") || meta.TVPack || meta.SeasonInt > 0 || meta.EpisodeInt > 0;
}

// TMDB's genres come first; when they are blank or there is no record, the parsed genre is used.
std::string genresText(const api::PreparedMetadata& meta) {
  if (const api::TMDBMetadata* t = tmdb(meta))
    if (std::string g = trimmed(t->Genres); !g.empty()) return g;
  return trimmed(meta.Release.Genre);
}

std::string genreCategoryID(std::string_view word) {
  for (const genreRow& row : kGenres)
    if (row.word == word) return std::string(row.id);
  return "";
}

std::string countryTag(std::string_view origin) {
  for (const auto& [code, tag] : kCountries)
    if (code == origin) return std::string(tag);
  return "";
}

// Tries three sources in order: the original language, the genre words, then the kind of release.
// A language that is not domestic settles it alone: "fr" gives "43" even with "Drama, Comedy" as
// the genres.
std::string resolveCategory(const api::PreparedMetadata& meta) {
  // An empty language says as little as a missing record, so both go on to the genres.
  if (const api::TMDBMetadata* t = tmdb(meta); t && !t->OriginalLanguage.empty()) {
    bool domestic = std::any_of(kDomesticLanguages.begin(), kDomesticLanguages.end(),
                                [&](std::string_view l) { return strings::EqualFold(t->OriginalLanguage, l); });
    if (!domestic) return genreCategoryID("foreign");
  }
  std::string genres = strings::ToLower(genresText(meta));
  const genreRow* best = nullptr;
  int64_t bestAt = -1;
  for (const genreRow& row : kGenres) {
    // The foreign category is reached through the language alone; a film with the parsed genre
    // "Foreign" ends as "44".
    if (row.word == "foreign") continue;
    int64_t at = strings::Index(genres, row.word);
    // For "drama, comedy" the comedy row matches first, at 7, then the drama row matches at 0 and
    // replaces it, giving "11". The strict comparison is what leaves a tie with the earlier row.
    if (at >= 0 && (best == nullptr || at < bestAt)) {
      best = &row;
      bestAt = at;
    }
  }
  if (best) return std::string(best->id);
  // No word of the table occurs in "Action & Adventure", so an episode gets "53" and a film "44".
  return genreCategoryID(isTVCategory(meta) ? "holding bin" : "movies");
}

// Keeps the last three characters in capitals: " hevc " becomes "EVC" and "VC-1" becomes "C-1".
std::string videoSuffix(std::string_view codec) {
  std::string c = strings::ToUpper(strings::TrimSpace(codec));
  // Shorter texts stay whole; without the check the unsigned subtraction would wrap for them and
  // substr would throw.
  if (c.size() > 3) c = c.substr(c.size() - 3);
  return c;
}

// The resolution must match exactly; an empty one, or any other than the three tested for, is
// "SD".
std::string typeName(const api::PreparedMetadata& meta) {
  const std::string& r = meta.Release.Resolution;
  std::string name = "SD";
  if (r == "720p") {
    name = "HD720p";
  } else if (r == "1080i" || r == "1080p") {
    name = "HD1080p";
  }
  if (meta.TVPack) name += " Pack";
  return name;
}

// The answer is looked up under TVC's id, and a blank one counts as no answer.
std::string resolveUploadName(const api::PreparedMetadata& meta) {
  return commonhttp::QuestionnaireAnswers::For(meta, kTrackerID).Or(commonhttp::kNameOverrideKey, resolveName(meta));
}

// Picks one of three patterns: film, season pack or episode. The first two carry the year, the
// episode carries its numbers instead.
std::string resolveName(const api::PreparedMetadata& meta) {
  const api::TMDBMetadata* t = tmdb(meta);
  std::string title = trimmed(meta.Release.Title);
  if (title.empty()) title = trimmed(meta.ReleaseName);
  // The larger of the parsed and the TMDB year is used: 2019 and 2020 give 2020.
  int64_t year = std::max<int64_t>(meta.Release.Year, t ? t->Year : 0);
  std::string type = strings::ReplaceAll(meta.Type, "WEBDL", "WEB-DL");
  std::string suffix = videoSuffix(meta.VideoCodec);
  // Season and episode are raised to at least 1, so a TV release without numbers is named S01E01.
  int64_t season = std::max<int64_t>(meta.SeasonInt, 1);
  int64_t episode = std::max<int64_t>(meta.EpisodeInt, 1);
  const std::string& resolution = meta.Release.Resolution;
  std::string name;
  if (!isTVCategory(meta)) {
    name = Sprintf("%s (%d) [%s %s %s]", title, year, resolution, type, suffix);
  } else if (meta.TVPack) {
    name = Sprintf("%s - Series %d (%d) [%s %s %s]", title, season, year, resolution, type, suffix);
  } else {
    name = Sprintf("%s S%02dE%02d [%s %s %s]", title, season, episode, resolution, type, suffix);
  }
  // The suffix cuts "HEVC" to "EVC", so the whole word is added before the closing bracket, as in
  // "[1080p WEB-DL EVC HEVC]".
  if (strings::EqualFold(strings::TrimSpace(meta.VideoCodec), "HEVC")) name = strings::Replace(name, "]", " HEVC]", 1);
  return appendCountryCode(name, meta);
}

// Takes the first origin that has a tag, which need not be the first origin: "US", "GB", " ie "
// adds " [IRL]". Each is trimmed and put in capitals because countryTag compares exactly.
std::string appendCountryCode(std::string_view name, const api::PreparedMetadata& meta) {
  std::string out(name);
  const api::TMDBMetadata* t = tmdb(meta);
  if (!t) return out;
  for (const std::string& origin : t->OriginCountry) {
    if (std::string tag = countryTag(strings::ToUpper(strings::TrimSpace(origin))); !tag.empty())
      return out + " [" + tag + "]";
  }
  return out;
}

// An address that comes back empty is dropped before joining, so an unknown id leaves no stray
// separator.
std::string externalLinks(const api::PreparedMetadata& meta) {
  const api::ExternalIDs& ids = meta.ExternalIDs;
  bool tv = isTVCategory(meta);
  std::vector<std::string> links;
  auto add = [&](const std::string& url, std::string_view label) {
    if (!url.empty()) links.push_back(Sprintf("[url=%s]%s[/url]", url, label));
  };
  add(commonhttp::TMDBTitleURL(tv ? "tv" : "movie", ids.TMDBID), "TMDB");
  add(commonhttp::IMDbTitleURL(ids.IMDBID), "IMDb");
  if (tv) add(commonhttp::TVDBSeriesURL(ids.TVDBID, true), "TVDB");
  return strings::Join(links, " | ");
}

// Gives "" when there are fewer screenshots than wanted, and uses just the first ones when there
// are more.
std::string screenshotBlock(const std::vector<api::ScreenshotImage>& screenshots, int64_t wanted) {
  if (static_cast<int64_t>(screenshots.size()) < wanted) return "";
  std::vector<std::string> pieces = {"[b]Screenshots[/b]"};
  for (int64_t i = 0; i < wanted; ++i) {
    const api::ScreenshotImage& s = screenshots[static_cast<size_t>(i)];
    std::string image = firstNonBlank({s.ImgURL, s.RawURL});
    if (image.empty()) continue;  // then there is no link either
    pieces.push_back(Sprintf("[url=%s][img=%d]%s[/img][/url]", screenshotAddress(s), kScreenshotWidth, image));
  }
  return strings::Join(pieces, " ");
}

int64_t wantedScreenshots(const config::TrackerConfig& tc) { return std::max(tc.ImageCount, kMinScreenshots); }

// A part is added only when it has text, so a missing one leaves no gap in the joined description.
// The episode's own overview is preferred to TMDB's.
std::string buildDescription(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                             const DescriptionAssets& assets) {
  // A finished text (the user's, or this description coming back) is not wrapped again.
  if (assets.Final) return trimmed(assets.Description);
  const api::TMDBMetadata* t = tmdb(meta);
  std::vector<std::string> parts;
  if (std::string logo = t ? trimmed(t->Logo) : ""; !logo.empty())
    parts.push_back(Sprintf("[center][img=%d]%s[/img][/center]", std::max(tc.ImageCount, kLogoWidth), logo));
  if (std::string title = trimmed(meta.EpisodeTitle); !title.empty())
    parts.push_back("[center][b]Episode Title:[/b] " + title + "[/center]");
  std::string overview = trimmed(meta.EpisodeOverview);
  if (overview.empty() && t) overview = trimmed(t->Overview);
  if (!overview.empty()) parts.push_back(centered(overview));
  if (std::string links = externalLinks(meta); !strings::TrimSpace(links).empty()) parts.push_back(centered(links));
  if (std::string shots = screenshotBlock(assets.Screenshots, wantedScreenshots(tc));
      !strings::TrimSpace(shots).empty())
    parts.push_back(centered(shots));
  if (std::string notes = trimmed(assets.Description); !notes.empty())
    parts.push_back("[center][b]Notes / Extra Info[/b]\n" + notes + "[/center]");
  std::string joined = trimmed(strings::Join(parts, "\n\n"));
  // Finalizing under TVC's id brings in the site's dialect, so [pre] in the notes ends as [code].
  return services::bbcode::FinalizeTrackerDescription(kTrackerID, joined);
}

// Returns the first reason found, in the order content, number, host, or "" when there is none. Of
// the disc types only BDMV is refused, so a DVD passes.
std::string validateUpload(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                           const DescriptionAssets& assets) {
  if (meta.Release.Resolution == "2160p" || strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV") ||
      strings::EqualFold(strings::TrimSpace(meta.Type), "REMUX"))
    return std::string(kReasonUHDDiscRemux);
  int64_t wanted = wantedScreenshots(tc);
  if (static_cast<int64_t>(assets.Screenshots.size()) < wanted)
    return Sprintf("TVC requires at least %d screenshots", wanted);
  // Screenshots beyond the wanted number are checked too. The web link is judged before the image
  // address, and a screenshot with no address at all fails the check.
  for (const api::ScreenshotImage& s : assets.Screenshots) {
    std::string host = strings::ToLower(strings::TrimSpace(services::imagehost::ExtractHost(screenshotAddress(s))));
    if (std::find(kApprovedImageHosts.begin(), kApprovedImageHosts.end(), host) == kApprovedImageHosts.end())
      return std::string(kReasonUnapprovedHost);
  }
  return "";
}

// The key and the torrent are checked before the assets are asked for, so a request that cannot
// succeed ends early.
Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  if (strings::TrimSpace(req.TrackerConfig.APIKey).empty())
    return Unexpected(errors::New("trackers: TVC missing api_key"));
  auto torrent = ResolveUploadTorrentPath(req.AppConfig.MainSettings.DBPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));

  // The request's assets carry the image host chosen for TVC, so they come first; a cancelled
  // upload stops here, it does not go on degraded.
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets, UploadAssets(ctx, req, req.Tracker));

  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(req.Meta, req.TrackerConfig, assets);
  std::string resolvedName = resolveName(req.Meta);
  st.name = resolveUploadName(req.Meta);
  st.fields = formFields(req.Meta, req.TrackerConfig, st.name, st.description);
  // The question shows the resolved name, not the answer, so the user can go back to it.
  st.questionnaire =
      commonhttp::QuestionnaireBuilder(kTrackerID).Ask(commonhttp::NameOverrideQuestion(), resolvedName).BuildAlways();
  // A reason does not fail the call, so the caller has to look at it before sending.
  st.validationReason = validateUpload(req.Meta, req.TrackerConfig, assets);
  return st;
}

}  // namespace pomex::trackers::impl::tvc
