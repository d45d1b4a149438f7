// The release name: a naming request gathered from the record, then one fixed layout per
// category and type.
#include <charconv>

#include "base/strings.h"
#include "metadata/media_details.h"

namespace pomex::metadata {
namespace {

// A blank stored path counts as a match, so data that never noted its source is still used.
// Otherwise the paths are compared without regard to case.
bool namingSourceMatches(std::string_view stored, std::string_view path) {
  std::string_view s = strings::TrimSpace(stored);
  return s.empty() || strings::EqualFold(s, strings::TrimSpace(path));
}

// Both the ids and the provider data must belong to this source. Data left from another path could
// otherwise put another title into the name.
bool namingProviderMetadataCurrent(const api::PreparedMetadata& m) {
  return namingSourceMatches(m.ExternalIDs.SourcePath, m.SourcePath) &&
         namingSourceMatches(m.ExternalMetadata.SourcePath, m.SourcePath);
}

// The provider data is tested for presence before it is read, its id must be positive and equal to
// the record's, and its title must not be blank. So a title taken after this check cannot empty
// the name.
bool matchingTMDBMetadataForNaming(const api::PreparedMetadata& m) {
  const auto& r = m.ExternalMetadata.TMDB;
  return namingProviderMetadataCurrent(m) && r && m.ExternalIDs.TMDBID > 0 && m.ExternalIDs.TMDBID == r->TMDBID &&
         !strings::TrimSpace(r->Title).empty();
}

bool matchingIMDBMetadataForNaming(const api::PreparedMetadata& m) {
  const auto& r = m.ExternalMetadata.IMDB;
  return namingProviderMetadataCurrent(m) && r && m.ExternalIDs.IMDBID > 0 && m.ExternalIDs.IMDBID == r->IMDBID &&
         !strings::TrimSpace(r->Title).empty();
}

bool matchingTVDBMetadataForNaming(const api::PreparedMetadata& m) {
  const auto& r = m.ExternalMetadata.TVDB;
  return namingProviderMetadataCurrent(m) && r && m.ExternalIDs.TVDBID > 0 && m.ExternalIDs.TVDBID == r->TVDBID &&
         (!strings::TrimSpace(r->NameEnglish).empty() || !strings::TrimSpace(r->Name).empty());
}

struct namingTitle {
  std::string Title, Alt;
  int64_t Year = 0;
};

// Starts from the parsed name and lets one provider replace it: TVDB for TV, otherwise TMDB, then
// IMDB. A TV record whose TVDB data does not match falls through to the other two.
namingTitle resolveReleaseNameTitle(std::string_view category, const api::PreparedMetadata& m) {
  namingTitle t{m.Release.Title, m.Release.Alt, m.Release.Year};
  if (strings::EqualFold(category, "TV") && matchingTVDBMetadataForNaming(m)) {
    const auto& r = *m.ExternalMetadata.TVDB;
    if (!strings::TrimSpace(r.NameEnglish).empty()) {
      t.Title = r.NameEnglish;
      t.Alt = fillProviderAlternateTitle(t.Alt, r.NameEnglish, r.Name);
    } else {
      t.Title = r.Name;
    }
    // Here a series gets a year only when YearFromAlias is set, and the parsed year is dropped
    // too. With the year 2005 and YearFromAlias false the result is 0, so the name shows no year.
    t.Year = r.Year >= 1 && r.YearFromAlias ? r.Year : 0;
  } else if (matchingTMDBMetadataForNaming(m)) {
    const auto& r = *m.ExternalMetadata.TMDB;
    t.Title = r.Title;
    t.Alt = fillProviderAlternateTitle(t.Alt, r.Title, r.OriginalTitle);
    // A year from the file name stays; the provider only fills a gap.
    if (t.Year == 0 && r.Year > 0) t.Year = r.Year;
  } else if (matchingIMDBMetadataForNaming(m)) {
    const auto& r = *m.ExternalMetadata.IMDB;
    t.Title = r.Title;
    t.Alt = fillProviderAlternateTitle(t.Alt, r.Title, r.AKA);
    if (t.Year == 0 && r.Year > 0) t.Year = r.Year;
  }
  return t;
}

// Takes off the year only when it is the one given: Show (2005) becomes Show with 2005, and stays
// as it is with 2006 or 0. Doing it again to Show changes nothing, so both the request and the
// builder can call it.
std::string trimTrailingParentheticalYear(std::string_view title, int64_t year) {
  std::string t(strings::TrimSpace(title));
  std::string suffix = "(" + std::to_string(year) + ")";
  if (year > 0 && strings::HasSuffix(t, suffix)) t = std::string(strings::TrimSpace(t.substr(0, t.size() - suffix.size())));
  return t;
}

std::string joinParts(const std::vector<std::string>& parts) {
  return strings::Join(strings::Fields(strings::Join(parts, " ")), " ");
}

bool isAudioChannelToken(std::string_view word) {
  std::string_view w = strings::TrimSpace(word);
  if (strings::EqualFold(w, "Unknown")) return true;
  auto parts = strings::Split(w, ".");
  if (parts.size() != 2 && parts.size() != 3) return false;
  for (const auto& p : parts) {
    if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos) return false;
  }
  return true;
}

// Hybrid has a part of its own in the layouts, filled from WebDV, so it must leave the edition or
// it could stand in the name twice.
std::string removeHybrid(std::string_view edition) {
  std::vector<std::string> kept;
  for (const auto& w : strings::Fields(edition)) {
    if (!strings::EqualFold(w, "Hybrid")) kept.push_back(w);
  }
  return strings::Join(kept, " ");
}

bool sourceIn(std::string_view source, std::initializer_list<std::string_view> list) {
  for (auto s : list) {
    if (strings::EqualFold(strings::TrimSpace(source), strings::TrimSpace(s))) return true;
  }
  return false;
}

// The slots a layout can use. Each needs a case in the text lambda of BuildReleaseName, since one
// without a case comes out blank.
enum class namePart {
  kTitle, kYear, kAKA, kSeasonEpisode, kSeason, kDateOrEpisodeTitle, k3D, kEdition, kHybrid, kRepack,
  kResolution, kUHD, kRegion, kSource, kService, kHDR, kCodec, kEncode, kAudio, kDiscSize,
  kRemux, kWebDL, kWebRip, kDVDRip,
};

struct nameLayout {
  std::vector<namePart> parts;
  std::vector<std::string> missing;
};

// Compares category, type and disc exactly, so they must arrive normalized and in upper case; only
// the source is matched without regard to case. No value means that no layout fits, and the
// builder then returns no name.
std::optional<nameLayout> chooseLayout(std::string_view category, std::string_view type, std::string_view source,
                                       std::string_view disc) {
  using enum namePart;
  const std::vector<std::string> editionDesc = {"edition", "description"};
  const std::vector<std::string> editionService = {"edition", "service"};
  const std::vector<std::string> discMissing = {"edition", "region", "distributor"};
  const std::vector<std::string> dvdMissing = {"edition", "distributor"};
  bool movie = category == "MOVIE";
  if (!movie && category != "TV") return std::nullopt;
  // Movies put the alternate title before the year, TV after it.
  std::vector<namePart> head = movie ? std::vector<namePart>{kTitle, kAKA, kYear} : std::vector<namePart>{kTitle, kYear, kAKA};
  // Puts the TV-only parts between head and rest and leaves them out for movies, so one call
  // serves both. A TV encode starts with title, year and alternate title, then season and episode,
  // then the date or episode title.
  auto with = [&](std::vector<namePart> tvOnly, std::vector<namePart> rest) {
    std::vector<namePart> out = head;
    if (!movie) out.insert(out.end(), tvOnly.begin(), tvOnly.end());
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  };
  if (type == "DISC") {
    if (disc == "BDMV") {
      return nameLayout{with({kSeasonEpisode}, {k3D, kEdition, kHybrid, kRepack, kResolution, kRegion, kUHD, kSource,
                                                kHDR, kCodec, kAudio}),
                        discMissing};
    }
    if (disc == "HDDVD") {
      return nameLayout{with({kSeasonEpisode}, {kEdition, kRepack, kResolution, kSource, kCodec, kAudio}), discMissing};
    }
    if (disc == "DVD") {
      return movie ? nameLayout{with({}, {kRepack, kEdition, kRegion, kSource, kDiscSize, kAudio}), dvdMissing}
                   : nameLayout{with({kSeasonEpisode}, {k3D, kRepack, kEdition, kRegion, kSource, kDiscSize, kAudio}),
                                dvdMissing};
    }
    return std::nullopt;
  }
  // The remux layouts depend on the source. BluRay is the spelling that matches here, not Blu-ray
  // as used for discs. A DVD remux names no resolution, HDR or codec, and a source outside both
  // lists gets no layout.
  if (type == "REMUX") {
    if (sourceIn(source, {"BluRay", "HDDVD"})) {
      return nameLayout{with({kSeasonEpisode, kDateOrEpisodeTitle}, {k3D, kEdition, kHybrid, kRepack, kResolution,
                                                                      kUHD, kSource, kRemux, kHDR, kCodec, kAudio}),
                        editionDesc};
    }
    if (sourceIn(source, {"PAL DVD", "NTSC DVD", "DVD"})) {
      return nameLayout{with({kSeasonEpisode, kDateOrEpisodeTitle}, {kEdition, kRepack, kSource, kRemux, kAudio}),
                        editionDesc};
    }
    return std::nullopt;
  }
  if (type == "ENCODE") {
    return nameLayout{with({kSeasonEpisode, kDateOrEpisodeTitle}, {kEdition, kHybrid, kRepack, kResolution, kUHD,
                                                                    kSource, kAudio, kHDR, kEncode}),
                      editionDesc};
  }
  if (type == "WEBDL" || type == "WEBRIP") {
    return nameLayout{with({kSeasonEpisode, kDateOrEpisodeTitle},
                           {kEdition, kHybrid, kRepack, kResolution, kUHD, kService,
                            type == "WEBDL" ? kWebDL : kWebRip, kAudio, kHDR, kEncode}),
                      editionService};
  }
  if (type == "HDTV") {
    return nameLayout{
        with({kSeasonEpisode, kDateOrEpisodeTitle}, {kEdition, kRepack, kResolution, kSource, kAudio, kEncode}), {}};
  }
  // A series shows only its season in this layout, so S02 with E05 gives S02.
  if (type == "DVDRIP") {
    return movie ? nameLayout{with({}, {kSource, kEncode, kDVDRip, kAudio}), {}}
                 : nameLayout{with({kSeason}, {kSource, kDVDRip, kAudio, kEncode}), {}};
  }
  return std::nullopt;
}

// The whole text has to be a number that fits: 2005 gives 2005, while 2005a, an empty text or an
// overflow gives 0, which the builder reads as no year.
int64_t decimalOrZero(std::string_view s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() ? v : 0;
}

std::string trimText(std::string_view s) { return std::string(strings::TrimSpace(s)); }

}  // namespace

