// ResolveExternalIDs: the release's ids and provider records across TMDB (with AniList), IMDb,
// TVDB and TVmaze, seeded from what the record knows, searched, fetched and stored.
#include <algorithm>
#include <filesystem>
#include <mutex>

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
  std::string base = endpoints::Base("tmdb_images");
  return std::string(strings::TrimSuffix(base, "/original")) + "/w342/";
}

const Regexp& reTVFolder() {
  static const Regexp re = Regexp::MustCompile(R"((?i)[\\/](tv|tvshows?|series)[\\/])");
  return re;
}
const Regexp& reTVBase() {
  static const Regexp re = Regexp::MustCompile(
      R"((?i)\bS\d{1,2}(?:E\d{1,3})?\b|\b\d{1,2}x\d{2,3}\b|\b(?:season|series)\s*\d+\b|\b(19\d{2}|20\d{2})[.-]\d{2}[.-]\d{2}\b)");
  return re;
}
const Regexp& reSubsPlease() {
  static const Regexp re = Regexp::MustCompile(R"((?i)subsplease)");
  return re;
}
const Regexp& reSubsPleaseEpisode() {
  static const Regexp re = Regexp::MustCompile(R"((?i)-\s*\d{1,3}\s*\(1080p\))");
  return re;
}
const Regexp& reYear() {
  static const Regexp re = Regexp::MustCompile(R"(\b(19\d{2}|20\d{2})\b)");
  return re;
}
const Regexp& reLeadingYear() {
  static const Regexp re = Regexp::MustCompile(R"(^\s*(19\d{2}|20\d{2})\s*[-:._]\s*(.+?)\s*$)");
  return re;
}
const Regexp& reBracket() {
  static const Regexp re = Regexp::MustCompile(R"([\[\(\{][^\]\)\}]*[\]\)\}])");
  return re;
}

std::string collapse(std::string_view s) { return strings::Join(strings::Fields(s), " "); }

std::string ttID(int64_t id) { return id > 0 ? Sprintf("tt%07d", id) : ""; }

std::vector<std::string> descriptionLogoLanguages(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& part : strings::Split(strings::ReplaceAll(text, ";", ","), ",")) {
    std::string t(strings::TrimSpace(part));
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

bool imdbTypeContains(std::string_view types, std::string_view wanted) {
  for (const auto& p : strings::Split(types, ",")) {
    if (strings::EqualFold(strings::TrimSpace(p), wanted)) return true;
  }
  return false;
}

std::vector<api::ExternalIDCandidate> mapTMDBCandidates(const std::vector<tmdb::Candidate>& in,
                                                        std::string_view category) {
  std::vector<api::ExternalIDCandidate> out;
  std::string cat = normalizeCategory(category);
  for (const auto& c : in) {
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
    if (!poster.empty() && !strings::HasPrefix(lower, "http://") && !strings::HasPrefix(lower, "https://")) {
      poster = tmdbPosterPrefix() + std::string(strings::TrimPrefix(poster, "/"));
    }
    e.PosterURL = poster;
    out.push_back(std::move(e));
  }
  return out;
}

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

std::string resolveTVDBCacheDir(std::string_view dbPath) {
  auto cache = paths::Subdir(dbPath, "cache");
  if (!cache) return "";
  std::string dir = (fs::path(*cache) / "tvdb").string();
  (void)files::MkdirAll(dir, files::kPrivateDirMode);
  return dir;
}

struct overrideFlags {
  bool set = false;
  bool cleared = false;
};

}  // namespace

std::string normalizeCategory(std::string_view text) {
  std::string c = api::NormalizeCategory(text);
  return (c == "TV" || c == "MOVIE") ? c : "";
}

bool isLikelyTV(const api::PreparedMetadata& meta) {
  if (strings::EqualFold(meta.DarodIrarCategory, "TV")) return true;
  if (strings::EqualFold(meta.ExternalIDs.Category, "TV")) return true;
  int64_t season = meta.SeasonInt > 0 ? meta.SeasonInt : meta.Release.Season;
  int64_t episode = meta.EpisodeInt > 0 ? meta.EpisodeInt : meta.Release.Episode;
  if (season > 0 || episode > 0) return true;
  if (!strings::TrimSpace(meta.DailyEpisodeDate).empty()) return true;
  std::string pathText = strings::ReplaceAll(strings::ToLower(strings::TrimSpace(meta.SourcePath)), "\\", "/");
  if (reTVFolder().MatchString(pathText)) return true;
  std::string base = strings::ToLower(pathutil::Base(meta.SourcePath));
  if (reTVBase().MatchString(base)) return true;
  return reSubsPlease().MatchString(pathText) && reSubsPleaseEpisode().MatchString(base);
}

