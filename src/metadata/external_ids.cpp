// ResolveExternalIDs: the release's ids and provider records across TMDB (with AniList), IMDb,
// TVDB and TVmaze, seeded from what the record knows, searched, fetched and stored.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <tuple>

#include "api/category.h"
#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "base/sync.h"
#include "endpoints/endpoints.h"
#include "httpclient/client.h"
#include "metadata/internal.h"
#include "metadata/localized.h"
#include "metadata/mapping.h"
#include "metadata/metautil/metautil.h"
#include "metadata/metautil/provider.h"
#include "metadata/service.h"
#include "paths/dataroot.h"
#include "pathutil/pathutil.h"

namespace pomex::metadata {

namespace fs = std::filesystem;

namespace {

// Candidate posters come in the w342 size of TMDB's image host.
std::string tmdbPosterPrefix() {
  // The configured base may end in "/original", which is cut off before the size is added. The
  // result ends in a slash, so callers append a path without its leading one.
  std::string base = endpoints::Base("tmdb_images");
  return std::string(strings::TrimSuffix(base, "/original")) + "/w342/";
}

// The folder name must stand between two separators: "/data/tv/x.mkv" matches, "/data/mytv/x.mkv"
// does not. Being a function-local static, the pattern is compiled once, on first use, and that is
// thread-safe.
const Regexp& reTVFolder() {
  static const Regexp re = Regexp::MustCompile(R"((?i)[\\/](tv|tvshows?|series)[\\/])");
  return re;
}
// Matches S01, S01E02, 1x02, "season 3" and dates such as 2020-05-17. The word boundaries keep a
// resolution like 1920x1080 from passing as season 20.
const Regexp& reTVBase() {
  static const Regexp re = Regexp::MustCompile(
      R"((?i)\bS\d{1,2}(?:E\d{1,3})?\b|\b\d{1,2}x\d{2,3}\b|\b(?:season|series)\s*\d+\b|\b(19\d{2}|20\d{2})[.-]\d{2}[.-]\d{2}\b)");
  return re;
}
const Regexp& reSubsPlease() {
  static const Regexp re = Regexp::MustCompile(R"((?i)subsplease)");
  return re;
}
// Matches "- 05 (1080p)". A bare number like this is weak evidence, so isLikelyTV accepts it only
// when reSubsPlease also matches the path.
const Regexp& reSubsPleaseEpisode() {
  static const Regexp re = Regexp::MustCompile(R"((?i)-\s*\d{1,3}\s*\(1080p\))");
  return re;
}
const Regexp& reYear() {
  static const Regexp re = Regexp::MustCompile(R"(\b(19\d{2}|20\d{2})\b)");
  return re;
}
// Matches a name that opens with a year and a separator, such as "2001 - Film": group 1 is the
// year and group 2 the title without outer spaces.
const Regexp& reLeadingYear() {
  static const Regexp re = Regexp::MustCompile(R"(^\s*(19\d{2}|20\d{2})\s*[-:._]\s*(.+?)\s*$)");
  return re;
}
// Any opening bracket pairs with any closing one, and nesting is not followed: the match ends at
// the first closing bracket.
const Regexp& reBracket() {
  static const Regexp re = Regexp::MustCompile(R"([\[\(\{][^\]\)\}]*[\]\)\}])");
  return re;
}

std::string collapse(std::string_view s) { return strings::Join(strings::Fields(s), " "); }

// Pads to seven digits, so 133093 becomes "tt0133093"; longer ids keep their full length. Zero or
// less gives an empty text, which is how the lookups below pass on that no IMDb id is known.
std::string ttID(int64_t id) { return id > 0 ? Sprintf("tt%07d", id) : ""; }

// Commas and semicolons both separate, and empty entries are dropped: "en; pt,,fr" gives en, pt,
// fr. The order is kept.
std::vector<std::string> descriptionLogoLanguages(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& part : strings::Split(strings::ReplaceAll(text, ";", ","), ",")) {
    std::string t(strings::TrimSpace(part));
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// Compares whole comma-separated entries without regard to case, so "TV Movie, Drama" contains "tv
// movie" but not "tv".
bool imdbTypeContains(std::string_view types, std::string_view wanted) {
  for (const auto& p : strings::Split(types, ",")) {
    if (strings::EqualFold(strings::TrimSpace(p), wanted)) return true;
  }
  return false;
}

// The category belongs to the search as a whole and is stamped on every candidate as both Category
// and MediaType. It is empty when it normalizes to neither TV nor MOVIE.
std::vector<api::ExternalIDCandidate> mapTMDBCandidates(const std::vector<tmdb::Candidate>& in,
                                                        std::string_view category) {
  std::vector<api::ExternalIDCandidate> out;
  std::string cat = normalizeCategory(category);
  for (const auto& c : in) {
    // An id of 0 means no title to pick, so the entry is left out.
    if (c.TMDBID == 0) continue;
    api::ExternalIDCandidate e;
    e.Provider = "tmdb";
    e.ID = c.TMDBID;
    e.Year = c.Year;
    e.Similarity = c.Similarity;
    e.Title = std::string(strings::TrimSpace(c.Title));
    e.OriginalTitle = std::string(strings::TrimSpace(c.OriginalTitle));
    e.Overview = std::string(strings::TrimSpace(c.Overview));
    e.Category = cat;
    e.MediaType = cat;
    std::string poster(strings::TrimSpace(c.PosterPath));
    std::string lower = strings::ToLower(poster);
    // A full address is kept as it is and an empty path stays empty. A relative one such as
    // "/abc.jpg" loses its slash, because the prefix already ends in one. The lowercase copy
    // serves the comparison alone.
    if (!poster.empty() && !strings::HasPrefix(lower, "http://") && !strings::HasPrefix(lower, "https://")) {
      poster = tmdbPosterPrefix() + std::string(strings::TrimPrefix(poster, "/"));
    }
    e.PosterURL = poster;
    out.push_back(std::move(e));
  }
  return out;
}

// Unlike the TMDB mapping, the media type is the candidate's own and the poster is taken
// unchanged. Category is left unset.
std::vector<api::ExternalIDCandidate> mapIMDBCandidates(const std::vector<imdb::Candidate>& in) {
  std::vector<api::ExternalIDCandidate> out;
  for (const auto& c : in) {
    if (c.IMDbID == 0) continue;
    api::ExternalIDCandidate e;
    e.Provider = "imdb";
    e.ID = c.IMDbID;
    e.Title = std::string(strings::TrimSpace(c.Title));
    e.Year = c.Year;
    e.Similarity = c.Similarity;
    e.MediaType = std::string(strings::TrimSpace(c.Type));
    e.Overview = std::string(strings::TrimSpace(c.Plot));
    e.PosterURL = std::string(strings::TrimSpace(c.PosterURL));
    out.push_back(std::move(e));
  }
  return out;
}

// Id and label are cleared together: an id of 0 reopens the slot for seedIDs, and a label left
// behind would name a source for an id that is gone.
void clearTrackerSourcedExternalIDs(api::ExternalIDs* ids) {
  auto clear = [](int64_t& id, std::string& label) {
    if (strings::EqualFold(strings::TrimSpace(label), "tracker")) {
      id = 0;
      label.clear();
    }
  };
  clear(ids->TMDBID, ids->SourceTMDB);
  clear(ids->IMDBID, ids->SourceIMDB);
  clear(ids->TVDBID, ids->SourceTVDB);
  clear(ids->TVmazeID, ids->SourceTVmaze);
  clear(ids->MALID, ids->SourceMAL);
}

// Drops a record whose id differs from the resolved one, and also when the resolved id is 0. With
// TMDB id 604 resolved, a stored record for 603 goes. AniList and Blu-ray records are not compared
// here. The result tells the caller that something was dropped, so that the loss gets stored too.
bool invalidateMismatchedProviderMetadata(api::ExternalMetadata* m, const api::ExternalIDs& ids) {
  bool dropped = false;
  auto check = [&](auto& rec, int64_t recID, int64_t id) {
    if (rec && (id == 0 || recID != id)) {
      rec.reset();
      dropped = true;
    }
  };
  check(m->TMDB, m->TMDB ? m->TMDB->TMDBID : 0, ids.TMDBID);
  check(m->IMDB, m->IMDB ? m->IMDB->IMDBID : 0, ids.IMDBID);
  check(m->TVDB, m->TVDB ? m->TVDB->TVDBID : 0, ids.TVDBID);
  check(m->TVmaze, m->TVmaze ? m->TVmaze->TVmazeID : 0, ids.TVmazeID);
  return dropped;
}

// An empty result means the cache root could not be determined. Failure to create the directory
// itself is ignored, and the path is returned all the same.
std::string resolveTVDBCacheDir(std::string_view dbPath) {
  auto cache = paths::Subdir(dbPath, "cache");
  if (!cache) return "";
  std::string dir = (fs::path(*cache) / "tvdb").string();
  (void)files::MkdirAll(dir, files::kPrivateDirMode);
  return dir;
}

// An override with a nonzero id raises set, and an override of 0 raises cleared. Either one stops
// seedIDs from filling the id from other sources. The later searches and fetches test set alone,
// so a cleared id can still be found there, except the MAL id, which respects both.
struct overrideFlags {
  bool set = false;
  bool cleared = false;
};

}  // namespace

// Reduces a category to "TV", "MOVIE" or empty. Callers read empty as "not known" and move on to
// their next source.
std::string normalizeCategory(std::string_view text) {
  std::string c = api::NormalizeCategory(text);
  return (c == "TV" || c == "MOVIE") ? c : "";
}

// Collects hints of a series, from stated categories and numbers down to the shape of the path.
// One hint is enough, and false means no hint was found, not that the release is a film.
bool isLikelyTV(const api::PreparedMetadata& meta) {
  if (strings::EqualFold(meta.DarodIrarCategory, "TV")) return true;
  if (strings::EqualFold(meta.ExternalIDs.Category, "TV")) return true;
  // The prepared number wins over the parsed one for season and episode separately, so they may
  // come from different places.
  int64_t season = meta.SeasonInt > 0 ? meta.SeasonInt : meta.Release.Season;
  int64_t episode = meta.EpisodeInt > 0 ? meta.EpisodeInt : meta.Release.Episode;
  if (season > 0 || episode > 0) return true;
  if (!strings::TrimSpace(meta.DailyEpisodeDate).empty()) return true;
  // Backslashes become slashes so that the folder pattern also sees Windows paths in one form.
  std::string pathText = strings::ReplaceAll(strings::ToLower(strings::TrimSpace(meta.SourcePath)), "\\", "/");
  if (reTVFolder().MatchString(pathText)) return true;
  std::string base = strings::ToLower(pathutil::Base(meta.SourcePath));
  if (reTVBase().MatchString(base)) return true;
  return reSubsPlease().MatchString(pathText) && reSubsPleaseEpisode().MatchString(base);
}

// The user's override comes first. Next, a single MOVIE among the record's own categories beats a
// TV beside it: Release "MOVIE" with DarodIrar "TV" gives MOVIE. Then the trackers are asked, and
// the path is the last resort.
std::string resolveCategoryPreference(const api::PreparedMetadata& meta) {
  if (meta.ReleaseNameOverrides.Category) {
    if (auto c = normalizeCategory(*meta.ReleaseNameOverrides.Category); !c.empty()) return c;
  }
  for (const auto* c : {&meta.ExternalIDs.Category, &meta.Release.Category, &meta.DarodIrarCategory}) {
    if (normalizeCategory(*c) == "MOVIE") return "MOVIE";
  }
  // The first tracker with a usable category decides, even against a TV among the record's own
  // categories, since those are read for TV only after this loop.
  for (const auto& t : meta.TrackerData) {
    if (auto c = normalizeCategory(t.Category.value); !c.empty()) return c;
  }
  // MOVIE was ruled out for these three fields above, so this loop can only yield TV.
  for (const auto* c : {&meta.ExternalIDs.Category, &meta.DarodIrarCategory, &meta.Release.Category}) {
    if (auto n = normalizeCategory(*c); !n.empty()) return n;
  }
  return isLikelyTV(meta) ? "TV" : "";
}

// One MOVIE among the categories is a veto, whatever the others say. Without a veto, one TV is
// enough, and with no usable category the hints of isLikelyTV decide. The answer can change during
// a resolution, because ids.Category may be filled along the way.
bool shouldUseTVDBForCategory(const api::PreparedMetadata& meta, const api::ExternalIDs& ids) {
  std::vector<std::string> cats = {ids.Category, meta.ExternalIDs.Category, meta.DarodIrarCategory,
                                   meta.Release.Category};
  if (meta.ReleaseNameOverrides.Category) cats.push_back(*meta.ReleaseNameOverrides.Category);
  bool tv = false;
  for (const auto& c : cats) {
    std::string n = normalizeCategory(c);
    if (n == "MOVIE") return false;
    tv = tv || n == "TV";
  }
  return tv || isLikelyTV(meta);
}

// Stored data belongs to the path only when it was stored under exactly that path.
bool sourceScopedMetadataMatches(std::string_view scope, std::string_view sourcePath) {
  // An empty scope also counts as a match, and outer spaces are ignored on both sides.
  std::string_view s = strings::TrimSpace(scope);
  return s.empty() || s == strings::TrimSpace(sourcePath);
}

// Splits a path or name into a search title and a year, where 0 means none was found. "[Grp]
// Film.Name.2001" gives "Film Name" and 2001: the bracket goes, dots become spaces, and the year
// leaves the title.
std::pair<std::string, int64_t> deriveSearchTitleYear(std::string_view text) {
  std::string name(strings::TrimSpace(pathutil::Base(text)));
  if (name.empty() || name == "." || name == "\\") return {"", 0};
  int64_t year = 0;
  // The year is read before brackets are removed, otherwise the one in "Film (2001)" would be
  // lost.
  if (auto y = reYear().FindString(name); !y.empty()) year = std::atoll(y.c_str());
  std::string cleaned = reBracket().ReplaceAllLiteralString(name, " ");
  cleaned = strings::ReplaceAll(strings::ReplaceAll(cleaned, ".", " "), "_", " ");
  cleaned = collapse(cleaned);
  // A name that consists of brackets alone, such as "[Film]", would clean to nothing, so the
  // uncleaned name is kept.
  if (!cleaned.empty()) name = cleaned;
  if (auto m = reLeadingYear().FindStringSubmatch(name); m.size() >= 3) {
    if (year == 0) year = std::atoll(m[1].c_str());
    return {std::string(strings::TrimSpace(m[2])), year};
  }
  std::string noYear = collapse(reYear().ReplaceAllLiteralString(name, " "));
  // A title that is itself a year survives: "2012" without the year is empty, so the name is
  // returned as the title, together with 2012 as the year.
  return {noYear.empty() ? name : noYear, year};
}

// Sends a title through the same cleaning as a file name and falls back to the trimmed input if
// nothing is left. The result is empty only for blank input.
std::string normalizeSearchTitle(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  std::string title = deriveSearchTitleYear(t).first;
  return title.empty() ? std::string(t) : title;
}

// The primary title is the first candidate that still has text after cleaning: parsed title,
// subtitle, then what the path gives. The secondary is the alternative title or else the subtitle.
// It may be empty, and it equals the primary when the subtitle had to serve as both.
std::pair<std::string, std::string> resolveSearchTitles(const api::PreparedMetadata& meta) {
  std::string primary;
  for (const std::string& candidate : {meta.Release.Title, meta.Release.Subtitle,
                                       deriveSearchTitleYear(meta.SourcePath).first, pathutil::Base(meta.SourcePath)}) {
    primary = normalizeSearchTitle(candidate);
    if (!primary.empty()) break;
  }
  std::string secondary = !strings::TrimSpace(meta.Release.Alt).empty()
                              ? normalizeSearchTitle(strings::TrimSpace(meta.Release.Alt))
                              : normalizeSearchTitle(meta.Release.Subtitle);
  return {primary, secondary};
}

int64_t resolveSearchYear(const api::PreparedMetadata& meta) {
  // A manual year ends the search for one, even when it is 0 or negative. Both give 0, which makes
  // searchStages run a single stage without a year.
  if (meta.ReleaseNameOverrides.ManualYear) return std::max<int64_t>(*meta.ReleaseNameOverrides.ManualYear, 0);
  // The year of a daily episode's date is that of the broadcast, which need not be the year the
  // show began, so no year is searched.
  if (!strings::TrimSpace(meta.DailyEpisodeDate).empty()) return 0;
  if (meta.ArrYear != 0) return meta.ArrYear;
  if (meta.Release.Year != 0) return meta.Release.Year;
  return std::max<int64_t>(deriveSearchTitleYear(meta.SourcePath).second, 0);
}

// Creates the clients on first use and keeps those already present. The lock covers creation only:
// the returned set holds shared pointers, so callers work with the clients after the lock is
// released.
Service::externalClients Service::ensureExternalClients() {
  std::lock_guard lock(clientsMu_);
  std::shared_ptr<tmdb::Client> tmdbReal;
  if (!tmdb_) {
    // Without a key tmdb_ stays null, and users must check for that. The setting is read again on
    // the next call as long as no client exists.
    std::string key(strings::TrimSpace(cfg_.MainSettings.TMDBAPI));
    if (!key.empty()) {
      tmdbReal = tmdb::NewClient(nullptr, logger_, key);
      tmdb_ = AdaptTMDB(tmdbReal);
    } else {
      logger_->Debugf("metadata: tmdb client disabled reason=api_key_missing");
    }
  }
  if (!anilist_) {
    // The TMDB client doubles as the AniList client when it implements that interface. Otherwise,
    // and when there is no TMDB client, a separate one is made with an empty key, so AniList works
    // without a TMDB key.
    if (auto a = std::dynamic_pointer_cast<AniListClient>(tmdb_)) {
      anilist_ = a;
    } else {
      anilist_ = AdaptAniList(tmdb::NewClient(nullptr, logger_, ""));
    }
  }
  if (!imdb_) imdb_ = AdaptIMDB(imdb::NewClient(logger_));
  if (!tvdb_) {
    tvdb_ = AdaptTVDB(
        tvdb::NewClient(nullptr, logger_, cfg_.MainSettings.TVDBAPI, resolveTVDBCacheDir(cfg_.MainSettings.DBPath)));
  }
  if (!tvmaze_) tvmaze_ = AdaptTVmaze(std::make_shared<tvmaze::Client>("", nullptr, logger_));
  return {tmdb_, anilist_, imdb_, tvdb_, tvmaze_};
}

namespace {

// The working state of one resolution.
struct resolution {
  api::ExternalIDs ids;
  api::ExternalMetadata records;
  api::ExternalIDCandidates candidates;
  overrideFlags tmdbOv, imdbOv, tvdbOv, malOv;
  // True for a nonzero TVmaze override. It keeps both the seeding and the fetch passes from
  // replacing that id.
  bool tvmazeSet = false;
  // Makes persistResolution save the records even if none is left, so that dropped ones also
  // disappear from storage.
  bool recordsChanged = false;
  // Some titles have no logo. Without this flag the missing logo alone would make tmdbFetchNeeded
  // ask again in the second pass.
  bool logoRetried = false;
  // Limits AniList to one request per resolution. After a failure or an empty answer the record is
  // still missing, and the second pass would otherwise repeat the call.
  bool anilistTried = false;
  // The first failure of each provider in the fetch passes. They are logged at the end and also
  // decide which held records may be restored. Failures of the title searches are logged on the
  // spot and do not land here.
  std::optional<Error> tmdbErr, anilistErr, imdbErr, tvdbErr, tvmazeErr;
};

// One provider's call of a round: run answers in the provider's slot; failed is told instead of
// an exception the call threw, and keeps it in that slot as the provider's failure.
struct sideTask {
  std::function<void(const Context&)> run;
  std::function<void(const Error&)> failed;
};

// Runs the tasks side by side under a context of their own, cancelled once all have ended. A
// failing task (an error or an exception) never cancels the others.
void runSideBySide(const Context& ctx, const std::vector<sideTask>& tasks) {
  auto [taskCtx, cancel] = WithCancel(ctx);
  {
    // The tasks refer to taskCtx and to the entries of the list by reference. Waiting here keeps
    // both alive until the last task has ended, and the context is cancelled only after that.
    WaitGroup wg;
    for (const auto& t : tasks) {
      wg.Go([&taskCtx, &t] { t.run(taskCtx); }, t.failed);
    }
    wg.Wait();
  }
  cancel();
}

// The stored ids and records the resolution starts from: the record's own when fresh and of this
// path, else the stored AniList and Blu-ray records.
Status loadStartingState(const Context& ctx, api::MetadataRepository& repo, const api::PreparedMetadata& meta,
                         resolution& st) {
  st.ids.SourcePath = meta.SourcePath;
  // Ids and records are judged separately, each by its own scope, so one can be taken over while
  // the other starts empty.
  if (meta.StoredDataFresh && sourceScopedMetadataMatches(meta.ExternalIDs.SourcePath, meta.SourcePath)) {
    st.ids = meta.ExternalIDs;
    if (strings::TrimSpace(st.ids.SourcePath).empty()) st.ids.SourcePath = meta.SourcePath;
  }
  // Must come before seedIDs: clearing ids that an earlier run took from trackers opens those
  // slots for the other sources.
  if (meta.Options.SkipAutoTorrent) clearTrackerSourcedExternalIDs(&st.ids);
  st.records.SourcePath = meta.SourcePath;
  if (meta.StoredDataFresh && sourceScopedMetadataMatches(meta.ExternalMetadata.SourcePath, meta.SourcePath)) {
    st.records = meta.ExternalMetadata;
    if (strings::TrimSpace(st.records.SourcePath).empty()) st.records.SourcePath = meta.SourcePath;
  } else if (auto stored = repo.GetExternalMetadata(ctx, meta.SourcePath)) {
    st.records.AniList = stored->AniList;
    st.records.Bluray = stored->Bluray;
  } else if (!errors::Is(stored.error(), ErrNotFound)) {
    // Nothing stored yet is a normal start. Any other read error ends the resolution before a
    // provider is asked.
    return Unexpected(Errorf("metadata: load stored external metadata: %w", stored.error()));
  }
  return {};
}

// The user's overrides first; then each id still empty, and not overridden, from the first
// source that knows it: tracker, darodirar, scene, the prepared record, Sonarr or Radarr.
void seedIDs(const api::PreparedMetadata& meta, resolution& st) {
  // An override of 0 leaves the id at 0, which fill would take for an empty slot. The flags are
  // what tells a cleared id from an unknown one.
  auto applyOverride = [](const std::optional<int64_t>& ov, int64_t& id, std::string& label, overrideFlags* flags) {
    if (!ov) return;
    id = *ov;
    label = *ov != 0 ? "override" : "override_clear";
    if (flags) (*ov != 0 ? flags->set : flags->cleared) = true;
  };
  const api::ExternalIDOverrides& ov = meta.ExternalIDOverrides;
  applyOverride(ov.TMDBID, st.ids.TMDBID, st.ids.SourceTMDB, &st.tmdbOv);
  applyOverride(ov.IMDBID, st.ids.IMDBID, st.ids.SourceIMDB, &st.imdbOv);
  applyOverride(ov.TVDBID, st.ids.TVDBID, st.ids.SourceTVDB, &st.tvdbOv);
  applyOverride(ov.TVmazeID, st.ids.TVmazeID, st.ids.SourceTVmaze, nullptr);
  st.tvmazeSet = ov.TVmazeID && *ov.TVmazeID != 0;
  applyOverride(ov.MALID, st.ids.MALID, st.ids.SourceMAL, &st.malOv);

  // Takes a value only into an empty slot, so the order of the calls below is the ranking of the
  // sources. With no tracker id, 603 from darodirar and 604 from scene, the result is 603 labelled
  // "darodirar".
  auto fill = [](int64_t& id, std::string& label, int64_t value, std::string_view source, bool blocked) {
    if (id == 0 && value != 0 && !blocked) {
      id = value;
      label = std::string(source);
    }
  };
  auto blockedBy = [](const overrideFlags& f) { return f.set || f.cleared; };
  // With SkipAutoTorrent the tracker data is ignored, unless a source lookup is active.
  if (!(meta.Options.SkipAutoTorrent && !meta.SourceLookupActive)) {
    TrackerIDs tr = resolveTrackerIDs(meta.TrackerData);
    fill(st.ids.TMDBID, st.ids.SourceTMDB, tr.TMDB, "tracker", blockedBy(st.tmdbOv));
    fill(st.ids.IMDBID, st.ids.SourceIMDB, tr.IMDB, "tracker", blockedBy(st.imdbOv));
    fill(st.ids.TVDBID, st.ids.SourceTVDB, tr.TVDB, "tracker", blockedBy(st.tvdbOv));
    fill(st.ids.MALID, st.ids.SourceMAL, tr.MAL, "tracker", blockedBy(st.malOv));
  }
  fill(st.ids.TMDBID, st.ids.SourceTMDB, meta.DarodIrarTMDBID, "darodirar", blockedBy(st.tmdbOv));
  fill(st.ids.IMDBID, st.ids.SourceIMDB, meta.DarodIrarIMDBID, "darodirar", blockedBy(st.imdbOv));
  fill(st.ids.TVDBID, st.ids.SourceTVDB, meta.DarodIrarTVDBID, "darodirar", blockedBy(st.tvdbOv));
  fill(st.ids.TMDBID, st.ids.SourceTMDB, meta.SceneTMDBID, "scene", blockedBy(st.tmdbOv));
  fill(st.ids.IMDBID, st.ids.SourceIMDB, meta.SceneIMDB, "scene", blockedBy(st.imdbOv));
  fill(st.ids.TVDBID, st.ids.SourceTVDB, meta.SceneTVDBID, "scene", blockedBy(st.tvdbOv));
  fill(st.ids.TVmazeID, st.ids.SourceTVmaze, meta.SceneTVmazeID, "scene", st.tvmazeSet);
  fill(st.ids.MALID, st.ids.SourceMAL, meta.SceneMALID, "scene", blockedBy(st.malOv));
  fill(st.ids.MALID, st.ids.SourceMAL, meta.MALID, "prepared", blockedBy(st.malOv));
  // The label names the application that supplied the ids, with "arr" standing in when it is not
  // recorded.
  std::string arrLabel(strings::TrimSpace(meta.ArrSource));
  if (arrLabel.empty()) arrLabel = "arr";
  fill(st.ids.TMDBID, st.ids.SourceTMDB, meta.ArrTMDBID, arrLabel, blockedBy(st.tmdbOv));
  fill(st.ids.IMDBID, st.ids.SourceIMDB, meta.ArrIMDBID, arrLabel, blockedBy(st.imdbOv));
  fill(st.ids.TVDBID, st.ids.SourceTVDB, meta.ArrTVDBID, arrLabel, blockedBy(st.tvdbOv));
  fill(st.ids.TVmazeID, st.ids.SourceTVmaze, meta.ArrTVmazeID, arrLabel, st.tvmazeSet);
}

// Both passes share the slot, so an error of the first stays there even if the second pass
// succeeds.
void keepFirstError(std::optional<Error>& slot, const Error& e) {
  if (!slot) slot = e;
}

// A provider's reply under the lock: its answer where keep takes it, else its first error.
template <typename R, typename T, typename Keep>
void settleAnswer(std::mutex& mu, R reply, std::optional<T>& answer, std::optional<Error>& err, Keep keep) {
  // The reply was computed before this function was entered, so the lock covers the storing and
  // not the request; otherwise the providers would wait for one another. A reply that keep rejects
  // leaves both slots as they were: no answer, but no failure either.
  std::lock_guard lock(mu);
  if (!reply) {
    keepFirstError(err, reply.error());
  } else if (keep(*reply)) {
    answer = std::move(*reply);
  }
}

constexpr auto kAnyAnswer = [](const auto&) { return true; };

// Which providers one fetch pass asks.
struct fetchPlan {
  bool tmdb = false;
  bool anilist = false;
  bool imdb = false;
  bool tvdb = false;
  bool tvmaze = false;
};

// What the providers of one fetch pass answered.
struct fetchAnswers {
  std::optional<tmdb::MetadataResult> tmdb;
  std::optional<tmdb::AniListMetadataResult> anilist;
  std::optional<imdb::Info> imdb;
  std::optional<tvdb::ExternalMatch> tvdb;
  std::optional<tvmaze::SearchResult> tvmaze;
};

// The provider steps of one resolution over its working state: the TMDB lookup by IMDb id, the
// staged title searches, and the fetch passes that read the records and the ids they carry.
class externalIDLookups {
 public:
  // Build this only after the category preference and seedIDs have been applied: the search
  // category is copied from st here and does not follow later changes. Context, service, metadata
  // and state are held by reference and must outlive the object.
  externalIDLookups(const Context& ctx, Service& service, const api::PreparedMetadata& meta, resolution& st)
      : ctx_(ctx),
        service_(service),
        log_(service.logger()),
        meta_(meta),
        st_(st),
        clients_(service.ensureExternalClients()),
        searchCategory_(normalizeCategory(st.ids.Category)),
        searchYear_(resolveSearchYear(meta)),
        unattended_(meta.Options.InteractionMode == api::kInteractionUnattended ||
                    meta.Options.InteractionMode == api::kInteractionUnattendedConfirm),
        debug_(meta.Options.Debug),
        addLogo_(service.cfg().Description.AddLogo) {
    std::tie(primaryTitle_, secondaryTitle_) = resolveSearchTitles(meta);
    // A blank override counts as none, because applyOriginalLanguage and the provider inputs go by
    // whether the text is empty.
    if (meta.MetadataOverrides.OriginalLanguage) {
      originalLanguage_ = std::string(strings::TrimSpace(*meta.MetadataOverrides.OriginalLanguage));
    }
  }