// An existing alternate title is kept. Otherwise a leading AKA is stripped first, so that it is
// not doubled and the comparison sees the bare title: AKA Foo next to the title Foo gives nothing,
// and next to Bar it gives AKA Foo.
std::string fillProviderAlternateTitle(std::string_view existing, std::string_view title, std::string_view original) {
  if (!strings::TrimSpace(existing).empty()) return trimText(existing);
  std::string o = trimText(original);
  if (o.size() > 4 && strings::EqualFold(o.substr(0, 4), "AKA ")) o = trimText(o.substr(4));
  if (o.empty() || strings::EqualFold(o, strings::TrimSpace(title))) return "";
  return "AKA " + o;
}

// Moves Atmos behind the channels: TrueHD Atmos 7.1 becomes TrueHD 7.1 Atmos. The bound is written
// as i + 1, because size() - 1 would wrap around when there are no words.
std::string normalizeAudioExtraOrder(std::string_view audio) {
  auto words = strings::Fields(audio);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (strings::EqualFold(words[i], "Atmos") && isAudioChannelToken(words[i + 1])) std::swap(words[i], words[i + 1]);
  }
  return strings::Join(words, " ");
}

// Swaps one character for one, so the length stays: Film: Part 1/2 becomes Film- Part 1-2. The
// replaced characters are all ASCII, so the bytes of multi-byte UTF-8 letters are left alone.
std::string cleanFilename(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '-';
  }
  return out;
}

