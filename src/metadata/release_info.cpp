// The parsed release name as the rest of the system reads it, and the user's name overrides.
#include <algorithm>

#include "base/regex.h"
#include "base/strings.h"
#include "duvo/parser.h"
#include "metadata/internal.h"
#include "metadata/metautil/metautil.h"
#include "pathutil/pathutil.h"

namespace pomex::metadata {

namespace {

// Finds web as a word of its own, or webdl and web-dl anywhere. In WEBRip an r follows web, so
// that name falls through to the later test for webrip. The static is compiled once, on the first
// call.
const Regexp& webNamePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)(^|[ ._-])web([ ._-]|$)|web-?dl)");
  return re;
}

std::string squeezeUpper(std::string_view s, std::string_view drop) {
  std::string out;
  for (char c : strings::ToUpper(s)) {
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

std::string baseOf(std::string_view name) { return pathutil::Base(name); }

}  // namespace

Error canceledError(const Context& ctx) { return Errorf("context canceled: %w", ctx.Err()); }

void addLookupWarning(api::PreparedMetadata& meta, std::string_view warning) {
  if (std::find(meta.LookupWarnings.begin(), meta.LookupWarnings.end(), warning) == meta.LookupWarnings.end())
    meta.LookupWarnings.emplace_back(warning);
}

// Hyphens and spaces go but underscores stay, which is why the WEB_DL and WEB_RIP spellings are
// tested as well. Other types come back squeezed too, so dvd-rip becomes DVDRIP, the form the name
// layouts compare with.
std::string normalizeReleaseType(std::string_view type) {
  std::string t = strings::ToUpper(strings::TrimSpace(type));
  if (t.empty()) return t;
  std::string compact = squeezeUpper(t, "- ");
  if (compact == "WEBDL" || compact == "WEB_DL") return "WEBDL";
  if (compact == "WEBRIP" || compact == "WEB_RIP") return "WEBRIP";
  return compact;
}

// Looks for a web type in the type first, then in the source, then in the file name, and returns
// the first hit. An empty result means that no web release was found, not that the type itself is
// blank.
std::string webReleaseTypeFromSignals(std::string_view type, std::string_view source, std::string_view name) {
  std::string t = normalizeReleaseType(type);
  // Types that leave the origin open. With another one, such as REMUX or DISC, the function gives
  // up, so a web word in the source or the name cannot turn a remux into a WEBDL.
  static const std::vector<std::string> open = {"",           "EP",     "EPS", "EPISODE", "SEASON",
                                                "SEASONPACK", "SERIES", "TV",  "TVSHOW",  "ENCODE"};
  if (t == "WEBDL" || t == "WEBRIP") return t;
  if (std::find(open.begin(), open.end(), t) == open.end()) return "";
  std::string src = squeezeUpper(source, "- _");
  if (strings::Contains(src, "WEBDL")) return "WEBDL";
  if (strings::Contains(src, "WEBRIP")) return "WEBRIP";
  std::string base = baseOf(name);
  std::string lower = strings::ToLower(base);
  if (webNamePattern().MatchString(lower)) return "WEBDL";
  if (strings::Contains(lower, "webrip")) return "WEBRIP";
  // Without separators the search also finds web.dl glued to the word before it: XWEB.DL becomes
  // XWEBDL. Squeezing joins neighboring words as well, so a name with REMUX is kept out of this
  // looser test.
  std::string squeezed = squeezeUpper(base, ".-_ ");
  if (!strings::Contains(squeezed, "REMUX")) {
    if (strings::Contains(squeezed, "WEBDL")) return "WEBDL";
    if (strings::Contains(squeezed, "WEBRIP")) return "WEBRIP";
  }
  // A bare WEB source is weighed last, so a name that says WEBRip has already won. Without such a
  // word it counts as WEBDL.
  if (src == "WEB" || src == "WEBDL" || src == "WEBRIP") return "WEBDL";
  return "";
}

// Longer marks are tested before the shorter ones they contain: UHDTV before HDTV, and HDDVD, PAL
// DVD and NTSC DVD before DVD. Film.PAL.DVD9 squeezes to FILMPALDVD9 and gives PAL DVD. An empty
// result means the name shows no source.
std::string inferReleaseSourceFromName(std::string_view name, std::string_view type) {
  std::string s = squeezeUpper(baseOf(name), ".-_ ");
  if (strings::Contains(s, "HDDVD")) return "HDDVD";
  if (strings::Contains(s, "BLURAY") || (strings::Contains(s, "BLU") && strings::Contains(s, "RAY"))) {
    return strings::EqualFold(type, "DISC") ? "Blu-ray" : "BluRay";
  }
  if (strings::Contains(s, "WEBDL") || strings::Contains(s, "WEBRIP")) return "Web";
  if (strings::Contains(s, "UHDTV")) return "UHDTV";
  if (strings::Contains(s, "HDTV")) return "HDTV";
  if (strings::Contains(s, "PALDVD")) return "PAL DVD";
  if (strings::Contains(s, "NTSCDVD")) return "NTSC DVD";
  if (strings::Contains(s, "DVD")) return "DVD";
  return "";
}

// Web words win, then a REMUX mark, then the names of encoders. A codec such as HEVC fits a remux
// as well as an encode, so it settles nothing and the type stays empty.
std::string parsedReleaseType(std::string_view base, std::string_view source, const std::vector<std::string>& other,
                              const std::vector<std::string>& codec) {
  std::string web = webReleaseTypeFromSignals("", source, base);
  if (!web.empty()) return web;
  for (const auto& o : other) {
    if (strings::EqualFold(strings::TrimSpace(o), "REMUX")) return "REMUX";
  }
  for (const auto& c : codec) {
    std::string u = strings::ToUpper(strings::TrimSpace(c));
    if (u == "DIVX" || u == "XVID" || u == "X264" || u == "X265") return "ENCODE";
  }
  return "";
}

std::string parsedReleaseSource(std::string_view base, std::string_view source, std::string_view type) {
  std::string s(strings::TrimSpace(source));
  if (s.empty()) s = inferReleaseSourceFromName(base, type);
  std::string t = normalizeReleaseType(type);
  if (t == "WEBDL" || t == "WEBRIP") return "Web";
  if (strings::EqualFold(s, "Ultra HDTV")) return "UHDTV";
  return s;
}

// The site stands in for the group only when the name opens with it in brackets: [Abc] Film with
// the site Abc gives Abc.
std::string parsedReleaseGroup(std::string_view base, std::string_view group, std::string_view site) {
  std::string g(strings::TrimSpace(group));
  if (!g.empty()) return g;
  std::string st(strings::TrimSpace(site));
  if (!st.empty() && strings::HasPrefix(strings::TrimSpace(base), "[" + st + "]")) return st;
  return "";
}

api::ReleaseInfo ParseReleaseInfo(std::string_view path) {
  std::string_view trimmed = strings::TrimSpace(path);
  if (trimmed.empty()) return {};
  std::string base = pathutil::Base(trimmed);
  if (base.empty() || base == "." || base == "/") return {};
  duvo::Release r = duvo::DefaultParser().ParseRelease(base);
  api::ReleaseInfo out;
  out.Category = metautil::ReleaseCategoryFromDuvo(strings::ToLower(duvo::String(r.Type)));
  out.Type = parsedReleaseType(base, r.Source, r.Other, r.Codec);
  out.Artist = r.Artist;
  out.Title = r.Title;
  out.Subtitle = r.Subtitle;
  out.Alt = r.Alt;
  out.Year = r.Year;
  out.Month = r.Month;
  out.Day = r.Day;
  // Has to follow the type, because a web type overrules whatever source was parsed.
  out.Source = parsedReleaseSource(base, r.Source, out.Type);
  out.Resolution = r.Resolution;
  out.Codec = r.Codec;
  out.Audio = r.Audio;
  out.HDR = r.HDR;
  out.Ext = r.Ext;
  out.Language = r.Language;
  out.Site = r.Site;
  out.Genre = r.Genre;
  out.Channels = r.Channels;
  out.Collection = r.Collection;
  out.Region = r.Region;
  out.Size = r.Size;
  // Only a group the name gives as one: a leftover last word (a title's, a language's, a
  // ".renamed" suffix) is no group an uploader wrote.
  out.Group = parsedReleaseGroup(base, r.GroupToken(), r.Site);
  out.Disc = r.Disc;
  out.Season = r.Series;
  out.Episode = r.Episode;
  out.Edition = r.Edition;
  out.Other = r.Other;
  out.Cut = r.Cut;
  // Zero means the parser found no number. Only the missing one is filled: with season 2 and
  // episode 0, the second search can set the episode but leaves season 2 alone.
  if (out.Season == 0 || out.Episode == 0) {
    seasonep::ExtractResult se = seasonep::Extract(base, api::PreparedMetadata{});
    if (out.Season == 0) out.Season = se.Season;
    if (out.Episode == 0) out.Episode = se.Episode;
  }
  return out;
}

// A set field of the request replaces the stored one, even when it holds false or an empty text,
// so a stored NoTag of true can be taken back with false. A new override needs its own line here,
// or the request's value for it is lost.
api::ReleaseNameOverrides mergeReleaseNameOverrides(const api::ReleaseNameOverrides& stored,
                                                    const api::ReleaseNameOverrides& req) {
  api::ReleaseNameOverrides m = stored;
  auto take = [](auto& dst, const auto& src) {
    if (src.has_value()) dst = src;
  };
  take(m.Category, req.Category);
  take(m.Type, req.Type);
  take(m.Source, req.Source);
  take(m.Resolution, req.Resolution);
  take(m.Tag, req.Tag);
  take(m.Service, req.Service);
  take(m.Edition, req.Edition);
  take(m.Season, req.Season);
  take(m.Episode, req.Episode);
  take(m.EpisodeTitle, req.EpisodeTitle);
  take(m.ManualYear, req.ManualYear);
  take(m.ManualDate, req.ManualDate);
  take(m.UseSeasonEpisode, req.UseSeasonEpisode);
  take(m.NoSeason, req.NoSeason);
  take(m.NoYear, req.NoYear);
  take(m.NoAKA, req.NoAKA);
  take(m.NoTag, req.NoTag);
  take(m.NoEdition, req.NoEdition);
  take(m.NoDub, req.NoDub);
  take(m.NoDual, req.NoDual);
  take(m.DualAudio, req.DualAudio);
  take(m.Region, req.Region);
  return m;
}

bool hasReleaseNameOverrides(const api::ReleaseNameOverrides& o) { return o != api::ReleaseNameOverrides{}; }

// Removes first and adds last, so with NoDual and DualAudio both set, DD 5.1 Dual Audio ends as DD
// 5.1 Dual-Audio.
std::string applyAudioOverrides(std::string_view audio, const api::ReleaseNameOverrides& o) {
  std::string a(audio);
  if (o.NoDub.value_or(false)) {
    // Dubbed has to go before Dub, or its last letters would be left in the text.
    a = strings::ReplaceAll(a, "Dubbed", "");
    a = strings::ReplaceAll(a, "Dub", "");
  }
  if (o.NoDual.value_or(false)) {
    a = strings::ReplaceAll(a, "Dual-Audio", "");
    a = strings::ReplaceAll(a, "Dual Audio", "");
  }
  if (o.DualAudio.value_or(false) && !strings::Contains(strings::ToLower(a), "dual")) {
    a = std::string(strings::TrimSpace(a + " Dual-Audio"));
  }
  return strings::Join(strings::Fields(a), " ");
}

// Writes each set override over the request, and a set but blank text clears its field. The text
// lambda reads the optional without a check, so it may be called only after testing that one is
// set.
NamingRequest applyReleaseNameOverrides(api::Logger* logger, NamingRequest req, const api::ReleaseNameOverrides& o) {
  auto text = [](const std::optional<std::string>& v) { return std::string(strings::TrimSpace(*v)); };
  if (o.Category) req.Category = text(o.Category);
  if (o.Type) req.Type = text(o.Type);
  if (o.Source) req.Source = text(o.Source);
  if (o.Resolution) req.Resolution = text(o.Resolution);
  // A tag without a hyphen gets one, because the name builder appends the tag directly: GRP
  // becomes -GRP. A blank tag stays blank.
  if (o.Tag) {
    std::string t = text(o.Tag);
    req.Tag = (!t.empty() && !strings::HasPrefix(t, "-")) ? "-" + t : t;
  }
  if (o.Service) req.Service = text(o.Service);
  if (o.Edition) req.Edition = text(o.Edition);
  if (o.Season) req.Season = text(o.Season);
  if (o.Episode) req.Episode = text(o.Episode);
  if (o.EpisodeTitle) req.EpisodeTitle = text(o.EpisodeTitle);
  if (o.ManualYear) req.ManualYear = *o.ManualYear;
  if (o.ManualDate) {
    std::string d = text(o.ManualDate);
    if (!d.empty()) {
      req.DailyDate = d;
      req.DailyDateNaming = true;
    } else {
      req.DailyDateNaming = false;
    }
  }
  // Runs after the date override, so it has the last word on date naming. Asking for season
  // numbering works when a season or episode is given, when TMDBDateMatch is set, or when there is
  // no date. Otherwise the date stays and a warning is logged.
  if (o.UseSeasonEpisode) {
    if (*o.UseSeasonEpisode) {
      bool seasonSet = o.Season && !text(o.Season).empty();
      bool episodeSet = o.Episode && !text(o.Episode).empty();
      if (seasonSet || episodeSet || req.TMDBDateMatch || req.DailyDate.empty()) {
        req.DailyDateNaming = false;
      } else {
        req.DailyDateNaming = true;
        if (logger) {
          logger->Warnf(
              "metadata: season/episode naming requested but TMDB season/episode not available; keeping daily-date "
              "naming");
        }
      }
    } else if (!req.DailyDate.empty()) {
      req.DailyDateNaming = true;
    }
  }
  if (o.NoSeason) req.NoSeason = *o.NoSeason;
  if (o.NoYear) req.NoYear = *o.NoYear;
  if (o.NoAKA) req.NoAKA = *o.NoAKA;
  // The removals come after the new values, so NoTag also beats a Tag given in the same overrides.
  if (o.NoTag.value_or(false)) req.Tag.clear();
  if (o.NoEdition.value_or(false)) req.Edition.clear();
  if (o.Region) req.Region = text(o.Region);
  if (o.NoDub || o.NoDual || o.DualAudio) req.Audio = applyAudioOverrides(req.Audio, o);
  return req;
}

}  // namespace pomex::metadata