  const Service::externalClients& clients() const { return clients_; }

  void lookupTMDBByIMDb();
  void searchStages();
  // Asked afresh before each pass, from the current state. A missing TVDB record counts although
  // fetchPlan has no entry for it, because fetchPass reads that record itself through
  // refreshTVDBSeries.
  bool passNeeded() const {
    return tmdbFetchNeeded() || anilistNeeded() || imdbFetchNeeded() || tvdbRecordNeeded() || tvmazeRecordNeeded() ||
           tvdbLookupNeeded() || tvmazeSearchNeeded();
  }
  void fetchPass(bool nameFallback);
  void replaceEpisodeIDWithSeries();

 private:
  // Computed on every call and not stored, because a category found by one lookup can turn the
  // TVDB and TVmaze steps on or off for the next.
  bool treatedAsTV() const { return shouldUseTVDBForCategory(meta_, st_.ids); }
  bool tmdbFetchNeeded() const;
  bool anilistNeeded() const;
  bool imdbFetchNeeded() const;
  bool tvdbRecordNeeded() const;
  bool tvmazeRecordNeeded() const;
  // Looks for an unknown TVDB id, which needs an IMDb or TMDB id to start from. Reading the record
  // of a known id is tvdbRecordNeeded's concern.
  bool tvdbLookupNeeded() const {
    return treatedAsTV() && !st_.tvdbOv.set && st_.ids.TVDBID == 0 && (st_.ids.IMDBID != 0 || st_.ids.TMDBID != 0);
  }
  // One search serves two needs: the record of a known TVmaze id, or an unknown id that can be
  // found through IMDb or TVDB.
  bool tvmazeSearchNeeded() const {
    return treatedAsTV() && (tvmazeRecordNeeded() ||
                             (!st_.tvmazeSet && st_.ids.TVmazeID == 0 && (st_.ids.IMDBID != 0 || st_.ids.TVDBID != 0)));
  }