releaseNameRequest releaseNameRequestFromMeta(api::Logger* logger, const api::PreparedMetadata& m) {
  releaseNameRequest r;
  // The first value that normalizes to a category wins, with the external ids ahead of the parsed
  // name. m.Type comes last; it can hold a category word in place of a release type.
  for (const std::string* c : {&m.ExternalIDs.Category, &m.DarodIrarCategory, &m.Release.Category, &m.Type}) {
    r.Category = normalizeNamingCategory(*c);
    if (!r.Category.empty()) break;
  }
  if (r.Category.empty()) r.Category = inferCategoryFromMetadata(m);
  std::string type = m.Type;
  if (strings::TrimSpace(type).empty() || isCategoryType(type)) type = m.Release.Type;
  std::string source = !m.Source.empty() ? m.Source : m.Release.Source;
  // Reads type anew at each call, so each guess below runs only while the earlier ones left it
  // undecided. A codec, resolution or file extension says little about the type and is therefore
  // asked last.
  auto open = [&] { return strings::TrimSpace(type).empty() || isCategoryType(type); };
  if (open() && !m.DiscType.empty()) type = "DISC";
  if (open()) {
    if (auto t = inferReleaseTypeFromSource(source); !t.empty()) type = t;
  }
  if (open()) {
    if (auto t = inferReleaseTypeFromName(m.SourcePath); !t.empty()) type = t;
  }
  if (open() && !m.VideoEncode.empty()) type = "ENCODE";
  if (open() && (!strings::TrimSpace(m.VideoCodec).empty() || !strings::TrimSpace(m.Release.Resolution).empty() ||
                 !strings::TrimSpace(m.Release.Ext).empty())) {
    type = "ENCODE";
  }
  // Runs after the type is settled, because the type decides between Blu-ray and BluRay. An
  // unknown source stays when the path offers nothing better.
  if (strings::TrimSpace(source).empty() || !isKnownReleaseSource(source)) {
    if (auto s = inferReleaseSourceFromName(m.SourcePath, type); !s.empty()) source = s;
  }
  auto title = resolveReleaseNameTitle(r.Category, m);
  bool tv = strings::EqualFold(r.Category, "TV");
  // For TV the builder takes the year from SearchYear, not Year. The year leaves the title here
  // and comes back as a part of its own: Show (2005) gives the title Show and the SearchYear 2005.
  if (tv && title.Year > 0) {
    title.Title = trimTrailingParentheticalYear(title.Title, title.Year);
    r.SearchYear = std::to_string(title.Year);
  }
  r.Title = trimText(title.Title);
  r.AltTitle = trimText(title.Alt);
  r.Year = title.Year;
  r.Type = normalizeReleaseTypeForCategory(r.Category, type, source, m.SourcePath);
  r.Source = trimText(source);
  r.Resolution = trimText(m.Release.Resolution);
  r.Audio = trimText(m.Audio);
  r.Service = trimText(m.Service);
  r.Season = trimText(m.SeasonStr);
  r.Episode = trimText(m.EpisodeStr);
  r.Repack = trimText(m.Repack);
  r.Is3D = trimText(m.Is3D);
  r.Tag = trimText(m.Tag);
  r.UHD = trimText(m.UHD);
  r.HDR = trimText(m.HDR);
  r.WebDV = m.WebDV;
  r.VideoCodec = trimText(m.VideoCodec);
  r.VideoEncode = trimText(m.VideoEncode);
  r.DiscType = trimText(m.DiscType);
  r.Region = trimText(m.Region);
  r.DiscSize = trimText(m.Release.Size);
  r.Edition = trimText(m.Edition);
  r.DailyDate = trimText(m.DailyEpisodeDate);
  // A season pack has no single date, so it keeps its season numbering even when a date is known.
  r.DailyDateNaming = tv && !r.DailyDate.empty() && !m.TVPack;
  r.TMDBDateMatch = m.TMDBDateMatch;
  // An episode titled like the show would repeat the title, so it is left blank. The test for an
  // empty key is needed because two empty keys are equal without saying anything about the titles.
  std::string key = titleIdentityKey(m.EpisodeTitle);
  bool sameAsTitle = !key.empty() && (key == titleIdentityKey(r.Title) || key == titleIdentityKey(r.AltTitle));
  r.EpisodeTitle = m.TVPack || sameAsTitle ? "" : trimText(m.EpisodeTitle);
  if (logger) {
    std::string yearSource;
    bool fromAlias = false;
    if (tv && m.ExternalMetadata.TVDB) {
      yearSource = m.ExternalMetadata.TVDB->YearSource;
      fromAlias = m.ExternalMetadata.TVDB->YearFromAlias;
    }
    logger->Tracef(
        "metadata: release name request resolved category=%q type=%q base_type=%q source=%q season=%q episode=%q "
        "date=%q tv_pack=%t year=%d search_year=%q year_source=%q tvdb_year_from_alias=%t",
        r.Category, r.Type, m.Type, r.Source, r.Season, r.Episode, r.DailyDate, m.TVPack, r.Year, r.SearchYear,
        yearSource, fromAlias);
  }
  return r;
}