std::string resolveCategoryPreference(const api::PreparedMetadata& meta) {
  if (meta.ReleaseNameOverrides.Category) {
    if (auto c = normalizeCategory(*meta.ReleaseNameOverrides.Category); !c.empty()) return c;
  }
  for (const auto* c : {&meta.ExternalIDs.Category, &meta.Release.Category, &meta.DarodIrarCategory}) {
    if (normalizeCategory(*c) == "MOVIE") return "MOVIE";
  }
  for (const auto& t : meta.TrackerData) {
    if (auto c = normalizeCategory(t.Category.value); !c.empty()) return c;
  }
  for (const auto* c : {&meta.ExternalIDs.Category, &meta.DarodIrarCategory, &meta.Release.Category}) {
    if (auto n = normalizeCategory(*c); !n.empty()) return n;
  }
  return isLikelyTV(meta) ? "TV" : "";
}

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
  std::string_view s = strings::TrimSpace(scope);
  return s.empty() || s == strings::TrimSpace(sourcePath);
}

std::pair<std::string, int64_t> deriveSearchTitleYear(std::string_view text) {
  std::string name(strings::TrimSpace(pathutil::Base(text)));
  if (name.empty() || name == "." || name == "\\") return {"", 0};
  int64_t year = 0;
  if (auto y = reYear().FindString(name); !y.empty()) year = std::atoll(y.c_str());
  std::string cleaned = reBracket().ReplaceAllLiteralString(name, " ");
  cleaned = strings::ReplaceAll(strings::ReplaceAll(cleaned, ".", " "), "_", " ");
  cleaned = collapse(cleaned);
  if (!cleaned.empty()) name = cleaned;
  if (auto m = reLeadingYear().FindStringSubmatch(name); m.size() >= 3) {
    if (year == 0) year = std::atoll(m[1].c_str());
    return {std::string(strings::TrimSpace(m[2])), year};
  }
  std::string noYear = collapse(reYear().ReplaceAllLiteralString(name, " "));
  return {noYear.empty() ? name : noYear, year};
}

std::string normalizeSearchTitle(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  std::string title = deriveSearchTitleYear(t).first;
  return title.empty() ? std::string(t) : title;
}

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
  if (meta.ReleaseNameOverrides.ManualYear) return std::max<int64_t>(*meta.ReleaseNameOverrides.ManualYear, 0);
  if (!strings::TrimSpace(meta.DailyEpisodeDate).empty()) return 0;
  if (meta.ArrYear != 0) return meta.ArrYear;
  if (meta.Release.Year != 0) return meta.Release.Year;
  return std::max<int64_t>(deriveSearchTitleYear(meta.SourcePath).second, 0);
}

Service::externalClients Service::ensureExternalClients() {
  std::lock_guard lock(clientsMu_);
  std::shared_ptr<tmdb::Client> tmdbReal;
  if (!tmdb_) {
    std::string key(strings::TrimSpace(cfg_.MainSettings.TMDBAPI));
    if (!key.empty()) {
      tmdbReal = tmdb::NewClient(nullptr, logger_, key);
      tmdb_ = AdaptTMDB(tmdbReal);
    } else {
      logger_->Debugf("metadata: tmdb client disabled reason=api_key_missing");
    }
  }
  if (!anilist_) {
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
  bool tvmazeSet = false;
  bool recordsChanged = false;
  bool logoRetried = false;
  bool anilistTried = false;
  std::optional<Error> tmdbErr, anilistErr, imdbErr, tvdbErr, tvmazeErr;
};

// Runs the tasks side by side under a context of their own, cancelled once all have ended. A
// failing task never cancels the others.
void runSideBySide(const Context& ctx, const std::vector<std::function<void(const Context&)>>& tasks) {
  auto [taskCtx, cancel] = WithCancel(ctx);
  {
    WaitGroup wg;
    for (const auto& t : tasks) {
      wg.Go([&taskCtx, &t] { t(taskCtx); });
    }
    wg.Wait();
  }
  cancel();
}

}  // namespace