  void searchStage(int64_t year, bool needTMDB, bool needIMDB);
  fetchPlan planPass(bool nameFallback);
  fetchAnswers fetch(const fetchPlan& plan, bool nameFallback);
  void applyTMDB(const tmdb::MetadataResult& r);
  void applyAniList(const fetchPlan& plan, const std::optional<tmdb::AniListMetadataResult>& r);
  void applyTVDBMatch(const tvdb::ExternalMatch& r);
  void refreshTVDBSeries(const std::string& seriesName);
  void applyTVmaze(const tvmaze::SearchResult& r);
  void applyOriginalLanguage();

  const Context& ctx_;
  Service& service_;
  api::Logger& log_;
  const api::PreparedMetadata& meta_;
  resolution& st_;
  Service::externalClients clients_;
  std::string searchCategory_;
  std::string primaryTitle_, secondaryTitle_;
  int64_t searchYear_ = 0;
  std::string originalLanguage_;
  bool unattended_ = false;
  bool debug_ = false;
  bool addLogo_ = false;
};

// A record is reused when it carries the resolved id and has a title. If logos are wanted, a
// record without one is fetched again, but only until logoRetried is set.
bool externalIDLookups::tmdbFetchNeeded() const {
  if (!clients_.tmdb || st_.ids.TMDBID == 0) return false;
  const auto& r = st_.records.TMDB;
  return !r || st_.ids.TMDBID <= 0 || r->TMDBID != st_.ids.TMDBID || strings::TrimSpace(r->Title).empty() ||
         (addLogo_ && strings::TrimSpace(r->Logo).empty() && !st_.logoRetried);
}

// A record for another MAL id counts as missing. Once AniList has been asked, the answer is no,
// whatever came back.
bool externalIDLookups::anilistNeeded() const {
  return clients_.anilist && st_.ids.MALID != 0 &&
         (!st_.records.AniList || st_.records.AniList->MALID != st_.ids.MALID) && !st_.anilistTried;
}

// Also what brings in the series after replaceEpisodeIDWithSeries: that step resets the episode's
// record, so the second pass finds none and fetches the new id.
bool externalIDLookups::imdbFetchNeeded() const {
  if (!clients_.imdb || st_.ids.IMDBID == 0) return false;
  const auto& r = st_.records.IMDB;
  return !r || st_.ids.IMDBID <= 0 || r->IMDBID != st_.ids.IMDBID || strings::TrimSpace(r->Title).empty();
}

bool externalIDLookups::tvdbRecordNeeded() const {
  if (!clients_.tvdb || !treatedAsTV() || st_.ids.TVDBID == 0) return false;
  const auto& r = st_.records.TVDB;
  // Either name is enough, so the bare record that applyTVDBMatch creates counts as usable when
  // the match had a name.
  bool usable = r && st_.ids.TVDBID >= 1 && r->TVDBID == st_.ids.TVDBID &&
                !(strings::TrimSpace(r->NameEnglish).empty() && strings::TrimSpace(r->Name).empty());
  return !usable;
}

bool externalIDLookups::tvmazeRecordNeeded() const {
  if (!clients_.tvmaze || !treatedAsTV() || st_.ids.TVmazeID == 0) return false;
  const auto& r = st_.records.TVmaze;
  return !r || st_.ids.TVmazeID <= 0 || r->TVmazeID != st_.ids.TVmazeID || strings::TrimSpace(r->Name).empty();
}

// Runs before the title searches, since an id mapping is firmer than a match by title. A failure
// is only logged, as searchStages can still find the id.
void externalIDLookups::lookupTMDBByIMDb() {
  if (!clients_.tmdb || st_.tmdbOv.set || st_.ids.TMDBID != 0 || st_.ids.IMDBID == 0) return;
  log_.Debugf("metadata: external ids lookup tmdb from imdb=%d", st_.ids.IMDBID);
  tmdb::FindInput in;
  in.IMDbID = ttID(st_.ids.IMDBID);
  in.TVDBID = st_.ids.TVDBID;
  in.SearchYear = searchYear_;
  in.Filename = primaryTitle_;
  in.CategoryPreference = searchCategory_;
  // No IMDb record has been fetched in this run yet, so the release's own titles and year stand in
  // for it.
  in.IMDbInfo = tmdb::IMDbInfo{};
  in.IMDbInfo->Title = primaryTitle_;
  in.IMDbInfo->OriginalTitle = secondaryTitle_;
  in.IMDbInfo->Year = searchYear_;
  in.Unattended = unattended_;
  in.Debug = debug_;
  auto found = clients_.tmdb->FindByExternalID(ctx_, in);
  if (!found) {
    log_.Warnf("metadata: tmdb external lookup failed: %v", found.error());
    return;
  }
  if (found->TMDBID != 0) {
    st_.ids.TMDBID = found->TMDBID;
    st_.ids.SourceTMDB = "tmdb_external";
    if (st_.ids.Category.empty() && !found->Category.empty()) {
      st_.ids.Category = strings::ToUpper(strings::TrimSpace(found->Category));
    }
  }
  // Candidates are kept even when no id was settled, so the user can still choose among them.
  if (!found->Candidates.empty()) {
    st_.candidates.TMDB = mapTMDBCandidates(found->Candidates, found->Category);
    st_.candidates.TMDBAutoSelected = found->AutoSelected;
  }
}

// The title searches year by year (the release's, one later, one earlier, then none) until both
// ids are known.
void externalIDLookups::searchStages() {
  const bool tmdbNeeded = clients_.tmdb && !st_.tmdbOv.set && st_.ids.TMDBID == 0;
  const bool imdbNeeded = !st_.imdbOv.set && st_.ids.IMDBID == 0;
  if (!tmdbNeeded && !imdbNeeded) return;
  std::vector<int64_t> stages;
  if (searchYear_ > 0) {
    for (int64_t y : {searchYear_, searchYear_ + 1, searchYear_ - 1, int64_t{0}}) {
      // For 2001 the stages are 2001, 2002, 2000 and 0, where 0 means no year. Duplicates are
      // skipped: for year 1 the earlier year is already 0, which leaves 1, 2, 0.
      if (y >= 0 && std::find(stages.begin(), stages.end(), y) == stages.end()) stages.push_back(y);
    }
  } else {
    stages.push_back(0);
  }
  log_.Debugf("metadata: external ids search filename=%q year=%d stages=%v unattended=%t category=%q tmdb=%t imdb=%t",
              primaryTitle_, searchYear_, stages, unattended_, searchCategory_, tmdbNeeded, imdbNeeded);
  for (int64_t year : stages) {
    if (st_.ids.TMDBID != 0 && st_.ids.IMDBID != 0) break;
    // Checked again for each stage, so a provider that has its id is not asked again: if TMDB
    // matches in 2001 and IMDb does not, the 2002 stage searches IMDb alone.
    const bool needT = st_.ids.TMDBID == 0 && clients_.tmdb && !st_.tmdbOv.set;
    const bool needI = st_.ids.IMDBID == 0 && !st_.imdbOv.set;
    if (!needT && !needI) break;
    searchStage(year, needT, needI);
  }
}

// The two searches write to local slots under slotMu. The shared state is changed only after both
// have ended, which is why the part below needs no lock.
void externalIDLookups::searchStage(int64_t year, bool needT, bool needI) {
  log_.Debugf("metadata: external ids search stage year=%d tmdb_needed=%t imdb_needed=%t", year, needT, needI);
  std::mutex slotMu;
  std::optional<tmdb::SearchOutcome> tmdbOut;
  std::optional<imdb::SearchResult> imdbOut;
  std::vector<sideTask> tasks;
  if (needT) {
    tasks.push_back(
        {[&](const Context& c) {
           tmdb::SearchInput in;
           in.Filename = primaryTitle_;
           in.SearchYear = year;
           in.Category = searchCategory_;
           in.SecondaryTitle = secondaryTitle_;
           in.Unattended = unattended_;
           // For a known series the search is told not to switch category.
           in.DontSwitch = strings::EqualFold(searchCategory_, "TV");
           in.Debug = debug_;
           auto r = clients_.tmdb->SearchID(c, in);
           std::lock_guard lock(slotMu);
           if (r) {
             tmdbOut = std::move(*r);
           } else {
             log_.Warnf("metadata: tmdb search failed (year=%d): %v", year, r.error());
           }
         },
         [&](const Error& fault) { log_.Warnf("metadata: tmdb search failed (year=%d): %v", year, fault); }});
  }
  if (needI) {
    // The category is copied when the task is made, so it includes one that an earlier stage
    // found. The TMDB search above uses the value fixed at construction.
    tasks.push_back(
        {[&, category = st_.ids.Category](const Context& c) {
           imdb::SearchInput in;
           in.Filename = primaryTitle_;
           in.SearchYear = year;
           in.Category = category;
           in.SecondaryTitle = secondaryTitle_;
           in.UntouchedFilename = pathutil::Base(meta_.SourcePath);
           in.Unattended = unattended_;
           in.Debug = debug_;
           auto r = clients_.imdb->Search(c, in);
           std::lock_guard lock(slotMu);
           if (r) {
             imdbOut = std::move(*r);
           } else {
             log_.Warnf("metadata: imdb search failed (year=%d): %v", year, r.error());
           }
         },
         [&](const Error& fault) { log_.Warnf("metadata: imdb search failed (year=%d): %v", year, fault); }});
  }
  runSideBySide(ctx_, tasks);
  int64_t tFound = 0, iFound = 0;
  if (needT && tmdbOut) {
    tFound = tmdbOut->TMDBID;
    if (tmdbOut->TMDBID != 0) {
      st_.ids.TMDBID = tmdbOut->TMDBID;
      st_.ids.SourceTMDB = "tmdb_search";
      // A category found by search fills a gap but does not replace one already known.
      if (st_.ids.Category.empty()) st_.ids.Category = strings::ToUpper(strings::TrimSpace(tmdbOut->Category));
    }
    // The first non-empty list wins. Later stages with a looser year, and this search after
    // lookupTMDBByIMDb, leave it alone.
    if (st_.candidates.TMDB.empty() && !tmdbOut->Candidates.empty()) {
      st_.candidates.TMDB = mapTMDBCandidates(tmdbOut->Candidates, tmdbOut->Category);
      st_.candidates.TMDBAutoSelected = tmdbOut->AutoSelected;
    }
  }
  if (needI && imdbOut) {
    iFound = imdbOut->IMDbID;
    if (imdbOut->IMDbID != 0) {
      st_.ids.IMDBID = imdbOut->IMDbID;
      st_.ids.SourceIMDB = "imdb_search";
    }
    if (st_.candidates.IMDB.empty() && !imdbOut->Candidates.empty()) {
      st_.candidates.IMDB = mapIMDBCandidates(imdbOut->Candidates);
      st_.candidates.IMDBAutoSelected = imdbOut->AutoSelected;
    }
  }
  log_.Debugf("metadata: external ids search stage result year=%d tmdb=%d imdb=%d", year, tFound, iFound);
}

// One pass: the providers whose records or ids are still missing are asked side by side, then
// their answers are taken in a fixed order, each filling only ids still empty.
void externalIDLookups::fetchPass(bool nameFallback) {
  // The order of the steps below matters. TMDB comes first because it can supply the IMDb, TVDB
  // and MAL ids and the category the later steps depend on. All requests of the plan used the ids
  // from before the pass, so a record for an id learned here, apart from TVDB's, has to wait for
  // the next pass.
  const fetchPlan plan = planPass(nameFallback);
  const fetchAnswers answers = fetch(plan, nameFallback);
  if (answers.tmdb) applyTMDB(*answers.tmdb);
  applyAniList(plan, answers.anilist);
  if (answers.imdb) st_.records.IMDB = mapIMDBMetadata(*answers.imdb);
  std::string seriesName;
  if (answers.tvdb) {
    seriesName = answers.tvdb->Name;
    applyTVDBMatch(*answers.tvdb);
  }
  // Tested after the TMDB and TVDB answers are applied, so a TVDB id learned a moment ago gets its
  // series record in this same pass.
  if (clients_.tvdb && treatedAsTV() && st_.ids.TVDBID != 0) refreshTVDBSeries(seriesName);
  if (answers.tvmaze) applyTVmaze(*answers.tvmaze);
  // Must stay last, or a record stored after it would keep the provider's language instead of the
  // user's.
  applyOriginalLanguage();
}

fetchPlan externalIDLookups::planPass(bool nameFallback) {
  fetchPlan plan;
  plan.tmdb = tmdbFetchNeeded();
  // Set after tmdbFetchNeeded has read the flag: the other way round, a record that lacks nothing
  // but its logo would not be fetched at all.
  if (plan.tmdb && addLogo_) st_.logoRetried = true;
  plan.anilist = anilistNeeded();
  if (plan.anilist) st_.anilistTried = true;
  plan.imdb = imdbFetchNeeded();
  plan.tvdb = tvdbLookupNeeded() && clients_.tvdb;
  plan.tvmaze = tvmazeSearchNeeded() && clients_.tvmaze;
  log_.Debugf("metadata: external ids fetch tmdb=%t imdb=%t tvdb=%t tvmaze=%t anilist=%t tvmaze_name_fallback=%t",
              plan.tmdb, plan.imdb, plan.tvdb, plan.tvmaze, plan.anilist, nameFallback);
  if (!plan.tvdb && st_.ids.TVDBID != 0) {
    log_.Debugf("metadata: external ids tvdb lookup skipped id=%d source=%s", st_.ids.TVDBID, st_.ids.SourceTVDB);
  }
  if (!plan.tvmaze && st_.ids.TVmazeID != 0) {
    log_.Debugf("metadata: external ids tvmaze lookup skipped id=%d source=%s", st_.ids.TVmazeID, st_.ids.SourceTVmaze);
  }
  return plan;
}

fetchAnswers externalIDLookups::fetch(const fetchPlan& plan, bool nameFallback) {
  std::mutex slotMu;
  fetchAnswers ans;
  // The tasks share one copy of the ids, taken before any of them starts.
  const api::ExternalIDs ids = st_.ids;
  const auto& imdbRecord = st_.records.IMDB;
  // Tells the TVDB lookup about television films and specials. It is read from the IMDb record
  // held before this pass, so it is false while that record is still to be fetched.
  const bool tvMovie =
      ids.IMDBID != 0 && imdbRecord && !strings::TrimSpace(imdbRecord->Type).empty() &&
      (imdbTypeContains(imdbRecord->Type, "tv movie") || imdbTypeContains(imdbRecord->Type, "tv special") ||
       imdbTypeContains(imdbRecord->Type, "tvmovie"));
  std::vector<sideTask> tasks;
  // A provider whose call throws has failed, as one that answers an error has.
  auto keepIn = [&slotMu](std::optional<Error>& slot) {
    return [&slotMu, &slot](const Error& fault) {
      std::lock_guard lock(slotMu);
      keepFirstError(slot, fault);
    };
  };
  if (plan.tmdb) {
    tasks.push_back({[&](const Context& c) {
                       tmdb::MetadataInput in;
                       in.TMDBID = ids.TMDBID;
                       in.Category = ids.Category;
                       in.IMDbID = ids.IMDBID;
                       in.TVDBID = ids.TVDBID;
                       in.SearchYear = searchYear_;
                       in.ManualLanguage = originalLanguage_;
                       in.Filename = primaryTitle_;
                       in.Debug = debug_;
                       in.AddLogo = addLogo_;
                       in.LogoLanguages = descriptionLogoLanguages(service_.cfg().Description.LogoLanguage);
                       settleAnswer(slotMu, clients_.tmdb->FetchMetadata(c, in), ans.tmdb, st_.tmdbErr, kAnyAnswer);
                     },
                     keepIn(st_.tmdbErr)});
  }
  if (plan.anilist) {
    tasks.push_back({[&](const Context& c) {
                       // An answer with neither a MAL nor an AniList id identifies nothing and is
                       // dropped without being counted as an error.
                       settleAnswer(
                           slotMu, clients_.anilist->FetchAniListMetadata(c, ids.MALID), ans.anilist, st_.anilistErr,
                           [](const tmdb::AniListMetadataResult& r) { return r.MALID != 0 || r.AniListID != 0; });
                     },
                     keepIn(st_.anilistErr)});
  }
  if (plan.imdb) {
    tasks.push_back({[&](const Context& c) {
                       settleAnswer(slotMu, clients_.imdb->GetInfo(c, ttID(ids.IMDBID), originalLanguage_, debug_),
                                    ans.imdb, st_.imdbErr, kAnyAnswer);
                     },
                     keepIn(st_.imdbErr)});
  }
  if (plan.tvdb) {
    tasks.push_back({[&](const Context& c) {
                       // Ids that are not known go in as empty texts. An answer with TVDB id 0 is
                       // treated as no match, not as a failure.
                       auto r = clients_.tvdb->GetByExternalID(c, ttID(ids.IMDBID),
                                                               ids.TMDBID ? std::to_string(ids.TMDBID) : "", tvMovie);
                       settleAnswer(slotMu, std::move(r), ans.tvdb, st_.tvdbErr,
                                    [](const tvdb::ExternalMatch& m) { return m.TVDBID != 0; });
                     },
                     keepIn(st_.tvdbErr)});
  }
  if (plan.tvmaze) {
    tasks.push_back({[&](const Context& c) {
                       tvmaze::SearchInput in;
                       in.Filename = primaryTitle_;
                       in.Year = searchYear_ > 0 ? std::to_string(searchYear_) : "";
                       in.ImdbID = ttID(ids.IMDBID);
                       in.TVDBID = ids.TVDBID != 0 ? std::to_string(ids.TVDBID) : "";
                       if (meta_.ReleaseNameOverrides.ManualDate) {
                         in.ManualDate = std::string(strings::TrimSpace(*meta_.ReleaseNameOverrides.ManualDate));
                       }
                       // A known TVmaze id is passed along, 0 if there is none. The first pass
                       // then searches strictly by ids, and only the second, with nameFallback
                       // set, may fall back to the title.
                       in.ManualID = ids.TVmazeID;
                       in.StrictIDOnly = !nameFallback;
                       in.AllowNameFallback = nameFallback;
                       in.Debug = debug_;
                       settleAnswer(slotMu, clients_.tvmaze->Search(c, in), ans.tvmaze, st_.tvmazeErr,
                                    [](const tvmaze::SearchResult& r) { return r.SelectedID != 0; });
                     },
                     keepIn(st_.tvmazeErr)});
  }
  runSideBySide(ctx_, tasks);
  return ans;
}

// Stores the record and takes over the ids it carries, each only into an empty slot without an
// override.
void externalIDLookups::applyTMDB(const tmdb::MetadataResult& r) {
  st_.records.TMDB = mapTMDBMetadata(st_.ids, r);
  if (!st_.imdbOv.set && st_.ids.IMDBID == 0 && r.IMDbID != 0) {
    st_.ids.IMDBID = r.IMDbID;
    st_.ids.SourceIMDB = "tmdb";
  }
  // Comes before the TVDB check because treatedAsTV reads the category: a type that normalizes to
  // TV lets the TVDB id be accepted in the same call.
  if (st_.ids.Category.empty() && !strings::TrimSpace(r.TMDBType).empty()) {
    st_.ids.Category = normalizeCategory(r.TMDBType);
  }
  if (treatedAsTV() && !st_.tvdbOv.set && st_.ids.TVDBID == 0 && r.TVDBID != 0) {
    st_.ids.TVDBID = r.TVDBID;
    st_.ids.SourceTVDB = "tmdb";
  }
  // The one id here that also respects a cleared override: a user who removed the MAL id does not
  // get it back from TMDB.
  if (!st_.malOv.set && !st_.malOv.cleared && st_.ids.MALID == 0 && r.MALID != 0) {
    st_.ids.MALID = r.MALID;
    st_.ids.SourceMAL = "tmdb";
  }
}

// An asked AniList that found nothing drops the stored record.
void externalIDLookups::applyAniList(const fetchPlan& plan, const std::optional<tmdb::AniListMetadataResult>& r) {
  // An empty answer can mean that AniList was not asked, failed, or found nothing. The plan tells
  // the first apart from the others, so a stored record stays when there was no reason to ask.
  if (r) {
    st_.records.AniList = mapAniListMetadata(*r);
    st_.recordsChanged = true;
  } else if (plan.anilist && st_.records.AniList) {
    st_.records.AniList.reset();
    st_.recordsChanged = true;
  }
}

void externalIDLookups::applyTVDBMatch(const tvdb::ExternalMatch& r) {
  if (!st_.tvdbOv.set && st_.ids.TVDBID == 0) {
    st_.ids.TVDBID = r.TVDBID;
    st_.ids.SourceTVDB = "tvdb";
  }
  // Gives the release at least the id and name from the match. If the series request that follows
  // fails, this bare record remains; if it succeeds, the full data is merged into it.
  if (!st_.records.TVDB || st_.records.TVDB->TVDBID == 0) {
    api::TVDBMetadata bare;
    bare.TVDBID = r.TVDBID;
    bare.Name = r.Name;
    st_.records.TVDB = bare;
  }
}

// The series record of the known TVDB id, merged into what the pass has.
void externalIDLookups::refreshTVDBSeries(const std::string& seriesName) {
  auto series = clients_.tvdb->GetSeriesMetadataWithLanguage(ctx_, st_.ids.TVDBID, "");
  // The second call is a fallback without a language. Only if it fails too is an error kept, and
  // then it is the second one; the record already in place is left as it was.
  if (!series) series = clients_.tvdb->GetSeriesMetadata(ctx_, st_.ids.TVDBID);
  if (!series) {
    keepFirstError(st_.tvdbErr, series.error());
    return;
  }
  auto mapped = mapTVDBMetadata(st_.ids.TVDBID, seriesName, *series);
  if (st_.records.TVDB) {
    mergeTVDBMetadata(&*st_.records.TVDB, mapped);
  } else {
    st_.records.TVDB = mapped;
  }
  if (st_.records.TVDB) {
    const auto& t = *st_.records.TVDB;
    log_.Tracef(
        "metadata: tvdb year resolved id=%d first_aired_year=%d naming_year=%d naming_year_source=%q "
        "naming_year_confidence=%q naming_eligible=%t",
        st_.ids.TVDBID, parseYearFromDate(t.FirstAired), t.YearFromAlias ? t.Year : 0, t.YearSource, t.YearConfidence,
        t.YearFromAlias);
  }
}

// Runs only for an answer with a selected id, since fetch rejects the others. A TVDB id gained
// here comes after refreshTVDBSeries in the pass, so its record is read in the second pass if one
// follows.
void externalIDLookups::applyTVmaze(const tvmaze::SearchResult& r) {
  if (!st_.tvmazeSet && st_.ids.TVmazeID == 0) {
    st_.ids.TVmazeID = r.SelectedID;
    st_.ids.SourceTVmaze = "tvmaze";
  }
  if (!st_.imdbOv.set && st_.ids.IMDBID == 0 && r.IMDBID != 0) {
    st_.ids.IMDBID = r.IMDBID;
    st_.ids.SourceIMDB = "tvmaze";
  }
  if (treatedAsTV() && !st_.tvdbOv.set && st_.ids.TVDBID == 0 && r.TVDBID != 0) {
    st_.ids.TVDBID = r.TVDBID;
    st_.ids.SourceTVDB = "tvmaze";
  }
  st_.records.TVmaze = mapTVmazeMetadata(r);
}

void externalIDLookups::applyOriginalLanguage() {
  // TVmaze keeps the value in a field called Language; the other records call it OriginalLanguage.
  if (originalLanguage_.empty()) return;
  if (st_.records.TMDB) st_.records.TMDB->OriginalLanguage = originalLanguage_;
  if (st_.records.IMDB) st_.records.IMDB->OriginalLanguage = originalLanguage_;
  if (st_.records.TVDB) st_.records.TVDB->OriginalLanguage = originalLanguage_;
  if (st_.records.TVmaze) st_.records.TVmaze->Language = originalLanguage_;
}

// An IMDb episode id is replaced by its series' id.
void externalIDLookups::replaceEpisodeIDWithSeries() {
  // The episode lookup is an extra interface that an IMDb client may lack; the cast then gives
  // null and the id stays. The step belongs between the two passes: the first has to supply the
  // record's type, and the second fetches the series in its place.
  auto episodes = std::dynamic_pointer_cast<imdbEpisodeClient>(clients_.imdb);
  if (!episodes || !treatedAsTV() || !st_.records.IMDB ||
      !strings::EqualFold(strings::TrimSpace(st_.records.IMDB->Type), "tvEpisode")) {
    return;
  }
  auto ep = episodes->GetEpisodeInfo(ctx_, ttID(st_.ids.IMDBID), debug_);
  if (!ep) {
    log_.Debugf("metadata: imdb episode parent lookup failed");
    return;
  }
  int64_t series = metautil::ParseIMDbNumeric(ep->Series.SeriesID);
  // A parent id that reads as 0, or equals the present id, changes nothing. Otherwise the
  // episode's record is dropped as well, since it no longer belongs to the id.
  if (series != 0 && series != st_.ids.IMDBID) {
    st_.ids.IMDBID = series;
    st_.ids.SourceIMDB = "imdb_episode_parent";
    st_.records.IMDB.reset();
    st_.recordsChanged = true;
    log_.Debugf("metadata: imdb episode id adjusted to parent series id=%d", series);
  }
}

// Called before keepHeldRecordsOfFailedLookups, so the last line shows what the lookups left and
// not what is restored afterwards.
void logResolution(api::Logger& log, const resolution& st) {
  if (st.tmdbErr) log.Warnf("metadata: tmdb metadata lookup failed: %v", *st.tmdbErr);
  if (st.imdbErr) log.Warnf("metadata: imdb metadata lookup failed: %v", *st.imdbErr);
  if (st.tvdbErr) log.Warnf("metadata: tvdb lookup failed: %v", *st.tvdbErr);
  if (st.tvmazeErr) log.Warnf("metadata: tvmaze lookup failed: %v", *st.tvmazeErr);
  if (st.anilistErr) log.Warnf("metadata: anilist lookup failed: %v", *st.anilistErr);
  log.Debugf("metadata: external ids resolved tmdb=%d(%s) imdb=%d(%s) tvdb=%d(%s) tvmaze=%d(%s) mal=%d(%s)",
             st.ids.TMDBID, st.ids.SourceTMDB, st.ids.IMDBID, st.ids.SourceIMDB, st.ids.TVDBID, st.ids.SourceTVDB,
             st.ids.TVmazeID, st.ids.SourceTVmaze, st.ids.MALID, st.ids.SourceMAL);
  log.Debugf("metadata: external metadata fetched tmdb=%t imdb=%t tvdb=%t tvmaze=%t anilist=%t bluray=%t",
             st.records.TMDB.has_value(), st.records.IMDB.has_value(), st.records.TVDB.has_value(),
             st.records.TVmaze.has_value(), st.records.AniList.has_value(), st.records.Bluray.has_value());
}

// A resolved TV or movie category replaces a different one on the stored release.
Status persistResolvedCategory(const Context& ctx, api::MetadataRepository& repo, api::Logger& log,
                               const std::string& sourcePath, const std::string& category, Time now) {
  std::string cat = api::NormalizeCategory(category);
  if (cat != "TV" && cat != "MOVIE") return {};
  auto row = repo.GetByPath(ctx, sourcePath);
  if (!row) {
    // A release with no stored row has nothing to correct, so this is success and no row is
    // created.
    if (errors::Is(row.error(), ErrNotFound)) return {};
    return Unexpected(Errorf("metadata: load stored metadata for resolved category: %w", row.error()));
  }
  // Returns before the save when the category already agrees, which also leaves the row's update
  // time untouched.
  if (api::NormalizeCategory(row->Category.value) == cat) return {};
  row->Category = api::Category(cat);
  row->UpdatedAt = now;
  if (auto s = repo.Save(ctx, *row); !s) {
    return Unexpected(Errorf("metadata: persist resolved release category: %w", s.error()));
  }
  log.Debugf("metadata: persisted resolved release category path=%q category=%q", sourcePath, cat);
  return {};
}

// A lookup that failed keeps the record the release already held for the same id: a service
// that is down for a moment must not wipe out what was fetched before, nor store that loss.
void keepHeldRecordsOfFailedLookups(const api::PreparedMetadata& meta, resolution& st) {
  if (!sourceScopedMetadataMatches(meta.ExternalMetadata.SourcePath, meta.SourcePath)) return;
  // Works on a copy cut down to the final ids, so a record for another title cannot return: a held
  // IMDb record 100 is dropped when 200 was resolved.
  api::ExternalMetadata held = meta.ExternalMetadata;
  (void)invalidateMismatchedProviderMetadata(&held, st.ids);
  auto keep = [&](auto& rec, const auto& heldRec, const std::optional<Error>& failed) {
    // All three conditions must hold. When a provider answered without error and there is still no
    // record, the held one is not restored.
    if (!rec && heldRec && failed) {
      rec = heldRec;
      st.recordsChanged = true;
    }
  };
  keep(st.records.TMDB, held.TMDB, st.tmdbErr);
  keep(st.records.IMDB, held.IMDB, st.imdbErr);
  keep(st.records.TVDB, held.TVDB, st.tvdbErr);
  keep(st.records.TVmaze, held.TVmaze, st.tvmazeErr);
}

Status persistResolution(const Context& ctx, api::MetadataRepository& repo, api::Logger& log,
                         api::PreparedMetadata& meta, resolution& st) {
  // Ids and records share one timestamp, so both show the same moment of resolution.
  Time now = Time::Now().UTC();
  st.ids.UpdatedAt = now;
  st.records.UpdatedAt = now;
  if (!st.ids.Category.empty()) {
    meta.Release.Category = st.ids.Category;
    // Comes first, so a failure here returns before the ids or records are written.
    POMEX_RETURN_IF_ERROR(persistResolvedCategory(ctx, repo, log, meta.SourcePath, st.ids.Category, now));
  }
  if (auto s = repo.SaveExternalIDs(ctx, st.ids); !s) {
    return Unexpected(Errorf("metadata: save external ids: %w", s.error()));
  }
  const auto& rec = st.records;
  // Skips the write when there are no records and none was dropped. If one was dropped, the
  // emptied set is saved, or the old record would come back on the next load.
  if (st.recordsChanged || rec.TMDB || rec.IMDB || rec.TVDB || rec.TVmaze || rec.AniList || rec.Bluray) {
    if (auto s = repo.SaveExternalMetadata(ctx, st.records); !s) {
      return Unexpected(Errorf("metadata: save external metadata: %w", s.error()));
    }
  }
  return {};
}

}  // namespace

Result<api::PreparedMetadata> Service::ResolveExternalIDs(const Context& parent, api::PreparedMetadata meta) {
  if (parent.Done()) return Unexpected(canceledError(parent));
  if (!repo_ || strings::TrimSpace(meta.SourcePath).empty()) return Unexpected(ErrInvalidInput);
  // The collector travels inside the context, so code deep in the provider calls can add a warning
  // without seeing meta. The list is copied into meta at the end.
  auto warnings = std::make_shared<metautil::LookupWarnings>();
  Context ctx = metautil::WithLookupWarnings(parent, warnings);

  resolution st;
  POMEX_RETURN_IF_ERROR(loadStartingState(ctx, *repo_, meta, st));
  // The preference replaces a category taken from the stored ids; if it is empty, the stored one
  // stays.
  if (auto pref = resolveCategoryPreference(meta); !pref.empty()) st.ids.Category = pref;
  logger_->Debugf("metadata: external ids start path=%q category=%q", meta.SourcePath, st.ids.Category);
  seedIDs(meta, st);
  logger_->Debugf("metadata: external ids initial tmdb=%d(%s) imdb=%d(%s) tvdb=%d(%s)", st.ids.TMDBID,
                  st.ids.SourceTMDB, st.ids.IMDBID, st.ids.SourceIMDB, st.ids.TVDBID, st.ids.SourceTVDB);
  // Has to follow seedIDs, because overrides may have changed the ids: a stored TMDB record 603
  // must not survive an override to 604.
  if (invalidateMismatchedProviderMetadata(&st.records, st.ids)) st.recordsChanged = true;

  externalIDLookups lookups(ctx, *this, meta, st);
  // Without a key the TMDB client is never made, so it cannot say so itself.
  if (!lookups.clients().tmdb && strings::TrimSpace(cfg_.MainSettings.TMDBAPI).empty()) {
    metautil::AddLookupWarning(ctx, std::string(tmdb::kMissingKeyWarning));
  }
  lookups.lookupTMDBByIMDb();
  lookups.searchStages();
  // At most two passes run. This one accepts TVmaze matches by id alone; it can also bring new ids
  // and the type that reveals an IMDb episode. The second picks up what is still missing and
  // allows a search by name.
  if (lookups.passNeeded()) lookups.fetchPass(false);
  lookups.replaceEpisodeIDWithSeries();
  if (lookups.passNeeded()) lookups.fetchPass(true);

  // Decided here because the category may have become known only during the lookups. A TVDB id
  // seeded for what proves to be a film is removed with its label and record before episode data
  // is read or anything is saved.
  if (!shouldUseTVDBForCategory(meta, st.ids)) {
    st.ids.TVDBID = 0;
    st.ids.SourceTVDB.clear();
    st.records.TVDB.reset();
  }
  // The reference points into lookups, which owns the shared pointers. The raw pointers passed
  // below stay valid until this function returns.
  const externalClients& clients = lookups.clients();
  meta = applyTVEpisodeMetadata(ctx, &st.ids, &st.records, clients.tmdb.get(), clients.tvdb.get(), std::move(meta),
                                clients.tvmaze.get());
  applyLocalizedPTBR(ctx, clients.tmdb.get(), cfg_.MainSettings.DBPath, *logger_, meta, st.ids, &st.records);
  logResolution(*logger_, st);
  keepHeldRecordsOfFailedLookups(meta, st);

  // The results reach meta only after they have been saved, so a failed save returns an error and
  // not a half-updated release.
  POMEX_RETURN_IF_ERROR(persistResolution(ctx, *repo_, *logger_, meta, st));
  meta.ExternalIDs = st.ids;
  meta.MALID = st.ids.MALID;
  meta.ExternalIDCandidates = st.candidates;
  meta.ExternalMetadata = st.records;
  for (const auto& w : warnings->List()) addLookupWarning(meta, w);
  return meta;
}

}  // namespace pomex::metadata