// Normalizes the request, picks a layout, turns its slots into text and joins them. When no layout
// fits or the slots are all blank, the names stay empty, though Missing may still be filled.
builtReleaseName BuildReleaseName(api::Logger* logger, const releaseNameRequest& r) {
  builtReleaseName out;
  std::string category = normalizeNamingCategory(r.Category);
  std::string forCategory = normalizeReleaseTypeForCategory(category, strings::ToUpper(r.Type), r.Source, "");
  std::string type = normalizeReleaseType(forCategory);
  if (logger) {
    logger->Tracef(
        "metadata: release name input category=%q type=%q normalized_type=%q source=%q season=%q episode=%q date=%q "
        "manual_date=%t",
        category, forCategory, type, r.Source, r.Season, r.Episode, r.DailyDate, r.DailyDateNaming);
  }
  bool movie = category == "MOVIE";
  std::string title = trimText(r.Title);
  int64_t year = 0;
  if (movie) {
    // NoYear beats ManualYear, and ManualYear beats the resolved year.
    year = r.NoYear ? 0 : r.ManualYear >= 1 ? r.ManualYear : r.Year;
  } else {
    year = decimalOrZero(strings::TrimSpace(r.SearchYear));
    title = trimTrailingParentheticalYear(title, year);
  }
  // Date naming and NoSeason both hide the numbering. Otherwise S02 and E05 join without a gap to
  // S02E05.
  bool seasonShown = !r.DailyDateNaming && !r.NoSeason;
  std::string season = seasonShown ? trimText(r.Season) : "";
  std::string seasonEpisode = seasonShown ? trimText(trimText(r.Season) + trimText(r.Episode)) : "";
  std::string disc = strings::ToUpper(strings::TrimSpace(r.DiscType));
  if (logger) {
    logger->Tracef("metadata: release name build category=%q type=%q source=%q disc=%q title=%q season=%q episode=%q",
                   category, type, r.Source, disc, title, season, seasonShown ? trimText(r.Episode) : "");
  }
  auto text = [&](namePart p) -> std::string {
    switch (p) {
      case namePart::kTitle: return title;
      case namePart::kYear: return year > 0 ? std::to_string(year) : "";
      case namePart::kAKA: return r.NoAKA ? "" : trimText(r.AltTitle);
      case namePart::kSeasonEpisode: return seasonEpisode;
      case namePart::kSeason: return season;
      case namePart::kDateOrEpisodeTitle:
        // Date and episode title share one slot, so a name shows one of them at most.
        return r.DailyDateNaming && !trimText(r.DailyDate).empty() ? trimText(r.DailyDate) : trimText(r.EpisodeTitle);
      case namePart::k3D: return trimText(r.Is3D);
      case namePart::kEdition: return removeHybrid(r.Edition);
      case namePart::kHybrid: return r.WebDV ? "Hybrid" : "";
      case namePart::kRepack: return trimText(r.Repack);
      case namePart::kResolution: return strings::EqualFold(strings::TrimSpace(r.Resolution), "OTHER") ? "" : trimText(r.Resolution);
      case namePart::kUHD: return trimText(r.UHD);
      case namePart::kRegion: return trimText(r.Region);
      case namePart::kSource: return trimText(r.Source);
      case namePart::kService: return trimText(r.Service);
      case namePart::kHDR: return trimText(r.HDR);
      case namePart::kCodec: return trimText(r.VideoCodec);
      case namePart::kEncode: return !trimText(r.VideoEncode).empty() ? trimText(r.VideoEncode) : trimText(r.VideoCodec);
      case namePart::kAudio: return normalizeAudioExtraOrder(r.Audio);
      case namePart::kDiscSize: return trimText(r.DiscSize);
      case namePart::kRemux: return "REMUX";
      case namePart::kWebDL: return "WEB-DL";
      case namePart::kWebRip: return "WEBRip";
      case namePart::kDVDRip: return "DVDRip";
    }
    return "";
  };
  auto layout = chooseLayout(category, type, r.Source, disc);
  std::string base;
  if (layout) {
    out.Missing = layout->missing;
    std::vector<std::string> parts;
    for (namePart p : layout->parts) parts.push_back(text(p));
    base = joinParts(parts);
  }
  if (base.empty()) {
    if (logger) {
      logger->Tracef(
          "metadata: release name build skipped (empty base) category=%q type=%q source=%q season=%q episode=%q",
          category, type, r.Source, r.Season, r.Episode);
    }
    return out;
  }
  out.NoTag = base;
  // The tag brings its own hyphen, so it is added without a space: Film 2019 and -GRP give Film
  // 2019-GRP.
  out.Full = trimText(base + r.Tag);
  out.Clean = cleanFilename(out.Full);
  if (logger) logger->Tracef("metadata: release name built name=%q clean=%q", out.Full, out.Clean);
  return out;
}

Status RebuildReleaseName(api::PreparedMetadata* meta, api::Logger& logger) {
  if (!meta) return {};
  releaseNameRequest req = releaseNameRequestFromMeta(&logger, *meta);
  // Only the NamingRequest part goes through the overrides and is written back, so the fields that
  // releaseNameRequest adds to it survive. This has to come before the build, or the overrides
  // would not reach the name.
  static_cast<NamingRequest&>(req) = applyReleaseNameOverrides(&logger, req, meta->ReleaseNameOverrides);
  auto built = BuildReleaseName(&logger, req);
  // The name fields are written even when no name could be built, so a name from an earlier state
  // of the record cannot linger.
  meta->ReleaseNameNoTag = built.NoTag;
  meta->ReleaseName = built.Full;
  meta->ReleaseNameClean = built.Clean;
  meta->ReleaseNameMissing = built.Missing;
  if (!built.Full.empty()) logger.Tracef("metadata: release name resolved %q", built.Full);
  return {};
}

}  // namespace pomex::metadata
