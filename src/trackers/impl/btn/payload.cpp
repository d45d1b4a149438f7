/*
 * Builds the text fields of the upload POST from the autofilled page and the prepared metadata.
 * buildBTNUploadPayload first maps container, codec and source and stops if one has no value; then
 * it collects the fields from the small resolvers, adds the optional checkboxes and drops what is
 * blank. For tags, image and album description the page's own text wins, and the metadata only
 * fills gaps. The album description falls back in steps, from the TVDB episodes to a record put
 * together from several sources. Nothing is kept between calls.
 */
#include "trackers/impl/btn/payload.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include "base/format.h"

#include "base/json.h"
#include "base/strings.h"
#include "trackers/impl/btn/form.h"
#include "trackers/impl/btn/names.h"
#include "trackers/impl/commonhttp/artifacts.h"

namespace pomex::trackers::impl::btn {
namespace {

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Returns a copy because callers pass views of temporaries, such as the result of autofillValue,
// that end with the calling expression.
std::string firstTrimmed(std::initializer_list<std::string_view> values) {
  for (auto v : values) {
    if (auto t = strings::TrimSpace(v); !t.empty()) return std::string(t);
  }
  return {};
}

// A missing field and an empty one read the same, so callers need a single blank check.
std::string autofillValue(const AutofillFields& autofill, const char* name) {
  auto it = autofill.find(name);
  return it == autofill.end() ? std::string() : it->second;
}

// Empty text is not a number; otherwise a blank title would become "Season " further down.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives as much of the date as is known: "2019", "2019-04" or "2019-04-07". Without a month the
// day is ignored, and without a year the result is empty so that the caller's next candidate is
// used.
std::string imdbAired(const api::IMDBEpisode* ep) {
  if (ep == nullptr || ep->ReleaseDate.Year <= 0) return {};
  const auto& d = ep->ReleaseDate;
  if (d.Month <= 0) return std::to_string(d.Year);
  if (d.Day <= 0) return Sprintf("%04d-%02d", d.Year, d.Month);
  return Sprintf("%04d-%02d-%02d", d.Year, d.Month, d.Day);
}

// Stays silent unless both sides have a value and differ after trimming. The comparison keeps
// case.
void logMismatch(const InfoLog& info, std::string_view field, std::string_view metaValue, std::string_view siteValue) {
  const auto m = strings::TrimSpace(metaValue), a = strings::TrimSpace(siteValue);
  if (!info || m.empty() || a.empty() || m == a) return;
  info(Sprintf("trackers: BTN autofill %s mismatch metadata_%s=%q autofill_%s=%q decision=metadata", field, field, m,
               field, a));
}

}  // namespace

// The order of the checks is the rule: mixed tags beat a scene release, and scene beats "None".
// The no-group check reads Release.Group while the internal-group check reads Tag. An empty
// Release.Group does not count as "None".
std::string resolveOrigin(const api::PreparedMetadata& meta, bool mixedGroupTags) {
  if (mixedGroupTags) return "Mixed";
  if (meta.Scene || !strings::TrimSpace(meta.SceneName).empty()) return "Scene";
  if (auto g = strings::TrimSpace(meta.Release.Group); !g.empty() && isNoGroupTag(g)) return "None";
  if (isBTNInternalGroup(meta)) return "None";
  return "P2P";
}

std::string resolveBTNTags(const AutofillFields& autofill, const api::PreparedMetadata& meta) {
  if (auto t = trimmed(autofillValue(autofill, "tags")); !t.empty()) return t;
  const auto& ext = meta.ExternalMetadata;
  // A TVDB record without genres does not end the search; IMDb is asked next.
  if (ext.TVDB && !ext.TVDB->Genres.empty()) return mapBTNGenres(ext.TVDB->Genres);
  if (ext.IMDB) return mapBTNGenres(ext.IMDB->Genres);
  return {};
}

std::string resolveBTNImage(const AutofillFields& autofill, const api::PreparedMetadata& meta) {
  const auto& ext = meta.ExternalMetadata;
  // The page's image comes first, then TVDB, IMDb, the two TVmaze sizes with the large one ahead,
  // and TMDB.
  return firstTrimmed({autofillValue(autofill, "image"), ext.TVDB ? std::string_view(ext.TVDB->Poster) : "",
                       ext.IMDB ? std::string_view(ext.IMDB->Cover) : "",
                       ext.TVmaze ? std::string_view(ext.TVmaze->Poster) : "",
                       ext.TVmaze ? std::string_view(ext.TVmaze->PosterMedium) : "",
                       ext.TMDB ? std::string_view(ext.TMDB->Poster) : ""});
}

std::string resolveBTNReleaseDesc(const api::PreparedMetadata& meta) {
  return trimmed(commonhttp::ReadOptionalFile(meta.DarodIrarTextPath));
}

bool resolveFastTorrent(const config::TrackerConfig& tc) {
  // The setting lives among the untyped extras, which may be absent or not an object; both mean
  // off. A JSON number 1 is off as well, while the string "1" is on.
  if (!tc.Unknown || !tc.Unknown->is_object() || !tc.Unknown->contains("fast_torrent")) return false;
  const json::Value& v = (*tc.Unknown)["fast_torrent"];
  if (v.is_boolean()) return v.get<bool>();
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  return strings::EqualFold(strings::TrimSpace(s), "true") || s == "1";
}

// Makes one block per episode, in the order given, with a blank line between blocks. The English
// name and overview come before the original ones. A missing name or date reads "TBA", a missing
// overview leaves its heading bare. An empty list gives empty text, which buildAlbumDesc takes as
// a sign to go on to its own record.
std::string formatBTNEpisodeAlbumDesc(const std::vector<api::TVDBEpisodeMetadata>& episodes) {
  std::vector<std::string> blocks;
  for (const auto& ep : episodes) {
    std::string block = "[b]Episode Name:[/b] " + firstTrimmed({ep.EpisodeNameEnglish, ep.EpisodeName, "TBA"}) +
                        "\n[b]Season:[/b] " + std::to_string(ep.SeasonNumber) + "\n[b]Episode:[/b] " +
                        std::to_string(ep.EpisodeNumber) + "\n[b]Aired:[/b] " + firstTrimmed({ep.EpisodeAired, "TBA"}) +
                        "\n\n[b]Episode overview:[/b]\n" +
                        firstTrimmed({ep.EpisodeOverviewEnglish, ep.EpisodeOverview});
    if (auto img = strings::TrimSpace(ep.EpisodeImage); !img.empty()) {
      block += "\n\n[b]Episode image:[/b]\n[img=" + std::string(img) + "]";
    }
    blocks.push_back(trimmed(block));
  }
  return strings::Join(blocks, "\n\n");
}

std::string buildTVDBAlbumDesc(const api::PreparedMetadata& meta) {
  const auto& tvdb = meta.ExternalMetadata.TVDB;
  if (!tvdb) return {};
  const auto [season, episode] = resolveBTNTVSeasonEpisode(meta);
  // A season upload describes its whole season and returns here even when no episode matches, so a
  // pack never gets the single-episode text below.
  if (btnUploadType(meta) == kUploadTypeSeason) {
    std::vector<api::TVDBEpisodeMetadata> eps;
    for (const auto& ep : tvdb->Episodes) {
      if (ep.SeasonNumber == season) eps.push_back(ep);
    }
    // TVDB's order is not relied on. The stable sort keeps records with the same episode number in
    // the order they came.
    std::stable_sort(eps.begin(), eps.end(), [](auto& a, auto& b) { return a.EpisodeNumber < b.EpisodeNumber; });
    return formatBTNEpisodeAlbumDesc(eps);
  }
  for (const auto& ep : tvdb->Episodes) {
    if (ep.SeasonNumber == season && ep.EpisodeNumber == episode) return formatBTNEpisodeAlbumDesc({ep});
  }
  // The episode is not in the list, so the episode fields on the series record itself are used,
  // provided that a number, a name or an overview is filled in.
  if (tvdb->EpisodeSeason > 0 || tvdb->EpisodeNumber > 0 || !strings::TrimSpace(tvdb->EpisodeName).empty() ||
      !strings::TrimSpace(tvdb->EpisodeOverview).empty()) {
    api::TVDBEpisodeMetadata ep;
    ep.SeasonNumber = tvdb->EpisodeSeason;
    ep.EpisodeNumber = tvdb->EpisodeNumber;
    ep.EpisodeName = tvdb->EpisodeName;
    ep.EpisodeNameEnglish = tvdb->EpisodeNameEnglish;
    ep.EpisodeOverview = tvdb->EpisodeOverview;
    ep.EpisodeOverviewEnglish = tvdb->EpisodeOverviewEnglish;
    ep.EpisodeAired = tvdb->EpisodeAired;
    ep.EpisodeImage = tvdb->EpisodeImage;
    return formatBTNEpisodeAlbumDesc({ep});
  }
  return {};
}

std::string buildAlbumDesc(const AutofillFields& autofill, const api::PreparedMetadata& meta) {
  if (auto site = trimmed(autofillValue(autofill, "album_desc")); !site.empty()) return site;
  // Without a site text, other categories get no description at all.
  if (!strings::EqualFold(strings::TrimSpace(meta.ExternalIDs.Category), "TV")) return {};
  if (auto tvdbText = buildTVDBAlbumDesc(meta); !tvdbText.empty()) return tvdbText;
  const auto& ext = meta.ExternalMetadata;
  // From here on TVDB gave nothing, so one episode record is assembled field by field, each from
  // the best source that has it. A season pack with no data at all still gets a block: name and
  // date "TBA", with the season and episode numbers from resolveBTNTVSeasonEpisode.
  const api::IMDBEpisode* imdb = preferredBTNIMDBEpisode(meta);
  const auto [season, episode] = resolveBTNTVSeasonEpisode(meta);
  api::TVDBEpisodeMetadata ep;
  ep.SeasonNumber = season;
  ep.EpisodeNumber = episode;
  ep.EpisodeName = firstTrimmed({ext.TVDB ? firstTrimmed({ext.TVDB->EpisodeNameEnglish, ext.TVDB->EpisodeName}) : "",
                                 imdb ? std::string_view(imdb->Title) : "", meta.EpisodeTitle, "TBA"});
  // Goes from the particular to the general: the episode's overview, the series overview, the IMDb
  // plot, then the metadata's own text.
  ep.EpisodeOverview =
      firstTrimmed({ext.TVDB ? firstTrimmed({ext.TVDB->EpisodeOverviewEnglish, ext.TVDB->EpisodeOverview,
                                             ext.TVDB->OverviewEnglish, ext.TVDB->Overview})
                             : "",
                    ext.IMDB ? std::string_view(ext.IMDB->Plot) : "", meta.EpisodeOverview});
  ep.EpisodeAired = firstTrimmed({ext.TVDB ? std::string_view(ext.TVDB->EpisodeAired) : "", imdbAired(imdb),
                                  meta.TVDBAiredDate, meta.DailyEpisodeDate, "TBA"});
  return formatBTNEpisodeAlbumDesc({ep});
}

Result<UploadFields> buildBTNUploadPayload(const AutofillFields& autofill, const api::PreparedMetadata& meta,
                                           const config::TrackerConfig& tc, bool mixedGroupTags, const InfoLog& info) {
  const std::string format = mapContainer(autofill, meta);
  const std::string bitrate = mapCodec(autofill, meta);
  const std::string media = mapSource(autofill, meta);
  // These three are required, so the upload fails here with all of them in the message. A blank
  // resolution is no error; it is simply not sent.
  if (format.empty() || bitrate.empty() || media.empty()) {
    return Unexpected(
        Errorf("trackers: BTN dropdown mapping failed format=%q bitrate=%q media=%q", format, bitrate, media));
  }
  const std::string type = btnUploadType(meta);
  std::string title = trimmed(autofillValue(autofill, "title"));
  // The page may give just the season number: "1" becomes "Season 1", while a title with other
  // characters is left alone.
  if (type == kUploadTypeSeason && allDigits(title)) title = "Season " + title;
  const std::string resolution = mapResolution(autofill, meta);
  for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"format", format},
                                    {"bitrate", bitrate},
                                    {"media", media},
                                    {"resolution", resolution}}) {
    // Only reports a difference; the mapped value is sent either way.
    logMismatch(info, name, value, autofillValue(autofill, name));
  }

  UploadFields all = {
      {"submit", "true"},
      {"tvdb", "autofilled"},
      {"type", type},
      {"scenename", resolveSceneName(meta, autofill)},
      {"seriesid", trimmed(autofillValue(autofill, "seriesid"))},
      {"artist", trimmed(autofillValue(autofill, "artist"))},
      {"title", title},
      {"actors", trimmed(autofillValue(autofill, "actors"))},
      {"origin", resolveOrigin(meta, mixedGroupTags)},
      {"year", trimmed(autofillValue(autofill, "year"))},
      {"tags", resolveBTNTags(autofill, meta)},
      {"image", resolveBTNImage(autofill, meta)},
      {"album_desc", buildAlbumDesc(autofill, meta)},
      {"format", format},
      {"bitrate", bitrate},
      {"media", media},
      {"resolution", resolution},
  };
  if (resolveFastTorrent(tc)) all["fasttorrent"] = "on";
  const std::string language = resolveBTNOriginalLanguage(meta);
  // An unknown language is not treated as foreign, so neither field is set for it.
  if (!language.empty() && !isBTNEnglishLanguage(language)) {
    all["foreign"] = "on";
    all["country"] = resolveCountryID(meta);
  }
  UploadFields out;
  for (auto& [k, v] : all) {
    // Blank values are left out of the form, including a country that could not be resolved. This
    // has to come after the optional fields and before release_desc, which the filter would drop
    // when empty.
    if (!strings::TrimSpace(v).empty()) out[k] = std::move(v);
  }
  out["release_desc"] = resolveBTNReleaseDesc(meta);  // always sent, even empty
  return out;
}

}  // namespace pomex::trackers::impl::btn