Result<api::PreparedMetadata> Service::ResolveExternalIDs(const Context& parent, api::PreparedMetadata meta) {
  if (parent.Done()) return Unexpected(canceledError(parent));
  if (!repo_ || strings::TrimSpace(meta.SourcePath).empty()) return Unexpected(ErrInvalidInput);
  auto warnings = std::make_shared<metautil::LookupWarnings>();
  Context ctx = metautil::WithLookupWarnings(parent, warnings);

  resolution st;
  st.ids.SourcePath = meta.SourcePath;
  if (meta.StoredDataFresh && sourceScopedMetadataMatches(meta.ExternalIDs.SourcePath, meta.SourcePath)) {
    st.ids = meta.ExternalIDs;
    if (strings::TrimSpace(st.ids.SourcePath).empty()) st.ids.SourcePath = meta.SourcePath;
  }
  if (meta.Options.SkipAutoTorrent) clearTrackerSourcedExternalIDs(&st.ids);
  st.records.SourcePath = meta.SourcePath;
  if (meta.StoredDataFresh && sourceScopedMetadataMatches(meta.ExternalMetadata.SourcePath, meta.SourcePath)) {
    st.records = meta.ExternalMetadata;
    if (strings::TrimSpace(st.records.SourcePath).empty()) st.records.SourcePath = meta.SourcePath;
  } else if (auto stored = repo_->GetExternalMetadata(ctx, meta.SourcePath)) {
    st.records.AniList = stored->AniList;
    st.records.Bluray = stored->Bluray;
  } else if (!errors::Is(stored.error(), ErrNotFound)) {
    return Unexpected(Errorf("metadata: load stored external metadata: %w", stored.error()));
  }

  if (auto pref = resolveCategoryPreference(meta); !pref.empty()) st.ids.Category = pref;
  const std::string searchCategory = normalizeCategory(st.ids.Category);
  logger_->Debugf("metadata: external ids start path=%q category=%q", meta.SourcePath, st.ids.Category);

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

  auto fill = [](int64_t& id, std::string& label, int64_t value, std::string_view source, bool blocked) {
    if (id == 0 && value != 0 && !blocked) {
      id = value;
      label = std::string(source);
    }
  };
  auto blockedBy = [](const overrideFlags& f) { return f.set || f.cleared; };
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
  std::string arrLabel(strings::TrimSpace(meta.ArrSource));
  if (arrLabel.empty()) arrLabel = "arr";
  fill(st.ids.TMDBID, st.ids.SourceTMDB, meta.ArrTMDBID, arrLabel, blockedBy(st.tmdbOv));
  fill(st.ids.IMDBID, st.ids.SourceIMDB, meta.ArrIMDBID, arrLabel, blockedBy(st.imdbOv));
  fill(st.ids.TVDBID, st.ids.SourceTVDB, meta.ArrTVDBID, arrLabel, blockedBy(st.tvdbOv));
  fill(st.ids.TVmazeID, st.ids.SourceTVmaze, meta.ArrTVmazeID, arrLabel, st.tvmazeSet);
  logger_->Debugf("metadata: external ids initial tmdb=%d(%s) imdb=%d(%s) tvdb=%d(%s)", st.ids.TMDBID,
                  st.ids.SourceTMDB, st.ids.IMDBID, st.ids.SourceIMDB, st.ids.TVDBID, st.ids.SourceTVDB);
  if (invalidateMismatchedProviderMetadata(&st.records, st.ids)) st.recordsChanged = true;

  externalClients clients = ensureExternalClients();

  auto [primaryTitle, secondaryTitle] = resolveSearchTitles(meta);
  const int64_t searchYear = resolveSearchYear(meta);
  const std::string originalLanguage = meta.MetadataOverrides.OriginalLanguage
                                           ? std::string(strings::TrimSpace(*meta.MetadataOverrides.OriginalLanguage))
                                           : "";
  const bool unattended = meta.Options.InteractionMode == api::kInteractionUnattended ||
                          meta.Options.InteractionMode == api::kInteractionUnattendedConfirm;
  const bool debug = meta.Options.Debug;

  // TMDB id by the IMDb id.
  if (clients.tmdb && !st.tmdbOv.set && st.ids.TMDBID == 0 && st.ids.IMDBID != 0) {
    logger_->Debugf("metadata: external ids lookup tmdb from imdb=%d", st.ids.IMDBID);
    tmdb::FindInput in;
    in.IMDbID = ttID(st.ids.IMDBID);
    in.TVDBID = st.ids.TVDBID;
    in.SearchYear = searchYear;
    in.Filename = primaryTitle;
    in.CategoryPreference = searchCategory;
    in.IMDbInfo = tmdb::IMDbInfo{};
    in.IMDbInfo->Title = primaryTitle;
    in.IMDbInfo->OriginalTitle = secondaryTitle;
    in.IMDbInfo->Year = searchYear;
    in.Unattended = unattended;
    in.Debug = debug;
    auto found = clients.tmdb->FindByExternalID(ctx, in);
    if (found) {
      if (found->TMDBID != 0) {
        st.ids.TMDBID = found->TMDBID;
        st.ids.SourceTMDB = "tmdb_external";
        if (st.ids.Category.empty() && !found->Category.empty()) {
          st.ids.Category = strings::ToUpper(strings::TrimSpace(found->Category));
        }
      }
      if (!found->Candidates.empty()) {
        st.candidates.TMDB = mapTMDBCandidates(found->Candidates, found->Category);
        st.candidates.TMDBAutoSelected = found->AutoSelected;
      }
    } else {
      logger_->Warnf("metadata: tmdb external lookup failed: %v", found.error());
    }
  }

  // Staged searches.
  bool tmdbNeeded = clients.tmdb && !st.tmdbOv.set && st.ids.TMDBID == 0;
  bool imdbNeeded = !st.imdbOv.set && st.ids.IMDBID == 0;
  if (tmdbNeeded || imdbNeeded) {
    std::vector<int64_t> stages;
    if (searchYear > 0) {
      for (int64_t y : {searchYear, searchYear + 1, searchYear - 1, int64_t{0}}) {
        if (y >= 0 && std::find(stages.begin(), stages.end(), y) == stages.end()) stages.push_back(y);
      }
    } else {
      stages.push_back(0);
    }
    logger_->Debugf(
        "metadata: external ids search filename=%q year=%d stages=%v unattended=%t category=%q tmdb=%t imdb=%t",
        primaryTitle, searchYear, stages, unattended, searchCategory, tmdbNeeded, imdbNeeded);
    const std::string untouched = pathutil::Base(meta.SourcePath);
    for (int64_t year : stages) {
      if (st.ids.TMDBID != 0 && st.ids.IMDBID != 0) break;
      bool needT = st.ids.TMDBID == 0 && clients.tmdb && !st.tmdbOv.set;
      bool needI = st.ids.IMDBID == 0 && !st.imdbOv.set;
      if (!needT && !needI) break;
      logger_->Debugf("metadata: external ids search stage year=%d tmdb_needed=%t imdb_needed=%t", year, needT, needI);
      std::mutex slotMu;
      std::optional<tmdb::SearchOutcome> tmdbOut;
      std::optional<imdb::SearchResult> imdbOut;
      std::vector<std::function<void(const Context&)>> tasks;
      if (needT) {
        tasks.push_back([&, year](const Context& c) {
          tmdb::SearchInput in;
          in.Filename = primaryTitle;
          in.SearchYear = year;
          in.Category = searchCategory;
          in.SecondaryTitle = secondaryTitle;
          in.Unattended = unattended;
          in.DontSwitch = strings::EqualFold(searchCategory, "TV");
          in.Debug = debug;
          auto r = clients.tmdb->SearchID(c, in);
          std::lock_guard lock(slotMu);
          if (r) {
            tmdbOut = std::move(*r);
          } else {
            logger_->Warnf("metadata: tmdb search failed (year=%d): %v", year, r.error());
          }
        });
      }
      if (needI) {
        std::string category = st.ids.Category;
        tasks.push_back([&, year, category](const Context& c) {
          imdb::SearchInput in;
          in.Filename = primaryTitle;
          in.SearchYear = year;
          in.Category = category;
          in.SecondaryTitle = secondaryTitle;
          in.UntouchedFilename = untouched;
          in.Unattended = unattended;
          in.Debug = debug;
          auto r = clients.imdb->Search(c, in);
          std::lock_guard lock(slotMu);
          if (r) {
            imdbOut = std::move(*r);
          } else {
            logger_->Warnf("metadata: imdb search failed (year=%d): %v", year, r.error());
          }
        });
      }
      runSideBySide(ctx, tasks);
      int64_t tFound = 0, iFound = 0;
      if (needT && tmdbOut) {
        tFound = tmdbOut->TMDBID;
        if (tmdbOut->TMDBID != 0) {
          st.ids.TMDBID = tmdbOut->TMDBID;
          st.ids.SourceTMDB = "tmdb_search";
          if (st.ids.Category.empty()) st.ids.Category = strings::ToUpper(strings::TrimSpace(tmdbOut->Category));
        }
        if (st.candidates.TMDB.empty() && !tmdbOut->Candidates.empty()) {
          st.candidates.TMDB = mapTMDBCandidates(tmdbOut->Candidates, tmdbOut->Category);
          st.candidates.TMDBAutoSelected = tmdbOut->AutoSelected;
        }
      }
      if (needI && imdbOut) {
        iFound = imdbOut->IMDbID;
        if (imdbOut->IMDbID != 0) {
          st.ids.IMDBID = imdbOut->IMDbID;
          st.ids.SourceIMDB = "imdb_search";
        }
        if (st.candidates.IMDB.empty() && !imdbOut->Candidates.empty()) {
          st.candidates.IMDB = mapIMDBCandidates(imdbOut->Candidates);
          st.candidates.IMDBAutoSelected = imdbOut->AutoSelected;
        }
      }
      logger_->Debugf("metadata: external ids search stage result year=%d tmdb=%d imdb=%d", year, tFound, iFound);
    }
  }

  // Fetch passes.
  const bool addLogo = cfg_.Description.AddLogo;
  auto treatedAsTV = [&] { return shouldUseTVDBForCategory(meta, st.ids); };
  auto tmdbFetchNeeded = [&] {
    if (!clients.tmdb || st.ids.TMDBID == 0) return false;
    const auto& r = st.records.TMDB;
    return !r || st.ids.TMDBID <= 0 || r->TMDBID != st.ids.TMDBID || strings::TrimSpace(r->Title).empty() ||
           (addLogo && strings::TrimSpace(r->Logo).empty() && !st.logoRetried);
  };
  auto anilistNeeded = [&] {
    return clients.anilist && st.ids.MALID != 0 && (!st.records.AniList || st.records.AniList->MALID != st.ids.MALID) &&
           !st.anilistTried;
  };
  auto imdbFetchNeeded = [&] {
    if (!clients.imdb || st.ids.IMDBID == 0) return false;
    const auto& r = st.records.IMDB;
    return !r || st.ids.IMDBID <= 0 || r->IMDBID != st.ids.IMDBID || strings::TrimSpace(r->Title).empty();
  };
  auto tvdbRecordNeeded = [&] {
    if (!clients.tvdb || !treatedAsTV() || st.ids.TVDBID == 0) return false;
    const auto& r = st.records.TVDB;
    bool usable = r && st.ids.TVDBID >= 1 && r->TVDBID == st.ids.TVDBID &&
                  !(strings::TrimSpace(r->NameEnglish).empty() && strings::TrimSpace(r->Name).empty());
    return !usable;
  };
  auto tvmazeRecordNeeded = [&] {
    if (!clients.tvmaze || !treatedAsTV() || st.ids.TVmazeID == 0) return false;
    const auto& r = st.records.TVmaze;
    return !r || st.ids.TVmazeID <= 0 || r->TVmazeID != st.ids.TVmazeID || strings::TrimSpace(r->Name).empty();
  };
  auto tvdbLookupNeeded = [&] {
    return treatedAsTV() && !st.tvdbOv.set && st.ids.TVDBID == 0 && (st.ids.IMDBID != 0 || st.ids.TMDBID != 0);
  };
  auto tvmazeSearchNeeded = [&] {
    return treatedAsTV() && (tvmazeRecordNeeded() ||
                             (!st.tvmazeSet && st.ids.TVmazeID == 0 && (st.ids.IMDBID != 0 || st.ids.TVDBID != 0)));
  };
  auto passNeeded = [&] {
    return tmdbFetchNeeded() || anilistNeeded() || imdbFetchNeeded() || tvdbRecordNeeded() || tvmazeRecordNeeded() ||
           tvdbLookupNeeded() || tvmazeSearchNeeded();
  };
  auto keepErr = [](std::optional<Error>& slot, const Error& e) {
    if (!slot) slot = e;
  };

  auto runPass = [&](bool nameFallback) {
    bool doTMDB = tmdbFetchNeeded();
    if (doTMDB && addLogo) st.logoRetried = true;
    bool doAniList = anilistNeeded();
    if (doAniList) st.anilistTried = true;
    bool doIMDB = imdbFetchNeeded();
    bool doTVDB = tvdbLookupNeeded() && clients.tvdb;
    bool doTVmaze = tvmazeSearchNeeded() && clients.tvmaze;
    logger_->Debugf("metadata: external ids fetch tmdb=%t imdb=%t tvdb=%t tvmaze=%t anilist=%t tvmaze_name_fallback=%t",
                    doTMDB, doIMDB, doTVDB, doTVmaze, doAniList, nameFallback);
    if (!doTVDB && st.ids.TVDBID != 0) {
      logger_->Debugf("metadata: external ids tvdb lookup skipped id=%d source=%s", st.ids.TVDBID, st.ids.SourceTVDB);
    }
    if (!doTVmaze && st.ids.TVmazeID != 0) {
      logger_->Debugf("metadata: external ids tvmaze lookup skipped id=%d source=%s", st.ids.TVmazeID,
                      st.ids.SourceTVmaze);
    }
    std::mutex slotMu;
    std::optional<tmdb::MetadataResult> tmdbAns;
    std::optional<tmdb::AniListMetadataResult> anilistAns;
    std::optional<imdb::Info> imdbAns;
    std::optional<tvdb::ExternalMatch> tvdbAns;
    std::optional<tvmaze::SearchResult> tvmazeAns;
    const api::ExternalIDs ids = st.ids;
    const bool tvMovie =
        ids.IMDBID != 0 && st.records.IMDB && !strings::TrimSpace(st.records.IMDB->Type).empty() &&
        (imdbTypeContains(st.records.IMDB->Type, "tv movie") || imdbTypeContains(st.records.IMDB->Type, "tv special") ||
         imdbTypeContains(st.records.IMDB->Type, "tvmovie"));
    std::vector<std::function<void(const Context&)>> tasks;
    if (doTMDB) {
      tasks.push_back([&](const Context& c) {
        tmdb::MetadataInput in;
        in.TMDBID = ids.TMDBID;
        in.Category = ids.Category;
        in.IMDbID = ids.IMDBID;
        in.TVDBID = ids.TVDBID;
        in.SearchYear = searchYear;
        in.ManualLanguage = originalLanguage;
        in.Filename = primaryTitle;
        in.Debug = debug;
        in.AddLogo = addLogo;
        in.LogoLanguages = descriptionLogoLanguages(cfg_.Description.LogoLanguage);
        auto r = clients.tmdb->FetchMetadata(c, in);
        std::lock_guard lock(slotMu);
        if (r) {
          tmdbAns = std::move(*r);
        } else {
          keepErr(st.tmdbErr, r.error());
        }
      });
    }
    if (doAniList) {
      tasks.push_back([&](const Context& c) {
        auto r = clients.anilist->FetchAniListMetadata(c, ids.MALID);
        std::lock_guard lock(slotMu);
        if (r) {
          if (r->MALID != 0 || r->AniListID != 0) anilistAns = std::move(*r);
        } else {
          keepErr(st.anilistErr, r.error());
        }
      });
    }
    if (doIMDB) {
      tasks.push_back([&](const Context& c) {
        auto r = clients.imdb->GetInfo(c, ttID(ids.IMDBID), originalLanguage, debug);
        std::lock_guard lock(slotMu);
        if (r) {
          imdbAns = std::move(*r);
        } else {
          keepErr(st.imdbErr, r.error());
        }
      });
    }
    if (doTVDB) {
      tasks.push_back([&](const Context& c) {
        auto r =
            clients.tvdb->GetByExternalID(c, ttID(ids.IMDBID), ids.TMDBID ? std::to_string(ids.TMDBID) : "", tvMovie);
        std::lock_guard lock(slotMu);
        if (r) {
          if (r->TVDBID != 0) tvdbAns = std::move(*r);
        } else {
          keepErr(st.tvdbErr, r.error());
        }
      });
    }
    if (doTVmaze) {
      tasks.push_back([&](const Context& c) {
        tvmaze::SearchInput in;
        in.Filename = primaryTitle;
        in.Year = searchYear > 0 ? std::to_string(searchYear) : "";
        in.ImdbID = ttID(ids.IMDBID);
        in.TVDBID = ids.TVDBID != 0 ? std::to_string(ids.TVDBID) : "";
        if (meta.ReleaseNameOverrides.ManualDate) {
          in.ManualDate = std::string(strings::TrimSpace(*meta.ReleaseNameOverrides.ManualDate));
        }
        in.ManualID = ids.TVmazeID;
        in.StrictIDOnly = !nameFallback;
        in.AllowNameFallback = nameFallback;
        in.Debug = debug;
        auto r = clients.tvmaze->Search(c, in);
        std::lock_guard lock(slotMu);
        if (r) {
          if (r->SelectedID != 0) tvmazeAns = std::move(*r);
        } else {
          keepErr(st.tvmazeErr, r.error());
        }
      });
    }
    runSideBySide(ctx, tasks);

    if (tmdbAns) {
      st.records.TMDB = mapTMDBMetadata(st.ids, *tmdbAns);
      if (!st.imdbOv.set && st.ids.IMDBID == 0 && tmdbAns->IMDbID != 0) {
        st.ids.IMDBID = tmdbAns->IMDbID;
        st.ids.SourceIMDB = "tmdb";
      }
      if (st.ids.Category.empty() && !strings::TrimSpace(tmdbAns->TMDBType).empty()) {
        st.ids.Category = normalizeCategory(tmdbAns->TMDBType);
      }
      if (treatedAsTV() && !st.tvdbOv.set && st.ids.TVDBID == 0 && tmdbAns->TVDBID != 0) {
        st.ids.TVDBID = tmdbAns->TVDBID;
        st.ids.SourceTVDB = "tmdb";
      }
      if (!st.malOv.set && !st.malOv.cleared && st.ids.MALID == 0 && tmdbAns->MALID != 0) {
        st.ids.MALID = tmdbAns->MALID;
        st.ids.SourceMAL = "tmdb";
      }
    }
    if (anilistAns) {
      st.records.AniList = mapAniListMetadata(*anilistAns);
      st.recordsChanged = true;
    } else if (doAniList && st.records.AniList) {
      st.records.AniList.reset();
      st.recordsChanged = true;
    }
    if (imdbAns) st.records.IMDB = mapIMDBMetadata(*imdbAns);
    std::string seriesName;
    if (tvdbAns) {
      seriesName = tvdbAns->Name;
      if (!st.tvdbOv.set && st.ids.TVDBID == 0) {
        st.ids.TVDBID = tvdbAns->TVDBID;
        st.ids.SourceTVDB = "tvdb";
      }
      if (!st.records.TVDB || st.records.TVDB->TVDBID == 0) {
        api::TVDBMetadata bare;
        bare.TVDBID = tvdbAns->TVDBID;
        bare.Name = tvdbAns->Name;
        st.records.TVDB = bare;
      }
    }
    if (clients.tvdb && treatedAsTV() && st.ids.TVDBID != 0) {
      auto series = clients.tvdb->GetSeriesMetadataWithLanguage(ctx, st.ids.TVDBID, "");
      if (!series) series = clients.tvdb->GetSeriesMetadata(ctx, st.ids.TVDBID);
      if (!series) {
        keepErr(st.tvdbErr, series.error());
      } else {
        auto mapped = mapTVDBMetadata(st.ids.TVDBID, seriesName, *series);
        if (st.records.TVDB) {
          mergeTVDBMetadata(&*st.records.TVDB, mapped);
        } else {
          st.records.TVDB = mapped;
        }
        if (st.records.TVDB) {
          const auto& t = *st.records.TVDB;
          logger_->Tracef(
              "metadata: tvdb year resolved id=%d first_aired_year=%d naming_year=%d naming_year_source=%q "
              "naming_year_confidence=%q naming_eligible=%t",
              st.ids.TVDBID, parseYearFromDate(t.FirstAired), t.YearFromAlias ? t.Year : 0, t.YearSource,
              t.YearConfidence, t.YearFromAlias);
        }
      }
    }
    if (tvmazeAns) {
      if (!st.tvmazeSet && st.ids.TVmazeID == 0) {
        st.ids.TVmazeID = tvmazeAns->SelectedID;
        st.ids.SourceTVmaze = "tvmaze";
      }
      if (!st.imdbOv.set && st.ids.IMDBID == 0 && tvmazeAns->IMDBID != 0) {
        st.ids.IMDBID = tvmazeAns->IMDBID;
        st.ids.SourceIMDB = "tvmaze";
      }
      if (treatedAsTV() && !st.tvdbOv.set && st.ids.TVDBID == 0 && tvmazeAns->TVDBID != 0) {
        st.ids.TVDBID = tvmazeAns->TVDBID;
        st.ids.SourceTVDB = "tvmaze";
      }
      st.records.TVmaze = mapTVmazeMetadata(*tvmazeAns);
    }
    if (!originalLanguage.empty()) {
      if (st.records.TMDB) st.records.TMDB->OriginalLanguage = originalLanguage;
      if (st.records.IMDB) st.records.IMDB->OriginalLanguage = originalLanguage;
      if (st.records.TVDB) st.records.TVDB->OriginalLanguage = originalLanguage;
      if (st.records.TVmaze) st.records.TVmaze->Language = originalLanguage;
    }
  };

  if (passNeeded()) runPass(false);

  // An IMDb episode id is replaced by its series' id.
  if (auto episodes = std::dynamic_pointer_cast<imdbEpisodeClient>(clients.imdb);
      episodes && treatedAsTV() && st.records.IMDB &&
      strings::EqualFold(strings::TrimSpace(st.records.IMDB->Type), "tvEpisode")) {
    auto ep = episodes->GetEpisodeInfo(ctx, ttID(st.ids.IMDBID), debug);
    if (!ep) {
      logger_->Debugf("metadata: imdb episode parent lookup failed");
    } else {
      int64_t series = metautil::ParseIMDbNumeric(ep->Series.SeriesID);
      if (series != 0 && series != st.ids.IMDBID) {
        st.ids.IMDBID = series;
        st.ids.SourceIMDB = "imdb_episode_parent";
        st.records.IMDB.reset();
        st.recordsChanged = true;
        logger_->Debugf("metadata: imdb episode id adjusted to parent series id=%d", series);
      }
    }
  }

  if (passNeeded()) runPass(true);

  if (!shouldUseTVDBForCategory(meta, st.ids)) {
    st.ids.TVDBID = 0;
    st.ids.SourceTVDB.clear();
    st.records.TVDB.reset();
  }

  meta = applyTVEpisodeMetadata(ctx, &st.ids, &st.records, clients.tmdb.get(), clients.tvdb.get(), std::move(meta),
                                clients.tvmaze.get());
  applyLocalizedPTBR(ctx, clients.tmdb.get(), cfg_.MainSettings.DBPath, *logger_, meta, st.ids, &st.records);

  if (st.tmdbErr) logger_->Warnf("metadata: tmdb metadata lookup failed: %v", *st.tmdbErr);
  if (st.imdbErr) logger_->Warnf("metadata: imdb metadata lookup failed: %v", *st.imdbErr);
  if (st.tvdbErr) logger_->Warnf("metadata: tvdb lookup failed: %v", *st.tvdbErr);
  if (st.tvmazeErr) logger_->Warnf("metadata: tvmaze lookup failed: %v", *st.tvmazeErr);
  if (st.anilistErr) logger_->Warnf("metadata: anilist lookup failed: %v", *st.anilistErr);
  logger_->Debugf("metadata: external ids resolved tmdb=%d(%s) imdb=%d(%s) tvdb=%d(%s) tvmaze=%d(%s) mal=%d(%s)",
                  st.ids.TMDBID, st.ids.SourceTMDB, st.ids.IMDBID, st.ids.SourceIMDB, st.ids.TVDBID, st.ids.SourceTVDB,
                  st.ids.TVmazeID, st.ids.SourceTVmaze, st.ids.MALID, st.ids.SourceMAL);
  logger_->Debugf("metadata: external metadata fetched tmdb=%t imdb=%t tvdb=%t tvmaze=%t anilist=%t bluray=%t",
                  st.records.TMDB.has_value(), st.records.IMDB.has_value(), st.records.TVDB.has_value(),
                  st.records.TVmaze.has_value(), st.records.AniList.has_value(), st.records.Bluray.has_value());

  Time now = Time::Now().UTC();
  st.ids.UpdatedAt = now;
  st.records.UpdatedAt = now;
  if (!st.ids.Category.empty()) {
    meta.Release.Category = st.ids.Category;
    std::string cat = api::NormalizeCategory(st.ids.Category);
    if (cat == "TV" || cat == "MOVIE") {
      if (auto row = repo_->GetByPath(ctx, meta.SourcePath)) {
        if (api::NormalizeCategory(row->Category.value) != cat) {
          row->Category = api::Category(cat);
          row->UpdatedAt = now;
          if (auto s = repo_->Save(ctx, *row); !s) {
            return Unexpected(Errorf("metadata: persist resolved release category: %w", s.error()));
          }
          logger_->Debugf("metadata: persisted resolved release category path=%q category=%q", meta.SourcePath, cat);
        }
      } else if (!errors::Is(row.error(), ErrNotFound)) {
        return Unexpected(Errorf("metadata: load stored metadata for resolved category: %w", row.error()));
      }
    }
  }
  if (auto s = repo_->SaveExternalIDs(ctx, st.ids); !s) {
    return Unexpected(Errorf("metadata: save external ids: %w", s.error()));
  }
  const auto& rec = st.records;
  if (st.recordsChanged || rec.TMDB || rec.IMDB || rec.TVDB || rec.TVmaze || rec.AniList || rec.Bluray) {
    if (auto s = repo_->SaveExternalMetadata(ctx, st.records); !s) {
      return Unexpected(Errorf("metadata: save external metadata: %w", s.error()));
    }
  }
  meta.ExternalIDs = st.ids;
  meta.MALID = st.ids.MALID;
  meta.ExternalIDCandidates = st.candidates;
  meta.ExternalMetadata = st.records;
  for (const auto& w : warnings->List()) addLookupWarning(meta, w);
  return meta;
}

}  // namespace pomex::metadata
